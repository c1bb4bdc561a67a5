// The public key request: the key text and the paddings ("rsaType": 0 for
// PKCS #1 v1.5, 1 for OAEP with SHA-256) this orchestrator accepts.
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

void addCredentialKey(Simulator& sim)
{
    sim.router.add("POST", "/s/mobile/pubkey/obtain", [&sim](const Call& call) {
        Json reply = okBody();
        reply["key"] = sim.key.publicKeyText();
        reply["rsaType"] = call.scenario->rsaTypes;
        return Reply::json(reply);
    });
}

} // namespace vt::orchsim

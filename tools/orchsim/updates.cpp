// The upgrade check and the installer download. The client decides itself
// whether the offered version is newer; orchsim answers with the offer of the
// scenario (or an empty "url" when there is none) and serves the installer
// whose MD5 it announces.
#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

constexpr const char* kInstallerPrefix = "/static/upgrade/";

} // namespace

void addUpdates(Simulator& sim)
{
    // Form body "customerId=...&type=Custom&model=windows&version=...".
    sim.router.add("POST", "/s/mobile/v1/upgrade", [](const Call& call) {
        const auto form = formBody(call.body());
        const auto id = form.find("customerId");
        const CustomerSpec* customer =
            id != form.end() ? call.scenario->customerByKey(id->second) : requestCustomer(call, nullptr);
        if (!customer)
            return errorReply(call, 403, kCustomerUnknown);
        const UpgradeSpec& upgrade = call.scenario->upgrade;
        Json reply = okBody();
        if (!upgrade.errorInfo.empty())
            reply["errorInfo"] = upgrade.errorInfo;
        if (!upgrade.offered) {
            reply["url"] = "";
            return Reply::json(reply);
        }
        reply["version"] = upgrade.version;
        reply["minVersion"] = upgrade.minVersion;
        reply["releaseNote"] = upgrade.releaseNote;
        reply["releaseNoteEn"] = upgrade.releaseNoteEn;
        reply["checkingPeriod"] = upgrade.checkingPeriod;
        reply["ignore"] = upgrade.ignore;
        reply["url"] = call.baseUrl + kInstallerPrefix + upgrade.fileName;
        reply["checksum"] = upgrade.checksum.empty() ? md5Hex(upgrade.content) : upgrade.checksum;
        return Reply::json(reply);
    });

    sim.router.addPrefix("GET", kInstallerPrefix, [](const Call& call) {
        const UpgradeSpec& upgrade = call.scenario->upgrade;
        if (upgrade.offered && !upgrade.signature.empty() && call.path == kInstallerPrefix + upgrade.fileName + ".sig")
            return Reply::bytes(upgrade.signature, "application/octet-stream");
        if (!upgrade.offered || call.path != kInstallerPrefix + upgrade.fileName)
            return errorReply(call, 404, kBadRequest, {{"detail", "no such installer"}});
        return Reply::bytes(upgrade.content, "application/octet-stream");
    });
}

} // namespace vt::orchsim

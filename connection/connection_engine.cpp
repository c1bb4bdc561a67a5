/*
 * Supplies the bodies of NotImplementedEngine. Each step logs an error that names itself through
 * one shared helper and fails with code 120. The heartbeat only logs and returns 0, the code of a
 * heartbeat that simply ended.
 */
#include "connection/connection_engine.h"

#include "core/client_log.h"
#include "core/text.h"

namespace vt {

namespace {
// Builds "120 Not implemented: <step>" and logs it at error level. It returns the same text so the
// caller can hand it back unchanged.
std::string notImplemented(const char* step)
{
    const std::string text = format("%u Not implemented: %s", kErrorNotImplemented, step);
    ClientLog::write(text, LogLevel::Error);
    return text;
}
}  // namespace

LoginOutcome NotImplementedEngine::runLoginSequence(const std::string&, const std::string&, const std::string&)
{
    return {kErrorNotImplemented, notImplemented("the login sequence"), {}, {}, {}};
}

OperationResult NotImplementedEngine::runController(ConnectionContext&)
{
    return {kErrorNotImplemented, notImplemented("the connection controller")};
}

void NotImplementedEngine::teardown(const TeardownRequest&) { notImplemented("the connection teardown"); }

void NotImplementedEngine::clearRasRoutesAndHangUp() { notImplemented("the tunnel hang-up"); }

void NotImplementedEngine::flushDnsCache() { notImplemented("the DNS flush"); }

uint32_t NotImplementedEngine::runHeartbeat(const ConnectionContext&)
{
    notImplemented("the heartbeat");
    return 0;
}

}  // namespace vt

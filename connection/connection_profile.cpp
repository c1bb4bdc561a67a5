/*
 * Turns the orchestrator's connect reply into a ConnectionProfile. ParseConnectionProfile reads
 * each key with its default and joins the string arrays through JoinStringArray. It then picks the
 * mode from mobileDetect and connectMode and fills the gateway fields from the same reply.
 * StoreProfileSettings writes four of the profile's values to the settings store and logs the
 * notice texts.
 */
#include "connection/connection_profile.h"

#include "core/client_log.h"
#include "core/json_reader.h"
#include "core/settings_store.h"

namespace vt {

// Scans the raw array text for pairs of quotes and copies what lies between each pair, so
// ["a","b"] gives "a,b". An unpaired last quote ends the scan, and a missing array gives an empty
// text.
std::string JoinStringArray(std::string_view json, std::string_view key)
{
    const std::string array = JsonGetArrayText(json, key);
    std::string joined;
    size_t at = 0;
    while ((at = array.find('"', at)) != std::string::npos) {
        const size_t end = array.find('"', at + 1);
        if (end == std::string::npos)
            break;
        if (!joined.empty())
            joined += ',';
        joined.append(array, at + 1, end - at - 1);
        at = end + 1;
    }
    return joined;
}

// mobileDetect wins over any connectMode, so true with "VCPE" still gives Detect. The comparison
// is exact, so "vcpe" or "NATIVE" fall to Datapath.
ConnectionMode SelectConnectionMode(bool mobileDetect, std::string_view connectMode)
{
    if (mobileDetect)
        return ConnectionMode::Detect;
    if (connectMode == "VCPE")
        return ConnectionMode::Vcpe;
    if (connectMode == "DCPE")
        return ConnectionMode::Dcpe;
    return ConnectionMode::Datapath;
}

// Overwrites every field of `fields`. A key missing from this reply therefore resets that field to
// its default rather than keeping a value from an earlier reply.
void ParseGatewayFields(std::string_view reply, GatewayFields& fields)
{
    const std::string fallback = deploymentValue(deployment::kIpsecDefaultCredential);
    fields.vgwIp = JsonGetString(reply, "vgwIp");
    fields.checkStatusUrl = JsonGetString(reply, "checkStatusUrl");
    fields.checkRepeatTimes = JsonGetInt(reply, "checkRepeatTimes", 8);
    fields.specialCaseCode = JsonGetInt(reply, "specialCaseCode", 0);
    fields.publicIp = JsonGetString(reply, "publicIp");
    fields.ipsecName = JsonGetString(reply, "ipsecName", fallback);
    fields.ipsecPassword = JsonGetString(reply, "ipsecPassword", fallback);
    fields.psk = JsonGetString(reply, "psk", deploymentValue(deployment::kIpsecDefaultPsk));
    fields.popIp = JsonGetString(reply, "popIp");
    fields.statusCode = JsonGetInt(reply, "statusCode", 1);
}

ConnectionProfile ParseConnectionProfile(std::string_view reply, bool hotspotAllowed, bool chinese)
{
    ConnectionProfile p;
    p.reply = std::string(reply);
    // The hotspot needs both the caller's permission and the reply's flag. The flag counts as on
    // when its key is absent.
    p.enableIcs = hotspotAllowed && JsonGetBool(reply, "enableIcs", true);
    p.heartbeatUrl = JsonGetString(reply, "heartbeatUrl");
    p.heartbeatInterval = JsonGetInt(reply, "heartbeatInterval", 10);
    p.mobileDetectMaxInvalidTime = JsonGetInt(reply, "mobileDetectMaxInvalidTime", 120000);
    p.connectMode = JsonGetString(reply, "connectMode", "NATIVE");
    p.mobileTrafficDownloadUrl = JsonGetString(reply, "mobileTrafficDownloadUrl");
    p.siteTemplateId = JsonGetString(reply, "siteTemplateId");
    p.mobileTrafficVersion = JsonGetInt(reply, "mobileTrafficVersion", -1);
    p.mobileDetect = JsonGetBool(reply, "mobileDetect", false);
    p.popIpsEnable = JsonGetBool(reply, "popIpsEnable", false);
    p.remoteIps = JoinStringArray(reply, "remoteIps");
    p.lanAssignIp = JsonGetString(reply, "lanAssignIp");
    p.allowClientSpecifyMode = JsonGetBool(reply, "allowClientSpecifyMode", false);
    p.connModeSwitchTime = JsonGetInt(reply, "connModeSwitchTime", -1);
    // A switch time of 0 is stored as -1, so it means the same as a missing key.
    if (p.connModeSwitchTime == 0)
        p.connModeSwitchTime = -1;
    p.mobileDetectNotice = JsonGetString(reply, chinese ? "mobileDetectFailed" : "mobileDetectFailedEn");
    p.mobileDetectFailedParam = JsonGetString(reply, "mobileDetectFailedParam");
    p.cpeId = JsonGetInt(reply, "cpeId", -1);
    p.orchDomains = JoinStringArray(reply, "orchDomains");
    p.commuServerAddr = JsonGetString(reply, "commuServerAddr");
    p.candidateCommServers = JoinStringArray(reply, "candidateCommServers");
    p.orchId = JsonGetInt(reply, "orchId", 0);
    p.customerId = JsonGetInt(reply, "customerId", 0);
    // The mode is derived only after mobileDetect and connectMode are read. The gateway fields are
    // read whatever the mode turns out to be.
    p.mode = SelectConnectionMode(p.mobileDetect, p.connectMode);
    ParseGatewayFields(reply, p.gateway);
    return p;
}

void StoreProfileSettings(const ConnectionProfile& profile)
{
    // The store logs its own failures; the connect goes on.
    settings().writeProtectedString("HeartbeatUrl", profile.heartbeatUrl);
    settings().writeInt("HeartbeatInterval", profile.heartbeatInterval);
    settings().writeInt("HeartbeatTimeout", profile.mobileDetectMaxInvalidTime);
    settings().writeInt("CpeId", profile.cpeId);
    if (!profile.mobileDetectNotice.empty())
        ClientLog::write(profile.mobileDetectNotice, LogLevel::Info);
    if (!profile.mobileDetectFailedParam.empty())
        ClientLog::write(profile.mobileDetectFailedParam, LogLevel::Info);
}

}  // namespace vt

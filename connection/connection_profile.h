// The connection profile: what the orchestrator's "/connect" reply says about
// the coming connection (mode, heartbeat, filter source, routes, gateway
// search). Replies are read key by key with the JSON reader; a missing key
// gives its default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "connection/connection_types.h"
#include "core/deployment.h"

namespace vt {

namespace deployment {
// The RAS user name and password used when a reply names none (one text for
// both), and the IPsec pre-shared key used when a reply carries none.
inline constexpr DeploymentValue kIpsecDefaultCredential{"IpsecDefaultCredential", "pxln"};
inline constexpr DeploymentValue kIpsecDefaultPsk{"IpsecDefaultPsk", "mowlixburg"};
}  // namespace deployment

// How a gateway is found and dialled (both gateway modes). For "VCPE" every
// field comes from the connect reply; for "DCPE" the poll fields come from
// the connect reply and the rest from the status reply.
struct GatewayFields {
    std::string vgwIp;
    std::string checkStatusUrl;
    int32_t checkRepeatTimes = 8;
    int32_t specialCaseCode = 0;
    std::string publicIp;
    std::string ipsecName;
    std::string ipsecPassword;
    std::string psk;
    std::string popIp;
    int32_t statusCode = 1;
};

struct ConnectionProfile {
    std::string reply;  // the whole reply body (posture rules are read from it)

    bool enableIcs = false;  // the hotspot flag after the setting and build rule
    std::string heartbeatUrl;
    int32_t heartbeatInterval = 10;
    int32_t mobileDetectMaxInvalidTime = 120000;
    std::string connectMode = "NATIVE";
    std::string mobileTrafficDownloadUrl;
    std::string siteTemplateId;
    int32_t mobileTrafficVersion = -1;
    bool mobileDetect = false;
    bool popIpsEnable = false;
    std::string remoteIps;  // joined with ","
    std::string lanAssignIp;
    bool allowClientSpecifyMode = false;
    int32_t connModeSwitchTime = -1;
    std::string mobileDetectNotice;  // "mobileDetectFailed" or its English twin
    std::string mobileDetectFailedParam;
    int32_t cpeId = -1;
    std::string orchDomains;  // joined with ","
    std::string commuServerAddr;
    std::string candidateCommServers;  // joined with ","
    int32_t orchId = 0;
    int32_t customerId = 0;

    ConnectionMode mode = ConnectionMode::Datapath;
    GatewayFields gateway;
};

// The elements of a string array joined with "," ("" when absent or empty).
std::string JoinStringArray(std::string_view json, std::string_view key);

// "DCPE"/"VCPE" exactly, "mobileDetect" first; anything else is the datapath.
ConnectionMode SelectConnectionMode(bool mobileDetect, std::string_view connectMode);

// Reads every field of a connect reply. `hotspotAllowed` is the setting
// "EnableHotspot" together with the OS build rule; `chinese` picks the
// notice text.
ConnectionProfile ParseConnectionProfile(std::string_view reply, bool hotspotAllowed, bool chinese);

// Reads the gateway fields of a reply into `fields` (defaults as above; the
// two credentials fall back to the deployment value, the key to its own).
void ParseGatewayFields(std::string_view reply, GatewayFields& fields);

// Stores "HeartbeatUrl", "HeartbeatInterval", "HeartbeatTimeout" and
// "CpeId", and logs the notice texts.
void StoreProfileSettings(const ConnectionProfile& profile);

}  // namespace vt

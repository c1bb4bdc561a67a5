// Finding the gateway of the two gateway modes (the VCPE status address is
// polled until the gateway reports ready; the DCPE status address until it
// hands out a gateway address), then entry and dial; the detect mode's
// connected report; the communication servers of the datapath mode. Polls
// wait between attempts on the cancel-connect event (platform clock).
#pragma once

#include <string>

#include "connection/connect_status.h"
#include "connection/connection_profile.h"

namespace vt {

inline constexpr uint32_t kGatewayPollWaitMs = 3000;

// Logs the user, the customer label and the serial's first 12 characters.
void LogConnectingUser();

// Both leave the result set on failure; success means dialled.
bool FindVcpeGatewayAndDial(const ConnectionProfile& profile, const StatusReporter& reporter,
                            OperationResult& result);
bool FindDcpeGatewayAndDial(const ConnectionProfile& profile, const std::string& authHeader,
                            const StatusReporter& reporter, OperationResult& result);

// Detect mode: nothing to dial, connected.
void ReportDetectModeConnected(const StatusReporter& reporter);

// The first IPv4 address of `host` (a literal stays as it is), "" when it
// has none. Blocks on the resolver.
std::string ResolveFirstIpv4(const std::string& host);

// "commuServerAddr" and then "candidateCommServers" as IPv4 addresses,
// comma-separated, each once (names are resolved; invalid ones skipped).
std::string CommunicationServers(const ConnectionProfile& profile);

}  // namespace vt

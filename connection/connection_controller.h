// The connection controller: one connect attempt from the stored sign-in to
// a working tunnel (the connect request and profile, the filter list, then
// the gateway dial, the datapath start or the detect mode), the teardown
// that leaves the connected state, and the DNS flush. It runs synchronously
// on the caller's thread (the exported Connect and its reconnect, or the
// main window's worker); other threads reach it only through the stop flag
// and the cancel-connect event (connection/controller_state.h).
#pragma once

#include <string>

#include "connection/connection_profile.h"
#include "connection/connection_types.h"

namespace vt {

// One attempt. Writes the mode into `context`; returns 0, 329 (stopped by a
// disconnect command) or a status code or platform error with its text.
OperationResult RunConnectionController(ConnectionContext& context);

// The datapath mode's start: service checks, configuration, start and the
// wait for the datapath's notification. Part of RunConnectionController.
void StartDatapath(const ConnectionProfile& profile, OperationResult& result);

// Leaves the connected state (blocks for at least one second).
void TeardownConnection(const TeardownRequest& request);

// Gateway modes, Disconnect while connecting: remove the filter routes and
// hang up.
void ClearRasRoutesAndHangUp();

void FlushDnsCache();

// "orchDomains" resolved, each address once and followed by ","; then ","
// and the communication servers when there are any.
std::string BuildRouteList(const std::string& orchDomains, const std::string& communicationServers);

// Names the datapath service and its driver to the service-state port (their
// socket answers for both) and keeps the datapath notifications flowing into
// the controller's events. Called by every attempt; cheap when nothing changed.
void EnsureDatapathWiring();
// Ends the notification listener (before the events or the clock it waits
// on go away: process end, tests).
void StopDatapathWiring();

}  // namespace vt

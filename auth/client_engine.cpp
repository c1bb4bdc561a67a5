/*
 * Forwards each engine call to the free functions of the windowless login and the connection
 * controller. attach hands the controller pointers into a ConnectionApi's events and mode flag;
 * detach stops the datapath notifications first and then installs a default environment in place
 * of those pointers.
 */
#include "auth/client_engine.h"

#include "auth/windowless_login.h"
#include "connection/connection_api.h"
#include "connection/connection_controller.h"
#include "connection/controller_state.h"

namespace vt {

LoginOutcome ClientEngine::runLoginSequence(const std::string& customerId, const std::string& userName,
                                            const std::string& password)
{
    return RunWindowlessLogin(customerId, userName, password);
}

OperationResult ClientEngine::runController(ConnectionContext& context) { return RunConnectionController(context); }

void ClientEngine::teardown(const TeardownRequest& request) { TeardownConnection(request); }

void ClientEngine::clearRasRoutesAndHangUp() { ClearRasRoutesAndHangUp(); }

void ClientEngine::flushDnsCache() { FlushDnsCache(); }

void ClientEngine::attach(ConnectionApi& api)
{
    ApiEvents* events = api.events();
    // Without events nothing is installed, so the controller keeps whatever environment it had.
    if (!events)
        return;
    ControllerEnvironment environment;
    environment.cancelConnect = &events->cancelConnect;
    environment.connectionEvent = &events->connection;
    environment.disconnectionEvent = &events->disconnection;
    environment.clientSpecifiedMode = &api.clientSpecifiedMode();
    installControllerEnvironment(environment);
}

void ClientEngine::detach()
{
    StopDatapathWiring();
    installControllerEnvironment({});
}

}  // namespace vt

// Action 2 of the datapath heartbeat: the server has new addresses to route
// outside the tunnel. The list is fetched from the action's callback
// address, routed through the tunnel interface and acknowledged.
#include <algorithm>

#include "connection/datapath_service.h"
#include "connection/link_statistics.h"
#include "core/json_reader.h"
#include "orch/http_client.h"
#include "session/heartbeat_run.h"

namespace vt::heartbeat {

void Run::updateRoutes(const std::string& reply)
{
    // With route updates not allowed by the profile, the action is logged and dropped without
    // contacting the callback.
    if (!hooks_.popIpsEnable || !hooks_.popIpsEnable()) {
        ClientLog::writeResource(kStrRoutesNotAllowed, LogLevel::Info);
        return;
    }
    ClientLog::writeResource(kStrRouteUpdate, LogLevel::Info);
    // The callback URL is read from the text after the first exact "\"action\":2". A different
    // spacing in the reply finds nothing.
    const size_t start = reply.find("\"action\":2");
    if (start == std::string::npos)
        return;
    const std::string callbackUrl = JsonGetString(std::string_view(reply).substr(start), "callbackUrl");
    if (callbackUrl.empty())
        return;

    std::string body;
    uint32_t status = 0;
    uint32_t result = 0;
    {
        CHttpClient client(kHttpTimeoutMs, kHttpTimeoutMs);
        result = client.PostWithHeaders(callbackUrl, "", body, status, requestHeaders());
    }
    if (result != 0 || status != 200) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrCallbackFailed, result, status);
        return;
    }
    const size_t open = body.find('[');
    const size_t close = open == std::string::npos ? std::string::npos : body.find(']', open);
    if (close == std::string::npos) {
        // No address list in the reply: nothing to route, nothing to acknowledge.
        ClientLog::writeResourceFormat(LogLevel::Error, kStrCallbackFailed, result, status);
        return;
    }
    std::string list = body.substr(open + 1, close - open - 1);
    list.erase(std::remove(list.begin(), list.end(), '"'), list.end());
    ClientLog::writeResourceFormat(LogLevel::Info, kStrRouteList, list.c_str());

    // DeleteRoutes is called on the list before AddRoutes. The list is also recorded as added
    // routes and appended to the route list before the add, so it is recorded even when the add
    // fails.
    const std::unique_ptr<RouteObject> routes = routeObject();
    routes->DeleteRoutes(list, 0);
    if (hooks_.addAddedRoutes)
        hooks_.addAddedRoutes(list);
    if (hooks_.routeList && hooks_.setRouteList)
        hooks_.setRouteList(hooks_.routeList() + "," + list);
    int32_t index = -1;
    const int32_t added = routes->AddRoutes(kTunnelInterfaceName, list, index);
    // A route that already exists counts as success. Any other failure skips the acknowledgement.
    if (added != 0 && added != kDatapathRouteExists) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrAddRoutesFailed, added);
        return;
    }

    // The acknowledgement goes to the callback URL with its query cut off, so ".../ack?id=7"
    // becomes ".../ack".
    const std::string ackUrl = callbackUrl.substr(0, callbackUrl.find('?'));
    std::string ackBody;
    uint32_t ackStatus = 0;
    uint32_t ackResult = 0;
    {
        CHttpClient client(kHttpTimeoutMs, kHttpTimeoutMs);
        ackResult = client.PostWithHeaders(ackUrl, "", ackBody, ackStatus, requestHeaders());
    }
    // The acknowledgement's outcome is only logged; the routes stay either way.
    if (ackResult == 0 && ackStatus == 200)
        ClientLog::writeResource(kStrAcknowledged, LogLevel::Info);
    else
        ClientLog::writeResourceFormat(LogLevel::Error, kStrAckFailed, ackResult, ackStatus);
}

}  // namespace vt::heartbeat

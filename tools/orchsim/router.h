// The endpoint registry: each area of the simulated service adds its
// handlers here (method and path, or a path prefix ending in "*"). A handler
// sees the request and the scenario snapshot taken for it and returns a
// reply; faults, the journal and the log are applied around it.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

struct Call {
    const httplib::Request& request;
    std::string method;
    std::string path;                             // without the query
    std::shared_ptr<const ScenarioData> scenario; // one version for the whole request
    std::string baseUrl;                          // scheme, host and port of this server

    // The value of a header (any case of its name); empty when absent.
    std::string header(const std::string& name) const { return request.get_header_value(name); }
    const std::string& body() const { return request.body; }
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers; // extra response headers

    static Reply json(const Json& value, int status = 200);
    static Reply bytes(std::string data, std::string contentType);
};

using Handler = std::function<Reply(const Call&)>;

class Router {
public:
    // `pattern` is a path, or a prefix when it ends with '*'.
    void add(std::string method, std::string pattern, Handler handler);
    // Every path that begins with `prefix`.
    void addPrefix(std::string method, const std::string& prefix, Handler handler);
    // The handler for a request, or null.
    const Handler* find(const std::string& method, const std::string& path) const;

private:
    struct Route {
        std::string method;
        std::string pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

} // namespace vt::orchsim

// The requests a cpp-httplib server received, kept for assertions
// (handlers run on the server's threads, the test reads on its own).
// closedUrl() (a port nobody listens on) comes with it.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace vt::test {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
    bool hasCustomerId = false;
    std::string customerId;
    std::string serial;  // the "sn" header
};

class RequestLog {
public:
    void keep(const httplib::Request& request)
    {
        SeenRequest seen{request.method,
                         request.path,
                         request.body,
                         request.get_header_value("Content-Type"),
                         request.has_header("customerId"),
                         request.get_header_value("customerId"),
                         request.get_header_value("sn")};
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.push_back(std::move(seen));
    }
    std::vector<SeenRequest> all() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }
    size_t count(const std::string& path) const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t n = 0;
        for (const SeenRequest& seen : seen_)
            n += seen.path == path ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

}  // namespace vt::test

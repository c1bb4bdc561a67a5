// Helpers of the tests against loopback HTTP servers: the requests a
// cpp-httplib server received, kept for assertions (handlers run on the
// server's threads, the test reads on its own), and a port nobody listens on.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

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

// "http://127.0.0.1:<port>" + path on a loopback port with nobody listening.
inline std::string closedUrl(const std::string& path)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

}  // namespace vt::test

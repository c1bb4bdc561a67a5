// A cpp-httplib server (HTTP or HTTPS) on 127.0.0.1 and an ephemeral port,
// serving on its own thread for the lifetime of the object. Header only:
// include it from test programs that link PkgConfig::HTTPLIB.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/test_ca.h"
#include "tests/support/wait.h"

namespace vt::test {

class HttpTestServer {
public:
    // Plain HTTP.
    HttpTestServer() : server_(std::make_unique<httplib::Server>()) {}
    // HTTPS with the given certificate.
    explicit HttpTestServer(const ServerCertificate& certificate)
        : server_(std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(), certificate.key.c_str())),
          secure_(true)
    {
        if (!server_->is_valid())
            throw std::runtime_error("the TLS server cannot load its certificate");
    }
    ~HttpTestServer()
    {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Routes are added here before start().
    httplib::Server& routes() { return *server_; }

    void start()
    {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() only acts on a running server: wait until it runs (bounded).
        if (!eventually([&] { return server_->is_running(); }))
            throw std::runtime_error("the test server did not start listening");
    }

    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return std::string(secure_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    bool secure_ = false;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace vt::test

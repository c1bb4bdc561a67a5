// The sockets of veltrane-datapathd and the single-threaded poll loop that
// serves them: "service.sock" (one request per connection), "dispatch.sock"
// (dispatcher messages, many per connection) and "events.sock" (notification
// lines to every subscriber).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/local_socket.h"
#include "tools/datapathd/simulator.h"

namespace vt::datapathd {

class Server {
public:
    Server(Simulator& simulator, std::filesystem::path folder) : simulator_(simulator), folder_(std::move(folder)) {}
    ~Server();

    // Creates the three sockets; false with a message when one cannot be made.
    bool open(std::string& error);
    // Serves until `stopFd` becomes readable.
    void run(int stopFd);
    // Drops every connection and removes the sockets.
    void close();

private:
    enum class Kind { Events, Service, Dispatch };
    struct Connection {
        int fd = -1;
        Kind kind = Kind::Service;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
        bool closeWhenSent = false;
        bool dead = false;
    };

    void acceptAll(Kind kind);
    void receive(Connection& connection);
    void process(Connection& connection);
    void flush(Connection& connection);
    void broadcast();

    Simulator& simulator_;
    std::filesystem::path folder_;
    platform::LocalListener listeners_[3]; // indexed by Kind
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace vt::datapathd

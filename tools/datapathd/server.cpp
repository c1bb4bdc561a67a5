/*
 * Runs the daemon's sockets from a single poll loop. Each round polls the stop descriptor, the
 * three listeners and every connection. It then accepts new clients, reads into each connection's
 * input buffer, turns complete requests into replies through the Simulator, lets the simulator
 * advance and queues its notification lines. Finally it writes pending output and removes finished
 * connections. Connections are marked dead or closeWhenSent rather than removed mid-round, because
 * poll entries are matched to connections_ by position; erase_if at the end of the round is where
 * a served connection's descriptor is closed.
 */
#include "tools/datapathd/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iostream>

#include "connection/datapath_channel.h"
#include "connection/dispatcher.h"
#include "tools/datapathd/framing.h"

namespace vt::datapathd {

namespace {

// Beyond this many clients, acceptAll accepts each new one and closes it at once.
constexpr size_t kMaxConnections = 256;
constexpr size_t kEventsBacklogMax = 4096; // unsent notification bytes before a subscriber is dropped
// Ordered like Kind (Events, Service, Dispatch), so listeners_[kind] serves the socket of that
// kind.
const char* const kSocketNames[] = {kEventsSocketName, kServiceSocketName, kDispatchSocketName};

} // namespace

Server::~Server()
{
    close();
}

bool Server::open(std::string& error)
{
    for (int kind = 0; kind < 3; ++kind) {
        const auto path = folder_ / kSocketNames[kind];
        const auto result = listeners_[kind].listen(path, 64);
        if (result == platform::SocketResult::Ok)
            continue;
        error = result == platform::SocketResult::Busy
                    ? path.string() + ": another service is listening"
                    : path.string() + ": cannot listen (errno " + std::to_string(listeners_[kind].lastError()) + ")";
        // Closes the listeners already made, so a failed open leaves none behind.
        close();
        return false;
    }
    return true;
}

void Server::close()
{
    for (auto& connection : connections_)
        ::close(connection->fd);
    connections_.clear();
    for (auto& listener : listeners_)
        listener.close();
}

void Server::run(int stopFd)
{
    std::vector<pollfd> entries;
    for (;;) {
        entries.clear();
        entries.push_back({stopFd, POLLIN, 0});
        for (auto& listener : listeners_)
            entries.push_back({listener.nativeHandle(), POLLIN, 0});
        for (auto& connection : connections_) {
            // A service connection that already has its reply stops asking for input, and is
            // polled only for writing until the reply is gone.
            short events = connection->closeWhenSent ? 0 : POLLIN;
            if (!connection->out.empty())
                events |= POLLOUT;
            entries.push_back({connection->fd, events, 0});
        }
        int timeoutMs = -1;
        if (const auto deadline = simulator_.nextDeadline()) {
            // Rounded up so that poll does not wake a fraction early and spin: 2.3 ms left waits 3
            // ms, and a deadline already past gives 0.
            const auto left = std::chrono::ceil<platform::Millis>(*deadline - platform::clock().now()).count();
            timeoutMs = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
        }
        // An interrupted poll is handled like a timeout, and the round continues with whatever
        // revents were set.
        if (::poll(entries.data(), entries.size(), timeoutMs) < 0 && errno != EINTR) {
            std::cerr << "veltrane-datapathd: poll failed (errno " << errno << ")\n";
            return;
        }
        // Any event on the stop descriptor, including an error, ends the loop. The sockets stay
        // open for close().
        if (entries[0].revents != 0)
            return;

        // Subscribers first, so that a change caused by a request that
        // arrived together with a subscription reaches that subscriber.
        for (int kind = 0; kind < 3; ++kind)
            if (entries[1 + kind].revents & POLLIN)
                acceptAll(static_cast<Kind>(kind));
        // Connections accepted just now sit after the polled ones and have no poll entry yet; they
        // are first read in the next round.
        const size_t polled = entries.size() - 4;
        for (size_t i = 0; i < polled && i < connections_.size(); ++i) {
            Connection& connection = *connections_[i];
            const short revents = entries[4 + i].revents;
            // POLLHUP and POLLERR also lead to recv, which reports the end or the error and marks
            // the connection dead.
            if (revents & (POLLIN | POLLHUP | POLLERR))
                receive(connection);
            // process runs for every live connection, not only those with new input; it acts only
            // when a complete request is already buffered.
            if (!connection.dead)
                process(connection);
        }
        // Time-driven changes are applied after the requests. broadcast then queues the
        // notifications from both, so the flush below sends replies and notifications in the same
        // round.
        simulator_.tick(platform::clock().now());
        broadcast();
        for (auto& connection : connections_)
            flush(*connection);
        // This is also where a service connection closes, once its single reply has been fully
        // sent.
        std::erase_if(connections_, [](const std::unique_ptr<Connection>& connection) {
            const bool finished = connection->dead || (connection->closeWhenSent && connection->out.empty());
            if (finished)
                ::close(connection->fd);
            return finished;
        });
    }
}

void Server::acceptAll(Kind kind)
{
    // Accepts until accept4 returns an error, taking every queued client in one pass.
    for (;;) {
        const int fd = ::accept4(listeners_[static_cast<int>(kind)].nativeHandle(), nullptr, nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->kind = kind;
        connections_.push_back(std::move(connection));
    }
}

void Server::receive(Connection& connection)
{
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            // Bytes from event subscribers, and from service clients that were already answered,
            // are read and discarded so the descriptor is drained.
            if (connection.kind != Kind::Events && !connection.closeWhenSent)
                connection.in.insert(connection.in.end(), buffer, buffer + got);
            // The bound is one full service frame, and it applies to dispatcher input as well.
            if (connection.in.size() > 4 + kWireMaxBody) {
                connection.dead = true;
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The client went away (or failed); a reply still owed to it is dropped.
        connection.dead = true;
        return;
    }
}

void Server::process(Connection& connection)
{
    const platform::MonoTime now = platform::clock().now();
    if (connection.kind == Kind::Service && !connection.closeWhenSent) {
        std::vector<uint8_t> body;
        // A service connection carries exactly one request, and its frame stays in `in` until it
        // is complete.
        const Cut cut = takeServiceRequest(connection.in, body);
        if (cut == Cut::Bad)
            connection.dead = true;
        if (cut != Cut::Done)
            return;
        WireReader request(std::move(body));
        // The reply replaces `out` whole. closeWhenSent then makes run() close the connection once
        // flush has drained it.
        connection.out = simulator_.call(request, now).frame();
        connection.in.clear();
        connection.closeWhenSent = true;
        return;
    }
    // Loops so that every complete dispatcher message already buffered is answered in this round,
    // with the replies appended in order.
    while (connection.kind == Kind::Dispatch) {
        uint32_t command = 0;
        std::string text;
        const Cut cut = takeDispatchMessage(connection.in, command, text);
        if (cut == Cut::Bad)
            connection.dead = true;
        if (cut != Cut::Done)
            return;
        uint8_t status = 0;
        std::string reply;
        simulator_.dispatch(command, text, now, status, reply);
        const std::vector<uint8_t> message = dispatchReply(command, status, reply);
        connection.out.insert(connection.out.end(), message.begin(), message.end());
    }
}

void Server::flush(Connection& connection)
{
    while (!connection.out.empty() && !connection.dead) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A short send leaves the unsent
        // rest at the front of `out`.
        const ssize_t sent = ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            connection.out.erase(connection.out.begin(), connection.out.begin() + sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero bytes sent, or any other error, marks the connection dead.
        connection.dead = true;
    }
}

void Server::broadcast()
{
    // Notifications reach only the subscribers connected at this moment; a later subscriber gets
    // no history.
    for (const auto& line : simulator_.takeNotifications()) {
        std::cerr << "veltrane-datapathd: notify " << line << "\n";
        for (auto& connection : connections_) {
            if (connection->kind != Kind::Events || connection->dead)
                continue;
            connection->out.insert(connection->out.end(), line.begin(), line.end());
            connection->out.push_back('\n');
            // The check runs after appending, so the line that crosses the limit is queued and
            // then the whole connection is discarded.
            if (connection->out.size() > kEventsBacklogMax)
                connection->dead = true;
        }
    }
}

} // namespace vt::datapathd

// One tunnel of the helper as its steps see it (private to tools/tunneld:
// sessions.cpp runs its life, dial_steps.cpp builds it).
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/linux/daemon_process.h"
#include "tools/tunneld/config_files.h"
#include "tools/tunneld/link_dns.h"
#include "tools/tunneld/routes.h"
#include "tools/tunneld/sessions.h"

namespace vt::tunneld {

struct Sessions::Session {
    Session(const Programs& programs, const std::filesystem::path& sessionFolder)
        : routes(programs.ip, sessionFolder / "routes.batch"), dns(LinkDnsPrograms{programs.resolvconf})
    {
        config.folder = sessionFolder;
    }

    uint64_t handle = 0;
    Owner owner;
    int ownerFd = -1;  // a pidfd of the owner's process: readable once it ended
    TunnelConfig config;
    std::atomic<int> state{0};  // 0 connecting, 1 connected, 2 disconnected (failed or dropped)
    std::atomic<bool> cancelled{false};
    std::mutex busy;  // held by the dial while it builds, by route changes and by the tear-down
    platform::ChildProgram charon, xl2tpd;
    int cancelFd = -1;  // an eventfd: readable once cancelled
    TunnelRoutes routes;
    LinkDns dns;
    bool tornDown = false;

    ~Session()
    {
        for (const int fd : {cancelFd, ownerFd}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // The step under way sees the eventfd and ends what it started itself
    // (a child is only ever signalled by its own, unreaped, ChildProgram).
    void cancel()
    {
        cancelled = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(cancelFd, &one, sizeof one);
    }
    // Waits up to `limit` for `fd` (or -1: nothing) to be readable or for a
    // cancel. 1 readable, 0 time, -1 cancelled.
    int waitFor(int fd, std::chrono::milliseconds limit)
    {
        pollfd entries[2] = {{cancelFd, POLLIN, 0}, {fd, POLLIN, 0}};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            const int ready = ::poll(entries, fd >= 0 ? 2 : 1, static_cast<int>(left < 0 ? 0 : left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (cancelled || (entries[0].revents & POLLIN))
                return -1;
            if (ready > 0)
                return 1;
            return 0;
        }
    }
};

}  // namespace vt::tunneld

// Address-change notification on a netlink route socket subscribed to the
// IPv4 address group. Arming opens the socket (or drains the one already
// open), so only changes after arm() count; any RTM_NEWADDR or RTM_DELADDR
// message fires the watch. Timed waits go through the platform clock.
#include "platform/address_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/clock.h"

namespace vt::platform {

namespace {

class NetlinkAddressWatch final : public AddressWatch {
public:
    // If eventfd fails, wakeFd_ stays -1: poll then watches only the socket, and wake() can end
    // only a wait on a non-system clock.
    NetlinkAddressWatch() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~NetlinkAddressWatch() override
    {
        cancel();
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    // Reaches both kinds of wait: woken_ and the condition variable serve a non-system clock, and
    // the eventfd counter serves poll; repeated writes add up until one read clears them.
    void wake() override
    {
        {
            std::lock_guard<std::mutex> guard(wakeMutex_);
            woken_ = true;
        }
        wakeCv_.notify_all();
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        }
    }

    // The first call opens and binds the socket. Later calls only drain what is already queued and
    // clear seen_ again, because drain() may have set it; so only changes after arm() fire the
    // watch.
    uint32_t arm() override
    {
        seen_ = false;
        if (fd_ < 0) {
            fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
            if (fd_ < 0)
                return static_cast<uint32_t>(errno);
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            address.nl_groups = RTMGRP_IPV4_IFADDR;
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                const uint32_t error = static_cast<uint32_t>(errno);
                // Closing the socket here keeps fd_ at -1, so the next arm() tries to open it
                // again.
                cancel();
                return error;
            }
            return 0;
        }
        drain();
        seen_ = false;
        return 0;
    }

    // Returns true at once when a change is already queued. A wake() that finds no change ends the
    // wait but still returns false, because the result is seen_ and not woken_.
    bool fired(uint32_t timeoutMs) override
    {
        if (fd_ < 0)
            return false;
        drain();
        if (seen_)
            return true;
        Clock& time = clock();
        const MonoTime deadline = time.deadlineAfter(timeoutMs);
        // A non-system clock drives the wait through the condition variable. Its predicate drains
        // the socket on each check and uses std::exchange to consume a wake, so one wake ends one
        // wait only.
        if (&time != &systemClock()) {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            time.waitUntil(lock, wakeCv_, deadline, [&] {
                drain();
                return seen_ || std::exchange(woken_, false);
            });
            return seen_;
        }
        while (!seen_) {
            // -1 makes poll wait without limit. Otherwise the time left is rounded up to whole
            // milliseconds, so 1.2 ms left waits 2, and it is clamped to 0..INT_MAX.
            int wait = -1;
            if (deadline != MonoTime::max())
                wait = static_cast<int>(
                    std::clamp<int64_t>(std::chrono::ceil<Millis>(deadline - time.now()).count(), 0, INT_MAX));
            pollfd entries[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            const int ready = ::poll(entries, wakeFd_ >= 0 ? 2 : 1, wait);
            // Reading the eventfd resets its counter and woken_ is cleared, so a stale wake cannot
            // end the next wait early. One more drain then catches a change that came with it.
            if (ready > 0 && (entries[1].revents & POLLIN) != 0) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
                std::lock_guard<std::mutex> guard(wakeMutex_);
                woken_ = false;
                drain();
                break;
            }
            // EINTR loops back and recomputes the wait; a poll that timed out ends the loop only
            // once the clock has passed the deadline.
            if (ready > 0)
                drain();
            else if ((ready < 0 && errno != EINTR) || time.now() >= deadline)
                break;
        }
        return seen_;
    }

    void cancel() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        seen_ = false;
    }

private:
    // Reads every queued message; an address change among them marks the
    // watch as fired.
    void drain()
    {
        bool change = false;
        char buffer[8192];
        for (;;) {
            // MSG_DONTWAIT ends the loop on an empty queue (EAGAIN) instead of blocking. After
            // ENOBUFS, recv is called again to read what remains.
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                // An overrun (ENOBUFS) means changes were lost: count it as one.
                if (got < 0 && errno == ENOBUFS) {
                    change = true;
                    continue;
                }
                break;
            }
            // NLMSG_OK and NLMSG_NEXT count down this int length as they walk the messages in the
            // buffer.
            int length = static_cast<int>(got);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length))
                if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_DELADDR)
                    change = true;
        }
        if (change)
            seen_ = true;
    }

    int fd_ = -1;
    bool seen_ = false;
    const int wakeFd_;
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool woken_ = false;
};

class NetlinkFactory final : public AddressWatchFactory {
public:
    std::unique_ptr<AddressWatch> create() override { return std::make_unique<NetlinkAddressWatch>(); }
};

std::atomic<AddressWatchFactory*> g_factory{nullptr};

}  // namespace

AddressWatchFactory& addressWatches()
{
    static NetlinkFactory real;
    // The acquire load pairs with the release store in setAddressWatchFactory; with no factory
    // installed, the netlink factory is used.
    AddressWatchFactory* installed = g_factory.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void setAddressWatchFactory(AddressWatchFactory* factory) { g_factory.store(factory, std::memory_order_release); }

}  // namespace vt::platform

// One client per user and one per machine.
//
// The user's instance holds an exclusive lock on a file of its private
// runtime folder and listens on a Unix socket beside it. A later start of the
// same user finds the lock taken: it stores its command line for the running
// instance as a debug copy with the redirect's codes masked
// ("OauthDebugRet"), hands a browser sign-on redirect over the socket
// ("redirect <address>": the running instance puts it into the redirect
// mailbox of core/redirect_mailbox.h, in memory, and pulses its session
// event), asks the running instance to bring its window to the front, and
// ends. The redirect never goes into a file or onto another command line;
// nothing of the command line is run.
//
// The machine-wide mark is an exclusive lock on a file every user can open
// ("/tmp/.veltrane-KVT_PEXLINevent.lock"); the login window takes it before
// any login starts and is refused while a client of another user holds it.
//
// Both locks go with the process, so a crashed client never blocks the next.
//
// Threads: every method runs on the GUI thread. Hand-over requests are
// served on a listener thread of their own, which pulses sessionEvent() and
// posts kMsgActivation to the activation target.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/instance_lock.h"
#include "platform/local_socket.h"
#include "platform/message_target.h"
#include "platform/thread.h"

namespace vt::ui {

// The name of the instance objects (socket, lock files).
inline constexpr char kInstanceName[] = "KVT_PEXLIN";
// The activation request of a later start: both top-level windows handle it
// (both parameters 0). A number of the registered-message range.
inline constexpr uint32_t kMsgActivation = 0xC000;

struct InstancePlaces {
    std::filesystem::path userFolder;       // the user's socket and lock
    std::filesystem::path machineLockFile;  // the machine-wide mark

    // platform::runtimeFolder()/"pexlin" and "/tmp/.veltrane-KVT_PEXLINevent.lock";
    // an absolute VELTRANE_LOCK_DIR replaces /tmp (tests use their own).
    static InstancePlaces defaults();
    std::filesystem::path socketFile() const;
    std::filesystem::path userLockFile() const;
};

class SingleInstance {
public:
    explicit SingleInstance(InstancePlaces places = InstancePlaces::defaults());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The single-instance test of the user. True for the first instance,
    // which serves later starts from now on. False for a later start (after
    // it has stored `commandLine` and woken the first one when the line
    // carries "redirect") and when the user's mark cannot be made at all.
    bool claimSession(const std::string& commandLine);

    // A later start asks the running instance to come to the front. 0, or
    // the error that kept the request from being delivered.
    uint32_t sendActivation();

    // The machine-wide test: true when this process holds the machine mark
    // (taking it now if free), false when another process holds it or it
    // cannot be made.
    bool holdMachineWide();

    // Where activation requests go; nullptr drops them.
    void setActivationTarget(platform::MessageTarget* target);

    // Auto-reset; pulsed when a later start hands a browser redirect over.
    // The browser sign-on wait waits on it.
    platform::Event& sessionEvent() { return sessionEvent_; }

    // Closes both marks (before a restart or the installer runs), so that
    // the next instance is not refused. Idempotent.
    void release();

    bool isFirst() const { return userLock_.held(); }
    const InstancePlaces& places() const { return places_; }

private:
    void startListening();
    void stopListening();
    void serve();
    void serveClient(platform::LocalStream& client);
    void handle(std::string_view request);
    uint32_t request(std::string_view text);

    const InstancePlaces places_;
    platform::InstanceLock userLock_;
    platform::InstanceLock machineLock_;
    platform::LocalListener listener_;
    std::unique_ptr<platform::Thread> listenerThread_;
    std::atomic<bool> stopping_{false};
    platform::Event sessionEvent_{platform::Event::Reset::Auto};
    std::mutex targetMutex_;
    platform::MessageTarget* activationTarget_ = nullptr;
};

}  // namespace vt::ui

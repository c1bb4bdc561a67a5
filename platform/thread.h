// Worker threads with an exit code, in the manner of the OS thread objects
// the client was designed around: a thread can be asked whether it still
// runs, waited for (through the platform clock) and forgotten while running.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vt::platform {

inline constexpr uint32_t kStillActive = 259;  // exit code of a running thread

class Thread {
public:
    virtual ~Thread() = default;  // forgetting a running thread detaches it
    virtual bool running() const = 0;
    // The function's result once it has returned, kStillActive before.
    virtual uint32_t exitCode() const = 0;
    // True when the thread ended within `timeoutMs` (kInfinite: no limit).
    virtual bool wait(uint32_t timeoutMs) = 0;
};

class ThreadFactory {
public:
    virtual ~ThreadFactory() = default;
    // Starts `body` on a new thread. Returns nullptr and sets `error` (a
    // platform error number) when the thread cannot be created.
    virtual std::unique_ptr<Thread> start(const std::string& name, std::function<uint32_t()> body,
                                          uint32_t& error) = 0;
};

// The process's thread factory; tests may install one that refuses.
ThreadFactory& threads();
void setThreadFactory(ThreadFactory* factory);  // nullptr restores the real one

}  // namespace vt::platform

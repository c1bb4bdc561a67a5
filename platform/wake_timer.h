// A one-shot timer that a worker waits on together with an event (the Linux
// side of a waitable timer set to wake the machine). Times are platform
// clock times, so tests drive them with a virtual clock.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/event.h"

namespace vt::platform {

enum class WakeWait { Timer, Event, Timeout, Failed };

class WakeTimer {
public:
    virtual ~WakeTimer() = default;
    // Arms the timer `dueMs` from now: 0 or a platform error number.
    virtual uint32_t set(uint32_t dueMs) = 0;
    // Waits up to `timeoutMs` (kInfinite: no limit) for the timer or `event`,
    // whichever comes first; `error` is set with Failed.
    virtual WakeWait wait(Event& event, uint32_t timeoutMs, uint32_t& error) = 0;
};

class WakeTimerFactory {
public:
    virtual ~WakeTimerFactory() = default;
    // A new timer, or nullptr with `error` set.
    virtual std::unique_ptr<WakeTimer> create(uint32_t& error) = 0;
};

// The process's timers; tests may install a factory that fails.
WakeTimerFactory& wakeTimers();
void setWakeTimerFactory(WakeTimerFactory* factory);  // nullptr restores the real one

}  // namespace vt::platform

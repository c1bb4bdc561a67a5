// Address-change notification (the Linux side of the IP Helper's
// NotifyAddrChange): a watch is armed, fires once when any IPv4 address of
// the machine is added or removed after that, and is armed again to see the
// next change. The Linux side listens on a netlink socket subscribed to
// RTMGRP_IPV4_IFADDR; tests install a factory of fakes.
#pragma once

#include <cstdint>
#include <memory>

namespace vt::platform {

class AddressWatch {
public:
    virtual ~AddressWatch() = default;
    // Starts watching for the next change (forgets one already seen): 0 or a
    // platform error number.
    virtual uint32_t arm() = 0;
    // True when a change arrived since the last arm(), waiting up to
    // `timeoutMs` (platform clock) for one. Never true while not armed.
    virtual bool fired(uint32_t timeoutMs) = 0;
    // Stops watching; fired() stays false until the next arm().
    virtual void cancel() = 0;
    // From any thread: a fired() that waits now (or the next one) returns at
    // once with what it has seen, so that its thread can end.
    virtual void wake() {}
};

class AddressWatchFactory {
public:
    virtual ~AddressWatchFactory() = default;
    virtual std::unique_ptr<AddressWatch> create() = 0;
};

// The process's factory; tests may install another one.
AddressWatchFactory& addressWatches();
void setAddressWatchFactory(AddressWatchFactory* factory);  // nullptr restores the real one

}  // namespace vt::platform

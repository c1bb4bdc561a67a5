// Where a browser sign-on redirect ("com.pexlin://redirect?...") reaches the
// sign-on that waits for it. Two ways fill it:
//  - a later start of the windowed client stores the redirect in the
//    protected setting "OauthBrowerRet" itself and asks the running instance
//    over its socket to wake the waiter: the running instance calls wake();
//  - a process that receives the redirect text itself (veltrane-cli, a
//    test) calls deliver(): the text stays in memory, never in a file.
// The waiting sign-on calls open() before it starts the browser, waits on
// arrived(), and takes the text with take().
//
// A wake-up that comes before the waiter is in its wait is kept until the
// wait (arrived() stays set), so a fast browser is not missed; open()
// forgets every earlier redirect and wake-up.
//
// Threads: every method may be called from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/event.h"

namespace vt {

class RedirectMailbox {
public:
    // Empties the box and the setting "OauthBrowerRet" and forgets an
    // earlier wake-up. The waiting sign-on calls it before it opens the
    // browser.
    void open();
    // A redirect received by this process: kept in memory, the waiter woken.
    void deliver(std::string redirect);
    // Another process stored the redirect in "OauthBrowerRet": wakes the waiter.
    void wake();
    // Auto-reset; set by deliver() and wake().
    platform::Event& arrived() { return arrived_; }
    // The redirect delivered in memory, else the one in "OauthBrowerRet";
    // both are emptied. Empty when none arrived.
    std::string take();

private:
    std::mutex mutex_;
    std::optional<std::string> delivered_;
    platform::Event arrived_{platform::Event::Reset::Auto};
};

// The process's mailbox.
RedirectMailbox& redirectMailbox();

// A sign-on that waits in a process without a window (veltrane-cli's
// `login --sso`) listens for its redirect on a per-user socket,
// "sso-redirect.sock" of the private runtime folder, while it waits: one
// line, the redirect address, answered "taken" or "refused". Only processes
// of the same user are heard on either side.
inline constexpr char kRedirectAddressPrefix[] = "com.pexlin://redirect";
inline constexpr size_t kRedirectAddressLimit = 8192;  // bytes of one address
std::filesystem::path redirectWaiterSocket();

enum class RedirectHandOver {
    Taken,         // the waiting sign-on has it
    NoneWaits,     // no sign-on of this user listens
    Refused,       // it did not take it, or the exchange failed
    NotAnAddress,  // not a redirect address, too long or with a line break
};
// Hands `redirect` to the sign-on waiting on redirectWaiterSocket().
RedirectHandOver handRedirectToWaiter(const std::string& redirect);

}  // namespace vt

/*
 * Keeps the sign-on redirect for a waiting sign-on in this process and passes it to a waiter in
 * another process. The mailbox holds an in-memory text under a mutex beside an auto-reset event,
 * and the protected setting is a second source that take() reads and clears. handRedirectToWaiter
 * connects to the per-user socket, sends the address as one line and reads back one answer.
 */
#include "core/redirect_mailbox.h"

#include <openssl/crypto.h>

#include "core/settings_store.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/local_socket.h"

namespace vt {

namespace {

constexpr const char* kRedirectSetting = "OauthBrowerRet";
constexpr uint32_t kTransferMs = 2000;

void wipe(std::string& text)
{
    // OpenSSL's cleanse overwrites the old redirect's bytes before the string is emptied.
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace

void RedirectMailbox::open()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (delivered_)
            wipe(*delivered_);
        delivered_.reset();
        arrived_.reset();
    }
    // The setting is written outside the lock; the mutex guards only delivered_.
    settings().writeProtectedString(kRedirectSetting, "");
}

void RedirectMailbox::deliver(std::string redirect)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (delivered_)
            wipe(*delivered_);
        delivered_ = std::move(redirect);
    }
    // Set after the lock is released; the event stays set until a wait takes it, so a redirect
    // that comes before the wait is still seen.
    arrived_.set();
}

void RedirectMailbox::wake() { arrived_.set(); }

std::string RedirectMailbox::take()
{
    std::string text;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (delivered_) {
            text = std::move(*delivered_);
            delivered_.reset();
        }
    }
    const std::string stored = settings().readProtectedString(kRedirectSetting);
    if (!stored.empty()) {
        settings().writeProtectedString(kRedirectSetting, "");
        // The in-memory text wins, but the stored one is cleared either way, so a later take()
        // does not return it.
        if (text.empty())
            text = stored;
    }
    return text;
}

RedirectMailbox& redirectMailbox()
{
    static RedirectMailbox mailbox;
    return mailbox;
}

std::filesystem::path redirectWaiterSocket() { return platform::runtimeFolder() / "pexlin" / "sso-redirect.sock"; }

RedirectHandOver handRedirectToWaiter(const std::string& redirect)
{
    // rfind at position 0 is a prefix test; refusing line breaks keeps the address to exactly one
    // protocol line.
    if (redirect.rfind(kRedirectAddressPrefix, 0) != 0 || redirect.size() >= kRedirectAddressLimit ||
        redirect.find('\n') != std::string::npos)
        return RedirectHandOver::NotAnAddress;
    platform::LocalStream stream;
    const platform::SocketResult connected = stream.connect(redirectWaiterSocket(), kTransferMs);
    if (connected == platform::SocketResult::NotFound)
        return RedirectHandOver::NoneWaits;
    if (connected != platform::SocketResult::Ok || !stream.peerIsTrusted())
        return RedirectHandOver::Refused;
    std::string line = redirect + "\n";
    const platform::MonoTime deadline = platform::clock().deadlineAfter(kTransferMs);
    // One read of at most 15 bytes must hold exactly "taken\n", and the same 2-second deadline
    // covers both the send and the receive.
    char answer[16] = {};
    size_t received = 0;
    const bool taken = stream.sendAll(line.data(), line.size(), deadline) == platform::SocketResult::Ok &&
                       stream.receiveSome(answer, sizeof answer - 1, received, deadline) ==
                           platform::SocketResult::Ok &&
                       std::string(answer, received) == "taken\n";
    // The copy with its line feed is wiped like the mailbox's own text.
    wipe(line);
    return taken ? RedirectHandOver::Taken : RedirectHandOver::Refused;
}

}  // namespace vt

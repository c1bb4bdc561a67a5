// veltrane-cli's browser sign-on:
//
//   veltrane-cli login --sso --customer ID [--accept-privacy]
//   veltrane-cli login --dingtalk [--organization ID] --customer ID [--accept-privacy]
//   veltrane-cli redirect 'com.pexlin://redirect?code=...&state=...'
//
// `login --sso` runs the client's browser sign-on in this process (on the
// same settings as the client library): it prints the authorization address,
// opens it in the browser where a desktop exists (DISPLAY or
// WAYLAND_DISPLAY set), and waits for the redirect. The redirect reaches it
// through a per-user socket, "sso-redirect.sock" in the private runtime
// folder ($XDG_RUNTIME_DIR/pexlin): `veltrane-cli redirect ADDRESS`, run by
// the user with the address the browser was sent to (or by a scheme
// handler), hands it over. Only processes of the same user are heard; the
// redirect stays in memory. Ctrl+C ends the wait.
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "auth/browser_signin.h"
#include "auth/login_sequence.h"
#include "auth/login_state.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/redirect_mailbox.h"
#include "core/settings_store.h"
#include "platform/address_opener.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "tools/cli/commands.h"
#include "tools/cli/terminal_text.h"

namespace vt::cli {

namespace {

constexpr size_t kRedirectLimit = kRedirectAddressLimit;
constexpr uint32_t kTransferMs = 2000;
constexpr uint32_t kAcceptSliceMs = 500;
constexpr const char* kRedirectPrefix = kRedirectAddressPrefix;

bool desktopPresent()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// Prints the address; hands it to the desktop's browser where there is one.
class TerminalBrowser final : public platform::AddressOpener {
public:
    explicit TerminalBrowser(platform::AddressOpener& desktop) : desktop_(desktop) {}
    uint32_t open(const std::string& address) override
    {
        std::cout << "Sign in with your browser at this address:\n  " << terminalSafe(address) << "\n";
        if (desktopPresent()) {
            if (const uint32_t error = desktop_.open(address); error != 0)
                std::cout << "The browser could not be started (error " << error << "); open the address yourself\n";
        }
        std::cout << "Waiting for the sign-in to finish. When the browser is sent to " << kRedirectPrefix
                  << "?..., hand that address over with:\n  veltrane-cli redirect '<address>'\n"
                  << std::flush;
        return 0;
    }

private:
    platform::AddressOpener& desktop_;
};

// Serves `veltrane-cli redirect` on the per-user socket while the sign-on waits.
class RedirectListener {
public:
    bool start(std::string& problem)
    {
        const std::filesystem::path socket = redirectWaiterSocket();
        if (!platform::preparePrivateFolder(socket.parent_path(), problem))
            return false;
        if (listener_.listen(socket, 4) != platform::SocketResult::Ok) {
            problem = "cannot listen on " + socket.string() + " (another sign-on may be waiting)";
            return false;
        }
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    ~RedirectListener()
    {
        if (thread_.joinable()) {
            stopping_ = true;
            thread_.join();
        }
        listener_.close();
    }

private:
    void serve()
    {
        while (!stopping_) {
            platform::LocalStream client;
            const auto result = listener_.accept(client, platform::clock().deadlineAfter(kAcceptSliceMs));
            if (result != platform::SocketResult::Ok || !client.peerIsTrusted())
                continue;
            std::string text;
            const platform::MonoTime deadline = platform::clock().deadlineAfter(kTransferMs);
            char buffer[1024];
            while (text.size() < kRedirectLimit && text.find('\n') == std::string::npos) {
                size_t received = 0;
                if (client.receiveSome(buffer, sizeof buffer, received, deadline) != platform::SocketResult::Ok)
                    break;
                text.append(buffer, received);
            }
            OPENSSL_cleanse(buffer, sizeof buffer);
            text = text.substr(0, text.find('\n'));
            const bool taken = text.rfind(kRedirectPrefix, 0) == 0;
            const std::string answer = taken ? "taken\n" : "refused\n";
            client.sendAll(answer.data(), answer.size(), deadline);
            if (taken)
                redirectMailbox().deliver(std::move(text));
            OPENSSL_cleanse(text.data(), text.size());
        }
    }

    platform::LocalListener listener_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

std::string outcomeText(const LoginContext& context)
{
    if (!context.message.empty())
        return terminalSafe(context.message);
    switch (context.resultCode != 0 ? context.resultCode : context.lastNotice) {
    case kSsoStateMismatch:
        return "the redirect does not carry the state of this sign-in";
    case kLoginChooseOrganisation: {
        // The window would show the list: name one with --organization.
        std::string text = "the customer has several DingTalk organisations, choose one with --organization:";
        for (const CDingDingAuth& organisation : loginState().dingTalkConfigs.get())
            text += "\n  " + terminalSafe(organisation.organizationId) + "  " + terminalSafe(organisation.organizationName);
        return text;
    }
    default:
        return {};
    }
}

}  // namespace

int runSsoLogin(const std::string& customer, bool acceptPrivacy, const OuterSignIn& method)
{
    if (acceptPrivacy && !acceptPrivacyPolicy())
        return kExitFailed;
    RedirectListener listener;
    if (std::string problem; !listener.start(problem)) {
        std::cout << "The sign-on cannot wait for its redirect: " << problem << "\n";
        return kExitFailed;
    }
    TerminalBrowser browser(platform::addressOpener());
    platform::setAddressOpener(&browser);
    ClientLog::open("veltrane-cli");

    // As the login window's outer choice would start it, without a window.
    LoginContext context;
    context.customerIdText = customer;
    context.outerMethod = method.dingTalk ? kOuterDingTalk : kOuterSso;
    context.dingTalkOrgId = method.organization;
    LoginState& state = loginState();
    state.view = kViewOuterChoice;
    state.lastLoginOuter = false;  // a new sign-in, not the saved token's
    if (state.deviceId.get().empty())
        state.deviceId.set(HostFacts::GetDeviceId());
    RunLoginSequence(context);
    platform::setAddressOpener(nullptr);

    if (context.resultCode == 0 && !context.authToken.empty()) {
        std::cout << "Signed in with " << (method.dingTalk ? "DingTalk" : "the browser sign-on") << " (customer "
                  << customer << ")\n";
        return 0;
    }
    const std::string text = outcomeText(context);
    const uint32_t code = context.resultCode != 0 ? context.resultCode : context.lastNotice;
    std::cout << "Sign-in failed with code " << code << (text.empty() ? "" : ": " + text) << "\n";
    return kExitFailed;
}

int runRedirect(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].rfind(kRedirectPrefix, 0) != 0)
        return usage("redirect needs one com.pexlin://redirect address");
    switch (handRedirectToWaiter(args[0])) {
    case RedirectHandOver::Taken:
        std::cout << "Handed the redirect to the waiting sign-on\n";
        return 0;
    case RedirectHandOver::NotAnAddress:
        return usage("the redirect address is too long or has a line break");
    case RedirectHandOver::NoneWaits:
        std::cout << "No browser sign-on of this user is waiting for a redirect\n";
        return kExitFailed;
    case RedirectHandOver::Refused:
        break;
    }
    std::cout << "The waiting sign-on did not take the redirect\n";
    return kExitFailed;
}

}  // namespace vt::cli

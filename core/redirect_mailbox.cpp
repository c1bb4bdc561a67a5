#include "core/redirect_mailbox.h"

#include <openssl/crypto.h>

#include "core/settings_store.h"

namespace vt {

namespace {

constexpr const char* kRedirectSetting = "OauthBrowerRet";

void wipe(std::string& text)
{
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

}  // namespace vt

/*
 * Gives the login steps their ways of telling the window, saving settings and choosing the view.
 * Each notice records its code in the context before delivery, so a caller without a window can
 * still read the last code.
 */
#include "auth/login_notify.h"

#include "core/settings_store.h"

namespace vt {

void PostNotice(LoginContext& context, uint32_t id, uint32_t code)
{
    context.lastNotice = code;
    if (context.notifyWindow)
        context.notifyWindow->post(platform::Message{id, code, {}});
}

void SendNotice(LoginContext& context, uint32_t id, uint32_t code, std::string text)
{
    context.lastNotice = code;
    if (context.notifyWindow)
        context.notifyWindow->send(platform::Message{id, code, std::move(text)});
}

void SaveInt(std::string_view name, int32_t value) { settings().writeInt(name, value); }

void SaveProtected(std::string_view name, std::string_view value) { settings().writeProtectedString(name, value); }

int32_t EffectiveView(const LoginContext& context)
{
    return context.windowless ? kViewPassword : loginState().view.load();
}

}  // namespace vt

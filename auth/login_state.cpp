/*
 * Holds the process-wide login state as one lazily built instance, and returns it to the values
 * its fields start with.
 */
#include "auth/login_state.h"

#include "connection/link_statistics.h"

namespace vt {

LoginState& loginState()
{
    // Being a function-local static, it is built once on first call, and C++ makes that first
    // initialisation thread-safe.
    static LoginState state;
    return state;
}

void LoginState::reset()
{
    view = kViewCustomer;
    previousView = kViewCustomer;
    lastLoginOuter = true;
    customerConfirmed = false;
    credentialsEdited = false;
    agreeToPrivacy = false;
    needResetPassword = false;
    authMode = 0;
    supportsOrdinary = true;
    supportsSso = false;
    supportsDingTalk = false;
    showForgetPassword = true;
    otpLogin = false;
    rsaType = 1;
    // Reset also touches the link statistics' route index, so the orchestrator route is forgotten
    // together with the login values.
    linkRouteState().orchRouteIndex = -1;
    dingTalkConfigs.set({});
    for (Guarded<std::string>* text : {&selectedIdentityProvider, &otpMiddleToken, &otpKey, &bindAccountName,
                                       &otpRecoverCode, &deviceId, &latestPrivacyVersion, &routedHosts})
        text->set({});
}

}  // namespace vt

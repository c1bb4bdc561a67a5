// A login without a window: the exported ValidateUser and veltrane-cli.
//
// The caller gives the customer ID as a person would type it (the
// customer's name, or its numeric ID), the user name and the password. The
// context is filled as follows:
//  - customerIdText = the given customer ID; the auth directory is always
//    asked with it (there is no window to confirm it), unless the setting
//    "DebugOrchUrl" names the orchestrator;
//  - customerId and authUrl start from the saved "CustomerId" and "AuthUrl"
//    when the saved "CustomerIdStr" is this same customer ID, so that the
//    login goes on with them when both directory hosts are unreachable;
//  - no saved token is used: the password always goes with the request;
//  - the dispatch takes the password branch (views 1 and 3).
// Outcomes that a window would handle (a privacy policy to accept, a notice
// to show, a second factor to type, a method not offered) end the login
// with their code and a text.
#pragma once

#include <string>

#include "connection/connection_engine.h"

namespace vt {

// Texts of the outcomes a window would handle.
std::string WindowlessOutcomeText(uint32_t code);

// With `otpMiddleToken` and `otpCode` (the hand-over token of an earlier
// attempt's authenticator step and the code the user typed) the login
// carries the authenticator code.
LoginOutcome RunWindowlessLogin(const std::string& customerId, const std::string& userName,
                                const std::string& password, const std::string& otpMiddleToken = {},
                                const std::string& otpCode = {});

}  // namespace vt

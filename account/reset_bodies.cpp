// The bodies of the password-reset requests. Typed texts are escaped for
// JSON; the customer ID is a number checked before any body is built.
#include "account/password_reset.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"

namespace vt {

namespace {

// Any channel other than Phone is written as "mailbox".
const char* channelWord(ResetChannel channel) { return channel == ResetChannel::Phone ? "phone" : "mailbox"; }

// `body` with its closing brace replaced by `tail` (which brings its own).
std::string withTail(std::string body, const std::string& tail)
{
    // Every head built in this file ends in "}", so the brace is dropped and the tail, which
    // starts with a comma, continues the same object: {"a":1} with tail ,"b":2} gives
    // {"a":1,"b":2}.
    if (!body.empty() && body.back() == '}')
        body.pop_back();
    return body + tail;
}

}  // namespace

std::string ResetMethodBody(const ResetTarget& target, std::string_view userName, std::string_view encryptedName,
                            int rsaType)
{
    // With an encrypted account name, the plain name stays out of the body. The encrypted text and
    // rsaType go in unescaped, and the customer ID always goes in as a bare JSON number.
    if (!encryptedName.empty())
        return format(R"({"customerId":%s,"encryptAccountName":"%s","rsaType":%d,"supportGraphCaptcha":true})",
                      target.customerId.c_str(), std::string(encryptedName).c_str(), rsaType);
    return format(R"({"customerId":%s,"username":"%s","supportGraphCaptcha":true})", target.customerId.c_str(),
                  JsonEscape(userName).c_str());
}

std::string SendCodeBody(const ResetCodeRequest& request, std::string_view encryptedName, int rsaType,
                         uint32_t uiLanguage)
{
    const std::string head =
        !encryptedName.empty()
            ? format(R"({"customerId":%s,"encryptAccountName":"%s","rsaType":%d})", request.target.customerId.c_str(),
                     std::string(encryptedName).c_str(), rsaType)
            : format(R"({"customerId":%s,"accountName":"%s"})", request.target.customerId.c_str(),
                     JsonEscape(request.userName).c_str());
    // "zh" is chosen only for kLangChinese; every other UI language gets "en".
    return withTail(head, format(R"(,"forgetPasswordMiddleToken":"%s","sendType":"%s","type":"Custom","lang":"%s"})",
                                 JsonEscape(request.middleToken).c_str(), channelWord(request.channel),
                                 uiLanguage == kLangChinese ? "zh" : "en"));
}

std::string ResetBody(const ResetSubmit& submit, std::string_view encryptedName, std::string_view encryptedPassword,
                      int rsaType)
{
    const std::string code = JsonEscape(submit.verificationCode);
    // The encrypted form is used only when both the name and the password are encrypted. If either
    // is empty, both go in plain and JSON-escaped. The verification code is escaped in both forms.
    const std::string head =
        !encryptedName.empty() && !encryptedPassword.empty()
            ? format(R"({"customerId":%s,"encryptAccountName":"%s","encryptPassword":"%s","verification":"%s","rsaType":%d})",
                     submit.target.customerId.c_str(), std::string(encryptedName).c_str(),
                     std::string(encryptedPassword).c_str(), code.c_str(), rsaType)
            : format(R"({"customerId":%s,"username":"%s","password":"%s","verification":"%s"})",
                     submit.target.customerId.c_str(), JsonEscape(submit.userName).c_str(),
                     JsonEscape(submit.newPassword).c_str(), code.c_str());
    // resetTimes is written as a bare integer.
    return withTail(head, format(R"(,"verifiCodeType":"%s","middleToken":"%s","resetTimes":%d})",
                                 channelWord(submit.channel), JsonEscape(submit.middleToken).c_str(),
                                 submit.resetTimes));
}

}  // namespace vt

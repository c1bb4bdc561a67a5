/*
 * Turns orchestrator replies and transport outcomes into one "<code> <text>" line. FailureText
 * decides whether a reply carries its own result. If it does, ErrorTextFromReply tries these
 * sources in order: a dotted message key, the reply's paired English and Chinese messages, the
 * error-text resource (downloading a newer one first when the reply names it), a numbered fallback
 * for 1007, and finally the plain message. A 401 is then rewritten into a keyword that callers act
 * on. IsClientVersionLow reads the same resource tables through CurrentErrorTexts, and the
 * client's own codes come from a fixed table.
 */
#include "orch/server_result.h"

#include "core/json_reader.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/error_text_table.h"
#include "platform/error_codes.h"

namespace vt {

namespace {

struct ClientErrorEntry {
    ClientError code;
    const char* text;
};

// 2009 has no entry because its text carries a status, so ClientErrorText returns "" for it and
// for any other unlisted value.
constexpr ClientErrorEntry kClientErrors[] = {
    {ClientError::RequestTimeOut, "2010 Request time out. The network might be unavailable"},
    {ClientError::TokenInvalid, "2011 The token is invalid, please login again"},
    {ClientError::NoFilterList, "2012 Can not get filter list"},
    {ClientError::DriverNotRunning, "2013 The driver is not running, reinstall and try again"},
    {ClientError::UnparsableAuthResult, "2014 Unable to parse the authorization result"},
    {ClientError::InvalidCustomerId, "2015 Invalid customer ID"},
    {ClientError::InvalidUsername, "2016 Invalid username"},
    {ClientError::InvalidPassword, "2017 Invalid password"},
    {ClientError::ConfigSaveFailed, "2018 Failed to save configuration file"},
    {ClientError::DatapathNotStarted, "2019 Can not start datapath"},
    {ClientError::InvalidToken, "2020 Invalid Token"},
    {ClientError::ServiceNotRunning, "2033 The service is not running, reinstall and try again"},
    {ClientError::AsyncAuthTimedOut, "2039 Asynchronous authentication timed out, please try again"},
};

// Used as the default for a missing "code", so a reply whose code really is -1 is treated as
// having none.
constexpr int32_t kNoCode = -1;
constexpr int32_t kCodeMessageKey = 1999;  // "message" is a dotted message key
constexpr int32_t kCodeUnknownUser = 1007;
constexpr int32_t kCodeTokenInvalid = 401;

bool chineseInterface()
{
    return uiLanguage() == kLangChinese;
}

std::string withCode(int32_t code, const std::string& text)
{
    return format("%d %s", code, text.c_str());
}

// What the loaded resource says for `code` in the interface language.
std::string resourceText(int32_t code)
{
    const auto table = CurrentErrorTexts();
    if (!table)
        return {};
    const auto found = table->entries.find(code);
    if (found == table->entries.end())
        return {};
    // The Chinese text is chosen only when the UI language is kLangChinese; an entry whose text
    // for that language is empty yields "", and the caller falls back.
    return chineseInterface() ? found->second.chinese : found->second.english;
}

// A 401 names why the token is no longer good.
std::string tokenRefusalText(std::string_view reply, std::string text)
{
    // A missing reason reads as -1 and takes the default branch. There, "BindDevice" replaces the
    // text only when "mobileBindDevice" is present and false; otherwise the text passes through
    // unchanged.
    switch (JsonGetInt(reply, "invalidReasonCode", -1)) {
    case 1:
        return std::string(ServerResult::kChangePass);
    case 3:
        return std::string(ServerResult::kOrchKickOff);
    case 5:
        return std::string(ServerResult::kLdapConfigChange);
    default:
        if (!JsonGetBool(reply, "mobileBindDevice", true))
            return std::string(ServerResult::kBindDevice);
        return text;
    }
}

}  // namespace

std::string ServerResult::ClientErrorText(ClientError code)
{
    for (const ClientErrorEntry& entry : kClientErrors)
        if (entry.code == code)
            return entry.text;
    return {};
}

std::string ServerResult::UnknownCodeText(uint32_t status)
{
    return format("2009 Unknown error code(%u)", status);
}

std::string ServerResult::UnknownCodeTextSigned(int32_t status)
{
    return format("2009 Unknown error code(%d)", status);
}

std::string ServerResult::ErrorTextFromReply(std::string_view reply)
{
    const int32_t code = JsonGetInt(reply, "code", kNoCode);
    if (code == kNoCode)
        return {};

    const std::string message = JsonGetString(reply, "message");
    // For 1999, the text is the message up to its first ".": message "user.notfound" gives "1999
    // user". A message without a "." is used whole.
    if (code == kCodeMessageKey)
        return withCode(code, message.substr(0, message.find('.')));

    const std::string messageChinese = JsonGetString(reply, "message_cn");
    // Both languages must be present; a reply with only one falls through to the resource lookup
    // and, failing that, to "message".
    if (!message.empty() && !messageChinese.empty())
        return withCode(code, chineseInterface() ? messageChinese : message);

    const std::string version = JsonGetString(reply, "errorResourceVersion");
    const std::string downloadUrl = JsonGetString(reply, "errorResourceDownloadUrl");
    if (!version.empty() && !downloadUrl.empty()) {
        const auto table = CurrentErrorTexts();
        // Downloads, blocking this thread, when no table is loaded or the loaded version differs.
        // The return value is not needed, because the lookup below reads whichever tables are then
        // in place.
        if (!table || table->version != version)
            DownloadErrorTexts(reply);
    }

    std::string text = resourceText(code);
    if (text.empty() && code == kCodeUnknownUser)
        text = numberedText(kStrCode1007).value_or(std::string());
    if (text.empty())
        text = message;
    if (code == kCodeTokenInvalid)
        text = tokenRefusalText(reply, std::move(text));
    // A keyword from a 401 still gets its code, giving "401 ChangePass"; an empty text gives ""
    // rather than a bare code.
    return text.empty() ? std::string() : withCode(code, text);
}

std::string ServerResult::FailureText(uint32_t result, uint32_t status, std::string_view reply, FailureKind* kind)
{
    FailureKind ignored;
    FailureKind& how = kind ? *kind : ignored;
    // The reply is tested before result and status: a body longer than 6 bytes containing
    // "message" anywhere counts as the server's own answer, even after a transport failure.
    if (reply.size() > 6 && reply.find("message") != std::string_view::npos) {
        std::string text;
        // A "code" of 0, or a missing one (read as 0 here), skips the lookup and leads to "2009
        // Unknown error code(<status>)".
        if (JsonGetInt(reply, "code", 0) != 0)
            text = ErrorTextFromReply(reply);
        how = text.empty() ? FailureKind::UnknownCode : FailureKind::ServerText;
        return text.empty() ? UnknownCodeText(status) : text;
    }
    if (result != 0) {
        how = FailureKind::Transport;
        // These three transport failures share one message about network or server reachability;
        // any other result is shown by its number.
        if (result == platform::kInternetTimeout || result == platform::kInternetNameNotResolved ||
            result == platform::kInternetCannotConnect)
            return "Request time out.The network or the server might be unavailable";
        return format("Authentication failed with code=%u", result);
    }
    how = FailureKind::Status;
    // The status is printed signed here, unlike the %u of UnknownCodeText.
    return format("Authentication failed with code=%d", static_cast<int32_t>(status));
}

bool ServerResult::IsClientVersionLow(std::string_view reply)
{
    const int32_t code = JsonGetInt(reply, "code", kNoCode);
    if (code == kNoCode)
        return false;
    const auto table = CurrentErrorTexts();
    if (!table)
        return false;
    const auto found = table->entries.find(code);
    // False when the code has no entry and also when the entry lacks the flag.
    return found != table->entries.end() && found->second.clientVersionLow;
}

}  // namespace vt

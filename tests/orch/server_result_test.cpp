// The one result line of a reply: the reply's own texts by UI language, the
// message keys of 1999, the token-refusal words of 401, the error-text
// resource and its parsing, the client's codes and the texts of failures.
#include "orch/server_result.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/string_table.h"
#include "orch/error_text_table.h"
#include "tests/orch/orch_test_env.h"

using namespace vt;

namespace {

// The texts string 577 of the string table must produce in English and Chinese. Code 1007 shows
// them when no loaded resource has an entry for 1007, even if the reply carries its own message.
constexpr const char* kText577En = "Login failed, please check the customer ID, user name and password";
constexpr const char* kText577Zh = "登录失败，请检查客户ID、用户名和密码";

class ServerResultTest : public ::testing::Test {
protected:
    // Puts a parsed resource in place, as a download or the cache would.
    static void loadResource(const std::string& text, const std::string& version)
    {
        // The table is parsed on its own before being handed over. The ASSERT returns only from
        // this helper, so a parse failure marks the test failed but the calling test keeps
        // running.
        auto table = std::make_shared<ErrorTextTable>();
        ASSERT_TRUE(ParseErrorTextResource(text, *table));
        // The version goes onto the table before it is installed. LoadedVersion reports this value
        // afterwards, for example "v1" in the resource test.
        table->version = version;
        ReplaceErrorTexts(std::move(table));
    }

    test::OrchTestEnv env_;
};

// One reply and the exact text expected under each UI language. An empty expected text means the
// reply yields nothing usable.
struct ReplyCase {
    const char* what;
    std::string reply;
    std::string english;
    std::string chinese;
};

TEST_F(ServerResultTest, ReplyTextWithoutAResource)
{
    // A usable result is the code, a space, then a text. A missing code or -1 gives "", while 0
    // counts as a code. With 1999 the message is cut at its first dot, so "user.locked.reason"
    // gives "user", and that text is used in both languages. For 401, reasons 1, 3 and 5 each map
    // to a fixed word. Other reasons give BindDevice only when mobileBindDevice is false.
    const ReplyCase cases[] = {
        {"both texts: by UI language", R"({"code":2001,"message":"Account locked","message_cn":"账户已锁定"})",
         "2001 Account locked", "2001 账户已锁定"},
        {"no code", R"({"message":"Account locked","message_cn":"账户已锁定"})", "", ""},
        {"code -1 is no code", R"({"code":-1,"message":"x","message_cn":"y"})", "", ""},
        {"1999: the message key up to its first dot", R"({"code":1999,"message":"user.locked.reason"})", "1999 user",
         "1999 user"},
        {"1999 wins over the Chinese text", R"({"code":1999,"message":"quota.full","message_cn":"配额已满"})",
         "1999 quota", "1999 quota"},
        {"1999 without a dot", R"({"code":1999,"message":"locked"})", "1999 locked", "1999 locked"},
        {"English only: the message in both languages", R"({"code":1500,"message":"Only English"})",
         "1500 Only English", "1500 Only English"},
        {"Chinese only: nothing usable", R"({"code":1500,"message_cn":"仅中文"})", "", ""},
        {"code 0 is a code", R"({"code":0,"message":"ok"})", "0 ok", "0 ok"},
        {"1007 without texts: string 577", R"({"code":1007})", std::string("1007 ") + kText577En,
         std::string("1007 ") + kText577Zh},
        {"1007: string 577 comes before the message", R"({"code":1007,"message":"no such user"})",
         std::string("1007 ") + kText577En, std::string("1007 ") + kText577Zh},
        {"401 reason 1", R"({"code":401,"message":"expired","invalidReasonCode":1})", "401 ChangePass",
         "401 ChangePass"},
        {"401 reason 3", R"({"code":401,"message":"expired","invalidReasonCode":3})", "401 OrchKickOff",
         "401 OrchKickOff"},
        {"401 reason 5", R"({"code":401,"invalidReasonCode":5})", "401 LdapConfigChange", "401 LdapConfigChange"},
        {"401 other reason, device not bound",
         R"({"code":401,"message":"expired","invalidReasonCode":2,"mobileBindDevice":false})", "401 BindDevice",
         "401 BindDevice"},
        {"401 reason wins over the binding", R"({"code":401,"invalidReasonCode":3,"mobileBindDevice":false})",
         "401 OrchKickOff", "401 OrchKickOff"},
        {"401 other reason, device bound: the message",
         R"({"code":401,"message":"expired","invalidReasonCode":2,"mobileBindDevice":true})", "401 expired",
         "401 expired"},
        {"401 without reason or text", R"({"code":401})", "", ""},
        {"401 with both texts never reaches the reason",
         R"({"code":401,"message":"bye","message_cn":"再见","invalidReasonCode":3})", "401 bye", "401 再见"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // ErrorTextFromReply reads the UI language from shared state rather than from an argument,
        // so the language is set before each call on the same reply.
        setUiLanguage(kLangEnglish);
        EXPECT_EQ(ServerResult::ErrorTextFromReply(c.reply), c.english);
        setUiLanguage(kLangChinese);
        EXPECT_EQ(ServerResult::ErrorTextFromReply(c.reply), c.chinese);
        // A language that is neither English nor Chinese must give exactly the English column.
        setUiLanguage(1031);  // any other language: English
        EXPECT_EQ(ServerResult::ErrorTextFromReply(c.reply), c.english);
    }
}

TEST_F(ServerResultTest, ReplyTextFromTheLoadedResource)
{
    // The resource is a JSON array of objects with error_Code, en, cn and clientVersionLow. Only
    // 3001 is flagged as needing a newer client.
    loadResource(R"([{"error_Code":1108,"en":"Password expired","cn":"密码已过期","clientVersionLow":false},)"
                 R"({"error_Code":1007,"en":"Unknown user","cn":"未知用户","clientVersionLow":false},)"
                 R"({"error_Code":401,"en":"Token refused","cn":"令牌被拒","clientVersionLow":false},)"
                 R"({"error_Code":3001,"en":"Upgrade first","cn":"请先升级","clientVersionLow":true}])",
                 "v1");
    // Order of use: the reply's own two texts first, then the resource entry, then the bare
    // message. A resource entry for 1007 replaces string 577. A 401 reply with no mobileBindDevice
    // member counts as a bound device, so the resource text is used.
    const ReplyCase cases[] = {
        {"the resource before the message", R"({"code":1108,"message":"raw"})", "1108 Password expired",
         "1108 密码已过期"},
        {"the reply's two texts before the resource", R"({"code":1108,"message":"a","message_cn":"b"})", "1108 a",
         "1108 b"},
        {"a code the resource lacks: the message", R"({"code":1200,"message":"raw"})", "1200 raw", "1200 raw"},
        {"1007 in the resource: not string 577", R"({"code":1007})", "1007 Unknown user", "1007 未知用户"},
        {"401 of the resource, bound device", R"({"code":401,"invalidReasonCode":2})", "401 Token refused",
         "401 令牌被拒"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        setUiLanguage(kLangEnglish);
        EXPECT_EQ(ServerResult::ErrorTextFromReply(c.reply), c.english);
        setUiLanguage(kLangChinese);
        EXPECT_EQ(ServerResult::ErrorTextFromReply(c.reply), c.chinese);
    }
    EXPECT_EQ(ServerResult::LoadedVersion(), "v1");

    // The flag is true only for a code that the loaded table both has and marks. An unmarked code,
    // an unknown code and a reply without a code all give false.
    EXPECT_TRUE(ServerResult::IsClientVersionLow(R"({"code":3001})"));
    EXPECT_FALSE(ServerResult::IsClientVersionLow(R"({"code":1108})"));
    EXPECT_FALSE(ServerResult::IsClientVersionLow(R"({"code":9999})"));
    EXPECT_FALSE(ServerResult::IsClientVersionLow(R"({"message":"no code"})"));
}

TEST_F(ServerResultTest, NoResourceMeansNoVersionLowFlag)
{
    // This passes only if each test starts with no table installed, even though the resource test
    // installs one.
    EXPECT_EQ(ServerResult::LoadedVersion(), "");
    EXPECT_FALSE(ServerResult::IsClientVersionLow(R"({"code":3001})"));
}

TEST_F(ServerResultTest, ClientCodesHaveTheirExactTexts)
{
    // Every client code maps to a fixed English text that begins with the code's own number.
    const std::pair<ClientError, const char*> cases[] = {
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
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(ServerResult::ClientErrorText(code), text);
        // Every text starts with its own code.
        EXPECT_EQ(std::string(text).substr(0, 5), std::to_string(static_cast<uint32_t>(code)) + " ");
    }
    // UnknownCode has no text of its own. UnknownCodeText wraps the number in parentheses instead.
    EXPECT_EQ(ServerResult::ClientErrorText(ClientError::UnknownCode), "");
    EXPECT_EQ(ServerResult::UnknownCodeText(404), "2009 Unknown error code(404)");
    // The unsigned form prints 0xFFFFFFFF as 4294967295. The signed form below prints -1 for the
    // same bits.
    EXPECT_EQ(ServerResult::UnknownCodeText(0xFFFFFFFFu), "2009 Unknown error code(4294967295)");
    EXPECT_EQ(ServerResult::UnknownCodeTextSigned(-1), "2009 Unknown error code(-1)");
}

TEST_F(ServerResultTest, FailureTextOfEveryKindOfFailure)
{
    // result is the transport result, with 0 meaning none. status is the HTTP status. kind is the
    // branch FailureText reports through its out argument.
    struct Case {
        const char* what;
        uint32_t result;
        uint32_t status;
        std::string reply;
        std::string text;
        FailureKind kind;
    };
    // The text for the three transport results 12002, 12007 and 12029. It differs in wording from
    // the text of ClientError::RequestTimeOut and carries no code prefix.
    const std::string timeOut = "Request time out.The network or the server might be unavailable";
    // A body holding the word message counts as a server reply even when it is not JSON. A usable
    // reply wins over any transport result, while an unusable one gives 2009 with the HTTP status
    // in parentheses. Without such a body, the three time-out results give timeOut, any other
    // result gives "Authentication failed with code=N", and a status alone gives the same with the
    // status.
    const Case cases[] = {
        {"the reply's result", 0, 500, R"({"code":2001,"message":"Bad","message_cn":"坏"})", "2001 Bad",
         FailureKind::ServerText},
        {"code 0: unknown", 0, 500, R"({"code":0,"message":"x"})", "2009 Unknown error code(500)",
         FailureKind::UnknownCode},
        {"no code: unknown", 0, 403, R"({"message":"x"})", "2009 Unknown error code(403)", FailureKind::UnknownCode},
        {"a code without text: unknown", 0, 400, R"({"code":1500,"message":""})", "2009 Unknown error code(400)",
         FailureKind::UnknownCode},
        {"the bare word message", 0, 502, "message", "2009 Unknown error code(502)", FailureKind::UnknownCode},
        {"a usable reply wins over the transport", 12029, 0, R"({"code":2001,"message":"a","message_cn":"b"})",
         "2001 a", FailureKind::ServerText},
        {"12002", 12002, 0, "", timeOut, FailureKind::Transport},
        {"12007", 12007, 0, "", timeOut, FailureKind::Transport},
        {"12029", 12029, 0, "", timeOut, FailureKind::Transport},
        {"other transport result", 12031, 0, "", "Authentication failed with code=12031", FailureKind::Transport},
        {"a reply without message is no reply", 12157, 0, R"({"code":5})", "Authentication failed with code=12157",
         FailureKind::Transport},
        {"status only", 0, 404, "", "Authentication failed with code=404", FailureKind::Status},
        {"status with an HTML page", 0, 503, "<html>busy</html>", "Authentication failed with code=503",
         FailureKind::Status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // FailureText overwrites kind through the pointer. The directory lookup tests call it
        // without this argument, so the argument is optional.
        FailureKind kind = FailureKind::Status;
        EXPECT_EQ(ServerResult::FailureText(c.result, c.status, c.reply, &kind), c.text);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST_F(ServerResultTest, ResourceParsing)
{
    ErrorTextTable table;
    ASSERT_TRUE(ParseErrorTextResource(
        "  \n[ {\"error_Code\": 1001, \"en\": \" Wrong password \", \"cn\": \"密码错误\", \"clientVersionLow\": "
        "false},\n"
        "  {\"clientVersionLow\":true,\"cn\":\"旧版本\",\"error_Code\":1002,\"en\":\"Too old\"},\n"
        "  {\"error_Code\":1003,\"en\":\"Say \\\"hi\\\" now\",\"cn\":\"c\",\"clientVersionLow\":false},\n"
        "  {\"en\":\"no code\",\"cn\":\"无\"},\n"
        "  {\"error_Code\":1001,\"en\":\"Replaced\",\"cn\":\"已替换\",\"clientVersionLow\":true} ]\n",
        table));
    // Five objects give three entries: the one without error_Code is skipped, and the two with
    // 1001 collapse into one.
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[1001].english, "Replaced");  // a later object with the same code wins
    EXPECT_EQ(table.entries[1001].chinese, "已替换");
    EXPECT_TRUE(table.entries[1001].clientVersionLow);
    // Members in any order; the last one of an object is read too.
    EXPECT_EQ(table.entries[1002].english, "Too old");
    EXPECT_EQ(table.entries[1002].chinese, "旧版本");
    EXPECT_TRUE(table.entries[1002].clientVersionLow);
    // Escapes are not decoded; double quotes are dropped.
    EXPECT_EQ(table.entries[1003].english, "Say \\hi\\ now");

    ErrorTextTable spaced;
    // Spaces around a text are trimmed. A missing clientVersionLow reads as false.
    ASSERT_TRUE(ParseErrorTextResource(R"([{"error_Code":7,"en":" padded ","cn":"x"}])", spaced));
    EXPECT_EQ(spaced.entries[7].english, "padded");
    EXPECT_FALSE(spaced.entries[7].clientVersionLow);

    ErrorTextTable empty;
    // An empty array is accepted and yields an empty table.
    EXPECT_TRUE(ParseErrorTextResource("[]", empty));
    EXPECT_TRUE(empty.entries.empty());
}

TEST_F(ServerResultTest, DamagedResourceIsRefusedAndTheTableKept)
{
    // Refused inputs: empty or blank text, one object not in an array, an unclosed array, an HTML
    // page, a lone bracket, a null element, and an array whose only object lacks a code. The
    // codeless object is skipped above only because other objects are present.
    const char* damaged[] = {
        "",
        "   ",
        R"({"error_Code":1,"en":"a","cn":"b"})",
        R"([{"error_Code":1,"en":"a","cn":"b"})",
        "<html><body>502 Bad Gateway</body></html>",
        "[",
        "[null]",
        R"([{"en":"no code","cn":"无"}])",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        ErrorTextTable table;
        // The table is filled in advance so the test can check that a refused parse neither clears
        // it nor adds partial entries.
        table.entries[5] = {"kept", "保留", true};
        EXPECT_FALSE(ParseErrorTextResource(text, table));
        ASSERT_EQ(table.entries.size(), 1u);
        EXPECT_EQ(table.entries[5].english, "kept");
    }
}

}  // namespace

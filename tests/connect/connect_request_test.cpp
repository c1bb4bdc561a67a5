// The connect request's body, address and headers, the profile read from a
// reply, and how failed replies become results and status codes.
#include "connection/connect_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connection/connection_profile.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "tests/support/memory_hive.h"

using namespace vt;

namespace {

// One row of the body table: the platform, client-specified flag and reconnect reason going in,
// and the support mode, marker fields and action log type expected in the JSON.
struct BodyCase {
    const char* name;
    bool windows6;
    bool clientSpecified;
    int32_t reason;
    const char* supportMode;
    bool useClientSpecifyMode;
    int logType;
};

// The table traces the rules: reason 0 gives log type 1, reason 1 gives 2 and reason 2 gives 4. A
// client-specified mode gives 4 and adds both markers, but reason 1 still yields 2 with the
// markers present. On windows 6 the client-specified flag moves the log type to 4, adds neither
// marker, and the support mode becomes vpn.
TEST(ConnectRequestBody, TemplateAndActionLogTypeFollowTheInputs)
{
    const BodyCase cases[] = {
        {"user connect", false, false, 0, "hybird", false, 1},
        {"reconnect reason 1", false, false, 1, "hybird", false, 2},
        {"reconnect reason 2", false, false, 2, "hybird", false, 4},
        {"client-specified mode", false, true, 0, "hybird", true, 4},
        {"client-specified wins over reason 1", false, true, 1, "hybird", true, 2},
        {"windows 6 ignores the client-specified mode", true, true, 0, "vpn", false, 4},
        {"windows 6", true, false, 0, "vpn", false, 1},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the flags and the reason vary per case; the address, version and serial are checked
        // verbatim below, and the sixth input (true) is what connectPopFailed follows.
        ConnectRequestInputs in{"10.0.0.5/24", "5.8.66", "ABCDEF", c.windows6, c.clientSpecified, true, c.reason};
        const std::string body = ConnectRequestBody(in);
        const auto json = nlohmann::json::parse(body);  // the spellings still make valid JSON
        EXPECT_EQ(json["internalIp"], "10.0.0.5/24");
        EXPECT_EQ(json["mobileVersion"], "5.8.66");
        EXPECT_EQ(json["sn"], "ABCDEF");
        EXPECT_EQ(json["needIpsecKey"], true);
        EXPECT_EQ(json["deviceSupportMode"], c.supportMode);
        EXPECT_EQ(json["connectExtraInfo"]["connectPopFailed"], true);
        // The top-level connectMode and the useClientSpecifyMode extra field appear together or
        // not at all in every row.
        EXPECT_EQ(json["connectExtraInfo"].contains("useClientSpecifyMode"), c.useClientSpecifyMode);
        EXPECT_EQ(json.contains("connectMode"), c.useClientSpecifyMode);
        // The size-25 check below holds only for a one-digit log type: one comma, the 22-character
        // quoted key with its colon, the digit and the closing brace.
        EXPECT_EQ(json["mobileActionLogType"], c.logType);
        // The field is appended last, in place of the closing brace.
        EXPECT_EQ(body.substr(body.size() - 25), ",\"mobileActionLogType\":" + std::to_string(c.logType) + "}");
    }
}

// Checks raw text rather than parsed JSON: the body keeps a space after these commas and closes
// the extra info right after connectPopFailed, so a body re-serialized by a JSON library would not
// contain these substrings.
TEST(ConnectRequestBody, KeepsTheServersSpacing)
{
    // An empty internal address and all flags false; with the sixth input false, connectPopFailed
    // is written as false.
    ConnectRequestInputs in{"", "1.0.0", "S", false, false, false, 0};
    const std::string body = ConnectRequestBody(in);
    EXPECT_NE(body.find(R"("supportHttps":true, "supportIpFilterDownloadUrlV2":true, )"), std::string::npos);
    EXPECT_NE(body.find(R"("connectPopFailed":false})"), std::string::npos);
}

TEST(ConnectRequest, AddressAndHeaders)
{
    // Here the trailing auth segment becomes connect, with scheme, host and path prefix unchanged.
    EXPECT_EQ(ConnectRequestUrl("https://orch.example/api/mobile/v2/auth"), "https://orch.example/api/mobile/v2/connect");
    const auto headers = ConnectRequestHeaders("tok", "SER", "demo");
    ASSERT_EQ(headers.size(), 4u);
    // Order is fixed, and only the auth header carries its own CRLF; the other three are bare
    // name:value strings.
    EXPECT_EQ(headers[0], "X-DV-AUTH-HEADER:tok\r\n");
    EXPECT_EQ(headers[1], "sn:SER");
    EXPECT_EQ(headers[2], "type:windows");
    EXPECT_EQ(headers[3], "customerId:demo");
}

// One row: the exchange's transport error, HTTP status and body, and the code, text and send flag
// that MapReplyFailure must return.
struct ReplyFailureCase {
    const char* name;
    uint32_t transport;
    uint32_t status;
    const char* body;
    uint32_t code;
    const char* text;
    bool sendText;
};

TEST(ReplyFailure, MapsTransportStatusAndRefusals)
{
    // A transport error becomes the code itself. A body without a code keeps the HTTP status, and
    // both give "Unknow error N" that is not sent. A body code of 401 picks the mapped code by its
    // reason even when the status is 403. Reasons 3 and 5 replace the message with fixed words,
    // and a message is preferred over message_cn. Any other body code keeps the HTTP status but
    // prefixes the text with the body code.
    const ReplyFailureCase cases[] = {
        {"transport failure", 12029, 0, "", 12029, "Unknow error 12029", false},
        {"status without message", 0, 502, "<html>bad gateway</html>", 502, "Unknow error 502", false},
        {"401 reason 1, the reply's own texts", 0, 401,
         R"({"code":401,"message":"x","message_cn":"y","invalidReasonCode":1})", 24564, "401 x", true},
        {"401 reason 3 whatever the status", 0, 403, R"({"code":401,"message":"x","invalidReasonCode":3})", 24532,
         "401 OrchKickOff", true},
        {"401 reason 5", 0, 401, R"({"code":401,"message":"x","invalidReasonCode":5})", 24533, "401 LdapConfigChange",
         true},
        {"401 without reason", 0, 401, R"({"code":401,"message":"bye","message_cn":"b"})", 24552, "401 bye", true},
        {"other code keeps the status", 0, 403, R"({"code":1004,"message":"Unknown customer","message_cn":"c"})",
         403, "1004 Unknown customer", true},
        {"message without text", 0, 500, R"({"message":""})", 500, "Unknow error 500", false},
    };
    for (const ReplyFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpExchange exchange;
        exchange.transport = c.transport;
        exchange.status = c.status;
        exchange.body = c.body;
        const ReplyFailure failure = MapReplyFailure(exchange);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.text, c.text);
        EXPECT_EQ(failure.sendText, c.sendText);
    }
}

TEST(ReplyFailure, AStopInProgressWins)
{
    HttpExchange exchange;
    exchange.transport = 12002;
    OperationResult result;
    // With the third argument true, the result is the stop code 329 and its text, although the
    // exchange carries transport error 12002, so a stop outranks the mapping.
    ReportReplyFailure(exchange, StatusReporter(nullptr), true, result);
    EXPECT_EQ(result.code, 329u);
    EXPECT_EQ(result.text, "Stopped because of a disconnect command");
}

// The scoped hive is declared after the hive it refers to, so it is constructed after it and
// destroyed before it.
class ProfileTest : public ::testing::Test {
protected:
    test::MemoryHive hive_;
    test::ScopedHive scoped_{hive_};
};

TEST_F(ProfileTest, DefaultsOfAnEmptyReply)
{
    // The second argument gates enableIcs and the third picks the Chinese detect notice, as the
    // next test shows; -1 marks counters the reply did not give.
    const ConnectionProfile p = ParseConnectionProfile(R"({"code":0,"message":"OK"})", true, false);
    EXPECT_EQ(p.mode, ConnectionMode::Datapath);
    EXPECT_TRUE(p.enableIcs);
    EXPECT_EQ(p.heartbeatInterval, 10);
    EXPECT_EQ(p.mobileDetectMaxInvalidTime, 120000);
    EXPECT_EQ(p.mobileTrafficVersion, -1);
    EXPECT_EQ(p.cpeId, -1);
    EXPECT_EQ(p.connModeSwitchTime, -1);
    EXPECT_EQ(p.gateway.checkRepeatTimes, 8);
    EXPECT_EQ(p.gateway.statusCode, 1);
    EXPECT_EQ(p.gateway.psk, "mowlixburg");
    // Name and password default to the same four-character value, and the key to a built-in one.
    EXPECT_EQ(p.gateway.ipsecName, p.gateway.ipsecPassword);
    EXPECT_EQ(p.gateway.ipsecName.size(), 4u);
    // The deployment replaces the defaults.
    settings().writeString("IpsecDefaultPsk", "site-key");
    // Even a reply with neither code nor message parses, and the stored IpsecDefaultPsk setting
    // replaces the built-in key.
    EXPECT_EQ(ParseConnectionProfile("{}", true, false).gateway.psk, "site-key");
}

TEST_F(ProfileTest, ModesHotspotAndSwitchTime)
{
    struct Case {
        const char* reply;
        ConnectionMode mode;
    } cases[] = {
        {R"({"connectMode":"VCPE"})", ConnectionMode::Vcpe},
        {R"({"connectMode":"DCPE"})", ConnectionMode::Dcpe},
        {R"({"connectMode":"dcpe"})", ConnectionMode::Datapath},
        {R"({"connectMode":"OTHER"})", ConnectionMode::Datapath},
        {R"({"connectMode":"VCPE","mobileDetect":true})", ConnectionMode::Detect},
    };
    // Only upper-case VCPE and DCPE select those modes; any other value, lower-case included,
    // falls back to Datapath, and mobileDetect true overrides VCPE with Detect.
    for (const Case& c : cases)
        EXPECT_EQ(ParseConnectionProfile(c.reply, true, false).mode, c.mode) << c.reply;

    // enableIcs needs both the reply and the second argument: the argument false turns it off, as
    // does the reply false, while an absent field with true gives true.
    EXPECT_FALSE(ParseConnectionProfile(R"({"enableIcs":true})", false, false).enableIcs);
    EXPECT_FALSE(ParseConnectionProfile(R"({"enableIcs":false})", true, false).enableIcs);
    // A switch time of 0 is stored as -1, the same as an absent field; positive values are kept.
    EXPECT_EQ(ParseConnectionProfile(R"({"connModeSwitchTime":0})", true, false).connModeSwitchTime, -1);
    EXPECT_EQ(ParseConnectionProfile(R"({"connModeSwitchTime":30})", true, false).connModeSwitchTime, 30);

    const char* notices = R"({"mobileDetectFailed":"中文","mobileDetectFailedEn":"english"})";
    EXPECT_EQ(ParseConnectionProfile(notices, true, true).mobileDetectNotice, "中文");
    EXPECT_EQ(ParseConnectionProfile(notices, true, false).mobileDetectNotice, "english");
}

TEST_F(ProfileTest, ArraysAreJoinedAndSettingsStored)
{
    const ConnectionProfile p = ParseConnectionProfile(
        R"({"heartbeatUrl":"https://o/hb","heartbeatInterval":15,"mobileDetectMaxInvalidTime":9000,"cpeId":42,)"
        R"("orchDomains":["a.example","b.example"],"remoteIps":[],"candidateCommServers":["1.2.3.4:1","5.6.7.8:2"]})",
        true, false);
    // Arrays are flattened to comma-joined strings without spaces, and an empty array gives an
    // empty string.
    EXPECT_EQ(p.orchDomains, "a.example,b.example");
    EXPECT_EQ(p.remoteIps, "");
    EXPECT_EQ(p.candidateCommServers, "1.2.3.4:1,5.6.7.8:2");
    // The heartbeat address goes in as a protected string and the interval, detect time (under
    // HeartbeatTimeout) and CPE id as integers; the 0 default in each read makes a missing value
    // fail.
    StoreProfileSettings(p);
    EXPECT_EQ(settings().readProtectedString("HeartbeatUrl"), "https://o/hb");
    EXPECT_EQ(settings().readInt("HeartbeatInterval", 0), 15);
    EXPECT_EQ(settings().readInt("HeartbeatTimeout", 0), 9000);
    EXPECT_EQ(settings().readInt("CpeId", 0), 42);
}

}  // namespace

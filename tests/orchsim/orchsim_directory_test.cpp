// The auth directory, the privacy policy version, the error-text resource and
// the public key, as a client sees them over HTTP.
#include "tests/orchsim/orchsim_fixture.h"

namespace vt::test {
namespace {

class OrchsimDirectory : public OrchsimTest {
protected:
    // Posts a form-encoded body to the directory lookup with only the sn header, so the customer
    // and model travel in the body alone and a case can leave customerId out to get the
    // missing-field reply.
    HttpReply lookup(const std::string& body)
    {
        return post("/api/mobile/v1/orchinfo", body, {{"sn", "SN-1"}}, "application/x-www-form-urlencoded");
    }
};

// One row of the lookup table: the form body that is sent, and the HTTP status and JSON code
// expected back.
struct LookupCase {
    const char* body;
    int status;
    int code;
};

TEST_F(OrchsimDirectory, LookupAnswersKnownCustomersAndRefusesOthers)
{
    // The rows cover a lookup by name, by numeric ID, for an unknown customer, and without any
    // customerId; the last row expects 400 as both the status and the code.
    const LookupCase cases[] = {
        {"customerId=demo&sn=SN-1&model=windows", 200, 0},
        {"customerId=10001&sn=SN-1&model=windows", 200, 0}, // the numeric ID works as well
        {"customerId=nobody&sn=SN-1&model=windows", 404, 1004},
        {"sn=SN-1&model=windows", 400, 400},
    };
    for (const auto& c : cases) {
        // Labels each failure with the body it came from, since all rows run in one loop.
        SCOPED_TRACE(c.body);
        const HttpReply reply = lookup(c.body);
        // Stops at once when no answer arrived, so the JSON checks below never run on an empty
        // body.
        ASSERT_TRUE(reply.transport);
        EXPECT_EQ(reply.status, c.status);
        const Json json = reply.json();
        EXPECT_EQ(json.value("code", -1), c.code);
        if (c.status == 200) {
            // Both "demo" and 10001 resolve to the same customer, and with no address in the
            // scenario the orchestrator address is orchsim's own base URL.
            EXPECT_EQ(json.value("customerId", 0), 10001);
            EXPECT_EQ(json.value("orchDomain", ""), orchsim().baseUrl());
        } else {
            // Refusals carry a text in each of the two languages; only their presence is checked
            // here.
            EXPECT_FALSE(json.value("message", "").empty());
            EXPECT_FALSE(json.value("message_cn", "").empty());
        }
    }
}

TEST_F(OrchsimDirectory, RepliesAreCompactJsonWithCodeFirst)
{
    // The client reads replies by searching for quoted keys: no white space.
    const HttpReply reply = lookup("customerId=demo&sn=SN-1&model=windows");
    // rfind with position 0 is a prefix test: the body must open with the code key and its value,
    // followed directly by a comma.
    EXPECT_EQ(reply.body.rfind("{\"code\":0,", 0), 0u) << reply.body;
    EXPECT_EQ(reply.body.find(' '), std::string::npos) << reply.body;
    EXPECT_EQ(reply.contentType, "application/json");
}

TEST_F(OrchsimDirectory, OrchestratorAddressComesFromTheScenarioWhenGiven)
{
    // The scenario's address is echoed back unchanged, trailing slash included, in place of the
    // base URL.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"orchDomain":"orch.example.test/"}}})"))
        << orchsim().lastError();
    EXPECT_EQ(lookup("customerId=demo&sn=SN-1&model=windows").json().value("orchDomain", ""), "orch.example.test/");
}

TEST_F(OrchsimDirectory, PrivacyVersionFollowsTheScenario)
{
    HttpReply reply = get("/static/version/privacyversion.json");
    EXPECT_EQ(reply.status, 200);
    // Compared as a whole string, so the key and the spacing of this reply are fixed as well as
    // the value.
    EXPECT_EQ(reply.body, R"({"sdwan_privacy_version":"20240101"})");

    ASSERT_TRUE(orchsim().patchScenario(R"({"privacyVersion":"20250315"})"));
    EXPECT_EQ(get("/static/version/privacyversion.json").json().value("sdwan_privacy_version", ""), "20250315");

    // An empty version removes the file itself instead of serving an empty value.
    ASSERT_TRUE(orchsim().patchScenario(R"({"privacyVersion":""})"));
    EXPECT_EQ(get("/static/version/privacyversion.json").status, 404);
}

TEST_F(OrchsimDirectory, ErrorTextResourceIsNamedAndDownloadable)
{
    // First step: ask for the resource's name; the reply gives its version and an absolute URL on
    // orchsim.
    const HttpReply named = post("/s/mobile/error/resource/url", "", {{"customerId", "10001"}, {"sn", "SN-1"}});
    ASSERT_EQ(named.status, 200);
    const std::string url = named.json().value("errorResourceDownloadUrl", "");
    EXPECT_EQ(named.json().value("errorResourceVersion", ""), "1");
    // The URL must start with the base URL, so the path can be cut off it and fetched with the
    // fixture's client.
    ASSERT_EQ(url.rfind(orchsim().baseUrl(), 0), 0u) << url;

    const HttpReply resource = get(url.substr(orchsim().baseUrl().size()));
    ASSERT_EQ(resource.status, 200);
    const Json texts = resource.json();
    ASSERT_TRUE(texts.is_array());
    bool found = false;
    for (const auto& text : texts) {
        // Every entry carries all four keys, whatever its code.
        EXPECT_TRUE(text.contains("error_Code") && text.contains("en") && text.contains("cn") &&
                    text.contains("clientVersionLow"));
        // The entry for code 1011 must also be flagged clientVersionLow.
        if (text.value("error_Code", 0) == 1011) {
            found = true;
            EXPECT_TRUE(text.value("clientVersionLow", false));
        }
    }
    EXPECT_TRUE(found);

    // An ID that names no customer is refused with 403, even though the request has the same form.
    EXPECT_EQ(post("/s/mobile/error/resource/url", "", {{"customerId", "999"}}).status, 403);
}

TEST_F(OrchsimDirectory, ResourceModeLeavesTheLookupToTheClient)
{
    // In resource mode a failure carries only its code; the scenario's texts and version take the
    // place of the resource contents.
    ASSERT_TRUE(orchsim().patchScenario(R"({"errorMessages":"resource","errorResourceVersion":"7",
        "errorTexts":[{"code":1001,"en":"Wrong password","cn":"密码错误"}]})"));
    const HttpReply failed = login(plainLogin("alice", "wrong"));
    ASSERT_EQ(failed.status, 401);
    const Json json = failed.json();
    EXPECT_EQ(json.value("code", 0), 1001);
    // A default of "x" that comes back as "" shows the key is present with an empty value, not
    // absent.
    EXPECT_EQ(json.value("message", "x"), "");
    EXPECT_FALSE(json.contains("message_cn"));
    EXPECT_EQ(json.value("errorResourceVersion", ""), "7");

    // The failed login names the download URL itself, so no separate resource request is needed.
    const std::string url = json.value("errorResourceDownloadUrl", "");
    const Json texts = get(url.substr(orchsim().baseUrl().size())).json();
    bool replaced = false;
    for (const auto& text : texts)
        replaced = replaced || (text.value("error_Code", 0) == 1001 && text.value("en", "") == "Wrong password");
    EXPECT_TRUE(replaced);
    // After the version changes to 7, the path for version 1 is gone, because the version is part
    // of the URL.
    EXPECT_EQ(get("/static/error/resource/1.json").status, 404);
}

TEST_F(OrchsimDirectory, PublicKeyIsAnRsaKeyWithTheOfferedPaddings)
{
    const HttpReply reply = post("/s/mobile/pubkey/obtain", "", {{"customerId", "10001"}, {"sn", "SN-1"}});
    ASSERT_EQ(reply.status, 200);
    const Json json = reply.json();
    // By default the key reply offers both padding types, 0 and 1.
    EXPECT_EQ(json["rsaType"], Json::array({0, 1}));
    EVP_PKEY* key = publicKeyOf(json.value("key", ""));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EVP_PKEY_free(key);

    ASSERT_TRUE(orchsim().patchScenario(R"({"rsaTypes":[0]})"));
    // Narrowing the offered paddings leaves the key text unchanged.
    EXPECT_EQ(publicKey(), json.value("key", "")); // the same key for the whole run
    // Sent without any header lines, and the reply still lists the narrowed set.
    EXPECT_EQ(post("/s/mobile/pubkey/obtain", "").json()["rsaType"], Json::array({0}));
}

} // namespace
} // namespace vt::test

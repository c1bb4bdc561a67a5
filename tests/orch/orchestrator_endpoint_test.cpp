// Orchestrator addresses: the address made of a directory reply (and kept
// as "AuthUrl"), the two path families, the host of an address and the
// header lines every request Part shares.
#include "orch/orchestrator_endpoint.h"

#include <gtest/gtest.h>

#include "core/host_facts.h"
#include "core/settings_store.h"
#include "tests/orch/orch_test_env.h"

using namespace vt;

namespace {

class OrchestratorEndpointTest : public ::testing::Test {
protected:
    test::OrchTestEnv env_;
};

TEST_F(OrchestratorEndpointTest, DirectoryReplyBecomesTheStoredAuthUrl)
{
    struct Case {
        const char* what;
        std::string reply;
        std::string expected;
    };
    const Case cases[] = {
        {"IPv4 literal: http", R"({"orchDomain":"10.1.2.3","customerId":7})", "http://10.1.2.3/api/mobile/v2/auth"},
        {"IPv4 literal with a trailing slash: still http", R"({"orchDomain":"10.1.2.3/"})",
         "http://10.1.2.3/api/mobile/v2/auth"},
        {"host name: one trailing slash goes, https in front", R"({"orchDomain":"orch.example.com/"})",
         "https://orch.example.com/api/mobile/v2/auth"},
        {"only one trailing slash goes", R"({"orchDomain":"orch.example.com//"})",
         "https://orch.example.com//api/mobile/v2/auth"},
        {"a scheme of its own is kept", R"({"orchDomain":"https://orch.example.com"})",
         "https://orch.example.com/api/mobile/v2/auth"},
        {"plain http is kept too", R"({"orchDomain":"http://orch.example.com:8080/"})",
         "http://orch.example.com:8080/api/mobile/v2/auth"},
        {"letters http inside the host name: no scheme at all", R"({"orchDomain":"myhttphost.example.com"})",
         "myhttphost.example.com/api/mobile/v2/auth"},
        {"an IPv4 address with a port is a host name", R"({"orchDomain":"10.1.2.3:8443"})",
         "https://10.1.2.3:8443/api/mobile/v2/auth"},
        {"no orchDomain: three slashes", R"({"customerId":7})", "https:///api/mobile/v2/auth"},
        {"empty orchDomain: three slashes", R"({"orchDomain":"","customerId":7})", "https:///api/mobile/v2/auth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t saveError = 99;
        EXPECT_EQ(OrchestratorEndpoint::AuthUrlFromDirectoryReply(c.reply, &saveError), c.expected);
        EXPECT_EQ(saveError, 0u);
        EXPECT_EQ(settings().readProtectedString("AuthUrl"), c.expected);
        EXPECT_EQ(OrchestratorEndpoint::StoredAuthUrl(), c.expected);
    }
}

TEST_F(OrchestratorEndpointTest, EmptyReplyGivesNothingAndKeepsTheStoredAddress)
{
    settings().writeProtectedString("AuthUrl", "https://kept.example/api/mobile/v2/auth");
    EXPECT_EQ(OrchestratorEndpoint::AuthUrlFromDirectoryReply(""), "");
    EXPECT_EQ(OrchestratorEndpoint::StoredAuthUrl(), "https://kept.example/api/mobile/v2/auth");
}

TEST_F(OrchestratorEndpointTest, FailedSaveIsReportedAndTheAddressStillReturned)
{
    env_.hive().failWrites(5);
    uint32_t saveError = 0;
    EXPECT_EQ(OrchestratorEndpoint::AuthUrlFromDirectoryReply(R"({"orchDomain":"o.example"})", &saveError),
              "https://o.example/api/mobile/v2/auth");
    EXPECT_EQ(saveError, 5u);
    env_.hive().failWrites(0);
    EXPECT_EQ(OrchestratorEndpoint::StoredAuthUrl(), "");
}

TEST_F(OrchestratorEndpointTest, RequestAddressesOfBothPathFamilies)
{
    struct Case {
        std::string authUrl;
        std::string base;
        std::string api;     // with "/api/mobile/v2/resetpassword"
        std::string service;  // with "s/mobile/pubkey/obtain"
    };
    const Case cases[] = {
        {"https://orch.example.com/api/mobile/v2/auth", "https://orch.example.com",
         "https://orch.example.com/api/mobile/v2/resetpassword", "https://orch.example.com/s/mobile/pubkey/obtain"},
        {"http://10.1.2.3:8080/api/mobile/v2/auth", "http://10.1.2.3:8080",
         "http://10.1.2.3:8080/api/mobile/v2/resetpassword", "http://10.1.2.3:8080/s/mobile/pubkey/obtain"},
        // Cut at the first "/api", wherever it is.
        {"https://orch.example.com/tenant/api/x/api/mobile/v2/auth", "https://orch.example.com/tenant",
         "https://orch.example.com/tenant/api/mobile/v2/resetpassword",
         "https://orch.example.com/tenant/s/mobile/pubkey/obtain"},
        // No "/api": the whole text; a final "/" is not doubled.
        {"https://debug.example.com/", "https://debug.example.com/",
         "https://debug.example.com//api/mobile/v2/resetpassword", "https://debug.example.com/s/mobile/pubkey/obtain"},
        {"", "", "/api/mobile/v2/resetpassword", "/s/mobile/pubkey/obtain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authUrl);
        EXPECT_EQ(OrchestratorEndpoint::BaseAddress(c.authUrl), c.base);
        EXPECT_EQ(OrchestratorEndpoint::ApiUrl(c.authUrl, "/api/mobile/v2/resetpassword"), c.api);
        EXPECT_EQ(OrchestratorEndpoint::ServiceUrl(c.authUrl, "s/mobile/pubkey/obtain"), c.service);
        EXPECT_EQ(OrchestratorEndpoint::JoinServicePath(c.base, "s/mobile/pubkey/obtain"), c.service);
    }
}

TEST_F(OrchestratorEndpointTest, HostOfAnAddress)
{
    EXPECT_EQ(OrchestratorEndpoint::HostOf("https://dir.example.com/api/mobile/v1/orchinfo"), "dir.example.com");
    EXPECT_EQ(OrchestratorEndpoint::HostOf("http://127.0.0.1:8080/api"), "127.0.0.1:8080");
    EXPECT_EQ(OrchestratorEndpoint::HostOf("https://bare.example.com"), "bare.example.com");
    EXPECT_EQ(OrchestratorEndpoint::HostOf("no-scheme/path"), "");
}

TEST_F(OrchestratorEndpointTest, HeaderLines)
{
    EXPECT_EQ(OrchestratorEndpoint::AuthTokenHeader("tok-1"), "X-DV-AUTH-HEADER:tok-1");
    EXPECT_EQ(OrchestratorEndpoint::ForgotPasswordHeader("f-2"), "X-DV-FORGOTPASSWORD-TOKEN:f-2");
    EXPECT_EQ(OrchestratorEndpoint::kTypeHeader, "type:windows");
    std::string version;
    ASSERT_TRUE(HostFacts::GetClientVersion(version));
    EXPECT_EQ(OrchestratorEndpoint::MobileVersionHeader(), "mobileVersion:" + version);
}

TEST_F(OrchestratorEndpointTest, DirectoryEndpointsAreDeploymentValues)
{
    for (const std::string& url : {OrchestratorEndpoint::PrimaryDirectory(), OrchestratorEndpoint::BackupDirectory()}) {
        EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
        EXPECT_TRUE(url.ends_with("/api/mobile/v1/orchinfo")) << url;
    }
    EXPECT_NE(OrchestratorEndpoint::PrimaryDirectory(), OrchestratorEndpoint::BackupDirectory());

    settings().writeString("AuthDirectoryPrimary", "http://127.0.0.1:1/api/mobile/v1/orchinfo");
    settings().writeString("AuthDirectoryBackup", "http://127.0.0.1:2/api/mobile/v1/orchinfo");
    EXPECT_EQ(OrchestratorEndpoint::PrimaryDirectory(), "http://127.0.0.1:1/api/mobile/v1/orchinfo");
    EXPECT_EQ(OrchestratorEndpoint::BackupDirectory(), "http://127.0.0.1:2/api/mobile/v1/orchinfo");
}

TEST_F(OrchestratorEndpointTest, DebugAddressIsThePlainSetting)
{
    EXPECT_EQ(OrchestratorEndpoint::DebugAuthUrl(), "");
    settings().writeString("DebugOrchUrl", "http://127.0.0.1:9/api/mobile/v2/auth");
    EXPECT_EQ(OrchestratorEndpoint::DebugAuthUrl(), "http://127.0.0.1:9/api/mobile/v2/auth");
}

}  // namespace

// orchsim as a program: what it listens on, what it refuses at start, a
// scenario file, and HTTPS with the CA it makes and names on its second line.
#include "tests/orchsim/orchsim_fixture.h"

namespace vt::test {
namespace {

TEST(OrchsimProgram, RefusesToListenBeyondLoopback)
{
    // The fixture passes --listen 127.0.0.1:0 first; a later --listen wins.
    const char* refused[] = {"0.0.0.0:0", "192.0.2.1:0", "[::]:0", "example.test:0", "127.0.0.1:70000"};
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        OrchsimProcess process;
        OrchsimOptions options;
        options.arguments = {"--listen", address};
        EXPECT_FALSE(process.start(options));
        EXPECT_FALSE(process.running());
        EXPECT_NE(process.log().find("--listen"), std::string::npos) << process.log();
    }
}

TEST(OrchsimProgram, ListensOnOtherLoopbackAddresses)
{
    OrchsimProcess process;
    OrchsimOptions options;
    options.arguments = {"--listen", "127.0.0.2:0"};
    ASSERT_TRUE(process.start(options)) << process.log();
    EXPECT_EQ(process.baseUrl().rfind("http://127.0.0.2:", 0), 0u) << process.baseUrl();
    EXPECT_EQ(process.call("GET", "/static/version/privacyversion.json").status, 200);
    EXPECT_EQ(process.stop(), 0);
}

TEST(OrchsimProgram, RefusesABadScenarioFileNamingTheField)
{
    OrchsimProcess process;
    OrchsimOptions options;
    options.scenarioJson = R"({"customers":{"demo":{"id":"ten"}}})";
    EXPECT_FALSE(process.start(options));
    process.stop();
    EXPECT_NE(process.log().find("customers.demo.id"), std::string::npos) << process.log();
}

TEST(OrchsimProgram, ServesTheScenarioFileItWasGiven)
{
    OrchsimProcess process;
    OrchsimOptions options;
    options.scenarioJson = R"({"privacyVersion":"20991231","customers":{"acme":{"id":77}}})";
    ASSERT_TRUE(process.start(options)) << process.log();
    EXPECT_EQ(process.call("GET", "/static/version/privacyversion.json").body,
              R"({"sdwan_privacy_version":"20991231"})");
    // Reset goes back to this scenario, not to the built-in one.
    ASSERT_TRUE(process.patchScenario(R"({"privacyVersion":"1"})"));
    ASSERT_TRUE(process.reset());
    EXPECT_NE(process.call("GET", "/__admin/scenario").body.find("acme"), std::string::npos);
}

class OrchsimTls : public OrchsimTest {
protected:
    static void SetUpTestSuite()
    {
        OrchsimOptions options;
        options.tls = true;
        startSuite(options);
    }
};

TEST_F(OrchsimTls, ServesHttpsTrustedThroughThePrintedCa)
{
    ASSERT_EQ(orchsim().baseUrl().rfind("https://127.0.0.1:", 0), 0u) << orchsim().baseUrl();
    ASSERT_TRUE(std::filesystem::exists(orchsim().caFile()));
    EXPECT_EQ(orchsim().caFile(), orchsim().stateDir() / "ca.pem");

    // Verified against the CA (the fixture's client sets it), by address and by name.
    const HttpReply reply = post("/api/mobile/v1/orchinfo", "customerId=demo", {}, "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply.transport);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().value("orchDomain", ""), orchsim().baseUrl());

    const std::string port = orchsim().baseUrl().substr(orchsim().baseUrl().rfind(':') + 1);
    httplib::SSLClient byName("localhost", std::stoi(port));
    byName.set_ca_cert_path(orchsim().caFile().c_str());
    byName.enable_server_certificate_verification(true);
    const auto named = byName.Get("/static/version/privacyversion.json");
    ASSERT_TRUE(named) << httplib::to_string(named.error());
    EXPECT_EQ(named->status, 200);

    // Without the CA the certificate is not trusted.
    httplib::SSLClient untrusted("127.0.0.1", std::stoi(port));
    untrusted.set_ca_cert_path("/nonexistent-ca.pem");
    untrusted.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusted.Get("/static/version/privacyversion.json"));

    // The admin endpoint speaks TLS as well, and the journal is the same.
    const auto journal = orchsim().journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].target, "/api/mobile/v1/orchinfo");
    EXPECT_EQ(journal[0].body, "customerId=demo");
}

TEST_F(OrchsimTls, EncryptedLoginWorksOverHttps)
{
    const std::string key = publicKey();
    const HttpReply reply =
        login(encryptedLogin(encryptedField(key, "alice", 1), encryptedField(key, "Secret123", 1), 1));
    EXPECT_EQ(reply.status, 200) << reply.body;
}

} // namespace
} // namespace vt::test

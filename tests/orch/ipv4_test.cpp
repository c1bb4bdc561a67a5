#include "orch/ipv4.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_resolver.h"

using namespace vt;

TEST(IsIpv4Literal, AcceptsDottedDecimalOfSevenToFifteenCharacters)
{
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"10.1.2.3", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"1.2.3", false},             // shorter than 7 characters
        {"256.1.1.1", false},         // a part above 255
        {"1.2.3.a", false},           // a letter
        {"10.1.2.3x", false},
        {"example.com", false},
        {"1..2.3.4", false},          // an empty part
        {".1.2.3.4", false},
        {"1.2.3.4.", false},
        {"10.1.2.3:80", false},
        {" 10.1.2.3", false},
        {"255.255.255.2555", false},  // 16 characters
        {"1000000.1", false},         // a part above 255
        {"\xEF\xBC\x91.2.3.4", false},  // full-width digit
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsIpv4Literal(c.text), c.expected);
    }
}

TEST(ResolveIpv4List, JoinsAddressesWithComma)
{
    test::FakeResolver resolver;
    test::ScopedResolver installed(resolver);
    resolver.setAddresses("orch.example", {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    resolver.setAddresses("single.example", {"192.0.2.7"});
    resolver.setAddresses("v6only.example", {});

    struct Case {
        const char* host;
        const char* text;
    };
    const Case cases[] = {
        {"orch.example", "10.0.0.1,10.0.0.2,10.0.0.3"},
        {"single.example", "192.0.2.7"},
        {"v6only.example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        std::string text = "stale";
        EXPECT_TRUE(ResolveIpv4List(c.host, text));
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(resolver.queries().size(), 3u);
}

TEST(ResolveIpv4List, FailuresNameTheStepAndItsCode)
{
    test::FakeResolver resolver;
    test::ScopedResolver installed(resolver);
    platform::Ipv4Lookup renderFailure;
    renderFailure.renderError = 10014;
    renderFailure.addresses = {"10.0.0.1"};
    resolver.setAnswer("render.example", renderFailure);

    std::string text;
    EXPECT_FALSE(ResolveIpv4List("unknown.example", text));
    EXPECT_EQ(text, "Failed to call GetAddrInfo with error code 11001");
    EXPECT_FALSE(ResolveIpv4List("render.example", text));
    EXPECT_EQ(text, "Failed to call WSAAddressToString with error code 10014");
}

// The system resolver on names that need no DNS server.
TEST(ResolveIpv4List, SystemResolverOnLiteralsAndLocalhost)
{
    std::string text;
    ASSERT_TRUE(ResolveIpv4List("10.1.2.3", text)) << text;
    EXPECT_EQ(text, "10.1.2.3");

    ASSERT_TRUE(ResolveIpv4List("::1", text)) << text;
    EXPECT_EQ(text, "");  // IPv6 only

    ASSERT_TRUE(ResolveIpv4List("localhost", text)) << text;
    EXPECT_NE(text.find("127."), std::string::npos) << text;
    EXPECT_EQ(text.find(':'), std::string::npos) << text;

    EXPECT_FALSE(ResolveIpv4List("", text));
    EXPECT_EQ(text, "Failed to call GetAddrInfo with error code 11001");
}

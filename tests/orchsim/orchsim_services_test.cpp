// The authentication configuration, the upgrade check with its installer,
// maintenance notices and the customer logo.
#include <openssl/evp.h>

#include "tests/orchsim/orchsim_fixture.h"

namespace vt::test {
namespace {

// Hashes the bytes with MD5 through OpenSSL's EVP_Digest and writes each digest byte as two
// lowercase hex digits, high nibble first. For example, byte 0xa5 becomes "a5", so the 16-byte
// digest becomes 32 characters, the same form as the upgrade offer's "checksum" and each logo
// entry's "md5".
std::string md5(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 15]);
    }
    return text;
}

// Reads the four bytes starting at `at` as an unsigned big-endian 32-bit number, so bytes 00 00 00
// 4b give 75. Each char goes through uint8_t first, so bytes of 0x80 and above do not sign-extend.
// The caller must make sure at + 4 bytes exist; the logo test asserts more than 24 bytes before
// reading offsets 16 and 20.
uint32_t bigEndian(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// The helpers post to orchsim as the demo customer 10001, with the customerId and sn headers that
// its mobile endpoints take from the caller.
class OrchsimServices : public OrchsimTest {
protected:
    HttpReply authConfig()
    {
        return post("/api/mobile/auth/config",
                    R"({"customerId":10001,"supportMailboxFind":true,"supportDingDing":true})",
                    {{"customerId", "10001"}, {"sn", "SN-1"}});
    }
    HttpReply upgrade(const std::string& customer = "10001")
    {
        // The customer goes into both the form body and the header, so passing another id (31337
        // below) checks that an unknown customer is refused.
        return post("/s/mobile/v1/upgrade", "customerId=" + customer + "&type=Custom&model=windows&version=1.0.0",
                    {{"customerId", customer}, {"sn", "SN-1"}}, "application/x-www-form-urlencoded");
    }
    HttpReply notice()
    {
        return post("/api/mobile/v2/upgradeNotice", R"({"customerId":10001,"model":"windows","sn":"SN-1"})",
                    {{"customerId", "10001"}, {"sn", "SN-1"}});
    }
    HttpReply logos(int pictureHeight, int textHeight)
    {
        // Asks for two resources in one request, the picture logo and the text logo, each at its
        // own pixel height; the reply's "resource" array is read in this same order.
        const std::string body =
            R"({"customerId":10001,"resource":[{"keyName":"pictureLogo","clientName":"pelko-round.png","dpi":96,"heightPixel":)" +
            std::to_string(pictureHeight) +
            R"(}, {"keyName":"textLogo","clientName":"logo.png","dpi":96,"heightPixel":)" + std::to_string(textHeight) +
            "}]}";
        return post("/api/mobile/v2/getCustomerLogoUrl", body, {{"customerId", "10001"}, {"sn", "SN-1"}});
    }
    HttpReply fetch(const std::string& url)
    {
        // Installer and logo addresses come back absolute; this checks that they point at this
        // orchsim and strips the base URL, because get() takes a path.
        EXPECT_EQ(url.rfind(orchsim().baseUrl(), 0), 0u) << url;
        return get(url.substr(orchsim().baseUrl().size()));
    }
};

// One sign-in setup: `customer` is merged into the demo customer, `ordinary` is the expected
// supportedOrdinaryAuthentication and `entries` is the expected length of authConfigs.
struct ConfigCase {
    const char* name;
    const char* customer;
    bool ordinary;
    size_t entries;
};

TEST_F(OrchsimServices, AuthConfigDescribesTheSignInMethods)
{
    const ConfigCase cases[] = {
        {"password only", R"({})", true, 0},
        {"browser sign-on and password", R"({"sso":{"identityProvider":"idp-1","configUrl":"/api/sso/config"}})", true,
         1},
        {"two DingTalk organisations only",
         R"({"ordinaryLogin":false,"dingTalk":[{"organizationName":"A","organizationId":"a1","configUrl":"/d/a"},
             {"organizationName":"B","organizationId":"b2","configUrl":"/d/b"}]})",
         false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each patch, because patches merge: without it an earlier case's sso or
        // dingTalk block would still be there.
        ASSERT_TRUE(orchsim().reset());
        ASSERT_TRUE(orchsim().patchScenario(std::string(R"({"customers":{"demo":)") + c.customer + "}}"))
            << orchsim().lastError();
        const HttpReply reply = authConfig();
        ASSERT_EQ(reply.status, 200);
        const Json json = reply.json();
        // The default is the opposite of the expected value, so a missing field fails instead of
        // passing by accident.
        EXPECT_EQ(json.value("supportedOrdinaryAuthentication", !c.ordinary), c.ordinary);
        EXPECT_TRUE(json.value("enableForgetPassword", false));
        EXPECT_TRUE(json.value("supportCusResource", false)); // the demo customer has a logo
        ASSERT_EQ(json["authConfigs"].size(), c.entries);
        // The client cuts "authConfigs" at every "}": entries must be flat.
        const size_t array = reply.body.find("\"authConfigs\":[");
        ASSERT_NE(array, std::string::npos);
        // Takes the text from "authConfigs":[ up to the first ']'. With flat entries each one adds
        // exactly one '{', so two DingTalk organisations give 2; a nested object would add more
        // and fail the check.
        const std::string configs = reply.body.substr(array, reply.body.find(']', array) - array);
        EXPECT_EQ(std::count(configs.begin(), configs.end(), '{'), static_cast<long>(c.entries));
    }
    // Index 1 is the second DingTalk organisation of the last case, b2, which shows the entries
    // keep the scenario's order.
    const Json sso = authConfig().json()["authConfigs"]; // the last case is still in force
    EXPECT_EQ(sso[1].value("authType", ""), "ding-ding");
    EXPECT_EQ(sso[1].value("organizationId", ""), "b2");

    ASSERT_TRUE(orchsim().reset());
    // Drops the logo, turns off the forgotten-password option and gives sso an empty protocol and
    // no configUrl, so the single entry below shows the defaults orchsim fills in.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"logo":null,"enableForgetPassword":false,
        "sso":{"authenticationProtocol":"","identityProvider":"idp"}}}})"));
    const Json json = authConfig().json();
    EXPECT_FALSE(json.value("supportCusResource", true));
    EXPECT_FALSE(json.value("enableForgetPassword", true));
    // An empty text is left out; the sign-on parameters are orchsim's own unless configured.
    EXPECT_EQ(json["authConfigs"][0], Json({{"authType", "oauth2"},
                                            {"identityProvider", "idp"},
                                            {"configUrl", "/api/mobile/v2/sso/parameters"}}));
    // Customer 4242 is not in the scenario, so the request is refused.
    EXPECT_EQ(post("/api/mobile/auth/config", R"({"customerId":4242})").status, 403);
}

TEST_F(OrchsimServices, UpgradeOfferNamesAnInstallerWithItsMd5)
{
    // The default "x" makes an absent "url" fail; only an empty string counts as "nothing
    // offered".
    EXPECT_EQ(upgrade().json().value("url", "x"), ""); // nothing offered by default

    // The raw JSON "\\n" decodes to a backslash followed by n, so releaseNoteEn must come back
    // with those two characters unchanged. "size" sets how many bytes the installer serves.
    ASSERT_TRUE(orchsim().patchScenario(R"({"upgrade":{"version":"1.2.0","minVersion":"1.1.0",
        "releaseNote":"修复","releaseNoteEn":"Fixes\\nMore","checkingPeriod":45,"size":100000}})"))
        << orchsim().lastError();
    const Json offer = upgrade().json();
    EXPECT_EQ(offer.value("version", ""), "1.2.0");
    EXPECT_EQ(offer.value("minVersion", ""), "1.1.0");
    EXPECT_EQ(offer.value("releaseNoteEn", ""), "Fixes\\nMore");
    EXPECT_EQ(offer.value("checkingPeriod", 0), 45);
    EXPECT_FALSE(offer.value("ignore", true));
    // The installer is fetched from the offered url and must match the announced size, type and
    // MD5.
    const HttpReply installer = fetch(offer.value("url", ""));
    ASSERT_EQ(installer.status, 200);
    EXPECT_EQ(installer.body.size(), 100000u);
    EXPECT_EQ(installer.contentType, "application/octet-stream");
    EXPECT_EQ(md5(installer.body), offer.value("checksum", ""));

    // A scenario may announce a wrong checksum (to test the client's check).
    ASSERT_TRUE(orchsim().patchScenario(R"({"upgrade":{"checksum":"00000000000000000000000000000000",
                                                      "errorInfo":"busy"}})"));
    const Json wrong = upgrade().json();
    // The announced checksum is passed through as given, even though it does not match the
    // installer.
    EXPECT_EQ(wrong.value("checksum", ""), std::string(32, '0'));
    EXPECT_EQ(wrong.value("errorInfo", ""), "busy");
    EXPECT_EQ(upgrade("31337").status, 403);
    // Only the installer that is offered is served; any other name under /static/upgrade is 404.
    EXPECT_EQ(get("/static/upgrade/other.exe").status, 404);
}

TEST_F(OrchsimServices, NoticesPassTheScenarioFieldsWithTheServerClock)
{
    const Json none = notice().json();
    EXPECT_EQ(none.value("id", "x"), "");

    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"notice":{"id":"n-7","type":"upgrade",
        "template":"upgrade","title_en":"Maintenance","message_en":"From ${startTime} to ${endTime}",
        "startsInMinutes":-10,"endsInMinutes":50,"state":"stop","noticeTime":15}}}})"))
        << orchsim().lastError();
    // The two readings of the local clock bracket the request, so the server's currentTime must
    // fall between them.
    const int64_t before = nowMs();
    const Json json = notice().json();
    const int64_t after = nowMs();
    EXPECT_EQ(json.value("id", ""), "n-7");
    EXPECT_EQ(json.value("state", ""), "stop");
    EXPECT_EQ(json.value("noticeTime", 0), 15);
    const int64_t current = json.value("currentTime", int64_t{0});
    EXPECT_GE(current, before);
    EXPECT_LE(current, after);
    // startsInMinutes -10 gives -600000 ms and endsInMinutes 50 gives +3000000 ms, both counted
    // from the same currentTime that the reply carries.
    EXPECT_EQ(json.value("startTime", int64_t{0}), current - 600000);
    EXPECT_EQ(json.value("endTime", int64_t{0}), current + 3000000);

    // Fields the scenario leaves out stay out, for the client's defaults.
    ASSERT_TRUE(
        orchsim().patchScenario(R"({"customers":{"demo":{"notice":{"type":null,"template":null,"state":null}}}})"));
    // Setting a field to null in the patch removes it, and the notice then leaves that key out
    // entirely instead of sending it empty.
    const Json bare = notice().json();
    EXPECT_FALSE(bare.contains("type") || bare.contains("template") || bare.contains("state"));
}

TEST_F(OrchsimServices, LogosAreDrawnAtTheRequestedHeightWithTheirMd5)
{
    const HttpReply reply = logos(75, 60);
    ASSERT_EQ(reply.status, 200);
    const Json entries = reply.json()["resource"];
    ASSERT_EQ(entries.size(), 2u);
    // The picture logo is drawn square (75×75 at height 75), and the text logo three times as wide
    // as it is high (180×60 at height 60).
    const struct {
        const char* clientName;
        uint32_t width;
        uint32_t height;
    } expected[] = {{"pelko-round.png", 75, 75}, {"logo.png", 180, 60}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].clientName);
        EXPECT_EQ(entries[i].value("clientName", ""), expected[i].clientName);
        EXPECT_TRUE(entries[i].value("success", false));
        const HttpReply image = fetch(entries[i].value("url", ""));
        ASSERT_EQ(image.status, 200);
        EXPECT_EQ(image.contentType, "image/png");
        ASSERT_GT(image.body.size(), 24u);
        // The standard 8-byte PNG signature; the explicit length keeps the std::string to exactly
        // those bytes.
        EXPECT_EQ(image.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // In a PNG, the IHDR width is at offset 16 and the height at 20: after the 8-byte
        // signature come the 4-byte chunk length and the 4-byte "IHDR" type.
        EXPECT_EQ(bigEndian(image.body, 16), expected[i].width);
        EXPECT_EQ(bigEndian(image.body, 20), expected[i].height);
        EXPECT_EQ(md5(image.body), entries[i].value("md5", ""));
    }

    // A logo the customer lacks comes back without address: the client deletes its copy.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"logo":{"text":null}}}})"));
    const Json partial = logos(50, 40).json()["resource"];
    EXPECT_FALSE(partial[0].value("url", "").empty());
    // The missing text logo still reports success but has an empty url, and its image path for the
    // requested height of 40 is not served.
    EXPECT_EQ(partial[1].value("url", "x"), "");
    EXPECT_TRUE(partial[1].value("success", false));
    EXPECT_EQ(get("/static/logo/10001/textLogo/40.png").status, 404);
}

} // namespace
} // namespace vt::test

// The authenticator step against the real orchsim: the binding address and
// its labels, a code sign-in with a code computed from the secret the
// login handed out (an expired or replayed code refused), the recovery of a
// lost authenticator, and no secret of it in the log.
#include "auth/otp_binding.h"
#include "auth/otp_recovery.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/totp.h"

#include <fstream>
#include <sstream>

namespace vt::test {
namespace {

struct LabelCase {
    std::string text;
    size_t limit;
    std::string label;
};

class OtpLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(OtpLabel, FollowsTheWidthRule) { EXPECT_EQ(ShortenOtpLabel(GetParam().text, GetParam().limit), GetParam().label); }

const std::string kHan = "\xE7\x94\xA8";  // one Chinese character (weight 9)

std::string repeat(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtpLabel,
    ::testing::Values(LabelCase{repeat("a", 50), 45, repeat("a", 45) + "..."},
                      // Ending exactly at the limit cuts nothing.
                      LabelCase{repeat("a", 45), 45, repeat("a", 45)}, LabelCase{repeat("a", 44), 45, repeat("a", 44)},
                      LabelCase{repeat(kHan, 15), 45, repeat(kHan, 5) + "..."},
                      // Punctuation and Latin-1 weigh 3: 12 × 3 = 36.
                      LabelCase{repeat("-", 20), 36, repeat("-", 12) + "..."},
                      LabelCase{repeat("\xC3\xA9", 13), 36, repeat("\xC3\xA9", 12) + "..."},
                      // A character beyond the Basic plane is never split.
                      LabelCase{repeat("\xF0\x9F\x98\x80", 6), 45, repeat("\xF0\x9F\x98\x80", 5) + "..."}));

TEST(OtpAddress, EscapesTheLabelsAndKeepsNumericCustomers)
{
    EXPECT_EQ(BuildOtpAuthAddress("tom", "JBSWY3DPEHPK3PXP", "10001"),
              "otpauth://totp/tom?secret=JBSWY3DPEHPK3PXP&issuer=DADODIRIV_10001");
    EXPECT_EQ(BuildOtpAuthAddress("tom@corp.example", "K", "Acme Corp"),
              "otpauth://totp/tom%40corp.example?secret=K&issuer=DADODIRIV_Acme%20Corp");
    // Nothing typed can add a parameter or a segment to the address.
    EXPECT_EQ(BuildOtpAuthAddress("a/b?c", "K", "x&secret=y#z"),
              "otpauth://totp/a%2Fb%3Fc?secret=K&issuer=DADODIRIV_x%26secret%3Dy%23z");
    EXPECT_EQ(OtpCustomerLabel(kHan), "%E7%94%A8");
    EXPECT_EQ(OtpCustomerLabel(repeat("9", 60)), repeat("9", 60));
}

TEST(OtpRecoveryRules, AddressAndCodeChecks)
{
    EXPECT_EQ(OtpRecoveryAddress("https://orch.example:8443/api/mobile/v2/auth"),
              "https://orch.example:8443/api/mobile/v2/recoverOtpKey");
    // A host that starts with "auth" is not touched.
    EXPECT_EQ(OtpRecoveryAddress("https://auth.example/api/auth"), "https://auth.example/api/recoverOtpKey");

    struct CodeCase {
        std::string typed;
        RecoveryCodeProblem problem;
    };
    for (const CodeCase& c : {CodeCase{"", RecoveryCodeProblem::Empty}, CodeCase{"   ", RecoveryCodeProblem::Empty},
                              CodeCase{repeat("A", 15), RecoveryCodeProblem::Malformed},
                              CodeCase{repeat("A", 17), RecoveryCodeProblem::Malformed},
                              CodeCase{"AAAABBBB-CCC1234", RecoveryCodeProblem::Malformed},
                              CodeCase{" AAAABBBBcccc1234\t", RecoveryCodeProblem::None}}) {
        std::string code = c.typed;
        EXPECT_EQ(CheckRecoveryCode(code), c.problem) << c.typed;
    }
}

class OtpSignIn : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{
            "tom":{"password":"Secret123","secondFactor":"totp"}}}}})"))
            << orchsim().lastError();
    }

    // The password login up to the authenticator step (1045).
    LoginContext handOver()
    {
        window_.clear();
        LoginContext context = run(kViewPassword, "demo", "tom", "Secret123");
        EXPECT_EQ(messages(), (MessageList{{1045, 0}}));
        EXPECT_FALSE(loginState().otpMiddleToken.get().empty());
        return context;
    }

    // What the window does on "Verify" in view 5 or 6.
    void submitCode(LoginContext& context, int32_t view, const std::string& code)
    {
        window_.clear();
        context.otpMiddleToken = loginState().otpMiddleToken.get();
        context.otpCode = code;
        loginState().view = view;
        RunLoginSequence(context);
    }
};

TEST_F(OtpSignIn, BindingThenCodeLoginsWithExpiredAndReplayedCodesRefused)
{
    LoginContext context = handOver();
    const std::string secret = loginState().otpKey.get();
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(loginState().bindAccountName.get(), "tom");
    std::vector<std::string> secrets{secret, loginState().otpMiddleToken.get()};

    // An expired code: the failure reaches the window, nothing is stored.
    submitCode(context, kViewOtpCodeAfterBind, totpNow(secret, -2));
    EXPECT_EQ(context.resultCode, 403u);
    EXPECT_NE(context.message.find("1050"), std::string::npos) << context.message;
    EXPECT_TRUE(context.authToken.empty());

    // The current code binds and signs in; the binding's recovery codes are kept.
    context = handOver();
    const std::string code = totpNow(secret);
    secrets.push_back(loginState().otpMiddleToken.get());
    submitCode(context, kViewOtpCodeAfterBind, code);
    ASSERT_EQ(context.resultCode, 0u) << context.message;
    EXPECT_FALSE(context.authToken.empty());
    EXPECT_EQ(messages(), (MessageList{{1026, 0}}));
    const std::string recovery = settings().readProtectedString("OtpRecover");
    EXPECT_EQ(recovery.size(), 4u * 16 + 3) << recovery;
    // Stored for the one display only: no copy stays in memory for a later
    // login of this process to store again after the display cleared it.
    EXPECT_EQ(loginState().otpRecoverCode.get(), "");
    const auto body = Json::parse(requestsTo("/api/mobile/v2/auth").back().body);
    EXPECT_EQ(body.value("supportOtpCode", ""), code);
    EXPECT_TRUE(body.value("otpLogin", false));

    // Bound now: the next login goes to code entry (no secret) and the used
    // code is refused as a replay.
    context = handOver();
    EXPECT_EQ(loginState().otpKey.get(), "");
    submitCode(context, kViewOtpCode, code);
    EXPECT_EQ(context.resultCode, 403u);
    EXPECT_TRUE(context.authToken.empty());

    for (size_t at = 0; at < recovery.size(); at += 17)
        secrets.push_back(recovery.substr(at, 16));
    secrets.push_back(code);
    const std::string log = logText();
    for (const std::string& secret : secrets)
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(OtpSignIn, RecoveryHandsOutANewSecretThatBindsAgain)
{
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{
        "tom":{"otpBound":true,"otpRecoverCode":"AAAABBBBCCCC1234"}}}}})"));
    LoginContext context = handOver();
    ASSERT_EQ(loginState().otpKey.get(), "");
    const std::string oldToken = loginState().otpMiddleToken.get();

    // A wrong code: the server's text is sent to the dialog; nothing changes.
    window_.clear();
    EXPECT_EQ(RecoverAuthenticator(context.authUrl, oldToken, "WRONGCODE0000000", context.customerId,
                                   HostFacts::GetSerial(), &window_),
              403u);
    ASSERT_EQ(window_.received().size(), 1u);
    EXPECT_EQ(window_.received()[0].id, kOtpRecoverResultMsg);
    EXPECT_EQ(window_.received()[0].text.value_or("").rfind("1051 ", 0), 0u);
    EXPECT_EQ(loginState().otpMiddleToken.get(), oldToken);

    window_.clear();
    EXPECT_EQ(RecoverAuthenticator(context.authUrl, oldToken, "AAAABBBBCCCC1234", context.customerId,
                                   HostFacts::GetSerial(), &window_),
              0u);
    EXPECT_EQ(messages(), (MessageList{{kOtpRecoverResultMsg, 0}}));
    const std::string secret = loginState().otpKey.get();
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(loginState().bindAccountName.get(), "tom");
    EXPECT_NE(loginState().otpMiddleToken.get(), oldToken);
    const auto sent = requestsTo("/api/mobile/v2/recoverOtpKey");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Json::parse(sent.back().body).value("customerId", ""), "10001");

    // The new secret's code signs in.
    submitCode(context, kViewOtpCodeAfterBind, totpNow(secret));
    EXPECT_EQ(context.resultCode, 0u) << context.message;

    const std::string log = logText();
    EXPECT_NE(log.find("Using recovery code: "), std::string::npos);
    EXPECT_NE(log.find("Failed to send recovery code"), std::string::npos);
    for (const std::string& hidden : {secret, oldToken, std::string("AAAABBBBCCCC1234")})
        EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
}

// The QR code veltrane-cli prints (light modules as block characters, two
// module rows per line) as a PGM picture, 4 pixels per module.
std::string terminalQrAsPgm(const std::vector<std::string>& lines)
{
    const std::string full = "\xE2\x96\x88", upper = "\xE2\x96\x80", lower = "\xE2\x96\x84";
    std::vector<std::vector<bool>> light;  // per module row
    for (const std::string& line : lines) {
        std::vector<bool> top, bottom;
        for (size_t at = 0; at < line.size();) {
            if (line[at] == ' ') {
                top.push_back(false);
                bottom.push_back(false);
                ++at;
                continue;
            }
            const std::string glyph = line.substr(at, 3);
            top.push_back(glyph == full || glyph == upper);
            bottom.push_back(glyph == full || glyph == lower);
            at += 3;
        }
        light.push_back(top);
        light.push_back(bottom);
    }
    const int scale = 4, margin = 4;
    const size_t width = light.empty() ? 0 : light[0].size();
    const size_t w = (width + 2 * margin) * scale, h = (light.size() + 2 * margin) * scale;
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const long my = static_cast<long>(y / scale) - margin, mx = static_cast<long>(x / scale) - margin;
            const bool inside = my >= 0 && mx >= 0 && my < static_cast<long>(light.size()) &&
                                mx < static_cast<long>(light[static_cast<size_t>(my)].size());
            pgm.push_back(!inside || light[static_cast<size_t>(my)][static_cast<size_t>(mx)] ? '\xFF' : '\0');
        }
    return pgm;
}

TEST_F(OtpSignIn, CliShowsTheBindingQrCodeAndAsksForTheCode)
{
    const std::string secret = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"tom":{"otpKey":")" + secret + R"("}}}}})"));
    auto runCli = [&](const std::string& input, std::string& output) {
        ChildProcess child;
        ChildProcess::Options options;
        options.input = input;
        if (!child.start({std::string(VT_BIN_DIR) + "/veltrane-cli", "login", "--customer", "demo", "--user", "tom",
                          "--password-stdin"},
                         options))
            return -1;
        const std::optional<int> status = child.waitExit();
        output = child.output();
        return status.value_or(-1);
    };

    std::string output;
    EXPECT_EQ(runCli("Secret123\n000000\n", output), 1) << output;
    EXPECT_NE(output.find("code 403: 1050 "), std::string::npos) << output;

    const std::string code = totpNow(secret);
    ASSERT_EQ(runCli("Secret123\n" + code + "\n", output), 0) << output;
    EXPECT_NE(output.find("Signed in as tom"), std::string::npos) << output;
    const std::string address = BuildOtpAuthAddress("tom", secret, "demo");
    EXPECT_NE(output.find("Address: " + address + "\n"), std::string::npos) << output;
    EXPECT_FALSE(settings().readProtectedString("AuthToken").empty());
    EXPECT_EQ(settings().readProtectedString("Username"), "tom");

    // The printed QR code decodes to the address.
    std::vector<std::string> qrLines;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("\xE2\x96") != std::string::npos)
            qrLines.push_back(line);
    ASSERT_FALSE(qrLines.empty()) << output;
    TempFolder folder;
    const std::filesystem::path picture = folder.path() / "qr.pgm";
    std::ofstream(picture, std::ios::binary) << terminalQrAsPgm(qrLines);
    ChildProcess zbar;
    ChildProcess::Options quiet;
    quiet.errors = folder.path() / "zbarimg.err";
    ASSERT_TRUE(zbar.start({"/usr/bin/zbarimg", "--quiet", "--raw", picture.string()}, quiet));
    EXPECT_EQ(zbar.waitExit(), 0);
    EXPECT_EQ(zbar.output(), address + "\n");

    // Bound now: no address, only the question.
    EXPECT_EQ(runCli("Secret123\n" + code + "\n", output), 1) << output;  // a replay
    EXPECT_EQ(output.find("Address: "), std::string::npos) << output;
    EXPECT_EQ(logText().find(secret), std::string::npos);
}

}  // namespace
}  // namespace vt::test

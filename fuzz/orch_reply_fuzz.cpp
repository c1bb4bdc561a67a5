// libFuzzer target for the orchestrator's replies as the client's own flows
// read them: every request of the flow is answered by a scripted HTTP engine
// with the input (no network), so the real readers run on it - the auth
// configuration with its organisation list, the login reply, the
// authenticator recovery, the SMS send and its status, the password reset's
// steps, the notice, the privacy version, the upgrade reply (with the
// version comparisons and the release note) and the diagnosis
// announcement. The settings live in memory and time moves by itself, so
// polls and pauses cost nothing.
// Input layout: byte 0 picks the flow (modulo 10), byte 1 the HTTP status
// (200, 404, 401, 500, or 200 with a transport failure), the rest is the
// reply body.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "account/password_reset.h"
#include "auth/auth_config.h"
#include "auth/password_login.h"
#include "auth/login_state.h"
#include "auth/otp_recovery.h"
#include "auth/sms_verification.h"
#include "core/settings_store.h"
#include "diagnostics/upload.h"
#include "orch/http_client.h"
#include "platform/hive.h"
#include "platform/http_engine.h"
#include "platform/message_target.h"
#include "tests/support/memory_hive.h"
#include "tests/support/virtual_clock.h"
#include "updates/notices.h"
#include "updates/package_check.h"
#include "updates/privacy.h"
#include "updates/upgrade_check.h"

namespace {

constexpr const char* kAuthUrl = "https://orch.fuzz.example/api/mobile/v2/auth";

// Answers every request with the current input.
class ScriptedEngine final : public vt::platform::HttpEngine {
public:
    std::string body;
    uint32_t status = 200;
    uint32_t result = 0;

    std::unique_ptr<vt::platform::HttpSession> openSession(const std::string&,
                                                           const vt::platform::HttpTimeouts&) override
    {
        return std::make_unique<Session>(*this);
    }

private:
    class Session final : public vt::platform::HttpSession {
    public:
        explicit Session(ScriptedEngine& engine) : engine_(engine) {}
        void perform(const vt::platform::HttpRequest& request, vt::platform::HttpResponse& response) override
        {
            response = {};
            response.result = engine_.result;
            response.status = engine_.result == 0 ? engine_.status : 0;
            if (request.sink) {
                if (request.sink->begin(response.status, static_cast<int64_t>(engine_.body.size())) == 0)
                    (void)request.sink->write(engine_.body.data(), engine_.body.size());
                return;
            }
            response.body = engine_.body.substr(0, request.maxBodyBytes);
            if (request.wantRawHeaders)
                response.rawHeaders = "HTTP/1.1 " + std::to_string(response.status) + " X\r\n";
        }

    private:
        ScriptedEngine& engine_;
    };
};

// A window that takes every message and answers none.
class NullWindow final : public vt::platform::MessageTarget {
public:
    void post(vt::platform::Message) override {}
    void send(vt::platform::Message) override {}
};

struct World {
    World()
    {
        clock.setAutoAdvance(true);
        vt::platform::setClock(&clock);
        vt::platform::setHive(&hive);
        vt::platform::setHttpEngine(&engine);
        std::ofstream(zip, std::ios::binary) << "PK\x05\x06" << std::string(18, '\0');
    }
    vt::test::VirtualClock clock;
    vt::test::MemoryHive hive;
    ScriptedEngine engine;
    NullWindow window;
    std::filesystem::path zip = std::filesystem::temp_directory_path() / "vt-fuzz-orch-reply.zip";
};

World& world()
{
    static World* instance = new World;
    return *instance;
}

vt::LoginContext loginContext()
{
    vt::LoginContext context;
    context.customerId = "10001";
    context.customerIdText = "10001";
    context.authUrl = kAuthUrl;
    return context;
}

void login(const std::string& body)
{
    vt::LoginContext context = loginContext();
    vt::CHttpClient client;
    std::string requestId;
    bool pollAgain = false;
    vt::HandleLoginReply(0, 200, body, false, context, requestId, pollAgain, client);
    vt::HandleLoginReply(0, 200, body, true, context, requestId, pollAgain, client);
}

void upgrade(const std::string& body)
{
    vt::settings().writeProtectedString("AuthUrl", kAuthUrl);
    vt::UpgradeRequest request;
    request.authUrl = kAuthUrl;
    request.clientVersion = "1.2.3";
    request.customerId = "10001";
    request.window = &world().window;
    request.manual = true;
    request.reportErrors = true;
    (void)vt::CheckForUpgrade(request);
    // The version texts of the reply against each other.
    const size_t split = body.find('\n');
    const std::string a = body.substr(0, split);
    const std::string b = split == std::string::npos ? "" : body.substr(split + 1);
    const int order = vt::CompareVersions(a, b);
    if (order != vt::CompareVersions(b, a) * -1)
        __builtin_trap();
    (void)vt::CompareDebianVersions(a, b);
    (void)vt::IsDebianVersion(a);
    (void)vt::CleanReleaseNote(body);
}

void reset(const std::string&)
{
    NullWindow& page = world().window;
    vt::ResetTarget target{kAuthUrl, "10001"};
    (void)vt::RunResetStep1(&page, vt::ResetAccount{"10001", "tom", "abcd", "captcha-token"});
    (void)vt::SendResetCode(&page, vt::ResetCodeRequest{target, "tom", vt::ResetChannel::Phone, "middle"});
    vt::ResetSubmit submit;
    submit.target = target;
    submit.userName = "tom";
    submit.newPassword = "N3w-password";
    submit.verificationCode = "123456";
    submit.middleToken = "middle";
    (void)vt::SubmitPasswordReset(&page, submit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    World& w = world();
    static constexpr uint32_t kStatuses[] = {200, 404, 401, 500, 200};
    w.engine.status = kStatuses[data[1] % 5];
    w.engine.result = data[1] % 5 == 4 ? 12002 : 0;
    w.engine.body.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string& body = w.engine.body;
    vt::loginState().reset();

    switch (data[0] % 10) {
    case 0: {
        vt::LoginContext context = loginContext();
        vt::CHttpClient client;
        vt::AuthConfig config;
        (void)vt::GetAuthConfig(client, context, config);
        break;
    }
    case 1:
        login(body);
        break;
    case 2:
        (void)vt::RecoverAuthenticator(kAuthUrl, "otp-middle", "ABCDEFGH12345678", "10001", "SN1", &w.window);
        break;
    case 3: {
        vt::SmsVerification input;
        input.phoneNumber = "138****0000";
        input.userName = "tom";
        input.customerId = "10001";
        input.middleToken = "middle";
        vt::settings().writeProtectedString("AuthUrl", kAuthUrl);
        (void)vt::RunSmsSend(input, kAuthUrl, "{}", w.window);
        (void)vt::RunSmsCodeLogin(input, "123456", kAuthUrl, w.window);
        break;
    }
    case 4:
        reset(body);
        break;
    case 5:
        // The notice, then the dialog the window builds from it (its
        // template, time and spans) in both languages.
        if (vt::QueryNotice("10001", "SN1").found) {
            const vt::OrchNotice notice = vt::LastNotice();
            for (const uint32_t language : {1033u, 2052u}) {
                (void)vt::BuildNoticeDialog(notice, 0, language);
                (void)vt::BuildNoticeDialog(notice, 1, language);
            }
        }
        break;
    case 6:
        vt::settings().writeProtectedString("AuthUrl", kAuthUrl);
        (void)vt::FetchPrivacyVersion();
        (void)vt::PrivacyDateText(body);
        break;
    case 7:
        upgrade(body);
        break;
    case 8: {
        vt::settings().writeProtectedString("AuthUrl", kAuthUrl);
        vt::settings().writeProtectedString("CustomerId", "10001");
        vt::UploadRequest request;
        request.zipFile = w.zip;
        (void)vt::UploadDiagnosis(request);
        break;
    }
    case 9:
        // Replies of the login's own follow-ups (the password rules a
        // forced change needs, the approval poll) come through the login.
        login("{\"X-DV-AUTH-HEADER\":\"t\",\"needResetPassword\":true}");
        break;
    }
    return 0;
}

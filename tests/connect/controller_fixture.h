// The controller against the real orchsim and veltrane-datapathd and the
// loopback tunnel: a private home, a signed-in user, a recording main
// window, and virtual time that moves only when the test finishes one of
// the controller's waits.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/filter_list.h"
#include "connection/gateway_poll.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "platform/linux/loopback_tunnel.h"
#include "platform/service_state.h"
#include "tests/support/client_log_text.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/secret_scan.h"
#include "tests/support/recording_window.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/wait.h"

namespace vt::test {

inline constexpr char kConnectScenario[] = R"({
  "customers": {
    "demo": {
      "id": 10001,
      "accounts": {"alice": {"password": "Secret123"}},
      "filterList": {"siteTemplateId": "t1", "version": 3, "ipSetMode": 0,
                     "whiteIpSet": ["10.20.0.0/16"], "blackIpSet": ["192.0.2.200"]}
    }
  }
})";

// Answers from a table; names it does not hold go to the real port.
class FakeServiceState final : public platform::ServiceState {
public:
    struct Answer {
        uint32_t error = 0;
        bool running = true;
        platform::ServiceStartType start = platform::ServiceStartType::Automatic;
    };
    std::map<std::string, Answer> answers;

    uint32_t queryRunning(const std::string& name, bool& running) override
    {
        const auto found = answers.find(name);
        if (found == answers.end()) {
            platform::setServiceState(nullptr);
            const uint32_t code = platform::serviceState().queryRunning(name, running);
            platform::setServiceState(this);
            return code;
        }
        running = found->second.running;
        return found->second.error;
    }
    uint32_t queryStartType(const std::string& name, platform::ServiceStartType& type) override
    {
        const auto found = answers.find(name);
        if (found == answers.end())
            return platform::kErrorServiceDoesNotExist;
        type = found->second.start;
        return found->second.error;
    }
};

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        orchsim_ = new OrchsimProcess();
        ASSERT_TRUE(orchsim_->start({false, kConnectScenario, {}})) << orchsim_->log();
    }
    static void TearDownTestSuite()
    {
        delete orchsim_;
        orchsim_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(orchsim_->reset());
        window_.clear();
        ClientLog::resetForTests();
        ClientLog::open();
        platform::loopbackTunnel().reset();
        controllerState().resetForTests();
        filterList().setCurrent("");
        std::filesystem::remove(filterConfigPath());
        settings().writeProtectedString("FilterVerify", "");
        ASSERT_TRUE(datapathd_.startForClient({"--up-delay-ms", "20"})) << datapathd_.log();

        ControllerEnvironment environment;
        environment.mainWindow = &window_;
        installControllerEnvironment(environment);

        token_ = orchsim_->signIn(10001, "alice", "Secret123");
        ASSERT_FALSE(token_.empty()) << orchsim_->lastError();
        settings().writeProtectedString("Username", "alice");
        settings().writeProtectedString("CustomerId", "demo");
        settings().writeBinaryText("CustomerIdStr", "demo");
        settings().writeProtectedString("AuthUrl", orchsim_->authUrl());
        settings().writeProtectedString("AuthToken", token_);
    }

    void TearDown() override
    {
        // The password, the session's token, the gateway's password and key
        // of the VCPE and DCPE profiles, the value cipher's key.
        EXPECT_TRUE(noSecretsUnder(home_.path(),
                                   {"Secret123", token_, "gw-pass-77", "psk-s3cret", valueCipherKeyText()}));
        platform::setServiceState(nullptr);
        controllerState().resetForTests();
        datapathd_.stopForClient();
        platform::loopbackTunnel().reset();
        filterList().setCurrent("");
        ClientLog::resetForTests();
    }

    // Sets the customer's "connect" object.
    void useConnect(const std::string& connectJson)
    {
        ASSERT_TRUE(orchsim_->patchScenario(R"({"customers":{"demo":{"connect":)" + connectJson + "}}}"))
            << orchsim_->lastError();
    }

    // One attempt of the controller on a thread of its own. The waits
    // between gateway polls (3 s) end by time; so does a wait in
    // `alsoFinish` (a time-out the test expects). Every other wait (the
    // datapath's notification, a socket reply) must end by its event.
    OperationResult run(ConnectionContext& context, std::vector<platform::Millis> alsoFinish = {})
    {
        alsoFinish.push_back(platform::Millis(kGatewayPollWaitMs));
        OperationResult result;
        EXPECT_TRUE(clock_.runFinishingSleeps(alsoFinish, [&] { result = RunConnectionController(context); }));
        return result;
    }

    // One attempt whose datapath never comes up: once the log says that the
    // controller waits `waitMs` for the datapath, that wait is finished.
    // (The service calls before it wait as long as 60 s for their replies,
    // so the wait is told from them by the log line, not by its length.)
    OperationResult runToDatapathTimeOut(ConnectionContext& context, uint32_t waitMs)
    {
        const std::string logLine = "Waiting up to " + std::to_string(waitMs) + " ms for the datapath";
        std::future<OperationResult> attempt =
            std::async(std::launch::async, [&] { return RunConnectionController(context); });
        const auto over = [&] { return attempt.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        const bool logged = eventually([&] { return over() || logText().find(logLine) != std::string::npos; });
        ::testing::AssertionResult finished = ::testing::AssertionFailure()
                                              << "the controller never logged \"" << logLine << "\"";
        if (logged && !over())
            finished = clock_.finishSleep(platform::Millis(waitMs));
        if (!finished) {
            ADD_FAILURE() << finished.message();
            clock_.setAutoAdvance(true);  // let the attempt end
            clock_.advance(std::chrono::hours(24));
        }
        return attempt.get();
    }

    // Tears the connection down on a thread of its own; its pause (1 s) and
    // the polls of the tunnel's hang-up (0.3 s) end by time.
    void teardown(const TeardownRequest& request)
    {
        EXPECT_TRUE(clock_.runFinishingSleeps({platform::Millis(1000), platform::Millis(300)},
                                              [&] { TeardownConnection(request); }));
    }

    std::vector<OrchsimJournalEntry> requests(const std::string& prefix) { return orchsim_->requestsUnder(prefix); }
    std::vector<int64_t> codes() const { return window_.codes(kMsgConnectionStatus); }

    std::string logText() { return clientLogText(); }

    static OrchsimProcess* orchsim_;
    PrivateHome home_;
    VirtualClock clock_;
    ScopedClock scopedClock_{clock_};
    DatapathdProcess datapathd_;
    RecordingWindow window_;
    std::string token_;
};

inline OrchsimProcess* ControllerTest::orchsim_ = nullptr;

}  // namespace vt::test

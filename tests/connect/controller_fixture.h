// The controller against the real orchsim and veltrane-datapathd and the
// loopback tunnel: a private home (data folder, SQLite hive, filter folder),
// a signed-in user, a recording main window and a grace clock.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/datapath_channel.h"
#include "connection/filter_list.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/linux/loopback_tunnel.h"
#include "platform/linux/sqlite_hive.h"
#include "platform/service_state.h"
#include "tests/connect/grace_clock.h"
#include "tests/connect/recording_window.h"
#include "tests/support/client_log_text.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/memory_hive.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"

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
        env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
        env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
        env_.set("VELTRANE_FILTER_DIR", home_.path().string());
        ClientLog::resetForTests();
        ClientLog::open();
        platform::loopbackTunnel().reset();
        controllerState().resetForTests();
        filterList().setCurrent("");
        std::filesystem::remove(filterConfigPath());
        settings().writeProtectedString("FilterVerify", "");
        ASSERT_TRUE(datapathd_.start({"--up-delay-ms", "20"})) << datapathd_.log();
        setDatapathSocketFolder(datapathd_.socketFolder());

        ControllerEnvironment environment;
        environment.mainWindow = &window_;
        installControllerEnvironment(environment);

        const OrchsimReply login = orchsim_->call(
            "POST", "/api/mobile/v2/auth", R"({"customerId":10001,"accountName":"alice","password":"Secret123"})");
        ASSERT_EQ(login.status, 200) << login.body;
        token_ = nlohmann::json::parse(login.body).value("X-DV-AUTH-HEADER", "");
        ASSERT_FALSE(token_.empty());
        settings().writeProtectedString("Username", "alice");
        settings().writeProtectedString("CustomerId", "demo");
        settings().writeBinaryText("CustomerIdStr", "demo");
        settings().writeProtectedString("AuthUrl", orchsim_->authUrl());
        settings().writeProtectedString("AuthToken", token_);
    }

    void TearDown() override
    {
        platform::setServiceState(nullptr);
        controllerState().resetForTests();
        StopDatapathWiring();  // its reader waits on the test's clock
        datapathd_.stop();
        setDatapathSocketFolder({});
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

    OperationResult run(ConnectionContext& context) { return RunConnectionController(context); }

    // Requests of orchsim's journal whose target starts with `prefix`.
    std::vector<OrchsimJournalEntry> requests(const std::string& prefix)
    {
        std::vector<OrchsimJournalEntry> found;
        for (auto& entry : orchsim_->journal())
            if (entry.target.rfind(prefix, 0) == 0)
                found.push_back(entry);
        return found;
    }

    std::string logText() { return clientLogText(); }

    static OrchsimProcess* orchsim_;
    TempFolder home_;
    ScopedEnv env_;
    ScopedNoProxy noProxy_;
    platform::SqliteHive hive_{home_.path() / "registry.db"};
    ScopedHive scopedHive_{hive_};
    GraceClock clock_;
    ScopedClock scopedClock_{clock_};
    DatapathdProcess datapathd_;
    RecordingWindow window_;
    std::string token_;
};

inline OrchsimProcess* ControllerTest::orchsim_ = nullptr;

}  // namespace vt::test

// Shared by the sign-in tests: the real orchsim and veltrane-datapathd on
// loopback (one each per test program, reset before every test), a real
// SQLite hive and client log in a private XDG home, the deployment values
// pointing at orchsim, and the process-wide login state as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/login_sequence.h"
#include "auth/login_state.h"
#include "connection/datapath_channel.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "orch/credential_key.h"
#include "orch/server_result.h"
#include "platform/linux/sqlite_hive.h"
#include "tests/orch/orch_test_env.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/secret_scan.h"
#include "updates/upgrade_check.h"

namespace vt::test {

using Json = nlohmann::json;

// The login result message the window gets.
inline constexpr uint32_t kResult = 1026;

// orchsim's built-in scenario, with a clock skew wide enough for clients on
// virtual time.
inline const char* const kAuthScenario = R"({
  "privacyVersion": "20240101",
  "credentialMaxSkewSeconds": 8640000,
  "customers": {
    "demo": {
      "id": 10001,
      "accounts": {
        "alice": {"password": "Secret123"},
        "bob": {"password": "Secret123", "secondFactor": "approval",
                "approval": {"pendingPolls": 2, "outcome": "approve", "interval": 1, "times": 10}}
      }
    }
  }
})";

class AuthTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        orchsim_ = new OrchsimProcess();
        ASSERT_TRUE(orchsim_->start(OrchsimOptions{false, kAuthScenario, {}})) << orchsim_->log();
        datapathd_ = new DatapathdProcess();
        ASSERT_TRUE(datapathd_->start()) << datapathd_->log();
    }
    static void TearDownTestSuite()
    {
        delete orchsim_;
        delete datapathd_;
        orchsim_ = nullptr;
        datapathd_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(orchsim().reset());
        // Where the client library of a child process finds it too; a fresh
        // file for every test (and every SetUp of a table row).
        platform::setHive(nullptr);
        std::filesystem::remove_all(home_.hiveFile().parent_path());
        home_.restartHive();
        setDatapathSocketFolder(datapathd_->socketFolder());
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        ClientLog::open();
        ServerResult::ResetErrorTextsForTests();
        ResetCredentialKey();
        ResetUpgradeStateForTests();
        loginState().reset();
        settings().writeString("AuthDirectoryPrimary", orchsim().directoryUrl());
        settings().writeString("AuthDirectoryBackup", orchsim().directoryUrl());
        settings().writeProtectedString("PrivacyVersion", "newest");
    }
    void TearDown() override
    {
        // The passwords the tests type (old and new ones of the account
        // tests too), the recovery code of their scenarios, every token
        // issued and the value cipher's key: in no file the client wrote.
        std::vector<std::string> secrets = orchsim().issuedTokens();
        secrets.insert(secrets.end(), {"Secret123", "Wrong1234", "Pa\"ss/w0rd", "RC-778899", "Old-pass1", "New-pass22",
                                       "New\"pa\\ss/1", valueCipherKeyText()});
        EXPECT_TRUE(noSecretsUnder(home_.path(), secrets));
        setDatapathSocketFolder({});
        platform::setHive(nullptr);
    }

    static OrchsimProcess& orchsim() { return *orchsim_; }
    static DatapathdProcess& datapathd() { return *datapathd_; }

    // One sequence from the given view, as the login window starts it.
    LoginContext run(int32_t view, const std::string& customer, const std::string& user = {},
                     const std::string& password = {})
    {
        LoginContext context;
        context.customerIdText = customer;
        context.userName = user;
        context.password = password;
        context.notifyWindow = &window_;
        loginState().view = view;
        RunLoginSequence(context);
        return context;
    }

    // The requests orchsim saw, as "METHOD path", with those of the logo and
    // of the error-text download left out unless asked for.
    std::vector<std::string> requests(bool all = false)
    {
        std::vector<std::string> seen;
        for (const OrchsimJournalEntry& entry : orchsim().journal()) {
            const bool extra = entry.target.rfind("/static/", 0) == 0 ||
                               entry.target.find("getCustomerLogoUrl") != std::string::npos;
            if (all || !extra)
                seen.push_back(entry.method + " " + entry.target);
        }
        return seen;
    }
    std::vector<OrchsimJournalEntry> requestsTo(const std::string& path)
    {
        std::vector<OrchsimJournalEntry> found;
        for (OrchsimJournalEntry& entry : orchsim().journal())
            if (entry.target == path)
                found.push_back(std::move(entry));
        return found;
    }

    // The messages a window got, as (message, code), without the upgrade
    // check's own result (1033), which every login with a window gets.
    static std::vector<std::pair<uint32_t, int64_t>> messagesOf(RecordingWindow& window)
    {
        std::vector<std::pair<uint32_t, int64_t>> out;
        for (const auto& received : window.received())
            if (received.id != 1033)
                out.emplace_back(received.id, received.code);
        return out;
    }
    std::vector<std::pair<uint32_t, int64_t>> messages() { return messagesOf(window_); }

    std::string logText() const { return home_.logText(); }

    PrivateHome home_;
    RecordingWindow window_;

    static inline OrchsimProcess* orchsim_ = nullptr;
    static inline DatapathdProcess* datapathd_ = nullptr;
};

using MessageList = std::vector<std::pair<uint32_t, int64_t>>;

}  // namespace vt::test

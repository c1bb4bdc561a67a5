// What the update tests share: a private home with the client log open,
// every numbered text, English UI, and the process-wide upgrade, notice and
// error-text state as at process start; the recording window answering the
// upgrade offer; and one orchsim per test suite.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/client_log.h"
#include "core/string_table.h"
#include "orch/server_result.h"
#include "platform/http_engine.h"
#include "tests/support/loopback_server.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/recording_window.h"
#include "updates/notices.h"
#include "updates/upgrade_check.h"

namespace vt::test {

class UpdatesEnv {
public:
    UpdatesEnv()
    {
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        ClientLog::open();
        ServerResult::ResetErrorTextsForTests();
        ResetUpgradeStateForTests();
        ResetNoticeStateForTests();
    }
    ~UpdatesEnv()
    {
        ServerResult::ResetErrorTextsForTests();
        ResetUpgradeStateForTests();
        ResetNoticeStateForTests();
        setUiLanguage(kLangEnglish);
    }
    UpdatesEnv(const UpdatesEnv&) = delete;
    UpdatesEnv& operator=(const UpdatesEnv&) = delete;

    // A new process as far as the settings go: the same file, a new connection.
    void restartHive() { home_.restartHive(); }

    std::filesystem::path dataFolder() const { return home_.dataFolder(); }
    std::string logText() const { return home_.logText(); }

private:
    PrivateHome home_;
};

// Makes `window` answer the upgrade offer (1033 sent with an UpgradeOffer)
// with what `answer` says.
inline void answerOffers(RecordingWindow& window, std::function<uint32_t(const UpgradeInfo&)> answer)
{
    window.onMessage = [answer = std::move(answer)](const platform::Message& message) {
        if (const auto* offer = std::any_cast<UpgradeOffer>(&message.payload))
            offer->reply(answer(offer->info));
    };
}

// What the upgrade offer in `received` showed, if it was one.
inline const UpgradeInfo* offerInfo(const RecordingWindow::Received& received)
{
    const auto* offer = received.payloadAs<UpgradeOffer>();
    return offer ? &offer->info : nullptr;
}

// One orchsim for the suite, reset before every test, beside a fresh
// client environment.
class OrchsimUpdatesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        process_ = std::make_unique<OrchsimProcess>();
        if (!process_->start())
            FAIL() << "orchsim did not start: " << process_->log();
    }
    static void TearDownTestSuite()
    {
        if (process_) {
            EXPECT_EQ(process_->stop(), 0) << process_->log();
        }
        process_.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(process_ && process_->running()) << (process_ ? process_->log() : "");
        ASSERT_TRUE(process_->reset()) << process_->lastError();
    }

    OrchsimProcess& orchsim() { return *process_; }
    // Journal entries whose target starts with `path`.
    std::vector<OrchsimJournalEntry> requestsTo(const std::string& path) { return process_->requestsUnder(path); }

    UpdatesEnv env_;
    static inline std::unique_ptr<OrchsimProcess> process_;
};

// The same over https: orchsim with TLS, its CA trusted by the client's
// HTTP engine (an upgrade is only ever installed when it came over https).
class OrchsimUpdatesTlsTest : public OrchsimUpdatesTest {
protected:
    static void SetUpTestSuite()
    {
        process_ = std::make_unique<OrchsimProcess>();
        OrchsimOptions options;
        options.tls = true;
        if (!process_->start(options))
            FAIL() << "orchsim did not start: " << process_->log();
        platform::setHttpExtraCaFile(process_->caFile());
    }
    static void TearDownTestSuite()
    {
        platform::setHttpExtraCaFile({});
        OrchsimUpdatesTest::TearDownTestSuite();
    }
};

}  // namespace vt::test

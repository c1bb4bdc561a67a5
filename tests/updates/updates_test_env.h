// What the update tests share: a private data folder with the client log
// (local time UTC), a real SQLite settings hive in a private configuration
// folder, every numbered text, English UI, no proxy, and the process-wide
// upgrade, notice and error-text state as at process start. Also a window
// stand-in that records its messages and answers the upgrade offer, and
// one orchsim per test suite.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/client_log.h"
#include "core/string_table.h"
#include "orch/server_result.h"
#include "platform/linux/sqlite_hive.h"
#include "platform/message_target.h"
#include "tests/core/log_sandbox.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/scoped_env.h"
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
        restartHive();
    }
    ~UpdatesEnv()
    {
        platform::setHive(nullptr);
        ServerResult::ResetErrorTextsForTests();
        ResetUpgradeStateForTests();
        ResetNoticeStateForTests();
        setUiLanguage(kLangEnglish);
    }
    UpdatesEnv(const UpdatesEnv&) = delete;
    UpdatesEnv& operator=(const UpdatesEnv&) = delete;

    // A new process as far as the settings go: the same file, a new connection.
    void restartHive()
    {
        platform::setHive(nullptr);
        hive_ = std::make_unique<platform::SqliteHive>(log_.root() / "config" / "pexlin" / "registry.db");
        platform::setHive(hive_.get());
    }

    std::filesystem::path dataFolder() const { return log_.root() / "data" / "pexlin"; }
    std::string logText() const
    {
        std::string text;
        for (const std::string& record : log_.records())
            text += record + "\n";
        return text;
    }

private:
    LogSandbox log_;
    ScopedNoProxy noProxy_;
    std::unique_ptr<platform::SqliteHive> hive_;
};

// A window stand-in: every message it gets; the upgrade offer (1033 sent
// with an UpgradeOffer) is answered by `onOffer`.
class RecordingWindow final : public platform::MessageTarget {
public:
    struct Received {
        uint32_t id = 0;
        int64_t code = 0;
        bool sent = false;
        std::optional<std::string> text;
        std::optional<UpgradeInfo> info;
    };

    std::function<uint32_t(const UpgradeInfo&)> onOffer;

    void post(platform::Message message) override { keep(std::move(message), false); }
    void send(platform::Message message) override { keep(std::move(message), true); }

    std::vector<Received> received()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }

private:
    void keep(platform::Message message, bool sent)
    {
        Received entry{message.id, message.wparam, sent, {}, {}};
        if (const auto* text = std::any_cast<std::string>(&message.payload))
            entry.text = *text;
        if (const auto* offer = std::any_cast<UpgradeOffer>(&message.payload)) {
            entry.info = offer->info;
            if (onOffer)
                offer->reply(onOffer(offer->info));
        }
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(std::move(entry));
    }

    std::mutex mutex_;
    std::vector<Received> received_;
};

// "http://127.0.0.1:<port>" + path on a loopback port nobody listens on.
inline std::string closedUrl(const std::string& path)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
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
    std::vector<OrchsimJournalEntry> requestsTo(const std::string& path)
    {
        std::vector<OrchsimJournalEntry> found;
        for (auto& entry : process_->journal())
            if (entry.target.rfind(path, 0) == 0)
                found.push_back(std::move(entry));
        return found;
    }

    UpdatesEnv env_;
    static inline std::unique_ptr<OrchsimProcess> process_;
};

}  // namespace vt::test

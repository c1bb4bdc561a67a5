// The heartbeat against the real orchsim and veltrane-datapathd: a private
// home (data folder, SQLite hive), a signed-in user, a main window that
// records message 1030 and friends, fakes for the address watch and the
// interface table, and a grace clock (waits nobody answers end after a few
// real milliseconds, at their virtual deadline).
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "connection/datapath_channel.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/address_watch.h"
#include "platform/event.h"
#include "platform/interface_table.h"
#include "platform/linux/sqlite_hive.h"
#include "platform/message_target.h"
#include "session/heartbeat.h"
#include "session/heartbeat_state.h"
#include "tests/connect/grace_clock.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/memory_hive.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"

namespace vt::test {

// Records every message; tests wait for the one they expect.
class EventWindow final : public platform::MessageTarget {
public:
    struct Entry {
        uint32_t id;
        int64_t code;
        int64_t detail;    // a numeric second parameter
        std::string text;  // a text second parameter
    };
    void post(platform::Message message) override { record(message); }
    void send(platform::Message message) override { record(message); }

    std::vector<Entry> entries()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }
    // Codes of message `id` in order.
    std::vector<int64_t> codes(uint32_t id = kMsgHeartbeatEvent)
    {
        std::vector<int64_t> found;
        for (const Entry& entry : entries())
            if (entry.id == id)
                found.push_back(entry.code);
        return found;
    }
    bool has(int64_t code, uint32_t id = kMsgHeartbeatEvent)
    {
        const auto all = codes(id);
        return std::find(all.begin(), all.end(), code) != all.end();
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.clear();
    }
    // Waits (real time, bounded) until message `id` with `code` arrived.
    bool waitFor(int64_t code, uint32_t id = kMsgHeartbeatEvent, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const Entry& entry : entries_)
                if (entry.id == id && entry.code == code)
                    return true;
            return false;
        });
    }

private:
    void record(const platform::Message& message)
    {
        Entry entry{message.id, message.wparam, 0, {}};
        if (const auto* number = std::any_cast<int64_t>(&message.payload))
            entry.detail = *number;
        if (const auto* text = std::any_cast<std::string>(&message.payload))
            entry.text = *text;
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

// An address watch the test fires by hand.
class FakeAddressWatch final : public platform::AddressWatch {
public:
    struct Shared {
        std::atomic<bool> change{false};
        std::atomic<int> arms{0};
    };
    explicit FakeAddressWatch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    uint32_t arm() override
    {
        ++shared_->arms;
        armed_ = true;
        return 0;
    }
    bool fired(uint32_t) override { return armed_ && shared_->change.exchange(false); }
    void cancel() override { armed_ = false; }

private:
    std::shared_ptr<Shared> shared_;
    bool armed_ = false;
};

class FakeAddressWatches final : public platform::AddressWatchFactory {
public:
    std::shared_ptr<FakeAddressWatch::Shared> shared = std::make_shared<FakeAddressWatch::Shared>();
    std::unique_ptr<platform::AddressWatch> create() override { return std::make_unique<FakeAddressWatch>(shared); }
};

// An interface table of the test's rows.
class FakeInterfaceTable final : public platform::InterfaceTable {
public:
    uint32_t read(std::vector<platform::InterfaceRow>& rows) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (error != 0)
            return error;
        rows = this->rows;
        return 0;
    }
    void set(std::vector<platform::InterfaceRow> next)
    {
        std::lock_guard<std::mutex> guard(mutex);
        rows = std::move(next);
    }
    std::mutex mutex;
    std::vector<platform::InterfaceRow> rows;
    uint32_t error = 0;
};

inline constexpr char kHeartbeatScenario[] = R"({
  "customers": {"demo": {"id": 10001, "accounts": {"alice": {"password": "Secret123"}}}}
})";

class HeartbeatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        orchsim_ = new OrchsimProcess();
        ASSERT_TRUE(orchsim_->start({false, kHeartbeatScenario, {}})) << orchsim_->log();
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
        {
            std::lock_guard<std::mutex> guard(diagnosisMutex_);
            diagnoses_.clear();
        }
        stop_.reset();
        datapathDown_.reset();
        tunnelHandle_ = 7;
        tunnelState_ = platform::TunnelState::Connected;
        tunnelError_ = 0;
        hooks_ = HeartbeatHooks();
        env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
        env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
        ClientLog::resetForTests();
        ClientLog::open();
        heartbeatState().resetForTests();
        ASSERT_TRUE(datapathd_.start({"--up-delay-ms", "20"})) << datapathd_.log();
        setDatapathSocketFolder(datapathd_.socketFolder());
        processDispatcher().close();
        platform::setAddressWatchFactory(&watches_);
        table_.set({{"eth0", 2, platform::kIfTypeEthernet, 100, 200}, {"PEXLIN", 12, platform::kIfTypePpp, 3000, 1000}});
        platform::setInterfaceTable(&table_);

        const OrchsimReply login = orchsim_->call(
            "POST", "/api/mobile/v2/auth", R"({"customerId":10001,"accountName":"alice","password":"Secret123"})");
        ASSERT_EQ(login.status, 200) << login.body;
        token_ = nlohmann::json::parse(login.body).value("X-DV-AUTH-HEADER", "");
        ASSERT_FALSE(token_.empty());
        settings().writeProtectedString("CustomerId", "demo");
        settings().writeProtectedString("AuthUrl", orchsim_->authUrl());
        settings().writeProtectedString("AuthToken", token_);
        settings().writeProtectedString("HeartbeatUrl", orchsim_->url("/api/mobile/v2/heartbeat"));
        settings().writeInt("HeartbeatInterval", 2);

        hooks_.window = &window_;
        hooks_.stop = &stop_;
        hooks_.datapathDown = &datapathDown_;
        hooks_.startDiagnosis = [this](int a, int b, int c) {
            std::lock_guard<std::mutex> guard(diagnosisMutex_);
            diagnoses_.push_back({a, b, c});
        };
        hooks_.rasHandle = [this] { return tunnelHandle_.load(); };
        hooks_.rasState = [this](platform::TunnelHandle, platform::TunnelState& state) {
            state = tunnelState_.load();
            return tunnelError_.load();
        };
    }

    void TearDown() override
    {
        stop_.set();
        if (running_.valid())
            running_.wait_for(std::chrono::seconds(30));
        platform::setAddressWatchFactory(nullptr);
        platform::setInterfaceTable(nullptr);
        processDispatcher().close();
        datapathd_.stop();
        setDatapathSocketFolder({});
        ClientLog::resetForTests();
    }

    // Queues heartbeat replies (a JSON array of reply objects) for the session.
    void script(const std::string& replies, const std::string& endpoint = "heartbeat")
    {
        const auto reply = orchsim_->call("POST", "/__admin/heartbeat/replies",
                                          R"({"endpoint":")" + endpoint + R"(","token":")" + token_ +
                                              R"(","replies":)" + replies + "}");
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    void start(ConnectionMode mode)
    {
        context_.mode = mode;
        running_ = std::async(std::launch::async, [this] { return RunHeartbeat(context_, hooks_); });
    }
    // The run's result once it ended by itself (bounded real wait); -1 when it did not.
    int64_t result(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        if (running_.wait_for(limit) != std::future_status::ready)
            return -1;
        return running_.get();
    }
    int64_t stopAndResult()
    {
        stop_.set();
        return result();
    }

    std::vector<OrchsimJournalEntry> requests(const std::string& prefix)
    {
        std::vector<OrchsimJournalEntry> found;
        for (auto& entry : orchsim_->journal())
            if (entry.target.rfind(prefix, 0) == 0)
                found.push_back(entry);
        return found;
    }
    std::vector<std::array<int, 3>> diagnoses()
    {
        std::lock_guard<std::mutex> guard(diagnosisMutex_);
        return diagnoses_;
    }

    static OrchsimProcess* orchsim_;
    TempFolder home_;
    ScopedEnv env_;
    ScopedNoProxy noProxy_;
    platform::SqliteHive hive_{home_.path() / "registry.db"};
    ScopedHive scopedHive_{hive_};
    GraceClock clock_{std::chrono::milliseconds(60)};
    ScopedClock scopedClock_{clock_};
    DatapathdProcess datapathd_;
    FakeAddressWatches watches_;
    FakeInterfaceTable table_;
    EventWindow window_;
    platform::Event stop_{platform::Event::Reset::Auto};
    platform::Event datapathDown_{platform::Event::Reset::Manual};
    std::atomic<platform::TunnelHandle> tunnelHandle_{7};
    std::atomic<platform::TunnelState> tunnelState_{platform::TunnelState::Connected};
    std::atomic<uint32_t> tunnelError_{0};
    std::mutex diagnosisMutex_;
    std::vector<std::array<int, 3>> diagnoses_;
    HeartbeatHooks hooks_;
    ConnectionContext context_;
    std::future<uint32_t> running_;
    std::string token_;
};

inline OrchsimProcess* HeartbeatTest::orchsim_ = nullptr;

}  // namespace vt::test

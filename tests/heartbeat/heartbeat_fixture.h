// The heartbeat against the real orchsim and veltrane-datapathd: a private
// home, a signed-in user, a window that records message 1030 and friends,
// fakes for the address watch and the interface table, and virtual time
// that moves only when the test finishes one of the heartbeat's pauses.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <nlohmann/json.hpp>

#include "connection/datapath_channel.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "platform/address_watch.h"
#include "platform/event.h"
#include "platform/interface_table.h"
#include "session/heartbeat.h"
#include "session/heartbeat_run.h"
#include "session/heartbeat_state.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/secret_scan.h"
#include "tests/support/recording_window.h"
#include "tests/support/virtual_clock.h"

namespace vt::test {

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

// The heartbeat's own pauses, the only waits that end by time: the start-up
// and pass pause of every mode (2 s), and in datapath mode the wait for the
// down notification (0.5 s) and for a stop (1.5 s). Its socket exchanges
// with veltrane-datapathd wait longer and end by their reply.
inline const std::vector<platform::Millis> kHeartbeatPauses = {
    platform::Millis(heartbeat::kFirstPauseMs), platform::Millis(500), platform::Millis(1500)};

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
        ClientLog::resetForTests();
        ClientLog::open();
        heartbeatState().resetForTests();
        ASSERT_TRUE(datapathd_.startForClient({"--up-delay-ms", "20"})) << datapathd_.log();
        processDispatcher().close();
        platform::setAddressWatchFactory(&watches_);
        table_.set({{"eth0", 2, platform::kIfTypeEthernet, 100, 200}, {"PEXLIN", 12, platform::kIfTypePpp, 3000, 1000}});
        platform::setInterfaceTable(&table_);

        token_ = orchsim_->signIn(10001, "alice", "Secret123");
        ASSERT_FALSE(token_.empty()) << orchsim_->lastError();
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
        if (running_.valid()) {
            stop_.set();
            EXPECT_TRUE(runUntil([this] { return ended(); })) << "the heartbeat did not end on the stop";
            running_ = {};
        }
        EXPECT_TRUE(noSecretsUnder(home_.path(), {"Secret123", token_, valueCipherKeyText()}));
        platform::setAddressWatchFactory(nullptr);
        platform::setInterfaceTable(nullptr);
        processDispatcher().close();
        datapathd_.stopForClient();
        ClientLog::resetForTests();
    }

    // Queues heartbeat replies (a JSON array of reply objects) for the session.
    void script(const std::string& replies, const std::string& endpoint = "heartbeat")
    {
        ASSERT_TRUE(orchsim_->queueHeartbeats(nlohmann::json{{"token", token_}}.dump(), replies, endpoint))
            << orchsim_->lastError();
    }

    void start(ConnectionMode mode)
    {
        context_.mode = mode;
        running_ = std::async(std::launch::async, [this] { return RunHeartbeat(context_, hooks_); });
    }
    bool ended() const { return running_.valid() && running_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // Moves the run on, finishing its pauses one after the other, until
    // `done` holds (at most `virtualLimit` of heartbeat time).
    ::testing::AssertionResult runUntil(const std::function<bool()>& done,
                                        platform::Millis virtualLimit = std::chrono::hours(1))
    {
        return clock_.finishSleepsUntil(kHeartbeatPauses, done, virtualLimit);
    }
    // Moves the run on until it posted heartbeat event `code` (`times` in all).
    ::testing::AssertionResult awaitEvent(int64_t code, size_t times = 1)
    {
        auto driven = runUntil([&] { return window_.count(kMsgHeartbeatEvent, code) >= times || ended(); });
        if (driven && window_.count(kMsgHeartbeatEvent, code) < times)
            return ::testing::AssertionFailure() << "the run ended before heartbeat event " << code;
        return driven;
    }
    // Moves the run on until it ends by itself; its result, or -1 when it did not end.
    int64_t result()
    {
        if (const auto driven = runUntil([this] { return ended(); }); !driven) {
            ADD_FAILURE() << "the heartbeat did not end: " << driven.message();
            return -1;
        }
        const int64_t code = running_.get();
        running_ = {};
        return code;
    }
    int64_t stopAndResult()
    {
        stop_.set();
        return result();
    }

    // The codes of the heartbeat events, in order.
    std::vector<int64_t> events() const { return window_.codes(kMsgHeartbeatEvent); }
    bool hasEvent(int64_t code) const { return window_.has(kMsgHeartbeatEvent, code); }

    std::vector<OrchsimJournalEntry> requests(const std::string& prefix) { return orchsim_->requestsUnder(prefix); }
    std::vector<std::array<int, 3>> diagnoses()
    {
        std::lock_guard<std::mutex> guard(diagnosisMutex_);
        return diagnoses_;
    }

    static OrchsimProcess* orchsim_;
    PrivateHome home_;
    VirtualClock clock_;
    ScopedClock scopedClock_{clock_};
    DatapathdProcess datapathd_;
    FakeAddressWatches watches_;
    FakeInterfaceTable table_;
    RecordingWindow window_;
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

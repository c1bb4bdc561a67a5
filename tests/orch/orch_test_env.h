// What the orchestrator-client tests share: an in-memory settings hive, an
// open client log in a private folder, the numbered texts of the
// orchestrator client, English UI, no proxy, and the process-wide error
// texts and credential key as at process start. Also a window stand-in that
// records the messages it gets.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/client_log.h"
#include "core/string_table.h"
#include "orch/credential_key.h"
#include "orch/server_result.h"
#include "platform/message_target.h"
#include "tests/core/log_sandbox.h"
#include "tests/support/memory_hive.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vt::test {

class OrchTestEnv {
public:
    OrchTestEnv()
    {
        // The orchestrator client's own tables, laid out as the loader expects them.
        const std::filesystem::path source = std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings";
        std::filesystem::copy_file(source / "en-orch.tsv", strings_.path() / "en.tsv");
        std::filesystem::copy_file(source / "zh_CN-orch.tsv", strings_.path() / "zh_CN.tsv");
        loadStringTables(strings_.path());
        setUiLanguage(kLangEnglish);
        ClientLog::open();
        ServerResult::ResetErrorTextsForTests();
        ResetCredentialKey();
    }
    ~OrchTestEnv()
    {
        ServerResult::ResetErrorTextsForTests();
        setUiLanguage(kLangEnglish);
    }
    OrchTestEnv(const OrchTestEnv&) = delete;
    OrchTestEnv& operator=(const OrchTestEnv&) = delete;

    MemoryHive& hive() { return hive_; }
    std::string logText() const
    {
        std::string text;
        for (const std::string& record : log_.records())
            text += record + "\n";
        return text;
    }

private:
    LogSandbox log_;
    MemoryHive hive_;
    ScopedHive scopedHive_{hive_};
    ScopedNoProxy noProxy_;
    TempFolder strings_;
};

// A window stand-in: every message it gets, with how it came and its text.
class RecordingWindow final : public platform::MessageTarget {
public:
    struct Received {
        uint32_t id = 0;
        int64_t code = 0;
        bool sent = false;  // delivered synchronously
        bool hasText = false;
        std::string text;
    };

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
        Received entry{message.id, message.wparam, sent, message.payload.has_value(), {}};
        if (const auto* text = std::any_cast<std::string>(&message.payload))
            entry.text = *text;
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(std::move(entry));
    }

    std::mutex mutex_;
    std::vector<Received> received_;
};

}  // namespace vt::test

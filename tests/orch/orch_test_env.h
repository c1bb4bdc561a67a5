// What the orchestrator-client tests share: a private home with the client
// log open, an in-memory settings hive over it, the numbered texts of the
// orchestrator client, English UI, and the process-wide error texts and
// credential key as at process start. The window stand-in they use is
// tests/support/recording_window.h.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/client_log.h"
#include "core/string_table.h"
#include "orch/credential_key.h"
#include "orch/server_result.h"
#include "tests/support/memory_hive.h"
#include "tests/support/private_home.h"
#include "tests/support/recording_window.h"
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
    std::string logText() const { return home_.logText(); }

private:
    PrivateHome home_;
    MemoryHive hive_;
    ScopedHive scopedHive_{hive_};
    TempFolder strings_;
};

}  // namespace vt::test

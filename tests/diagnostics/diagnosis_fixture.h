// Shared by the diagnosis tests: orchsim and veltrane-datapathd (one each
// per test program, reset before every test), a private home with its own
// state folder, the hive, a signed-in session of alice (token, customer ID,
// orchestrator address as a sign-in leaves them) and network tests aimed
// at loopback only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "connection/datapath_channel.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "diagnostics/bundle_files.h"
#include "diagnostics/diagnosis.h"
#include "platform/http_engine.h"
#include "session/heartbeat_state.h"
#include "tests/support/child_process.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"

namespace vt::test {

using Json = nlohmann::json;

class DiagnosisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Over https: the bundle only ever goes to an https upload address.
        orchsim_ = new OrchsimProcess();
        OrchsimOptions options;
        options.tls = true;
        ASSERT_TRUE(orchsim_->start(options)) << orchsim_->log();
        platform::setHttpExtraCaFile(orchsim_->caFile());
        datapathd_ = new DatapathdProcess();
        ASSERT_TRUE(datapathd_->start()) << datapathd_->log();
    }
    static void TearDownTestSuite()
    {
        platform::setHttpExtraCaFile({});
        delete orchsim_;
        delete datapathd_;
        orchsim_ = nullptr;
        datapathd_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(orchsim().reset());
        ASSERT_TRUE(orchsim().call("POST", "/__admin/diagnosis/clear").status == 200);
        env_.set("XDG_STATE_HOME", (home_.path() / "state").string());
        env_.set("VELTRANE_CA_FILE", orchsim().caFile().string());  // for the command line's runs
        setDatapathSocketFolder(datapathd_->socketFolder());
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        ClientLog::open();
        setDiagnosisLimits({});
        heartbeatState().suppressTokenRefusal = false;
        token_ = orchsim().signIn(10001, "alice", "Secret123");
        ASSERT_FALSE(token_.empty()) << orchsim().lastError();
        settings().writeProtectedString("AuthUrl", orchsim().authUrl());
        settings().writeProtectedString("AuthToken", token_);
        settings().writeProtectedString("CustomerId", "10001");
        // No traffic beyond this machine: both tests aim at loopback.
        settings().writeString("DiagnosisTargets", "127.0.0.1,localhost");
        ASSERT_TRUE(orchsim().clearJournal());
    }
    void TearDown() override
    {
        setDiagnosisLimits({});
        setDatapathSocketFolder({});
        heartbeatState().suppressTokenRefusal = false;
    }

    static OrchsimProcess& orchsim() { return *orchsim_; }

    // A run as the diagnosis page starts it: the window gets the outcome,
    // the connection is not up.
    DiagnosisReport runFromPage(bool crashUpload = false, bool includeCoreFiles = false)
    {
        DiagnosisRequest request;
        request.includeCoreFiles = includeCoreFiles;
        request.resultWindow = &window_;
        request.connection = [] { return ConnectionSnapshot{}; };
        request.crashUpload = crashUpload;
        return RunDiagnosis(request);
    }

    // The bundles orchsim's log store holds.
    Json storedBundles()
    {
        const OrchsimReply reply = orchsim().call("GET", "/__admin/diagnosis");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Json::parse(reply.body, nullptr, false)["bundles"];
    }
    std::string storedBytes(const std::string& logId)
    {
        const OrchsimReply reply = orchsim().call("GET", "/__admin/diagnosis/bundle/" + logId);
        EXPECT_EQ(reply.status, 200);
        return reply.body;
    }

    static std::string fileBytes(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Runs a program of the machine to its end: exit code and output.
    static int runTool(const std::vector<std::string>& words, std::string& output)
    {
        ChildProcess child;
        if (!child.start(words))
            return -1;
        const auto code = child.waitExit();
        output = child.output();
        return code.value_or(-1);
    }

    // The entry names of a zip file (unzip -Z1).
    static std::vector<std::string> zipEntries(const std::filesystem::path& zip)
    {
        std::string listing;
        EXPECT_EQ(runTool({"/usr/bin/unzip", "-Z1", zip.string()}, listing), 0) << listing;
        std::vector<std::string> names;
        size_t start = 0;
        while (start < listing.size()) {
            const size_t end = listing.find('\n', start);
            names.push_back(listing.substr(start, end - start));
            start = end == std::string::npos ? listing.size() : end + 1;
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // One entry's bytes (unzip -p).
    static std::string zipEntry(const std::filesystem::path& zip, const std::string& name)
    {
        std::string bytes;
        // unzip takes the name as a pattern: the backslash is escaped.
        std::string pattern;
        for (const char c : name)
            pattern += c == '\\' ? std::string("\\\\") : std::string(1, c);
        EXPECT_EQ(runTool({"/usr/bin/unzip", "-p", zip.string(), pattern}, bytes), 0);
        return bytes;
    }

    PrivateHome home_;
    ScopedEnv env_;
    RecordingWindow window_;
    std::string token_;

private:
    static inline OrchsimProcess* orchsim_ = nullptr;
    static inline DatapathdProcess* datapathd_ = nullptr;
};

}  // namespace vt::test

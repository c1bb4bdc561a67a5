// veltrane-reg run as a program against a hive file in a temporary
// configuration folder, checked against the client's own settings store.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/settings_store.h"
#include "core/value_cipher.h"
#include "platform/linux/sqlite_hive.h"
#include "tests/support/memory_hive.h"

// environ is copied into the child's environment by run().
extern char** environ;

namespace {

namespace fs = std::filesystem;

// exit stays -1 when the tool could not be started or did not exit normally.
struct ToolRun {
    int exit = -1;
    std::string out;
    std::string err;
};

class RegTool : public ::testing::Test {
protected:
    RegTool()
    {
        std::string pattern = (fs::temp_directory_path() / "vt-reg-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer.
        // configHome_ is only a path here; the folder is not created.
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        configHome_ = root_ / "config";
    }
    ~RegTool() override
    {
        // Errors are ignored so that a failed cleanup never fails a test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    ToolRun run(std::vector<std::string> args)
    {
        // VT_BIN_DIR is set at build time; the test runs the built tool, not one found on PATH.
        const std::string program = VT_BIN_DIR "/veltrane-reg";
        EXPECT_TRUE(fs::exists(program)) << "build the veltrane-reg target first";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        // The parent's environment is copied except XDG_CONFIG_HOME (16 is the length of
        // "XDG_CONFIG_HOME="), which is replaced, so the tool's hive lands under configHome_.
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + configHome_.string()};
        for (char** item = environ; *item; ++item)
            if (std::strncmp(*item, "XDG_CONFIG_HOME=", 16) != 0)
                env.emplace_back(*item);
        std::vector<char*> envp;
        for (auto& item : env)
            envp.push_back(item.data());
        envp.push_back(nullptr);

        const fs::path out = root_ / "stdout", err = root_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens both files with O_TRUNC, so each ToolRun holds only that run's output.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ToolRun result;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported as exit -1, like a failed start.
        result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    static std::string readFile(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The hive path the tool uses under configHome_, so a test can open the same file with
    // SqliteHive.
    fs::path hiveFile() const { return configHome_ / "pexlin" / "registry.db"; }

    fs::path root_;
    fs::path configHome_;
};

TEST_F(RegTool, WritesAndReadsEveryKind)
{
    // "-1" and "4294967295" store the same 32-bit value, which reads back as -1. "0x1D4C0" is
    // 1*65536 + 13*4096 + 4*256 + 12*16 = 120000. The binary value holds a newline and a non-ASCII
    // character.
    const std::vector<std::vector<std::string>> writes = {
        {"set", "CpeId", "dword", "-1"},
        {"set", "HeartbeatTimeout", "dword", "0x1D4C0"},
        {"set", "ErrorHasFix", "dword", "4294967295"},
        {"set", "CrashFileName", "sz", "dump 1.dmp"},
        {"set", "CustomerIdStr", "binary", "ab\n\u4e2d"},
        {"set", "Password", "protected", "abc"},
    };
    for (const auto& args : writes) {
        const ToolRun result = run(args);
        EXPECT_EQ(result.exit, 0) << args[1] << ": " << result.err;
    }
    // A plain get of a protected value prints its ciphertext in hex. Only --protected decrypts it.
    const std::pair<std::vector<std::string>, std::string> reads[] = {
        {{"get", "CpeId"}, "-1\n"},
        {{"get", "HeartbeatTimeout"}, "120000\n"},
        {{"get", "ErrorHasFix"}, "-1\n"},
        {{"get", "CrashFileName"}, "dump 1.dmp\n"},
        {{"get", "CustomerIdStr"}, "ab\n\u4e2d\n"},
        {{"get", "Password"}, "676FC4503505234E11F7FAD652CFDA04\n"},  // "abc" under the built-in key
        {{"get", "--protected", "Password"}, "abc\n"},
    };
    for (const auto& [args, expected] : reads) {
        const ToolRun result = run(args);
        EXPECT_EQ(result.exit, 0) << args.back() << ": " << result.err;
        EXPECT_EQ(result.out, expected) << args.back();
    }

    const ToolRun listed = run({"list"});
    EXPECT_EQ(listed.exit, 0) << listed.err;
    // list sorts by name and prints name, kind and value separated by tabs, with the newline in
    // the binary value escaped as \n so each entry stays on one line.
    EXPECT_EQ(listed.out, "CpeId\tdword\t-1\n"
                          "CrashFileName\tsz\tdump 1.dmp\n"
                          "CustomerIdStr\tbinary\tab\\n\u4e2d\n"
                          "ErrorHasFix\tdword\t-1\n"
                          "HeartbeatTimeout\tdword\t120000\n"
                          "Password\tprotected\t676FC4503505234E11F7FAD652CFDA04\n");

    EXPECT_EQ(run({"delete", "CpeId"}).exit, 0);
    // After the delete the value is gone, and get exits with 1.
    EXPECT_EQ(run({"get", "CpeId"}).exit, 1);
}

// The tool and the client read each other's values from the same file.
TEST_F(RegTool, AgreesWithTheClientsStore)
{
    vt::platform::SqliteHive hive(hiveFile());
    // For this scope the client's settings() use the tool's own hive file, so each side sees what
    // the other wrote.
    vt::test::ScopedHive installed(hive);
    ASSERT_EQ(run({"set", "AuthToken", "protected", "tok \u00e4 123"}).exit, 0);
    ASSERT_EQ(run({"set", "CustomerIdStr", "binary", "ab"}).exit, 0);
    EXPECT_EQ(vt::settings().readProtectedString("AuthToken"), "tok \u00e4 123");
    EXPECT_EQ(vt::settings().readBinaryText("CustomerIdStr"), "ab");

    ASSERT_TRUE(vt::settings().writeProtectedString("Username", "alice"));
    ASSERT_TRUE(vt::settings().writeInt("QueryNoteInterval", 60));
    EXPECT_EQ(run({"get", "--protected", "Username"}).out, "alice\n");
    EXPECT_EQ(run({"get", "QueryNoteInterval"}).out, "60\n");
}

TEST_F(RegTool, ADeployedCipherKeyAppliesToLaterRuns)
{
    ASSERT_EQ(run({"set", "ValueCipherKey", "sz", "site key"}).exit, 0);
    ASSERT_EQ(run({"set", "Password", "protected", "abc"}).exit, 0);
    // With a deployed key the ciphertext differs from the built-in key's, yet --protected still
    // reads "abc".
    EXPECT_NE(run({"get", "Password"}).out, "676FC4503505234E11F7FAD652CFDA04\n");
    EXPECT_EQ(run({"get", "--protected", "Password"}).out, "abc\n");
    ASSERT_EQ(run({"delete", "ValueCipherKey"}).exit, 0);
    // Once the key is deleted, the value written under it no longer decrypts to "abc".
    EXPECT_NE(run({"get", "--protected", "Password"}).out, "abc\n");  // built-in key again
}

TEST_F(RegTool, OtherKeysStayApart)
{
    const std::string key = "Software\\KVT PEXLIN\\Veltrane\\Other";
    // --key selects another key path, where Password is plain sz. The default key stays empty, so
    // list prints nothing and get fails.
    ASSERT_EQ(run({"--key", key, "set", "Password", "sz", "plain"}).exit, 0);
    EXPECT_EQ(run({"--key", key, "list"}).out, "Password\tsz\tplain\n");  // kinds belong to Settings only
    EXPECT_EQ(run({"list"}).out, "");
    EXPECT_EQ(run({"get", "Password"}).exit, 1);
}

struct FailureCase {
    std::vector<std::string> args;
    int exit;
    const char* message;  // part of stderr
};

TEST_F(RegTool, FailuresAndUsage)
{
    ASSERT_EQ(run({"set", "CpeId", "dword", "7"}).exit, 0);
    // A plain sz value that is not hex blocks, so a --protected read reports it as damaged.
    ASSERT_EQ(run({"set", "AuthUrl", "sz", "not hex blocks"}).exit, 0);
    // Exit 1 for failures at run time (missing, not protected, damaged) and 2 for bad arguments. A
    // dword rejects values past 32 bits, trailing text and negative hex.
    const FailureCase cases[] = {
        {{"get", "Missing"}, 1, "cannot read Missing: not found"},
        {{"delete", "Missing"}, 1, "cannot delete Missing: not found"},
        {{"get", "--protected", "CpeId"}, 1, "not a protected one"},
        {{"get", "--protected", "AuthUrl"}, 1, "AuthUrl is damaged"},
        {{"set", "CpeId", "dword", "4294967296"}, 2, "a dword is a number"},
        {{"set", "CpeId", "dword", "12abc"}, 2, "a dword is a number"},
        {{"set", "CpeId", "dword", "-0x1"}, 2, "a dword is a number"},
        {{"set", "CpeId", "qword", "1"}, 2, "the type is one of"},
        {{"set", "CpeId", "dword"}, 2, "usage:"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"--key"}, 2, "--key needs a key path"},
        {{}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        const ToolRun result = run(c.args);
        // Failures are labelled by the first and last arguments, or "(none)".
        const std::string shown = c.args.empty() ? "(none)" : c.args.front() + " " + c.args.back();
        EXPECT_EQ(result.exit, c.exit) << shown;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << ": " << result.err;
        EXPECT_EQ(result.out, "") << shown;
    }
    // None of the rejected dword writes changed the stored 7.
    EXPECT_EQ(run({"get", "CpeId"}).out, "7\n");  // untouched by the failed writes

    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
}

TEST_F(RegTool, AHiveThatCannotBeOpenedFails)
{
    // A regular file where the config folder should be stops the hive from opening, so the set
    // exits with 1.
    std::ofstream(configHome_.string()) << "a file where the folder should be";
    const ToolRun result = run({"set", "CpeId", "dword", "1"});
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("cannot write CpeId: error"), std::string::npos) << result.err;
}

}  // namespace

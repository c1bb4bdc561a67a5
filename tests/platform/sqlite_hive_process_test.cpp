// The SQLite hive shared by several processes: concurrent writers lose
// nothing, and a writer killed mid-write leaves a sound file.
//
// The writers are this program started again with VT_HIVE_CHILD in its
// environment: it then writes values before main() runs and exits, printing
// the number of each value once its write has returned.
#include "platform/linux/sqlite_hive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

// Each child gets the VT_HIVE_* settings followed by a copy of this environment.
extern char** environ;

using namespace vt::platform;
using vt::test::TempFolder;

namespace {

const std::string kSettingsKey = "Software\\KVT PEXLIN\\Veltrane\\Settings";

// Distinct data per value, large enough that a kill often lands inside a write.
std::vector<uint8_t> payload(const std::string& name, size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(name[i % name.size()] + i);
    return data;
}

// Child side. Environment: VT_HIVE_CHILD (file), VT_HIVE_PREFIX (value name
// prefix), VT_HIVE_COUNT (values to write, 0 = until killed), VT_HIVE_SIZE
// (bytes per value). Waits for its standard input to close so that several
// children start together.
int runWriterChild()
{
    const char* file = std::getenv("VT_HIVE_CHILD");
    // In the test process this variable is unset and the function returns 0, so main() goes on to
    // run the tests.
    if (!file)
        return 0;
    const std::string prefix = std::getenv("VT_HIVE_PREFIX");
    const long count = std::atol(std::getenv("VT_HIVE_COUNT"));
    const size_t size = std::strtoul(std::getenv("VT_HIVE_SIZE"), nullptr, 10);
    char gate;
    // Blocks until end of file, which comes when the parent closes the pipe's write end to release
    // its writers together.
    while (::read(0, &gate, 1) > 0) {
    }
    SqliteHive hive(file);
    for (long i = 0; count == 0 || i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        // The exit status keeps the error's low seven bits and sets bit 7, so it is never 0 or the
        // 3 of a failed report; error 5 gives 133.
        if (uint32_t error = hive.write(kSettingsKey, name, {ValueType::Binary, payload(name, size)})) {
            std::fprintf(stderr, "%s\n", hive.lastErrorText().c_str());
            ::_exit(static_cast<int>(error & 0x7F) | 0x80);
        }
        // The number is printed only after write() has returned, so every report names a value the
        // parent may require to exist.
        const std::string line = std::to_string(i) + "\n";
        // A raw write on descriptor 1 leaves nothing in a stdio buffer that a kill would lose.
        if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ::_exit(3);
    }
    ::_exit(0);
}

// Static initialisation runs before main(), so a child does all its work and calls _exit here
// without reaching the tests.
[[maybe_unused]] const int g_writerChild = runWriterChild();

struct Writer {
    pid_t pid = -1;
    int gate = -1;          // closing it starts the writer
    FILE* output = nullptr; // one line per value written
};

Writer startWriter(const std::filesystem::path& file, const std::string& prefix, long count, size_t size)
{
    Writer writer;
    int input[2], output[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions give the child
    // copies on descriptors 0 and 1, and those copies lack the flag.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        return writer;
    std::vector<std::string> variables = {"VT_HIVE_CHILD=" + file.string(), "VT_HIVE_PREFIX=" + prefix,
                                          "VT_HIVE_COUNT=" + std::to_string(count),
                                          "VT_HIVE_SIZE=" + std::to_string(size)};
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    if (posix_spawn(&writer.pid, program, &actions, nullptr, arguments, environment.data()) != 0)
        writer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // Until the parent closes this write end, the child's read of its input blocks.
    writer.gate = input[1];
    writer.output = ::fdopen(output[0], "r");
    return writer;
}

// Reads the numbers the writer reports, up to `limit` (0 = until it ends).
std::vector<long> readReports(Writer& writer, size_t limit = 0)
{
    std::vector<long> reports;
    long number = 0;
    // fscanf fails at end of file, which comes when the writer exits or dies, because the parent
    // has closed its own copy of the write end.
    while ((limit == 0 || reports.size() < limit) && std::fscanf(writer.output, "%ld", &number) == 1)
        reports.push_back(number);
    return reports;
}

int finish(Writer& writer)
{
    // Closing the gate first means waitpid never waits on a writer that is still held at its gate.
    if (writer.gate >= 0)
        ::close(writer.gate);
    int status = -1;
    if (writer.pid > 0)
        ::waitpid(writer.pid, &status, 0);
    if (writer.output)
        std::fclose(writer.output);
    return status;
}

TEST(SqliteHiveProcesses, TwoWritersAtOnceLoseNothing)
{
    TempFolder folder;
    const auto file = folder.path() / "registry.db";
    constexpr long kCount = 400;
    Writer first = startWriter(file, "First", kCount, 64);
    Writer second = startWriter(file, "Second", kCount, 64);
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    ::close(first.gate);
    ::close(second.gate);
    // Set to -1 so that finish() does not close these descriptors again.
    first.gate = second.gate = -1;
    const auto firstReports = readReports(first);
    // The second writer's 400 short lines, under 2 KB, fit in its pipe meanwhile, so reading the
    // writers in turn does not stall it.
    const auto secondReports = readReports(second);
    const int firstStatus = finish(first);
    const int secondStatus = finish(second);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
    ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;
    EXPECT_EQ(firstReports.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(secondReports.size(), static_cast<size_t>(kCount));

    SqliteHive hive(file);
    std::vector<HiveEntry> entries;
    ASSERT_EQ(hive.list(kSettingsKey, entries), 0u);
    // Two writers with 400 distinct names each give 800 entries.
    EXPECT_EQ(entries.size(), static_cast<size_t>(2 * kCount));
    for (const char* prefix : {"First", "Second"}) {
        for (long i = 0; i < kCount; ++i) {
            const std::string name = prefix + std::to_string(i);
            HiveValue read;
            ASSERT_EQ(hive.read(kSettingsKey, name, read), 0u) << name;
            EXPECT_EQ(read.data, payload(name, 64)) << name;
        }
    }
}

TEST(SqliteHiveProcesses, AWriterKilledMidWriteLeavesEveryCommittedValue)
{
    TempFolder folder;
    const auto file = folder.path() / "registry.db";
    // A count of 0 writes 16384-byte values until the writer is killed, so the kill often lands
    // inside a write.
    Writer writer = startWriter(file, "Value", 0, 16384);
    ASSERT_GT(writer.pid, 0);
    ::close(writer.gate);
    writer.gate = -1;
    // Stops after 200 reports while the child keeps writing.
    const auto reports = readReports(writer, 200);
    ASSERT_EQ(reports.size(), 200u) << "the writer stopped early";
    ::kill(writer.pid, SIGKILL);
    const int status = finish(writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    SqliteHive hive(file);
    for (long number : reports) {
        const std::string name = "Value" + std::to_string(number);
        HiveValue read;
        ASSERT_EQ(hive.read(kSettingsKey, name, read), 0u) << name;
        EXPECT_EQ(read.data, payload(name, 16384)) << name;
    }
    std::vector<HiveEntry> entries;
    ASSERT_EQ(hive.list(kSettingsKey, entries), 0u);
    // The write under way at the kill may also have committed, so the list can hold more entries
    // than the reports.
    EXPECT_GE(entries.size(), reports.size());
    // A later write that succeeds shows the killed writer left no lock that blocks others.
    EXPECT_EQ(hive.write(kSettingsKey, "After", {ValueType::Dword, {1, 0, 0, 0}}), 0u);
}

} // namespace

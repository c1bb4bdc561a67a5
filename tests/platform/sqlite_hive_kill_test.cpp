// The SQLite hive under a writer killed with SIGKILL at random moments, a
// hundred times over one file: after every kill the file passes SQLite's
// integrity check, every value the writer had reported holds what it wrote,
// and a pair written together is either both old or both new.
//
// The writer is this program started again with VT_HIVE_KILL_CHILD in its
// environment: it overwrites a few values in turn, with data that depends
// on its round and the write's number, and prints each write's number once
// the write has returned. The kill moments come from a seeded generator;
// the seed is printed, and VT_HIVE_KILL_SEED replays a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/sqlite_hive.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace vt::test {
namespace {

using platform::HiveEntry;
using platform::HiveValue;
using platform::SqliteHive;
using platform::ValueType;
using Bytes = std::vector<uint8_t>;

const std::string kKillKey = "Software\\KVT PEXLIN\\Veltrane\\Settings";
constexpr int kKillRounds = 100;
constexpr long kSingleValues = 6;
constexpr auto kReportLimit = std::chrono::seconds(10);

// Write `number` of a round: every fourth is the pair "PairA"/"PairB" in one
// transaction, the others overwrite "Value<number % 6>". Sizes vary from a
// few bytes to several pages.
struct KillWrite {
    std::vector<std::string> names;
    Bytes data;
};

KillWrite killWrite(int round, long number)
{
    KillWrite write;
    if (number % 4 == 3)
        write.names = {"PairA", "PairB"};
    else
        write.names = {"Value" + std::to_string(number % kSingleValues)};
    const size_t size = 1 + (static_cast<uint64_t>(number + 1) * 2654435761u + round * 97u) % 12000;
    write.data.resize(size);
    for (size_t i = 0; i < size; ++i)
        write.data[i] = static_cast<uint8_t>(round * 31 + number * 7 + i);
    return write;
}

// Child side: writes until killed. Environment: VT_HIVE_KILL_CHILD (file),
// VT_HIVE_KILL_ROUND.
int runKillWriter()
{
    const char* file = std::getenv("VT_HIVE_KILL_CHILD");
    if (!file)
        return 0;
    const int round = std::atoi(std::getenv("VT_HIVE_KILL_ROUND"));
    SqliteHive hive(file);
    for (long number = 0;; ++number) {
        const KillWrite write = killWrite(round, number);
        std::vector<HiveEntry> entries;
        for (const std::string& name : write.names)
            entries.push_back({name, {ValueType::Binary, write.data}});
        if (const uint32_t error = hive.writeValues(kKillKey, entries)) {
            std::fprintf(stderr, "%s\n", hive.lastErrorText().c_str());
            ::_exit(static_cast<int>(error & 0x7F) | 0x80);
        }
        const std::string line = std::to_string(number) + "\n";
        if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ::_exit(3);
    }
}

[[maybe_unused]] const int g_killWriter = runKillWriter();

class KilledWriter {
public:
    KilledWriter(const std::filesystem::path& file, int round)
    {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> variables = {"VT_HIVE_KILL_CHILD=" + file.string(),
                                              "VT_HIVE_KILL_ROUND=" + std::to_string(round)};
        std::vector<char*> environment;
        for (auto& variable : variables)
            environment.push_back(variable.data());
        for (char** entry = environ; *entry; ++entry)
            environment.push_back(*entry);
        environment.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        char program[] = "/proc/self/exe";
        char* arguments[] = {program, nullptr};
        if (posix_spawn(&pid_, program, &actions, nullptr, arguments, environment.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        output_ = output[0];
    }
    ~KilledWriter()
    {
        kill();
        if (output_ >= 0)
            ::close(output_);
    }
    bool started() const { return pid_ > 0 && output_ >= 0; }

    // Reads reports until `count` arrived; false when the writer ended or
    // stayed silent for kReportLimit.
    bool awaitReports(size_t count)
    {
        while (reports_.size() < count) {
            pollfd readable{output_, POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kReportLimit).count()));
            if (ready <= 0 || !take())
                return false;
        }
        return true;
    }

    // SIGKILL, then every report the writer made before it died.
    int kill()
    {
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        while (take()) {
        }
        return status_;
    }

    const std::vector<long>& reports() const { return reports_; }

private:
    // One read of the pipe; false at its end.
    bool take()
    {
        char buffer[4096];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                line_ += buffer[i];
                continue;
            }
            reports_.push_back(std::stol(line_));
            line_.clear();
        }
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int status_ = -1;
    std::string line_;
    std::vector<long> reports_;
};

std::string integrityCheck(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        verdict = "cannot check";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return verdict;
}

uint32_t killSeed()
{
    if (const char* given = std::getenv("VT_HIVE_KILL_SEED"))
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    return std::random_device()();
}

TEST(SqliteHiveKill, AHundredKillsAtRandomMomentsLoseNoReportedValue)
{
    const uint32_t seed = killSeed();
    std::printf("SqliteHiveKill seed %u (VT_HIVE_KILL_SEED=%u replays it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    TempFolder folder;
    const auto file = folder.path() / "registry.db";
    // What each value may hold: exactly its last reported data, or also the
    // data of the one write that may have committed without its report.
    std::map<std::string, std::set<Bytes>> allowed;
    std::set<std::string> mayBeMissing;  // no write of theirs is known to have committed
    int unreportedCommits = 0;           // values a killed write had committed before its report
    for (int round = 0; round < kKillRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        KilledWriter writer(file, round);
        ASSERT_TRUE(writer.started());
        // The moment: after 0 to 11 reports, then a spin of up to 2 ms.
        const size_t before = random() % 12;
        ASSERT_TRUE(writer.awaitReports(before)) << "the writer reported only " << writer.reports().size();
        const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 2000);
        while (std::chrono::steady_clock::now() < spinUntil) {
        }
        const int status = writer.kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself: " << status;

        const std::vector<long>& reports = writer.reports();
        for (size_t i = 0; i < reports.size(); ++i)
            ASSERT_EQ(reports[i], static_cast<long>(i)) << "reports out of order";
        for (long number = 0; number < static_cast<long>(reports.size()); ++number) {
            const KillWrite write = killWrite(round, number);
            for (const std::string& name : write.names)
                allowed[name] = {write.data};
        }
        const KillWrite unreported = killWrite(round, static_cast<long>(reports.size()));
        for (const std::string& name : unreported.names) {
            if (!allowed.count(name))
                mayBeMissing.insert(name);
            allowed[name].insert(unreported.data);
        }

        // The restart: a new hive reads every value, then the file passes
        // the integrity check.
        SqliteHive hive(file);
        std::vector<std::string> missing;
        for (auto& [name, versions] : allowed) {
            HiveValue read;
            const uint32_t result = hive.read(kKillKey, name, read);
            if (result == 2 && mayBeMissing.count(name)) {
                missing.push_back(name);  // its only write did not commit
                continue;
            }
            ASSERT_EQ(result, 0u) << name << ": " << hive.lastErrorText();
            ASSERT_TRUE(versions.count(read.data))
                << name << " holds " << read.data.size() << " bytes that no committed write gave it";
            if (versions.size() > 1 && read.data == unreported.data)
                ++unreportedCommits;
            versions = {read.data};  // what the next round starts from
            mayBeMissing.erase(name);
        }
        for (const std::string& name : missing)
            allowed.erase(name);
        HiveValue pairA, pairB;
        const uint32_t resultA = hive.read(kKillKey, "PairA", pairA);
        const uint32_t resultB = hive.read(kKillKey, "PairB", pairB);
        ASSERT_EQ(resultA, resultB) << "one of the pair is missing";
        ASSERT_EQ(pairA.data, pairB.data) << "the pair was written apart";
        if (std::filesystem::exists(file)) {
            ASSERT_EQ(integrityCheck(file), "ok");
        }
    }
    std::printf("SqliteHiveKill: %d values were committed by the write each writer died after\n", unreportedCommits);
}

}  // namespace
}  // namespace vt::test

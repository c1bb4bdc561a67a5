// The SQLite hive on a real file in a temporary folder, filled like the
// client's Settings section. Targets: a settings read under 20 us, a write
// under 1 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/sqlite_hive.h"

using namespace vt::platform;

namespace {

// Every benchmark reads and writes values under this single key.
const std::string kKey = "Software\\KVT PEXLIN\\Veltrane\\Settings";

// SetUp makes a fresh temporary folder and database for each benchmark run, and TearDown deletes
// them. Writes made by one benchmark therefore never carry into the next.
class HiveFile : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the string's own buffer in place. With no State to skip
        // on, a failure aborts the run.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
        hive_ = std::make_unique<SqliteHive>(folder_ / "registry.db");
        // About as many values as the Settings section holds, protected
        // strings as 64 hexadecimal digits in UTF-16.
        for (int i = 0; i < 60; ++i) {
            const std::string name = "Value" + std::to_string(i);
            // Odd indexes become DWORDs holding the index in their first byte, and even ones
            // become 128-byte strings. So Value31 is a DWORD and Value30 a string, which the reads
            // and writes below rely on.
            if (i % 2)
                hive_->write(kKey, name, {ValueType::Dword, {uint8_t(i), 0, 0, 0}});
            else
                hive_->write(kKey, name, {ValueType::String, std::vector<uint8_t>(128, '4')});
        }
    }
    void TearDown(const benchmark::State&) override
    {
        // The hive is released before the folder is removed, so the database is closed first.
        // Errors during removal are ignored.
        hive_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

protected:
    std::filesystem::path folder_;
    std::unique_ptr<SqliteHive> hive_;
};

BENCHMARK_DEFINE_F(HiveFile, ReadDword)(benchmark::State& state)
{
    HiveValue value;
    for (auto _ : state) {
        // Any non-zero return from read counts as a failure and skips the benchmark with the
        // hive's error text.
        if (hive_->read(kKey, "Value31", value) != 0)
            state.SkipWithError(hive_->lastErrorText().c_str());
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK_REGISTER_F(HiveFile, ReadDword);

BENCHMARK_DEFINE_F(HiveFile, ReadProtectedString)(benchmark::State& state)
{
    HiveValue value;
    for (auto _ : state) {
        if (hive_->read(kKey, "Value30", value) != 0)
            state.SkipWithError(hive_->lastErrorText().c_str());
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK_REGISTER_F(HiveFile, ReadProtectedString);

BENCHMARK_DEFINE_F(HiveFile, ReadMissing)(benchmark::State& state)
{
    HiveValue value;
    // "Absent" is never written, so every pass takes the missing-value path, and only the return
    // code is kept.
    for (auto _ : state)
        benchmark::DoNotOptimize(hive_->read(kKey, "Absent", value));
}
BENCHMARK_REGISTER_F(HiveFile, ReadMissing);

BENCHMARK_DEFINE_F(HiveFile, WriteDword)(benchmark::State& state)
{
    // The uint8_t counter wraps from 255 to 0, so each write still stores a value different from
    // the one before.
    uint8_t counter = 0;
    for (auto _ : state) {
        if (hive_->write(kKey, "Value31", {ValueType::Dword, {++counter, 0, 0, 0}}) != 0)
            state.SkipWithError(hive_->lastErrorText().c_str());
    }
}
BENCHMARK_REGISTER_F(HiveFile, WriteDword);

BENCHMARK_DEFINE_F(HiveFile, WriteProtectedString)(benchmark::State& state)
{
    std::vector<uint8_t> text(128, 'A');
    for (auto _ : state) {
        // Bumping the first byte, which also wraps as a uint8_t, gives every write new content of
        // the same length.
        ++text[0];
        if (hive_->write(kKey, "Value30", {ValueType::String, text}) != 0)
            state.SkipWithError(hive_->lastErrorText().c_str());
    }
}
BENCHMARK_REGISTER_F(HiveFile, WriteProtectedString);

} // namespace

// The diagnostic bundle's archive: 100 MiB of log-like text (ten 10 MiB
// files) zipped with the client's writer (libzip, deflate level 6) and with
// `zip -6` on the same files in the same run. Target: the client's writer
// at no less than 0.8 times the speed of `zip -6`. Both are measured in
// real time (zip is a child process); bytes_per_second is the input rate.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/bundle_zip.h"

extern char** environ;

namespace {

constexpr int kFiles = 10;
// 10 << 20 is 10,485,760 bytes, so the ten files make a nominal 100 MiB.
constexpr size_t kFileBytes = size_t{10} << 20;

// Ten files of log records: timestamps, levels and messages with numbers,
// addresses and identifiers that vary as a real client log's do.
class LogFiles {
public:
    LogFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-zipbench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            root_ = pattern;
        // A fixed seed makes the generated text the same on every run.
        std::mt19937 random(20241214);
        const char* const levels[] = {"[INFO]", "[DEBUG]", "[WARN]", "[ERROR]"};
        const char* const messages[] = {
            "Heartbeat reply %u, next in %u s, gateway 10.%u.%u.%u",
            "Flow counters: tx %u bytes, rx %u bytes, %u packets",
            "Connect request to https://orch%u.example/api/mobile/v2/connect status %u",
            "Route added for 172.%u.%u.0/24 through interface %u",
            "Dispatcher replied %u with shared interface index %u (%u ms)",
            "Session %08x%08x refreshed after %u ms"};
        for (int i = 0; i < kFiles; ++i) {
            const std::filesystem::path file = root_ / ("client" + std::to_string(i) + ".log");
            // Destroyed at the end of each pass, so every file is flushed and complete before any
            // benchmark reads it.
            std::ofstream out(file, std::ios::binary);
            size_t written = 0;
            unsigned second = 0;
            char line[256];
            // Only whole lines are written, so each file ends at most one line past kFileBytes.
            while (written < kFileBytes) {
                ++second;
                char message[160];
                // Every template gets five values (below 100000, below 600, then three below 256).
                // Templates with fewer conversions leave the rest unused.
                std::snprintf(message, sizeof message, messages[random() % 6], random() % 100000, random() % 600,
                              random() % 256, random() % 256, random() % 256);
                // The clock comes from the line counter, which restarts in each file: second 3725
                // prints 01:02:05. A line is at most about 190 bytes, under the 256-byte buffer,
                // so length is exactly what was formatted.
                const int length = std::snprintf(line, sizeof line, "2024-04-01 %02u:%02u:%02u %s %s\n",
                                                 (second / 3600) % 24, (second / 60) % 60, second % 60,
                                                 levels[random() % 4], message);
                out.write(line, length);
                written += static_cast<size_t>(length);
            }
            files_.push_back(file);
        }
    }
    ~LogFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& root() const { return root_; }
    const std::vector<std::filesystem::path>& files() const { return files_; }
    // This is the nominal total, not the sizes on disk, and the throughput figures use it.
    uint64_t bytes() const { return uint64_t{kFiles} * kFileBytes; }

private:
    std::filesystem::path root_;
    std::vector<std::filesystem::path> files_;
};

// Built on first use and shared, so both benchmarks compress the same files. The generation runs
// once, before any timed loop.
LogFiles& logFiles()
{
    static LogFiles files;
    return files;
}

void BM_BundleZipLibzipLevel6(benchmark::State& state)
{
    LogFiles& logs = logFiles();
    std::vector<vt::ZipEntry> entries;
    for (const auto& file : logs.files())
        entries.push_back({"diagnosis\\" + file.filename().string(), file});
    const std::filesystem::path zip = logs.root() / "libzip.zip";
    uint64_t size = 0;
    for (auto _ : state) {
        // Each iteration writes a fresh archive. On the first there is nothing to remove, which
        // remove reports without an error.
        std::filesystem::remove(zip);
        std::string failure;
        if (!vt::WriteZipArchive(zip, entries, failure)) {
            state.SkipWithError(failure.c_str());
            return;
        }
        size = std::filesystem::file_size(zip);
    }
    // Each iteration counts the full nominal input. For example, three iterations give 314,572,800
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * logs.bytes()));
    state.counters["zip_MiB"] = static_cast<double>(size) / (1 << 20);
}
BENCHMARK(BM_BundleZipLibzipLevel6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BundleZipCommandZip6(benchmark::State& state)
{
    LogFiles& logs = logFiles();
    const std::filesystem::path zip = logs.root() / "command.zip";
    // -j stores bare file names and -q silences zip. argv points into words, so words must outlive
    // it.
    std::vector<std::string> words = {"zip", "-6", "-q", "-j", zip.string()};
    for (const auto& file : logs.files())
        words.push_back(file.string());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    uint64_t size = 0;
    for (auto _ : state) {
        std::filesystem::remove(zip);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "zip", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("zip is not installed (Debian package zip)");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A signal or a non-zero exit ends the benchmark, so only complete archives are measured.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("zip failed");
            return;
        }
        size = std::filesystem::file_size(zip);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * logs.bytes()));
    state.counters["zip_MiB"] = static_cast<double>(size) / (1 << 20);
}
BENCHMARK(BM_BundleZipCommandZip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

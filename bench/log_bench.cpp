// One log record: format, open the file, append, close (target: < 50 us).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "core/client_log.h"

namespace {

// A private data folder for the duration of one benchmark.
class ScratchLog {
public:
    ScratchLog()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-logbench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            root_ = pattern;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        vt::ClientLog::resetForTests();
        vt::ClientLog::open();
    }
    ~ScratchLog()
    {
        vt::ClientLog::resetForTests();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};

void BM_LogRecordToFile(benchmark::State& state)
{
    ScratchLog log;
    for (auto _ : state)
        vt::ClientLog::writeDebug("Heartbeat reply 200, next in 10 s, gateway 10.20.30.40");
}
BENCHMARK(BM_LogRecordToFile);

// The same through write(): the record is also kept for the main window.
void BM_LogRecordMirrored(benchmark::State& state)
{
    ScratchLog log;
    for (auto _ : state)
        vt::ClientLog::write("Connection established, gateway 10.20.30.40", vt::LogLevel::Info);
}
BENCHMARK(BM_LogRecordMirrored);

}  // namespace

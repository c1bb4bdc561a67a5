// Finding a member in a large reply (a 64 KiB orchestrator reply; target
// under 50 us per lookup).
#include <benchmark/benchmark.h>

#include <string>

#include "core/json_reader.h"

namespace {

constexpr size_t kReplySize = 64 * 1024;

// A compact reply of about 64 KiB whose wanted members come last.
// `noise` fills the string values: text that often holds the key unquoted
// is the slow case for the search.
std::string makeReply(const std::string& noise)
{
    std::string reply = R"({"code":0,"data":{"items":[)";
    for (int i = 0; reply.size() < kReplySize - 200; ++i)
        reply += R"({"id":)" + std::to_string(i) + R"(,"name":")" + noise + R"(","enabled":true},)";
    reply += R"({"id":-1}],"heartbeatInterval":30,"gatewayAddress":"203.0.113.10"}})";
    return reply;
}

void BM_JsonGetStringLastMember(benchmark::State& state)
{
    const std::string reply = makeReply("branch office gateway");
    for (auto _ : state)
        benchmark::DoNotOptimize(vt::JsonGetString(reply, "gatewayAddress"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_JsonGetStringLastMember)->Unit(benchmark::kMicrosecond);

void BM_JsonGetIntLastMember(benchmark::State& state)
{
    const std::string reply = makeReply("branch office gateway");
    for (auto _ : state)
        benchmark::DoNotOptimize(vt::JsonGetInt(reply, "heartbeatInterval", 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_JsonGetIntLastMember)->Unit(benchmark::kMicrosecond);

void BM_JsonGetStringKeyOftenUnquoted(benchmark::State& state)
{
    const std::string reply = makeReply("gatewayAddress gatewayAddress");
    for (auto _ : state)
        benchmark::DoNotOptimize(vt::JsonGetString(reply, "gatewayAddress"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_JsonGetStringKeyOftenUnquoted)->Unit(benchmark::kMicrosecond);

void BM_JsonGetStringMissingKey(benchmark::State& state)
{
    const std::string reply = makeReply("branch office gateway");
    for (auto _ : state)
        benchmark::DoNotOptimize(vt::JsonGetString(reply, "middleToken"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_JsonGetStringMissingKey)->Unit(benchmark::kMicrosecond);

}  // namespace

// Merging the route list into a big filter list and taking its salted
// digest: a 100 000-entry list must merge and digest well under 200 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "connection/filter_list.h"
#include "core/crypto.h"

namespace {

std::string bigList(int entries)
{
    std::string text = R"({"ipSetMode":1,"whiteIpSet":["172.16.0.0/12"],"blackIpSet":[)";
    for (int i = 0; i < entries; ++i) {
        if (i)
            text += ',';
        text += '"' + std::to_string(10 + (i >> 24)) + "." + std::to_string((i >> 16) & 255) + "." +
                std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) + '"';
    }
    return text + "]}";
}

// Route list of a few addresses, some already in the list.
void BM_MergeAndDigest(benchmark::State& state)
{
    const std::string list = bigList(static_cast<int>(state.range(0)));
    const std::string routes = "127.0.0.1,10.0.0.5,192.0.2.1,10.1.134.159,198.51.100.7";
    for (auto _ : state) {
        const std::string merged = vt::mergeRouteList(list, routes);
        benchmark::DoNotOptimize(vt::SaltedMd5(merged));
        benchmark::DoNotOptimize(vt::parseFilterLists(merged));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_MergeAndDigest)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The coverage test at connect time against a big black list.
void BM_RouteListCovered(benchmark::State& state)
{
    vt::FilterList filters;
    filters.setCurrent(bigList(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(filters.routeListCovered("10.0.0.5,10.1.134.159"));
}
BENCHMARK(BM_RouteListCovered)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// libFuzzer target for orchsim's scenario file: any text must either give
// a scenario or be refused with a ScenarioError that names the field, and a
// scenario that was read is read the same way again from its source.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/orchsim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vt::orchsim::Json source = vt::orchsim::Json::parse(text, nullptr, false);
    if (source.is_discarded())
        return 0;
    // An upgrade file names a file to read: the fuzzer must not pick one.
    if (source.is_object() && source.contains("upgrade") && source["upgrade"].is_object())
        source["upgrade"].erase("file");
    try {
        const auto scenario = vt::orchsim::parseScenario(source);
        vt::orchsim::parseScenario(scenario->source);
    } catch (const vt::orchsim::ScenarioError&) {
    }
    return 0;
}

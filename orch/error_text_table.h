// The error-text tables of the orchestrator's resource, as ServerResult
// keeps them for the process: texts and client-version-low flags by code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vt {

struct ErrorTextEntry {
    std::string english;
    std::string chinese;
    bool clientVersionLow = false;
};

struct ErrorTextTable {
    std::string version;
    std::unordered_map<int32_t, ErrorTextEntry> entries;
};

// Parses a resource text: a JSON array of objects with "error_Code", "en",
// "cn" and "clientVersionLow". Cut into objects at every "},"; double quotes
// are removed from the texts, which are then trimmed; a later object with
// the same code replaces an earlier one, an object without "error_Code" is
// skipped. False (and `table` untouched) when the text is not an array, or
// when none of its objects has a code.
bool ParseErrorTextResource(std::string_view text, ErrorTextTable& table);

// The loaded tables, or null while none is loaded. The pointer stays valid
// for its holder even when the tables are replaced meanwhile.
std::shared_ptr<const ErrorTextTable> CurrentErrorTexts();
void ReplaceErrorTexts(std::shared_ptr<const ErrorTextTable> table);

}  // namespace vt

// Numbered texts ("string N"): the per-language tables res/strings/en.tsv
// and res/strings/zh_CN.tsv, and the UI language that picks between them.
//
// File format (UTF-8): one text per line, "<number><TAB><text>". The text is
// printf-style where the caller formats it; "\n", "\t" and "\\" in it stand
// for a line feed, a tab and a backslash. Empty lines and lines starting with
// '#' are ignored, as are lines without a number and a tab.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt {

inline constexpr uint32_t kLangEnglish = 1033;
inline constexpr uint32_t kLangChinese = 2052;

// The UI language, chosen once at start: 2052 selects the Chinese texts,
// anything else English. Default 1033.
void setUiLanguage(uint32_t langId);
uint32_t uiLanguage();

class StringTable {
public:
    // Parses tsv content; malformed lines are skipped.
    static StringTable parse(std::string_view content);
    // Reads and parses a file; a missing or unreadable file gives an empty table.
    static StringTable load(const std::filesystem::path& file);

    std::optional<std::string> find(uint32_t number) const;
    // Adds the texts of `other` whose numbers this table does not have.
    void merge(const StringTable& other);
    size_t size() const { return texts_.size(); }
    // Every number of the table, in ascending order.
    std::vector<uint32_t> numbers() const;

private:
    std::unordered_map<uint32_t, std::string> texts_;
};

// The text of string `number` in the UI language, the English one when that
// language has none, and nothing when no table has it.
std::optional<std::string> numberedText(uint32_t number);
// The same, "" when no table has it; and printf-filled.
std::string NumberedText(uint32_t number);
std::string NumberedTextFormat(uint32_t number, ...);

// Replaces the process's tables with those of `folder`: en.tsv and
// zh_CN.tsv, each followed by its area files (en-<area>.tsv, ...).
// Without a call, the tables of platform::resourceFolder()/"strings" are
// loaded on first use.
void loadStringTables(const std::filesystem::path& folder);

}  // namespace vt

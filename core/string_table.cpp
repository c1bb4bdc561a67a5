/*
 * Loads the numbered-text tables of both languages from tsv files, keeps one shared snapshot for
 * the process and looks texts up by number in the UI language. currentTables reads the default
 * folder on first use, and loadStringTables replaces the snapshot. Readers copy the shared_ptr
 * under the mutex and then read without a lock, so a replacement never frees tables still in use.
 * The UI language is a separate atomic, read on every lookup.
 */
#include "core/string_table.h"

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "core/text.h"
#include "platform/folders.h"

namespace vt {

namespace {

struct Tables {
    StringTable english;
    StringTable chinese;
};

// Relaxed ordering suffices: the value is a single choice with no other data published alongside
// it.
std::atomic<uint32_t> g_uiLanguage{kLangEnglish};
std::mutex g_tablesMutex;
std::shared_ptr<const Tables> g_tables;  // guarded by g_tablesMutex

// One language's table: "<lang>.tsv" and then the area files
// "<lang>-<area>.tsv" in name order; a number already present keeps its text.
StringTable readLanguage(const std::filesystem::path& folder, const std::string& lang)
{
    // The base file is read first and merge never overwrites, so its texts win over any area file;
    // a missing base file just gives an empty start.
    StringTable table = StringTable::load(folder / (lang + ".tsv"));
    std::vector<std::filesystem::path> areas;
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder yield no area files instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(lang + "-") && name.ends_with(".tsv"))
            areas.push_back(entry.path());
    }
    // Sorted by path, so the earliest area name wins a number present in several area files, e.g.
    // en-a.tsv over en-b.tsv.
    std::sort(areas.begin(), areas.end());
    for (const auto& area : areas)
        table.merge(StringTable::load(area));
    return table;
}

std::shared_ptr<const Tables> readTables(const std::filesystem::path& folder)
{
    auto tables = std::make_shared<Tables>();
    tables->english = readLanguage(folder, "en");
    tables->chinese = readLanguage(folder, "zh_CN");
    return tables;
}

std::shared_ptr<const Tables> currentTables()
{
    std::lock_guard<std::mutex> guard(g_tablesMutex);
    // The first caller loads under the lock, so concurrent first lookups read the files only once.
    if (!g_tables)
        g_tables = readTables(platform::resourceFolder() / "strings");
    return g_tables;
}

std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text is copied as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[i + 1]) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:  // not an escape: keep both characters
            out += text[i];
            continue;
        }
        ++i;
    }
    return out;
}

}  // namespace

void setUiLanguage(uint32_t langId) { g_uiLanguage.store(langId, std::memory_order_relaxed); }

uint32_t uiLanguage() { return g_uiLanguage.load(std::memory_order_relaxed); }

StringTable StringTable::parse(std::string_view content)
{
    if (content.substr(0, 3) == "\xEF\xBB\xBF")  // UTF-8 byte-order mark
        content.remove_prefix(3);
    StringTable table;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        uint32_t number = 0;
        // The number must fill everything before the tab: "12 " or "-1" fail, as does a number
        // above the uint32_t range.
        const auto [numberEnd, error] = std::from_chars(line.data(), line.data() + tab, number);
        if (error != std::errc() || numberEnd != line.data() + tab)
            continue;
        // Within one file a later line with the same number replaces the earlier one; only merge
        // keeps the first.
        table.texts_[number] = unescape(line.substr(tab + 1));
    }
    return table;
}

StringTable StringTable::load(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(content);
}

void StringTable::merge(const StringTable& other)
{
    // emplace leaves an existing number unchanged, which is what gives earlier tables precedence.
    for (const auto& [number, text] : other.texts_)
        texts_.emplace(number, text);
}

std::optional<std::string> StringTable::find(uint32_t number) const
{
    const auto found = texts_.find(number);
    if (found == texts_.end())
        return std::nullopt;
    return found->second;
}

std::vector<uint32_t> StringTable::numbers() const
{
    std::vector<uint32_t> out;
    out.reserve(texts_.size());
    for (const auto& entry : texts_)
        out.push_back(entry.first);
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> numberedText(uint32_t number)
{
    const auto tables = currentTables();
    if (uiLanguage() == kLangChinese) {
        // A Chinese lookup that misses falls through to English; any other language goes to
        // English directly.
        if (auto text = tables->chinese.find(number))
            return text;
    }
    return tables->english.find(number);
}

void loadStringTables(const std::filesystem::path& folder)
{
    // The files are read before the lock is taken, so lookups are not blocked during the read.
    auto tables = readTables(folder);
    std::lock_guard<std::mutex> guard(g_tablesMutex);
    g_tables = std::move(tables);
}

std::string NumberedText(uint32_t number) { return numberedText(number).value_or(std::string()); }

std::string NumberedTextFormat(uint32_t number, ...)
{
    const auto pattern = numberedText(number);
    // With no text the variadic arguments are never read and "" is returned.
    if (!pattern)
        return {};
    va_list args;
    va_start(args, number);
    std::string text = formatV(pattern->c_str(), args);
    va_end(args);
    return text;
}

}  // namespace vt

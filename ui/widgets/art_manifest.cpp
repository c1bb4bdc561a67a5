/*
 * Turns the artwork manifest text into one ArtEntry per image and substitutes an entry's key=value
 * pairs into SVG text. parse() splits each line into fields, lets expand() cut the path into
 * prefix, members and suffix, reads sizes with parseSizes() and checks both paths with safePath().
 * It records a numbered error for each line it skips and keeps going.
 */
#include "ui/widgets/art_manifest.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "ui/widgets/skin_metrics.h"

namespace vt::ui {

namespace {

std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
}

// Empty parts are kept: "" gives one empty part, and "16,,24" or a trailing comma gives one too,
// which parseSizes and the bracket check reject.
std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// Each part must be a whole decimal from 1 to 4096 with nothing after it ("18x" and "0" fail), and
// one bad part rejects the whole list.
std::optional<std::vector<int>> parseSizes(std::string_view text)
{
    std::vector<int> sizes;
    for (const auto& part : splitList(text)) {
        int value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || value <= 0 || value > 4096)
            return std::nullopt;
        sizes.push_back(value);
    }
    return sizes;
}

struct Expansion {
    std::string prefix, suffix;
    std::vector<std::string> members;  // empty: no expansion
};

std::optional<Expansion> expand(const std::string& path)
{
    Expansion expansion;
    auto takeSet = [&](size_t at, size_t length, std::vector<std::string> members) {
        expansion.prefix = path.substr(0, at);
        expansion.suffix = path.substr(at + length);
        expansion.members = std::move(members);
    };
    // Only one expansion is taken, tried as {dx}, {d}, then brackets; "icons/[a,b].png" gives
    // prefix "icons/", members a and b, suffix ".png".
    if (const size_t at = path.find("{dx}"); at != std::string::npos) {
        std::vector<std::string> members;
        for (int d = 0; d < 5; ++d)
            members.emplace_back(waveBannerSuffix(d));
        takeSet(at, 4, members);
    } else if (const size_t at2 = path.find("{d}"); at2 != std::string::npos) {
        std::vector<std::string> members;
        for (int d = 0; d < 5; ++d)
            members.emplace_back(densitySuffix(d));
        takeSet(at2, 3, members);
    } else if (const size_t open = path.find('['); open != std::string::npos) {
        const size_t close = path.find(']', open);
        if (close == std::string::npos)
            return std::nullopt;
        auto members = splitList(std::string_view(path).substr(open + 1, close - open - 1));
        for (const auto& member : members) {
            if (member.empty())
                return std::nullopt;
        }
        takeSet(open, close - open + 1, members);
    }
    // A second expansion left in the prefix or suffix rejects the line; when nothing matched, both
    // are empty and members stay empty, meaning one image.
    if (expansion.prefix.find_first_of("{}[]") != std::string::npos ||
        expansion.suffix.find_first_of("{}[]") != std::string::npos)
        return std::nullopt;  // one expansion per line
    return expansion;
}

bool safePath(std::string_view path)
{
    return !path.empty() && path.front() != '/' && path.find("..") == std::string_view::npos &&
           path.find('\\') == std::string_view::npos;
}

}  // namespace

ArtManifest ArtManifest::parse(std::string_view text)
{
    ArtManifest manifest;
    std::istringstream stream{std::string(text)};
    std::string line;
    int number = 0;
    // number counts every line, blank and comment lines included, so error messages match the
    // file's line numbers.
    while (std::getline(stream, line)) {
        ++number;
        const auto fields = splitFields(line);
        if (fields.empty() || fields[0][0] == '#')
            continue;
        auto fail = [&](const std::string& why) {
            manifest.errors.push_back("line " + std::to_string(number) + ": " + why);
        };
        if (fields.size() < 4) {
            fail("expected path, source, width and height");
            continue;
        }
        const auto expansion = expand(fields[0]);
        const auto widths = parseSizes(fields[2]);
        const auto heights = parseSizes(fields[3]);
        if (!expansion || !widths || !heights || !safePath(fields[0]) || !safePath(fields[1])) {
            fail("malformed path or size");
            continue;
        }
        std::vector<std::pair<std::string, std::string>> params;
        bool paramsOk = true;
        // Only the first '=' splits, so a value may be empty or hold '='; an empty key rejects the
        // line.
        for (size_t i = 4; i < fields.size(); ++i) {
            const size_t eq = fields[i].find('=');
            if (eq == std::string::npos || eq == 0) {
                paramsOk = false;
                break;
            }
            params.emplace_back(fields[i].substr(0, eq), fields[i].substr(eq + 1));
        }
        if (!paramsOk) {
            fail("malformed key=value");
            continue;
        }
        // Example: "[a,b,c]" with widths "16,18,24" and heights "16,16,16" gives 16×16, 18×16 and
        // 24×16. A one-size list counts as unlisted, and a list beside a single size fails the
        // count check.
        const size_t count = expansion->members.empty() ? 1 : expansion->members.size();
        const bool listed = widths->size() > 1 || heights->size() > 1;
        if (listed && (widths->size() != count || heights->size() != count)) {
            fail("size lists must have one size per member");
            continue;
        }
        if (!listed && count > 5) {
            fail("a set without size lists has at most five members");
            continue;
        }
        for (size_t i = 0; i < count; ++i) {
            ArtEntry entry;
            entry.path = expansion->members.empty() ? fields[0]
                                                    : expansion->prefix + expansion->members[i] + expansion->suffix;
            entry.source = fields[1];
            if (listed) {
                entry.width = (*widths)[i];
                entry.height = (*heights)[i];
            } else {
                // A single image keeps its written size; set members multiply it by
                // densityFactor(i), and lround rounds halves away from zero.
                const double factor = count == 1 ? 1.0 : densityFactor(static_cast<int>(i));
                entry.width = static_cast<int>(std::lround(widths->front() * factor));
                entry.height = static_cast<int>(std::lround(heights->front() * factor));
            }
            entry.params = params;
            manifest.entries.push_back(std::move(entry));
        }
    }
    return manifest;
}

// Returns the first entry with that path, so when two lines produce the same path the earlier one
// wins; nullptr if none does.
const ArtEntry* ArtManifest::find(std::string_view path) const
{
    for (const auto& entry : entries) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

std::string applyArtParams(std::string_view svg, const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string out;
    out.reserve(svg.size());
    size_t i = 0;
    while (i < svg.size()) {
        // Example: with ink=red, "fill:var(--ink, #000)" becomes "fill:red"; without it, the
        // fallback with its leading blanks stripped gives "fill:#000".
        const size_t at = svg.find("var(--", i);
        if (at == std::string_view::npos) {
            out.append(svg.substr(i));
            break;
        }
        // The first ')' after the var ends it, and a comma counts only before that ')'; with no
        // ')' the rest is copied unchanged.
        const size_t close = svg.find(')', at);
        const size_t comma = svg.find(',', at);
        if (close == std::string_view::npos) {
            out.append(svg.substr(i));
            break;
        }
        out.append(svg.substr(i, at - i));
        const size_t keyEnd = comma != std::string_view::npos && comma < close ? comma : close;
        const std::string_view key = svg.substr(at + 6, keyEnd - at - 6);
        std::string_view fallback;
        if (keyEnd < close)
            fallback = svg.substr(keyEnd + 1, close - keyEnd - 1);
        while (!fallback.empty() && fallback.front() == ' ')
            fallback.remove_prefix(1);
        std::string_view value = fallback;
        // Every pair is checked, so for a key given twice the last value wins; a var with neither
        // value nor fallback becomes empty.
        for (const auto& [name, given] : params) {
            if (name == key)
                value = given;
        }
        out.append(value);
        i = close + 1;
    }
    return out;
}

}  // namespace vt::ui

#include "core/json_reader.h"

#include <limits>
#include <optional>

namespace vt {

namespace {

constexpr size_t npos = std::string_view::npos;

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kWhite = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kWhite);
    if (first == npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

// Offset just past the key text of its first occurrence that has a double
// quote on both sides, or npos. Unquoted occurrences (part of a longer key
// or of a string value) are skipped. Searching for the key itself rather
// than its quoted form is much faster: quotes are everywhere in a reply,
// the key's first letter is not.
size_t findKeyEnd(std::string_view json, std::string_view key)
{
    size_t from = 0;
    while (from <= json.size()) {
        const size_t pos = json.find(key, from);
        if (pos == npos)
            return npos;
        const size_t end = pos + key.size();
        if (pos > 0 && json[pos - 1] == '"' && end < json.size() && json[end] == '"')
            return end;
        from = pos + 1;
    }
    return npos;
}

// The text from `offset` characters past the key up to (not including) the
// first `endA` after that, or failing that the first `endB`.
std::optional<std::string_view> valueText(std::string_view json, std::string_view key, size_t offset,
                                          std::string_view endA, std::string_view endB)
{
    const size_t keyEnd = findKeyEnd(json, key);
    if (keyEnd == npos || json.size() - keyEnd < offset)
        return std::nullopt;
    const size_t start = keyEnd + offset;
    size_t end = json.find(endA, start);
    if (end == npos)
        end = json.find(endB, start);
    if (end == npos)
        return std::nullopt;
    return json.substr(start, end - start);
}

// Past `":"` for strings, past `":` for numbers and booleans.
constexpr size_t kStringOffset = 3;
constexpr size_t kScalarOffset = 2;

std::optional<std::string_view> scalarText(std::string_view json, std::string_view key)
{
    const auto value = valueText(json, key, kScalarOffset, ",", "}");
    if (!value)
        return std::nullopt;
    return trimmed(*value);
}

// Leading sign, then decimal digits up to the first non-digit; saturates at
// the limits of T. No digit gives nullopt.
template <typename T>
std::optional<T> parseDecimal(std::string_view text)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const size_t digitsStart = pos;
    // Accumulate towards the sign so that the minimum is reachable.
    T value = 0;
    bool saturated = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        if (saturated)
            continue;
        const T digit = static_cast<T>(text[pos] - '0');
        if (negative) {
            if (value < (std::numeric_limits<T>::min() + digit) / 10) {
                value = std::numeric_limits<T>::min();
                saturated = true;
            } else {
                value = static_cast<T>(value * 10 - digit);
            }
        } else {
            if (value > (std::numeric_limits<T>::max() - digit) / 10) {
                value = std::numeric_limits<T>::max();
                saturated = true;
            } else {
                value = static_cast<T>(value * 10 + digit);
            }
        }
    }
    if (pos == digitsStart)
        return std::nullopt;
    return value;
}

template <typename T>
T intValue(std::string_view json, std::string_view key, T def)
{
    const auto text = scalarText(json, key);
    if (!text)
        return def;
    return parseDecimal<T>(*text).value_or(def);
}

}  // namespace

std::string JsonGetString(std::string_view json, std::string_view key, std::string_view def)
{
    const auto value = valueText(json, key, kStringOffset, "\",", "\"}");
    return std::string(value ? trimmed(*value) : def);
}

int32_t JsonGetInt(std::string_view json, std::string_view key, int32_t def)
{
    return intValue<int32_t>(json, key, def);
}

int64_t JsonGetInt64(std::string_view json, std::string_view key, int64_t def)
{
    return intValue<int64_t>(json, key, def);
}

bool JsonGetBool(std::string_view json, std::string_view key, bool def)
{
    const auto text = scalarText(json, key);
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return def;
}

std::string JsonGetArrayText(std::string_view json, std::string_view key, std::string_view def)
{
    const size_t keyEnd = findKeyEnd(json, key);
    if (keyEnd == npos)
        return std::string(def);
    const size_t open = json.find('[', keyEnd);
    if (open == npos)
        return std::string(def);
    const size_t close = json.find(']', open + 1);
    if (close == npos)
        return std::string(def);
    return std::string(json.substr(open + 1, close - open - 1));
}

std::vector<std::string> JsonGetObjectList(std::string_view json, std::string_view key,
                                           const std::vector<std::string>& def)
{
    const size_t keyEnd = findKeyEnd(json, key);
    if (keyEnd == npos)
        return def;
    const size_t open = json.find('[', keyEnd);
    if (open == npos)
        return def;
    // An array that closes before any object opens holds no objects.
    const size_t firstBrace = json.find('{', open + 1);
    const size_t firstClose = json.find(']', open + 1);
    if (firstBrace == npos || (firstClose != npos && firstClose < firstBrace))
        return {};
    const size_t last = json.find("}]", firstBrace);  // the array's last "}"
    if (last == npos)
        return def;

    std::vector<std::string> objects;
    size_t pos = firstBrace;
    while (pos < last) {
        const size_t begin = json.find('{', pos);
        if (begin == npos || begin >= last)
            break;
        const size_t end = json.find('}', begin + 1);  // at most `last`
        objects.emplace_back(json.substr(begin, end - begin + 1));
        pos = end + 1;
    }
    return objects;
}

std::string JsonGetLongString(std::string_view json, std::string_view key, std::string_view def)
{
    const auto value = valueText(json, key, kStringOffset, "\",\"", "\"]");
    return std::string(value ? trimmed(*value) : def);
}

}  // namespace vt

/*
 * Builds and parses the tunnel protocol's text messages. encodeTunnelMessage checks every key and
 * value before writing anything. decodeTunnelMessage takes one message off the front of a received
 * buffer and reports the bytes it used, so the caller can drop them and decode the next one.
 */
#include "platform/linux/tunnel_protocol.h"

namespace vt::platform {

namespace {

// Verbs and keys are 1 to 32 ASCII letters, digits or underscores, so none can hold '=' or a line
// break.
bool isKey(std::string_view key)
{
    if (key.empty() || key.size() > 32)
        return false;
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

}  // namespace

std::string TunnelMessage::get(const std::string& key) const
{
    for (const auto& [name, value] : fields) {
        if (name == key)
            return value;
    }
    return {};
}

bool TunnelMessage::has(const std::string& key) const
{
    for (const auto& field : fields) {
        if (field.first == key)
            return true;
    }
    return false;
}

bool isTunnelValue(std::string_view value)
{
    // The explicit length 3 puts the NUL into the set; without it the set would stop at the NUL.
    return value.size() <= kTunnelValueMax && value.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool encodeTunnelMessage(const TunnelMessage& message, std::string& out)
{
    if (!isKey(message.verb))
        return false;
    std::string text = message.verb + "\n";
    for (const auto& [key, value] : message.fields) {
        if (!isKey(key) || !isTunnelValue(value))
            return false;
        text += key + "=" + value + "\n";
    }
    text += "\n";
    if (text.size() > kTunnelMessageMax)
        return false;
    out = std::move(text);
    return true;
}

TunnelDecode decodeTunnelMessage(std::string_view buffer, TunnelMessage& out, size_t& consumed)
{
    // The first blank line ends the message: "LIST\n\n" gives end 4 and consumed 6.
    const size_t end = buffer.find("\n\n");
    if (end == std::string_view::npos)
        return buffer.size() >= kTunnelMessageMax ? TunnelDecode::Invalid : TunnelDecode::Incomplete;
    if (end + 2 > kTunnelMessageMax)
        return TunnelDecode::Invalid;
    TunnelMessage message;
    // Keeps the last line's newline, so every line ends in '\n' and each pass strips one.
    std::string_view rest = buffer.substr(0, end + 1);
    bool first = true;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
            return TunnelDecode::Invalid;
        if (first) {
            if (!isKey(line))
                return TunnelDecode::Invalid;
            message.verb = std::string(line);
            first = false;
            continue;
        }
        const size_t equals = line.find('=');
        // Splits at the first '=': keys never contain one, so any later '=' stays in the value.
        if (equals == std::string_view::npos || !isKey(line.substr(0, equals)) ||
            line.size() - equals - 1 > kTunnelValueMax)
            return TunnelDecode::Invalid;
        message.add(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    // On Incomplete or Invalid, out and consumed are left unchanged.
    out = std::move(message);
    consumed = end + 2;
    return TunnelDecode::Complete;
}

}  // namespace vt::platform

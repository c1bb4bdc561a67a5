// libFuzzer target for the reply reader and the escaping helpers: any
// input, however broken, must be read without touching memory outside it.
// Input layout: the first byte gives the key length (modulo 32), then the
// key, then the reply text. libFuzzer hands over a buffer of the exact
// size, so a read past the text is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orch/ipv4.h"
#include "core/json_reader.h"
#include "core/text_escape.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool isControlByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t keyLength = data[0] % 32;
    if (size - 1 < keyLength)
        return 0;
    const std::string_view key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::string_view json(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);

    // A found string value is a piece of the reply.
    const std::string value = vt::JsonGetString(json, key, "\x01");
    require(value == "\x01" || json.find(value) != std::string_view::npos);
    const std::string longValue = vt::JsonGetLongString(json, key, "\x01");
    require(longValue == "\x01" || json.find(longValue) != std::string_view::npos);
    const std::string array = vt::JsonGetArrayText(json, key, "\x01");
    require(array == "\x01" || json.find(array) != std::string_view::npos);
    for (const std::string& object : vt::JsonGetObjectList(json, key))
        require(object.size() >= 2 && object.front() == '{' && object.back() == '}');
    vt::JsonGetInt(json, key, -1);
    vt::JsonGetInt64(json, key, -1);
    vt::JsonGetBool(json, key, false);

    // No control byte survives the escapes, and every quote is escaped.
    const std::string escaped = vt::JsonEscape(json);
    for (size_t i = 0; i < escaped.size(); ++i) {
        require(!isControlByte(escaped[i]));
        if (escaped[i] == '"' || escaped[i] == '/') {
            size_t backslashes = 0;
            for (size_t j = i; j > 0 && escaped[j - 1] == '\\'; --j)
                ++backslashes;
            require(backslashes % 2 == 1);
        }
    }
    for (const char c : vt::StripControlChars(json))
        require(!isControlByte(c));
    const std::string url = vt::UrlEscape(json);
    require(url.find_first_of(" \"[\\]^{|}:") == std::string::npos);

    if (vt::IsIpv4Literal(json))
        require(json.find_first_not_of("0123456789.") == std::string_view::npos);
    return 0;
}

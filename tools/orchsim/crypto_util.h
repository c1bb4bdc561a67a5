// Small OpenSSL helpers: Base64 as the client speaks it, MD5 digests in
// lower-case hexadecimal, and random identifiers from the OS CSPRNG.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::orchsim {

std::string base64Encode(std::string_view bytes);
// Standard alphabet with "=" padding; nullopt for anything else.
std::optional<std::string> base64Decode(std::string_view text);
std::string md5Hex(std::string_view bytes);
// `bytes` random bytes as 2 × bytes hexadecimal characters.
std::string randomHex(size_t bytes);
// A random RFC 4648 Base32 secret of `characters` characters.
std::string randomBase32(size_t characters);

} // namespace vt::orchsim

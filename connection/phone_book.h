// The private phone book "ras.pbk" in the data folder: an INI-style file in
// which every "[name]" section is one entry and every "Key=Value" line one
// of its properties. The client writes its one entry "PEXLIN" before every
// dial; other sections are kept as they are. No secret is ever written here:
// the pre-shared key goes to the tunnel backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vt {

inline constexpr char kTunnelEntryName[] = "PEXLIN";
inline constexpr char kPhoneBookFileName[] = "ras.pbk";
inline constexpr size_t kPhoneBookPathMax = 260;

// The entry's properties, in the order they are written.
struct PhoneBookEntry {
    std::string gateway;            // the local phone number: the gateway address
    bool whiteListInForce = false;  // a non-empty white list: no default route through the tunnel
    std::vector<std::pair<std::string, std::string>> properties() const;
};

// The data folder followed by "ras.pbk".
std::filesystem::path PhoneBookPath();

// True for a gateway the entry may name: a host name or address made of
// letters, digits, ".", "-", ":" and "_" (nothing that could end a line or
// open a section).
bool IsValidGatewayText(const std::string& gateway);

// Writes (replaces) the section `name`. 0, or a platform error number: 87
// for a gateway that is not valid, 206 for a path longer than 260
// characters, else the error of the file write. The file is replaced whole
// (written beside it, then renamed).
uint32_t WritePhoneBookEntry(const std::filesystem::path& phoneBook, const std::string& name,
                             const PhoneBookEntry& entry);

}  // namespace vt

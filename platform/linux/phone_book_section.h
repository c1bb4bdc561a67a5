// Reading one "[entry]" section of the INI-style phone book that the client
// writes (connection/phone_book.h): its "Key=Value" lines.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vt::platform {

// False when the file cannot be read or has no such section.
bool readPhoneBookSection(const std::filesystem::path& phoneBook, const std::string& entryName,
                          std::map<std::string, std::string>& properties);

}  // namespace vt::platform

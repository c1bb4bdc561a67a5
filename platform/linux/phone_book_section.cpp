/*
 * Collects the Key=Value lines of every section whose header is exactly "[entryName]" into the
 * map, merging repeated sections.
 */
#include "platform/linux/phone_book_section.h"

#include <fstream>

namespace vt::platform {

bool readPhoneBookSection(const std::filesystem::path& phoneBook, const std::string& entryName,
                          std::map<std::string, std::string>& properties)
{
    std::ifstream in(phoneBook);
    if (!in)
        return false;
    bool inside = false;
    bool found = false;
    std::string line;
    while (std::getline(in, line)) {
        // Drops a carriage return left by CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + entryName + "]";
            found = found || inside;
            continue;
        }
        // Splits at the first '=', so "Host=a=b" stores "a=b" under "Host"; entries already in the
        // map are kept unless overwritten.
        const size_t equals = line.find('=');
        if (inside && equals != std::string::npos)
            properties[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return found;
}

}  // namespace vt::platform

// The client log file as UTF-8 text (the file is UTF-16LE after its byte
// order mark), for tests that look for what was logged.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "core/client_log.h"
#include "core/text.h"

namespace vt::test {

inline std::string clientLogText()
{
    std::ifstream in(ClientLog::logFilePath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    return toUtf8(units);
}

// How often `text` stands in the client log.
inline size_t clientLogCount(const std::string& text)
{
    const std::string log = clientLogText();
    size_t found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++found;
    return found;
}

}  // namespace vt::test

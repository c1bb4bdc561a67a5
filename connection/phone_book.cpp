/*
 * Writes one section of the INI-style phone book: its properties come from PhoneBookEntry and
 * every other section is kept. The old file is read and the lines of the named section are
 * dropped. The new section is appended, the text is written to a ".new" file beside the phone
 * book, and that file is renamed over it. Results: 0, 87 for an invalid gateway, 206 for a long
 * path, 29 for any write fault.
 */
#include "connection/phone_book.h"

#include <cstdio>
#include <sstream>

#include "core/client_log.h"
#include "platform/folders.h"

namespace vt {

std::vector<std::pair<std::string, std::string>> PhoneBookEntry::properties() const
{
    std::string options = "RequireEncryptedPw";
    // With whiteListInForce false: Options "RequireEncryptedPw,RemoteDefaultGateway", Options2
    // "UsePreSharedKey,IPv4ExplicitMetric"; with it true the default gateway is dropped and
    // DisableClassBasedStaticRoute is added.
    if (!whiteListInForce)
        options += ",RemoteDefaultGateway";
    std::string options2 = "UsePreSharedKey,IPv4ExplicitMetric";
    if (whiteListInForce)
        options2 += ",DisableClassBasedStaticRoute";
    return {
        {"EntryType", "Vpn"},
        {"NetworkProtocols", "Ip"},
        {"EncryptionType", "Optional"},
        {"PhoneNumber", gateway},
        {"DeviceType", "vpn"},
        {"VpnStrategy", "L2tpOnly"},
        {"Options", options},
        {"Options2", options2},
        {"IPv4InterfaceMetric", "1"},
        {"NetworkOutageTime", "60"},
    };
}

std::filesystem::path PhoneBookPath() { return ClientLog::dataFolder() / kPhoneBookFileName; }

bool IsValidGatewayText(const std::string& gateway)
{
    if (gateway.empty() || gateway.size() > 253)
        return false;
    for (const char c : gateway) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == ':' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

uint32_t WritePhoneBookEntry(const std::filesystem::path& phoneBook, const std::string& name,
                             const PhoneBookEntry& entry)
{
    if (!IsValidGatewayText(entry.gateway))
        return 87;
    if (phoneBook.native().size() > kPhoneBookPathMax)
        return 206;

    // Keep every other section as it stands.
    std::string kept;
    // A missing or unreadable file leaves kept empty, so the result holds only this section.
    if (std::FILE* in = platform::openPrivateFile(phoneBook, "rb")) {
        std::string content;
        char buffer[4096];
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, in))
            content.append(buffer, got);
        std::fclose(in);
        std::istringstream lines(content);
        bool skipping = false;
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.front() == '[')
                skipping = line == "[" + name + "]" || line == "[" + name + "]\r";
            if (!skipping)
                kept += line + "\n";
        }
    }
    std::ostringstream text;
    text << kept;
    // Each kept line ends in "\n", so one more newline leaves a blank line before the new header.
    if (!kept.empty() && (kept.size() < 2 || kept.substr(kept.size() - 2) != "\n\n"))
        text << "\n";
    text << "[" << name << "]\n";
    for (const auto& [key, value] : entry.properties())
        text << key << "=" << value << "\n";

    std::error_code error;
    std::filesystem::create_directories(phoneBook.parent_path(), error);
    const std::filesystem::path partial = phoneBook.string() + ".new";
    {
        // This user's own file (0600, never through a link): the phone book
        // names the gateway and the tunnel's user.
        std::FILE* out = platform::openPrivateFile(partial, "wb");
        if (!out)
            return 29;  // a write fault
        const std::string content = text.str();
        const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
        if (std::fclose(out) != 0 || !written) {
            std::filesystem::remove(partial, error);
            return 29;
        }
    }
    // The rename replaces the old file in one step; on failure the ".new" file is removed and 29
    // returned.
    std::filesystem::rename(partial, phoneBook, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return 29;
    }
    return 0;
}

}  // namespace vt

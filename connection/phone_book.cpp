#include "connection/phone_book.h"

#include <fstream>
#include <sstream>

#include "core/client_log.h"

namespace vt {

std::vector<std::pair<std::string, std::string>> PhoneBookEntry::properties() const
{
    std::string options = "RequireEncryptedPw";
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
    if (std::ifstream in{phoneBook}) {
        bool skipping = false;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.front() == '[')
                skipping = line == "[" + name + "]" || line == "[" + name + "]\r";
            if (!skipping)
                kept += line + "\n";
        }
    }
    std::ostringstream text;
    text << kept;
    if (!kept.empty() && (kept.size() < 2 || kept.substr(kept.size() - 2) != "\n\n"))
        text << "\n";
    text << "[" << name << "]\n";
    for (const auto& [key, value] : entry.properties())
        text << key << "=" << value << "\n";

    std::error_code error;
    std::filesystem::create_directories(phoneBook.parent_path(), error);
    const std::filesystem::path partial = phoneBook.string() + ".new";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.flush();
        if (!out)
            return 29;  // a write fault
    }
    std::filesystem::rename(partial, phoneBook, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return 29;
    }
    return 0;
}

}  // namespace vt

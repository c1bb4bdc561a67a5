// libFuzzer target for what the tunnel's side reads: the helper's request
// decoder (anything on its socket), the phone book file (read, and written
// back keeping its other sections), and the output of `ip -o route get` and
// `ip -o xfrm policy list` that the helper parses. Input layout: the first
// byte picks the reader (modulo 4), the rest is its text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "connection/phone_book.h"
#include "platform/linux/phone_book_section.h"
#include "platform/linux/tunnel_protocol.h"
#include "tools/tunneld/routes.h"
#include "tools/tunneld/security_associations.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Messages one after the other, as the helper reads its socket; each
// complete one encodes again to a text that decodes to the same message.
void checkTunnelMessages(std::string_view buffer)
{
    while (!buffer.empty()) {
        vt::platform::TunnelMessage message;
        size_t consumed = 0;
        const vt::platform::TunnelDecode result = vt::platform::decodeTunnelMessage(buffer, message, consumed);
        if (result != vt::platform::TunnelDecode::Complete)
            return;
        require(consumed > 0 && consumed <= buffer.size());
        std::string again;
        if (vt::platform::encodeTunnelMessage(message, again)) {
            vt::platform::TunnelMessage back;
            size_t backConsumed = 0;
            require(vt::platform::decodeTunnelMessage(again, back, backConsumed) == vt::platform::TunnelDecode::Complete);
            require(backConsumed == again.size() && back.verb == message.verb && back.fields == message.fields);
        }
        buffer.remove_prefix(consumed);
    }
}

std::filesystem::path phoneBookFile()
{
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vt-fuzz-" + std::to_string(::getpid()) + "-ras.pbk");
    return file;
}

void checkPhoneBook(std::string_view content)
{
    const std::filesystem::path file = phoneBookFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::map<std::string, std::string> properties;
    (void)vt::platform::readPhoneBookSection(file, vt::kTunnelEntryName, properties);
    (void)vt::platform::readPhoneBookSection(file, "Other", properties);
    vt::PhoneBookEntry entry;
    entry.gateway = "192.0.2.7";
    if (vt::WritePhoneBookEntry(file, vt::kTunnelEntryName, entry) == 0) {
        properties.clear();
        require(vt::platform::readPhoneBookSection(file, vt::kTunnelEntryName, properties));
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

void checkRouteOutput(const std::string& output)
{
    std::string via;
    std::string device;
    if (vt::tunneld::parseRouteGet(output, via, device))
        require(!device.empty());
    std::string network;
    (void)vt::tunneld::parseRouteDestination(output, network);
}

void checkPolicyListing(const std::string& listing)
{
    for (const uint32_t reqid : {vt::tunneld::reqidFor(1), 1u})
        (void)vt::tunneld::policiesWithReqid(listing, reqid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        checkTunnelMessages(text);
        break;
    case 1:
        checkPhoneBook(text);
        break;
    case 2:
        checkRouteOutput(text);
        break;
    case 3:
        checkPolicyListing(text);
        break;
    }
    return 0;
}

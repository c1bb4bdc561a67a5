// Linux side of the host-info port: SMBIOS texts from /sys/class/dmi/id,
// /etc/machine-id, gethostname, getifaddrs, os-release and uname, getrandom.
#include "platform/host_info.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/error_codes.h"

namespace vt::platform {

namespace {

// The sysfs folder whose attribute files hold the firmware texts that readFirmwareField reads.
constexpr const char* kDmiFolder = "/sys/class/dmi/id";

// The error number of the call that just failed (never 0).
uint32_t lastError()
{
    // If the errno mapping yields 0, the generic failure code is used instead, so a failure is
    // never reported as success.
    uint32_t error = systemErrorFromErrno(errno);
    return error ? error : kErrorGenFailure;
}

// Strips whitespace from both ends. Empty or all-whitespace input yields an empty string.
std::string trimmed(std::string_view text)
{
    const char* space = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// Reads a small text file (sysfs attributes, machine-id, os-release).
uint32_t readSmallFile(const std::string& path, std::string& out, size_t limit = 64 * 1024)
{
    // Reads until end of file or until at least limit bytes are held, retrying on EINTR. A read
    // error clears out and returns the mapped code. The last read can overshoot by up to one
    // buffer, so the result is cut back to limit.
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    char buffer[4096];
    while (out.size() < limit) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            uint32_t error = lastError();
            ::close(fd);
            out.clear();
            return error;
        }
        if (got == 0)
            break;
        out.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (out.size() > limit)
        out.resize(limit);
    return 0;
}

// One os-release value: unquoted, or in single or double quotes where a
// backslash escapes the next character (double quotes only).
std::string osReleaseValue(std::string_view raw)
{
    // Quotes are removed only when the same quote opens and closes the value. In double quotes,
    // a\"b gives a"b, and a backslash just before the closing quote is kept. In single quotes,
    // backslashes stay as they are.
    std::string value = trimmed(raw);
    if (value.size() < 2)
        return value;
    char quote = value.front();
    if ((quote != '"' && quote != '\'') || value.back() != quote)
        return value;
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (quote == '"' && value[i] == '\\' && i + 2 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

void parseOsRelease(const std::string& text, LinuxReleaseFacts& facts)
{
    // Splits on newlines, including a last line without one. Lines that are empty, start with '#'
    // or hold no '=' are skipped, and keys other than the six below are ignored. A repeated key
    // overwrites the earlier value.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos || line.empty() || line.front() == '#')
            continue;
        std::string_view key = line.substr(0, equals);
        std::string value = osReleaseValue(line.substr(equals + 1));
        if (key == "ID")
            facts.id = value;
        else if (key == "VERSION_ID")
            facts.versionId = value;
        else if (key == "NAME")
            facts.name = value;
        else if (key == "VERSION")
            facts.version = value;
        else if (key == "PRETTY_NAME")
            facts.prettyName = value;
        else if (key == "VARIANT")
            facts.variant = value;
    }
}

// Maps each field to its sysfs attribute name. A value not listed gives an empty name.
const char* firmwareFile(FirmwareField field)
{
    switch (field) {
    case FirmwareField::ProductUuid:
        return "product_uuid";
    case FirmwareField::ProductName:
        return "product_name";
    case FirmwareField::BoardProduct:
        return "board_name";
    case FirmwareField::Manufacturer:
        return "sys_vendor";
    }
    return "";
}

class LinuxHostInfo final : public HostInfo {
public:
    // Only checks that the DMI folder exists, is a folder, and can be listed and entered. Nothing
    // is opened and no state is kept.
    uint32_t openFirmwareDescription() override
    {
        struct stat info {};
        if (::stat(kDmiFolder, &info) != 0)
            return lastError();
        if (!S_ISDIR(info.st_mode))
            return kErrorPathNotFound;
        return ::access(kDmiFolder, R_OK | X_OK) == 0 ? 0 : lastError();
    }

    uint32_t readFirmwareField(FirmwareField field, std::string& out) override
    {
        std::string raw;
        // Values are capped at 1024 bytes and trimmed, which removes the newline that ends sysfs
        // attribute text. On an error, out is emptied.
        uint32_t error = readSmallFile(std::string(kDmiFolder) + "/" + firmwareFile(field), raw, 1024);
        out = error ? std::string() : trimmed(raw);
        return error;
    }

    uint32_t readMachineId(std::string& out) override
    {
        std::string raw;
        // The D-Bus copy is read only when /etc/machine-id cannot be read. If both fail, the
        // second file's error is returned.
        uint32_t error = readSmallFile("/etc/machine-id", raw, 1024);
        if (error)
            error = readSmallFile("/var/lib/dbus/machine-id", raw, 1024);
        out = error ? std::string() : trimmed(raw);
        return error;
    }

    uint32_t readHostName(std::string& out) override
    {
        // One byte is held back from gethostname, so the zeroed buffer stays terminated even if a
        // long name is cut without a terminator.
        char name[257] = {};
        if (::gethostname(name, sizeof name - 1) != 0) {
            out.clear();
            return lastError();
        }
        out = name;
        return 0;
    }

    uint32_t listIpv4Addresses(std::vector<Ipv4Address>& out) override
    {
        out.clear();
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return lastError();
        // Only IPv4 entries are kept; entries without an address or of another family are skipped.
        // When no IPv4 netmask is given, the mask stays as default-constructed.
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            Ipv4Address address;
            // An alias label ("eth0:1") names its device before the colon.
            std::string device(entry->ifa_name ? entry->ifa_name : "");
            device = device.substr(0, device.find(':'));
            // if_nametoindex returns 0 for a name it does not know, and that 0 becomes the index.
            address.interfaceIndex = ::if_nametoindex(device.c_str());
            // memcpy copies the four bytes without reading through a cast pointer. The bytes stay
            // in network order.
            auto copy = [](const sockaddr* from, uint8_t (&to)[4]) {
                in_addr value{};
                std::memcpy(&value, &reinterpret_cast<const sockaddr_in*>(from)->sin_addr, sizeof value);
                std::memcpy(to, &value, 4);
            };
            copy(entry->ifa_addr, address.address);
            if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET)
                copy(entry->ifa_netmask, address.mask);
            out.push_back(address);
        }
        ::freeifaddrs(list);
        return 0;
    }

    OsFacts readOsFacts() override
    {
        OsFacts facts;
        facts.family = OsFamily::Linux;
        std::string text;
        // Only the first readable os-release file is parsed. If neither can be read, text is empty
        // and only the uname fields get filled.
        if (readSmallFile("/etc/os-release", text) != 0)
            readSmallFile("/usr/lib/os-release", text);
        parseOsRelease(text, facts.release);
        utsname names{};
        if (::uname(&names) == 0) {
            facts.release.kernelRelease = names.release;
            facts.release.machine = names.machine;
        }
        return facts;
    }

    uint32_t randomBytes(uint8_t* out, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            // getrandom may return fewer bytes than asked, so the loop fills from where it
            // stopped. A size of 0 returns 0 at once.
            ssize_t got = ::getrandom(out + done, size - done, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return lastError();
            done += static_cast<size_t>(got);
        }
        return 0;
    }
};

}  // namespace

// One object serves the whole process. Since C++11, the function-local static is built once, even
// under concurrent first calls.
HostInfo& defaultHostInfo()
{
    static LinuxHostInfo info;
    return info;
}

}  // namespace vt::platform

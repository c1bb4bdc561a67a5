#include "platform/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/folders.h"

namespace vt::platform {

namespace {

bool plainDesktopName(std::string_view name)
{
    constexpr std::string_view kSuffix = ".desktop";
    return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix &&
           name.find('/') == std::string_view::npos && name.front() != '.' &&
           name.find('\0') == std::string_view::npos;
}

bool sameContent(const std::filesystem::path& file, std::string_view content)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return current == content;
}

int writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

}  // namespace

std::filesystem::path executableFile()
{
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

std::filesystem::path applicationsFolder()
{
    if (auto data = appDataFolder())
        return *data / "applications";
    return {};
}

int installApplicationEntry(std::string_view fileName, std::string_view content, bool& changed)
{
    changed = false;
    if (!plainDesktopName(fileName))
        return EINVAL;
    const std::filesystem::path folder = applicationsFolder();
    if (folder.empty())
        return ENOENT;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return error.value();
    const std::filesystem::path target = folder / std::string(fileName);
    if (sameContent(target, content))
        return 0;

    std::string temporary = (folder / ("." + std::string(fileName) + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = writeAll(fd, content);
    if (result == 0 && ::fchmod(fd, 0644) != 0)
        result = errno;
    if (::close(fd) != 0 && result == 0)
        result = errno;
    if (result == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = errno;
    if (result != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    changed = true;
    return 0;
}

}  // namespace vt::platform

/*
 * Installs, reads and removes .desktop files in the per-user applications and autostart folders.
 * Each public call first checks that the file name is a plain ".desktop" name with no path parts,
 * then takes the folder from appDataFolder or configFolder, returning ENOENT when that folder is
 * unknown. An install is skipped when the file already holds the same bytes. Otherwise the new
 * content goes to a hidden temporary file in the same folder, which is renamed over the target, so
 * a reader sees the old or the new content and never a partial file. Results are errno values, 0
 * on success.
 */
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
    // Example: "app.desktop" passes; ".desktop" (not longer than the suffix), "a/b.desktop",
    // ".x.desktop" and a name holding a NUL all fail.
    return name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix &&
           name.find('/') == std::string_view::npos && name.front() != '.' &&
           name.find('\0') == std::string_view::npos;
}

bool sameContent(const std::filesystem::path& file, std::string_view content)
{
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file counts as different, so the install goes on to write it.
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
            // After EINTR the write is retried; a short write drops the bytes already written and
            // loops on the rest.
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
    // An empty path when the link cannot be read.
    return error ? std::filesystem::path() : self;
}

std::filesystem::path applicationsFolder()
{
    if (auto data = appDataFolder())
        return *data / "applications";
    return {};
}

namespace {

int installEntry(const std::filesystem::path& folder, std::string_view fileName, std::string_view content,
                 bool& changed)
{
    changed = false;
    if (!plainDesktopName(fileName))
        return EINVAL;
    if (folder.empty())
        return ENOENT;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return error.value();
    const std::filesystem::path target = folder / std::string(fileName);
    // When the content already matches, nothing is written, changed stays false and 0 is returned,
    // so callers can tell a no-op from an update.
    if (sameContent(target, content))
        return 0;

    // The temporary file sits in the same folder so that the rename stays on one filesystem and
    // replaces the target in one step; the leading dot keeps it hidden, and mkostemp fills in the
    // XXXXXX.
    std::string temporary = (folder / ("." + std::string(fileName) + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = writeAll(fd, content);
    // mkostemp creates the file with mode 0600; fchmod gives it 0644.
    if (result == 0 && ::fchmod(fd, 0644) != 0)
        result = errno;
    // A close error is reported only when no earlier step failed.
    if (::close(fd) != 0 && result == 0)
        result = errno;
    if (result == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = errno;
    // On any failure the temporary file is removed and the target is left as it was.
    if (result != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    changed = true;
    return 0;
}

}  // namespace

int installApplicationEntry(std::string_view fileName, std::string_view content, bool& changed)
{
    return installEntry(applicationsFolder(), fileName, content, changed);
}

std::filesystem::path autostartFolder()
{
    if (auto config = configFolder())
        return *config / "autostart";
    return {};
}

int installAutostartEntry(std::string_view fileName, std::string_view content, bool& changed)
{
    return installEntry(autostartFolder(), fileName, content, changed);
}

int readAutostartEntry(std::string_view fileName, std::string& content)
{
    content.clear();
    if (!plainDesktopName(fileName))
        return EINVAL;
    const std::filesystem::path folder = autostartFolder();
    if (folder.empty())
        return ENOENT;
    const std::string file = (folder / std::string(fileName)).string();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ELOOP ? ENOENT : errno;  // a link is not our entry
    char buffer[4096];
    int result = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = errno;
            break;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
        // The cap is checked after each append, so content can pass 64 KiB by up to one read
        // before EFBIG.
        if (content.size() > 64 * 1024) {  // no desktop entry is this long
            result = EFBIG;
            break;
        }
    }
    ::close(fd);
    if (result != 0)
        content.clear();
    return result;
}

int removeAutostartEntry(std::string_view fileName)
{
    if (!plainDesktopName(fileName))
        return EINVAL;
    const std::filesystem::path folder = autostartFolder();
    if (folder.empty())
        return ENOENT;
    // An entry that is already missing counts as removed.
    if (::unlink((folder / std::string(fileName)).c_str()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

}  // namespace vt::platform

/*
 * Decides where diagnosis bundles go and what they are called, and cleans up around a run. The
 * base folder is the data folder plus "pexlin" when that path passes a character whitelist,
 * otherwise the shared fallback. Folder and zip names come from strftime on a local time. Before a
 * run, RemoveOlderBundles deletes sibling "diagnosis_*" directories; afterwards,
 * RemoveProducedFiles deletes the fixed name list and the crash-dump copies, leaving other files
 * such as the zip in place.
 */
#include "diagnostics/bundle_folder.h"

#include <system_error>

#include "core/client_log.h"
#include "core/text.h"
#include "diagnostics/diagnosis_texts.h"
#include "platform/folders.h"

namespace vt {

// Checks byte by byte, so any non-ASCII UTF-8 byte fails; an empty path fails too.
bool IsPlainBundlePath(std::string_view path)
{
    if (path.empty())
        return false;
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '-' || c == '_' || c == ':' || c == '.' || c == '/';
        if (!plain)
            return false;
    }
    return true;
}

std::filesystem::path ChooseBundleBase(const std::optional<std::filesystem::path>& dataFolder,
                                       const std::filesystem::path& fallback)
{
    if (dataFolder && !dataFolder->empty()) {
        const std::filesystem::path base = *dataFolder / "pexlin";
        // The joined path is checked, so "/home/user/.local/share" passes while a folder name with
        // an accented letter sends the bundle to the fallback.
        if (IsPlainBundlePath(base.string()))
            return base;
    }
    return fallback;
}

std::filesystem::path SharedBundleBase() { return platform::sharedUserFolder(); }

std::string BundleFolderName(const std::tm& localTime)
{
    char text[64];
    // "diagnosis_" plus 15 formatted characters fits easily in 64 bytes.
    std::strftime(text, sizeof text, "diagnosis_%Y%m%d_%H%M%S", &localTime);
    return text;
}

std::string BundleZipName(std::string_view serial, const std::tm& localTime)
{
    char time[32];
    std::strftime(time, sizeof time, "_%Y%m%d_%H%M%S", &localTime);
    // substr keeps at most 10 characters: "AB12CD34EF56" gives
    // "windows_AB12CD34EF_%Y%m%d_%H%M%S.zip" with the time filled in, and a shorter serial is used
    // whole.
    return "windows_" + std::string(serial.substr(0, 10)) + time + ".zip";
}

const std::vector<std::string>& ProducedFileNames()
{
    // Built once on the first call; the order of the names does not affect removal.
    static const std::vector<std::string> names = {
        "connection.log", "dispatchStart.log", "dispatchEnd.log", "device.log", "journal.log", "network.log",
        "ui.log", "dvconn.log", "dvconn.log.0", "dvconn.log.1", "dvconn.log.2", "dvconn.log.3", "ruvezede.log",
        "ruvezede.log.0", "ruvezede.log.1", "ruvezede.log.2", "ruvezede.log.3", "service.log", "lan0.pcap",
        "lan1.pcap", "wan0.pcap", "wan1.pcap", "dplan0.pcap", "dplan1.pcap", "dpwan0.pcap", "dpwan1.pcap",
        "rqctl.log", "PersistentConf.db", "coredump.txt", "contents.txt"};
    return names;
}

void RemoveOlderBundles(const std::filesystem::path& bundleFolder)
{
    std::error_code error;
    const std::filesystem::path parent = bundleFolder.parent_path();
    // The loop stops at the first iteration error; the current bundle folder and names without the
    // "diagnosis_" prefix are skipped.
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path path = it->path();
        if (path.filename() == bundleFolder.filename() || !path.filename().string().starts_with("diagnosis_"))
            continue;
        std::error_code status;
        // is_directory follows links, so the is_symlink check is what leaves a link to a directory
        // in place.
        if (!it->is_directory(status) || it->is_symlink(status))
            continue;
        // remove_all removes links inside without following them; files the
        // user made read-only go too (their folder is writable).
        std::error_code removeError;
        std::filesystem::remove_all(path, removeError);
        if (removeError)
            ClientLog::write(format("Failed to delete %s error code %u", path.c_str(),
                                    static_cast<unsigned>(removeError.value())),
                             LogLevel::Error);
    }
}

void RemoveProducedFiles(const std::filesystem::path& bundleFolder)
{
    std::error_code ignored;
    for (const std::string& name : ProducedFileNames())
        std::filesystem::remove(bundleFolder / name, ignored);
    // Copies of crash dumps and their analyses.
    for (std::filesystem::directory_iterator it(bundleFolder, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        const std::string name = it->path().filename().string();
        // Prefix and suffix match: "core.1234", "coredump.txt" and "x.dmp.txt" are all removed,
        // and removal errors are ignored.
        if (name.starts_with("core") || name.ends_with(".dmp") || name.ends_with(".dmp.txt")) {
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

}  // namespace vt

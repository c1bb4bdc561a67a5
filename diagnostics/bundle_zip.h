// The bundle's zip archive, written with libzip (deflate, level 6). The
// archive is written under a temporary name beside the final one and renamed
// only once it is complete, so a failed or interrupted run never leaves a
// partial zip that looks finished.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

inline constexpr int kBundleCompressionLevel = 6;

struct ZipEntry {
    std::string name;             // entry name in the archive ("diagnosis\ui.log")
    std::filesystem::path file;   // its content
};

// Writes `entries` (in order) into `zipFile`. Entries whose file cannot be
// read are left out and logged. False, with the reason in `failure`, when no
// complete archive could be written; nothing is then left at `zipFile` or
// at the temporary name.
bool WriteZipArchive(const std::filesystem::path& zipFile, const std::vector<ZipEntry>& entries,
                     std::string& failure, std::vector<std::string>* written = nullptr);

// The temporary name used while writing.
std::filesystem::path PartialZipName(const std::filesystem::path& zipFile);

}  // namespace vt

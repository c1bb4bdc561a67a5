// Where a diagnosis bundle is made and what it is called, and the clean-up
// around a run.
//
// The base folder is the client's data folder ($XDG_DATA_HOME/pexlin) when
// every character of its path is an ASCII letter or digit, a space, "-",
// "_", ":", "." or "/" (tools that read the bundle expect plain paths);
// otherwise, or when there is no data folder, the machine's shared folder
// for such files, /var/tmp/pexlin-<uid> (private to the user). The bundle
// folder is the base + "/diagnosis_%Y%m%d_%H%M%S" (local time); the zip in it
// is "windows_" + the first 10 characters of the serial + "_%Y%m%d_%H%M%S.zip"
// (the name the log store expects).
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Whether the data folder's path may hold bundles (the character rule above).
bool IsPlainBundlePath(std::string_view path);

// The base folder from the data folder (when known) and the shared fallback.
std::filesystem::path ChooseBundleBase(const std::optional<std::filesystem::path>& dataFolder,
                                       const std::filesystem::path& fallback);
// The fallback on this machine: /var/tmp/pexlin-<uid>.
std::filesystem::path SharedBundleBase();

// "diagnosis_%Y%m%d_%H%M%S" and the zip name for that local time.
std::string BundleFolderName(const std::tm& localTime);
std::string BundleZipName(std::string_view serial, const std::tm& localTime);

// The names the run produces or gathers in the bundle folder, deleted after
// the run (the zip stays until the next run).
const std::vector<std::string>& ProducedFileNames();

// Before a run: every other folder named "diagnosis_*" beside `bundleFolder`
// is emptied and removed (failures logged). Links are removed, never followed.
void RemoveOlderBundles(const std::filesystem::path& bundleFolder);
// After a run: the produced and gathered files are deleted from the folder.
void RemoveProducedFiles(const std::filesystem::path& bundleFolder);

}  // namespace vt

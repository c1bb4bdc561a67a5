// File operations of the log. The file is opened and closed for every
// operation so that other processes can read or copy it at any time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::logfile {

// Creates the file holding only the byte-order mark unless it exists.
void createIfMissing(const std::filesystem::path& file);

// Every file here is opened without following a symbolic link, and one
// made here is readable and writable by its owner only.

// Appends `bytes`; a file that is new or empty gets its byte-order mark
// first. False when the file cannot be opened or written. `sizeAfter`, when
// given, gets the file's size after the append.
bool append(const std::filesystem::path& file, std::string_view bytes, uint64_t* sizeAfter = nullptr);

// Reads the whole file; false when it cannot be opened (errno tells why).
bool readAll(const std::filesystem::path& file, std::string& bytes);

// Replaces the file's content with `bytes` through a temporary file beside
// it and a rename, so a failure leaves the old file in place.
bool replace(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vt::logfile

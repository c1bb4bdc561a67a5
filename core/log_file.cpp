/*
 * Opens, uses and closes a log file within each call. Every open goes through openFile, whose
 * FILE* is owned by a unique_ptr that closes it, and every write goes through writeAll, which
 * reports a short write. createIfMissing and append start a new or empty file with the byte-order
 * mark. replace writes a sibling ".tmp" file and renames it over the target.
 */
#include "core/log_file.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "core/log_record.h"
#include "platform/folders.h"

namespace vt::logfile {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The log and its neighbours are this user's alone: mode 0600, and a
// symbolic link put in their place is not followed.
FilePtr openFile(const std::filesystem::path& file, const char* mode)
{
    return FilePtr(platform::openPrivateFile(file, mode));
}

bool writeAll(std::FILE* file, std::string_view bytes)
{
    // Empty input counts as written without calling fwrite; otherwise every byte must be accepted
    // by the stream.
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

void createIfMissing(const std::filesystem::path& file)
{
    // "x": create only when the file does not exist yet.
    if (FilePtr created = openFile(file, "wbx"))
        writeAll(created.get(), std::string_view(logrec::kByteOrderMark, logrec::kByteOrderMarkSize));
}

bool append(const std::filesystem::path& file, std::string_view bytes, uint64_t* sizeAfter)
{
    FilePtr out = openFile(file, "ab");
    if (!out)
        return false;
    // A log file removed or emptied behind our back starts afresh with its mark.
    long size = std::fseek(out.get(), 0, SEEK_END) == 0 ? std::ftell(out.get()) : -1;
    if (size == 0) {
        if (!writeAll(out.get(), std::string_view(logrec::kByteOrderMark, logrec::kByteOrderMarkSize)))
            return false;
        size = static_cast<long>(logrec::kByteOrderMarkSize);
    }
    const bool written = writeAll(out.get(), bytes);
    if (sizeAfter)
        *sizeAfter = size < 0 ? 0 : static_cast<uint64_t>(size) + bytes.size();
    // release() passes the stream straight to fclose so the deleter does not close it twice;
    // fclose's result counts because buffered bytes are flushed only then.
    return std::fclose(out.release()) == 0 && written;
}

bool readAll(const std::filesystem::path& file, std::string& bytes)
{
    bytes.clear();
    FilePtr in = openFile(file, "rb");
    if (!in)
        return false;
    char buffer[16384];
    size_t count = 0;
    // Reads 16 KiB chunks until fread returns 0; ferror then tells a read error from end of file,
    // and bytes may hold part of the file on error.
    while ((count = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
        bytes.append(buffer, count);
    return !std::ferror(in.get());
}

bool replace(const std::filesystem::path& file, std::string_view bytes)
{
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        FilePtr out = openFile(temporary, "wb");
        if (!out)
            return false;
        const bool written = writeAll(out.get(), bytes);
        // On a failed write or close the half-written temporary is removed, and the original file
        // is never touched.
        if (std::fclose(out.release()) != 0 || !written) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace vt::logfile

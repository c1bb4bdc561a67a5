/*
 * Builds a zip archive from a list of name/file pairs with libzip, deflating each entry at
 * kBundleCompressionLevel. WriteZipArchive writes to the name PartialZipName gives and closes the
 * archive, which is when libzip reads and compresses the sources. It then restricts the file to
 * its owner and renames it onto the final path. Every failure after creation removes the partial
 * file and empties the written list.
 */
#include "diagnostics/bundle_zip.h"

#include <zip.h>

#include "core/client_log.h"
#include "core/text.h"

namespace vt {

std::filesystem::path PartialZipName(const std::filesystem::path& zipFile)
{
    // Appends to the whole path, so "out/b.zip" becomes "out/b.zip.part" in the same folder as the
    // final name.
    return zipFile.string() + ".part";
}

bool WriteZipArchive(const std::filesystem::path& zipFile, const std::vector<ZipEntry>& entries,
                     std::string& failure, std::vector<std::string>* written)
{
    const std::filesystem::path partial = PartialZipName(zipFile);
    std::error_code ignored;
    // A partial file left by an earlier run is removed first, because ZIP_EXCL makes zip_open fail
    // when the file already exists.
    std::filesystem::remove(partial, ignored);
    int error = 0;
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        failure = format("the zip file %s cannot be created: %s", zipFile.c_str(), zip_error_strerror(&reason));
        zip_error_fini(&reason);
        ClientLog::write("Zip File is null", LogLevel::Error);
        return false;
    }
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_file(archive, entry.file.c_str(), 0, -1);
        zip_int64_t index = -1;
        if (source) {
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // zip_file_add takes ownership of the source only on success, so on failure it has to
            // be freed here.
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            ClientLog::write(format("Failed to exec zip_entry_fwrite, file name %s, error code %d", entry.name.c_str(),
                                    zip_error_code_zip(zip_get_error(archive))),
                             LogLevel::Error);
            // An unreadable or rejected entry is skipped, and the archive is still written with
            // the rest.
            continue;
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     kBundleCompressionLevel) != 0)
            ClientLog::write(format("Failed to exec zip_entry_close, file name %s, error code %d", entry.name.c_str(),
                                    zip_error_code_zip(zip_get_error(archive))),
                             LogLevel::Error);
        // A failed compression setting is only logged: the entry stays in the archive and counts
        // as written.
        if (written)
            written->push_back(entry.name);
    }
    // The entries are read and compressed here.
    if (zip_close(archive) != 0) {
        failure = format("the zip file %s cannot be written: %s", zipFile.c_str(),
                         zip_error_strerror(zip_get_error(archive)));
        ClientLog::write("Failed to write the diagnostic bundle: " + failure, LogLevel::Error);
        // After a failed zip_close the archive is still open, so zip_discard frees it without
        // writing anything.
        zip_discard(archive);
        std::filesystem::remove(partial, ignored);
        if (written)
            written->clear();
        return false;
    }
    // The bundle holds the user's logs: owner only, like the folder.
    std::filesystem::permissions(partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
    std::error_code renameError;
    std::filesystem::rename(partial, zipFile, renameError);
    if (renameError) {
        failure = format("the zip file %s cannot be completed: %s", zipFile.c_str(), renameError.message().c_str());
        std::filesystem::remove(partial, ignored);
        if (written)
            written->clear();
        return false;
    }
    return true;
}

}  // namespace vt

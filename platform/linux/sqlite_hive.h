// The per-user registry on Linux: one SQLite file holding one row per value
// (key path, value name, type, data). Several processes may use the same file
// at once; every write is one atomic statement and every read goes to the file
// (no cache), so a value written by one process is seen by the next read of
// any other.
//
// Names: key paths and value names compare case-insensitively for ASCII
// letters, as the Windows registry does for the names the client uses; other
// characters compare exactly. The spelling of the first write is kept.
//
// Threads: one connection per hive object, guarded by a mutex, so any thread
// may call any method. A call that waits for another process's lock holds
// the mutex for up to the busy timeout. A child made by fork() must open its
// own hive (or exec): SQLite connections do not survive a fork.
//
// Files: the folder is made with mode 0700 and the file with 0600. An
// existing file must be a regular file (not a symbolic link) that belongs
// to this user or to root and that nobody else may write to (otherwise 5);
// this user's file that others could read is narrowed to 0600. A file that
// is not a database or is damaged is moved aside to "<name>.damaged", a new
// one is made, and the event is reported (platform::reportHiveNotice).
//
// Results are platform error numbers:
//   0    success
//   2    no such value (ERROR_FILE_NOT_FOUND)
//   3    the folder is missing and cannot be created, or no configuration
//        folder is known (ERROR_PATH_NOT_FOUND)
//   5    access denied: read-only file or folder, no permission
//   8    out of memory
//   110  the file cannot be opened for another reason (ERROR_OPEN_FAILED)
//   112  disk full
//   170  the file stayed locked by another connection past the busy timeout
//        (ERROR_BUSY)
//   1009 the file is not a database or is damaged, and could not be moved
//        aside (ERROR_BADDB)
//   1016 an I/O error while reading or writing (ERROR_REGISTRY_IO_FAILED)
//   31   any other failure of the store (ERROR_GEN_FAILURE)
// A failure to open the file is retried, and reported, on every call;
// lastErrorText() describes the most recent failure.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/hive.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vt::platform {

inline constexpr std::chrono::milliseconds kHiveBusyTimeout{5000};

// $XDG_CONFIG_HOME/pexlin/registry.db (or ~/.config/...); empty when neither
// variable gives an absolute folder.
std::optional<std::filesystem::path> defaultHivePath();

class SqliteHive final : public Hive {
public:
    // Nothing is opened here: the file (and its folder, mode 0700; the file
    // itself mode 0600) is created or opened at the first call. An empty
    // path makes every call fail with 3.
    explicit SqliteHive(std::filesystem::path file, std::chrono::milliseconds busyTimeout = kHiveBusyTimeout);
    ~SqliteHive() override;
    SqliteHive(const SqliteHive&) = delete;
    SqliteHive& operator=(const SqliteHive&) = delete;

    uint32_t read(const std::string& keyPath, const std::string& name, HiveValue& out) override;
    uint32_t write(const std::string& keyPath, const std::string& name, const HiveValue& value) override;
    uint32_t remove(const std::string& keyPath, const std::string& name) override;
    // Every value of the key, ordered by name. A key without values gives 0
    // and an empty list (keys exist only through their values here).
    uint32_t list(const std::string& keyPath, std::vector<HiveEntry>& out) override;
    // One transaction: every value or none, and no reader sees some of them.
    uint32_t writeValues(const std::string& keyPath, const std::vector<HiveEntry>& values) override;

    // Opens the file now if it is not open yet; 0 or the error number.
    uint32_t open();

    const std::filesystem::path& path() const { return file_; }
    // Text of the most recent failure (which call, the file, SQLite's own
    // message); empty when nothing has failed yet.
    std::string lastErrorText() const;

private:
    uint32_t openLocked();
    // Opens the connection and prepares the statements; a SQLite result,
    // with openStep_ naming the step that failed.
    int openDatabaseLocked();
    void closeLocked();
    // Maps a SQLite result to an error number and records the text.
    uint32_t failLocked(const char* operation, int sqliteResult);
    uint32_t failLocked(const char* operation, uint32_t error, const std::string& text);
    // One write statement; a SQLite result.
    int writeLocked(const std::string& keyPath, const std::string& name, const HiveValue& value);

    const std::filesystem::path file_;
    const std::chrono::milliseconds busyTimeout_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* readStatement_ = nullptr;
    sqlite3_stmt* writeStatement_ = nullptr;
    sqlite3_stmt* removeStatement_ = nullptr;
    sqlite3_stmt* listStatement_ = nullptr;
    std::string lastError_;
    const char* openStep_ = "open";
};

// The hive at defaultHivePath(), created on first use, once per process.
Hive& defaultHive();

} // namespace vt::platform

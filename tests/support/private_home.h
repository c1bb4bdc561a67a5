// A private home for one test: a fresh folder that the XDG data, config and
// runtime folders and the filter folder point into (the client's folders,
// and those of any program the test starts), local time UTC, no proxy, the
// SQLite hive where the client keeps it (installed as the process's hive),
// and the client log reset before and after. Everything is undone at the end.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/sqlite_hive.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vt::test {

class PrivateHome {
public:
    PrivateHome();
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    // The client's data folder ($XDG_DATA_HOME/pexlin): the log, the phone book.
    std::filesystem::path dataFolder() const;
    // The client's private runtime folder ($XDG_RUNTIME_DIR/pexlin), made
    // with owner-only access: the datapath service's sockets, the pid file.
    std::filesystem::path runtimeFolder() const;
    std::filesystem::path hiveFile() const;
    platform::SqliteHive& hive() { return *hive_; }
    // A new process as far as the settings go: the same file, a new connection.
    void restartHive();

    // The client log's records, one a line.
    std::string logText() const;
    std::vector<std::string> logRecords() const;

private:
    TempFolder folder_;
    ScopedEnv env_;
    ScopedNoProxy noProxy_;
    std::unique_ptr<platform::SqliteHive> hive_;
};

}  // namespace vt::test

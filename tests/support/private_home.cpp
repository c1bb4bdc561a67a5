/*
 * Points the XDG data, config and runtime variables and the filter variable into a fresh folder,
 * and makes the runtime folders owner-only. It then installs a new SQLite hive as the process's
 * hive. The destructor uninstalls the hive before freeing it.
 */
#include "tests/support/private_home.h"

#include <ctime>

#include "core/client_log.h"
#include "core/log_file.h"
#include "core/log_record.h"

namespace vt::test {

PrivateHome::PrivateHome()
{
    env_.set("XDG_DATA_HOME", (path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (path() / "config").string());
    env_.set("XDG_RUNTIME_DIR", (path() / "run").string());
    env_.set("VELTRANE_FILTER_DIR", (path() / "filter").string());
    env_.unset("VELTRANE_CA_FILE");
    env_.set("TZ", "UTC");
    ::tzset();
    std::filesystem::create_directories(runtimeFolder());
    std::filesystem::create_directories(path() / "filter");
    // Both levels are narrowed to owner-only, because create_directories uses the default mode.
    std::filesystem::permissions(path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::permissions(runtimeFolder(), std::filesystem::perms::owner_all);
    ClientLog::resetForTests();
    restartHive();
}

PrivateHome::~PrivateHome()
{
    // Uninstalled before it is freed, so the process never points at a destroyed hive.
    platform::setHive(nullptr);
    hive_.reset();
    ClientLog::resetForTests();
}

std::filesystem::path PrivateHome::dataFolder() const { return path() / "data" / "pexlin"; }

std::filesystem::path PrivateHome::runtimeFolder() const { return path() / "run" / "pexlin"; }

std::filesystem::path PrivateHome::hiveFile() const { return path() / "config" / "pexlin" / "registry.db"; }

void PrivateHome::restartHive()
{
    // The old hive is uninstalled before the unique_ptr destroys it, so it is not in use while it
    // goes.
    platform::setHive(nullptr);
    hive_ = std::make_unique<platform::SqliteHive>(hiveFile());
    platform::setHive(hive_.get());
}

std::vector<std::string> PrivateHome::logRecords() const
{
    std::string bytes;
    logfile::readAll(ClientLog::logFilePath(), bytes);
    return logrec::fileLines(bytes);
}

std::string PrivateHome::logText() const
{
    std::string text;
    for (const std::string& record : logRecords())
        text += record + "\n";
    return text;
}

}  // namespace vt::test

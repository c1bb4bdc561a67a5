/*
 * Finds crash dumps of the client's programs that have not been reported yet, and writes
 * coredumpctl's report for an entry. The sources are two folders of core files and coredumpctl's
 * list. FindNewCrashDumps checks every source against the stored "CrashFileName" list and returns
 * datapath dumps before client ones.
 */
#include "diagnostics/crash_dumps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "diagnostics/bundle_files.h"
#include "diagnostics/diagnosis_texts.h"
#include "platform/folders.h"
#include "platform/program_output.h"

namespace vt {

namespace {

const char* const kClientPrograms[] = {"veltrane", "veltrane-cli"};

bool isNew(const std::string& name, const std::string& reported)
{
    // A plain substring search in the stored list of reported names.
    return reported.find(name) == std::string::npos;
}

void scanFolder(const std::filesystem::path& folder, const std::string& reported, std::vector<CrashDump>& datapath,
                std::vector<CrashDump>& client)
{
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code status;
        struct stat info {};
        // A file is kept only when it is regular, not a symlink, named "core…", and owned by this
        // user according to lstat.
        if (it->is_regular_file(status) && !it->is_symlink(status) &&
            it->path().filename().string().starts_with("core") && ::lstat(it->path().c_str(), &info) == 0 &&
            info.st_uid == ::getuid())
            files.push_back(it->path());
    }
    // Sorted by path, so the order within a type, and thus FindNewCrashDump's pick, is stable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        if (!isNew(name, reported))
            continue;
        const int type = name.starts_with("core.veltrane-datapathd") ? kCrashDatapath : kCrashClient;
        (type == kCrashDatapath ? datapath : client).push_back({type, name, file, {}});
    }
}

// systemd-coredump's entries of the client's programs: "PID COMM" lines.
void scanCoredumpctl(const std::string& reported, std::vector<CrashDump>& client)
{
    if (!platform::programAvailable("coredumpctl"))
        return;
    // "list" prints the time (day, date, time, zone), PID, UID, GID,
    // signal, core file state, executable and size of each crash.
    std::string listing;
    // Output is capped at 1 MiB and 10000 ms, the same limit pair WriteCoredumpReport takes from
    // diagnosisLimits.
    const platform::ProgramOutput run = platform::runProgramToText(
        {"coredumpctl", "--no-pager", "--no-legend", "--quiet", "list", "--since=-7d"}, listing, {1u << 20, 10000});
    const std::string uid = std::to_string(::getuid());
    std::istringstream in(listing);
    std::string line;
    // A launch failure ends the loop before any line is read.
    while (run.launchError == 0 && std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        // Day, date, time, zone, then PID.
        if (fields.size() < 10)
            continue;
        const std::string& pid = fields[4];
        if (fields[5] != uid)
            continue;  // another user's crash
        bool ours = false;
        // An entry is ours when any field's file name is one of kClientPrograms, so a full
        // executable path matches too.
        for (const auto& field : fields)
            for (const char* program : kClientPrograms)
                ours = ours || std::filesystem::path(field).filename() == program;
        const std::string name = "coredump-" + pid;
        // Entries keep only the PID. Their path stays empty, which is what marks them as
        // coredumpctl entries elsewhere.
        if (ours && isNew(name, reported))
            client.push_back({kCrashClient, name, {}, pid});
    }
}

}  // namespace

std::filesystem::path CrashDumpFolder()
{
    const auto state = platform::localAppDataFolder();
    // Without the folder, a warning is logged and an empty path returned, which scanFolder skips.
    if (!state) {
        ClientLog::writeResourceFormat(LogLevel::Warn, diagnosis_text::kCrashSearchFailed, "localAppDataFolder", 2u);
        return {};
    }
    return *state / "pexlin" / "crashDumps";
}

std::vector<CrashDump> FindNewCrashDumps()
{
    const std::string reported = settings().readString("CrashFileName");
    std::vector<CrashDump> datapath, client;
    scanFolder(ClientLog::dataFolder(), reported, datapath, client);
    scanFolder(CrashDumpFolder(), reported, datapath, client);
    scanCoredumpctl(reported, client);
    // Datapath dumps from both folders come first, then client core files, then coredumpctl
    // entries.
    datapath.insert(datapath.end(), client.begin(), client.end());
    return datapath;
}

CrashDump FindNewCrashDump()
{
    const auto dumps = FindNewCrashDumps();
    return dumps.empty() ? CrashDump{} : dumps.front();
}

void WriteCoredumpReport(const CrashDump& dump, const std::filesystem::path& file)
{
    // Core files have no coredumpctl PID, so nothing is written for them.
    if (dump.coredumpPid.empty())
        return;
    const DiagnosisLimits limits = diagnosisLimits();
    platform::runProgramToFile({"coredumpctl", "--no-pager", "info", dump.coredumpPid}, file,
                               {limits.maxProgramBytes, limits.programTimeoutMs});
}

}  // namespace vt

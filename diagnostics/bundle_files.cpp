/*
 * Produces the separate files of a diagnosis bundle: UTF-8 and UTF-16LE text appenders, reports
 * built from the connection state, the dispatcher, system files, the interface table, system
 * programs and the journal, and a size-bounded file copy. The limits sit in one mutex-guarded
 * static, so setDiagnosisLimits and readers on other threads each see a whole copy. The appenders
 * and the copy open their files through platform::openPrivateFile. Failures are written to the
 * client log, and each writer returns normally instead of stopping the run.
 */
#include "diagnostics/bundle_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "diagnostics/diagnosis_texts.h"
#include "platform/error_codes.h"
#include "platform/folders.h"
#include "platform/host_info.h"
#include "platform/interface_table.h"
#include "platform/program_output.h"

namespace vt {

namespace {

// Function-local statics exist from their first use, whatever the order in which static objects
// are initialized.
std::mutex& limitsMutex()
{
    static std::mutex mutex;
    return mutex;
}

DiagnosisLimits& currentLimits()
{
    static DiagnosisLimits limits;
    return limits;
}

bool appendBytes(const std::filesystem::path& file, std::string_view bytes, bool* wasNew = nullptr)
{
    std::error_code ignored;
    // Freshness is judged before opening: a missing file or a file of size 0 counts as new.
    const bool fresh = !std::filesystem::exists(file, ignored) || std::filesystem::file_size(file, ignored) == 0;
    if (wasNew)
        *wasNew = fresh;
    // Append mode, so every call adds at the end; an open failure is logged with the path and the
    // system error derived from errno.
    std::FILE* out = platform::openPrivateFile(file, "ab");
    if (!out) {
        ClientLog::writeResourceFormat(LogLevel::Error, diagnosis_text::kCannotOpen, file.c_str(),
                                       platform::systemErrorFromErrno(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // The file is closed even after a short write; the result is true only when every byte was
    // written and the close, which flushes buffered data, succeeded.
    return std::fclose(out) == 0 && written;
}

// A file of the system as text, or a line saying why it is missing.
std::string systemFile(const char* path)
{
    // Reads the whole file, keeps at most its first 1 << 20 = 1048576 bytes, and ends it with a
    // newline so the next section header starts on its own line.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return format("(%s cannot be read)\n", path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > (1u << 20))
        text.resize(1u << 20);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

void runInto(const std::filesystem::path& file, const std::vector<std::string>& argv)
{
    // {"ip", "addr", "show"} gives the heading "\n==== ip addr show ====\n".
    std::string title = "\n==== ";
    for (const auto& arg : argv)
        title += arg + " ";
    AppendTextFile(file, title + "====\n");
    // Takes one copy of the limits per program run, so the byte cap and the timeout come from the
    // same settings.
    const DiagnosisLimits limits = diagnosisLimits();
    const platform::ProgramOutput run =
        platform::runProgramToFile(argv, file, {limits.maxProgramBytes, limits.programTimeoutMs});
    // When the program could not be launched, the warning goes to the log and a line goes to the
    // file, and the other notes are skipped.
    if (run.launchError != 0) {
        ClientLog::writeResourceFormat(LogLevel::Warn, diagnosis_text::kProgramFailed, argv[0].c_str(),
                                       run.launchError, run.exitStatus);
        AppendTextFile(file, format("(%s could not be started: error %u)\n", argv[0].c_str(), run.launchError));
        return;
    }
    if (run.cut)
        AppendTextFile(file, format("\n(output cut at %llu bytes)\n", static_cast<unsigned long long>(run.bytes)));
    if (run.timedOut)
        AppendTextFile(file, format("\n(%s ended after %u ms)\n", argv[0].c_str(), limits.programTimeoutMs));
    if (run.bytes == 0)
        AppendTextFile(file, "(no output)\n");
    // The exit status is noted only when the output was neither cut nor timed out; "(no output)"
    // can appear together with it.
    if (run.exitStatus != 0 && !run.cut && !run.timedOut)
        AppendTextFile(file, format("(exit status %d)\n", run.exitStatus));
}

}  // namespace

DiagnosisLimits diagnosisLimits()
{
    // Returns a copy taken under the lock.
    std::lock_guard lock(limitsMutex());
    return currentLimits();
}

void setDiagnosisLimits(const DiagnosisLimits& limits)
{
    std::lock_guard lock(limitsMutex());
    currentLimits() = limits;
}

bool AppendUtf16File(const std::filesystem::path& file, std::string_view utf8)
{
    std::error_code ignored;
    // The byte-order mark FF FE goes only into a missing or empty file, so later appends do not
    // repeat it inside the text.
    const bool fresh = !std::filesystem::exists(file, ignored) || std::filesystem::file_size(file, ignored) == 0;
    std::string bytes;
    if (fresh)
        bytes = "\xFF\xFE";
    for (const char16_t unit : toUtf16(utf8)) {
        // Little-endian, low byte first: U+00E9 becomes E9 00.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return appendBytes(file, bytes);
}

bool AppendTextFile(const std::filesystem::path& file, std::string_view text) { return appendBytes(file, text); }

void WriteConnectionLog(const std::filesystem::path& file, const ConnectionSnapshot& state)
{
    std::string text;
    // The mode line has no newline of its own; the status line supplies it.
    if (state.connected) {
        switch (state.mode) {
        case ConnectionMode::Datapath:
            text = "Connection Mode : NATIVE";
            break;
        case ConnectionMode::Vcpe:
            text = "Connection Mode : VCPE";
            break;
        case ConnectionMode::Dcpe:
            text = "Connection Mode : DCPE";
            break;
        case ConnectionMode::Detect:
            text = "Connection Mode : Intranet Mode";
            break;
        }
        text += "\nConnection Status: Connected\n";
        // The gateway line is added only when isRasMode holds for the mode and the stored value is
        // not empty.
        if (isRasMode(state.mode)) {
            const std::string gateway = settings().readProtectedString("GatewayIp");
            if (!gateway.empty())
                text += "Server IP:" + gateway + "\n";
        }
    } else {
        text = "Connection Status: Not connected\n";
    }
    AppendUtf16File(file, text);
}

void WriteDispatcherLog(const std::filesystem::path& file)
{
    // The dispatcher's own report is its flow and state text.
    std::string flow;
    // Result 0 means the flow text is valid; any other value goes into the file as an error code.
    const int32_t flowResult = processDispatcher().getFlow(flow);
    std::string text = flowResult == 0 ? flow : format("Failed to get the dispatcher's state, error code=%d\n", flowResult);
    text += "\n---------share_wan_if---------\n";
    std::string name;
    int32_t index = -1;
    const int32_t result = processDispatcher().getSharedInterface(name, index);
    text += result == 0 ? format("IfIndex=%d\n", index) : format("Failed to get ifIndex error code=%d", result);
    // A failed append is logged with the errno value at that point.
    if (!AppendTextFile(file, text))
        ClientLog::write(format("Failed to write dispatch result to file, error code %d", errno), LogLevel::Error);
}

void WriteDeviceLog(const std::filesystem::path& file)
{
    std::string text = "==== os-release ====\n";
    // Uses /etc/os-release when it exists, otherwise /usr/lib/os-release.
    text += systemFile(std::filesystem::exists("/etc/os-release") ? "/etc/os-release" : "/usr/lib/os-release");
    const platform::LinuxReleaseFacts release = platform::hostInfo().readOsFacts().release;
    text += format("\n==== kernel ====\nLinux %s %s\n", release.kernelRelease.c_str(), release.machine.c_str());
    text += "\n==== /etc/resolv.conf ====\n" + systemFile("/etc/resolv.conf");
    text += "\n==== interface table ====\n";
    std::vector<platform::InterfaceRow> rows;
    // A read error is noted in the text, and whatever rows the read left behind are still listed.
    if (const uint32_t error = platform::interfaceTable().read(rows); error != 0)
        text += format("(the interface table cannot be read: error %u)\n", error);
    for (const auto& row : rows)
        text += format("%u\t%s\ttype %u\tin %llu\tout %llu\n", row.index, row.description.c_str(), row.type,
                       static_cast<unsigned long long>(row.inOctets), static_cast<unsigned long long>(row.outOctets));
    AppendTextFile(file, text);
    // The program outputs are appended after the text block, so their sections follow the
    // interface table.
    runInto(file, {"ip", "addr", "show"});
    runInto(file, {"ip", "route", "show", "table", "all"});
}

void WriteJournalLog(const std::filesystem::path& file)
{
    // Checks for the program first, so the file gets a readable line instead of a launch-error
    // note.
    if (!platform::programAvailable("journalctl")) {
        AppendTextFile(file, "The system journal is not available on this machine (journalctl is not installed).\n");
        return;
    }
    // Two matches joined by "+": entries of this user, or of the helper's unit.
    runInto(file, {"journalctl", "--no-pager", "--since=-24h", "--output=short-iso", "--quiet",
                   "_UID=" + std::to_string(::getuid()), "+", std::string("_SYSTEMD_UNIT=") + kTunnelHelperUnit});
}

void ProduceRqCtlLog(const std::filesystem::path& file)
{
    // The service's own failure logging is turned off here; a non-zero result is logged once below
    // as a warning.
    DatapathService service;
    service.setLogFailures(false);
    const int32_t result =
        service.ProduceRqCtlLog((platform::programFolder() / "rqctl").string(), file.string());
    if (result != 0)
        ClientLog::writeResourceFormat(LogLevel::Warn, diagnosis_text::kFailedWithCode, "ProduceRqCtlLog",
                                       static_cast<uint32_t>(result));
}

bool CopyIntoBundle(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    std::error_code error;
    // Only regular files are copied; a missing source or a status error gives false before
    // anything is opened.
    if (!std::filesystem::is_regular_file(source, error))
        return false;
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    const uint64_t limit = diagnosisLimits().maxFileBytes;
    uint64_t offset = 0;
    if (size > limit) {
        // The offset is rounded down to an even number. With a limit of 10, a size of 15 gives
        // offset 6 (9 bytes copied) and a size of 16 gives offset 6 (10 bytes copied).
        offset = (size - limit + 1) & ~uint64_t{1};
        ClientLog::writeResourceFormat(LogLevel::Warn, diagnosis_text::kFileCut, source.c_str(),
                                       static_cast<unsigned long long>(size),
                                       static_cast<unsigned long long>(size - offset));
    }
    in.seekg(static_cast<std::streamoff>(offset));
    // "wb" truncates any earlier file at the destination.
    std::FILE* out = platform::openPrivateFile(destination, "wb");
    if (!out) {
        ClientLog::write(format("Failed to copy file %s, reason %u", source.c_str(),
                                platform::systemErrorFromErrno(errno)),
                         LogLevel::Error);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    uint64_t left = size - offset;
    bool ok = true;
    // Copies in chunks of at most 1 MiB and stops on a read that returns nothing, on a stream
    // failure or on a short write.
    while (left > 0 && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size())));
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0)
            break;
        if (std::fwrite(buffer.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
        left -= got;
    }
    // errno is saved before fclose, which may change it, so the log names the error of the failed
    // write.
    const int saved = errno;
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok) {
        ClientLog::write(format("Failed to copy file %s, reason %u", source.c_str(),
                                platform::systemErrorFromErrno(saved)),
                         LogLevel::Error);
        // On failure the partial destination is deleted, so the bundle does not keep a truncated
        // copy.
        std::filesystem::remove(destination, error);
    }
    return ok;
}

}  // namespace vt

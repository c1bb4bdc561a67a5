// veltrane-cli diagnose: one diagnosis run in this process, as the
// diagnosis page's "Start" button runs it (without a window: no
// "connection.log"), with the session of the last sign-in. Prints the
// bundle, its entries and where the upload went.
#include <iostream>

#include "core/client_log.h"
#include "diagnostics/diagnosis.h"
#include "tools/cli/commands.h"
#include "tools/cli/terminal_text.h"

namespace vt::cli {

int runDiagnose(const std::vector<std::string>& args)
{
    DiagnosisRequest request;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--only-if-pending")
            request.onlyIfPending = true;
        else if (args[i] == "--crash")
            request.crashUpload = true;
        else if (args[i] == "--type" && i + 1 < args.size() && (args[i + 1] == "0" || args[i + 1] == "1"))
            request.uploadType = args[++i] == "1" ? 1 : 0;
        else
            return usage(("unknown argument: " + args[i]).c_str());
    }
    ClientLog::open("veltrane-cli");
    const DiagnosisReport report = RunDiagnosis(request);
    if (!report.ran) {
        std::cout << "No diagnosis was needed: " << terminalSafe(report.skipReason) << "\n";
        return 0;
    }
    if (report.zipFile.empty()) {
        std::cout << "The diagnostic bundle could not be made: " << terminalSafe(report.failure) << "\n";
        return kExitFailed;
    }
    std::cout << "Bundle: " << report.zipFile.string() << "\n";
    for (const std::string& entry : report.entries)
        std::cout << "  " << terminalSafe(entry) << "\n";
    std::cout << "Network tests: " << (report.networkReached ? "a target answered" : "no target answered") << "\n";
    if (!report.upload.uploaded) {
        std::cout << "The upload failed: " << terminalSafe(report.upload.failure) << "\n";
        return kExitFailed;
    }
    std::cout << "Uploaded to " << terminalSafe(report.upload.uploadUrl) << " (log " << terminalSafe(report.upload.logId) << ")\n";
    return 0;
}

} // namespace vt::cli

// Whether an offer is shown: the user's "later" and "skip" choices, the
// forced minimum version and the process-wide last result.
#include <mutex>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/clock.h"
#include "updates/update_util.h"
#include "updates/upgrade_check.h"

namespace vt {

namespace {

constexpr const char* kSkipVersion = "SkipVersion";
constexpr const char* kLaterDate = "UpgradeLaterBtnClickDate";
constexpr const char* kLaterVersion = "UpgradeLaterBtnClickVersion";
constexpr const char* kRefusedVersion = "UpgradeRefusedVersion";

// Guards g_last, which DecideUpgradePrompt writes on the window's thread and LastUpgradeResult
// reads from any thread.
std::mutex g_lastMutex;
std::optional<UpgradeInfo> g_last;

}  // namespace

std::string TodayText()
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            platform::clock().wallNow().time_since_epoch())
                            .count();
    std::tm local{};
    // When the local time cannot be had, the result is "", which compares below every stored date,
    // so the "later" day test in DecideUpgradePrompt never passes.
    if (!updates_detail::LocalTimeOf(millis, local))
        return {};
    char buffer[16];
    // Sixteen bytes hold the eight digits of "%Y%m%d" with room to spare, so strftime does not
    // return 0 here.
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
    return std::string(buffer, length);
}

UpgradeDecision DecideUpgradePrompt(const UpgradeInfo& info)
{
    // "%Y%m%d" texts of equal length sort as the dates do, so plain string comparison works; the
    // default "0" is below any real date.
    const std::string laterDate = settings().readProtectedString(kLaterDate, "0");
    const std::string today = TodayText();
    const std::string laterVersion = settings().readProtectedString(kLaterVersion);
    const std::string skipVersion = settings().readProtectedString(kSkipVersion);
    bool checkedBefore = false;
    {
        std::lock_guard<std::mutex> guard(g_lastMutex);
        checkedBefore = g_last.has_value();
        g_last = info;
    }

    UpgradeDecision decision;
    if (!info.newer || info.ignore)
        return decision;
    decision.available = true;
    // This test comes before the force test, so a refused version stays hidden even when forced.
    if (settings().readProtectedString(kRefusedVersion) == info.newVersion) {
        ClientLog::write(format("The upgrade to %s was refused before: not offered again", info.newVersion.c_str()),
                         LogLevel::Info);
        return decision;
    }
    if (skipVersion == info.newVersion && !info.force)
        return decision;
    decision.notSkipped = true;
    // A forced offer is shown whatever follows, but it still goes through the logging below.
    if (info.force) {
        ClientLog::write("Force upgrade", LogLevel::Info);
        decision.show = true;
    }
    const char* pattern = checkedBefore
                              ? "check again, last version is %s, new version is %s, last date is %s, now is %s"
                              : "First check, last version is %s, new version is %s, last date is %s, now is %s";
    ClientLog::write(format(pattern, laterVersion.c_str(), info.newVersion.c_str(), laterDate.c_str(), today.c_str()),
                     LogLevel::Info);
    // A version other than the one deferred is shown at once. The deferred version is shown again
    // only on the first check of the process, and only on a later day than the click. For example,
    // with no "later" ever saved, laterVersion is "" and any new version differs.
    if (laterVersion != info.newVersion)
        decision.show = true;
    else if (!checkedBefore && today > laterDate)
        decision.show = true;
    return decision;
}

void RememberRefusedUpgrade(const std::string& version)
{
    settings().writeProtectedString(kRefusedVersion, version);  // a failed save is logged by the store
}

bool UpgradeCheckDisabled()
{
    return settings().readInt("DisableUpgrade", 0) != 0;
}

std::optional<UpgradeInfo> LastUpgradeResult()
{
    std::lock_guard<std::mutex> guard(g_lastMutex);
    return g_last;
}

void ResetUpgradeStateForTests()
{
    {
        std::lock_guard<std::mutex> guard(g_lastMutex);
        g_last.reset();
    }
    // Also unregisters the main window target, as at process start.
    SetMainWindowTarget(nullptr);
}

SaveOutcome SaveUpgradeLater(const UpgradeInfo& info)
{
    SaveOutcome outcome;
    // Forced offers cannot be deferred: nothing is written and saved stays true.
    if (info.force)
        return outcome;
    // The date and the version make one decision: both or neither.
    uint32_t error = 0;
    if (!SettingsBatch(settings())
             .addProtectedString(kLaterDate, TodayText())
             .addProtectedString(kLaterVersion, info.newVersion)
             .write(&error)) {
        outcome.saved = false;
        outcome.error = error;
    }
    return outcome;
}

SaveOutcome SaveSkipVersion(const UpgradeInfo& info)
{
    SaveOutcome outcome;
    uint32_t error = 0;
    if (!settings().writeProtectedString(kSkipVersion, info.newVersion, &error)) {
        outcome.saved = false;
        outcome.error = error;
    }
    return outcome;
}

}  // namespace vt

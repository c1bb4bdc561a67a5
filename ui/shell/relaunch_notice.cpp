#include "ui/shell/relaunch_notice.h"

#include <optional>

#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"

namespace vt::ui {

namespace {

// Every caller passes its arguments as values; the text is never the format
// of outside input (a process name stays an argument).
std::optional<std::string> textOf(uint32_t number) { return numberedText(number); }

// String 1268 when this machine fails the stored OS list.
std::optional<std::string> osRefusalText()
{
    const std::string list = settings().readProtectedString("OsList");
    std::string versionName, editionName;
    const auto language = static_cast<uint16_t>(uiLanguage());
    if (HostFacts::MatchesOsList(list, language, versionName, editionName))
        return std::nullopt;
    const auto pattern = textOf(1268);
    if (!pattern)
        return std::nullopt;
    const std::string os = format("%s %s", versionName.c_str(), editionName.c_str());
    const int bits = sizeof(void*) == 8 ? 64 : 32;
    return format(pattern->c_str(), os.c_str(), bits);
}

}  // namespace

std::vector<std::string> relaunchNoticeTexts(const RelaunchSwitches& switches, int32_t agreePrivacyPolicy)
{
    std::vector<std::string> texts;
    if (agreePrivacyPolicy == 1) {
        std::optional<std::string> text;
        switch (switches.notice) {
        case RelaunchNotice::NoProcess:
            if (const auto pattern = textOf(relaunchNoticeString(switches.notice)))
                text = format(pattern->c_str(), switches.processName.c_str());
            break;
        case RelaunchNotice::InvalidVersion:
            text = osRefusalText();
            break;
        case RelaunchNotice::InvalidExpression:
        case RelaunchNotice::NoUkey:
        case RelaunchNotice::BusinessChange:
            text = textOf(relaunchNoticeString(switches.notice));
            break;
        case RelaunchNotice::None:
            break;  // auto login or the pending logout: the login window's own work
        }
        if (text)
            texts.push_back(std::move(*text));
    }
    if (switches.tokenNoticeString != 0)
        if (auto text = textOf(switches.tokenNoticeString))
            texts.push_back(std::move(*text));
    return texts;
}

}  // namespace vt::ui

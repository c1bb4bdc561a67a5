// The core's steps the login window starts, as the program wires them.
#include "auth/browser_signin.h"
#include "auth/login_sequence.h"
#include "auth/password_login.h"
#include "connection/datapath_service.h"
#include "core/host_facts.h"
#include "core/string_table.h"
#include "core/text.h"
#include "session/disconnect.h"
#include "session/posture.h"
#include "ui/login/login_port.h"
#include "updates/upgrade_check.h"

namespace vt::ui {

// login_notice_query.cpp (the notice and connection-status headers both
// name message 1027 and do not meet in one file).
std::unique_ptr<platform::Thread> startLoginNoticeQuery(const std::string& customerId,
                                                        platform::MessageTarget* target);

// Each member calls into the core. The presenter tests signOut, processesRunning, osAllowed and
// newerVersionFound for emptiness before calling them.
LoginServices LoginServices::real()
{
    LoginServices services;
    services.runSequence = [](LoginContext& context) { RunLoginSequence(context); };
    services.signOut = [](const std::string& commandLine, const std::string& token) {
        SendSignOutNotification(commandLine, token);
    };
    services.stopSignInWaits = [] {
        StopApprovalPoll();
        StopBrowserSignOn();
    };
    services.deleteRoutes = [](const std::string& routes) { routeObject()->DeleteRoutes(routes, 0); };
    // Returns true only when the expression holds and is valid. `invalid` and `missing` let
    // successPath choose between string 1283 and string 1239 with the process name.
    services.processesRunning = [](const std::string& expression, bool& invalid, std::string& missing) {
        const ExpressionResult result = evaluatePostureExpression(expression);
        invalid = result.invalid;
        missing = result.missingProcess;
        return result.holds && !result.invalid;
    };
    // The OS list is matched using the UI language. On a miss, osText becomes "version edition"
    // for string 1268.
    services.osAllowed = [](const std::string& list, std::string& osText) {
        std::string versionName, editionName;
        const auto language = static_cast<uint16_t>(uiLanguage());
        if (HostFacts::MatchesOsList(list, language, versionName, editionName))
            return true;
        osText = format("%s %s", versionName.c_str(), editionName.c_str());
        return false;
    };
    services.startNoticeQuery = startLoginNoticeQuery;
    // Returns false when no upgrade check has produced a result yet; otherwise returns that
    // result's newer flag.
    services.newerVersionFound = [] {
        const std::optional<UpgradeInfo> last = LastUpgradeResult();
        return last && last->newer;
    };
    return services;
}

}  // namespace vt::ui

/*
 * Turns a failed account request into one debug log record and at most one message to the page. A
 * reply that carries "i18nKey" is forwarded with the reply's own "code" and text. Any other
 * failure goes out as a bare number with no text.
 */
#include "account/request_failure.h"

#include "core/client_log.h"
#include "core/json_reader.h"
#include "core/secret_mask.h"
#include "core/text.h"
#include "orch/server_result.h"

namespace vt {

uint32_t ReportRequestFailure(platform::MessageTarget* window, uint32_t message, uint32_t result, uint32_t status,
                              const std::string& body)
{
    ClientLog::writeFormatDebug("Request failed, error code:%u, status:%u", result, status);
    if (!body.empty())
        ClientLog::writeDebug(MaskSecrets(body));
    if (body.find("i18nKey") != std::string::npos) {
        const int32_t code = JsonGetInt(body, "code", 0);
        std::string text = code == 406 ? JsonGetString(body, "i18nKey") : ServerResult::ErrorTextFromReply(body);
        if (window)
            window->send(platform::Message{message, code, std::move(text)});
        // The reply's "code" is returned even when `window` is null; a reply without it gives 0.
        return static_cast<uint32_t>(code);
    }
    // A transport error outranks the HTTP status: result 7 with status 500 reports 7, and result 0
    // with status 500 reports 500.
    const uint32_t code = result != 0 ? result : status;
    if (window)
        window->post(platform::Message{message, code, {}});
    return code;
}

}  // namespace vt

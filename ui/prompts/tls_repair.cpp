/*
 * Turns the TLS 1.2 bit on in the SecureProtocols value through open, read, check and write,
 * stopping at the first step that fails or finds nothing to do, and logs that step at DEBUG.
 */
#include "ui/prompts/tls_repair.h"

#include "core/client_log.h"

namespace vt::ui {

bool enableTls12(platform::InternetSettings& settings)
{
    // Each settings call returns 0 on success and an error number otherwise.
    if (const uint32_t error = settings.open()) {
        ClientLog::writeFormatDebug("Failed to open registry SecureProtocols, error code %u", error);
        return false;
    }
    uint32_t mask = 0;
    if (const uint32_t error = settings.readSecureProtocols(mask)) {
        ClientLog::writeFormatDebug("Failed to query SecureProtocols, error code %u", error);
        return false;
    }
    // When the bit is already on, nothing is written and false is returned, the same as for a
    // failure.
    if (mask & platform::kSecureProtocolTls12) {
        ClientLog::writeDebug("No need to set SecureProtocols");
        return false;
    }
    // The bits that were read are kept, and only the TLS 1.2 bit is added.
    if (const uint32_t error = settings.writeSecureProtocols(mask | platform::kSecureProtocolTls12)) {
        ClientLog::writeFormatDebug("Failed to set SecureProtocols, error code %u", error);
        return false;
    }
    return true;
}

}  // namespace vt::ui

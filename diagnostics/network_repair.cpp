/*
 * Reads two values of the user's Internet settings and runs the datapath service's L2TP repair.
 * Each read opens the settings afresh, and a failed open or read is logged at DEBUG and answered
 * with the default result.
 */
#include "diagnostics/network_repair.h"

#include "connection/datapath_service.h"
#include "core/client_log.h"
#include "platform/internet_settings.h"

namespace vt {

SecureProtocols QuerySecureProtocols()
{
    // Both flags stay false until the mask has been read, so a caller tells an unreadable value
    // from TLS 1.2 being off by checking read.
    SecureProtocols result;
    platform::InternetSettings& settings = platform::internetSettings();
    if (const uint32_t error = settings.open()) {
        ClientLog::writeFormatDebug("Failed to open registry SecureProtocols, error code %u", error);
        return result;
    }
    uint32_t mask = 0;
    if (const uint32_t error = settings.readSecureProtocols(mask)) {
        ClientLog::writeFormatDebug("Failed to query SecureProtocols, error code %u", error);
        return result;
    }
    result.read = true;
    result.tls12 = (mask & platform::kSecureProtocolTls12) != 0;
    return result;
}

bool IsProxyEnabled()
{
    platform::InternetSettings& settings = platform::internetSettings();
    if (const uint32_t error = settings.open()) {
        ClientLog::writeFormatDebug("Failed to open registry ProxyEnable, error code %u", error);
        return false;
    }
    uint32_t enabled = 0;
    if (const uint32_t error = settings.readProxyEnable(enabled)) {
        ClientLog::writeFormatDebug("Failed to query ProxyEnable, error code %u", error);
        return false;
    }
    return enabled == 1;
}

// The service's repair returns zero on success, and any other value gives false.
bool RepairL2tpRegistry() { return DatapathService().AutoFixL2TPRegistry() == 0; }

}  // namespace vt

/*
 * Client calls of the datapath service. Each public method builds a Call under the method's name,
 * appends the inputs in the service's order and runs it. When the call has outputs, run() gets a
 * lambda that reads them. Call::run turns the exchange outcome and the reply's leading result code
 * into one HRESULT-style value and logs failures. Output parameters are reset before each call and
 * assigned only from a complete set of outputs. datapathErrorText supplies the text used in those
 * log lines.
 */
#include "connection/datapath_service.h"

#include <functional>
#include <vector>

#include "connection/datapath_channel.h"
#include "core/client_log.h"
#include "core/text.h"

namespace vt {

std::string datapathErrorText(int32_t code)
{
    // Switching on the unsigned bit pattern lets the cases be written as hex codes. An unlisted
    // code such as -1 gives "Unknown error 0xFFFFFFFF".
    switch (static_cast<uint32_t>(code)) {
    case 0x00000000u:
        return "The operation completed successfully.";
    case 0x80004001u:
        return "Not implemented";
    case 0x80004005u:
        return "Unspecified error";
    case 0x80070002u:
        return "The system cannot find the file specified.";
    case 0x80070005u:
        return "Access is denied.";
    case 0x80070057u:
        return "The parameter is incorrect.";
    case 0x80070490u:
        return "Element not found.";
    case 0x800706BAu:
        return "The RPC server is unavailable.";
    case 0x800706BEu:
        return "The remote procedure call failed.";
    case 0x80071392u:
        return "The object already exists.";
    case 0x80080005u:
        return "Server execution failed";
    default:
        return format("Unknown error 0x%08X", static_cast<unsigned>(code));
    }
}

// One call: the request under construction and the exchange that runs it.
class DatapathService::Call {
public:
    // The call name is always the first field of the request. name_ keeps only the pointer, so the
    // string must outlive the Call.
    Call(const DatapathService& owner, const char* name) : owner_(owner), name_(name) { request_.putString(name); }

    WireWriter& in() { return request_; }

    // Runs the call. `outputs` reads the output values after the result
    // code; on success they must all be there, on failure they are read
    // when the service sent them anyway.
    int32_t run(const std::function<bool(WireReader&)>& outputs = {})
    {
        std::vector<uint8_t> body;
        // Stays the result if the switch below sets nothing else.
        int32_t code = kDatapathCallFailed;
        switch (exchangeOnce(owner_.socketPath(), request_, body, kDatapathCallTimeoutMs)) {
        case ExchangeResult::Ok: {
            WireReader reply(std::move(body));
            // A reply with no leading int field counts as a failed call.
            if (!reply.getInt(code))
                code = kDatapathCallFailed;
            else if (outputs && !outputs(reply) && code == 0)
                code = kDatapathCallFailed;
            break;
        }
        case ExchangeResult::Unreachable:
            code = kDatapathUnreachable;
            break;
        case ExchangeResult::Untrusted:
            code = kDatapathAccessDenied;
            break;
        case ExchangeResult::TooLarge:
            // An oversized request is reported as an invalid parameter; nothing reached the
            // service.
            code = kDatapathInvalidArgument;
            break;
        case ExchangeResult::Broken:
            code = kDatapathCallFailed;
            break;
        }
        // Unreachable is logged at Info level and every other non-zero code at Error level.
        // Success is never logged, and nothing is logged when logFailures_ is false.
        if (code == kDatapathUnreachable && owner_.logFailures_)
            // The vendor's component is installed only where the datapath
            // mode is used: its absence is a fact of this machine, said once
            // per call in this system's words (the caller reacts to the code).
            ClientLog::write(format("%s: the datapath service is not installed or not running (nothing answers at %s)",
                                    name_, owner_.socketPath().string().c_str()),
                             LogLevel::Info);
        else if (code != 0 && owner_.logFailures_)
            ClientLog::write(format("%s failed, error code 0x%08X: %s", name_, static_cast<unsigned>(code),
                                    datapathErrorText(code).c_str()),
                             LogLevel::Error);
        return code;
    }

private:
    const DatapathService& owner_;
    const char* name_;
    WireWriter request_;
};

std::filesystem::path DatapathService::socketPath() const
{
    // The folder is resolved on every call, so a default-constructed service follows
    // setDatapathSocketFolder() changes made after its construction.
    return (socketFolder_.empty() ? datapathSocketFolder() : socketFolder_) / kServiceSocketName;
}

int32_t DatapathService::SaveDatapathConfig(const std::string& commServer, int32_t orchId, int32_t cpeId,
                                            int32_t customerId, const std::string& sessionToken,
                                            const std::string& serial, const std::string& candidateServers,
                                            const std::string& reserved)
{
    // The order of the inputs is the call's argument order on the wire; the service reads them
    // positionally.
    Call call(*this, "SaveDatapathConfig");
    call.in().putString(commServer).putInt(orchId).putInt(cpeId).putInt(customerId);
    call.in().putString(sessionToken).putString(serial).putString(candidateServers).putString(reserved);
    // No output reader is given, so only the result code is taken from the reply.
    return call.run();
}

int32_t DatapathService::ApplyFilterConfig(const std::string& filterConfig)
{
    Call call(*this, "ApplyFilterConfig");
    call.in().putString(filterConfig);
    return call.run();
}

int32_t DatapathService::StartDatapath(const std::string& orchHosts, bool enableIcs, bool wifiPresent, int32_t reserved,
                                       const std::string& userName, int32_t& noticeLevel, int32_t uiLanguage,
                                       std::string& noticeText, int32_t& datapathValue)
{
    // Reset before the exchange so any failure leaves zero and empty values. A failure reply that
    // still carries all three outputs does overwrite them.
    noticeLevel = 0;
    noticeText.clear();
    datapathValue = 0;
    Call call(*this, "StartDatapath");
    // The bools travel as int fields 1 or 0.
    call.in().putString(orchHosts).putInt(enableIcs ? 1 : 0).putInt(wifiPresent ? 1 : 0).putInt(reserved);
    call.in().putString(userName).putInt(uiLanguage);
    return call.run([&](WireReader& reply) {
        int32_t level = 0, value = 0;
        std::string notice;
        // Reads go into temporaries so a reply with only some of the outputs leaves the reset
        // values in place.
        if (!reply.getInt(level) || !reply.getString(notice) || !reply.getInt(value))
            return false;
        noticeLevel = level;
        noticeText = std::move(notice);
        datapathValue = value;
        return true;
    });
}

int32_t DatapathService::StopDatapath(std::string& text)
{
    text.clear();
    Call call(*this, "StopDatapath");
    // getString assigns only on success, so on a short reply `text` stays empty.
    return call.run([&](WireReader& reply) { return reply.getString(text); });
}

int32_t DatapathService::RunCommand(const std::string& commandLine)
{
    Call call(*this, "RunCommand");
    call.in().putString(commandLine);
    return call.run();
}

int32_t DatapathService::FixError(uint32_t errorCode)
{
    Call call(*this, "FixError");
    // The unsigned code travels as its 32-bit pattern; for example, 0x80070005 arrives as that bit
    // pattern in an int field.
    call.in().putInt(static_cast<int32_t>(errorCode));
    return call.run();
}

int32_t DatapathService::GetShareInterface(int32_t& interfaceIndex, int32_t uiLanguage, std::string& text)
{
    interfaceIndex = 0;
    text.clear();
    Call call(*this, "GetShareInterface");
    call.in().putInt(uiLanguage);
    return call.run([&](WireReader& reply) {
        int32_t index = 0;
        std::string message;
        if (!reply.getInt(index) || !reply.getString(message))
            return false;
        interfaceIndex = index;
        text = std::move(message);
        return true;
    });
}

int32_t DatapathService::ProduceRqCtlLog(const std::string& toolPath, const std::string& logPath)
{
    Call call(*this, "ProduceRqCtlLog");
    call.in().putString(toolPath).putString(logPath);
    return call.run();
}

int32_t DatapathService::AutoFixL2TPRegistry()
{
    Call call(*this, "AutoFixL2TPRegistry");
    return call.run();
}

int32_t DatapathService::RestartService(const std::string& serviceName, bool& restarted)
{
    restarted = false;
    Call call(*this, "RestartService");
    call.in().putString(serviceName);
    return call.run([&](WireReader& reply) {
        int32_t value = 0;
        if (!reply.getInt(value))
            return false;
        // Any non-zero value means restarted.
        restarted = value != 0;
        return true;
    });
}

int32_t DatapathService::DelFile(const std::string& path)
{
    Call call(*this, "DelFile");
    call.in().putString(path);
    return call.run();
}

int32_t DatapathService::AddFilterRoutes(const std::string& blackList, const std::string& whiteList,
                                         const std::string& interfaceName, int32_t ipSetMode)
{
    Call call(*this, "AddFilterRoutes");
    call.in().putString(blackList).putString(whiteList).putString(interfaceName).putInt(ipSetMode);
    return call.run();
}

int32_t DatapathService::DeleteRoutes(const std::string& addresses, int32_t reserved)
{
    Call call(*this, "DeleteRoutes");
    call.in().putString(addresses).putInt(reserved);
    return call.run();
}

int32_t DatapathService::AddRoutes(const std::string& interfaceName, const std::string& addresses,
                                   int32_t& interfaceIndex)
{
    // getInt writes only when the field is there, so -1 remains whenever no index came back.
    interfaceIndex = -1;
    Call call(*this, "AddRoutes");
    call.in().putString(interfaceName).putString(addresses);
    return call.run([&](WireReader& reply) { return reply.getInt(interfaceIndex); });
}

int32_t DatapathService::GetInterfaceIndex(int32_t kind, const std::string& interfaceName, int32_t& index)
{
    index = -1;
    Call call(*this, "GetInterfaceIndex");
    call.in().putInt(kind).putString(interfaceName);
    // As with AddRoutes, `index` keeps -1 unless the reply carries the int field.
    return call.run([&](WireReader& reply) { return reply.getInt(index); });
}

int32_t DatapathService::DeleteInterfaceRoutes(const std::string& addresses, const std::string& interfaceName)
{
    Call call(*this, "DeleteInterfaceRoutes");
    call.in().putString(addresses).putString(interfaceName);
    return call.run();
}

} // namespace vt

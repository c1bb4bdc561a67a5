// The checks between a downloaded upgrade and the package manager.
#include "updates/package_check.h"

#include <cctype>
#include <fstream>
#include <vector>

#include "core/client_log.h"
#include "core/crypto.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "platform/program_output.h"
#include "updates/upgrade_check.h"

namespace vt {

namespace {

constexpr uint32_t kStrPlainHttpOffer = 9401;
constexpr uint32_t kStrPlainHttpDownload = 9402;
constexpr uint32_t kStrOtherPackage = 9403;
constexpr uint32_t kStrOtherVersion = 9404;
constexpr uint32_t kStrNotNewer = 9405;
constexpr uint32_t kStrOtherArchitecture = 9406;
constexpr uint32_t kStrBadSignature = 9407;
constexpr uint32_t kStrNotAPackage = 9408;
constexpr uint32_t kStrCannotInstallHere = 9409;

// Upper bounds for the fetched detached signature and for the key file read from disk.
constexpr size_t kMaxSignatureBytes = 16384;
constexpr size_t kMaxKeyBytes = 65536;

bool startsWithHttps(std::string_view address)
{
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(address[i]))) != scheme[i])
            return false;
    return true;
}

// A program's output when it ended with status 0; nullopt otherwise.
std::optional<std::string> outputOf(const std::vector<std::string>& argv)
{
    std::string text;
    platform::ProgramLimits limits;
    limits.maxOutputBytes = 65536;
    limits.timeoutMs = 30000;
    const platform::ProgramOutput run = platform::runProgramToText(argv, text, limits);
    if (run.launchError != 0 || run.exitStatus != 0 || run.cut || run.timedOut)
        return std::nullopt;
    return text;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// The value of field `name` in dpkg-deb's "Name: value" lines.
std::string fieldOf(const std::string& fields, std::string_view name)
{
    size_t start = 0;
    while (start < fields.size()) {
        size_t end = fields.find('\n', start);
        if (end == std::string::npos)
            end = fields.size();
        const std::string_view line(fields.data() + start, end - start);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':')
            return trimmed(line.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

// Every refusal goes to the error log and comes back unchanged as the caller's result.
std::string refuse(std::string text)
{
    ClientLog::write("The upgrade is refused: " + text, LogLevel::Error);
    return text;
}

// Returns "" when no key is configured or when the signature verifies; otherwise returns text
// naming the problem, which PackageRefusal wraps into its refusal.
std::string signatureProblem(const std::filesystem::path& package, const UpgradeInfo& info, CHttpClient& client)
{
    const std::string keyFile = deploymentValue(deployment::kUpgradeSigningKey);
    if (keyFile.empty())
        return {};  // this deployment signs nothing
    std::ifstream keyStream(keyFile, std::ios::binary);
    // One byte more than the limit is requested, so an oversized key file can be told apart. A
    // 65,537-byte file reads fully and is rejected, while a file that cannot be opened reads 0
    // bytes and is rejected as empty.
    std::string key(kMaxKeyBytes + 1, '\0');
    keyStream.read(key.data(), static_cast<std::streamsize>(key.size()));
    key.resize(keyStream.bad() ? 0 : static_cast<size_t>(keyStream.gcount()));
    if (key.empty() || key.size() > kMaxKeyBytes)
        return "the signing key " + keyFile + " cannot be read";
    std::string signature;
    uint32_t status = 0;
    // The signature is the download address plus ".sig", fetched with the caller's client.
    const uint32_t error = client.Get(info.url + ".sig", signature, status);
    if (error != 0 || status != 200)
        return format("no signature could be fetched (error %u, status %u)", error, status);
    if (signature.empty() || signature.size() > kMaxSignatureBytes)
        return "the signature is empty or too large";
    std::string problem;
    if (!VerifyFileSignature(package, signature, key, problem))
        return problem;
    return {};
}

}  // namespace

// "1:2.0-1" passes: the epoch "1" is all digits and "2" follows the colon. ":1.0", "1:" and "a1"
// fail. Colons after the epoch are accepted.
bool IsDebianVersion(std::string_view version)
{
    size_t at = 0;
    if (const size_t colon = version.find(':'); colon != std::string_view::npos) {
        if (colon == 0)
            return false;
        for (; at < colon; ++at)
            if (!std::isdigit(static_cast<unsigned char>(version[at])))
                return false;
        ++at;
    }
    // Requiring a digit first also keeps the text from being taken by dpkg as an option when it is
    // passed as an argument.
    if (at >= version.size() || !std::isdigit(static_cast<unsigned char>(version[at])))
        return false;
    for (; at < version.size(); ++at) {
        const char c = version[at];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '~' && c != '-' && c != ':')
            return false;
    }
    return true;
}

std::optional<int> CompareDebianVersions(const std::string& a, const std::string& b)
{
    if (!IsDebianVersion(a) || !IsDebianVersion(b))
        return std::nullopt;
    // dpkg answers by its exit status: 0 true, 1 false, anything else an error.
    auto holds = [&](const char* relation) -> std::optional<bool> {
        std::string ignored;
        const platform::ProgramOutput run = platform::runProgramToText({"dpkg", "--compare-versions", a, relation, b}, ignored);
        if (run.launchError != 0 || run.timedOut || (run.exitStatus != 0 && run.exitStatus != 1))
            return std::nullopt;
        return run.exitStatus == 0;
    };
    // At most two dpkg runs are made: "lt" first, then "eq" only if it is not less. With a = "1.0"
    // and b = "1.0~rc1", lt is false and eq is false, so the result is 1.
    const std::optional<bool> less = holds("lt");
    if (!less)
        return std::nullopt;
    if (*less)
        return -1;
    const std::optional<bool> equal = holds("eq");
    if (!equal)
        return std::nullopt;
    return *equal ? 0 : 1;
}

std::string UpgradeTransportRefusal(const std::string& replyAddress, const UpgradeInfo& info)
{
    // The reply address is checked first, so when both addresses are plain http the refusal names
    // the offer.
    if (!startsWithHttps(replyAddress))
        return NumberedTextFormat(kStrPlainHttpOffer, info.newVersion.c_str());
    if (!startsWithHttps(info.url))
        return NumberedTextFormat(kStrPlainHttpDownload, info.newVersion.c_str());
    return {};
}

// The checks run from cheapest to costliest. The refusal already set at check time comes first,
// then the download scheme, the dpkg runs, the field comparisons, and finally the signature, which
// needs a network fetch.
std::string PackageRefusal(const std::filesystem::path& package, const UpgradeInfo& info, CHttpClient& client)
{
    if (!info.refusal.empty())
        return refuse(info.refusal);
    if (!startsWithHttps(info.url))
        return refuse(NumberedTextFormat(kStrPlainHttpDownload, info.newVersion.c_str()));

    const std::optional<std::string> machine = outputOf({"dpkg", "--print-architecture"});
    if (!machine)
        return refuse(NumberedTextFormat(kStrCannotInstallHere, info.newVersion.c_str(), "dpkg cannot be run"));
    const std::optional<std::string> fields =
        outputOf({"dpkg-deb", "-f", package.string(), "Package", "Version", "Architecture"});
    if (!fields)
        return refuse(NumberedText(kStrNotAPackage));
    const std::string name = fieldOf(*fields, "Package");
    const std::string version = fieldOf(*fields, "Version");
    const std::string architecture = fieldOf(*fields, "Architecture");
    // The dpkg output ends in a newline, so it is trimmed before the comparison below.
    const std::string thisMachine = trimmed(*machine);
    ClientLog::write(format("The downloaded upgrade is %s %s for %s (this machine: %s)", name.c_str(),
                            version.c_str(), architecture.c_str(), thisMachine.c_str()),
                     LogLevel::Info);
    if (name != kProductPackage)
        return refuse(NumberedTextFormat(kStrOtherPackage, name.c_str()));
    // The version must equal the offered text exactly, and separately be newer than the running
    // one by dpkg's order. A comparison that cannot be made refuses as not newer.
    if (version != info.newVersion)
        return refuse(NumberedTextFormat(kStrOtherVersion, version.c_str(), info.newVersion.c_str()));
    const std::optional<int> order = CompareDebianVersions(version, info.currentVersion);
    if (!order || *order <= 0)
        return refuse(NumberedTextFormat(kStrNotNewer, version.c_str(), info.currentVersion.c_str()));
    // An architecture-independent package ("all") is accepted on any machine.
    if (architecture != thisMachine && architecture != "all")
        return refuse(NumberedTextFormat(kStrOtherArchitecture, architecture.c_str(), thisMachine.c_str()));
    if (const std::string problem = signatureProblem(package, info, client); !problem.empty())
        return refuse(NumberedTextFormat(kStrBadSignature, info.newVersion.c_str(), problem.c_str()));
    return {};
}

}  // namespace vt

#include "tests/support/secret_scan.h"

#include "core/crypto.h"
#include "core/deployment.h"
#include "core/text.h"
#include "tests/support/file_text.h"

namespace vt::test {

namespace {

constexpr size_t kShortestSecret = 4;

// Each UTF-16 unit becomes its low byte, then its high byte: "ab" becomes the four bytes 'a', 0,
// 'b', 0.
std::string utf16leBytes(std::string_view utf8)
{
    std::string bytes;
    for (const char16_t unit : toUtf16(utf8)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string decodedUtf16le(std::string_view bytes)
{
    std::u16string units;
    // Starts at 2 to skip the byte-order mark and stops at the last full pair, so a trailing odd
    // byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    return toUtf8(units);
}

}  // namespace

std::vector<SecretSighting> findSecrets(const std::filesystem::path& root, const std::vector<std::string>& secrets)
{
    std::vector<SecretSighting> sightings;
    std::error_code error;
    // An unreadable root or a failed step sets error and ends the walk early, returning what was
    // found so far instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string bytes = readFile(it->path());
        // The decoded text is built once for each file and then searched for every secret.
        const bool utf16File = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
        const std::string decoded = utf16File ? decodedUtf16le(bytes) : std::string();
        for (const std::string& secret : secrets) {
            if (secret.empty())
                continue;
            const std::pair<std::string, const char*> forms[] = {
                {secret, "UTF-8"}, {utf16leBytes(secret), "UTF-16LE"}, {Base64Encode(secret), "Base64"}};
            for (const auto& [form, name] : forms)
                if (bytes.find(form) != std::string::npos)
                    sightings.push_back({it->path(), secret, name});
            if (utf16File && decoded.find(secret) != std::string::npos)
                sightings.push_back({it->path(), secret, "decoded UTF-16LE"});
        }
    }
    return sightings;
}

::testing::AssertionResult noSecretsUnder(const std::filesystem::path& root, const std::vector<std::string>& secrets)
{
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool failed = false;
    for (const std::string& secret : secrets) {
        // Empty secrets pass here, as findSecrets skips them.
        if (!secret.empty() && secret.size() < kShortestSecret) {
            // The first problem switches result to a failure; later problems are appended to the
            // same message.
            if (!failed)
                result = ::testing::AssertionFailure();
            failed = true;
            result << "the secret \"" << secret << "\" is too short to scan for\n";
        }
    }
    for (const SecretSighting& sighting : findSecrets(root, secrets)) {
        if (!failed)
            result = ::testing::AssertionFailure();
        failed = true;
        result << "secret \"" << sighting.secret << "\" (" << sighting.form << ") in " << sighting.file.string()
               << "\n";
    }
    return result;
}

std::string valueCipherKeyText()
{
    return std::string(deployment::kValueCipherKey.builtInDefault);
}

}  // namespace vt::test

// The secret scan that integration tests run at their end: no password,
// token, code, pre-shared key, verifier or cipher key that a test used may
// stand in any file the client wrote (the log, the phone book, the settings
// hive with its journal, anything else under the test's private home).
// Each file is searched byte for byte for the secret's UTF-8 and UTF-16LE
// forms and its Base64 form, and a file that starts with the UTF-16LE
// byte-order mark (the log) is also searched as decoded text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

struct SecretSighting {
    std::filesystem::path file;
    std::string secret;
    std::string form;  // "UTF-8", "UTF-16LE", "Base64" or "decoded UTF-16LE"
};

// Every sighting of every secret in the regular files under `root`. Empty
// secrets are skipped (a test may pass a token it never got).
std::vector<SecretSighting> findSecrets(const std::filesystem::path& root, const std::vector<std::string>& secrets);

// Success when no secret stands in any file under `root`; otherwise each
// sighting (file, secret, form). Secrets shorter than 4 bytes fail too: they
// would be found by chance.
::testing::AssertionResult noSecretsUnder(const std::filesystem::path& root, const std::vector<std::string>& secrets);

// The key the client protects stored values with (the deployment value
// "ValueCipherKey" as the tests run it: its built-in default).
std::string valueCipherKeyText();

}  // namespace vt::test

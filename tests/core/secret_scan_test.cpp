// The secret scan that integration tests end with finds what the client
// writes in clear, in each file kind, and stays quiet about what it keeps
// protected: a scan that found nothing because it looked wrong would let
// every leak through.
#include "tests/support/secret_scan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/client_log.h"
#include "core/crypto.h"
#include "core/settings_store.h"
#include "tests/support/file_text.h"
#include "tests/support/private_home.h"

namespace vt::test {
namespace {

bool sightedIn(const std::vector<SecretSighting>& sightings, const std::string& secret, const std::string& form)
{
    for (const SecretSighting& sighting : sightings)
        if (sighting.secret == secret && sighting.form == form)
            return true;
    return false;
}

TEST(SecretScan, FindsSecretsTheClientWroteInClearAndNotProtectedOnes)
{
    PrivateHome home;
    ClientLog::open();
    ClientLog::write("user typed Pässword-in-log", LogLevel::Info);
    ASSERT_TRUE(settings().writeString("Note", "token-in-hive"));
    ASSERT_TRUE(settings().writeProtectedString("AuthToken", "protected-token"));
    std::ofstream(home.dataFolder() / "ras.pbk") << "[PEXLIN]\nPresharedKey=psk-in-book\n";
    std::ofstream(home.path() / "header.txt") << "Authorization: Basic " << Base64Encode("basic-secret");

    const auto sightings = findSecrets(home.path(), {"Pässword-in-log", "token-in-hive", "protected-token",
                                                     "psk-in-book", "basic-secret", ""});
    EXPECT_TRUE(sightedIn(sightings, "Pässword-in-log", "UTF-16LE"));
    EXPECT_TRUE(sightedIn(sightings, "Pässword-in-log", "decoded UTF-16LE"));
    EXPECT_TRUE(sightedIn(sightings, "token-in-hive", "UTF-16LE") || sightedIn(sightings, "token-in-hive", "UTF-8"));
    EXPECT_TRUE(sightedIn(sightings, "psk-in-book", "UTF-8"));
    EXPECT_TRUE(sightedIn(sightings, "basic-secret", "Base64"));
    for (const SecretSighting& sighting : sightings)
        EXPECT_NE(sighting.secret, "protected-token") << sighting.file;

    const auto verdict = noSecretsUnder(home.path(), {"protected-token", valueCipherKeyText(), "psk-in-book"});
    ASSERT_FALSE(verdict);
    EXPECT_NE(std::string(verdict.message()).find("ras.pbk"), std::string::npos) << verdict.message();
    EXPECT_TRUE(noSecretsUnder(home.path(), {"protected-token", valueCipherKeyText()}));
    EXPECT_FALSE(noSecretsUnder(home.path(), {"abc"}));  // too short to mean anything
}

}  // namespace
}  // namespace vt::test

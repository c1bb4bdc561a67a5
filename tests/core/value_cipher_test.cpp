#include "core/value_cipher.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/deployment.h"
#include "core/settings_store.h"
#include "tests/support/memory_hive.h"

using namespace vt;

namespace {

std::vector<uint8_t> fromHex(std::string_view hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

CipherKey keyOf(std::string_view text)
{
    CipherKey key{};
    std::copy(text.begin(), text.end(), key.begin());
    return key;
}

TEST(ValueCipher, KnownAnswerBlockByBlock)
{
    // FIPS-197 appendix C.1, twice: ECB gives the same block twice.
    const ValueCipher cipher(CipherKey{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    auto data = fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    ASSERT_TRUE(cipher.encrypt(data));
    EXPECT_EQ(data, fromHex("69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a"));
    ASSERT_TRUE(cipher.decrypt(data));
    EXPECT_EQ(data, fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));

    std::vector<uint8_t> partial(17);
    EXPECT_FALSE(cipher.encrypt(partial));
    std::vector<uint8_t> none;
    EXPECT_TRUE(cipher.decrypt(none));
}

TEST(ValueCipher, ProtectedFormUnderTheBuiltInKey)
{
    const ValueCipher cipher(keyOf("Rk7mQw2Zt9LpXv4"));
    // One block of zero bytes, and "abc" padded with zero bytes.
    EXPECT_EQ(protectText("", cipher), "319B304A4C55F3F5D1CA4ACA5657E275");
    EXPECT_EQ(protectText("abc", cipher), "6773E6A8CB1D4A5DF43145A424EE806F");
    EXPECT_EQ(unprotectText(u"6773e6a8cb1d4a5df43145a424ee806f", cipher), "abc");  // lower case too
    EXPECT_EQ(unprotectText(u"", cipher), "");
    EXPECT_FALSE(unprotectText(u"6773E6A8CB1D4A5DF43145A424EE806", cipher));  // 31 digits
    // Characters outside the hex set decode to something, without error.
    EXPECT_TRUE(unprotectText(u"ZZ73E6A8CB1D4A5DF43145A424EE806\u4e2d", cipher));
}

TEST(ValueCipher, KeyComesFromTheDeploymentValue)
{
    test::MemoryHive hive;
    test::ScopedHive installed(hive);
    EXPECT_EQ(deploymentValue(deployment::kValueCipherKey), "Rk7mQw2Zt9LpXv4");
    EXPECT_EQ(ValueCipher::deploymentKey(), keyOf("Rk7mQw2Zt9LpXv4"));

    const std::pair<const char*, CipherKey> cases[] = {
        {"site key", keyOf("site key")},
        {"0123456789abcdef", keyOf("0123456789abcdef")},
        {"0123456789abcdefXYZ", keyOf("0123456789abcdef")},  // only 16 bytes are a key
        {"", CipherKey{}},
    };
    for (const auto& [text, key] : cases) {
        ASSERT_TRUE(settings().writeString("ValueCipherKey", text));
        EXPECT_EQ(ValueCipher::deploymentKey(), key) << text;
    }

    // A value of another type is no key: the built-in one applies.
    ASSERT_TRUE(settings().writeInt("ValueCipherKey", 5));
    EXPECT_EQ(ValueCipher::deploymentKey(), keyOf("Rk7mQw2Zt9LpXv4"));
}

}  // namespace

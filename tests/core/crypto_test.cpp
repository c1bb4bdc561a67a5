/*
 * Checks the client's encoding, hashing and RSA helpers against known answers: Base64 encode and
 * decode, an unpadded URL-safe SHA-256, MD5 of files and of text with a suffix the settings can
 * override, and public-key encryption. The RSA tests generate one 2048-bit key per suite and give
 * the code under test only its Base64 public key. They then decrypt the result with OpenSSL
 * directly, which proves which padding was used. A log sandbox with a one-line string table lets
 * the failure cases assert on the exact error record each bad input leaves.
 */
#include "core/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/settings_store.h"
#include "core/string_table.h"
#include "tests/core/log_sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/memory_hive.h"

using namespace vt;

namespace {

// Builds the expected decoder output from the text's characters; an empty view gives an empty
// vector.
std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

void writeFile(const std::filesystem::path& path, std::string_view content)
{
    // Binary mode writes the bytes without newline translation, and the implied output mode
    // truncates, so each call replaces what an earlier round wrote.
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace

// RFC 4648, section 10.
TEST(Base64, TestVectorsEncodeAndDecode)
{
    // Encoded length grows in steps of four: 1 byte gives 2 characters plus "==", 2 bytes give 3
    // plus "=", and 3 bytes give 4 with no padding.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Base64Encode(std::string_view(plain)), encoded);
        EXPECT_EQ(Base64Decode(encoded), bytesOf(plain));
    }
}

TEST(Base64, EveryByteValueSurvivesARoundTrip)
{
    // All 256 byte values in descending order, so high bytes come first in each prefix.
    std::vector<uint8_t> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<uint8_t>(255 - i));
    // Lengths 0, 37, 74, …, 222; because 37 leaves remainder 1 when divided by 3, the prefixes
    // cycle through remainders 0, 1 and 2 and hit every padding case.
    for (size_t length = 0; length <= all.size(); length += 37) {
        const std::vector<uint8_t> piece(all.begin(), all.begin() + static_cast<long>(length));
        const std::string text = Base64Encode(piece);
        EXPECT_EQ(text.size() % 4, 0u);
        // Only the standard alphabet and "=" may appear, so the URL-safe "-" and "_" are ruled out
        // here.
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Base64Decode(text), piece) << text;
    }
}

TEST(Base64, DecodeSkipsCharactersOutsideTheAlphabetAndStopsAtZero)
{
    // Whitespace, "*" and "=" are all skipped. "YmE" (3 characters) still yields 2 bytes, an
    // embedded zero ends decoding after "foo", and input with no alphabet characters gives an
    // empty vector.
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v\r\nYmFy\n", "foobar"},
        {" Zm9v YmFy ", "foobar"},
        {"Zm=9v=Ym=Fy", "foobar"},  // "=" anywhere is skipped like any stranger
        {"Zm9v*YmE=", "fooba"},
        {std::string("Zm9v\0YmFy", 9), "foo"},
        {"Zm9vY", "foo"},  // a single character left over gives nothing
        {"!!!!", ""},
    };
    for (const auto& [text, plain] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64Decode(text), bytesOf(plain));
    }
}

TEST(Sha256Base64Url, KnownAnswers)
{
    // The 32-byte digest comes out as URL-safe Base64 without padding, which is 43 characters.
    // Input is capped at 128 bytes; 129 bytes give an empty string rather than a digest.
    const std::pair<std::string, const char*> cases[] = {
        // RFC 7636, appendix B: code verifier and its S256 challenge.
        {"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
        // FIPS 180 examples (hex digests e3b0c442..., ba7816bf..., 248d6a61..., cf5b16a7...).
        {"", "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"},
        {"abc", "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk_yFn9uzt1BnbBsE"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "z1sWp3ivg4ADbOWeewSSNwskmxHo8HpRr6xFA3r-6dE"},
        {std::string(128, 'x'), "JNobgdCxbfZCju5zxp_LKpPHa8bfcG8MZnD-a_6ABGQ"},  // the longest input taken
        {std::string(129, 'x'), ""},
    };
    for (const auto& [input, challenge] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(Sha256Base64Url(input), challenge);
    }
}

// RFC 1321, appendix A.5, through files; also a file of several read pieces.
TEST(FileMd5, Rfc1321SuiteAndLargeFile)
{
    // Each file is written inside a temporary folder that the test owns.
    test::TempFolder folder;
    const std::pair<std::string, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& [content, expected] : suite) {
        SCOPED_TRACE(content.substr(0, 80));
        const auto path = folder.path() / "file.bin";
        writeFile(path, content);
        // The digest starts as "stale" to prove the call overwrites it on success.
        std::string digest = "stale";
        EXPECT_TRUE(FileMd5(path, digest));
        EXPECT_EQ(digest, expected);
    }

    std::string digest = "stale";
    // A missing file and a directory both return false and clear the digest to empty.
    EXPECT_FALSE(FileMd5(folder.path() / "missing.bin", digest));
    EXPECT_EQ(digest, "");
    EXPECT_FALSE(FileMd5(folder.path(), digest));
    EXPECT_EQ(digest, "");
}

TEST(SaltedMd5, AppendsTheDeployedSuffix)
{
    // Routes settings reads and writes to an in-memory hive for this test only.
    test::MemoryHive hive;
    test::ScopedHive installed(hive);

    // Built-in suffix: the empty input gives the MD5 of the suffix alone.
    EXPECT_EQ(deployment::kFilterDigestSuffix.builtInDefault.size(), 13u);
    EXPECT_EQ(SaltedMd5(""), "cc53b44cd747a10b2483d5707aeb0ef2");  // MD5("Px7FilterSalt")

    // The deployed setting replaces the built-in suffix, so the same call now hashes the input
    // followed by "OtherSuffix12".
    ASSERT_TRUE(settings().writeString(deployment::kFilterDigestSuffix.name, "OtherSuffix12"));
    EXPECT_EQ(SaltedMd5("filter-list-text"), "66c3310195dca1a9edaf653317297b85");

    // An empty deployed suffix leaves plain MD5 (RFC 1321 values).
    ASSERT_TRUE(settings().writeString(deployment::kFilterDigestSuffix.name, ""));
    EXPECT_EQ(SaltedMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(SaltedMd5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

namespace {

// Deleters for unique_ptr, so keys and contexts are freed on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Base64 of the DER SubjectPublicKeyInfo of `key`.
std::string publicKeyText(EVP_PKEY* key)
{
    // With *der null, i2d_PUBKEY allocates the buffer itself, and that buffer must go back through
    // OPENSSL_free. A failure returns empty text, which SetUpTestSuite asserts against.
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0)
        return {};
    std::string text = Base64Encode(std::span<const uint8_t>(der, static_cast<size_t>(size)));
    OPENSSL_free(der);
    return text;
}

// The three paddings a ciphertext is tried against, to tell which one the encryptor used.
enum class Padding { Pkcs1, OaepSha256, OaepSha1 };

// Decrypts with the private key; nullopt when the padding does not check.
std::optional<std::string> decrypt(EVP_PKEY* key, const std::string& cipherText, Padding padding)
{
    const std::vector<uint8_t> cipher = Base64Decode(cipherText);
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0)
        return std::nullopt;
    if (padding == Padding::Pkcs1) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    } else {
        // OAEP needs the same hash for the label digest and for MGF1; the SHA-1 mode exists only
        // to show that SHA-256 output does not decode under it.
        const EVP_MD* md = padding == Padding::OaepSha256 ? EVP_sha256() : EVP_sha1();
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md);
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md);
    }
    size_t size = 0;
    // The first call, with a null output, yields an upper bound on the length; the second writes
    // the text and sets the real length, which resize then trims to.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, cipher.data(), cipher.size()) <= 0)
        return std::nullopt;
    std::string plain(size, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &size, cipher.data(),
                         cipher.size()) <= 0)
        return std::nullopt;
    plain.resize(size);
    return plain;
}

// Fixture shared by the RSA tests: a static key pair built once per suite plus a per-test log
// sandbox.
class RsaEncrypt : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Key generation runs once for the whole suite; a failed ASSERT here stops every test that
        // needs the key.
        key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
        ASSERT_TRUE(key_);
        publicKey_ = publicKeyText(key_.get());
        ASSERT_FALSE(publicKey_.empty());
    }
    // Releases the shared key after the last test of the suite.
    static void TearDownTestSuite() { key_.reset(); }

    // Opens the log in a sandbox with a string table that has the text of
    // a failing cryptographic call.
    void SetUp() override
    {
        const auto strings = sandbox_.root() / "strings";
        std::filesystem::create_directories(strings);
        // A tab-separated line maps the string id to a printf-style format, so a failure record
        // reads "Failed to call <step>, error code: 0x…".
        std::ofstream(strings / "en.tsv") << kStrCryptoCallFailed << "\tFailed to call %s, error code: 0x%08X\n";
        loadStringTables(strings);
        ClientLog::open();
    }
    // Reloads the shipped string tables from the source tree so later tests do not see the
    // one-line table.
    void TearDown() override { loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings"); }

    // Keeps only the sandbox records tagged "[ERROR]"; tests count these before and after a call
    // to find the one new line.
    std::vector<std::string> errorRecords() const
    {
        std::vector<std::string> errors;
        for (const auto& record : sandbox_.records())
            if (record.find("[ERROR]") != std::string::npos)
                errors.push_back(record);
        return errors;
    }

    // Static, so every test in the suite uses the same key and its Base64 text.
    static inline Pkey key_;
    static inline std::string publicKey_;
    test::LogSandbox sandbox_;
};

}  // namespace

TEST_F(RsaEncrypt, PrivateKeyRecoversThePlainText)
{
    // The cases are text with backslashes and quotes, UTF-8 bytes with a newline, 190 bytes, and
    // empty. 190 is the most OAEP with SHA-256 takes under a 256-byte modulus (256 − 2·32 − 2).
    const std::string plains[] = {"p\\\"w\\/d", "\xE5\xAF\x86\xE7\xA0\x81\n1700000000123", std::string(190, 'k'), ""};
    for (const std::string& plain : plains) {
        SCOPED_TRACE(plain);
        const std::string pkcs1 = RsaEncryptPkcs1(plain, publicKey_);
        ASSERT_FALSE(pkcs1.empty());
        // A 2048-bit modulus makes every ciphertext exactly 256 bytes.
        EXPECT_EQ(Base64Decode(pkcs1).size(), 256u);
        EXPECT_EQ(decrypt(key_.get(), pkcs1, Padding::Pkcs1), plain);

        const std::string oaep = RsaEncryptOaepSha256(plain, publicKey_);
        ASSERT_FALSE(oaep.empty());
        EXPECT_EQ(decrypt(key_.get(), oaep, Padding::OaepSha256), plain);
        // OAEP with SHA-256, not SHA-1 and not PKCS #1 v1.5.
        EXPECT_FALSE(decrypt(key_.get(), oaep, Padding::OaepSha1).has_value());
        // Decoding OAEP output as PKCS #1 v1.5 may fail or return other bytes, so only inequality
        // with the plain text is checked.
        EXPECT_NE(decrypt(key_.get(), oaep, Padding::Pkcs1), plain);
    }
    // Randomised padding: the same text never encrypts the same way twice.
    EXPECT_NE(RsaEncryptPkcs1("secret", publicKey_), RsaEncryptPkcs1("secret", publicKey_));
    EXPECT_NE(RsaEncryptOaepSha256("secret", publicKey_), RsaEncryptOaepSha256("secret", publicKey_));
    // Successful encryption leaves no error record.
    EXPECT_TRUE(errorRecords().empty());
}

TEST_F(RsaEncrypt, BadKeyGivesEmptyResultAndOneLineNamingTheStep)
{
    // A valid public key of the wrong type, used to reach the RSA type check.
    Pkey ecKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_TRUE(ecKey);
    struct Case {
        std::string what;
        std::string key;
        std::string plain;
        const char* step;
    };
    const std::string secret = "S3cretPw";
    // Each case names the step expected to fail. Empty or alphabet-free text decodes to nothing,
    // and plain text is not DER. Half of the key fails parsing, and the EC key fails the RSA
    // check. 250 bytes exceed both PKCS #1 v1.5's limit of 245 (256 − 11) and OAEP's 190.
    const Case cases[] = {
        {"empty key", "", secret, "Base64Decode"},
        {"nothing of the alphabet", "!!!! ????", secret, "Base64Decode"},
        {"Base64 of text, not DER", Base64Encode(std::string_view("hello, world")), secret, "d2i_PUBKEY"},
        {"truncated DER", publicKey_.substr(0, publicKey_.size() / 2), secret, "d2i_PUBKEY"},
        {"not an RSA key", publicKeyText(ecKey.get()), secret, "EVP_PKEY_is_a RSA"},
        {"plain text too long for the key", publicKey_, std::string(250, 'k'), "EVP_PKEY_encrypt"},
    };
    for (const auto& c : cases) {
        for (const bool oaep : {false, true}) {
            SCOPED_TRACE(c.what + (oaep ? " (OAEP)" : " (PKCS #1)"));
            const size_t before = errorRecords().size();
            const std::string cipher = oaep ? RsaEncryptOaepSha256(c.plain, c.key) : RsaEncryptPkcs1(c.plain, c.key);
            EXPECT_EQ(cipher, "");
            const auto errors = errorRecords();
            // Exactly one new error line per failed call, for both paddings.
            ASSERT_EQ(errors.size(), before + 1);
            EXPECT_NE(errors.back().find(std::string("Failed to call ") + c.step + ","), std::string::npos)
                << errors.back();
            // Searches the record for the first 8 bytes of the plain text; in the long case that
            // is eight "k".
            EXPECT_EQ(errors.back().find(c.plain.substr(0, 8)), std::string::npos)
                << "the plain text must not reach the log";
        }
    }
}

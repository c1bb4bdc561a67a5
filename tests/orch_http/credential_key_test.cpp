// The credential key over real HTTP on loopback: the key fetched from the
// orchestrator, the padding negotiated from "EnableEcbPublicKey" and the
// reply's "rsaType", credentials encrypted and decrypted here with the
// private key, and failures reported to the login window.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <optional>

#include "core/crypto.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "orch/credential_key.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/error_codes.h"
#include "platform/hive.h"
#include "tests/orch/orch_test_env.h"
#include "tests/orch_http/orch_http_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/virtual_clock.h"

using namespace vt;
using namespace std::chrono;

namespace {

// The server path of the key request. ObtainPublicKey receives the same path without the leading
// slash and places it below the base address of the auth URL.
const std::string kKeyPath = "/s/mobile/pubkey/obtain";
// A fixed virtual start time. Each encrypted field's plain text ends in a newline and kStartMs, a
// 13-digit number for this date.
const auto kStart = sys_days{year{2024} / 4 / 20} + hours(10);
const int64_t kStartMs = duration_cast<milliseconds>(kStart.time_since_epoch()).count();

// Lets unique_ptr release OpenSSL keys with EVP_PKEY_free.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// An RSA key pair made for the test; the public half as the orchestrator
// sends it (Base64 of the DER SubjectPublicKeyInfo).
struct KeyPair {
    Pkey key;
    std::string publicText;

    // 2048-bit key. Because der starts null, i2d_PUBKEY allocates the DER buffer itself, so the
    // buffer is released with OPENSSL_free once it has been Base64-encoded.
    KeyPair() : key(EVP_RSA_gen(2048))
    {
        unsigned char* der = nullptr;
        const int length = i2d_PUBKEY(key.get(), &der);
        publicText = Base64Encode(std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
        OPENSSL_free(der);
    }

    // Mirrors the client's two paddings: OAEP with SHA-256 for both the digest and MGF1, or PKCS
    // #1 v1.5. Any OpenSSL failure yields nullopt, so a wrong padding or key shows up as no plain
    // text.
    std::optional<std::string> decrypt(std::string_view cipherBase64, bool oaep) const
    {
        const std::vector<uint8_t> cipher = Base64Decode(cipherBase64);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                            EVP_PKEY_CTX_free);
        if (EVP_PKEY_decrypt_init(context.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(context.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) <= 0)
            return std::nullopt;
        if (oaep && (EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) <= 0 ||
                     EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) <= 0))
            return std::nullopt;
        // The first call only reports an upper bound for the size. The second call writes the data
        // and sets the true length, which resize then applies.
        size_t length = 0;
        if (EVP_PKEY_decrypt(context.get(), nullptr, &length, cipher.data(), cipher.size()) <= 0)
            return std::nullopt;
        std::string plain(length, '\0');
        if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, cipher.data(),
                             cipher.size()) <= 0)
            return std::nullopt;
        plain.resize(length);
        return plain;
    }
};

class CredentialKeyTest : public ::testing::Test {
protected:
    // Both key pairs are generated once for the whole suite and shared by every test, instead of
    // being generated for each test.
    static void SetUpTestSuite()
    {
        first_ = new KeyPair;
        second_ = new KeyPair;
    }
    static void TearDownTestSuite()
    {
        delete first_;
        delete second_;
    }

    CredentialKeyTest()
    {
        // The same handler answers at the root and below /tenant, so tests can tell which base
        // address a request used.
        for (const std::string& path : {kKeyPath, "/tenant" + kKeyPath}) {
            server_.routes().Post(path, [this](const httplib::Request& request, httplib::Response& response) {
                requests_.keep(request);
                // The handler runs on the server's threads, so status_ and body_ are read under
                // the same mutex that answer writes them under.
                std::lock_guard<std::mutex> guard(mutex_);
                response.status = status_;
                response.set_content(body_, "application/json");
            });
        }
        server_.start();
        // The default answer is first_'s key offering both paddings.
        answerKey(*first_, "[0,1]");
    }

    void answer(int status, std::string body)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    // A key reply; `rsaType` is the array text, or "" for none.
    void answerKey(const KeyPair& pair, const std::string& rsaType)
    {
        std::string body = R"({"code":0,"key":")" + pair.publicText + "\"";
        if (!rsaType.empty())
            body += R"(,"rsaType":)" + rsaType;
        answer(200, body + "}");
    }

    // customerId 42 travels with the key request. A null notifyWindow means only the context
    // learns of a failure.
    KeyRequestContext context(platform::MessageTarget* window = nullptr)
    {
        KeyRequestContext c;
        c.authUrl = server_.url("/api/mobile/v2/auth");
        c.customerId = "42";
        c.notifyWindow = window;
        return c;
    }

    bool obtain()
    {
        KeyRequestContext c = context();
        return ObtainPublicKey("s/mobile/pubkey/obtain", c);
    }

    // The secret and time inside an encrypted field of `pair`'s key.
    static std::string openField(const KeyPair& pair, const std::string& field, bool oaep)
    {
        const std::string prefix = pair.publicText + ":";
        if (field.rfind(prefix, 0) != 0)
            return "<not a field of this key: " + field + ">";
        const auto plain = pair.decrypt(field.substr(prefix.size()), oaep);
        return plain ? *plain : "<no plain text>";
    }

    static KeyPair* first_;
    static KeyPair* second_;
    test::OrchTestEnv env_;
    // clock_ must be declared before installed_, which takes a reference to it, because members
    // are built in declaration order.
    test::VirtualClock clock_{kStart};
    test::ScopedClock installed_{clock_};
    test::RequestLog requests_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    test::HttpTestServer server_;  // last: stops before what its handlers use goes
};

KeyPair* CredentialKeyTest::first_ = nullptr;
KeyPair* CredentialKeyTest::second_ = nullptr;

TEST_F(CredentialKeyTest, PaddingIsNegotiatedFromTheSettingAndTheReply)
{
    struct Case {
        const char* what;
        // A missing value is removed from the hive rather than written, because an absent setting
        // behaves like a non-zero one rather than like 0.
        std::optional<int> setting;  // "EnableEcbPublicKey"; nothing: not set
        std::string rsaType;
        bool oaep;
    };
    // OAEP is used only when the setting is absent or non-zero and the reply's rsaType lists 1.
    // Spaces inside the list are accepted. With the setting at 0, the reply is ignored.
    const Case cases[] = {
        {"default, both offered", std::nullopt, "[0,1]", true},
        {"default, OAEP offered", std::nullopt, "[1]", true},
        {"default, only PKCS #1 offered", std::nullopt, "[0]", false},
        {"default, no rsaType", std::nullopt, "", false},
        {"default, empty list", std::nullopt, "[]", false},
        {"setting 1, only PKCS #1", 1, "[0]", false},
        {"setting 1, OAEP offered", 1, "[ 1 ]", true},
        {"setting 0: the reply is not consulted", 0, "[1]", false},
        {"setting 0 and PKCS #1", 0, "[0]", false},
        {"any non-zero setting is on", 7, "[1,0]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setting)
            settings().writeInt("EnableEcbPublicKey", *c.setting);
        else
            platform::hive().remove(settings().keyPath(), "EnableEcbPublicKey");
        // Clears the key and padding state between rows. Without this, a row that turned OAEP off
        // would keep it off for the following rows.
        ResetCredentialKey();
        // Before any key arrives, the OAEP flag follows the setting alone.
        EXPECT_TRUE(CurrentCredentialKey().oaep == (!c.setting || *c.setting != 0));

        answerKey(*first_, c.rsaType);
        ASSERT_TRUE(obtain());
        const CredentialKey key = CurrentCredentialKey();
        EXPECT_EQ(key.publicKey, first_->publicText);
        EXPECT_EQ(key.oaep, c.oaep);
        // rsaType() reports 1 for OAEP and 0 for PKCS #1.
        EXPECT_EQ(key.rsaType(), c.oaep ? 1 : 0);

        const std::string field = EncryptCredential("p@ss word");
        EXPECT_EQ(openField(*first_, field, c.oaep), "p@ss word\n" + std::to_string(kStartMs));
        // Decrypting with the other padding must not recover the plain text. This proves the
        // negotiated padding was really used.
        EXPECT_NE(openField(*first_, field, !c.oaep), "p@ss word\n" + std::to_string(kStartMs));
    }
}

// A later reply replaces the key but cannot switch OAEP back on. Only ResetCredentialKey restores
// it.
TEST_F(CredentialKeyTest, OaepOnceOffStaysOffAndEveryKeyReplyReplacesTheKey)
{
    answerKey(*first_, "[0]");
    ASSERT_TRUE(obtain());
    EXPECT_FALSE(CurrentCredentialKey().oaep);

    answerKey(*second_, "[0,1]");
    ASSERT_TRUE(obtain());
    const CredentialKey key = CurrentCredentialKey();
    EXPECT_EQ(key.publicKey, second_->publicText);
    EXPECT_FALSE(key.oaep);
    EXPECT_EQ(key.rsaType(), 0);
    EXPECT_EQ(openField(*second_, EncryptCredential("123456"), false), "123456\n" + std::to_string(kStartMs));
}

TEST_F(CredentialKeyTest, NoKeyMeansNoEncryption)
{
    // With no key, rsaType() still reports 1, following the absent setting, and encryption yields
    // "" rather than the secret.
    EXPECT_EQ(CurrentCredentialKey().publicKey, "");
    EXPECT_EQ(CurrentCredentialKey().rsaType(), 1);
    EXPECT_EQ(EncryptCredential("secret"), "");
}

TEST_F(CredentialKeyTest, EncryptionsAMillisecondApartDiffer)
{
    ASSERT_TRUE(obtain());
    const CredentialKey snapshot = CurrentCredentialKey();
    // This overload encrypts with an explicit key snapshot. Advancing the clock by one millisecond
    // changes the plain text, and with it the cipher.
    const std::string first = EncryptCredential(snapshot, "same");
    clock_.advance(milliseconds(1));
    const std::string second = EncryptCredential(snapshot, "same");
    EXPECT_NE(first, second);
    EXPECT_EQ(openField(*first_, first, true), "same\n" + std::to_string(kStartMs));
    EXPECT_EQ(openField(*first_, second, true), "same\n" + std::to_string(kStartMs + 1));
}

TEST_F(CredentialKeyTest, AnUnusableKeyOrSecretGivesNoField)
{
    answer(200, R"({"code":0,"key":"bm90IGEga2V5","rsaType":[1]})");  // Base64 of "not a key"
    ASSERT_TRUE(obtain());
    // A key that is not a valid public key is still stored as received. Only the encryption fails.
    EXPECT_EQ(CurrentCredentialKey().publicKey, "bm90IGEga2V5");
    EXPECT_EQ(EncryptCredential("secret"), "");

    answerKey(*first_, "[1]");
    ASSERT_TRUE(obtain());
    // OAEP with SHA-256 on a 2048-bit key takes at most 256 - 2*32 - 2 = 190 bytes. Here 300 + 1 +
    // 13 bytes is too long, while 150 + 1 + 13 = 164 fits.
    EXPECT_EQ(EncryptCredential(std::string(300, 'x')), "");  // longer than one OAEP block takes
    EXPECT_NE(EncryptCredential(std::string(150, 'x')), "");
}

TEST_F(CredentialKeyTest, TheRequestGoesBelowTheBaseAddressWithTheCallersCustomerId)
{
    const std::string serial = HostFacts::GetSerial();
    // The stored address and customer ID are used only where the caller supplies none.
    settings().writeProtectedString("AuthUrl", server_.url("/tenant/api/mobile/v2/auth"));
    settings().writeProtectedString("CustomerId", "77");

    // Expected order: an explicit root address with 42, the empty address falling back to the
    // stored /tenant address with 42, then the quiet calls using the stored ID 77, first with the
    // root base and then with the stored /tenant base.
    KeyRequestContext withAddress = context();
    ASSERT_TRUE(ObtainPublicKey("s/mobile/pubkey/obtain", withAddress));
    KeyRequestContext withoutAddress = context();
    withoutAddress.authUrl.clear();
    ASSERT_TRUE(ObtainPublicKey("s/mobile/pubkey/obtain", withoutAddress));
    ASSERT_TRUE(ObtainPublicKeyQuiet("s/mobile/pubkey/obtain", server_.url("/")));
    ASSERT_TRUE(ObtainPublicKeyQuiet("s/mobile/pubkey/obtain"));

    const auto seen = requests_.all();
    ASSERT_EQ(seen.size(), 4u);
    const std::pair<std::string, std::string> expected[] = {
        {kKeyPath, "42"}, {"/tenant" + kKeyPath, "42"}, {kKeyPath, "77"}, {"/tenant" + kKeyPath, "77"}};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].path, expected[i].first);
        EXPECT_EQ(seen[i].customerId, expected[i].second);
        EXPECT_EQ(seen[i].serial, serial);
        EXPECT_EQ(seen[i].body, "");
        EXPECT_EQ(seen[i].contentType, "application/json");
    }
    const std::string log = env_.logText();
    // The warning appears when the context has no address and the stored one is used.
    EXPECT_NE(log.find("Warning! get public key with url in registry"), std::string::npos);
    EXPECT_NE(log.find("Begin to get public key: url: " + server_.url(kKeyPath)), std::string::npos);
    EXPECT_NE(log.find("Get public key successfully. key: " + first_->publicText), std::string::npos);
}

TEST_F(CredentialKeyTest, FailuresReachTheContextAndTheLoginWindow)
{
    struct Case {
        const char* what;
        int status;  // 0: nobody listens
        std::string body;
        uint32_t resultCode;
        std::string message;
        bool sent;
        std::string shown;  // the text that travels with the message
    };
    const std::string timeOut = "Request time out.The network or the server might be unavailable";
    // resultCode takes the HTTP status, or the transport result when nothing answers. Message 1026
    // is always posted. It is sent with its text only for an explaining reply or a bare status,
    // and a bare status carries a generic text rather than the context's message.
    const Case cases[] = {
        {"the orchestrator explains", 500, R"({"code":2001,"message":"Key store down","message_cn":"密钥库故障"})", 500,
         "2001 Key store down", true, "2001 Key store down"},
        {"a reply with message but no code", 500, R"({"code":0,"message":"x"})", 500, "2009 Unknown error code(500)",
         false, ""},
        {"a bare status", 404, "", 404, "Authentication failed with code=404", true,
         "The operation failed with error code 404"},
        {"nobody listening", 0, "", platform::kInternetCannotConnect, timeOut, false, ""},
    };
    // A key obtained beforehand must survive every failure below.
    ASSERT_TRUE(obtain());  // a key from before stays
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.status, c.body);
        test::RecordingWindow window;
        KeyRequestContext failing = context(&window);
        // A closed address makes the connection itself fail, so no status exists.
        if (c.status == 0)
            failing.authUrl = test::closedUrl("/api/mobile/v2/auth");
        EXPECT_FALSE(ObtainPublicKey("s/mobile/pubkey/obtain", failing));
        EXPECT_EQ(failing.resultCode, c.resultCode);
        EXPECT_EQ(failing.message, c.message);

        const auto received = window.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].id, 1026u);
        EXPECT_EQ(received[0].code, static_cast<int64_t>(c.resultCode));
        EXPECT_EQ(received[0].sent, c.sent);
        EXPECT_EQ(received[0].hasPayload, c.sent);
        EXPECT_EQ(received[0].text.value_or(""), c.shown);

        // Without a window only the context learns of it.
        KeyRequestContext headless = failing;
        headless.notifyWindow = nullptr;
        headless.resultCode = 0;
        headless.message.clear();
        EXPECT_FALSE(ObtainPublicKey("s/mobile/pubkey/obtain", headless));
        EXPECT_EQ(headless.resultCode, c.resultCode);

        // The quiet variant, given the base address of the same failing URL, also fails without
        // touching the stored key.
        EXPECT_FALSE(
            ObtainPublicKeyQuiet("s/mobile/pubkey/obtain", OrchestratorEndpoint::BaseAddress(failing.authUrl)));
        EXPECT_EQ(CurrentCredentialKey().publicKey, first_->publicText);
    }
}

TEST_F(CredentialKeyTest, SecretsStayOutOfTheLog)
{
    // The first key allows OAEP, which produces the OAEP log line. The second reply offers only
    // PKCS #1, so the second secret is encrypted the other way and must also stay out of the log.
    ASSERT_TRUE(obtain());
    EXPECT_NE(EncryptCredential("hunter2-secret"), "");
    answerKey(*first_, "[0]");
    ASSERT_TRUE(obtain());
    EXPECT_NE(EncryptCredential("hunter3-secret"), "");
    const std::string log = env_.logText();
    EXPECT_EQ(log.find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(log.find("hunter3-secret"), std::string::npos);
    EXPECT_NE(log.find("Encrypting the credential with RSA-OAEP (SHA-256)"), std::string::npos);
}

}  // namespace

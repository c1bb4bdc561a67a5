// Shared by the orchsim tests: one real orchsim per test suite (reset before
// every test), a cpp-httplib client for its endpoints, login bodies written
// the way the client writes them, and credential encryption with OpenSSL.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/orchsim_process.h"

namespace vt::test {

using Json = nlohmann::json;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The outcome of one request as the tests read it; the default values stand for no answer.
struct HttpReply {
    bool transport = false; // an answer arrived
    int status = 0;
    std::string body;
    std::string contentType;

    // Parses with exceptions turned off, so a body that is not JSON yields a discarded value here
    // instead of throwing.
    Json json() const { return Json::parse(body, nullptr, false); }
};

// Wall-clock milliseconds since the Unix epoch, the form of time the encrypted field carries;
// orchsim checks this value against a skew window.
inline int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline std::string base64(const std::string& bytes)
{
    // Each 3 input bytes take 4 characters, rounded up, plus one byte for the NUL that
    // EVP_EncodeBlock writes; 5 bytes give 4*((5+2)/3)+1 = 9, then the result is resized to n = 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

inline std::string unbase64(const std::string& text)
{
    // Room for 3 bytes per 4 characters plus one; EVP_DecodeBlock returns -1 on text that is not
    // Base64, and an empty string is returned then.
    std::string bytes(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts the zero bytes that padding stands for, so one or two trailing '='
    // are subtracted: "QQ==" decodes to n = 3 and is cut to 1 byte.
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    bytes.resize(static_cast<size_t>(n) - padding);
    return bytes;
}

// The public key of a key text (Base64 DER SubjectPublicKeyInfo), owned by the caller.
inline EVP_PKEY* publicKeyOf(const std::string& keyText)
{
    const std::string der = unbase64(keyText);
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    // Returns null when the bytes are not a DER public key, which includes the empty result of a
    // failed unbase64.
    return d2i_PUBKEY(nullptr, &data, static_cast<long>(der.size()));
}

// RSA encryption as the client does it: rsaType 1 is OAEP with SHA-256, 0 is PKCS #1 v1.5.
inline std::string rsaEncrypt(EVP_PKEY* key, const std::string& plain, int rsaType)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    // Once any step fails, ok stays false and the later calls are skipped, but the context is
    // still freed and an empty string is returned.
    bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1;
    // For OAEP both the OAEP digest and the MGF1 digest are set to SHA-256; any rsaType other than
    // 1 gets PKCS #1 v1.5.
    if (ok && rsaType == 1)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
             EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1;
    else if (ok)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
    size_t size = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    // The first call, with a null output, only reports the largest cipher size; the second writes
    // the cipher and sets size to its real length.
    ok = ok && EVP_PKEY_encrypt(ctx, nullptr, &size, in, plain.size()) == 1;
    std::string cipher(size, '\0');
    ok = ok && EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &size, in, plain.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    cipher.resize(size);
    return ok ? base64(cipher) : std::string();
}

// The encrypted field: key text, ":", the cipher of the secret, a line feed
// and the time in milliseconds.
inline std::string encryptedField(const std::string& keyText, const std::string& secret, int rsaType,
                                  int64_t timeMs = nowMs())
{
    // When the key text does not parse, the cipher is empty but the key text and the colon are
    // still written; EVP_PKEY_free does nothing on null.
    EVP_PKEY* key = publicKeyOf(keyText);
    // The secret and the time are joined by a line feed before encryption, so the two can be split
    // apart after decryption.
    const std::string cipher = key ? rsaEncrypt(key, secret + "\n" + std::to_string(timeMs), rsaType) : "";
    EVP_PKEY_free(key);
    return keyText + ":" + cipher;
}

// JSON escaping as the client does it before it writes or encrypts a value.
inline std::string clientEscape(const std::string& text)
{
    // Control characters below 0x20 are dropped, not escaped; a quote, a backslash or a slash gets
    // a backslash in front, so a"b/ becomes a\"b\/.
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        if (c == '"' || c == '\\' || c == '/')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

inline std::string withTrace(std::string body)
{
    // Removes the closing brace of the body so the trace fields can be spliced in before a new
    // one; the body must be non-empty and end in "}".
    body.pop_back();
    return body + R"(,"otpLogin":false,"supportOtp":true,"deviceId":"dev-1","privacyVersion":"20240101",)"
                  R"("traceExtraInfo":{"internalIp":"10.0.0.2","deviceName":"Maker","deviceType":"Model",)"
                  R"~("opsType":"Windows","opsVersion":"Linux(6)","hostName":"host","osArchitecture":"x64",)~"
                  R"("osEdition":"Debian","sn":"SN-1"}})";
}

// Login bodies in the client's own templates.
inline std::string plainLogin(const std::string& user, const std::string& password, int64_t customerId = 10001,
                              const std::string& requestId = {})
{
    // Fields are written in the client's order with its spacing, including the space after some
    // commas; the request ID is written unescaped, and only when one is given.
    std::string body = R"({"password":")" + clientEscape(password) + R"(","customerId":)" + std::to_string(customerId) +
                       R"(,"accountName":")" + clientEscape(user) + R"(", )";
    if (!requestId.empty())
        body += R"("requestIdForPoll":")" + requestId + R"(", )";
    body += R"("support2FA":true, "supportPollByRequestId":true,"agreeToPrivacy":true})";
    return withTrace(body);
}

// The same template, taking fields already built by encryptedField plus the rsaType that names
// their padding.
inline std::string encryptedLogin(const std::string& encryptedUser, const std::string& encryptedPassword, int rsaType,
                                  int64_t customerId = 10001, const std::string& requestId = {})
{
    std::string body = R"({"encryptPassword":")" + encryptedPassword + R"(","customerId":)" +
                       std::to_string(customerId) + R"(,"encryptAccountName":")" + encryptedUser + R"(", )";
    if (!requestId.empty())
        body += R"("requestIdForPoll":")" + requestId + R"(", )";
    body += R"("support2FA":true, "supportPollByRequestId":true,"agreeToPrivacy":true,"rsaType":)" +
            std::to_string(rsaType) + "}";
    return withTrace(body);
}

// Carries no password; the token goes in a header, and automaticLogin is added after the trace
// object by removing the outer brace that withTrace wrote.
inline std::string tokenLogin(const std::string& user, int64_t customerId = 10001)
{
    std::string body = R"({"customerId":)" + std::to_string(customerId) + R"(,"accountName":")" + clientEscape(user) +
                       R"(", "support2FA":true, "supportPollByRequestId":true, "agreeToPrivacy":true})";
    body = withTrace(body);
    body.pop_back();
    return body + R"(,"automaticLogin":true})";
}

// One orchsim for the suite; each test starts from its initial state.
class OrchsimTest : public ::testing::Test {
protected:
    static OrchsimOptions suiteOptions() { return {}; }

    static void startSuite(const OrchsimOptions& options)
    {
        // On a failed start the process object stays in place, so each test's SetUp reports its
        // log through the running() check.
        process_ = std::make_unique<OrchsimProcess>();
        if (!process_->start(options))
            FAIL() << "orchsim did not start: " << process_->log();
    }
    static void SetUpTestSuite() { startSuite(suiteOptions()); }
    static void TearDownTestSuite()
    {
        // A clean exit: under the sanitizers a leak or an error in orchsim fails here.
        if (process_) {
            EXPECT_EQ(process_->stop(), 0) << process_->log();
        }
        // Drops the process whether or not it stopped cleanly, so the next suite starts its own.
        process_.reset();
    }

    void SetUp() override
    {
        // Also catches a suite whose start failed; in that case the log is shown.
        ASSERT_TRUE(process_ && process_->running()) << (process_ ? process_->log() : "");
        // The reset returns orchsim to its initial scenario, so one test's patches never reach the
        // next.
        ASSERT_TRUE(process_->reset()) << process_->lastError();
    }

    OrchsimProcess& orchsim() { return *process_; }

    std::unique_ptr<httplib::Client> client(int readTimeoutMs = 30000)
    {
        // A new client for every request, aimed at orchsim's base URL.
        auto http = std::make_unique<httplib::Client>(process_->baseUrl());
        // Splits the milliseconds into seconds and microseconds: 30000 gives 30 s and 0 µs, 1500
        // gives 1 s and 500000 µs.
        http->set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
        // A CA file is set only when orchsim reports one.
        if (!process_->caFile().empty())
            http->set_ca_cert_path(process_->caFile().c_str());
        return http;
    }

    static HttpReply toReply(const httplib::Result& result)
    {
        HttpReply reply;
        // A request that got no answer leaves the default reply: transport false, status 0.
        if (!result)
            return reply;
        reply.transport = true;
        reply.status = result->status;
        reply.body = result->body;
        reply.contentType = result->get_header_value("Content-Type");
        return reply;
    }

    HttpReply post(const std::string& path, const std::string& body, const HeaderList& headers = {},
                   const std::string& contentType = "application/json")
    {
        // httplib::Headers is a multimap, so every pair in the list is sent, repeated names
        // included.
        httplib::Headers list;
        for (const auto& [name, value] : headers)
            list.emplace(name, value);
        return toReply(client()->Post(path.c_str(), list, body, contentType.c_str()));
    }
    HttpReply get(const std::string& path) { return toReply(client()->Get(path.c_str())); }

    // The login request with the client's header lines.
    HttpReply login(const std::string& body, const std::string& token = {}, const std::string& version = "1.0.0")
    {
        // The customerId header is always 10001, whatever the body says; the token header is added
        // only when a token is given.
        HeaderList headers{{"type", "windows"}, {"mobileVersion", version}, {"customerId", "10001"}, {"sn", "SN-1"}};
        if (!token.empty())
            headers.emplace_back("X-DV-AUTH-HEADER", token);
        return post("/api/mobile/v2/auth", body, headers);
    }

    std::string publicKey()
    {
        const HttpReply reply = post("/s/mobile/pubkey/obtain", "", {{"customerId", "10001"}, {"sn", "SN-1"}});
        // Empty when the reply has no key.
        return reply.json().value("key", "");
    }

    // One instance shared by every fixture derived from OrchsimTest; each suite's set-up replaces
    // it and its tear-down empties it.
    static inline std::unique_ptr<OrchsimProcess> process_;
};

} // namespace vt::test

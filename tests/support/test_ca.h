// A throw-away certificate authority for TLS tests, made with the `openssl`
// command in a temporary folder that goes away with the object: the CA, a
// good server certificate for 127.0.0.1 and localhost, an expired one, one
// for another name and one from a CA nobody trusts. Keys are P-256, so the
// whole set takes a few tens of milliseconds.
#pragma once

#include <filesystem>
#include <string>

namespace vt::test {

struct ServerCertificate {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
};

class TestCa {
public:
    // Throws std::runtime_error (with openssl's own words) when a step fails.
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // The CA certificate (PEM) to trust.
    std::filesystem::path caFile() const { return folder_ / "ca.pem"; }

    // 127.0.0.1 and localhost, valid now, signed by this CA.
    ServerCertificate good() const { return named("good"); }
    // Same names, expired yesterday.
    ServerCertificate expired() const { return named("expired"); }
    // Valid now, but only for "wrong.invalid".
    ServerCertificate wrongName() const { return named("wrongname"); }
    // 127.0.0.1 and localhost, valid now, signed by a CA that is not this one.
    ServerCertificate untrusted() const { return named("untrusted"); }

    // Issues another certificate signed by this CA: `altNames` in openssl's
    // subjectAltName syntax ("IP:127.0.0.1,DNS:localhost"), `days` of
    // validity from now (-1 gives one that expired yesterday).
    ServerCertificate issue(const std::string& name, const std::string& altNames, int days) const;

private:
    ServerCertificate named(const std::string& name) const
    {
        return {folder_ / (name + ".pem"), folder_ / (name + ".key")};
    }
    void makeCa(const std::string& name, const std::string& commonName) const;
    ServerCertificate issueBy(const std::string& caName, const std::string& name, const std::string& altNames,
                              int days) const;

    std::filesystem::path folder_;
};

}  // namespace vt::test

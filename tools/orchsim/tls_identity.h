// orchsim's own certificate authority, made in memory at every start: a CA
// certificate that clients are told to trust (written as PEM) and a server
// certificate it signs for the loopback names. Keys are P-256 and never
// leave the process.
#pragma once

#include <openssl/ssl.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vt::orchsim {

class TlsIdentity {
public:
    // `listenHost` is added to the server certificate's names when it is a
    // loopback address other than 127.0.0.1 and ::1. Throws std::runtime_error.
    explicit TlsIdentity(const std::string& listenHost);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // Writes the CA certificate (PEM) to `path`.
    void writeCaCertificate(const std::filesystem::path& path) const;
    std::string caCertificatePem() const;
    // A server context (TLS 1.2 or newer) holding the server certificate.
    SSL_CTX* context() const { return context_; }

private:
    void release();

    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCert_ = nullptr;
    SSL_CTX* context_ = nullptr;
};

} // namespace vt::orchsim

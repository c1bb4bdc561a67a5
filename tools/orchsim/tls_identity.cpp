/*
 * Builds a new certificate authority and server identity in memory each time a TlsIdentity is
 * constructed. It makes a self-signed P-256 CA with CA extensions, then a P-256 server certificate
 * for the loopback names signed by that CA, then a TLS 1.2 or newer server context loaded with the
 * server key and certificate. Any failing OpenSSL step throws through check, and the constructor
 * frees whatever it has made so far before rethrowing. The destructor frees the same five objects,
 * and the CA can be exported as PEM text or as a file for clients to trust.
 */
#include "tools/orchsim/tls_identity.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace vt::orchsim {

namespace {

void check(bool ok, const char* step)
{
    if (!ok)
        throw std::runtime_error(std::string("TLS identity: ") + step + " failed");
}

EVP_PKEY* makeKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "EC key generation");
    return key;
}

// The CA is passed as issuer in the context so that "keyid:always" for the authority key
// identifier can take the CA's subject key identifier. That is why the CA receives its identifier
// before the server certificate's extensions are added.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(extension != nullptr, "certificate extension");
    check(X509_add_ext(cert, extension, -1) == 1, "adding an extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, valid from an hour ago for 30
// days. `issuer` null makes it self-signed with `key`.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer)
{
    X509* cert = X509_new();
    check(cert != nullptr, "X509_new");
    // The version field counts from zero, so 2 makes an X.509 v3 certificate, which is needed for
    // the extensions.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof(serial)) == 1, "serial");
    // Clearing the top bit keeps the 128-bit random serial a positive DER integer.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("orchsim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // With a null issuer, the issuer name is the certificate's own subject, which makes it
    // self-signed.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

void sign(X509* cert, EVP_PKEY* key)
{
    check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");
}

} // namespace

TlsIdentity::TlsIdentity(const std::string& listenHost)
{
    try {
        caKey_ = makeKey();
        caCert_ = makeCertificate(caKey_, "orchsim test CA", nullptr);
        // All extensions are added before signing, because the signature covers them; an extension
        // added after sign would invalidate it.
        addExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(caCert_, caCert_, NID_subject_key_identifier, "hash");
        sign(caCert_, caKey_);

        serverKey_ = makeKey();
        serverCert_ = makeCertificate(serverKey_, "localhost", caCert_);
        std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
        // Any other non-empty listenHost is appended as an IP entry, so a host name there makes
        // the extension fail and the constructor throw.
        if (!listenHost.empty() && listenHost != "127.0.0.1" && listenHost != "::1" && listenHost != "localhost")
            names += ",IP:" + listenHost;
        addExtension(serverCert_, caCert_, NID_subject_alt_name, names.c_str());
        addExtension(serverCert_, caCert_, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(serverCert_, caCert_, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(serverCert_, caCert_, NID_ext_key_usage, "serverAuth");
        addExtension(serverCert_, caCert_, NID_subject_key_identifier, "hash");
        addExtension(serverCert_, caCert_, NID_authority_key_identifier, "keyid:always");
        sign(serverCert_, caKey_);

        context_ = SSL_CTX_new(TLS_server_method());
        check(context_ != nullptr, "SSL_CTX_new");
        // Clients that offer only protocols older than TLS 1.2 are refused during the handshake.
        SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
        check(SSL_CTX_use_certificate(context_, serverCert_) == 1, "loading the server certificate");
        check(SSL_CTX_use_PrivateKey(context_, serverKey_) == 1, "loading the server key");
        check(SSL_CTX_check_private_key(context_) == 1, "checking the server key");
    } catch (...) {
        release();
        throw;
    }
}

TlsIdentity::~TlsIdentity()
{
    release();
}

// Frees the context before the certificates and keys. OpenSSL's free functions accept null, so
// this works after a partial construction, and nulling the pointers makes a second call harmless.
void TlsIdentity::release()
{
    SSL_CTX_free(context_);
    X509_free(serverCert_);
    EVP_PKEY_free(serverKey_);
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
    context_ = nullptr;
    serverCert_ = caCert_ = nullptr;
    serverKey_ = caKey_ = nullptr;
}

std::string TlsIdentity::caCertificatePem() const
{
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, caCert_);
    char* data = nullptr;
    // The data pointer points into the BIO's own buffer, so the text is copied into the string
    // before the BIO is freed.
    const long size = BIO_get_mem_data(memory, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(memory);
    return pem;
}

void TlsIdentity::writeCaCertificate(const std::filesystem::path& path) const
{
    // Replaces any existing file; a failed open or write shows up in the stream state tested after
    // writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << caCertificatePem();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace vt::orchsim

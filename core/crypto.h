// Local cryptographic primitives: Base64, the SHA-256 code challenge, MD5
// digests of files and of the stored filter list, and RSA encryption of
// credentials with the orchestrator's public key. OpenSSL 3 underneath.
// Re-entrant: any thread may call these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/deployment.h"

namespace vt {

namespace deployment {

// Appended to the filter list before its MD5 is compared with the digest
// the orchestrator announces; the orchestrator must use the same text.
inline constexpr DeploymentValue kFilterDigestSuffix{"FilterDigestSuffix", "Px7FilterSalt"};

}  // namespace deployment

// Standard alphabet, "=" padding to a multiple of 4, no line breaks.
std::string Base64Encode(std::span<const uint8_t> bytes);
std::string Base64Encode(std::string_view bytes);

// Skips every character outside the alphabet ("=" and line breaks
// included) and stops at a zero character or the end of the text. Each
// group of four characters gives three bytes; a final group of two or three
// characters gives one or two bytes, a single one nothing.
std::vector<uint8_t> Base64Decode(std::string_view text);

// SHA-256 of at most 128 bytes as unpadded Base64url (the S256 code
// challenge of a PKCE verifier); longer input gives "".
std::string Sha256Base64Url(std::string_view bytes);

// MD5 of the file's bytes as 32 lower-case hexadecimal digits. False with an
// empty digest when the file cannot be read.
bool FileMd5(const std::filesystem::path& path, std::string& digest);

// MD5 of `bytes` followed by the filter digest suffix (deployment value
// kFilterDigestSuffix), as 32 lower-case hexadecimal digits.
std::string SaltedMd5(std::string_view bytes);

// Encrypts the UTF-8 bytes of `plainText` with the RSA key of `publicKey`
// (Base64 of a DER SubjectPublicKeyInfo) and returns the Base64 cipher
// text. PKCS #1 v1.5 type 2 padding, or OAEP with SHA-256 (also for MGF1)
// and no label. "" on failure, after one log line naming the failing step.
std::string RsaEncryptPkcs1(std::string_view plainText, std::string_view publicKey);
std::string RsaEncryptOaepSha256(std::string_view plainText, std::string_view publicKey);

// True when `signature` is a valid detached signature of the file's bytes,
// made with SHA-256 by the private key of `publicKeyPem` (a PEM public key:
// RSA with PKCS #1 v1.5 padding, EC or Ed25519 as the key says), as
// `openssl dgst -sha256 -sign key -out file.sig file` (or `openssl pkeyutl
// -sign -rawin` for Ed25519) makes it. False, with the reason in `problem`,
// otherwise.
bool VerifyFileSignature(const std::filesystem::path& path, std::string_view signature,
                         std::string_view publicKeyPem, std::string& problem);

// Number of the log text that names a failing cryptographic call.
inline constexpr uint32_t kStrCryptoCallFailed = 1118;

}  // namespace vt

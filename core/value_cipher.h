// The value cipher of the settings store: AES-128 applied block by block
// (ECB, no chaining, no IV) under the deployment key "ValueCipherKey", and
// the protected-text form built on it (zero-padded to whole blocks, then
// upper-case hexadecimal).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vt {

inline constexpr size_t kCipherBlockSize = 16;
using CipherKey = std::array<uint8_t, kCipherBlockSize>;

class ValueCipher {
public:
    explicit ValueCipher(const CipherKey& key);
    ~ValueCipher();
    ValueCipher(const ValueCipher&) = delete;
    ValueCipher& operator=(const ValueCipher&) = delete;

    // In place, every 16-byte block on its own. False when the size is not a
    // whole number of blocks or the cipher fails (the data is then undefined).
    bool encrypt(std::span<uint8_t> data) const;
    bool decrypt(std::span<uint8_t> data) const;

    // The key from the deployment value "ValueCipherKey" (or its built-in
    // default): its first 16 bytes, the rest filled with zero bytes.
    static CipherKey deploymentKey();

private:
    bool run(std::span<uint8_t> data, bool encrypting) const;

    CipherKey key_;
};

// The process's cipher: made from deploymentKey() on first use and never
// changed afterwards. Read-only, so any thread may use it.
const ValueCipher& valueCipher();

// Protected form of `text` (UTF-8 bytes): the bytes plus 1 to 16 zero bytes
// up to a whole number of blocks, encrypted, as "%02X" per byte. Empty only
// when the cipher fails (a protected form is never empty).
std::string protectText(std::string_view text, const ValueCipher& cipher = valueCipher());

// The text back from its protected form (hex digits in either case; other
// characters decode as zero nibbles), cut at the first zero byte. Nothing
// when the length is not a whole number of blocks (a multiple of 32 digits).
std::optional<std::string> unprotectText(std::u16string_view stored, const ValueCipher& cipher = valueCipher());

}  // namespace vt

// The per-user settings store: every value the client keeps between runs,
// in one key of the registry hive. No cache: every read and write goes
// straight to the hive, so all threads and processes see the latest value.
// Value names and their defaults are listed in core/setting_names.h.
//
// Four kinds of value:
//   integer          REG_DWORD, 32 bits (-1 is stored as 0xFFFFFFFF)
//   plain string     REG_SZ, UTF-16LE without terminator
//   protected string REG_SZ holding the protected form (core/value_cipher.h)
//   binary text      REG_BINARY holding the text's UTF-16LE code units
//
// Writes log their own failure at ERROR ("Failed to save %s to registry,
// error code:%u", "%d" for protected strings) and leave the previous value;
// callers go on. The store takes no lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vt {

inline constexpr char kSettingsKeyPath[] = "Software\\KVT PEXLIN\\Veltrane\\Settings";

class SettingsStore {
public:
    explicit SettingsStore(std::string keyPath = kSettingsKeyPath) : keyPath_(std::move(keyPath)) {}
    const std::string& keyPath() const { return keyPath_; }

    // ReadInt: the stored REG_DWORD, or `defaultValue` when it is missing
    // (or not a 4-byte REG_DWORD).
    int32_t readInt(std::string_view name, int32_t defaultValue) const;
    // WriteInt: true on success; `error` (when given) gets the error code.
    bool writeInt(std::string_view name, int32_t value, uint32_t* error = nullptr) const;

    // ReadString / WriteString: plain REG_SZ text, cut at an embedded zero.
    std::string readString(std::string_view name, std::string_view defaultValue = {}) const;
    bool writeString(std::string_view name, std::string_view text, uint32_t* error = nullptr) const;

    // ReadProtectedString: the decrypted text. A stored text equal to the
    // default is returned as it is; one that is not a whole number of cipher
    // blocks gives the default and logs string 1314 at ERROR.
    std::string readProtectedString(std::string_view name, std::string_view defaultValue = {}) const;
    // WriteProtectedString: `error` is set to 0 first, then to the error code
    // of a failed write.
    bool writeProtectedString(std::string_view name, std::string_view text, uint32_t* error = nullptr) const;

    // ReadBinaryText: the text of a REG_BINARY value ("" when missing), cut
    // at an embedded zero code unit.
    std::string readBinaryText(std::string_view name) const;
    // WriteBinaryText: the text's UTF-16 code units, 2 bytes each.
    bool writeBinaryText(std::string_view name, std::string_view text, uint32_t* error = nullptr) const;

    // UpgradeLegacyValues: protects the values older versions wrote in clear.
    // Runs on the login window's thread before any worker starts.
    void upgradeLegacyValues() const;

private:
    std::string keyPath_;
};

// The store of the client's Settings section.
const SettingsStore& settings();

}  // namespace vt

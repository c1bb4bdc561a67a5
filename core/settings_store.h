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
#include <vector>

#include "platform/hive.h"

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

// Values that belong together (a list and its check value, a converted
// set), written in one go: the hive keeps all of them or none, so no
// reader and no crash ever sees some of them new and some old. Each add
// stores its value as the single write of the same kind does.
class SettingsBatch {
public:
    explicit SettingsBatch(const SettingsStore& store);
    SettingsBatch& addInt(std::string_view name, int32_t value);
    SettingsBatch& addString(std::string_view name, std::string_view text);
    SettingsBatch& addProtectedString(std::string_view name, std::string_view text);
    SettingsBatch& addBinaryText(std::string_view name, std::string_view text);
    // True when every value was saved. A failure is logged at ERROR as a
    // single write's is (naming the values) and leaves every previous value.
    bool write(uint32_t* error = nullptr) const;

private:
    const SettingsStore& store_;
    std::vector<platform::HiveEntry> values_;
    uint32_t cipherError_ = 0;
};

// The store of the client's Settings section.
const SettingsStore& settings();

}  // namespace vt

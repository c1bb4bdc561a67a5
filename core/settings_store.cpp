/*
 * Reads and writes the typed values of one registry key through platform::hive(), converting
 * between UTF-8 text and the little-endian bytes the hive stores. Single writes go through
 * writeValue and reportWrite, which sets the caller's error code and logs a failure. SettingsBatch
 * encodes its entries the same way and hands them to the hive in one writeValues call. Protected
 * strings pass through protectText before encoding and unprotectText after decoding, and
 * upgradeLegacyValues reads values as plain strings and rewrites them protected in one batch.
 */
#include "core/settings_store.h"

#include "core/client_log.h"
#include "core/text.h"
#include "core/value_cipher.h"
#include "platform/hive.h"

namespace vt {

namespace {

using platform::HiveValue;
using platform::ValueType;

constexpr uint32_t kStringDamaged = 1314;  // "%s": the damaged value's name
// Used as the error code when protectText returns an empty text, in which case the hive is not
// called.
constexpr uint32_t kErrorInternal = 1359;  // the cipher failed; nothing was written

// Encodes text as UTF-16LE, low byte first and without a terminator; for example "A" gives the
// bytes 0x41 0x00.
std::vector<uint8_t> utf16Bytes(std::string_view text)
{
    const std::u16string units = toUtf16(text);
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// The first (size / 2) code units, cut at the first zero unit.
std::u16string utf16Units(const std::vector<uint8_t>& bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The i + 1 bound drops a trailing odd byte: five bytes give two units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0)
            break;
        units += unit;
    }
    return units;
}

// A read error and a value of another type both give false, so callers fall back to their default
// in either case.
bool readTyped(const std::string& keyPath, std::string_view name, ValueType type, HiveValue& value)
{
    return platform::hive().read(keyPath, std::string(name), value) == 0 && value.type == type;
}

// A missing REG_SZ gives nothing; so does a value of another type.
std::optional<std::u16string> readStringUnits(const std::string& keyPath, std::string_view name)
{
    HiveValue value;
    if (!readTyped(keyPath, name, ValueType::String, value))
        return std::nullopt;
    return utf16Units(value.data);
}

uint32_t writeValue(const std::string& keyPath, std::string_view name, ValueType type, std::vector<uint8_t> data)
{
    return platform::hive().write(keyPath, std::string(name), HiveValue{type, std::move(data)});
}

// Sets *error on success too, so a caller sees 0 after a good write; only a nonzero result is
// logged.
bool reportWrite(std::string_view name, uint32_t result, uint32_t* error)
{
    if (error)
        *error = result;
    if (result == 0)
        return true;
    ClientLog::write(format("Failed to save %s to registry, error code:%u", std::string(name).c_str(), result),
                     LogLevel::Error);
    return false;
}

}  // namespace

int32_t SettingsStore::readInt(std::string_view name, int32_t defaultValue) const
{
    HiveValue value;
    if (!readTyped(keyPath_, name, ValueType::Dword, value) || value.data.size() != 4)
        return defaultValue;
    // Little-endian assembly: the bytes FF FF FF FF give 0xFFFFFFFF, which the cast turns into -1.
    const uint32_t raw = static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
                         static_cast<uint32_t>(value.data[2]) << 16 | static_cast<uint32_t>(value.data[3]) << 24;
    return static_cast<int32_t>(raw);
}

bool SettingsStore::writeInt(std::string_view name, int32_t value, uint32_t* error) const
{
    const auto raw = static_cast<uint32_t>(value);
    std::vector<uint8_t> data{static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                              static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 24)};
    return reportWrite(name, writeValue(keyPath_, name, ValueType::Dword, std::move(data)), error);
}

std::string SettingsStore::readString(std::string_view name, std::string_view defaultValue) const
{
    const auto units = readStringUnits(keyPath_, name);
    return units ? toUtf8(*units) : std::string(defaultValue);
}

bool SettingsStore::writeString(std::string_view name, std::string_view text, uint32_t* error) const
{
    return reportWrite(name, writeValue(keyPath_, name, ValueType::String, utf16Bytes(text)), error);
}

std::string SettingsStore::readProtectedString(std::string_view name, std::string_view defaultValue) const
{
    const auto stored = readStringUnits(keyPath_, name);
    if (!stored)
        return std::string(defaultValue);
    // A stored text equal to the default (an unset value) is the default.
    if (*stored == toUtf16(defaultValue))
        return std::string(defaultValue);
    // Any other stored text must unprotect; with the default "" an empty stored value returns
    // before reaching here.
    auto text = unprotectText(*stored);
    if (!text) {
        // A value that does not unprotect is logged by name and reads as the default; the stored
        // value is left as it is.
        ClientLog::writeResourceFormat(LogLevel::Error, kStringDamaged, std::string(name).c_str());
        return std::string(defaultValue);
    }
    return std::move(*text);
}

bool SettingsStore::writeProtectedString(std::string_view name, std::string_view text, uint32_t* error) const
{
    if (error)
        *error = 0;
    const std::string hex = protectText(text);
    // An empty protected text means the cipher failed; the write is skipped and reported through
    // the same error and log path as a hive failure.
    const uint32_t result =
        hex.empty() ? kErrorInternal : writeValue(keyPath_, name, ValueType::String, utf16Bytes(hex));
    if (error)
        *error = result;
    if (result == 0)
        return true;
    ClientLog::write(format("Failed to save %s to registry, error code:%d", std::string(name).c_str(),
                            static_cast<int>(result)),
                     LogLevel::Error);
    return false;
}

std::string SettingsStore::readBinaryText(std::string_view name) const
{
    HiveValue value;
    // A missing value or one that is not REG_BINARY reads as "", since this reader takes no
    // default.
    if (!readTyped(keyPath_, name, ValueType::Binary, value))
        return {};
    return toUtf8(utf16Units(value.data));
}

bool SettingsStore::writeBinaryText(std::string_view name, std::string_view text, uint32_t* error) const
{
    return reportWrite(name, writeValue(keyPath_, name, ValueType::Binary, utf16Bytes(text)), error);
}

void SettingsStore::upgradeLegacyValues() const
{
    // Values that older versions wrote in clear: when all of these already
    // have the length of a whole number of cipher blocks, nothing is left.
    static constexpr std::string_view kProbes[] = {"Username", "Password", "CustomerId", "AuthUrl", "HeartbeatUrl"};
    static constexpr std::string_view kConverted[] = {"Username",     "Password",      "CustomerId",
                                                      "AuthUrl",      "Serial",        "FilterVerify",
                                                      "FilterVersion", "HeartbeatUrl", "AuthToken"};
    constexpr size_t kBlockDigits = 32;
    constexpr size_t kSerialLimit = 64;

    // An empty or missing probe has length 0 and so counts as protected; when every probe is
    // missing, nothing is converted.
    bool allProtected = true;
    for (const std::string_view name : kProbes)
        allProtected = allProtected && utf16Length(readString(name)) % kBlockDigits == 0;
    if (allProtected)
        return;
    // All at once: a conversion cut short would leave clear and protected
    // values side by side, and the next start could not tell them apart.
    SettingsBatch batch(*this);
    for (const std::string_view name : kConverted) {
        const std::string text = readString(name);
        // Empty values are left alone, and a Serial longer than 64 UTF-16 units stays in clear.
        if (text.empty() || (name == "Serial" && utf16Length(text) > kSerialLimit))
            continue;
        batch.addProtectedString(name, text);
    }
    // The result is not checked: write logs a failure itself and leaves the clear values in place,
    // so the next call sees the same probes and tries again.
    batch.write();
}

SettingsBatch::SettingsBatch(const SettingsStore& store) : store_(store) {}

SettingsBatch& SettingsBatch::addInt(std::string_view name, int32_t value)
{
    const auto raw = static_cast<uint32_t>(value);
    values_.push_back({std::string(name), HiveValue{ValueType::Dword,
                                                    {static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
                                                     static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 24)}}});
    return *this;
}

SettingsBatch& SettingsBatch::addString(std::string_view name, std::string_view text)
{
    values_.push_back({std::string(name), HiveValue{ValueType::String, utf16Bytes(text)}});
    return *this;
}

SettingsBatch& SettingsBatch::addProtectedString(std::string_view name, std::string_view text)
{
    const std::string hex = protectText(text);
    // The entry is still queued with the empty text; cipherError_ then makes write skip the hive
    // for the whole batch.
    if (hex.empty())
        cipherError_ = kErrorInternal;  // nothing of the batch is written then
    values_.push_back({std::string(name), HiveValue{ValueType::String, utf16Bytes(hex)}});
    return *this;
}

SettingsBatch& SettingsBatch::addBinaryText(std::string_view name, std::string_view text)
{
    values_.push_back({std::string(name), HiveValue{ValueType::Binary, utf16Bytes(text)}});
    return *this;
}

bool SettingsBatch::write(uint32_t* error) const
{
    // An empty batch does not touch the hive, logs nothing and reports success with error 0.
    if (values_.empty())
        return reportWrite("", 0, error);
    // The cipher error takes precedence, so a batch with one failed protection writes none of its
    // values.
    const uint32_t result = cipherError_ ? cipherError_ : platform::hive().writeValues(store_.keyPath(), values_);
    std::string names;
    for (const auto& value : values_)
        names += (names.empty() ? "" : ",") + value.name;
    return reportWrite(names, result, error);
}

const SettingsStore& settings()
{
    // Built on the first call with the default key path; function-local static initialization is
    // thread-safe, so concurrent first calls share one store.
    static const SettingsStore store;
    return store;
}

}  // namespace vt

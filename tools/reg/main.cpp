// veltrane-reg: reads and writes values of the client's settings hive (the
// SQLite file under $XDG_CONFIG_HOME/pexlin) the way the client stores them.
//
//   veltrane-reg [--key PATH] get NAME
//   veltrane-reg [--key PATH] get --protected NAME
//   veltrane-reg [--key PATH] set NAME dword|sz|binary|protected VALUE
//   veltrane-reg [--key PATH] delete NAME
//   veltrane-reg [--key PATH] list
//
// Exit status: 0 success, 1 failure (message on stderr), 2 usage error.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/setting_names.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "core/value_cipher.h"
#include "platform/hive.h"
#include "platform/linux/sqlite_hive.h"

namespace {

using vt::SettingsStore;
using vt::platform::HiveValue;
using vt::platform::ValueType;

// Success is 0; every command path returns one of these three values straight from main.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: veltrane-reg [--key PATH] COMMAND\n"
    "  get NAME                                 print a value (dword as a signed number, sz and binary as text)\n"
    "  get --protected NAME                     print the clear text of a protected value\n"
    "  set NAME dword|sz|binary|protected VALUE write a value (dword: decimal or 0x hex; binary: text stored\n"
    "                                           as UTF-16LE code units; protected: text stored encrypted)\n"
    "  delete NAME                              remove a value\n"
    "  list                                     every value of the key: name, type, value (tab-separated;\n"
    "                                           protected values as stored)\n"
    "  --key PATH   another key than \"Software\\KVT PEXLIN\\Veltrane\\Settings\"\n";

// Prints the problem when one is given, then the usage text, both to stderr, and returns the usage
// exit status so callers can return its result directly.
int usage(const char* problem)
{
    if (problem)
        std::cerr << "veltrane-reg: " << problem << '\n';
    std::cerr << kUsage;
    return kExitUsage;
}

// Error 2 is shown only as "not found". Every other code reads "error N", followed by the SQLite
// hive's last error text in parentheses when the hive is the SQLite one and that text is not
// empty.
std::string errorText(uint32_t error)
{
    std::string text = "error " + std::to_string(error);
    if (error == 2)
        return "not found";
    if (auto* sqlite = dynamic_cast<vt::platform::SqliteHive*>(&vt::platform::hive())) {
        const std::string detail = sqlite->lastErrorText();
        if (!detail.empty())
            text += " (" + detail + ")";
    }
    return text;
}

// The stderr line reads e.g. "veltrane-reg: cannot read NAME: not found".
int fail(std::string_view what, std::string_view name, uint32_t error)
{
    std::cerr << "veltrane-reg: " << what << ' ' << name << ": " << errorText(error) << '\n';
    return kExitFailure;
}

// -2147483648 .. 4294967295, or 0x0 .. 0xFFFFFFFF.
bool parseDword(std::string_view text, int32_t& value)
{
    // The 0x prefix is stripped only when something follows it, so "0x" alone stays decimal and
    // fails at the 'x'.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text.front() == '+')
        return false;
    int64_t wide = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide, base);
    // A '-' after the hex prefix would still parse, so negative hex is refused explicitly. Values
    // above INT32_MAX wrap through uint32_t: "4294967295" and "0xFFFFFFFF" both store -1, and
    // "2147483648" stores -2147483648.
    if (error != std::errc() || end != text.data() + text.size() || wide < INT32_MIN || wide > UINT32_MAX ||
        (base == 16 && wide < 0))
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(wide));
    return true;
}

// The same names appear in list output and as the type argument of set; a value outside the three
// types prints "unknown".
const char* typeName(ValueType type)
{
    switch (type) {
    case ValueType::Dword:
        return "dword";
    case ValueType::String:
        return "sz";
    case ValueType::Binary:
        return "binary";
    }
    return "unknown";
}

// Two uppercase hex digits per byte in stored order, with no separators, e.g. {0x01,0xAB} gives
// "01AB".
std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    std::string hex;
    for (const uint8_t byte : bytes)
        hex += vt::format("%02X", byte);
    return hex;
}

// The value as the client reads it: a signed number, or the text.
std::string display(const SettingsStore& store, const std::string& name, const HiveValue& value)
{
    switch (value.type) {
    case ValueType::Dword:
        // Only a 4-byte dword is read back through readInt, so the number matches what the client
        // sees. Any other length is shown as raw bytes, e.g. two bytes {0x01,0x02} as "0x0102".
        if (value.data.size() == 4)
            return std::to_string(store.readInt(name, 0));
        return "0x" + hexBytes(value.data);  // not a 4-byte value: raw
    case ValueType::String:
        return store.readString(name);
    case ValueType::Binary:
        return store.readBinaryText(name);
    }
    return hexBytes(value.data);
}

// One line per value in `list`: control characters and backslashes escaped.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Backslashes are doubled first so every escape can be undone. Other bytes below 0x20
        // become \xNN (0x1B gives "\x1B"), and bytes from 0x80 pass through unchanged, so UTF-8
        // text survives.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (static_cast<unsigned char>(c) < 0x20)
            out += vt::format("\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            out += c;
    }
    return out;
}

int get(const SettingsStore& store, const std::string& name, bool protectedValue)
{
    HiveValue value;
    // The raw read learns whether the value exists and what type it has before the typed store
    // read.
    if (const uint32_t error = vt::platform::hive().read(store.keyPath(), name, value))
        return fail("cannot read", name, error);
    if (!protectedValue) {
        std::cout << display(store, name, value) << '\n';
        return 0;
    }
    // Protected values are stored as strings, so a value of any other type cannot be one.
    if (value.type != ValueType::String) {
        std::cerr << "veltrane-reg: " << name << " is a " << typeName(value.type) << " value, not a protected one\n";
        return kExitFailure;
    }
    // The stored text is widened to UTF-16 for unprotectText; a nullopt result is reported as
    // damage and exits with 1.
    const auto text = vt::unprotectText(vt::toUtf16(store.readString(name)));
    if (!text) {
        std::cerr << "veltrane-reg: " << name << " is damaged: not a whole number of cipher blocks\n";
        return kExitFailure;
    }
    std::cout << *text << '\n';
    return 0;
}

int set(const SettingsStore& store, const std::string& name, std::string_view type, const std::string& text)
{
    // The store's write calls fill `error` on failure. A bad dword or an unknown type returns a
    // usage error with status 2 before anything is written.
    uint32_t error = 0;
    bool written = false;
    if (type == "dword") {
        int32_t value = 0;
        if (!parseDword(text, value))
            return usage("a dword is a number from -2147483648 to 4294967295 (or 0x0 to 0xFFFFFFFF)");
        written = store.writeInt(name, value, &error);
    } else if (type == "sz") {
        written = store.writeString(name, text, &error);
    } else if (type == "binary") {
        written = store.writeBinaryText(name, text, &error);
    } else if (type == "protected") {
        written = store.writeProtectedString(name, text, &error);
    } else {
        return usage("the type is one of dword, sz, binary, protected");
    }
    return written ? 0 : fail("cannot write", name, error);
}

int remove(const SettingsStore& store, const std::string& name)
{
    if (const uint32_t error = vt::platform::hive().remove(store.keyPath(), name))
        return fail("cannot delete", name, error);
    return 0;
}

int list(const SettingsStore& store)
{
    std::vector<vt::platform::HiveEntry> entries;
    if (const uint32_t error = vt::platform::hive().list(store.keyPath(), entries))
        return fail("cannot list", store.keyPath(), error);
    // The settings table is consulted only for the default key; under any other key every type
    // shown is the stored one.
    const bool settingsKey = store.keyPath() == vt::kSettingsKeyPath;
    for (const auto& entry : entries) {
        std::string_view type = typeName(entry.value.type);
        // Protected values are shown as stored, under their own kind.
        if (const vt::SettingInfo* info = settingsKey ? vt::findSetting(entry.name) : nullptr;
            info && info->kind == vt::SettingKind::Protected && entry.value.type == ValueType::String)
            type = vt::settingKindName(info->kind);
        // A protected value keeps the kind's name but still shows its stored, encrypted text,
        // because display reads the plain string.
        std::cout << escaped(entry.name) << '\t' << type << '\t' << escaped(display(store, entry.name, entry.value))
                  << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program name is left out, so args[0] is the first real argument.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    std::string keyPath = vt::kSettingsKeyPath;
    // --key is recognised only as the very first argument and is removed from args, so the command
    // then sits at args[0].
    if (!args.empty() && args[0] == "--key") {
        if (args.size() < 2 || args[1].empty())
            return usage("--key needs a key path");
        keyPath = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return usage(nullptr);
    const SettingsStore store(keyPath);
    const std::string& command = args[0];

    // Commands are matched by their word and an exact argument count; "get --protected" needs
    // exactly three. Any other shape falls through to the usage error.
    if (command == "get" && args.size() == 2)
        return get(store, args[1], false);
    if (command == "get" && args.size() == 3 && args[1] == "--protected")
        return get(store, args[2], true);
    if (command == "set" && args.size() == 4)
        return set(store, args[1], args[2], args[3]);
    if (command == "delete" && args.size() == 2)
        return remove(store, args[1]);
    if (command == "list" && args.size() == 1)
        return list(store);
    return usage(("unknown command or wrong arguments: " + command).c_str());
}

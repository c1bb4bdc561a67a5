// The per-user registry. On Linux a SQLite file holds one row per value
// (key path, value name, type, data); see platform/linux/sqlite_hive.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {

enum class ValueType : uint32_t {
    String = 1,  // REG_SZ: UTF-16LE code units, stored without terminator
    Binary = 3,  // REG_BINARY: raw bytes
    Dword = 4,   // REG_DWORD: 4 bytes little-endian
};

struct HiveValue {
    ValueType type = ValueType::Binary;
    std::vector<uint8_t> data;
};

struct HiveEntry {
    std::string name;
    HiveValue value;
};

// Key paths use backslashes below HKEY_CURRENT_USER, e.g.
// "Software\\KVT PEXLIN\\Veltrane\\Settings". Results are 0 or a platform
// error number (2 = not found, 5 = access denied, 1009 = damaged store...).
class Hive {
public:
    virtual ~Hive() = default;
    virtual uint32_t read(const std::string& keyPath, const std::string& name, HiveValue& out) = 0;
    virtual uint32_t write(const std::string& keyPath, const std::string& name, const HiveValue& value) = 0;
    virtual uint32_t remove(const std::string& keyPath, const std::string& name) = 0;
    virtual uint32_t list(const std::string& keyPath, std::vector<HiveEntry>& out) = 0;
    // Several values of one key written together: a store with transactions
    // keeps all of them or none. This default writes them one after another
    // and stops at the first failure.
    virtual uint32_t writeValues(const std::string& keyPath, const std::vector<HiveEntry>& values);
};

// The process's hive. Composition roots install one; tests install an
// in-memory or temporary one.
Hive& hive();
void setHive(Hive* hive);

// Events of a hive that belong in the client log (a damaged file moved
// aside and made anew). Texts reported before a handler is installed are
// kept (the newest few) and handed to it when it is; the log installs one
// when it opens. The handler runs on the reporting thread and must not
// use the hive.
using HiveNoticeHandler = void (*)(const std::string& notice);
void reportHiveNotice(const std::string& notice);
void setHiveNoticeHandler(HiveNoticeHandler handler);  // nullptr: keep them again

}  // namespace vt::platform

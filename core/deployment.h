// Deployment values: what the installer sets for a site (auth directory
// endpoints, keys, ...). Each is a plain string in the Settings section of
// the hive with a built-in default used while the installer set nothing.
#pragma once

#include <string>
#include <string_view>

namespace vt {

struct DeploymentValue {
    std::string_view name;            // value name in the Settings section
    std::string_view builtInDefault;  // used while the value is missing
};

namespace deployment {

// The settings store's value-cipher key: up to 16 bytes, the rest of the
// 16-byte AES-128 key is zero.
inline constexpr DeploymentValue kValueCipherKey{"ValueCipherKey", "Rk7mQw2Zt9LpXv4"};

}  // namespace deployment

// The stored value (even when empty), or the built-in default when it is
// missing or not a string.
std::string deploymentValue(const DeploymentValue& value);

}  // namespace vt

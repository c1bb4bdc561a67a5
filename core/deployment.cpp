/*
 * Reads a deployment value from the settings store, else its default.
 */
#include "core/deployment.h"

#include "core/settings_store.h"

namespace vt {

std::string deploymentValue(const DeploymentValue& value)
{
    return settings().readString(value.name, value.builtInDefault);
}

}  // namespace vt

// The IPsec state a tunnel leaves in the kernel when its charon did not
// remove it (charon was killed, or an earlier run of the helper ended
// abruptly). Each tunnel's child SA has a request id of its own
// (reqidFor), and only the security associations and policies that carry
// it are removed: another tunnel's to the same gateway, or the system's
// own IPsec, are left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::tunneld {

// The request id of a tunnel's child SA (far from the small numbers
// other IKE daemons allocate from 1).
uint32_t reqidFor(uint64_t handle);

// The `ip xfrm policy delete` arguments of each policy in `ip -o xfrm
// policy list` output whose template carries `reqid`.
std::vector<std::vector<std::string>> policiesWithReqid(const std::string& listing, uint32_t reqid);

// Removes the states and policies of `reqid`.
void removeSecurityAssociations(const std::filesystem::path& ip, uint32_t reqid);

}  // namespace vt::tunneld

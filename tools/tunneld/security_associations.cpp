/*
 * Removes one tunnel's kernel IPsec state by its request id. reqidFor derives the id from the
 * tunnel handle. removeSecurityAssociations deletes the states with `ip xfrm state deleteall
 * reqid`, then lists the policies and deletes each one that policiesWithReqid selects.
 */
#include "tools/tunneld/security_associations.h"

#include <sstream>

#include "tools/tunneld/tool_run.h"

namespace vt::tunneld {

// The high byte is 0x56 and the low 24 bits come from the handle, so handle 1 gives 0x56000001.
// Handles that differ by a multiple of 0x01000000 share an id.
uint32_t reqidFor(uint64_t handle) { return 0x56000000u + static_cast<uint32_t>(handle % 0x01000000u); }

std::vector<std::vector<std::string>> policiesWithReqid(const std::string& listing, uint32_t reqid)
{
    std::vector<std::vector<std::string>> found;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> all = words(line);
        std::vector<std::string> selector;
        std::string direction;
        bool inSelector = true, ours = false;
        // The words before "dir" are the selector, which together with the direction is what `ip
        // xfrm policy delete` needs. A "reqid" counts only after "dir", in the template part of
        // the line.
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == "\\")
                continue;  // where -o joined the lines
            if (all[i] == "dir" && i + 1 < all.size()) {
                direction = all[i + 1];
                inSelector = false;
                ++i;
            } else if (all[i] == "reqid" && i + 1 < all.size() && !inSelector) {
                ours = ours || all[i + 1] == std::to_string(reqid);
                ++i;
            } else if (inSelector) {
                selector.push_back(all[i]);
            }
        }
        // Lines without a direction or a selector, or whose template carries another id, are
        // skipped.
        if (!ours || direction.empty() || selector.empty())
            continue;
        std::vector<std::string> arguments{"dir", direction};
        arguments.insert(arguments.end(), selector.begin(), selector.end());
        found.push_back(std::move(arguments));
    }
    return found;
}

void removeSecurityAssociations(const std::filesystem::path& ip, uint32_t reqid)
{
    const std::string tool = ip.string();
    runTool({tool, "xfrm", "state", "deleteall", "reqid", std::to_string(reqid)});
    const ToolRun listing = runTool({tool, "-o", "xfrm", "policy", "list"});
    for (const std::vector<std::string>& policy : policiesWithReqid(listing.output, reqid)) {
        std::vector<std::string> command{tool, "xfrm", "policy", "delete"};
        command.insert(command.end(), policy.begin(), policy.end());
        runTool(command);
    }
}

}  // namespace vt::tunneld

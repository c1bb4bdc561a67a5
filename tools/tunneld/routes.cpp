/*
 * Keeps one tunnel's IPv4 routes in the main table by driving the `ip` tool. learnOutsideWay
 * records how the gateway is reached and which default routes exist. add installs "replace" lines
 * and remembers the main-table lines of each destination it overwrites, so that remove and
 * restoreAll can delete its routes and replay those lines. Each change is written to a batch file
 * and run with one `ip -force -batch`. One mutex guards the interface names, the outside way, the
 * default routes and the installed list, and mainTable is read while it is held.
 */
#include "tools/tunneld/routes.h"

#include <arpa/inet.h>

#include <algorithm>
#include <set>

namespace vt::tunneld {

namespace {

// Words of `ip route` output that describe a route's state and cannot be
// given back to `ip route replace`.
const std::set<std::string> kStateWords = {"linkdown", "dead", "offload", "trap", "offload_failed",
                                           "rt_offload", "rt_trap", "rt_offload_failed", "pervasive"};

std::string destinationOf(const std::string& line)
{
    const std::vector<std::string> all = words(line);
    if (all.empty())
        return {};
    if (all.front() == "default")
        return "0.0.0.0/0";
    std::string network;
    return parseRouteDestination(all.front(), network) ? network : std::string();
}

std::string batchLine(const std::string& verb, const std::vector<std::string>& arguments)
{
    std::string line = "route " + verb;
    for (const std::string& word : arguments)
        line += " " + word;
    return line;
}

// Turns a remembered `ip -o route` line back into `route replace` arguments by dropping the state
// words and the "\" that -o leaves where it joined lines.
std::vector<std::string> restorable(const std::string& line)
{
    std::vector<std::string> kept;
    for (const std::string& word : words(line)) {
        if (!kStateWords.count(word) && word != "\\")
            kept.push_back(word);
    }
    return kept;
}

}  // namespace

bool parseRouteDestination(const std::string& text, std::string& network)
{
    if (text.empty() || text.size() > 18)
        return false;
    const size_t slash = text.find('/');
    const std::string address = text.substr(0, slash);
    unsigned prefix = 32;
    if (slash != std::string::npos) {
        const std::string length = text.substr(slash + 1);
        // The prefix length must be one or two digits; anything above 32 is refused below.
        if (length.empty() || length.size() > 2 || length.find_first_not_of("0123456789") != std::string::npos)
            return false;
        prefix = static_cast<unsigned>(std::stoul(length));
        if (prefix > 32)
            return false;
    }
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    parsed.s_addr = htonl(ntohl(parsed.s_addr) & mask);
    char canonical[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &parsed, canonical, sizeof canonical);
    network = std::string(canonical) + "/" + std::to_string(prefix);
    return true;
}

bool parseRouteGet(const std::string& output, std::string& via, std::string& device)
{
    via.clear();
    device.clear();
    const std::vector<std::string> all = words(output);
    // Only the first "via" and the first "dev" count. Stopping one word short ignores a keyword
    // that has no value after it.
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i] == "via" && via.empty())
            via = all[i + 1];
        else if (all[i] == "dev" && device.empty())
            device = all[i + 1];
    }
    // A device name starting with '-' is refused, so it is never handed to ip where it would read
    // as an option.
    return !device.empty() && device.front() != '-';
}

TunnelRoutes::TunnelRoutes(std::filesystem::path ip, std::filesystem::path batchFile)
    : ip_(std::move(ip)), batchFile_(std::move(batchFile))
{
}

std::vector<std::string> TunnelRoutes::mainTable() const
{
    // With -o, each route is on one line.
    const ToolRun shown = runTool({ip_.string(), "-4", "-o", "route", "show", "table", "main"});
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < shown.output.size()) {
        size_t end = shown.output.find('\n', start);
        if (end == std::string::npos)
            end = shown.output.size();
        // Empty lines are skipped, and a last line without a newline is still kept.
        if (end > start)
            lines.push_back(shown.output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Fails with 678 when ip finds no route to the gateway. Otherwise it replaces the outside way and
// the remembered defaults under the lock, keeping every default line, for example several with
// different metrics.
Outcome TunnelRoutes::learnOutsideWay(const std::string& gatewayIp)
{
    const ToolRun route = runTool({ip_.string(), "-o", "route", "get", gatewayIp});
    std::string via, device;
    if (route.exitStatus != 0 || !parseRouteGet(route.output, via, device))
        return {678, "there is no route to the gateway " + gatewayIp + ": " + lastLines(route.output, 1)};
    std::lock_guard<std::mutex> guard(mutex_);
    outsideVia_ = via;
    outsideDevice_ = device;
    defaultRoutes_.clear();
    for (const std::string& line : mainTable()) {
        if (destinationOf(line) == "0.0.0.0/0")
            defaultRoutes_.push_back(line);
    }
    return {};
}

void TunnelRoutes::setTunnelInterface(const std::string& name)
{
    std::lock_guard<std::mutex> guard(mutex_);
    tunnelInterface_ = name;
}

std::vector<std::string> TunnelRoutes::routeWords(const std::string& destination, RouteWay way) const
{
    // A tunnel route names only the ppp interface; an outside route without a "via" is on-link on
    // the outside device.
    if (way == RouteWay::Tunnel)
        return {destination, "dev", tunnelInterface_};
    if (outsideVia_.empty())
        return {destination, "dev", outsideDevice_};
    return {destination, "via", outsideVia_, "dev", outsideDevice_};
}

Outcome TunnelRoutes::runBatch(const std::vector<std::string>& lines) const
{
    if (lines.empty())
        return {};
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    // The batch goes through a file, so each change is a single ip run; the file is removed
    // afterwards whether or not ip succeeded.
    if (!writePrivate(batchFile_, text))
        return {87, "the route list cannot be written to " + batchFile_.string()};
    // -force: one route that cannot change does not stop the others.
    const ToolRun run = runTool({ip_.string(), "-force", "-batch", batchFile_.string()});
    std::error_code ignored;
    std::filesystem::remove(batchFile_, ignored);
    if (run.exitStatus != 0)
        return {87, "ip did not take every route: " + lastLines(run.output, 2)};
    return {};
}

Outcome TunnelRoutes::add(const std::vector<std::string>& destinations, RouteWay way)
{
    // Every destination is checked before anything changes, so one bad entry fails the whole
    // request with 87 and no route is touched.
    std::vector<std::string> networks;
    for (const std::string& text : destinations) {
        std::string network;
        if (!parseRouteDestination(text, network))
            return {87, "\"" + text + "\" is not an IPv4 address or network"};
        networks.push_back(network);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // 6 until the way's device is known: setTunnelInterface for tunnel routes, learnOutsideWay for
    // outside routes.
    if (way == RouteWay::Tunnel ? tunnelInterface_.empty() : outsideDevice_.empty())
        return {6, "the tunnel has no interface yet"};
    std::vector<std::string> table = mainTable();
    std::vector<std::string> batch;
    for (const std::string& network : networks) {
        // Loopback needs no way outside the tunnel.
        if (way == RouteWay::Outside && network.rfind("127.", 0) == 0)
            continue;
        // The replaced lines are captured only the first time a destination is held. A repeated
        // add keeps them, so removal restores the table as it was before the tunnel, not the
        // tunnel's own earlier route.
        auto held = std::find_if(installed_.begin(), installed_.end(),
                                 [&](const Installed& each) { return each.destination == network; });
        if (held == installed_.end()) {
            Installed entry{network, way, {}};
            for (const std::string& line : table) {
                if (destinationOf(line) == network)
                    entry.replaced.push_back(line);
            }
            installed_.push_back(std::move(entry));
        } else {
            held->way = way;  // already this tunnel's: only its way changes
        }
        batch.push_back(batchLine("replace", routeWords(network, way)));
    }
    return runBatch(batch);
}

void TunnelRoutes::removeLocked(std::vector<Installed>& gone, std::vector<std::string>& batch)
{
    // Each route is deleted with the way it was stored with, and then the lines it overwrote are
    // replayed.
    for (const Installed& entry : gone) {
        batch.push_back(batchLine("del", routeWords(entry.destination, entry.way)));
        for (const std::string& line : entry.replaced)
            batch.push_back(batchLine("replace", restorable(line)));
    }
}

Outcome TunnelRoutes::remove(const std::vector<std::string>& destinations, std::optional<RouteWay> way)
{
    std::set<std::string> networks;
    for (const std::string& text : destinations) {
        std::string network;
        if (!parseRouteDestination(text, network))
            return {87, "\"" + text + "\" is not an IPv4 address or network"};
        networks.insert(network);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Installed> gone;
    for (auto each = installed_.begin(); each != installed_.end();) {
        // Without a way, a listed destination is removed whichever way it goes.
        if (networks.count(each->destination) && (!way || each->way == *way)) {
            gone.push_back(std::move(*each));
            each = installed_.erase(each);
        } else {
            ++each;
        }
    }
    std::vector<std::string> batch;
    removeLocked(gone, batch);
    runBatch(batch);  // a route the kernel removed with its interface is gone already
    return {};
}

void TunnelRoutes::restoreAll()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Copied in reverse so the newest routes go first, and each destination's earlier state is put
    // back in the opposite order of the adds.
    std::vector<Installed> gone(installed_.rbegin(), installed_.rend());
    installed_.clear();
    std::vector<std::string> batch;
    removeLocked(gone, batch);
    runBatch(batch);
    bool haveDefault = false;
    for (const std::string& line : mainTable())
        haveDefault = haveDefault || destinationOf(line) == "0.0.0.0/0";
    // The remembered default routes are replayed only when the main table has no default route
    // left, so one that already came back is not overwritten.
    if (!haveDefault) {
        batch.clear();
        for (const std::string& line : defaultRoutes_)
            batch.push_back(batchLine("replace", restorable(line)));
        runBatch(batch);
    }
}

std::vector<std::string> TunnelRoutes::describe() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> all;
    for (const Installed& entry : installed_)
        all.push_back(entry.destination + (entry.way == RouteWay::Tunnel ? " tunnel" : " outside"));
    return all;
}

}  // namespace vt::tunneld

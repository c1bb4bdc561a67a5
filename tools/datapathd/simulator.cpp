/*
 * Simulates the datapath service behind the server. call() checks a service request against its
 * argument shape and routes Control.* calls to controlCall(); for other calls it either answers
 * with a --fail code or records the call and answers it in serviceCall(). dispatch() answers
 * dispatcher commands. All of these share in-memory state: configuration, filter text, routes and
 * recorded commands. The datapath moves from Starting to Up or Down when tick() reaches the
 * deadline that nextDeadline() reports, and each change is queued as an "up" or "down" line for
 * takeNotifications().
 */
#include "tools/datapathd/simulator.h"

#include <arpa/inet.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "connection/filter_list.h"

namespace vt::datapathd {

namespace {

// Input arguments of every call: 's' a string, 'i' an integer.
struct CallShape {
    const char* name;
    const char* arguments;
};

// Every service call the simulator knows; a name missing here is answered kDatapathNotImplemented.
// The shapes also fix how many values serviceCall finds in args, so its fixed indexes such as
// args[3] rely on them.
constexpr CallShape kCalls[] = {
    {"SaveDatapathConfig", "siiissss"},
    {"ApplyFilterConfig", "s"},
    {"StartDatapath", "siiisi"},
    {"StopDatapath", ""},
    {"RunCommand", "s"},
    {"FixError", "i"},
    {"GetShareInterface", "i"},
    {"ProduceRqCtlLog", "ss"},
    {"AutoFixL2TPRegistry", ""},
    {"RestartService", "s"},
    {"DelFile", "s"},
    {"AddFilterRoutes", "sssi"},
    {"DeleteRoutes", "si"},
    {"AddRoutes", "ss"},
    {"GetInterfaceIndex", "is"},
    {"DeleteInterfaceRoutes", "ss"},
    {"Control.Set", "ss"},
    {"Control.Fail", "si"},
    {"Control.Drop", ""},
    {"Control.State", ""},
};

// The order must match dispatchName's switch, which returns these entries by index. Dispatcher
// failures are keyed in failures_ by these names.
constexpr const char* kDispatchNames[] = {"GetFlow", "SetIfIndex", "GetSharedInterface", "DispatchStop"};

// The number of calls kept in the journal; past this, the oldest is dropped.
constexpr size_t kJournalMax = 1000;

// The service keeps the configuration it applied in "filterConfig.conf" for
// the client to read back. Written whole and renamed into place, so a reader
// never sees half a file.
int32_t writeFilterFile(const std::filesystem::path& folder, const std::string& text)
{
    // The user's data folder may not exist yet (a fresh account).
    std::error_code made;
    // create_directories returns true only when it made a folder, so permissions are narrowed to
    // the owner only on a folder created here, never on an existing one.
    if (std::filesystem::create_directories(folder, made))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, made);
    const auto target = folder / kFilterFileName;
    auto partial = target;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        // flush reports a failed open or an earlier failed write as well, because the stream's
        // state carries any earlier failure.
        if (!out.flush()) {
            std::cerr << "veltrane-datapathd: cannot write " << partial.string() << "\n";
            return kDatapathFail;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    // On failure the partial file is removed, and whatever filterConfig.conf was already there
    // stays in place.
    if (error) {
        std::cerr << "veltrane-datapathd: cannot write " << target.string() << ": " << error.message() << "\n";
        std::filesystem::remove(partial, error);
        return kDatapathFail;
    }
    return 0;
}

// Maps a dispatcher command number to its name, or to nullptr for an unknown command, which
// dispatch() answers with status 1.
const char* dispatchName(uint32_t command)
{
    switch (command) {
    case kDispatchGetFlow:
        return kDispatchNames[0];
    case kDispatchSetIfIndex:
        return kDispatchNames[1];
    case kDispatchGetSharedInterface:
        return kDispatchNames[2];
    case kDispatchStop:
        return kDispatchNames[3];
    default:
        return nullptr;
    }
}

// Uses base 0, so "0x10" and "020" both read as 16. The whole string must be a number: "12abc"
// fails on *end, overflow fails on errno, and an empty string fails before strtoll is called.
bool parseInt(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Its one use is an argument that call() produced with std::to_string, so the text is always a
// plain decimal int32.
int32_t toInt(const std::string& text)
{
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Splits on commas and trims spaces and tabs, skipping empty items. For example "a, ,b," gives
// {"a","b"}, and "" gives nothing.
std::vector<std::string> splitList(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos)
            items.push_back(item.substr(first, last - first + 1));
        start = end + 1;
    }
    return items;
}

// An IPv4 address, optionally with a prefix length ("10.0.0.0/8").
bool isRouteDestination(const std::string& text)
{
    // Without a slash, substr(0, npos) takes the whole text. A prefix must lie between 0 and 32.
    const size_t slash = text.find('/');
    in_addr address{};
    if (inet_pton(AF_INET, text.substr(0, slash).c_str(), &address) != 1)
        return false;
    int64_t prefix = 0;
    return slash == std::string::npos || parseInt(text.substr(slash + 1), 0, 32, prefix);
}

WireWriter result(int32_t code)
{
    WireWriter reply;
    reply.putInt(code);
    return reply;
}

} // namespace

// Counters start sized for one tunnel; the tunnels setting resizes them.
Simulator::Simulator() : filterFolder_(filterConfigFolder()), txBytes_(1, 0), rxBytes_(1, 0) {}

// Shared by the command-line options and Control.Set. Each numeric value is range-checked before
// it is stored, so a rejected value leaves the setting as it was.
bool Simulator::set(const std::string& key, const std::string& value, std::string& error)
{
    int64_t number = 0;
    auto needInt = [&](int64_t low, int64_t high) {
        if (parseInt(value, low, high, number))
            return true;
        error = "invalid value for " + key + ": " + value;
        return false;
    };
    if (key == "up-delay-ms") {
        if (!needInt(0, 3600000))
            return false;
        upDelayMs_ = static_cast<uint32_t>(number);
    } else if (key == "start-outcome") {
        if (value != "up" && value != "down" && value != "none") {
            error = "start-outcome must be up, down or none";
            return false;
        }
        startOutcome_ = value;
    } else if (key == "interface-name") {
        interfaceName_ = value;
    } else if (key == "interface-index") {
        // -1 is accepted. With a negative index, AddRoutes and AddFilterRoutes answer
        // kDatapathNotFound, and GetInterfaceIndex returns the index unchanged.
        if (!needInt(-1, INT32_MAX))
            return false;
        interfaceIndex_ = static_cast<int32_t>(number);
    } else if (key == "shared-interface") {
        const size_t equals = value.find('=');
        if (equals == std::string::npos || !parseInt(value.substr(equals + 1), INT32_MIN, INT32_MAX, number)) {
            error = "shared-interface must be NAME=INDEX";
            return false;
        }
        sharedName_ = value.substr(0, equals);
        sharedIndex_ = static_cast<int32_t>(number);
    } else if (key == "notice-level") {
        if (!needInt(INT32_MIN, INT32_MAX))
            return false;
        noticeLevel_ = static_cast<int32_t>(number);
    } else if (key == "notice-text") {
        noticeText_ = value;
    } else if (key == "datapath-value") {
        if (!needInt(INT32_MIN, INT32_MAX))
            return false;
        datapathValue_ = static_cast<int32_t>(number);
    } else if (key == "tunnels") {
        if (!needInt(1, 8))
            return false;
        tunnels_ = static_cast<int>(number);
        // Changing the tunnel count restarts every counter at zero.
        txBytes_.assign(tunnels_, 0);
        rxBytes_.assign(tunnels_, 0);
    } else {
        error = "unknown setting " + key;
        return false;
    }
    return true;
}

bool Simulator::setFailure(const std::string& assignment, std::string& error)
{
    const size_t equals = assignment.find('=');
    int64_t code = 0;
    // A code may be written as a signed or an unsigned 32-bit number, and both store the same bit
    // pattern: 0xFFFFFFFF and -1 both store -1. A code of 0 clears the failure.
    if (equals == std::string::npos || !parseInt(assignment.substr(equals + 1), INT32_MIN, UINT32_MAX, code)) {
        error = "a failure is CALL=CODE: " + assignment;
        return false;
    }
    const std::string name = assignment.substr(0, equals);
    bool known = false;
    // Service and dispatcher names share one map, so a dispatcher name makes dispatch() fail and a
    // service name makes call() fail.
    for (const auto& shape : kCalls)
        known = known || name == shape.name;
    for (const auto& entry : kDispatchNames)
        known = known || name == entry;
    if (!known) {
        error = "unknown call " + name;
        return false;
    }
    if (code == 0)
        failures_.erase(name);
    else
        failures_[name] = static_cast<int32_t>(static_cast<uint32_t>(code));
    return true;
}

WireWriter Simulator::call(WireReader& request, platform::MonoTime now)
{
    std::string name;
    if (!request.getString(name))
        return result(kDatapathInvalidArgument);
    const CallShape* shape = nullptr;
    for (const auto& candidate : kCalls)
        if (name == candidate.name)
            shape = &candidate;
    if (!shape) {
        std::cerr << "veltrane-datapathd: unknown call " << name << "\n";
        return result(kDatapathNotImplemented);
    }
    std::vector<std::string> args;
    for (const char* kind = shape->arguments; *kind; ++kind) {
        std::string text;
        int32_t number = 0;
        // A missing name, or too few or mistyped arguments, is answered kDatapathInvalidArgument
        // without being recorded. Integers are kept as decimal text so that all arguments share
        // one vector.
        if (*kind == 's' ? !request.getString(text) : !request.getInt(number))
            return result(kDatapathInvalidArgument);
        args.push_back(*kind == 's' ? text : std::to_string(number));
    }
    // Control calls skip both the failure table and the journal, even when a failure is set for
    // their name.
    if (name.rfind("Control.", 0) == 0)
        return controlCall(name, args);

    // A forced failure answers with the code alone and changes no state, but the call is still
    // journaled with that code.
    if (const auto failure = failures_.find(name); failure != failures_.end()) {
        record(name, args, failure->second);
        return result(failure->second);
    }
    record(name, args, 0);
    return serviceCall(name, args, now);
}

WireWriter Simulator::serviceCall(const std::string& name, const std::vector<std::string>& args, platform::MonoTime now)
{
    WireWriter reply;
    if (name == "SaveDatapathConfig") {
        static const char* const keys[] = {"commServer", "orchId",           "cpeId",   "customerId", "sessionToken",
                                           "serial",     "candidateServers", "reserved"};
        // The "siiissss" shape gives exactly eight values here, one per key, and the integers are
        // stored as their decimal text.
        for (size_t i = 0; i < args.size(); ++i)
            config_[keys[i]] = args[i];
        reply.putInt(0);
    } else if (name == "ApplyFilterConfig") {
        const int32_t code = writeFilterFile(filterFolder_, args[0]);
        if (code == 0)
            filter_ = args[0];
        reply.putInt(code);
    } else if (name == "StartDatapath") {
        const auto token = config_.find("sessionToken");
        // Without a non-empty sessionToken from SaveDatapathConfig, the start is due to fail
        // whatever start-outcome says.
        pendingOutcome_ = token == config_.end() || token->second.empty() ? "down" : startOutcome_;
        datapath_ = Datapath::Starting;
        outcomeAt_ = now + platform::Millis(upDelayMs_);
        txBytes_.assign(tunnels_, 0);
        rxBytes_.assign(tunnels_, 0);
        // The reply succeeds at once; the actual outcome arrives later as an "up" or "down"
        // notification.
        reply.putInt(0).putInt(noticeLevel_).putString(noticeText_).putInt(datapathValue_);
    } else if (name == "StopDatapath") {
        // A datapath that is still Starting counts as running here too.
        const bool wasRunning = datapath_ != Datapath::Down;
        goDown();
        reply.putInt(0).putString(wasRunning ? "Datapath stopped" : "Datapath was not running");
    } else if (name == "RunCommand") {
        std::cerr << "veltrane-datapathd: RunCommand recorded, not run: " << args[0] << "\n";
        commands_.push_back(args[0]);
        reply.putInt(0);
    } else if (name == "GetShareInterface") {
        reply.putInt(0)
            .putInt(sharedIndex_)
            .putString("Shared interface " + sharedName_ + " (index " + std::to_string(sharedIndex_) + ")");
    } else if (name == "ProduceRqCtlLog") {
        // The real service runs the tool; this one writes what it would.
        if (args[1].empty() || args[1][0] != '/')
            return result(kDatapathInvalidArgument);
        std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
        out << "rqCtl log (simulated by veltrane-datapathd)\ntool=" << args[0] << "\n";
        // good() is checked after writing, so a failed open or a failed write both give
        // kDatapathFileNotFound.
        reply.putInt(out.good() ? 0 : kDatapathFileNotFound);
    } else if (name == "RestartService") {
        reply.putInt(0).putInt(1);
    } else if (name == "AddFilterRoutes") {
        const int32_t mode = toInt(args[3]);
        const std::string* list = nullptr;
        if (mode == -1 || (mode == 0 && !args[0].empty()))
            list = &args[0];
        else if (mode == 1 || mode == 0)
            list = &args[1];
        int32_t code = 0;
        // The interface check applies to either list, bypass routes included.
        if (list && (args[2] != interfaceName_ || interfaceIndex_ < 0))
            code = kDatapathNotFound;
        else if (list)
            code = addRoutes(*list, list == &args[0] ? std::string("bypass") : args[2]);
        reply.putInt(code);
    } else if (name == "DeleteRoutes") {
        reply.putInt(deleteRoutes(args[0], nullptr));
    } else if (name == "AddRoutes") {
        if (args[0] != interfaceName_ || interfaceIndex_ < 0)
            reply.putInt(kDatapathNotFound).putInt(-1);
        else
            reply.putInt(addRoutes(args[1], args[0])).putInt(interfaceIndex_);
    } else if (name == "GetInterfaceIndex") {
        // Always succeeds; an unknown name is reported as index -1 rather than as an error.
        reply.putInt(0).putInt(args[1] == interfaceName_ ? interfaceIndex_ : -1);
    } else if (name == "DeleteInterfaceRoutes") {
        reply.putInt(deleteRoutes(args[0], &args[1]));
    } else {
        // FixError, AutoFixL2TPRegistry, DelFile: recorded, nothing on this machine to change.
        reply.putInt(0);
    }
    return reply;
}

WireWriter Simulator::controlCall(const std::string& name, const std::vector<std::string>& args)
{
    std::string error;
    if (name == "Control.Set" || name == "Control.Fail") {
        // Control.Fail is rebuilt into the CALL=CODE form of --fail. Its code arrived as an
        // integer, so it is signed decimal text here.
        const bool ok =
            name == "Control.Set" ? set(args[0], args[1], error) : setFailure(args[0] + "=" + args[1], error);
        if (!ok)
            std::cerr << "veltrane-datapathd: " << error << "\n";
        return result(ok ? 0 : kDatapathInvalidArgument);
    }
    if (name == "Control.Drop") {
        std::cerr << "veltrane-datapathd: datapath dropped on request\n";
        goDown();
        return result(0);
    }
    // Control.State answers a 0 followed by one string per state line.
    WireWriter reply = result(0);
    for (const auto& line : stateLines())
        reply.putString(line);
    return reply;
}

// The journal, and so Control.State, keeps every argument in full, while the log line hides
// argument 4 of SaveDatapathConfig, its sessionToken.
void Simulator::record(const std::string& name, const std::vector<std::string>& args, int32_t code)
{
    std::string entry = name;
    std::string shown = name;
    for (size_t i = 0; i < args.size(); ++i) {
        entry += "|" + args[i];
        const bool secret = name == "SaveDatapathConfig" && i == 4;
        shown += (i == 0 ? "(" : ", ") + (secret ? std::string("(hidden)") : args[i]);
    }
    // A call without arguments is shown as Name().
    shown += args.empty() ? "()" : ")";
    if (code != 0) {
        char text[16];
        // Codes are shown as eight hex digits; for example, -1 shows as 0xFFFFFFFF.
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
        shown += std::string(" fails with ") + text;
    }
    std::cerr << "veltrane-datapathd: " << shown << "\n";
    journal_.push_back(entry);
    if (journal_.size() > kJournalMax)
        journal_.pop_front();
}

void Simulator::goDown()
{
    // Already down means repeated stops or drops queue no second "down" line.
    if (datapath_ == Datapath::Down)
        return;
    datapath_ = Datapath::Down;
    dispatcherRunning_ = false;
    pendingOutcome_.clear();
    notifications_.push_back("down");
}

void Simulator::tick(platform::MonoTime now)
{
    // Nothing happens while no outcome is pending, or when the outcome is "none"; with "none" the
    // datapath stays Starting until it is stopped or dropped.
    if (datapath_ != Datapath::Starting || pendingOutcome_.empty() || pendingOutcome_ == "none" || now < outcomeAt_)
        return;
    if (pendingOutcome_ == "down") {
        std::cerr << "veltrane-datapathd: datapath start refused\n";
        goDown();
        return;
    }
    std::cerr << "veltrane-datapathd: datapath up\n";
    datapath_ = Datapath::Up;
    dispatcherRunning_ = true;
    // Counting starts when the datapath comes up, not at StartDatapath.
    countedUntil_ = now;
    pendingOutcome_.clear();
    notifications_.push_back("up");
}

std::optional<platform::MonoTime> Simulator::nextDeadline() const
{
    // Uses the same condition as tick(), so poll sleeps until tick() would act, and otherwise
    // waits without a timeout.
    if (datapath_ == Datapath::Starting && !pendingOutcome_.empty() && pendingOutcome_ != "none")
        return outcomeAt_;
    return std::nullopt;
}

std::vector<std::string> Simulator::takeNotifications()
{
    std::vector<std::string> lines;
    // Swapping leaves notifications_ empty, so each line is handed out once.
    lines.swap(notifications_);
    return lines;
}

void Simulator::dispatch(uint32_t command, const std::string& text, platform::MonoTime now, uint8_t& status,
                         std::string& reply)
{
    status = 0;
    reply.clear();
    const char* name = dispatchName(command);
    if (!name) {
        status = 1;
        return;
    }
    if (const auto failure = failures_.find(name); failure != failures_.end()) {
        const uint8_t low = static_cast<uint8_t>(failure->second);
        // Only the low byte of the configured code is sent. If that byte is 0, as for 0x100,
        // status 1 is sent instead so the failure is still seen.
        status = low != 0 ? low : 1;
        return;
    }
    int64_t index = 0;
    switch (command) {
    case kDispatchGetFlow:
        reply = flowText(now);
        break;
    case kDispatchSetIfIndex:
        // Expects "ifindex=" followed by a number, such as "ifindex=12". Anything else gives
        // status 1 and keeps the old index.
        if (text.rfind("ifindex=", 0) != 0 || !parseInt(text.substr(8), INT32_MIN, INT32_MAX, index))
            status = 1;
        else
            dispatcherIfIndex_ = static_cast<int32_t>(index);
        break;
    case kDispatchGetSharedInterface:
        reply = sharedName_ + "=" + std::to_string(sharedIndex_) + "\n";
        break;
    case kDispatchStop:
        // Stops counter growth and makes GetFlow report DOWN, while datapath_ stays Up.
        dispatcherRunning_ = false;
        break;
    }
}

void Simulator::advanceCounters(platform::MonoTime now)
{
    if (datapath_ != Datapath::Up || !dispatcherRunning_)
        return;
    const int64_t elapsedMs = std::chrono::duration_cast<platform::Millis>(now - countedUntil_).count();
    // Moving countedUntil_ forward means each query adds only the time since the previous query.
    countedUntil_ = now;
    // Every query while up sees traffic, more the longer it has been.
    for (int t = 0; t < tunnels_; ++t) {
        // Tunnel t grows by t + 1 times the base amount. After 500 ms, tunnel 2 (t = 1) gains
        // (1200 + 4000) * 2 = 10400 sent bytes and (3400 + 12000) * 2 = 30800 received bytes.
        txBytes_[t] += (1200 + elapsedMs * 8) * (t + 1);
        rxBytes_[t] += (3400 + elapsedMs * 24) * (t + 1);
    }
}

std::string Simulator::flowText(platform::MonoTime now)
{
    advanceCounters(now);
    // Counters are printed while down as well, holding their last values until the next start
    // resets them.
    const bool up = datapath_ == Datapath::Up && dispatcherRunning_;
    std::string text = "Dispatcher flow statistics\n";
    for (int t = 0; t < tunnels_; ++t) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Tunnel %d\nState: %s\nTunnel(txbytes/rxbytes/txpkts/rxpkts): %" PRId64 ",%" PRId64 ",%" PRId64
                      ",%" PRId64 "\n",
                      t + 1, up ? "UP" : "DOWN", txBytes_[t], rxBytes_[t], txBytes_[t] / 1200, rxBytes_[t] / 1400);
        text += line;
    }
    return text;
}

std::vector<std::string> Simulator::stateLines() const
{
    static const char* const names[] = {"down", "starting", "up"};
    // The first four lines are always datapath, dispatcher, dispatcher.ifindex and filter.
    // Configuration, routes, commands and journal entries follow.
    std::vector<std::string> lines{std::string("datapath=") + names[static_cast<int>(datapath_)],
                                   std::string("dispatcher=") + (dispatcherRunning_ ? "running" : "stopped"),
                                   "dispatcher.ifindex=" + std::to_string(dispatcherIfIndex_), "filter=" + filter_};
    for (const auto& [key, value] : config_)
        lines.push_back("config." + key + "=" + value);
    for (const auto& [destination, route] : routes_)
        lines.push_back("route=" + destination + " " + route.interfaceName);
    for (const auto& command : commands_)
        lines.push_back("command=" + command);
    for (const auto& entry : journal_)
        lines.push_back("call=" + entry);
    return lines;
}

int32_t Simulator::addRoutes(const std::string& list, const std::string& interfaceName)
{
    const auto destinations = splitList(list);
    // Every destination is checked before any is added, so one invalid entry adds nothing from the
    // list.
    for (const auto& destination : destinations)
        if (!isRouteDestination(destination))
            return kDatapathInvalidArgument;
    bool existed = false;
    for (const auto& destination : destinations) {
        auto [entry, added] = routes_.try_emplace(destination, Route{interfaceName});
        if (!added && entry->second.interfaceName == interfaceName)
            existed = true;
        entry->second.interfaceName = interfaceName;
    }
    return existed ? kDatapathRouteExists : 0;
}

int32_t Simulator::deleteRoutes(const std::string& list, const std::string* interfaceName)
{
    const auto destinations = splitList(list);
    // Validation comes first here too, so one bad entry deletes nothing. Destinations that are not
    // present are ignored and still give 0.
    for (const auto& destination : destinations)
        if (!isRouteDestination(destination))
            return kDatapathInvalidArgument;
    for (const auto& destination : destinations) {
        const auto entry = routes_.find(destination);
        // Without an interface name (DeleteRoutes), a route is removed whatever its interface;
        // DeleteInterfaceRoutes removes only the routes on the named interface.
        if (entry != routes_.end() && (!interfaceName || entry->second.interfaceName == *interfaceName))
            routes_.erase(entry);
    }
    return 0;
}

} // namespace vt::datapathd

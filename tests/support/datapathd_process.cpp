/*
 * Runs the daemon binary against a socket folder and counts it as up only once all three sockets
 * accept a connection. Control calls go to the service socket as one request and reply each, and
 * the reply's code and string fields are parsed. startForClient() also points this process's
 * datapath client at the folder, and stopForClient() undoes that before stopping the daemon. A
 * folder the object created itself is removed on destruction.
 */
#include "tests/support/datapathd_process.h"

#include <cstdlib>

#include <unistd.h>

#include <chrono>

#include "connection/connection_controller.h"
#include "connection/datapath_channel.h"
#include "platform/local_socket.h"
#include "tests/support/wait.h"

namespace vt::test {

namespace {

// Real time: the daemon is a real process, whatever clock the test installed.
constexpr auto kDatapathdStartLimit = std::chrono::seconds(10);
constexpr auto kDatapathdStopLimit = std::chrono::seconds(10);

const char* const kSockets[] = {kServiceSocketName, kDispatchSocketName, kEventsSocketName};

} // namespace

DatapathdProcess::DatapathdProcess()
{
    char pattern[] = "/tmp/vt-dpd-XXXXXX";
    // If mkdtemp fails, folder_ stays empty and start() refuses to run.
    if (::mkdtemp(pattern))
        folder_ = pattern;
}

DatapathdProcess::DatapathdProcess(std::filesystem::path socketFolder)
    : folder_(std::move(socketFolder)), ownFolder_(false)
{
}

DatapathdProcess::~DatapathdProcess()
{
    // The client wiring is torn down before the daemon is stopped.
    stopForClient();
    if (ownFolder_ && !folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool DatapathdProcess::start(const std::vector<std::string>& arguments)
{
    if (folder_.empty() || child_.running())
        return false;
    const std::string program = std::string(VT_PEER_BIN_DIR) + "/veltrane-datapathd";
    std::vector<std::string> words{program, "--socket-dir", folder_.string()};
    // Without a private filter folder of the test's, the daemon's own folder
    // takes the filter file (never the user's real data folder).
    const char* filterFolder = std::getenv("VELTRANE_FILTER_DIR");
    // A filter folder is added only when the variable is unset or empty and the folder is this
    // object's own.
    if ((!filterFolder || !*filterFolder) && ownFolder_)
        words.insert(words.end(), {"--filter-dir", folder_.string()});
    words.insert(words.end(), arguments.begin(), arguments.end());
    ChildProcess::Options streams;
    if (ownFolder_)
        streams.output = folder_ / "datapathd.log";
    if (!child_.start(words, streams))
        return false;

    // Up once all three sockets answer.
    const auto allAnswer = [&] {
        for (const char* name : kSockets) {
            // A fresh probe for each socket on each attempt.
            platform::LocalStream probe;
            if (probe.connect(folder_ / name, 0) != platform::SocketResult::Ok)
                return false;
        }
        return true;
    };
    // The wait ends early if the child dies; the final running() check then makes that a failure.
    return eventually([&] { return !child_.running() || allAnswer(); }, kDatapathdStartLimit) && child_.running();
}

bool DatapathdProcess::startForClient(const std::vector<std::string>& arguments)
{
    if (!start(arguments))
        return false;
    setDatapathSocketFolder(folder_);
    forClient_ = true;
    return true;
}

int DatapathdProcess::stopForClient()
{
    if (forClient_) {
        // The notification reader waits on the test's clock: end it first.
        StopDatapathWiring();
        setDatapathSocketFolder({});
        forClient_ = false;
    }
    return stop();
}

int DatapathdProcess::stop() { return child_.stop(kDatapathdStopLimit); }

bool DatapathdProcess::running() { return child_.running(); }

std::string DatapathdProcess::log() const { return child_.output(); }

namespace {

// One control call; the reply's fields after the result code go to `lines`.
int32_t control(const std::filesystem::path& folder, const WireWriter& request, std::vector<std::string>* lines)
{
    std::vector<uint8_t> body;
    if (exchangeOnce(folder / kServiceSocketName, request, body, 10000) != ExchangeResult::Ok)
        return -1;
    WireReader reply(std::move(body));
    int32_t code = -1;
    // -1 means a failed exchange or a missing code, the same value a service error of -1 would
    // give.
    if (!reply.getInt(code))
        return -1;
    std::string line;
    // Collects string fields until the reply runs out.
    while (lines && reply.getString(line))
        lines->push_back(line);
    return code;
}

} // namespace

int32_t DatapathdProcess::set(const std::string& key, const std::string& value)
{
    WireWriter request;
    request.putString("Control.Set").putString(key).putString(value);
    return control(folder_, request, nullptr);
}

int32_t DatapathdProcess::failCall(const std::string& call, int32_t code)
{
    WireWriter request;
    request.putString("Control.Fail").putString(call).putInt(code);
    return control(folder_, request, nullptr);
}

int32_t DatapathdProcess::dropDatapath()
{
    WireWriter request;
    request.putString("Control.Drop");
    return control(folder_, request, nullptr);
}

std::vector<std::string> DatapathdProcess::state()
{
    WireWriter request;
    request.putString("Control.State");
    std::vector<std::string> lines;
    // The result code is ignored; a failed call gives an empty list.
    control(folder_, request, &lines);
    return lines;
}

std::vector<std::string> DatapathdProcess::stateValues(const std::string& key)
{
    std::vector<std::string> values;
    // Matching on key plus '=' keeps "call" from matching a longer key; "dispatcher.ifindex=0"
    // yields "0" for key dispatcher.ifindex.
    const std::string prefix = key + "=";
    for (const auto& line : state())
        if (line.rfind(prefix, 0) == 0)
            values.push_back(line.substr(prefix.size()));
    return values;
}

std::string DatapathdProcess::stateValue(const std::string& key)
{
    const auto values = stateValues(key);
    return values.empty() ? std::string() : values.front();
}

} // namespace vt::test

#include "tests/support/datapathd_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "connection/datapath_channel.h"
#include "platform/local_socket.h"
#include "tests/support/child_process.h"

namespace vt::test {

namespace {

// Real time: the daemon is a real process, whatever clock the test installed.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr auto kPollStep = std::chrono::milliseconds(5);

const char* const kSockets[] = {kServiceSocketName, kDispatchSocketName, kEventsSocketName};

} // namespace

DatapathdProcess::DatapathdProcess()
{
    char pattern[] = "/tmp/vt-dpd-XXXXXX";
    if (::mkdtemp(pattern))
        folder_ = pattern;
}

DatapathdProcess::~DatapathdProcess()
{
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool DatapathdProcess::start(const std::vector<std::string>& arguments)
{
    if (folder_.empty() || pid_ > 0)
        return false;
    const std::string program = std::string(VT_BIN_DIR) + "/veltrane-datapathd";
    std::vector<std::string> words{program, "--socket-dir", folder_.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    if (!spawnChild(words, (folder_ / "datapathd.log").string(), {}, pid_))
        return false;

    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < until) {
        if (!running())
            return false;
        bool all = true;
        for (const char* name : kSockets) {
            platform::LocalStream probe;
            all = all && probe.connect(folder_ / name, 0) == platform::SocketResult::Ok;
        }
        if (all)
            return true;
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

int DatapathdProcess::stop() { return stopChild(pid_, kStopLimit); }

bool DatapathdProcess::running() { return childRunning(pid_); }

std::string DatapathdProcess::log() const
{
    std::ifstream in(folder_ / "datapathd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// One control call; the reply's fields after the result code go to `lines`.
int32_t control(const std::filesystem::path& folder, const WireWriter& request, std::vector<std::string>* lines)
{
    std::vector<uint8_t> body;
    if (exchangeOnce(folder / kServiceSocketName, request, body, 10000) != ExchangeResult::Ok)
        return -1;
    WireReader reply(std::move(body));
    int32_t code = -1;
    if (!reply.getInt(code))
        return -1;
    std::string line;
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
    control(folder_, request, &lines);
    return lines;
}

std::vector<std::string> DatapathdProcess::stateValues(const std::string& key)
{
    std::vector<std::string> values;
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

// libFuzzer target for both ends of the datapath service's framing. Any
// bytes from the peer must be read without touching memory outside them:
//   client side  a service exchange and a dispatcher command answered by a
//                scripted peer (scripted_stream.h) with the input's bytes,
//                the reply's fields, the shared-interface and flow texts;
//   service side veltrane-datapathd's cutting of service and dispatcher
//                requests and the simulator's answers to them.
// Input layout: the first byte picks the side (modulo 4), the rest is what
// the peer sends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "connection/datapath_channel.h"
#include "connection/dispatcher.h"
#include "connection/link_statistics.h"
#include "fuzz/scripted_stream.h"
#include "tools/datapathd/framing.h"
#include "tools/datapathd/simulator.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void answerWith(std::string_view bytes)
{
    vt::fuzz::ScriptedPeer& peer = vt::fuzz::scriptedPeer();
    peer = {};
    peer.answer = bytes;
}

// Reads the reply's fields the way the service calls do: an int, then any
// sequence of ints and strings until one does not fit.
void readFields(const std::vector<uint8_t>& body)
{
    vt::WireReader reader(body);
    int32_t number = 0;
    std::string text;
    for (size_t fields = 0; fields <= body.size(); ++fields) {
        if (!reader.getInt(number) && !reader.getString(text))
            break;
        require(text.size() <= body.size());
    }
}

void clientService(std::string_view bytes)
{
    answerWith(bytes);
    std::vector<uint8_t> reply;
    vt::WireWriter request;
    request.putString("GetTunnelState").putInt(1);
    const vt::ExchangeResult result = vt::exchangeOnce("/nonexistent/service.sock", request, reply, 3000);
    if (result != vt::ExchangeResult::Ok) {
        require(reply.empty());
        return;
    }
    require(reply.size() + 4 <= bytes.size());
    readFields(reply);
}

void clientDispatcher(std::string_view bytes)
{
    answerWith(bytes);
    vt::Dispatcher dispatcher("/nonexistent");
    std::string name;
    int32_t index = 0;
    const int32_t result = dispatcher.getSharedInterface(name, index);
    if (result != 0) {
        require(name.empty() && index == -1);
        return;
    }
    require(name.size() < bytes.size());
    std::string flow;
    if (dispatcher.getFlow(flow) == 0)
        vt::parseFlowReply(flow);
    vt::parseFlowReply(bytes);
}

// A fresh simulator for each input (it records every call), writing its
// filter file into a folder of the fuzz run.
std::unique_ptr<vt::datapathd::Simulator> freshSimulator()
{
    static const std::filesystem::path folder = [] {
        std::cerr.rdbuf(nullptr);  // the simulator reports every call; keep the run quiet
        auto made = std::filesystem::temp_directory_path() / "veltrane-fuzz-datapathd";
        std::filesystem::create_directories(made);
        return made;
    }();
    auto simulator = std::make_unique<vt::datapathd::Simulator>();
    simulator->setFilterFolder(folder);
    return simulator;
}

// The request's call name, when it has one.
std::string callName(const std::vector<uint8_t>& body)
{
    vt::WireReader reader(body);
    std::string name;
    reader.getString(name);
    return name;
}

void serviceSide(std::string_view bytes, bool dispatch)
{
    std::vector<uint8_t> in(bytes.begin(), bytes.end());
    const vt::platform::MonoTime now{};
    const auto simulator = freshSimulator();
    if (!dispatch) {
        std::vector<uint8_t> body;
        if (vt::datapathd::takeServiceRequest(in, body) != vt::datapathd::Cut::Done)
            return;
        require(body.size() + 4 <= in.size());
        // The call that writes a file where the caller says stays out.
        if (callName(body) == "ProduceRqCtlLog")
            return;
        vt::WireReader request(body);
        const std::vector<uint8_t> frame = simulator->call(request, now).frame();
        require(frame.size() >= 4 && vt::loadLe32(frame.data()) == frame.size() - 4);
        simulator->tick(now);
        return;
    }
    for (;;) {
        const size_t before = in.size();
        uint32_t command = 0;
        std::string text;
        if (vt::datapathd::takeDispatchMessage(in, command, text) != vt::datapathd::Cut::Done)
            break;
        require(in.size() == before - vt::kDispatchHeaderSize - text.size());
        uint8_t status = 0;
        std::string reply;
        simulator->dispatch(command, text, now, status, reply);
        const std::vector<uint8_t> message = vt::datapathd::dispatchReply(command, status, reply);
        require(vt::loadLe32(message.data() + 4) == message.size() && message[0] == status);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        clientService(rest);
        break;
    case 1:
        clientDispatcher(rest);
        break;
    case 2:
        serviceSide(rest, false);
        break;
    case 3:
        serviceSide(rest, true);
        break;
    }
    return 0;
}

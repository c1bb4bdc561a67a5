// The dispatcher of the datapath service, reached over "dispatch.sock" in
// the service's socket folder. A message, request or reply, is:
//
//   offset 0  command       32-bit, little-endian
//   offset 4  total length  32-bit, little-endian, the 8-byte header included
//   offset 8  ASCII text    total length - 8 bytes, no terminator
//
// The reply carries the same header. Its first byte (the low byte of the
// command field) is 0 when the dispatcher carried the command out; any other
// value fails the call with kDispatchRefused.
//
// A Dispatcher keeps one connection, opened on demand and guarded by its
// lock, so commands from several threads are sent one at a time. While the
// dispatcher's queue is full the connect is retried for up to 3000 ms; the
// request must be written, and the reply read, within 3000 ms each (platform
// clock). Any failure closes the connection; the next command opens a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/local_socket.h"

namespace vt {

inline constexpr uint32_t kDispatchGetFlow = 0x00100200;            // flow statistics, empty text
inline constexpr uint32_t kDispatchSetIfIndex = 0x001B0400;         // "ifindex=%d"
inline constexpr uint32_t kDispatchGetSharedInterface = 0x001C0400; // reply "name=index\n"
inline constexpr uint32_t kDispatchStop = 0x001D0400;               // stop, empty text

inline constexpr size_t kDispatchHeaderSize = 8;
inline constexpr size_t kDispatchRequestBuffer = 4096;   // header and text of a request
inline constexpr size_t kDispatchMaxReply = 1024 * 1024; // header and text of a reply
inline constexpr uint32_t kDispatchWaitMs = 3000;

// Results: 0 success, else one of these (negative, as the dispatcher's own).
inline constexpr int32_t kDispatchRefused = -5048;    // the reply's first byte was not 0
inline constexpr int32_t kDispatchUnavailable = -2;   // no dispatcher listens on the socket
inline constexpr int32_t kDispatchAccessDenied = -13; // the socket belongs to another user
inline constexpr int32_t kDispatchBusy = -16;         // its queue stayed full for 3000 ms
inline constexpr int32_t kDispatchInvalid = -22;      // the request text does not fit the request buffer
inline constexpr int32_t kDispatchBadReply = -71;     // reply length below 8 or above kDispatchMaxReply
inline constexpr int32_t kDispatchClosed = -104;      // the peer closed before the whole reply arrived
inline constexpr int32_t kDispatchTimedOut = -110;    // the write or the reply took longer than 3000 ms
// Other socket failures give the negated errno value.

class Dispatcher {
public:
    // Uses the process's socket folder (datapathSocketFolder()) at each connect.
    Dispatcher() = default;
    explicit Dispatcher(std::filesystem::path socketFolder) : socketFolder_(std::move(socketFolder)) {}
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Connects unless already connected: 0 or a failure code.
    int32_t open();
    void close();
    bool isOpen();

    // Sends `command` with `text` and hands back the reply text (after the
    // header).
    int32_t transact(uint32_t command, std::string_view text, std::string& reply);

    // The flow statistics as the dispatcher writes them ("State: ..." and
    // "Tunnel(txbytes/rxbytes/txpkts/rxpkts): ..." lines among others).
    int32_t getFlow(std::string& replyText);
    // Tells the dispatcher the shared interface; a negative index is sent as 0.
    int32_t setInterfaceIndex(int32_t index);
    // The interface the service shares: `index` is -1 when the reply holds none.
    int32_t getSharedInterface(std::string& name, int32_t& index);
    int32_t stop();

private:
    int32_t openLocked();
    int32_t fail(int32_t code);

    std::filesystem::path socketFolder_; // empty: the process's folder
    std::mutex mutex_;
    platform::LocalStream stream_;
};

// The process's dispatcher connection, shared by the heartbeat, the hotspot
// watch, the windows and the diagnosis.
Dispatcher& processDispatcher();

// Reads a shared-interface reply: `name` is the text before the first "=";
// `index` is the integer between the first "=" and the first line feed when
// at least one character lies between them, else -1.
void parseSharedInterface(std::string_view text, std::string& name, int32_t& index);

} // namespace vt

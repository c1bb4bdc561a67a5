// The local channels to the datapath service. The service listens on three
// Unix stream sockets in one folder (by default $XDG_RUNTIME_DIR/pexlin):
//
//   "service.sock"   method calls of the service and route objects: one
//                    request and one reply per connection.
//   "dispatch.sock"  the dispatcher (see connection/dispatcher.h).
//   "events.sock"    datapath notifications (see connection/datapath_events.h).
//
// Encoding on "service.sock". A frame is a 4-byte little-endian body length
// (at most kWireMaxBody) followed by the body. The body is a sequence of
// fields, each a type byte and its value:
//   'i'  a 32-bit signed integer, 4 bytes little-endian;
//   's'  a string: 4-byte little-endian length, then that many UTF-8 bytes.
// Request body: 's' call name, then the call's input arguments in order.
// Reply body:   'i' result code (0 success, else an HRESULT-style failure),
//               then the call's output values in order (they may be missing
//               when the result is a failure).
// The client sends one request frame and reads one reply frame; the service
// closes the connection after its reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt {

inline constexpr char kServiceSocketName[] = "service.sock";
inline constexpr char kDispatchSocketName[] = "dispatch.sock";
inline constexpr char kEventsSocketName[] = "events.sock";

// platform::runtimeFolder() / "pexlin".
std::filesystem::path defaultDatapathSocketFolder();
// The folder that clients built without an explicit folder use. Setting an
// empty path restores the default. Any thread.
std::filesystem::path datapathSocketFolder();
void setDatapathSocketFolder(const std::filesystem::path& folder);

inline constexpr uint32_t kWireMaxBody = 4u * 1024 * 1024;
inline constexpr uint8_t kWireInt = 'i';
inline constexpr uint8_t kWireString = 's';

inline void storeLe32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t loadLe32(const uint8_t* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

class WireWriter {
public:
    WireWriter& putInt(int32_t value);
    WireWriter& putString(std::string_view value);
    const std::vector<uint8_t>& body() const { return body_; }
    // Length prefix and body, ready to send.
    std::vector<uint8_t> frame() const;

private:
    std::vector<uint8_t> body_;
};

// Reads fields in order; a read that does not find a field of the asked
// type leaves the cursor where it was and returns false.
class WireReader {
public:
    explicit WireReader(std::vector<uint8_t> body) : body_(std::move(body)) {}
    bool getInt(int32_t& value);
    bool getString(std::string& value);
    bool atEnd() const { return cursor_ == body_.size(); }

private:
    std::vector<uint8_t> body_;
    size_t cursor_ = 0;
};

enum class ExchangeResult {
    Ok,
    Unreachable, // no service listens on the socket (or it stayed busy)
    Untrusted,   // the socket belongs to a process of another user
    TooLarge,    // the request is larger than kWireMaxBody; nothing was sent
    Broken,      // sent, but no complete reply within the bound (time-out, close, oversized)
};

// Opens a fresh connection to `socketPath`, sends `request`, reads one reply
// body into `reply` and closes. `timeoutMs` bounds sending and the reply
// (platform clock); a full listener queue is waited for up to 3000 ms.
ExchangeResult exchangeOnce(const std::filesystem::path& socketPath, const WireWriter& request,
                            std::vector<uint8_t>& reply, uint32_t timeoutMs);

} // namespace vt

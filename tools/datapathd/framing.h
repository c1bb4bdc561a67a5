// Cutting the bytes a client sent into requests, apart from the sockets so
// that any byte sequence can be tried on it:
//   "service.sock"   one frame: 4-byte little-endian body length, the body;
//   "dispatch.sock"  messages with the dispatcher's 8-byte header (command,
//                    total length with the header), then the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::datapathd {

enum class Cut {
    NeedMore, // the request is not complete yet
    Done,     // a request was taken from the front of the bytes
    Bad,      // the bytes can never make a valid request: drop the client
};

// Takes the one request of a service connection. The bytes stay as they are.
Cut takeServiceRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& body);

// Takes the first dispatcher message and removes it from `in`.
Cut takeDispatchMessage(std::vector<uint8_t>& in, uint32_t& command, std::string& text);

// The reply to a dispatcher command: its code with the low byte replaced by
// `status`, the total length, the text.
std::vector<uint8_t> dispatchReply(uint32_t command, uint8_t status, const std::string& text);

} // namespace vt::datapathd

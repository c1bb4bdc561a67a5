// The messages between the client's L2TP/IPsec backend and the privileged
// helper veltrane-tunneld over its Unix socket. A message is a verb line,
// then one "key=value" line per field, then an empty line:
//
//   DIAL\nentry=PEXLIN\ngateway=192.0.2.1\n...\n\n
//
// Requests: DIAL (entry, gateway, user, password, psk, defaultroute 0/1),
// HANGUP (handle), STATE (handle), LIST, ROUTES (handle, op "add" or
// "delete", way "tunnel" or "outside" — optional for a removal — and one
// "destination=a.b.c.d[/n]" per route), FLUSHDNS. Replies: OK or FAIL with
// "code" (a remote-access error number), "text" (what failed, in words),
// "handle", "state" ("connecting", "connected", "disconnected"), "index"
// (ROUTES: the tunnel interface's index, -1 when it has none) and, for
// LIST, one "connection=<handle>,<entry>,<state>" per connection.
//
// Values never hold a line break or a NUL: such a field makes the message
// invalid as a whole (nothing in a value can start another field).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::platform {

inline constexpr char kTunneldSocketPath[] = "/run/veltrane-tunneld/tunneld.sock";
// Where the client finds the helper's socket instead (tests).
inline constexpr char kTunneldSocketVariable[] = "VT_TUNNELD_SOCKET";
// A route request may carry a few thousand destinations of a filter list.
inline constexpr size_t kTunnelMessageMax = 262144;
inline constexpr size_t kTunnelValueMax = 1024;

struct TunnelMessage {
    std::string verb;
    std::vector<std::pair<std::string, std::string>> fields;

    // The first value of `key`, or empty.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const;
    void add(std::string key, std::string value) { fields.emplace_back(std::move(key), std::move(value)); }
};

// True for a value a message may carry.
bool isTunnelValue(std::string_view value);
// The message's text; false (and nothing written) when a key or value may not be sent.
bool encodeTunnelMessage(const TunnelMessage& message, std::string& out);

enum class TunnelDecode { Complete, Incomplete, Invalid };
// Reads one message from the front of `buffer`; `consumed` is its length.
TunnelDecode decodeTunnelMessage(std::string_view buffer, TunnelMessage& out, size_t& consumed);

}  // namespace vt::platform

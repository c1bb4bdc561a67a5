// A stand-in for the local stream socket in fuzz targets: every connection
// reaches one scripted peer that accepts whatever is sent and answers with
// the bytes it was given, then closes.
#pragma once

#include <string>
#include <string_view>

namespace vt::fuzz {

struct ScriptedPeer {
    std::string_view answer;  // what the peer sends, in order over all connections
    size_t answered = 0;
    std::string received;     // what the client sent
    bool listening = true;
    bool trusted = true;
};

// The peer every LocalStream of the process talks to.
ScriptedPeer& scriptedPeer();

}  // namespace vt::fuzz

// Text that came from the server (messages, names, addresses) as it may be
// printed on a terminal: a server must not be able to move the cursor,
// rewrite what was printed before, set the window title, forge a line of
// our own or reorder the text. One helper, used at every print of such text.
#pragma once

#include <string>
#include <string_view>

namespace vt::cli {

// `text` without escape sequences (ESC or the C1 introducers, with what they
// introduce: CSI parameters and final byte, OSC/DCS/SOS/PM/APC strings up to
// BEL or the string terminator), without other control characters (C0, DEL,
// C1; tab, line feed and return become a space) and without the bidirectional
// overrides and isolates; bytes that are not UTF-8 become U+FFFD.
std::string terminalSafe(std::string_view text);

}  // namespace vt::cli

// Opens an address (a web page) in the user's browser: the Linux side of
// the shell's "open" of an address.
//
// Linux: the first entry of $BROWSER where it is set (a colon-separated list
// of commands; an argument "%s" is replaced by the address, otherwise the
// address is the last argument), else `xdg-open <address>`. The program is
// looked up on PATH and started with an argument vector, never through a
// shell, with standard input from /dev/null; it is not waited for (a
// browser may run for hours), its exit is collected in the background.
//
// Only web pages are opened: whatever the caller (sign-on, DingTalk, links,
// notices), the opener that addressOpener() returns first checks
// isWebAddress and refuses anything else with error 87 before a program or
// an installed opener sees it. A "file:" address, another scheme handler
// or a text that xdg-open or a browser would read as an option never runs.
//
// Threads: any thread; returns once the program has been started. Tests
// install an opener of their own with setAddressOpener (behind the same
// check).
#pragma once

#include <cstdint>
#include <string>

namespace vt::platform {

// An absolute "https:" or "http:" address (scheme in any case) with a host,
// of at most 8192 bytes, without spaces or control characters (so it can
// neither begin with "-" nor be split into more arguments).
bool isWebAddress(const std::string& address);

class AddressOpener {
public:
    virtual ~AddressOpener() = default;
    // 0 when the browser (or xdg-open) was started, otherwise a system
    // error number (2: the program does not exist, 87: not a web address).
    virtual uint32_t open(const std::string& address) = 0;
};

AddressOpener& addressOpener();
// nullptr restores the real one. Not owned.
void setAddressOpener(AddressOpener* opener);

}  // namespace vt::platform

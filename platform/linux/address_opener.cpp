#include "platform/address_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error_codes.h"

extern char** environ;

namespace vt::platform {

namespace {

// The command line of $BROWSER's first entry (split at blanks), or xdg-open.
std::vector<std::string> commandFor(const std::string& address)
{
    std::vector<std::string> args;
    if (const char* browser = std::getenv("BROWSER"); browser && *browser) {
        std::string first(browser);
        first = first.substr(0, first.find(':'));
        std::istringstream words(first);
        bool placed = false;
        for (std::string word; words >> word;) {
            if (word == "%s") {
                word = address;
                placed = true;
            }
            args.push_back(word);
        }
        if (!args.empty()) {
            if (!placed)
                args.push_back(address);
            return args;
        }
    }
    return {"xdg-open", address};
}

class SpawningOpener final : public AddressOpener {
public:
    uint32_t open(const std::string& address) override
    {
        std::vector<std::string> args = commandFor(address);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return systemErrorFromErrno(error);
        // Collect the exit whenever it comes, so that no zombie is left.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return 0;
    }
};

std::atomic<AddressOpener*> installed{nullptr};

// The one door: the check, then the installed opener or the real one. An
// installed opener may wrap the door it was handed (veltrane-cli's prints
// the address, then opens it through what addressOpener() gave before):
// called again from inside it, the door goes to the real opener.
class WebOnlyOpener final : public AddressOpener {
public:
    uint32_t open(const std::string& address) override
    {
        if (!isWebAddress(address))
            return kErrorInvalidParameter;
        static SpawningOpener real;
        thread_local bool insideInstalled = false;
        AddressOpener* chosen = installed.load();
        if (!chosen || insideInstalled)
            return real.open(address);
        insideInstalled = true;
        struct Reset {
            ~Reset() { insideInstalled = false; }
        } reset;
        return chosen->open(address);
    }
};

constexpr size_t kMaxAddressLength = 8192;

}  // namespace

bool isWebAddress(const std::string& address)
{
    if (address.size() > kMaxAddressLength)
        return false;
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return false;
    }
    auto startsWithScheme = [&](std::string_view scheme) {
        if (address.size() <= scheme.size())
            return false;
        for (size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i])
                return false;
        return true;
    };
    size_t hostStart = 0;
    if (startsWithScheme("https://"))
        hostStart = 8;
    else if (startsWithScheme("http://"))
        hostStart = 7;
    else
        return false;
    // A host: something before the path, query or fragment begins.
    return hostStart < address.size() && address.find_first_of("/?#", hostStart) != hostStart;
}

AddressOpener& addressOpener()
{
    static WebOnlyOpener door;
    return door;
}

void setAddressOpener(AddressOpener* opener) { installed = opener; }

}  // namespace vt::platform

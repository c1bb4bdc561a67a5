/*
 * Brings up the private desktop and a TLS orchsim once for the whole test program, as a gtest
 * global environment, and starts the veltrane client in it with a home of its own. A
 * ClientOnDesktop resets orchsim and writes the settings when it is built, start() runs the
 * program and waits for it on the accessibility bus, and destruction stops it. processesWith finds
 * processes by one exact argument.
 */
#include "tests/ui_atspi/client_desktop.h"

#include <filesystem>
#include <fstream>

#include "core/settings_store.h"

namespace vt::test {

namespace {

// Registered at namespace scope, so it exists before the tests run; gtest owns the object and
// calls SetUp before the first test and TearDown after the last.
DesktopEnvironment* const theEnvironment =
    static_cast<DesktopEnvironment*>(testing::AddGlobalTestEnvironment(new DesktopEnvironment));

}  // namespace

DesktopEnvironment& desktopEnvironment() { return *theEnvironment; }

void DesktopEnvironment::SetUp()
{
    ASSERT_TRUE(desktop_.start()) << desktop_.failure();
    OrchsimOptions options;
    options.tls = true;
    ASSERT_TRUE(orchsim_.start(options)) << orchsim_.log();
}

void DesktopEnvironment::TearDown()
{
    // Stopped in the reverse order of their start.
    orchsim_.stop();
    desktop_.stop();
}

ClientOnDesktop::ClientOnDesktop()
{
    OrchsimProcess& orchsim = desktopEnvironment().orchsim();
    EXPECT_TRUE(orchsim.reset()) << orchsim.lastError();
    // What the installer and an earlier acceptance of the privacy policy
    // would have left.
    const SettingsStore& store = settings();
    // Both directories point at the one orchsim, so neither the primary nor the backup leads
    // elsewhere.
    EXPECT_TRUE(store.writeString("AuthDirectoryPrimary", orchsim.directoryUrl()));
    EXPECT_TRUE(store.writeString("AuthDirectoryBackup", orchsim.directoryUrl()));
    EXPECT_TRUE(store.writeInt("AgreePrivacyPolicy", 1));
    EXPECT_TRUE(store.writeProtectedString("PrivacyVersion", "newest"));
}

ClientOnDesktop::~ClientOnDesktop() { process_.stop(); }

std::map<std::string, std::string> ClientOnDesktop::environment() const
{
    // HOME, the cache and the lock directory all lie in this client's home, so clients of
    // different tests share no files.
    return {
        {"VELTRANE_CA_FILE", desktopEnvironment().orchsim().caFile().string()},
        {"VELTRANE_LOCK_DIR", home_.path().string()},
        {"HOME", home_.path().string()},
        {"XDG_CACHE_HOME", (home_.path() / "cache").string()},
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8"},
        {"QT_QPA_PLATFORM", "xcb"},
        // Qt's bridge to the accessibility bus, whatever the desktop's settings say.
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
    };
}

testing::AssertionResult ClientOnDesktop::start(const std::map<std::string, std::string>& extra)
{
    ChildProcess::Options options;
    options.environment = environment();
    // Entries in `extra` override the defaults of the same name.
    for (const auto& [name, value] : extra)
        options.environment[name] = value;
    if (!process_.start({std::string(VT_BIN_DIR) + "/veltrane"}, options))
        return testing::AssertionFailure() << "veltrane did not start";
    testing::AssertionResult joined = findApplication(process_.pid(), application_);
    if (!joined)
        joined << "\nThe client wrote:\n" << process_.output();
    return joined;
}

std::vector<pid_t> processesWith(const std::string& word)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only directories with all-digit names are processes; entries such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string argument;
        // cmdline holds the arguments separated by NUL bytes, and a whole argument must match, so
        // "veltrane" does not match "veltrane-cli". The break adds each process once.
        while (std::getline(in, argument, '\0')) {
            if (argument == word) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

}  // namespace vt::test

// Opening an address in the browser through fake programs on PATH that
// record their arguments: $BROWSER's first entry (with "%s" or the address
// last), else xdg-open; the address is one untouched argument, never shell
// text; a missing program is an error, an empty address is refused.
#include "platform/address_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace {

class AddressOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin_ = folder_.path() / "bin";
        fs::create_directory(bin_);
        env_.set("PATH", bin_.string());  // only the fakes
        env_.unset("BROWSER");
    }
    // Records each argument on a line of its own, then a line "--".
    void fakeProgram(const std::string& name)
    {
        const fs::path script = bin_ / name;
        const fs::path record = folder_.path() / (name + ".args");
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                              << ".part'\necho -- >> '" << record.string() << ".part'\n/bin/mv '" << record.string()
                              << ".part' '" << record.string() << "'\n";
        ::chmod(script.c_str(), 0700);
    }
    // What `name` was started with, once it has run.
    std::string recorded(const std::string& name)
    {
        const fs::path record = folder_.path() / (name + ".args");
        EXPECT_TRUE(vt::test::eventually([&] { return fs::exists(record); })) << name << " never ran";
        return vt::test::readFile(record);
    }

    vt::test::TempFolder folder_;
    vt::test::ScopedEnv env_;
    fs::path bin_;
};

constexpr char kAddress[] = "https://idp.example/auth?a=1&b='$(touch${IFS}x)';c=\"d\"";

TEST_F(AddressOpenerTest, BrowserVariableFirstThenXdgOpen)
{
    struct Case {
        const char* browser;  // nullptr: unset
        const char* program;
        std::string arguments;
    };
    const Case cases[] = {
        {nullptr, "xdg-open", std::string(kAddress) + "\n--\n"},
        {"", "xdg-open", std::string(kAddress) + "\n--\n"},
        {"mybrowser --new-window:other", "mybrowser", std::string("--new-window\n") + kAddress + "\n--\n"},
        {"mybrowser %s --private", "mybrowser", std::string(kAddress) + "\n--private\n--\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browser ? c.browser : "(unset)");
        fs::remove(folder_.path() / (std::string(c.program) + ".args"));
        fakeProgram(c.program);
        if (c.browser)
            env_.set("BROWSER", c.browser);
        else
            env_.unset("BROWSER");
        EXPECT_EQ(vt::platform::addressOpener().open(kAddress), 0u);
        EXPECT_EQ(recorded(c.program), c.arguments);
    }
    EXPECT_FALSE(fs::exists(bin_ / "x"));
    EXPECT_FALSE(fs::exists(folder_.path() / "x"));
}

TEST_F(AddressOpenerTest, MissingProgramAndEmptyAddressAreErrors)
{
    EXPECT_EQ(vt::platform::addressOpener().open(kAddress), 2u);  // no xdg-open on PATH
    env_.set("BROWSER", "nosuchbrowser");
    EXPECT_EQ(vt::platform::addressOpener().open(kAddress), 2u);
    fakeProgram("xdg-open");
    EXPECT_EQ(vt::platform::addressOpener().open(""), 87u);
}

// Only web pages open, whoever asks: anything else is refused before a
// program runs, and an opener a test installed sits behind the same check.
TEST_F(AddressOpenerTest, OnlyAbsoluteWebAddressesReachAProgram)
{
    fakeProgram("xdg-open");
    const char* refused[] = {
        "",
        "-e",
        "--help",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "com.pexlin://redirect?code=1",
        "ftp://example.test/",
        "https:",
        "https://",
        "https:///path",
        "//example.test/page",
        "example.test",
        " https://example.test/",
        "https://example.test/a b",
        "https://example.test/\n--new-window",
        "https://example.test/\x01",
        "https://example.test/\x7f",
    };
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(vt::platform::isWebAddress(address));
        EXPECT_EQ(vt::platform::addressOpener().open(address), 87u);
    }
    EXPECT_EQ(vt::platform::addressOpener().open(std::string("https://example.test/") + std::string(9000, 'a')), 87u);
    EXPECT_FALSE(fs::exists(folder_.path() / "xdg-open.args")) << "a refused address reached xdg-open";

    for (const char* address : {"https://example.test", "HTTPS://Example.test:8443/p?q=1#f", "http://10.0.0.1/x",
                                "https://[::1]/page", kAddress})
        EXPECT_TRUE(vt::platform::isWebAddress(address)) << address;

    struct Recorder final : vt::platform::AddressOpener {
        std::vector<std::string> opened;
        uint32_t open(const std::string& address) override
        {
            opened.push_back(address);
            return 0;
        }
    } recorder;
    vt::platform::setAddressOpener(&recorder);
    EXPECT_EQ(vt::platform::addressOpener().open("file:///etc/passwd"), 87u);
    EXPECT_EQ(vt::platform::addressOpener().open("https://example.test/"), 0u);
    vt::platform::setAddressOpener(nullptr);
    EXPECT_EQ(recorder.opened, std::vector<std::string>{"https://example.test/"});

    // An opener that wraps what addressOpener() gave before it was installed
    // reaches the real opener through it, not itself again.
    struct Wrapper final : vt::platform::AddressOpener {
        explicit Wrapper(vt::platform::AddressOpener& inner) : inner(inner) {}
        vt::platform::AddressOpener& inner;
        int calls = 0;
        uint32_t open(const std::string& address) override
        {
            ++calls;
            return inner.open(address);
        }
    } wrapper(vt::platform::addressOpener());
    vt::platform::setAddressOpener(&wrapper);
    EXPECT_EQ(vt::platform::addressOpener().open(kAddress), 0u);
    vt::platform::setAddressOpener(nullptr);
    EXPECT_EQ(wrapper.calls, 1);
    EXPECT_EQ(recorded("xdg-open"), std::string(kAddress) + "\n--\n");
}

}  // namespace

// The package installer hand-off through fake pkexec and xdg-open programs
// on PATH that record their arguments: which program gets the package, the
// fall-back to the desktop's handler, the path as one untouched argument,
// and the packages that are refused before anything runs.
#include "platform/package_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using vt::platform::installPackage;
using vt::platform::PackageInstallResult;
using Via = vt::platform::PackageInstallResult::Via;

namespace {

class PackageInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin_ = folder_.path() / "bin";
        fs::create_directory(bin_);
        path_.set("PATH", bin_.string());  // only the fakes
        package_ = folder_.path() / "my pkg's \"v2\" $(x).deb";
        std::ofstream(package_) << "package";
    }

    // A program that records each argument on a line of its own (and a
    // line "--" after them) and ends with `status`.
    void fakeProgram(const std::string& name, int status)
    {
        const fs::path script = bin_ / name;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                              << record(name).string() << "'\necho -- >> '" << record(name).string()
                              << "'\nexit " << status << "\n";
        ::chmod(script.c_str(), 0700);
    }
    fs::path record(const std::string& name) const { return folder_.path() / (name + ".args"); }
    std::string recorded(const std::string& name) const { return vt::test::readFile(record(name)); }

    vt::test::TempFolder folder_;
    vt::test::ScopedEnv path_;
    fs::path bin_, package_;
};

TEST_F(PackageInstallerTest, PackageManagerFirstThenTheDesktopHandlerWhenRefusedOrMissing)
{
    struct Case {
        int pkexec;  // exit status; -1: no pkexec
        int xdgOpen;
        uint32_t error;
        Via via;
        bool handlerRuns;
    };
    for (const Case& c : {Case{0, 0, 0, Via::PackageManager, false},
                          Case{126, 0, 0, Via::DesktopHandler, true},     // dialog dismissed
                          Case{127, 0, 0, Via::DesktopHandler, true},     // not authorised
                          Case{-1, 0, 0, Via::DesktopHandler, true},      // no pkexec
                          Case{100, 0, 1603, Via::PackageManager, false},  // apt-get failed
                          Case{126, 4, 1603, Via::DesktopHandler, true}}) {
        SCOPED_TRACE(c.pkexec);
        fs::remove(bin_ / "pkexec");
        fs::remove(record("pkexec"));
        fs::remove(record("xdg-open"));
        if (c.pkexec >= 0)
            fakeProgram("pkexec", c.pkexec);
        fakeProgram("xdg-open", c.xdgOpen);

        const PackageInstallResult result = installPackage(package_);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.via, c.via);
        if (c.pkexec >= 0) {
            EXPECT_EQ(recorded("pkexec"), "apt-get\ninstall\n-y\n" + package_.string() + "\n--\n");
        }
        EXPECT_EQ(recorded("xdg-open"), c.handlerRuns ? package_.string() + "\n--\n" : "");
    }
}

TEST_F(PackageInstallerTest, NeitherProgramOrARefusalWithoutHandlerIsAFailure)
{
    EXPECT_EQ(installPackage(package_).error, 2u);  // nothing on PATH
    fakeProgram("pkexec", 126);
    const PackageInstallResult refused = installPackage(package_);
    EXPECT_EQ(refused.error, 5u);
    EXPECT_EQ(refused.via, Via::PackageManager);
}

TEST_F(PackageInstallerTest, OnlyAnExistingDebianPackageByAbsolutePathIsHandedOver)
{
    fakeProgram("pkexec", 0);
    const fs::path notDeb = folder_.path() / "setup.exe";
    std::ofstream(notDeb) << "x";
    struct Case {
        fs::path package;
        uint32_t error;
    };
    for (const Case& c : {Case{"relative.deb", 87}, Case{notDeb, 87}, Case{folder_.path() / "missing.deb", 2},
                          Case{folder_.path(), 87}}) {
        EXPECT_EQ(installPackage(c.package).error, c.error) << c.package;
    }
    EXPECT_EQ(recorded("pkexec"), "");
}

}  // namespace

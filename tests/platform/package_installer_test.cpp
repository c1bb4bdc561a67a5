// The sealed copy of a package and its hand-off to the package manager
// through a fake pkexec on PATH that records its arguments and what it
// reads at the path it gets: the copy cannot be changed by anyone once
// made, a change of the source file after the copy does not reach the
// package manager, a symbolic link is refused, and pkexec's statuses.
#include "platform/package_installer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/file_text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using vt::platform::installPackage;
using vt::platform::PackageInstallResult;
using vt::platform::SealedFile;
using Via = vt::platform::PackageInstallResult::Via;

namespace {

class PackageInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin_ = folder_.path() / "bin";
        fs::create_directory(bin_);
        path_.set("PATH", bin_.string() + ":/usr/bin:/bin");
        package_ = folder_.path() / "veltrane_2.0.0_amd64.deb";
        std::ofstream(package_) << "checked bytes";
    }

    // pkexec: records its arguments, one a line, and copies what the last
    // one names; ends with `status`.
    void fakePkexec(int status)
    {
        const fs::path script = bin_ / "pkexec";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record().string()
                              << "'\nfor a in \"$@\"; do last=\"$a\"; done\ncat \"$last\" > '" << seen().string()
                              << "'\nexit " << status << "\n";
        ::chmod(script.c_str(), 0700);
    }
    fs::path record() const { return folder_.path() / "pkexec.args"; }
    fs::path seen() const { return folder_.path() / "pkexec.seen"; }

    vt::test::TempFolder folder_;
    vt::test::ScopedEnv path_;
    fs::path bin_, package_;
};

TEST_F(PackageInstallerTest, TheSealedCopyIsWhatThePackageManagerReadsWhateverHappensToTheFile)
{
    SealedFile sealed;
    ASSERT_EQ(SealedFile::copyOf(package_, sealed), 0u);
    EXPECT_EQ(sealed.size(), 13u);
    EXPECT_EQ(sealed.path(), "/proc/" + std::to_string(::getpid()) + "/fd/" + sealed.path().substr(sealed.path().rfind('/') + 1));

    // The source is rewritten after the copy; the copy itself cannot be
    // written, even by its owner through its path.
    std::ofstream(package_) << "swapped bytes, another package";
    for (const int flags : {O_WRONLY, O_WRONLY | O_APPEND, O_WRONLY | O_TRUNC}) {
        const int fd = ::open(sealed.path().c_str(), flags);
        EXPECT_FALSE(fd >= 0 && ::write(fd, "more", 4) == 4) << "the copy took a write, flags " << flags;
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_EQ(vt::test::readFile(sealed.path()), "checked bytes");

    fakePkexec(0);
    const PackageInstallResult result = installPackage(sealed);
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.via, Via::PackageManager);
    EXPECT_EQ(vt::test::readFile(record()), "dpkg\n-i\n" + sealed.path() + "\n");
    EXPECT_EQ(vt::test::readFile(seen()), "checked bytes");
}

TEST_F(PackageInstallerTest, LinksAndMissingFilesAreNotCopied)
{
    SealedFile sealed;
    const fs::path link = folder_.path() / "link.deb";
    fs::create_symlink(package_, link);
    EXPECT_EQ(SealedFile::copyOf(link, sealed), 5u);
    EXPECT_EQ(SealedFile::copyOf(folder_.path(), sealed), 5u);  // a folder
    EXPECT_EQ(SealedFile::copyOf(folder_.path() / "none.deb", sealed), 2u);
    EXPECT_FALSE(sealed.valid());
    fakePkexec(0);
    EXPECT_EQ(installPackage(sealed).error, 87u);
    EXPECT_FALSE(fs::exists(record())) << "the package manager ran without a copy";
}

TEST_F(PackageInstallerTest, PkexecStatusesAndItsAbsence)
{
    SealedFile sealed;
    ASSERT_EQ(SealedFile::copyOf(package_, sealed), 0u);
    struct Case {
        int pkexec;  // exit status; -1: no pkexec
        uint32_t error;
    };
    for (const Case& c : {Case{126, 5}, Case{127, 5}, Case{1, 1603}, Case{-1, 2}}) {
        SCOPED_TRACE(c.pkexec);
        fs::remove(bin_ / "pkexec");
        path_.set("PATH", bin_.string());
        if (c.pkexec >= 0) {
            path_.set("PATH", bin_.string() + ":/usr/bin:/bin");
            fakePkexec(c.pkexec);
        }
        EXPECT_EQ(installPackage(sealed).error, c.error);
    }
}

}  // namespace

// Where the programs and the C API library find res/: in the build tree and
// in the installed layout of the Debian package.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

using namespace vt::platform;
using vt::test::TempFolder;

namespace {

std::filesystem::path make(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

TEST(ResourceFolder, BuildTreeKeepsResBesideBin)
{
    TempFolder root;
    const auto res = make(root.path() / "build" / "res");
    const auto bin = make(root.path() / "build" / "bin");
    // An installed copy elsewhere does not win over the tree's own.
    make(root.path() / "share" / "veltrane" / "res");
    EXPECT_EQ(resourceFolderFor(bin), res);
}

TEST(ResourceFolder, InstalledProgramUsesShareOfItsPrefix)
{
    TempFolder root;
    const auto res = make(root.path() / "usr" / "share" / "veltrane" / "res");
    const auto bin = make(root.path() / "usr" / "bin");
    EXPECT_EQ(resourceFolderFor(bin), res);
}

TEST(ResourceFolder, InstalledLibraryInMultiarchFolderUsesShareOfItsPrefix)
{
    TempFolder root;
    const auto res = make(root.path() / "usr" / "share" / "veltrane" / "res");
    const auto lib = make(root.path() / "usr" / "lib" / "x86_64-linux-gnu");
    EXPECT_EQ(resourceFolderFor(lib), res);
}

TEST(ResourceFolder, WithoutAnyCandidateNamesResBesideTheProgramFolder)
{
    TempFolder root;
    const auto bin = make(root.path() / "opt" / "bin");
    EXPECT_EQ(resourceFolderFor(bin), root.path() / "opt" / "res");
    // A file of that name is not a folder.
    std::FILE* file = std::fopen((root.path() / "opt" / "res").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const auto own = make(bin / "res");
    EXPECT_EQ(resourceFolderFor(bin), own);
}

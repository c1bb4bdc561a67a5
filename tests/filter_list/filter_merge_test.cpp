// The filter text rules that need no server: version keys, reading the
// lists, merging the route list, the file's first line and the coverage test.
#include <gtest/gtest.h>

#include <fstream>

#include "connection/filter_list.h"
#include "core/crypto.h"
#include "core/settings_store.h"
#include "tests/support/memory_hive.h"
#include "tests/support/temp_folder.h"

namespace vt {
namespace {

TEST(FilterVersionKey, FromProfileOrDownloadAddress)
{
    struct Case {
        const char* templateId;
        int32_t version;
        const char* url;
        const char* key;
    } cases[] = {
        {"st7", 3, "http://h/x/y/f.json", "/st7/3"},
        {"st7", -1, "http://h/static/filter/10001/st7/3/filterList.json", "/st7/3"},
        {"", 5, "https://h/a/b/c.json", "/a/b"},
        {"", -1, "f.json", ""},
        {"", -1, "/f.json", ""},
        {"", -1, "a/f.json", ""},
        {"", -1, "/a/f.json", ""},
        {"", -1, "//f.json", ""},
        {"", -1, "/a/b/f.json", "/a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterVersionKey(c.templateId, c.version, c.url), c.key) << c.url;
}

TEST(FilterLists, ReadsModeAndListsWithDefaults)
{
    const FilterLists none = parseFilterLists(R"({"whiteIpSet":["1.1.1.1"]})");
    EXPECT_EQ(none.ipSetMode, kIpSetModeNone);
    EXPECT_EQ(none.whiteList, "1.1.1.1");
    EXPECT_EQ(none.blackList, "");

    const FilterLists both =
        parseFilterLists(R"({"ipSetMode":-1,"whiteIpSet":[],"blackIpSet":["10.0.0.0/8", "2.2.2.2"]})");
    EXPECT_EQ(both.ipSetMode, -1);
    EXPECT_EQ(both.whiteList, "");
    EXPECT_EQ(both.blackList, "10.0.0.0/8,2.2.2.2");
}

TEST(FilterMerge, AddsMissingEntriesOnceAndSwitchesWhiteListModeToBlack)
{
    struct Case {
        const char* text;
        const char* routes;
        const char* merged;
        const char* added;
    } cases[] = {
        // Already listed, empty pieces and repeats are added once at most.
        {R"({"ipSetMode":-1,"blackIpSet":["1.1.1.1"]})", "1.1.1.1,,2.2.2.2,2.2.2.2",
         R"({"ipSetMode":-1,"blackIpSet":["1.1.1.1","2.2.2.2"]})", R"("2.2.2.2")"},
        // An empty array gets no leading ",".
        {R"({"ipSetMode":0,"whiteIpSet":["9.9.9.9"],"blackIpSet":[]})", "1.1.1.1",
         R"({"ipSetMode":0,"whiteIpSet":["9.9.9.9"],"blackIpSet":["1.1.1.1"]})", R"("1.1.1.1")"},
        // A white list in force becomes mode 0 once communication addresses were added.
        {R"({"ipSetMode":1,"whiteIpSet":["9.9.9.9"],"blackIpSet":[]})", "1.1.1.1",
         R"({"ipSetMode":0,"whiteIpSet":["9.9.9.9"],"blackIpSet":["1.1.1.1"]})", R"("1.1.1.1")"},
        // Nothing added: the mode stays.
        {R"({"ipSetMode":1,"whiteIpSet":["9.9.9.9"],"blackIpSet":["1.1.1.1"]})", "1.1.1.1",
         R"({"ipSetMode":1,"whiteIpSet":["9.9.9.9"],"blackIpSet":["1.1.1.1"]})", ""},
        // An empty white list keeps mode 1.
        {R"({"ipSetMode":1,"whiteIpSet":[],"blackIpSet":[]})", "1.1.1.1",
         R"({"ipSetMode":1,"whiteIpSet":[],"blackIpSet":["1.1.1.1"]})", R"("1.1.1.1")"},
        // Whole entries are compared: 10.0.0.1 is not covered by 10.0.0.10.
        {R"({"blackIpSet":["10.0.0.10"]})", "10.0.0.1", R"({"blackIpSet":["10.0.0.10","10.0.0.1"]})",
         R"("10.0.0.1")"},
        // No black list at all: one is added.
        {R"({"ipSetMode":-1})", "1.1.1.1", R"({"ipSetMode":-1,"blackIpSet":["1.1.1.1"]})", R"("1.1.1.1")"},
    };
    for (const auto& c : cases) {
        std::string added;
        EXPECT_EQ(mergeRouteList(c.text, c.routes, &added), c.merged) << c.text;
        EXPECT_EQ(added, c.added) << c.text;
    }
}

class FilterListState : public ::testing::Test {
protected:
    test::MemoryHive hive;
    test::ScopedHive scopedHive{hive};
    test::TempFolder folder;
    FilterList list;
};

TEST_F(FilterListState, FileSpreadOverSeveralLinesYieldsItsFirstLineOnly)
{
    const auto file = folder.path() / kFilterFileName;
    std::ofstream(file) << "{\"ipSetMode\":1,\n\"whiteIpSet\":[\"9.9.9.9\"],\n\"blackIpSet\":[\"1.1.1.1\"]}\n";
    list.loadFilterFile(file);
    EXPECT_EQ(list.currentText(), "{\"ipSetMode\":1,");
    // The first line alone holds the mode but neither list.
    EXPECT_EQ(list.ipSetMode(), 1);
    EXPECT_EQ(list.whiteList(), "");
    EXPECT_EQ(list.blackList(), "");
}

TEST_F(FilterListState, MissingFileLeavesTheStateAndEmptyFirstLineEmptiesTheText)
{
    list.setCurrent(R"({"ipSetMode":-1,"blackIpSet":["1.1.1.1"]})");
    list.loadFilterFile(folder.path() / "absent.conf");
    EXPECT_EQ(list.blackList(), "1.1.1.1");

    std::ofstream(folder.path() / kFilterFileName) << "\n{\"ipSetMode\":1}\n";
    list.loadFilterFile(folder.path() / kFilterFileName);
    EXPECT_EQ(list.currentText(), "");
    EXPECT_EQ(list.blackList(), "1.1.1.1");
}

TEST_F(FilterListState, RouteListCoveredOnlyByWholeBlackListEntries)
{
    list.setCurrent(R"({"ipSetMode":-1,"blackIpSet":["1.1.1.1","10.0.0.10"]})");
    EXPECT_TRUE(list.routeListCovered("1.1.1.1,,10.0.0.10"));
    EXPECT_TRUE(list.routeListCovered(""));
    EXPECT_FALSE(list.routeListCovered("1.1.1.1,10.0.0.1"));
}

TEST_F(FilterListState, CurrentWhenDigestAndVersionMatch)
{
    const std::string text = R"({"ipSetMode":-1,"blackIpSet":["1.1.1.1"]})";
    settings().writeProtectedString("FilterVerify", SaltedMd5(text));
    settings().writeProtectedString("FilterVersion", "/st/1");
    EXPECT_FALSE(list.isCurrent("/st/1"));  // nothing loaded yet

    list.setCurrent(text);
    EXPECT_TRUE(list.isCurrent("/st/1"));
    EXPECT_FALSE(list.isCurrent("/st/2"));
    list.clearCurrentText();
    EXPECT_FALSE(list.isCurrent("/st/1"));

    // An empty text is never current, even against the digest of "".
    settings().writeProtectedString("FilterVerify", SaltedMd5(""));
    EXPECT_FALSE(list.isCurrent("/st/1"));
}

}  // namespace
}  // namespace vt

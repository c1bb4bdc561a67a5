// What the shell's widget tests share: the skin tests' QApplication on the
// offscreen platform (with their sanitizer suppressions) and the numbered
// texts of the source tree.
#pragma once

#include <filesystem>

#include "core/string_table.h"
#include "tests/ui_widgets/qt_test_app.h"

namespace vt::test {

// The source tree's tables (en.tsv, zh_CN.tsv and their area files such as
// en-shell.tsv), whatever the build tree holds.
inline void loadShellStrings()
{
    loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
}

}  // namespace vt::test

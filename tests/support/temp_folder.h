// A fresh private folder under /tmp, removed with everything in it at the
// end of the scope. Kept short so that socket paths inside it fit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vt::test {

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/vt-XXXXXX";
        if (!::mkdtemp(pattern))
            ADD_FAILURE() << "mkdtemp failed";
        else
            path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace vt::test

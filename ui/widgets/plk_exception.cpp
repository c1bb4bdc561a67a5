/*
 * Builds the what() text once, at construction: the function name, the code as eight hex digits
 * read as unsigned, and the file's bare name with the line.
 */
#include "ui/widgets/plk_exception.h"

#include <filesystem>
#include <utility>

#include "core/text.h"

namespace vt::ui {

CPlkException::CPlkException(int32_t hr, int line, std::string file, std::string function)
    : hr_(hr), line_(line), file_(std::move(file)), function_(std::move(function))
{
    message_ = vt::format("%s failed with 0x%08X (%s:%d)", function_.c_str(), static_cast<uint32_t>(hr_),
                          std::filesystem::path(file_).filename().string().c_str(), line_);
}

}  // namespace vt::ui

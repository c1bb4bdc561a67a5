// The skin's exception: thrown by the skinned widgets when a resource they
// need (an off-screen surface, an icon, an image list) cannot be created.
// It carries an HRESULT, the source line and file, and the function name
// ("CImageButton::AddIcon", "CMemoryDC::Update", ...).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vt::ui {

class CPlkException : public std::exception {
public:
    CPlkException(int32_t hr, int line, std::string file, std::string function);

    int32_t code() const noexcept { return hr_; }
    int line() const noexcept { return line_; }
    const std::string& file() const noexcept { return file_; }
    const std::string& function() const noexcept { return function_; }
    // "CMemoryDC::Update failed with 0x8007000E (memory_dc.cpp:31)"
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int32_t hr_;
    int line_;
    std::string file_;
    std::string function_;
    std::string message_;
};

}  // namespace vt::ui

// Throws a CPlkException for `hr` from the named function at this line.
#define VT_THROW_PLK(hr, function) throw ::vt::ui::CPlkException((hr), __LINE__, __FILE__, (function))

// The CAPTCHA picture: the text drawn in a 5 × 7 pixel font, scaled up, on
// a light background with a few grey lines across.
#pragma once

#include <string>

namespace vt::orchsim {

// The characters the font draws.
inline constexpr const char* kCaptchaAlphabet = "0123456789ACEFHKLMNPRTUXY";

// True when every character of `text` is in kCaptchaAlphabet (any case).
bool drawableCaptcha(const std::string& text);
// The PNG file of `text` (characters outside the alphabet are left blank).
std::string makeCaptchaPng(const std::string& text);

} // namespace vt::orchsim

// RFC 6238 time-based one-time codes as an authenticator app computes them
// (HMAC-SHA-1, 30-second steps from the Unix epoch), for tests that sign in
// with the secret a binding handed out.
#pragma once

#include <cstdint>
#include <string>

namespace vt::test {

// The code of `digits` digits for the step counter `step`; "" when the
// secret is not RFC 4648 Base32.
std::string totpAtStep(const std::string& base32Secret, int64_t step, int digits = 6);
// The code of the current step (system clock) moved by `offsetSteps`.
std::string totpNow(const std::string& base32Secret, int64_t offsetSteps = 0);
int64_t totpStepNow();

// RFC 4648 Base32 of raw bytes (upper case, "=" padding).
std::string base32Encode(const std::string& bytes);

}  // namespace vt::test

// Process expressions of the posture rules: process names combined with
// "!" (not), "&&" (and), "||" (or) and parentheses; "!" binds tightest, then
// "&&", then "||"; the two-operand operators associate to the left. Names
// are compared without regard to ASCII case; blanks around a name are not
// part of it. An expression without "&&" and "||" is a single name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt {

struct ExpressionResult {
    bool holds = false;
    bool invalid = false;
    std::string missingProcess;  // the last name found not running
};

// Evaluates `expression` against the names of the running processes with
// an operator-precedence parser. "a" of "a && b" that does not run decides
// the "&&" without looking at "b" (and a running "a" decides "||").
ExpressionResult evaluateProcessExpression(std::string_view expression, const std::vector<std::string>& running);

}  // namespace vt

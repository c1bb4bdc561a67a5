/*
 * Decides whether a posture process expression holds for a list of running names, lower-cased into
 * a set. Text without "&&" and "||" is one trimmed name. Otherwise the doubled operators become
 * single characters, "?" marks the end, and a loop drives kTable: an operator is shifted with the
 * current operand count, reduced on '>', and popped on '=' for a closing parenthesis or the end.
 * Operands are looked up only when a reduction needs them, so a name the short circuit skips is
 * never looked up nor reported as missing.
 */
#include "session/process_expression.h"

#include <optional>
#include <unordered_set>

namespace vt {

namespace {

// Operators in table order.
enum Op { kNot, kAnd, kOr, kOpen, kClose, kEnd, kOpCount };

// Row: operator on the stack; column: incoming operator.
// '<' shift, '>' reduce, '=' match.
constexpr char kTable[kOpCount][kOpCount + 1] = {
    ">>><>>",  // !
    "<>><>>",  // &
    "<<><>>",  // |
    "<<<<=>",  // (
    ">>><>>",  // )
    "<<<<>=",  // ?
};

// Every other character, blanks included, is part of a name.
std::optional<Op> opOf(char c)
{
    switch (c) {
    case '!': return kNot;
    case '&': return kAnd;
    case '|': return kOr;
    case '(': return kOpen;
    case ')': return kClose;
    case '?': return kEnd;
    default: return std::nullopt;
    }
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // ASCII letters only; other bytes stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// An operand: a name not looked up yet, or a value.
struct Operand {
    std::string name;
    int value = -1;  // -1: not evaluated
};

class Evaluator {
public:
    explicit Evaluator(const std::vector<std::string>& running)
    {
        for (const auto& name : running)
            running_.insert(lower(name));
    }

    ExpressionResult run(std::string_view expression);

private:
    int valueOf(Operand& operand)
    {
        // An operand is looked up at most once. Each missing name overwrites missingProcess, so
        // the last one found wins.
        if (operand.value < 0) {
            operand.value = running_.count(lower(operand.name)) != 0 ? 1 : 0;
            if (operand.value == 0)
                result_.missingProcess = operand.name;
        }
        return operand.value;
    }

    // `mark`: the number of operands when the operator was pushed; its own
    // operand (the right one of a two-operand operator) must follow it.
    bool reduce(Op op, size_t mark)
    {
        // For "a&b", "&" is pushed with mark 1 after "a", and "b" makes two operands, so 2 == 1 +
        // 1. For "!a", "!" is pushed with mark 0 and needs exactly "a" after it.
        if (operands_.size() != mark + 1)
            return false;
        if (op == kNot) {
            Operand& top = operands_.back();
            top = Operand{{}, valueOf(top) ? 0 : 1};
            return true;
        }
        if (op != kAnd && op != kOr)
            return false;  // "(", ")" and "?" have no reduction
        if (operands_.size() < 2)
            return false;
        Operand right = std::move(operands_.back());
        operands_.pop_back();
        Operand& left = operands_.back();
        const int l = valueOf(left);
        int value;
        // The right operand is looked up only when the left one does not decide: a 0 for "&", a 1
        // for "|".
        if (op == kAnd)
            value = l == 0 ? 0 : valueOf(right);
        else
            value = l == 1 ? 1 : valueOf(right);
        left = Operand{{}, value};
        return true;
    }

    std::unordered_set<std::string> running_;
    std::vector<Operand> operands_;
    ExpressionResult result_;
};

ExpressionResult Evaluator::run(std::string_view expression)
{
    const auto invalid = [this] {
        result_.invalid = true;
        result_.holds = false;
        return result_;
    };

    // Only doubled operators make a compound expression: "a & b" is taken as a single name, single
    // ampersand included.
    const bool compound =
        expression.find("&&") != std::string_view::npos || expression.find("||") != std::string_view::npos;
    if (!compound) {
        Operand single{std::string(trimBlanks(expression))};
        if (single.name.empty())
            return invalid();
        result_.holds = valueOf(single) == 1;
        return result_;
    }

    // "&&" -> "&", "||" -> "|", then the end marker; a "?" of its own is
    // not part of the language.
    if (expression.find('?') != std::string_view::npos)
        return invalid();
    std::string text;
    text.reserve(expression.size() + 1);
    // Example: "a&&b||c" becomes "a&b|c", then "a&b|c?".
    for (size_t i = 0; i < expression.size(); ++i) {
        text += expression[i];
        if ((expression[i] == '&' || expression[i] == '|') && i + 1 < expression.size() &&
            expression[i + 1] == expression[i])
            ++i;
    }
    text += '?';

    struct Pushed {
        Op op;
        size_t mark;
    };
    // The bottom entry is kEnd, which the final "?" matches with '=', leaving the stack empty.
    std::vector<Pushed> stack{{kEnd, 0}};
    bool expectOperand = true;  // what may come next
    size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<Op> incoming = opOf(text[pos]);
        if (!incoming) {
            size_t end = pos;
            while (end < text.size() && !opOf(text[end]))
                ++end;
            const std::string_view name = trimBlanks(std::string_view(text).substr(pos, end - pos));
            pos = end;
            if (name.empty())
                continue;  // blanks between operators
            if (!expectOperand)
                return invalid();
            operands_.push_back(Operand{std::string(name)});
            expectOperand = false;
            continue;
        }
        const Op op = *incoming;
        // Prefix operators and "(" need an operand place; the others follow one.
        const bool prefix = op == kNot || op == kOpen;
        // A name or ")" must come before "&", "|", ")" and "?", and only "!", "(" or a name may
        // come after them. For example, "a !b" and "a&&)" are invalid.
        if (prefix != expectOperand)
            return invalid();
        for (;;) {
            // Reduces as long as the table says '>'. Example: "&" on the stack and an incoming "|"
            // gives '>', so "&" binds tighter; "&" against "&" gives '>' as well, which makes it
            // associate to the left.
            const char action = kTable[stack.back().op][op];
            if (action == '<') {
                stack.push_back({op, operands_.size()});
                break;
            }
            if (action == '=') {
                stack.pop_back();
                break;
            }
            // The reduction fails for "(" and "?", so a "(" left open when "?" arrives, or a ")"
            // with no "(", makes the expression invalid. The ")" column has no '<', so ")" is
            // never pushed.
            if (action != '>' || !reduce(stack.back().op, stack.back().mark))
                return invalid();
            stack.pop_back();
        }
        if (op == kEnd) {
            // The "?" must be the last character, match the bottom entry and leave a single value.
            if (pos + 1 != text.size() || !stack.empty() || operands_.size() != 1)
                return invalid();
            result_.holds = valueOf(operands_.back()) == 1;
            return result_;
        }
        // After ")" an operator must follow, as after a name.
        expectOperand = op != kClose;
        ++pos;
    }
    return invalid();
}

}  // namespace

ExpressionResult evaluateProcessExpression(std::string_view expression, const std::vector<std::string>& running)
{
    return Evaluator(running).run(expression);
}

}  // namespace vt

/*
 * Computes a numeric expression by recursive descent with no syntax tree: each method parses its
 * part of the text and returns the value at once. Evaluate checks the length, then a fresh Parser
 * runs from Ternary, the loosest binding level, down to Primary, which climbs back to Ternary for
 * parentheses and, through Function, for arguments. The levels share the read position and an
 * error text. The first failure fills that text, and the levels above unwind with values that Run
 * discards.
 */
#include "Platform/Composer/IsfExpression.h"

#include <cmath>
#include <cstdlib>

namespace plat {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

class Parser {
public:
    Parser(std::string_view text, const IsfExpression::Variables& variables)
        : fText(text), fVariables(variables) {}

    // Text left after a full expression is an error: "1 2" fails with unexpected "2" at 2.
    // Infinity and NaN are tested once, on the final value, so an intermediate one can drop out:
    // "1 ? 2 : sqrt(-1)" gives 2. On failure out is left alone.
    bool Run(double& out, std::string& error) {
        double v = Ternary(0);
        Blank();
        if (fError.empty() && fPos != fText.size())
            Fail("unexpected \"" + std::string(1, fText[fPos]) + "\"");
        if (fError.empty() && !std::isfinite(v)) Fail("the result is not a finite number");
        if (!fError.empty()) {
            error = fError;
            return false;
        }
        out = v;
        return true;
    }

private:
    // Keeps the first reason, since later ones only follow from it. The number is the zero-based
    // offset reached when the failure was noticed: 4 for an unknown "$foo", past the name.
    void Fail(const std::string& why) {
        if (fError.empty()) fError = why + " at " + std::to_string(fPos);
    }
    void Blank() {
        while (fPos < fText.size() &&
               (fText[fPos] == ' ' || fText[fPos] == '\t' || fText[fPos] == '\n' || fText[fPos] == '\r'))
            ++fPos;
    }
    // Skips blanks even when the token does not match. substr throws for a start beyond the end,
    // so fPos must never exceed fText.size().
    bool Take(std::string_view token) {
        Blank();
        if (fText.substr(fPos, token.size()) != token) return false;
        fPos += token.size();
        return true;
    }
    // Bounds the recursion, and with it the stack. A pair of parentheses costs three levels
    // between one Ternary and the next, so ten nested pairs reach level 30 and an eleventh would
    // start at 33, above the limit of 32.
    bool Deep(int depth) {
        if (depth <= IsfExpression::kMaxDepth) return false;
        Fail("nested too deeply");
        return true;
    }

    double Ternary(int depth) {
        if (Deep(depth)) return 0;
        double c = Comparison(depth + 1);
        if (!fError.empty() || !Take("?")) return c;
        // Both branches are parsed and computed whatever c is, because parsing is what moves fPos
        // past them. An unknown variable therefore fails even in the branch not chosen.
        double a = Ternary(depth + 1);
        if (!Take(":")) {
            Fail("\":\" expected");
            return 0;
        }
        double b = Ternary(depth + 1);
        return c != 0 ? a : b;
    }

    double Comparison(int depth) {
        double a = Sum(depth);
        for (;;) {
            if (!fError.empty()) return 0;
            // Two-character operators are tried first: a "<" taken out of "<=" would leave "=" for
            // Sum to reject. All six group to the left, so "3 > 2 > 1" becomes 1 > 1, which is 0.
            if (Take("=="))
                a = a == Sum(depth) ? 1 : 0;
            else if (Take("!="))
                a = a != Sum(depth) ? 1 : 0;
            else if (Take("<="))
                a = a <= Sum(depth) ? 1 : 0;
            else if (Take(">="))
                a = a >= Sum(depth) ? 1 : 0;
            else if (Take("<"))
                a = a < Sum(depth) ? 1 : 0;
            else if (Take(">"))
                a = a > Sum(depth) ? 1 : 0;
            else
                return a;
        }
    }

    double Sum(int depth) {
        double a = Product(depth);
        for (;;) {
            if (!fError.empty()) return 0;
            if (Take("+"))
                a += Product(depth);
            else if (Take("-"))
                a -= Product(depth);
            else
                return a;
        }
    }

    double Product(int depth) {
        double a = Unary(depth);
        for (;;) {
            if (!fError.empty()) return 0;
            if (Take("*")) {
                a *= Unary(depth);
            } else if (Take("/")) {
                double b = Unary(depth);
                // A zero divisor gives 0 here and for %, so "5 / 0" is 0. For other divisors fmod
                // keeps the sign of the dividend: "-7 % 3" is -1.
                a = b == 0 ? 0 : a / b;
            } else if (Take("%")) {
                double b = Unary(depth);
                a = b == 0 ? 0 : std::fmod(a, b);
            } else {
                return a;
            }
        }
    }

    double Unary(int depth) {
        if (Deep(depth + 1)) return 0;
        if (Take("-")) return -Unary(depth + 1);
        if (Take("+")) return Unary(depth + 1);
        return Primary(depth + 1);
    }

    std::string Name() {
        size_t start = fPos;
        while (fPos < fText.size() && IsNameChar(fText[fPos])) ++fPos;
        return std::string(fText.substr(start, fPos - start));
    }

    double Primary(int depth) {
        Blank();
        if (fPos >= fText.size()) {
            Fail("a value expected");
            return 0;
        }
        char c = fText[fPos];
        if (c == '(') {
            ++fPos;
            double v = Ternary(depth + 1);
            if (!Take(")")) Fail("\")\" expected");
            return v;
        }
        if (c == '$') {
            ++fPos;
            std::string name = Name();
            auto it = fVariables.find(name);
            if (it == fVariables.end()) {
                Fail("unknown variable \"$" + name + "\"");
                return 0;
            }
            return it->second;
        }
        if ((c >= '0' && c <= '9') || c == '.') {
            size_t start = fPos;
            while (fPos < fText.size() && ((fText[fPos] >= '0' && fText[fPos] <= '9') || fText[fPos] == '.'))
                ++fPos;
            if (fPos < fText.size() && (fText[fPos] == 'e' || fText[fPos] == 'E')) {
                // An "e" without digits is no exponent: fPos goes back to it, so "2em" reads as 2
                // and leaves "em" for Run to refuse.
                size_t save = fPos++;
                if (fPos < fText.size() && (fText[fPos] == '+' || fText[fPos] == '-')) ++fPos;
                if (fPos < fText.size() && fText[fPos] >= '0' && fText[fPos] <= '9') {
                    while (fPos < fText.size() && fText[fPos] >= '0' && fText[fPos] <= '9') ++fPos;
                } else {
                    fPos = save;
                }
            }
            std::string number(fText.substr(start, fPos - start));
            char* end = nullptr;
            double v = std::strtod(number.c_str(), &end);
            // The scan accepts any run of digits and dots, so strtod must consume all of it;
            // "1.2.3" and a lone "." fail here.
            if (end != number.c_str() + number.size()) {
                Fail("bad number \"" + number + "\"");
                return 0;
            }
            return v;
        }
        if (IsNameChar(c)) return Function(Name(), depth);
        Fail("unexpected \"" + std::string(1, c) + "\"");
        return 0;
    }

    double Function(const std::string& name, int depth) {
        double args[3] = {0, 0, 0};
        int count = 0;
        if (!Take("(")) {
            Fail("unknown name \"" + name + "\"");
            return 0;
        }
        if (!Take(")")) {
            do {
                if (count == 3) {
                    Fail("too many arguments to " + name);
                    return 0;
                }
                args[count++] = Ternary(depth + 1);
                if (!fError.empty()) return 0;
            } while (Take(","));
            if (!Take(")")) {
                Fail("\")\" expected");
                return 0;
            }
        }
        struct Known {
            const char* name;
            int arity;
        };
        static constexpr Known kKnown[] = {{"min", 2}, {"max", 2},  {"floor", 1}, {"ceil", 1}, {"round", 1},
                                           {"abs", 1}, {"sqrt", 1}, {"pow", 2},   {"clamp", 3}};
        // A new function needs a row in the table and a branch below: clamp has no test of its own
        // and takes the final return.
        for (const Known& k : kKnown) {
            if (name != k.name) continue;
            if (count != k.arity) {
                Fail(name + " takes " + std::to_string(k.arity) + " arguments");
                return 0;
            }
            if (name == "min") return std::fmin(args[0], args[1]);
            if (name == "max") return std::fmax(args[0], args[1]);
            if (name == "floor") return std::floor(args[0]);
            if (name == "ceil") return std::ceil(args[0]);
            if (name == "round") return std::round(args[0]);
            if (name == "abs") return std::fabs(args[0]);
            if (name == "sqrt") return std::sqrt(args[0]);
            if (name == "pow") return std::pow(args[0], args[1]);
            // The upper bound is applied last and wins when the bounds cross: clamp(5, 10, 3) is
            // 3.
            return std::fmin(std::fmax(args[0], args[1]), args[2]);
        }
        Fail("unknown function \"" + name + "\"");
        return 0;
    }

    std::string_view fText;
    const IsfExpression::Variables& fVariables;
    size_t fPos = 0;
    std::string fError;
};

}  // namespace

bool IsfExpression::Evaluate(std::string_view text, const Variables& variables, double& out,
                             std::string& error) {
    if (text.size() > kMaxLength) {
        error = "expression longer than " + std::to_string(kMaxLength) + " characters";
        return false;
    }
    return Parser(text, variables).Run(out, error);
}

}  // namespace plat

#pragma once

#include <map>
#include <string>
#include <string_view>

namespace plat {

// Evaluates the size expressions of ISF passes ("WIDTH": "$WIDTH / 2"): numbers, variables written
// "$name", + - * / %, unary minus, parentheses, comparisons (1 or 0), the ternary "a ? b : c" and
// the functions min, max, floor, ceil, round, abs, sqrt, pow, clamp. Bounded: at most kMaxLength
// characters and kMaxDepth nested terms. False with a reason for anything else, an unknown
// variable, or a result that is not finite.
class IsfExpression {
public:
    static constexpr size_t kMaxLength = 1024;
    static constexpr int kMaxDepth = 32;

    using Variables = std::map<std::string, double, std::less<>>;

    [[nodiscard]] static bool Evaluate(std::string_view text, const Variables& variables, double& out,
                                       std::string& error);
};

}  // namespace plat

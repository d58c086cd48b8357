#include "core/comma_rule.hpp"

namespace tw::numbers {

std::string with_comma_rule(std::string_view refusal, std::string_view typed,
                            const AmountForm& form) {
    if (!decimal_comma(typed, form))
        return std::string(refusal);
    if (refusal.empty())
        return std::string(DECIMAL_COMMA_RULE);
    if (refusal.ends_with('.'))
        return std::string(refusal) + " " + std::string(DECIMAL_COMMA_RULE);
    // A refusal written without its full stop (a list of a row's problems) keeps that style.
    return std::string(refusal) + ". " +
           std::string(DECIMAL_COMMA_RULE.substr(0, DECIMAL_COMMA_RULE.size() - 1));
}

} // namespace tw::numbers

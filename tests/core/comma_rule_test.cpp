// The reason a figure with a comma where its point belongs is refused: added to a box's own
// sentence only when that comma is the cause.
#include "core/comma_rule.hpp"

#include <gtest/gtest.h>

using namespace tw;

namespace {

TEST(CommaRule, SaysTheRuleOnlyWhenTheCommaIsWhy) {
    const std::string rule =
        "A comma may only separate thousands: type a decimal point, like 1,234.50.";
    struct Case {
        const char* refusal;
        const char* typed;
        std::string want;
    };
    for (const auto& c : std::vector<Case>{
             {"Type the amount to move (more than $0.00).", "12,5",
              "Type the amount to move (more than $0.00). " + rule},
             {"Type the amount to move (more than $0.00).", "1.234,56",
              "Type the amount to move (more than $0.00). " + rule},
             {"Hourly rate must be a number", "100,00",
              "Hourly rate must be a number. " + rule.substr(0, rule.size() - 1)},
             {"", "12,50", rule},
             // not the comma's fault: the box's own sentence alone
             {"Type the amount to move (more than $0.00).", "twelve",
              "Type the amount to move (more than $0.00)."},
             {"Type the amount to move (more than $0.00).", "1,23,456",
              "Type the amount to move (more than $0.00)."},
             {"Type the amount to move (more than $0.00).", "1,234.50",
              "Type the amount to move (more than $0.00)."},
         })
        EXPECT_EQ(numbers::with_comma_rule(c.refusal, c.typed), c.want) << c.typed;
}

} // namespace

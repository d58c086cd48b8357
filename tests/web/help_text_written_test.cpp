// The help of the contractors', certified weeks' and payroll's fields is written out: a label a
// person reads and what to type, never the manual section's name under the field's own name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/help_text.hpp"

namespace tw {
namespace {

bool placeholder(const help_text::Entry& e) {
    return e.text.starts_with("Explained in the User's Manual");
}

TEST(HelpTextWritten, ContractorCertifiedWeekAndPayrollFieldsHaveTheirOwnWords) {
    int seen = 0;
    for (const auto& [key, entry] : help_text::HELP()) {
        const bool ours = key.starts_with("contractors.") || key.starts_with("cp.");
        if (!ours)
            continue;
        ++seen;
        EXPECT_FALSE(placeholder(entry)) << key << ": " << entry.text;
        EXPECT_GT(entry.text.size(), 30u) << key;
    }
    EXPECT_GE(seen, 19 + 8);
    // Fields a payroll and its new-year tick ask for, each with the words its page shows.
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"contractors.tin_type", "Their tax number is a"},
        {"contractors.tin", "SSN or EIN"},
        {"cp.new_cls", "Classification"},
        {"cp.new_emp", "Worker"},
        {"confirm_table", "Use the older tax table for this payroll"},
        {"period_start", "Period start"},
        {"hours_wk1", "Hours worked in week 1"},
        {"run.review_ack", "Checked"},
    };
    for (const auto& [key, label] : labels) {
        const auto found = help_text::lookup(key, "global");
        ASSERT_TRUE(found) << key;
        EXPECT_EQ(found->second->label, label) << key;
        EXPECT_FALSE(placeholder(*found->second)) << key;
    }
    // The tick points at the manual's words on a new year without its table.
    EXPECT_EQ(help_text::lookup("confirm_table", "run")->second->anchor, "new-year-table");
}

} // namespace
} // namespace tw

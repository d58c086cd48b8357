// What a check was paid with: kept and read back whole, refused when unreadable, and the
// differences with the employee's record of today in the words the correction page shows.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/corrections/paid_with.hpp"

namespace pw = tw::paid_with;
using tw::db::Row;
using tw::db::Value;

namespace {

// An employees row holding the named columns only.
Row employee(const std::vector<std::pair<std::string, Value>>& cols) {
    // Names and values go into two parallel lists, pushed in the same pass, so the n-th name
    // labels the n-th value. The names are held through a shared pointer because Row takes them
    // that way.
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<Value> values;
    for (const auto& [n, v] : cols) {
        names->push_back(n);
        values.push_back(v);
    }
    return Row(names, values);
}

// The baseline that the tests compare with. Each call builds a fresh row, so a test can change its
// copy without touching another's. The salary and w4_children are null on purpose, to follow
// absent values through storing and reading back.
Row march_record() {
    return employee({{"first_name", "Ann"},
                     {"pay_type", "hourly"},
                     {"hourly_rate", 24.5},
                     {"salary_per_year", Value()},
                     {"city_name", "Detroit"},
                     {"city_resident", std::int64_t{1}},
                     {"filing_status", "mfj"},
                     {"w4_children", Value()},
                     {"mi_exemptions", std::int64_t{1}}});
}

} // namespace

TEST(PaidWith, TermsKeptAreReadBackAsTheyWere) {
    const pw::Terms kept = pw::of_employee(march_record());
    const auto back = pw::from_stored(pw::to_stored(kept));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->from_check);
    EXPECT_EQ(back->values, kept.values);
    EXPECT_TRUE(back->values["w4_children"].is_null()); // absent stays absent, never 0

    // Put on a row of today's record, the row reads as the check did.
    Row today = march_record();
    // Two columns move away from what was kept, a number and a text now empty, so put_on has to
    // overwrite both: 26.0 goes back to 24.5 and the empty city to Detroit.
    today.at("hourly_rate") = 26.0;
    today.at("city_name") = std::string();
    pw::put_on(today, *back);
    EXPECT_DOUBLE_EQ(today.real("hourly_rate"), 24.5);
    EXPECT_EQ(today.text("city_name"), "Detroit");
    EXPECT_TRUE(today.is_null("w4_children"));
}

// Blank text and damaged text end differently: empty or all spaces gives no terms and no
// exception, while text that is there but can't be read throws.
TEST(PaidWith, StoredTextThatIsNoRecordOfTermsIsRefused) {
    EXPECT_FALSE(pw::from_stored(""));
    EXPECT_FALSE(pw::from_stored("  "));
    // In order: an object cut off, a list at the top level, terms that are a number, a term that
    // is a list, and NaN, which JSON has no literal for.
    for (const char* bad : {"{", "[]", "{\"terms\": 3}", "{\"terms\": {\"hourly_rate\": [1]}}",
                            "{\"terms\": {\"hourly_rate\": NaN}}"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(pw::from_stored(bad), std::invalid_argument);
    }
}

TEST(PaidWith, WhatChangedSinceTheCheckIsNamedInTheOwnersWords) {
    const pw::Terms march = pw::of_employee(march_record());
    Row october = march_record();
    october.at("hourly_rate") = 26.0;
    october.at("city_name") = std::string();
    october.at("city_resident") = std::int64_t{0};
    october.at("filing_status") = "married_jointly"; // the same status, written as the form has it

    struct Want {
        const char* column;
        const char* on_check;
        const char* today;
    };
    const Want want[] = {{"hourly_rate", "$24.50", "$26.00"},
                         {"city_name", "Detroit", "none"},
                         {"city_resident", "Yes", "No"}};
    const auto diffs = pw::differences(march, october);
    // This has to stop the test on a mismatch, since the loop below indexes want by the size of
    // diffs and would read past its end if there were more differences.
    ASSERT_EQ(diffs.size(), std::size(want));
    for (std::size_t i = 0; i < diffs.size(); ++i) {
        EXPECT_EQ(diffs[i].column, want[i].column);
        EXPECT_EQ(diffs[i].on_check, want[i].on_check);
        EXPECT_EQ(diffs[i].today, want[i].today);
    }
    EXPECT_EQ(pw::changed_sentence("Ann Lee", diffs),
              "Ann Lee's record has changed since this check was paid (Hourly rate $24.50 on the "
              "check, $26.00 today; City for city tax Detroit on the check, none today; Lives in "
              "that city Yes on the check, No today). This correction pays with what the check "
              "was paid with; change it below if the check itself was wrong.");
    // With no differences there is no sentence at all, so a caller can test for the empty string.
    EXPECT_EQ(pw::changed_sentence("Ann Lee", {}), "");
    EXPECT_TRUE(pw::differences(march, march_record()).empty());
}

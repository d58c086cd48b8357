// The IRS's Publication 15-T read for its annual percentage-method tables for automated payroll
// systems: for each filing status the STANDARD schedule and the Form W-4 Step 2 checkbox
// schedule, and the two Worksheet 1A Step 2 adjustment amounts.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace tw::official_sources {

// One row of a schedule: the wage at which it begins, the tax at that wage and the rate above
// it (a fraction). Whole-dollar amounts stay integers, amounts with cents decimals.
struct BracketRow {
    nlohmann::ordered_json at_least, base_tax;
    double rate = 0;
};

// Rows by filing status ("married_jointly", "single", "head_of_household"), in the order their
// headings first stood on the table page.
using Schedules = std::vector<std::pair<std::string, std::vector<BracketRow>>>;

struct P15T {
    int year = 0;
    bool draft = false;
    Schedules standard, step2;
    int adjustment_married_jointly = 0, adjustment_other = 0;
};

// SourceError with a sentence naming what is missing or unreadable; pages after the table page
// are never read.
P15T parse_p15t(const std::string& data);

// {"year", "draft", "standard", "step2", "adjustment": {"married_jointly", "other"}}, each
// schedule a map from status to rows [at_least, base_tax, rate].
nlohmann::ordered_json to_json(const P15T& r);

} // namespace tw::official_sources

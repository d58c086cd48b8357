// The tax liability and deposit schedule of one employer's calendar year: the federal depositor
// status by the lookback rule, every Form 941 deposit with its due date, Michigan withholding by
// filing period, FUTA (deposit or carry under the $500 rule) beside the UIA contributions, and
// the year's filing calendar. Every company of the EIN counts together. Reads only.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"
#include "output/figures/record.hpp"
#include "output/figures/scope.hpp"
#include "store/db.hpp"

namespace tw::reports {

// `today` (default the computer's date) is the day the Tax Payments list is figured on, so the
// schedule shows the deposits that list shows: for a past year every quarter is over.
Report deposit_schedule(db::Connection& conn, const db::Row& company, int year,
                        std::optional<dates::Date> today = {});

// The FUTA column: each quarter's liability (Form 940 lines 16a to 16d, pay before this program
// counted) and what is still to deposit after the FUTA deposits made before this program. A
// table `tt` without a FUTA rate gives the FUTA figured on each paycheck instead, with no
// deposits taken off, and the note that says so; every other failure passes on.
struct FutaColumn {
    std::array<double, 4> owed{}, liability{};
    std::optional<std::string> note;
};
FutaColumn futa_column(db::Connection& conn, const Scope& company_ids, int year,
                       const nlohmann::json& tt);

// The semiweekly deposit due date of a payday (YYYY-MM-DD) by the Tax Payments rule, without
// extra closed days; std::invalid_argument for any other text.
dates::Date semiweekly_due(std::string_view pay_date);

} // namespace tw::reports

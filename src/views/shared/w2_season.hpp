// The W-2 year the year-end pages open on, the period every report and return picker opens on,
// and the weeks the Dashboard points to them: W-2s are made from December, when the year's last
// payrolls are known, and are due to the employees and to SSA by January 31, with corrections
// through February.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::views::w2_season {

// The year just ended in January and February; this year from March through December.
int w2_year(dates::Date today);

// A tax year typed in a W-2 page's year box: four digits from 1900 to 9999, no sign; none for a
// blank or anything else.
std::optional<int> typed_w2_year(std::string_view typed);

// True in December, January and February.
bool in_season(dates::Date today);

// The year, quarter and month a picker opens on.
struct Period {
    int year = 0;
    int quarter = 0; // 1 to 4
    int month = 0;   // 1 to 12
};

// What a picker opens on. Until last year's returns are all due (through February), a yearly
// return (Form 940, W-2s, Form 5081) opens on last year, and every other picker on last year's
// fourth quarter and December while this year holds no finished payroll; else today's year,
// quarter and month.
Period default_period(dates::Date today, bool this_year_has_pay, bool yearly = false);

// The same for a company, reading whether this year holds a finished payroll.
Period default_period(db::Connection& conn, std::int64_t company_id, dates::Date today,
                      bool yearly = false);

// Whether the company has a finished payroll paid in `year`.
bool year_has_pay(db::Connection& conn, std::int64_t company_id, int year);

} // namespace tw::views::w2_season

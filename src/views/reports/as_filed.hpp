// A return's worksheet marked filed, drawn as it was filed: the record kept when it was marked,
// under today's heading of the company, with what today's figures say otherwise and the
// correction that needs. A return not kept, or kept and reading as filed, is drawn as today.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::views::reports_asfiled {

// A kept return that reads otherwise now.
struct AsFiled {
    tw::reports::Report report;       // as filed, under today's heading and employer note
    std::string filed_on;             // YYYY-MM-DD
    std::vector<std::string> differs; // "line 2: 75,129.23 filed, 62,672.88 now"
    std::string fix;                  // "a Form 941-X"
};

// The return `form`/`key` (as its mark names it) kept as filed beside `now`, today's worksheet
// of it as reports::build made it (its employer note first when the EIN is shared); none when it
// isn't kept or reads as filed. `now` is the figuring to compare with: a UIA report of whole SSNs
// is compared as its masked one, as it was kept.
std::optional<AsFiled> as_filed(db::Connection& conn, const db::Row& company,
                                const std::string& form, const std::string& key,
                                const tw::reports::Report& now);

// The year's W-2 returns marked filed (W-2/W-3 to SSA, Michigan's copies, the cities') whose
// boxes read otherwise now, said beside today's W-2/W-3 worksheet: each box that differs, named
// with whom it concerns, and the corrections they need (`report` left empty: their boxes are
// kept, not a worksheet, so today's is drawn). None when each reads as filed.
std::optional<AsFiled> w2s_filed(db::Connection& conn, const db::Row& company, int year);

// The sentence a worksheet says first of a return that reads otherwise than as filed: drawn as
// filed (`showing_now` false) or with today's figures.
std::string lead_sentence(const AsFiled& f, bool showing_now, const std::string& filed_day);

} // namespace tw::views::reports_asfiled

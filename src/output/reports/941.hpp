// The employer's quarterly federal return (Form 941) as a worksheet: Part 1 lines 1 to 15, the
// Part 2 deposit schedule decision, the Schedule B detail by pay date, and the form's figures
// for the official-forms filler. Every company of the EIN counts together; only finished pay
// and pay before this program, by pay date. Reads only.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "output/figures/record.hpp"
#include "output/figures/scope.hpp"
#include "store/db.hpp"

namespace tw::reports {

Report form_941(db::Connection& conn, const db::Row& company, int year, int q);

// (deposits of the quarter for line 13, rounded; the line's note). Kind "941" or "940".
std::pair<double, std::string> deposits_for_quarter(db::Connection& conn, const Scope& company_ids,
                                                    int year, int q,
                                                    const std::string& kind = "941");

// The note of a deposits line: the Tax Payments log, plus what was paid before this program
// when that isn't 0 ("from your Tax Payments log + 1,250.00 paid before Tallyworth; ...").
std::string deposits_note(double paid_before);

// Wages subject to Additional Medicare tax of finished pay from `start` to `end`; lines that
// store the tax but not the wages count the tax over the rate. Wages above the threshold repaid
// outside payroll in their own year come off in the span they were repaid in. `fica` is the
// table's block.
double addl_medicare_wages(db::Connection& conn, const Scope& company_ids, const std::string& start,
                           const std::string& end, const nlohmann::json& fica);

} // namespace tw::reports

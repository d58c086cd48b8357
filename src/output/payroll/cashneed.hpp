// The money one payroll needs and when: net pay in the payroll account by the pay date, then
// the taxes to deposit (each with its due date) and the deductions to send on. Reads only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "output/figures/record.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::cashneed {

// One row: its group ("payday", "tax" or "ded"), what it is, the amount, the due date
// (YYYY-MM-DD, or empty where none is known) and who is paid and how.
struct CashRow {
    std::string group, what;
    double amount = 0.0;
    std::string due, note;
};

struct CashNeed {
    std::vector<CashRow> rows;
    double payday_total = 0.0; // net pay needed in the payroll account by the pay date
    double later_total = 0.0;  // taxes and deductions sent later
    double total = 0.0;
    double net = 0.0, tips_cash = 0.0, gross = 0.0;
    // The taxes withheld and matched, as the rows above hold them: the federal deposit, Michigan
    // and the cities' income tax.
    double federal = 0.0, mi_tax = 0.0, city_tax = 0.0;
    // The due dates of the federal deposit, of Michigan's withholding and of the cities' tax as
    // the rows give them (YYYY-MM-DD, empty where none is known).
    std::string federal_due, mi_due, city_due;
    // The cities this payroll withholds tax for, by name, ascending.
    std::vector<std::string> cities;
};

// The cash rows and totals of the payroll `run` (its payroll_runs row). A finished payroll takes
// each tax's due date from Tax Payments' obligations where they list it, everything else from
// fallback_due. `lines`, when the caller read them, are every line of a payroll not finished,
// each with its figures and city_name by name: they are added up here instead of read again.
CashNeed build(db::Connection& conn, const db::Row& company, const db::Row& run,
               const std::vector<engine::RunLine>* lines = nullptr);

// The same as a report record for the PDF and Excel downloads: a table per group that has rows,
// then "All together".
reports::Report report(db::Connection& conn, const db::Row& company, const db::Row& run);

// The amounts of one payroll without due dates: the quick form for lists of payrolls.
struct Totals {
    double payday = 0.0; // direct deposits and paper checks
    double later = 0.0;  // taxes and deductions sent after payday
    double total = 0.0;
    double gross = 0.0;
    double taxes = 0.0; // withheld and employer taxes
};
Totals totals(db::Connection& conn, std::int64_t run_id);
// The same for a payroll_runs row already read (a finished payroll's kept sums are used).
Totals totals(db::Connection& conn, const db::Row& run);

// The payroll's pay-line figures summed, each to the cent.
std::map<std::string, double> sums(db::Connection& conn, const db::Row& run);

// The Tax Payments obligation a tax of a finished payroll takes its date from: per kind, of the
// obligations whose period holds the pay date (both ends included), the earliest due date, the
// first listed on a tie.
struct Chosen {
    std::string due, label;
};
std::map<std::string, Chosen> choose(const std::vector<taxpay::Obligation>& obligations,
                                     const std::string& pay_date);

// A due date worked out by rule, with what the 941 row's note adds to "IRS (EFTPS)" (empty when
// nothing needs saying).
struct Due {
    std::optional<dates::Date> date;
    std::string label;
};

// This payroll's own Form 941 tax, for the next-day rule: it joins the finished paydays of its
// deposit period.
struct OwnDeposit {
    std::int64_t run_id = 0;
    double federal = 0.0;
};

// The due date of a tax kind ("941", "mi_wh", "uia", "940", "city") for a payroll Tax Payments
// doesn't list, on a business day; none for any other kind. `f` is taxpay::facts(conn) when the
// caller holds it; `own` the payroll's Form 941 tax when the next-day rule is to be checked.
Due fallback_due(db::Connection& conn, std::string_view kind, const db::Row& company,
                 dates::Date payday, std::string_view extra,
                 const std::map<std::string, std::string>* f = nullptr,
                 const OwnDeposit* own = nullptr);

// Day `day` of the month after d's month, or that month's last day when it has no such day.
dates::Date month_after(dates::Date d, int day);
// The last day of d's calendar quarter.
dates::Date quarter_end(dates::Date d);

} // namespace tw::cashneed

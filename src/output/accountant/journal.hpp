// The balanced general-journal entry of one finished payroll: the one record every file for the
// accountant is made from.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::accountant {

// The pay_lines amount columns a payroll's totals are summed over, in this order.
inline constexpr std::array<const char*, 31> SUM_FIELDS = {
    "gross",    "tips_cash",     "tips_charged", "fit",          "ss",
    "medicare", "addl_medicare", "mi_tax",       "city_tax",     "total_taxes",
    "er_ss",    "er_medicare",   "futa",         "suta",         "er_hsa",
    "ded_401k", "ded_roth401k",  "ded_403b",     "ded_roth403b", "ded_simple",
    "ded_hsa",  "ded_125",       "ded_post",     "garnish",      "total_deductions",
    "net",      "dd_amount",     "check_amount", "reimburse",    "tb_in",
    "tb_out"};

// One line of an entry: an account (a key of ACCOUNTS in an entry with keys, the account's name
// in a saved entry), and its debit or its credit in dollars rounded to cents.
struct JournalLine {
    std::string account;
    double debit = 0.0;
    double credit = 0.0;
};

// The entry of one payroll: dated its pay date (YYYY-MM-DD), numbered "PR-<id>", debits first.
// `totals` are the payroll's sums (SUM_FIELDS); a saved entry, whose lines carry names, has none.
struct JournalEntry {
    std::string date;
    std::string number;
    std::string memo;
    std::vector<JournalLine> lines;
    std::map<std::string, double> totals;
};

// The payroll's SUM_FIELDS totals: each summed and rounded to 4 places by the database, then to
// cents; a payroll without pay lines has 0 in every field.
std::map<std::string, double> sums(db::Connection& conn, std::int64_t run_id);

// The balanced entry of one finished payroll_runs row.
JournalEntry journal_entry(db::Connection& conn, const db::Row& run);

// A month, a quarter or a whole year: its first and last day (YYYY-MM-DD, both included) and a
// label for titles ("March 2025", "Q2 2025", "Year 2025").
struct Period {
    std::string start;
    std::string end;
    std::string label;
};

// The entries of the runs, in their order. With the period they were chosen by, the entries no
// payroll carries come too, each in its place by date (after the payrolls of its day):
//  - "RP-<id>", wages the employee repaid outside payroll in the year they were paid, booked on
//    the day repaid: the wages and the employer's taxes on them come down, social security and
//    Medicare payable fall by both shares (the employee's share goes back to the employee, so
//    the cash booked is what was repaid less it);
//  - "UT-<year>-Q<n>", on the last day of each quarter of the period that is over (`today`, when
//    given, else the program's clock, is after it): the cents by which the paychecks' FUTA and
//    Michigan unemployment tax, each rounded on its own, and the repayments' differ from what the
//    Form 940 (that quarter's liability) and the UIA return (taxable wages times the rate, rounded
//    once) say is owed, so paying the returns leaves the two accounts at zero. Figured for the
//    company alone, from its own payrolls: pay before this program is on the old books.
std::vector<JournalEntry> journal(db::Connection& conn, const db::Row& company,
                                  const std::vector<db::Row>& runs,
                                  const std::optional<Period>& period = std::nullopt,
                                  const std::optional<std::string>& today = std::nullopt);

// What the period's entries no payroll carries (the "RP-" and "UT-" entries above, `today` as
// there) book to the employer's tax expense, debits less credits: the employer's taxes of the
// books are its payrolls' and this.
double employer_taxes_outside_payrolls(db::Connection& conn, const db::Row& company,
                                       const Period& period,
                                       const std::optional<std::string>& today = std::nullopt);

// The same for each quarter of `year`, by the date of each entry: one pass over the year, for a
// page that shows both the year's figure and a quarter's. Each finished payroll's sums are those
// kept between calls (`reports::finished_runs_sums`), as the Dashboard's totals are.
std::array<double, 4> employer_taxes_outside_payrolls_by_quarter(db::Connection& conn,
                                                                 const db::Row& company, int year,
                                                                 const std::string& today);

// The period of `kind` "month" (with `month`), "quarter" (with `quarter`) or anything else (the
// whole year). std::invalid_argument for a month outside 1 to 12, a quarter outside 1 to 4, or a
// month or quarter of a year no date can hold.
Period period(std::string_view kind, int year, int month = 0, int quarter = 0);

// The company's finalized payrolls: the one payroll `run_id` when it is given (not 0), else those
// paid from `start` to `end` (both needed) in pay-date order, then by id. Drafts, payrolls being
// finalized, voided payrolls and other companies' payrolls never come.
std::vector<db::Row> final_runs(db::Connection& conn, std::int64_t company_id,
                                const std::optional<std::string>& start,
                                const std::optional<std::string>& end, std::int64_t run_id = 0);

// YYYY-MM-DD as MM/DD/YYYY, by moving the characters.
std::string us_date(std::string_view iso);

} // namespace tw::accountant

// Who must get a Form 1099-NEC for a calendar year and why: the reporting amount of the year
// (from the tax table, else the law's rule), the kinds of contractor that can need one, and the
// year's list of contractors with what they were paid, the decision, its reason and what must be
// put right before the form can be made. Companies sharing one EIN are one payer: what the
// others paid a contractor of the same TIN counts towards the decision and is named. Reads only.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "output/contractors/contractors.hpp"
#include "store/db.hpp"

namespace tw::contractors {

// The reasons and problems of the year list, as the page shows them.
inline constexpr std::string_view WHY_CORPORATION =
    "A corporation: no 1099-NEC (unless it was for legal services).";
inline constexpr std::string_view WHY_PAID =
    "Paid {} by check, cash or bank transfer this year (the limit is {}).";
inline constexpr std::string_view WHY_UNDER =
    "Under {} by check, cash or bank transfer: no 1099-NEC.";
// Due only with what another company of the same EIN paid: the amounts together, the limit.
inline constexpr std::string_view WHY_PAID_TOGETHER =
    "Paid {} by check, cash or bank transfer this year by the companies that share this EIN "
    "(the limit is {}).";
inline constexpr std::string_view NO_TIN = "No SSN or EIN: ask for a Form W-9.";
inline constexpr std::string_view ADDRESS_INCOMPLETE = "The address isn't complete.";
// One other company of the same EIN that paid a contractor of the same TIN: its name and what
// it paid by check, cash or bank transfer, and what it withheld.
inline constexpr std::string_view ALSO_PAID =
    "{} (same EIN) also paid this SSN or EIN {} by check, cash or bank transfer this year{}: "
    "one payer's payments are counted together, so make sure the forms of the two companies "
    "together report them.";
inline constexpr std::string_view ALSO_WITHHELD = " and withheld {} of federal income tax";

// The law's reporting amount for payments made in the calendar year, in dollars: $600 through
// 2025, $2,000 after 2025.
double threshold(int year);

// The reporting amount for the year from a tax table's document as payroll reads it (its
// `information_returns.nec_threshold`): the table's own figure when the table is of that year
// and the figure wasn't carried into it from another year's, else the law's rule.
double threshold(int year, const nlohmann::ordered_json& table);

// The reporting amount for the year from the table in force on December 31 of it; the law's
// rule when no table is installed or the table can't be read.
double threshold(db::Connection& conn, int year);

// Whether a contractor of the kind can need a Form 1099-NEC at all: false only for
// "corporation" (an attorney or law firm gets one whatever its legal form).
bool needs_1099(std::string_view kind);

// One contractor of the year list: the contractor as a page may show it (the TIN masked; the
// forms read the full TIN themselves), the year's sums to the cent, and the decision.
struct YearEntry {
    ContractorView c;
    double paid = 0; // everything paid in the year, by every method
    double card = 0; // the part paid by card or payment app (reported on Form 1099-K)
    double nec = 0;  // what counts on the 1099-NEC: paid less card
    double fw = 0;   // federal income tax withheld
    bool needs = false;
    std::string why;                    // one sentence, or empty
    std::vector<std::string> problems;  // to put right before the form; empty unless `needs`
    std::vector<std::string> also_paid; // what other companies of the same EIN paid this TIN
};

// The company's contractors for the calendar year, by name as the database orders it: every
// active contractor, and an inactive one only when paid something in the year. `company` is the
// companies row (its id and EIN are read).
std::vector<YearEntry> year_list(db::Connection& conn, const db::Row& company, int year);

} // namespace tw::contractors

// The W-2/W-3 data worksheet of a tax year and the W-2 worksheet of one employee: one W-2 per
// person of the employer (every company sharing the EIN, the same SSN being one person), the W-3
// totals, and the per-person W-2 records the W-2 file and copies read, so every W-2 output shows
// the same amounts. Before 2026 the year follows the 2025 W-2 (qualified overtime and cash tips
// in box 14); from 2026 both are box 12 codes, named by the tax table in force on December 31.
// Reads only, in one read transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/rules/benefits_w2.hpp"
#include "output/figures/employer.hpp"
#include "output/figures/record.hpp"
#include "store/db.hpp"

namespace tw::reports {

// One person's W-2 for the year: their year sums of every pay-line figure (to four places, as
// summed), home address and cities, and the items of boxes 7, 12 and 13. It holds the full SSN,
// so it is handed to the W-2 file and copies as it is and never written into a page or a file
// sent out; reports show the SSN masked.
struct W2Person {
    // The person's sums; for a person employed by two companies of the employer, both records'
    // added up, under the name, number and address of the record paid last in the year.
    EmployeeTotals totals;
    // Box 7, the box 12 codes other than D (the tips code named by the tax table, last) and box 13.
    benefits::W2Extras w2_extras;
    // Every employee record this W-2 covers, ascending (two or more when merged by SSN).
    std::vector<std::int64_t> employee_ids;

    std::int64_t employee_id() const { return totals.employee_id; }
    double get(std::string_view field) const { return totals.get(field); }
};

// Employee records that share one SSN and so were reported as one person although their last
// names differ: a likely typing slip the W-2 pages warn about.
struct SharedSsn {
    std::vector<std::int64_t> employee_ids; // ascending
    std::string note;                       // the worksheet's note naming the records
};

struct W2Worksheet {
    Report report; // what pages and files draw: SSNs masked
    // One W-2 per person, by last then first name, then employee id.
    std::vector<W2Person> employees;
    // Each box 12 code the worksheet shows, in order of first appearance, with the employer's
    // total to the cent.
    std::vector<std::pair<std::string, double>> w3_box12;
    // W-3 box 12a "Deferred compensation" (codes D, E, F, G, H, S, Y, AA, BB and EE), when a
    // code is shown or social security tips were paid.
    std::optional<double> w3_deferred_comp;
    std::vector<SharedSsn> shared_ssns;
    std::string ot_code, tip_code; // the year's box 12 codes of qualified overtime and of tips
    bool old_layout = false;       // a year before 2026: the 2025 Form W-2
};

// The qualified overtime compensation (P.L. 119-21) of amounts paid: the overtime premium plus
// the premium added for a nondiscretionary bonus, less the part a holiday premium already
// covered, plus what corrections paid (or took back); never below 0, to the cent. On a year's
// sums the floor applies to the year's total.
double qualified_ot(double ot_premium, double ot_regrate_pay, double ot_credit,
                    double corr_ot_premium);
double qualified_ot(const EmployeeTotals& year_sums);
// The same of a pay line (or any row holding the four columns; missing or empty counts 0).
double qualified_ot(const db::Row& line);

// The year's pay-line figures a W-2 is made of (its boxes 1 to 7, 12, 14 and 16 to 19, and the
// tips and overtime they come from).
const std::vector<std::string>& w2_figures();

// Whether a person's year sums (by_employee's record, holding at least w2_figures()) call for a
// W-2: one of those figures is not zero. Someone paid nothing in the year (a line of no pay, or
// a reimbursement alone) gets none, so the W-2s, the W-3's count, the W-2 file and Michigan's
// count of W-2s all take the same people.
bool gets_w2(const EmployeeTotals& year_sums);

// One warning for each of `people` whose social security wages and tips of `year` pass the
// year's social security wage base (as the refiguring of earlier pay reads it), in their order;
// the W-2/W-3 worksheet puts them before its filing reminder.
std::vector<std::string> over_ss_base(db::Connection& conn, const db::Row& company, int year,
                                      const std::vector<W2Person>& people);

// One warning for each of `people` whose social security tax withheld (box 4) is more than the
// year's rate of their social security wages and tips by more than rounding makes in a year of
// paychecks (OVER_WITHHELD), naming the amount over-collected; the W-2/W-3 worksheet and the
// employee's W-2 put them before the filing reminder.
inline constexpr double OVER_WITHHELD = 1.50;
std::vector<std::string> over_ss_withheld(db::Connection& conn, int year,
                                          const std::vector<W2Person>& people);

// The W-2/W-3 data worksheet of `year` for the employer of `company` (a companies row).
// Fails as the tax-table lookup does when no table is installed.
W2Worksheet w2_w3(db::Connection& conn, const db::Row& company, int year);
// The worksheet's report alone (SSNs masked), kept while the data stands as it was read: the
// page asks for the whole year again on every view. `company` is the row as the data holds it.
Report w2_w3_report(db::Connection& conn, const db::Row& company, int year);

// Who gets a W-2 of `year` from the employer of `company`, without the amounts: one entry per
// W-2 in the worksheet's order, naming the employee record the W-2 is made out to, the records it
// joins, and whether they share one SSN under unlike names. Needs no tax table; kept while the
// year's finished payrolls and the employees' names and SSNs stand, so asking again is cheap.
struct W2Named {
    std::int64_t employee_id = 0;
    std::vector<std::int64_t> employee_ids;
    bool shared = false;
};
using W2Roster = std::vector<W2Named>;
W2Roster w2_roster(db::Connection& conn, const db::Row& company, int year);

// One sentence for each employee record of `year` joined under one SSN with another whose first
// or last name differs (ASCII case and surrounding blanks ignored): "Records A and B share SSN
// XXX-XX-1234 but have different names; check the SSN before filing." Two people's pay on one
// W-2 is most likely a mistyped SSN, so the W-2 pages show these beside the file and copies.
// The SSN shows masked; reads only, no tax table needed.
std::vector<std::string> ssn_name_conflicts(db::Connection& conn, const db::Row& company, int year);

// The W-2 worksheet of one employee for `year`: the person's W-2 of the employer's worksheet,
// whichever of their employee records `employee_id` is, box by box; a note alone when the person
// had no pay with the employer that year.
Report w2_single(db::Connection& conn, const db::Row& company, int year, std::int64_t employee_id);

} // namespace tw::reports

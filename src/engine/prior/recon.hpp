// Checking a year's earlier pay against the old payroll system: each employee's year-to-date
// figures and the points to check, the employees who look missing, the company's quarters as on
// Form 941, and the confirmation that they match, tied to a fingerprint of the figures.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::prior {

// One column of the check: key, label and the stored amounts it adds up.
struct ReconCol {
    std::string_view key;
    std::string_view label;
    std::vector<std::string_view> sources;
};
const std::vector<ReconCol>& RECON_COLS();
// Columns shown only when some employee has more than 0.004 in them, either sign.
inline constexpr std::array<std::string_view, 3> RECON_OPTIONAL = {"addl_medicare", "city_tax",
                                                                   "cafeteria"};

struct MissingPerson {
    std::int64_t id = 0;
    std::string name;
    std::string number;
    std::string hire_date;
};

struct ReconStatus {
    std::string at;
    std::string who;
    bool changed = false;
};

struct ReconPerson {
    std::int64_t id = 0;
    std::string name;
    std::string number;
    std::int64_t active = 0;
    std::map<std::string, double> vals;
    std::vector<int> quarters;
    std::vector<std::string> flags;
    bool zero_tax = false;
};

struct ReconQuarter {
    int q = 0;
    // Line 5a's wages are the social security wages less the tips, which are line 5b's.
    double l2 = 0, l3 = 0, l5a_wages = 0, l5a = 0, l5b_tips = 0, l5b = 0, l5c_wages = 0, l5c = 0,
           l5d = 0, l6 = 0, mi = 0;
};

struct Reconciliation {
    int year = 0;
    std::vector<ReconPerson> people;
    std::vector<MissingPerson> missing;
    std::vector<std::pair<std::string, std::string>> cols; // (key, label) shown
    std::map<std::string, double> totals;
    std::vector<ReconQuarter> quarters;
    std::map<std::string, double> qtot;
    bool applies = false;
    int flagged = 0;
    std::optional<ReconStatus> status;
    // The fingerprint of the figures this record holds: a confirmation names it, so it confirms
    // only what was shown.
    std::string fp;
};

struct ReconNotice {
    int year = 0;
    bool prominent = false;
    bool first_done = false;
    bool changed = false;
    bool has_rows = false;
};

// The sentence that refuses a confirmation of figures other than those shown.
inline constexpr std::string_view FIGURES_CHANGED =
    "The figures changed since this page was shown; check them again.";

// Every "today" below is the caller's: the company's date, never the computer's clock.

// The setting under which a company's confirmation of a year is kept.
std::string recon_key(std::int64_t company_id, int year);
// "<rows>:<20 hex digits>" of the year's earlier pay and the employees who look missing.
std::string recon_fingerprint(db::Connection& conn, std::int64_t company_id, int year,
                              dates::Date today);
// Whether a text has the form of a fingerprint (a count, a colon, 20 lower-case hex digits).
bool is_fingerprint(std::string_view text);
// The stored confirmation, or nothing when never confirmed (or unreadable).
std::optional<ReconStatus> recon_status(db::Connection& conn, std::int64_t company_id, int year,
                                        dates::Date today);
bool recon_confirmed(db::Connection& conn, std::int64_t company_id, int year, dates::Date today);
// The year the company began in the program: that of its first payroll finished in the program
// (old-program checks kept as past payrolls not counted), or with none yet the year of `today`.
int program_year(db::Connection& conn, std::int64_t company_id, dates::Date today);
// Whether the company's year was wholly in the program: its first payroll of its own was paid in
// an earlier year. Such a year has no pay from before the program to enter or check, whatever
// "paid before Tallyworth" says.
bool year_started_in_program(db::Connection& conn, std::int64_t company_id, int year);
// Whether the question "Paid before Tallyworth?" left unanswered is settled for `year` by the
// program's own payrolls: one was finished and paid before January 16 of the year (in it or any
// year before), so it came before anyone was asked. An answer given is read by answer_asks_for.
bool question_settled(db::Connection& conn, std::int64_t company_id, int year);
// Whether "Paid before Tallyworth: yes" asks for earlier pay of `year`. The answer names no year:
// it belongs to the year the company began in the program (program_year), however early in it
// the first payroll was paid, and there it asks until the earlier pay is in or the answer is
// changed; no later year has any.
bool answer_asks_for(db::Connection& conn, const db::Row& company, int year, dates::Date today);
// The year the check page opens on: this year unless only last year has earlier pay.
int recon_default_year(db::Connection& conn, const db::Row& company, dates::Date today);
// Someone hired before this date (YYYY-MM-DD) should have earlier pay in the year.
std::string missing_cutoff(db::Connection& conn, std::int64_t company_id, int year,
                           dates::Date today);
// (whether the check applies, the employees who look missing). `have`: the employees with
// earlier pay in the year, read from the rows when not given.
std::pair<bool, std::vector<MissingPerson>>
missing_people(db::Connection& conn, const db::Row& company, int year, dates::Date today,
               const std::optional<std::set<std::int64_t>>& have = {});
// The reminder to check earlier pay, or nothing when none is due.
std::optional<ReconNotice> recon_notice(db::Connection& conn, const std::optional<db::Row>& company,
                                        dates::Date today);

// Everything the check page shows for the company's year, read as one state of the database.
Reconciliation reconcile(db::Connection& conn, const db::Row& company, int year, dates::Date today);
// The record as the page's template reads it.
nlohmann::ordered_json to_json(const Reconciliation& rec);
// The report (two tables and notes) from which the download is made.
nlohmann::ordered_json recon_report(const db::Row& company, const Reconciliation& rec);
// Records that the year's figures match the old system, with its change-history row, in one
// transaction (a savepoint inside a caller's). `shown` is the fingerprint of the figures the
// person compared; under the write lock the figures are read again, and a year whose figures
// are no longer those (FIGURES_CHANGED) or that has nobody with earlier pay is refused with a
// UserError, recording nothing.
void confirm_recon(db::Connection& conn, const db::Row& company, int year, dates::Date today,
                   std::string_view shown);

} // namespace tw::prior

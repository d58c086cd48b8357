// The plan of an earlier-pay upload and its save: the records the upload's reader
// (files/prior_import) makes of the file's rows, the plan it builds of them (the amounts split,
// added up by quarter and month and tested against the tax rates and wage bases; what each
// quarter already holds; what saving would write), and the save itself, as pay before this
// program or as past payrolls, in one transaction.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/prior/imported_plan.hpp"
#include "engine/prior/prior.hpp"
#include "store/db.hpp"

namespace tw::prior_import {

// ---- Who a row is about, and its record (the upload's reader, files/prior_import, makes them)
// ----

// Identity record: the employee number as written (trimmed), the SSN digits (9 for a whole SSN,
// 4 for the last four, any count otherwise), and the names as written (trimmed).
struct Ident {
    std::string num;
    std::string ssn;
    std::string first;
    std::string last;
    bool operator==(const Ident&) const = default;
};

// Group key: {"num", number key} / {"ssn", 9 digits} / {"name", first, last, last 4 of SSN}
// (names lower-cased). Rows with equal keys are one person.
using GroupKey = std::vector<std::string>;

struct Record {
    int line = 0; // the row's line in the file, the header being line 1
    GroupKey key;
    Ident ident;
    int year = 0;
    int quarter = 0;
    std::optional<int> month;
    std::string date; // YYYY-MM-DD or empty
    // Amount key (and fica_combined) -> amount; none for a cell of only "$", "," and blanks.
    std::map<std::string, std::optional<double>> amounts;
    // Per-check key -> number (hours, rate, net, sick and vacation hours).
    std::map<std::string, double> extra;
    std::string city;
    std::string check_no;
    // The pay period as the file gives it, YYYY-MM-DD, or empty where it gives none.
    std::string period_start, period_end;
};

// ---- Plan figures ----

// Field key → amount in dollars; an entry holding nothing counts as blank (a record's amounts).
using AmountMap = std::map<std::string, std::optional<double>>;
// The amount of a key, 0 when absent or blank.
double amount_of(const AmountMap& a, const std::string& key);
// Field key → amount: sums, never blank.
using Sums = std::map<std::string, double>;

// Splits the one FICA column (`fica_combined`, always removed) into Medicare (1.45% of the
// Medicare wages, capped at the FICA amount) and social security (the rest), added to any `ss`
// and `medicare` the map already holds.
void split_fica(AmountMap& a);

// The social security wage base of the year: its tax table's, or the built-in base of a past
// year.
double wage_base(db::Connection& conn, int year, const db::Row& company);

// Adds each amount of `src` into `dst`, rounding every sum to cents at once; a blank amount of
// `src` leaves `dst` alone.
void add(Sums& dst, const AmountMap& src);
void add(Sums& dst, const Sums& src);

// What a quarter already holds for the employee, over the 30 stored amounts: pay before this
// program (quarter and month rows) plus old-program checks; nothing when it holds neither.
std::optional<Sums> existing(db::Connection& conn, std::int64_t employee_id, int year, int quarter);

// ---- The plan ----

// One planned month: its sums (not completed) and its last pay date (ISO text, or empty).
struct PlannedMonth {
    Sums vals;
    std::string through;
};

// One year and quarter of a person, as saving would write it.
struct PlannedQuarter {
    int year = 0;
    int q = 0;
    int count = 0; // records kept in the quarter
    // The sums completed like typed pay before this program: every box, blanks figured.
    Sums vals;
    std::string through; // latest pay date (ISO), or empty
    // Month → planned month; empty unless every record of the quarter gives its month (the
    // quarter is then saved as one total).
    std::map<int, PlannedMonth> months;
    std::string city;             // of the last record naming one
    std::optional<Sums> existing; // what the quarter already holds (matched persons only)
    bool error = false;           // a reason in the person's errors keeps it from being saved
    std::vector<imported::PlannedCheck> checks; // checks kept as past payrolls, else empty
};

// Everyone the file names under one group key (or merged into it because both matched the same
// employee).
struct PlannedPerson {
    GroupKey key;
    Ident ident;              // the first record's, empty fields filled from later records
    std::vector<Record> recs; // every record in the order read, duplicates left out included
    std::vector<std::string> warnings; // each text once
    std::vector<std::string> errors;
    std::optional<std::int64_t> employee_id;
    std::string matched_by; // "employee number", "SSN", ... or empty
    std::string name;       // the employee's stored names, else the file's, else "—"
    std::string masked_ssn; // "XXX-XX-1234" or empty
    std::string emp_number; // as the file writes it
    std::string file_name;  // the file's first and last name
    int dups = 0;           // records repeating an earlier check
    std::vector<PlannedQuarter> quarters; // by year, then quarter
    std::optional<imported::LeaveInfo> leave_info;
    std::vector<imported::LeaveItem> leave; // empty for a person not matched
};

// What saving an upload would do. Never stored: every step builds it again from the staged file.
struct Plan {
    std::vector<PlannedPerson> people;
    std::vector<std::string> notes; // rows left out and counted; problems of rows of nobody
    std::vector<std::string> shown; // amount keys the check page shows, in AMOUNT_KEYS order
    std::string layout;
    bool as_runs = false; // every check kept as a past payroll
    int checks = 0;       // planned checks in quarters without error of matched persons
    int dups = 0;         // duplicate checks of matched persons, kept or left out
    bool keep_dups = false;
    // Positions in `people` of the persons matched to an employee, and of the others.
    std::vector<std::size_t> found;
    std::vector<std::size_t> missing;
    int savable = 0;  // matched persons with a quarter that can be saved
    int warnings = 0; // warnings of matched persons; saving asks for a confirmation when not 0
    // Header cells naming tax deposits; one chosen for an amount also gives every person a
    // warning naming it.
    std::vector<std::string> deposits;
    // Of those, the ones no field was chosen for (not imported), and the ones chosen, each as
    // "“Federal Tax Deposit” as Federal income tax withheld" (imported as that field).
    std::vector<std::string> deposits_left;
    std::vector<std::string> deposits_taken;

    const PlannedPerson& found_person(std::size_t i) const { return people.at(found.at(i)); }
    const PlannedPerson& missing_person(std::size_t i) const { return people.at(missing.at(i)); }
};

// The planned quarter as pay before this program saves it: the quarter's values, and each
// month's values when it is saved month by month (none for one total). Note "Uploaded from a
// file"; months take the quarter's city.
std::pair<prior::Period, std::optional<std::map<int, prior::Period>>>
quarter_vals(const PlannedQuarter& q);

// The matched persons as the save of checks as past payrolls (and of leave) takes them.
std::vector<imported::PlanPerson> runs_people(const Plan& plan);

// ---- Saving ----

struct SaveResult {
    // Per matched person, in plan order: quarters saved ("2025 Q3"), kept, 0 checks, leave notes.
    std::vector<imported::SavedPerson> people;
    // Employees whose draft payrolls are to be figured again, each once: the caller does it
    // after this returns, since the save is committed by then.
    std::vector<std::int64_t> refigure;
};

// Saves the matched persons' quarters without error as pay before this program ("fill" keeps a
// quarter that already holds pay before this program or old-program checks; anything else
// replaces it, removing those checks), the file's sick and vacation hours left where still
// unanswered, and a change-history row per employee, in one transaction that it commits: on any
// failure nothing is saved and the failure is passed on. Whether a quarter already holds
// something is read again under the write lock, not taken from the plan. Call it outside any
// transaction, so that its commit is final before the drafts are figured. `today` (none: the
// computer's date) picks the year of the leave answers.
SaveResult save_plan(db::Connection& conn, const db::Row& company, const Plan& plan,
                     const std::string& mode, const std::string& filename,
                     std::optional<dates::Date> today = std::nullopt);

// The save the upload's page asks for: with `as_runs` every matched person's checks kept as
// past payrolls (imported::save_plan, each matched person figured again after), else the
// quarters as pay before this program (save_plan). `mode` "fill" keeps quarters already
// entered; anything else replaces them. Commits as those do; the caller figures the drafts of
// `refigure` after it returns.
SaveResult save_upload(db::Connection& conn, const db::Row& company, const Plan& plan,
                       const std::string& mode, const std::string& filename,
                       std::optional<dates::Date> today = std::nullopt);

} // namespace tw::prior_import

// Checks of the old payroll program kept as finished payrolls of their own: the pay line figures
// of one uploaded check, the save of an upload's planned checks, the sick and vacation hours left
// that the old program's file carries, and the removal of a whole old-program payroll, which
// figures its employees' year again.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"

namespace tw::imported {

// The name under which a file's net pay smaller than figured is kept, as an after-tax deduction.
inline constexpr const char* OTHER_DED_NAME = "Other deductions (old program)";

// An uploaded check's employee deductions: (input key, deduction type, name), in listing order.
struct DedColumn {
    std::string_view key;
    std::string_view type;
    std::string_view name;
};
extern const std::array<DedColumn, 7> DED_COLUMNS;

// One deduction of a check's pay line detail.
struct Deduction {
    std::string name;
    std::string type;
    double amount = 0; // dollars to the cent; may be negative
};

// What one uploaded check becomes: pay line column values (uncapped), its deductions, and at most
// one warning about its net pay.
struct LineValues {
    std::map<std::string, double> values;
    std::vector<Deduction> deductions;
    std::vector<std::string> warnings;
};
// An upload's charged tips: the key of their column, beside the tips column, which then holds
// the cash tips alone.
inline constexpr const char* TIPS_CHARGED = "tips_charged";

// A check's or period's amounts of an upload as pay before this program keeps them, its cash
// and charged tips apart: when the file gives no social security tips, the tips within its
// social security wages as those (W-2 box 7).
std::map<std::string, std::optional<double>>
with_ss_tips(const std::map<std::string, std::optional<double>>& a);

// `a`: the file's amounts under the pay-before input keys and TIPS_CHARGED (absent or null =
// blank); `extra`: hours, rate and net when the file gives them. The check's tips are cash tips,
// kept by the employee and so not in its net pay, and charged tips, paid in it: with a charged
// tips column the tips column holds the cash tips; without one, a net pay below the figures by
// up to the tips tells the cash part, and with no net pay all tips count as cash. A net pay
// below the figures by more keeps the rest as an after-tax deduction the file doesn't name
// (ded_post), so that the values' net is the file's. Every blank box is completed as typed pay
// before the program is (prior::fill_defaults), beside the check's city (`city`, "" for none).
// Reads no database.
LineValues line_values(const std::map<std::string, std::optional<double>>& a,
                       const std::map<std::string, double>& extra, const std::string& city = "");

// A check of the upload planned as a past payroll.
struct PlannedCheck {
    std::string date; // YYYY-MM-DD
    int line = 0;     // its line in the file, the header being line 1
    std::string check_no;
    std::string city;
    std::map<std::string, double> vals; // from line_values
    std::vector<Deduction> deductions;
    // The period the check paid as the file gives it, YYYY-MM-DD; empty where it gives none,
    // and the past payroll then has none.
    std::string period_start, period_end;
};

// ---- Sick and vacation hours left, from the old program's file ----

// The fields of one upload row that the leave step reads. `extra` holds only what the file gave
// of sick_used, sick_left, vac_left (hours, rate and net may be there and are ignored).
struct LeaveRow {
    int year = 0;
    std::string date; // ISO pay date or empty
    std::optional<int> month;
    std::optional<int> quarter;
    int line = 0;
    std::map<std::string, double> extra;
};

// What the file says of the year: hours left after the year's last check, sick hours used.
struct LeaveInfo {
    std::optional<double> sick_left;
    std::optional<double> vac_left;
    std::optional<double> sick_used;
    std::string date; // the year's last check, or empty
};

// What saving would do with one kind ("sick" first, then "vacation").
struct LeaveItem {
    std::string kind;
    double hours = 0;
    std::optional<double> used; // sick only
    bool apply = false;
    std::string why; // empty when apply
    std::string date;
};

// The year's sick and vacation balances in the rows; none when the file has neither.
std::optional<LeaveInfo> leave_from_file(const std::vector<LeaveRow>& rows, int year);
// "" when the year's sick (vacation) time left is still unanswered for the employee (a whole
// `employees` row), else the reason it is left alone.
std::string sick_blank(db::Connection& conn, const db::Row& emp, int year);
std::string vac_blank(db::Connection& conn, const db::Row& emp, int year);
std::vector<LeaveItem> leave_plan(db::Connection& conn, const db::Row& emp,
                                  const std::optional<LeaveInfo>& info, int year);
// Records the items that apply; one message per recorded item. Inside the caller's transaction.
std::vector<std::string> apply_leave(db::Connection& conn, const db::Row& company,
                                     const db::Row& emp, const std::vector<LeaveItem>& items,
                                     const dates::Date& today, const std::string& file_name);

// The members of a matched person of an upload plan that saving reads.
struct PlanQuarter {
    int year = 0;
    int q = 0;
    bool error = false;
    // Pay before this program or old-program checks there when the plan was made: for the check
    // page only, since the save reads the quarter again under its write lock.
    bool has_existing = false;
    std::vector<PlannedCheck> checks;
};
struct PlanPerson {
    std::int64_t employee_id = 0;
    std::string name;
    std::vector<PlanQuarter> quarters;
    std::optional<LeaveInfo> leave_info;
};

// Leave answers still blank filled from each person's leave info; employee id → messages (only
// employees with any). Inside the caller's transaction, after its own rows are written.
std::map<std::int64_t, std::vector<std::string>>
save_leave(db::Connection& conn, const db::Row& company, const std::vector<PlanPerson>& people,
           const dates::Date& today, const std::string& file_name);

// One person's result of a save: periods written ("2024 Q3"), periods kept, checks saved, leave
// notes.
struct SavedPerson {
    std::string name;
    std::vector<std::string> saved;
    std::vector<std::string> kept;
    int checks = 0;
    std::vector<std::string> leave_notes;
    // Pay dates of this program's finished paychecks figured before the earlier pay saved.
    std::vector<std::string> later_paydays;
};

// Saves the planned checks as finished old-program payrolls ("replace" or "fill"), with the
// wage-base recap of every touched year, the leave answers and the change history, in one
// transaction that it commits (rolled back, the failure passed on, when anything fails). Draft
// payrolls are not figured again here.
std::vector<SavedPerson> save_plan(db::Connection& conn, const db::Row& company,
                                   const std::vector<PlanPerson>& people, const std::string& mode,
                                   const std::string& file_name, const dates::Date& today);

// ---- Removing a whole old-program payroll ----

// The warning after a removal when the program already paid one of the payroll's employees in
// the same year; the placeholder takes those pay dates (see removed_note).
inline constexpr const char* REMOVED_NOTE =
    "Tallyworth already paid this employee in the same year (%s). Those finalized paychecks were "
    "figured while the removed checks still counted, so their social security, FUTA and UIA wages "
    "may be too low (each may have reached its yearly limit too early, and social security may "
    "have stopped being withheld). Draft payrolls were figured again. Check those paychecks, Form "
    "941, Form 940 and the UIA report for this year.";
// REMOVED_NOTE with its placeholder filled.
std::string removed_note(const std::string& dates);

struct RemovedRun {
    std::vector<std::int64_t> employees;  // whose checks the payroll held, each once
    std::vector<std::string> later_dates; // this program's pay dates of that year for them
};
// Removes a finished old-program payroll of the company with its checks, figures its employees'
// year again and records it in the change history, in one transaction that it commits. Refused
// (UserError, nothing changed) for any other payroll. `check` runs inside that transaction once
// the payroll was found, before anything goes.
RemovedRun remove_run(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                      const engine::InsideWrite& check = {});

} // namespace tw::imported

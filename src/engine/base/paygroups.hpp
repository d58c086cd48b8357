// Pay groups: employees of one company paid on different schedules. The main group is id 0 and
// lives in the company record; the others are rows of pay_groups. A payroll belongs to one group,
// or (a bonus payroll with no group) to every employee.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::paygroups {

inline constexpr std::int64_t MAIN = 0;
inline constexpr const char* MAIN_NAME = "All employees";
inline constexpr const char* MAIN_NAME_MULTI = "Main pay schedule";

struct Group {
    std::int64_t id = MAIN, company_id = 0;
    std::string name, pay_frequency;
    bool active = true, main = true;
    std::int64_t sort = 0;  // extra groups only
    std::string created_at; // extra groups only
};

// A stored group id: NULL, empty text or anything but a whole number (3.7, "abc") counts as the
// main group. Stored ids are whole numbers or NULL; '' is read as absent so nobody drops off a
// payroll.
std::int64_t id_of(const db::Value& v);

// The employee's pay group, read as id_of reads it; no pay_group_id is the main group.
std::int64_t employee_group(const db::Row& emp);

// The company's extra groups (the active ones only unless `active_only` is false) as whole
// pay_groups rows, by their sort number and id.
db::Rows extra_groups(db::Connection& conn, std::int64_t company_id, bool active_only = true);

// The main group made from the company record alone: whether the company has an active extra
// group is the record's `_has_groups` key (missing: none), which callers set on their own copy.
Group main_group(const db::Row& company);

// Whether the company pays on more than one schedule (an active extra group).
bool has_groups(db::Connection& conn, std::int64_t company_id);

// The group record: 0 is the main group made from the company; otherwise the company's
// pay_groups row (turned-off groups included), or nothing.
std::optional<Group> get_group(db::Connection& conn, const db::Row& company, std::int64_t gid);

// The group's display name, or "(removed group)".
std::string group_name(db::Connection& conn, const db::Row& company, std::int64_t gid);

// A copy of the company record with another pay frequency (an empty one changes nothing).
db::Row with_frequency(const db::Row& company, const std::string& freq);

// The payroll's group: its pay_group_id; when empty, nothing (every employee) for a bonus
// payroll and the main group otherwise.
std::optional<std::int64_t> run_group(const db::Row& run);

// The company record the payroll is figured with: its group's pay frequency, else the company
// record unchanged. The company is read when not given.
db::Row company_for_run(db::Connection& conn, const db::Row& run,
                        const std::optional<db::Row>& company = std::nullopt);

// The company record one employee's line is figured with: the frequency of the employee's own
// pay group (unchanged for the main group or a group that no longer exists), one record per
// group kept in `cache` for the calls of one payroll.
db::Row company_for_employee(db::Connection& conn, const db::Row& company, const db::Row& emp,
                             std::map<std::int64_t, db::Row>& cache);

// The SQL condition selecting the group's employees (alias a fixed name of the caller), with its
// values; empty for every employee.
std::pair<std::string, db::Params> member_sql(std::optional<std::int64_t> gid,
                                              const std::string& alias = "e");

// The group's regular payroll with the latest period end among those of the given statuses (of
// two with the same end, the one made last, so the next period is always the same).
std::optional<db::Row>
last_regular_run(db::Connection& conn, std::int64_t company_id, std::int64_t gid,
                 const std::vector<std::string>& statuses = {"draft", "final"});

// The payroll's group label for payroll lists; empty while the company has one schedule.
// `cache` is shared between the calls of one list.
struct LabelCache {
    std::optional<bool> multi;
    std::map<std::int64_t, std::string> names;
};
std::string run_label(db::Connection& conn, const db::Row& company, const db::Row& run,
                      LabelCache& cache);

// Whether the employee's pay type ("hourly" when blank) is a salaried one.
bool is_salaried(const db::Row& emp);

// The company's groups: the main group first, then the other groups (the active ones only unless
// `active_only` is false) by their sort number and id.
std::vector<Group> all_groups(db::Connection& conn, const db::Row& company,
                              bool active_only = true);

// The group a new employee of this pay type starts in: the company's default for salaried or
// hourly people when that group is still active, else the main group.
std::int64_t default_group(db::Connection& conn, const db::Row& company,
                           const std::string& pay_type);

// Every draft payroll, of any type and group, that holds the employee's pay (oldest period
// first). A move to another group waits until each is finalized or deleted.
db::Rows employee_open_drafts(db::Connection& conn, std::int64_t emp_id);

// Paychecks a year (52 for a blank or unknown frequency) and the words of each pay frequency.
const std::map<std::string, std::string>& FREQ_WORDS();
int periods_of(const std::string& freq);
std::string freq_words(const std::string& freq);

// The amount per paycheck on the new frequency that pays the same in a year, to the cent; an
// unknown frequency leaves the amount as it is.
double convert_per_period(double amount, const std::string& old_freq, const std::string& new_freq);

// The yearly salary of an employee paid salary_per_period on `freq`: the kept salary_per_year
// while it agrees with the salary per paycheck within $1.00 a year, else figured from it.
double yearly_salary(const db::Row& emp, const std::string& freq);

// (salary per paycheck on the new frequency, yearly salary it was figured from). The caller
// keeps the yearly salary in salary_per_year so that a change back gives the old salary again.
std::pair<double, double> convert_salary(const db::Row& emp, const std::string& old_freq,
                                         const std::string& new_freq);
std::pair<double, double> convert_salary(double salary_per_period, double salary_per_year,
                                         const std::string& old_freq, const std::string& new_freq);

// ---- A group's pay schedule changed ----------------------------------------------------------

// Group id to the number of the company's active employees in it (an empty group id is the main
// group); groups without active employees are absent.
std::map<std::int64_t, int> employee_counts(db::Connection& conn, std::int64_t company_id);

// The group's draft payrolls other than bonus payrolls (a bonus draft holds nothing up).
db::Rows drafts_in_group(db::Connection& conn, std::int64_t company_id, std::int64_t gid);

// Why the group's pay schedule can't change now: a draft payroll of the group is open, and
// figured again on another schedule it would pay its period wrongly (a salary halved, a second
// week's hours dropped). `schedule` starts the sentence ("Hourly's pay schedule"); the open
// drafts are named. Nothing when no draft is open. A change of schedule reads it inside the
// write transaction that stores the change, so a draft made meanwhile is seen.
std::optional<std::string> schedule_lock(db::Connection& conn, std::int64_t company_id,
                                         std::int64_t gid, const std::string& schedule);

// The stored employee's per-paycheck amounts other than the salary, as short review lines.
std::vector<std::string> other_per_paycheck(db::Connection& conn, const db::Row& emp);

// "Ann Lee's salary per paycheck changed from $2,200.00 (twice a month) to ..."; without a
// yearly salary, the old salary's year on the old frequency.
std::string salary_move_text(const std::string& name, double old_salary, double new_salary,
                             const std::string& old_freq, const std::string& new_freq,
                             std::optional<double> yearly = std::nullopt);
// "Check Ann Lee's other per-paycheck amounts, ..."
std::string review_text(const std::string& name, const std::vector<std::string>& lines,
                        const std::string& new_freq);

// A message for the page: (flash category, sentence).
using Note = std::pair<std::string, std::string>;

// After the group's pay frequency changed from `old_freq` to `new_freq`: converts the salaries
// per paycheck of its salaried employees so their yearly pay stays the same (when `convert`;
// otherwise names the active ones in a closing warning), with their change history, and asks
// for a check of every other per-paycheck amount of the active ones. Inactive employees are
// converted without a message, so a rehire is paid right on the new schedule. Nothing happens
// when the frequency did not change.
// Writes on the caller's transaction; never commits.
std::vector<Note> convert_group(db::Connection& conn, std::int64_t company_id, std::int64_t gid,
                                const std::string& old_freq, const std::string& new_freq,
                                bool convert = true);

} // namespace tw::paygroups

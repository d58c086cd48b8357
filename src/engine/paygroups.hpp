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
};

// A stored group id: NULL, empty text or unreadable counts as the main group. Stored ids are
// whole numbers or NULL; '' is read as absent so nobody drops off a payroll.
std::int64_t id_of(const db::Value& v);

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

// The group's regular payroll with the latest period end among those of the given statuses.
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

// The first draft payroll of another group than `new_gid` that holds the employee's pay: a move
// to that group waits until the draft is finalized or deleted.
std::optional<db::Row> draft_blocking_move(db::Connection& conn, std::int64_t company_id,
                                           std::int64_t emp_id, std::int64_t new_gid);

// Paychecks a year (52 for a blank or unknown frequency) and the words of each pay frequency.
const std::map<std::string, std::string>& FREQ_WORDS();
int periods_of(const std::string& freq);
std::string freq_words(const std::string& freq);

// "$1,015.38", "-$2.50".
std::string pay_money(double amount);

// (salary per paycheck on the new frequency, yearly salary): the yearly salary kept when it
// still agrees with the salary per paycheck within $1.00, else figured from it.
std::pair<double, double> convert_salary(double salary_per_period, double salary_per_year,
                                         const std::string& old_freq, const std::string& new_freq);

// ---- A group's pay schedule changed ----------------------------------------------------------

// Group id to the number of the company's active employees in it (an empty group id is the main
// group); groups without active employees are absent.
std::map<std::int64_t, int> employee_counts(db::Connection& conn, std::int64_t company_id);

// The group's draft payrolls other than bonus payrolls (a bonus draft holds nothing up).
db::Rows drafts_in_group(db::Connection& conn, std::int64_t company_id, std::int64_t gid);

// The stored employee's per-paycheck amounts other than the salary, as short review lines.
std::vector<std::string> other_per_paycheck(db::Connection& conn, const db::Row& emp);

// "Ann Lee's salary per paycheck changed from $2,200.00 (twice a month) to ..."
std::string salary_move_text(const std::string& name, double old_salary, double new_salary,
                             const std::string& old_freq, const std::string& new_freq,
                             double yearly);
// "Check Ann Lee's other per-paycheck amounts, ..."
std::string review_text(const std::string& name, const std::vector<std::string>& lines,
                        const std::string& new_freq);

// A message for the page: (flash category, sentence).
using Note = std::pair<std::string, std::string>;

// After the group's pay frequency changed from `old_freq` to `new_freq`: converts the salaries
// per paycheck of its active salaried employees so their yearly pay stays the same (when
// `convert`; otherwise names them in a closing warning), with their change history, and asks for
// a check of every other per-paycheck amount. Nothing happens when the frequency did not change.
// Writes on the caller's transaction; never commits.
std::vector<Note> convert_group(db::Connection& conn, std::int64_t company_id, std::int64_t gid,
                                const std::string& old_freq, const std::string& new_freq,
                                bool convert = true);

} // namespace tw::paygroups

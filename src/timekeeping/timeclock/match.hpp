// Which employee of the company a time clock row belongs to: by the clock's ID or the payroll's
// employee number, by a name the owner once told the program to remember (an alias), or by the
// row's name in either order. A key that two employees share decides nothing, so a row is never
// given to one of them by the order the employees happen to be read in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/db.hpp"

namespace tw::timeclock {

// The text lower-cased (Unicode's mapping, so the dotted capital I gives "i" and the Kelvin sign
// "k"), keeping only the ASCII letters a to z and the digits: "Ann-Marie O'Neil" gives
// "annmarieoneil".
std::string norm(std::string_view s);
// The text lower-cased by Unicode's full mapping (the root locale's, as Python's lower()).
std::string lower_text(std::string_view s);
// The two keys of an ID: the exact key is its normalised text ("A-12" and "a 12" give "a12",
// "0042" keeps its zeros); the loose key is "~" and the trimmed, lower-cased ID without its
// leading zeros, punctuation and inner blanks kept ("0042" gives "~42", "000" gives "~0").
std::string exact_key(std::string_view id);
std::string loose_key(std::string_view id);

// The company's employees as the matcher looks them up, built once per build of an import.
struct EmployeeIndex {
    // Exact and loose ID keys held by exactly one employee.
    std::unordered_map<std::string, std::int64_t> by_id;
    // ID keys that two or more employees hold, with those employees: such an ID names none of
    // them by itself.
    std::unordered_map<std::string, std::vector<std::int64_t>> shared_ids;
    // Name keys (first+last and last+first) to the employees holding them, in reading order.
    std::unordered_map<std::string, std::vector<std::int64_t>> by_name;
    // Remembered row labels (normalised) to employees of the company; an alias naming an
    // employee who no longer exists is left out.
    std::unordered_map<std::string, std::int64_t> aliases;
};

// The name of the company's setting that holds its remembered labels.
std::string alias_setting(std::int64_t company_id);

// Reads the company's employees (active or not, in id order) and its remembered labels. A stored
// alias setting that is not a JSON object fails with std::invalid_argument.
EmployeeIndex employee_index(db::Connection& conn, std::int64_t company_id);

// The employee of a row, or none. `raw_id`, `raw_name`, `first` and `last` are the row's cells
// (empty when the layout has no such column); `name_format` is a key of NAME_FORMATS. A found ID
// decides; then a remembered label; then up to seven name keys, each taken only when it names
// exactly one employee. When the row's ID is one that several employees share, only a name of
// one of them matches.
std::optional<std::int64_t> match_employee(const EmployeeIndex& idx, std::string_view raw_id,
                                           std::string_view raw_name, std::string_view first,
                                           std::string_view last, std::string_view name_format);

// The employees who share the row's ID (exact key first, then loose), for the sentence that asks
// the owner to settle the row; empty when the ID names one employee or none.
std::vector<std::int64_t> id_sharers(const EmployeeIndex& idx, std::string_view raw_id);

// How the row names its employee, as the file wrote it: "Nora Quill (0042)", "Lee Okafor", "7",
// or empty text.
std::string raw_employee_label(std::string_view raw_id, std::string_view raw_name,
                               std::string_view first, std::string_view last);

// Remembers that rows labelled `raw_label` belong to `emp_id`: an existing label keeps its place
// and changes its employee, a new one goes last. The map is read again and written in one write
// transaction, so two remembered labels at once both stay; it commits unless the caller's
// transaction is open, in which case it becomes part of it.
void remember_alias(db::Connection& conn, std::int64_t company_id, std::string_view raw_label,
                    std::int64_t emp_id);

} // namespace tw::timeclock

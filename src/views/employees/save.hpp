// Checking and writing an employee: one save that reads the employee page's form (or a row the
// import builds), runs every field group's checks in a fixed order, collects every problem, and
// writes nothing while any remains. Each field group is a step in a file of its own
// (employee_<group>.hpp) working on the one `Save` record below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/made_forms.hpp"
#include "store/db.hpp"
#include "web/request.hpp"

namespace tw::views::employees {

using json = nlohmann::ordered_json;

// One save in progress: what the steps read, and the record and problems they fill.
struct Save {
    db::Connection& conn;
    const db::Row& company;
    const web::MultiDict& form; // a missing field reads as blank
    std::optional<std::int64_t> emp_id;
    std::optional<db::Row> stored; // the employee's row before this save (existing employee)
    std::string today;             // YYYY-MM-DD
    bool quiet = false;
    json rec = json::object();         // column -> value, in the order written and logged
    std::vector<std::string> problems; // one plain sentence each, in the order found
    // (field, sentence) of the problems that belong to one box, shown beside it; each is in
    // `problems` too.
    std::vector<std::pair<std::string, std::string>> field_problems;
    // (category, message) of a move to another pay group, shown after a successful save.
    std::vector<std::pair<std::string, std::string>> pg_move_msgs;
    // (category, message) shown after the save when not quiet (the city warning).
    std::vector<std::pair<std::string, std::string>> notes;
    // The pay group an existing employee is moving from in this save (none: not moving).
    std::optional<std::int64_t> pg_moved_from;
};

// What a save answered.
struct SaveResult {
    std::optional<std::int64_t> emp_id; // set when written
    bool ok = false;                    // no problems (a dry run writes nothing)
    std::vector<std::string> problems;
    std::vector<std::pair<std::string, std::string>> field_problems; // (field, sentence)
    std::vector<std::pair<std::string, std::string>> pg_move_msgs;
    bool again = false; // the new-employee form's one-time token had already added them
    madeforms::Changes forms_changed; // the W-2s already made the save changed
};

// Saving a new SSN, name, address, box 13 answer or tipped occupation code of an employee whose
// W-2 was made, in the employee page's words.
inline const madeforms::Action SAVE_IDENTITY{"saving this", "Not saved", "save it", "Save employee",
                                             "Save anyway"};
// The same as the page says it before anything is typed.
inline const madeforms::Action SAVE_IDENTITY_PAGE{"saving a new SSN, name, address or W-2 setting",
                                                  "Not saved", "save it", "Save employee",
                                                  "Save anyway"};

struct SaveOptions {
    std::optional<std::int64_t> emp_id; // none: a new employee
    bool quiet = false;                 // no flashes, no "Employee added" history row
    bool dry_run = false;               // check only
};

// The most children, dependents, exemptions or allowances any form has room for: a count past
// it is a slip that would make a credit of billions.
constexpr std::int64_t MAX_COUNT = 99;

// The save's common field lists, in the order the record is filled.
const std::vector<std::string>& TEXT_FIELDS();
const std::vector<std::string>& NUM_FIELDS();     // decimal, blank = 0
const std::vector<std::string>& INT_FIELDS();     // whole, 0 or more, blank = 0
const std::vector<std::string>& OPT_NUM_FIELDS(); // decimal, blank = none
const std::vector<std::string>& FLAG_FIELDS();    // 1 for any non-empty text

// Records a problem of one box: in the page's list and beside the box named `field`.
void refuse_field(Save& s, const std::string& field, std::string sentence);

// One optional number of a form: blank gives `blank`; text that is not a finite decimal number,
// or a number outside lo..hi, throws std::invalid_argument (naming `k` for the range).
std::optional<double> num(const web::MultiDict& f, const std::string& k, double lo = 0,
                          double hi = 10000000, std::optional<double> blank = 0.0);

// Typed text with every run of blanks, tabs and line breaks made one space, the ends trimmed, cut
// to `n` characters.
std::string single_spaced(const std::string& typed, std::size_t n);

// The SSN as stored: sealed under the connection's data key ("" stays ""). Throws tw::UserError
// when no data key is known, so a number is never written in clear.
std::string seal_ssn(db::Connection& conn, const std::string& formatted);

// Checks and, without problems (and unless a dry run), writes the employee of the request's
// company from `form`; flashes the problems unless quiet.
SaveResult save(web::Request& rq, const web::MultiDict& form, const SaveOptions& opts = {});

} // namespace tw::views::employees

// What a paycheck was paid with: the employee's pay terms (pay type, rate or salary, where they
// live and work for city tax, the W-4 and MI-W4 figures) as they stood when the check was
// figured. Every figured line keeps them, and a correction of the check is figured with them,
// not with the employee's record of today, which may have changed since (a raise, a move, a new
// W-4). The owner may change them on the correction before it is figured again.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::paid_with {

using json = nlohmann::ordered_json;

// How a term is typed and shown.
enum class Kind {
    pay_type,      // "hourly", "salary_exempt", "salary_nonexempt"
    filing_status, // the 2020 form's status
    w4_version,    // "2020" or "pre2020"
    old_status,    // the 2019-or-earlier form's status
    money,         // dollars and cents
    rate,          // dollars with up to four places (an hourly rate)
    hours,         // hours a week
    percent,       // a percent of gross
    count,         // a whole number (exemptions, allowances, dependents)
    year,          // a year, or empty
    flag,          // ticked (1) or not (0)
    text,          // a short text (state, city)
};

// One pay term: its column of employees, the words the correction page gives it, its kind.
struct Term {
    const char* column;
    const char* label;
    Kind kind;
};

// Every term a check is paid with, in the order the correction page lists them.
extern const std::array<Term, 29> TERMS;

// The term of that column, or nullptr.
const Term* term(std::string_view column);

// A check's pay terms: the value of each term as an employees row holds it (null, a number or
// a text), keyed by column.
struct Terms {
    json values = json::object();
    // Whether they are the check's own. A line figured before lines kept their terms gives only
    // what the line itself recorded (the rate, the city, the pay type); the rest is the
    // employee's record as it was when the correction was made, and the page says so.
    bool from_check = true;
};

// The terms of a row holding employees columns (the row a line is figured with).
Terms of_employee(const db::Row& emp);

// The terms as they are stored ("" for none), and read back: empty text is none; text that is
// not a stored record of terms throws std::invalid_argument.
std::string to_stored(const Terms& terms);
std::optional<Terms> from_stored(std::string_view stored);

// The terms a correction of a finished line takes: the line's own (its `paid_with`), else what
// the line recorded over the employee's record `emp_now` (from_check false).
Terms of_line(const db::Row& pay_line, const db::Row& emp_now);

// Puts the terms on a row holding employees columns, in place of the values it has.
void put_on(db::Row& row, const Terms& terms);

// A term whose value on the check differs from the employee's record today, both as people
// read them.
struct Difference {
    std::string column, label, on_check, today;
};
std::vector<Difference> differences(const Terms& terms, const db::Row& emp_now);

// A term's value as people read it ("$26.00", "Detroit", "Yes", "none").
std::string shown(const Term& t, const json& value);

// The sentence telling the owner that the employee's record changed since the check, naming
// what changed; "" when nothing differs.
std::string changed_sentence(const std::string& name, const std::vector<Difference>& diffs);

} // namespace tw::paid_with

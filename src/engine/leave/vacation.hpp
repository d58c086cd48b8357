// Vacation weeks that grow with years of service: the seniority schedule in its stored and
// typed forms, whole years of service, and the weeks in effect on a pay date with the note that
// explains them. Also the one writer of numbers in notes and explanations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::engine {

// One step of a seniority schedule: from `years` of service on, `weeks` of vacation a year.
struct Step {
    double years = 0.0;
    double weeks = 0.0;
    bool operator==(const Step&) const = default;
};
using Steps = std::vector<Step>;

// The vacation settings of a companies row.
struct VacationCompany {
    std::string vac_steps;     // stored schedule; empty for none
    std::string vac_step_mode; // "jan1", or anything else for the hire-date anniversary
    std::optional<double> vac_divisor_default;
    std::string vac_avg_basis_default;
};

// The vacation settings of an employees row.
struct VacationEmployee {
    std::int64_t id = 0;
    std::string first_name, last_name;
    std::string hire_date; // as stored; empty for none
    double vac_weeks_per_year = 0.0;
    std::string vac_steps; // empty: the company's schedule; "off": fixed weeks; else its own
    std::optional<double> vac_divisor;
    std::string vac_avg_basis;
    bool vac_avg_include_paid = false;
    std::optional<double> vac_opening_hours;
    double scheduled_hours_week = 0.0;
};

// Settings read from their rows; a missing column takes its default. A number column holding
// text that is no finite number throws std::invalid_argument naming the column.
VacationCompany read_vacation_company(const db::Row& company);
VacationEmployee read_vacation_employee(const db::Row& employee);

// A schedule from stored or typed text, sorted by years then weeks. Empty text, blanks and "off"
// give no steps. Throws tw::UserError with the sentence to show when the text doesn't read or a
// step is out of range; nan, infinities and JSON true/false never read as numbers.
Steps parse_steps(std::string_view text);

// A stored schedule in the typed form for an edit box ("0 = 1\n5 = 2.5"); "off" stays "off" and
// a stored value that doesn't read is shown unchanged so it can be put right.
std::string steps_text(std::string_view stored);

// The fields of a submitted form: every value sent under each name, in the order sent.
using FormFields = std::map<std::string, std::vector<std::string>>;

// One refused box of the step-up rows editor: its row (from 1), its name and the sentence.
struct StepRefusal {
    std::size_t row = 0;
    std::string box; // "step_years" or "step_weeks"
    std::string sentence;
};
struct StepRows {
    Steps steps; // the rows read, in order of years then weeks
    std::vector<StepRefusal> refused;
};

// The rows editor's steps, each box read as a person types a number (digits and a point: no
// sign, exponent or decimal comma), years from 0 to 100 and weeks from 0 to 51.99, with a
// sentence for each box that isn't; nothing when the form has no rows editor.
std::optional<StepRows> read_step_rows(const FormFields& form);

// The typed schedule a settings form carries (rows editor or the one-box form), not yet checked;
// nothing when the form has no schedule. Throws tw::UserError for a row with one box empty.
std::optional<std::string> steps_from_form(const FormFields& form);

// The stored form: "[[0.0, 1.0], [5.0, 2.0]]"; empty text for no steps.
std::string steps_json(const Steps& steps);

// Whole years from the hire date (its first ten characters, YYYY-MM-DD) to `on_date`, complete on
// the anniversary day; never below 0. Throws std::invalid_argument for a hire date that is no date.
int years_of_service(std::string_view hire_date, dates::Date on_date);

// A number for notes: thousands separated by commas, at most two decimals (nearest on the binary
// value, as "%.2f" rounds), trailing zeros and point dropped. 1248 -> "1,248", 51.999 -> "52".
std::string num_text(double x);

// The vacation weeks in effect on a pay date and what explains them (empty when nothing needs
// explaining). A schedule that doesn't read or can't apply falls back to the fixed weeks with a
// note beginning "Seniority" or "No hire". A pay date or hire date that is no date throws
// std::invalid_argument.
struct VacationWeeks {
    double weeks = 0.0;
    std::string note;
};
VacationWeeks effective_vac_weeks(const VacationCompany& company, const VacationEmployee& emp,
                                  std::string_view pay_date);

} // namespace tw::engine

// Whether to ask how much vacation and earned sick time an employee has left this year: the
// questions' tests, pure reads of the database and the settings, which the employee's card and
// the Dashboard's notices share, with the day and setting names the card's answers use too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::views::leave_left {

// A day (YYYY-MM-DD) taken apart.
struct Day {
    int year = 0;
    unsigned month = 0, day = 0;
    dates::Date date{};
};
Day day_of(const std::string& today);

// January 1 of the year, YYYY-MM-DD.
std::string jan1(int year);

// The application setting that records a waived question ("vac" or "sick") for one employee and
// year.
std::string done_key(const char* what, std::int64_t emp_id, int year);

// The vacation question's test: the unit to ask in, empty when it is not to be asked. The
// prompt passes `waiver_closes` true; the answer itself passes it false: a waiver given earlier
// doesn't stop a number typed afterwards, which only records what is left.
std::string vac_question(db::Connection& conn, const db::Row& emp, const std::string& today,
                         bool waiver_closes);

// Whether to ask how much vacation the employee has left this year (`today` YYYY-MM-DD): the
// unit to ask in ("weeks" or "hours"), empty when the question is not to be asked.
std::string vac_left_prompt(db::Connection& conn, const db::Row& emp, const std::string& today);

// Whether to ask how much earned sick time the employee has left this year. `company` is the
// current company, none when there is none.
bool sick_left_prompt(db::Connection& conn, const std::optional<db::Row>& company,
                      const db::Row& emp, const std::string& today);

} // namespace tw::views::leave_left

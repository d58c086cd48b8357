// How much vacation and earned sick time an employee has left this year: the questions and answers.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_left {

// Whether to ask how much vacation the employee has left this year (`today` YYYY-MM-DD): the
// unit to ask in ("weeks" or "hours"), empty when the question is not to be asked.
std::string vac_left_prompt(db::Connection& conn, const db::Row& emp, const std::string& today);

// Whether to ask how much earned sick time the employee has left this year. `company` is the
// current company, none when there is none.
bool sick_left_prompt(db::Connection& conn, const std::optional<db::Row>& company,
                      const db::Row& emp, const std::string& today);

// The largest answer taken: hours in a leap year, or weeks in a year.
inline constexpr double MAX_HOURS = 8784.0;
inline constexpr double MAX_WEEKS = 53.0;

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_left

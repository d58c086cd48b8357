// The pay card's fields of the employee save: pay type, pay group (with the draft-payroll check)
// and birthday; the benefit, salary-method and pay-amount checks; the messages of a move to
// another pay group with its salary conversion. And the choice lists both employee pages show.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "views/employees/save.hpp"

namespace tw::views::employees {

using Choices = std::vector<std::pair<std::string, std::string>>; // key, label

// The benefit choice lists; the first key is what anything else is stored as.
const Choices& CATCHUP_CHOICES();
const Choices& HSA_COVERAGE();
const Choices& W2_PLAN();
const Choices& MIN_WAGE_CLASSES();
const Choices& SALARY_METHODS();

// Pay type, pay group and birthday.
void pay_fields(Save& s);
// Benefit fields (only with their marker), salary method and hours, and the pay amounts.
void benefit_fields(Save& s);
// The messages of a move to another pay group and the salary conversion that goes with it.
void pay_group_move(Save& s);

// The choice lists and pay group defaults of both employee pages; `emp` is the record the page
// shows (for its family sentence).
json pay_context(db::Connection& conn, const std::optional<db::Row>& company, const json& emp);

} // namespace tw::views::employees

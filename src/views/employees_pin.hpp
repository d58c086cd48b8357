// The employee's pay stub PIN card: the PDF password kind, a new PIN shown once, its one-time slip.
#pragma once

#include <nlohmann/json.hpp>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::employees_pin {

// The card's part of the Edit employee page's context (nothing on the New page).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

// The PIN making and the slip the card uses, until the mailer's own serve it.
inline constexpr int PIN_MIN = 6;
inline constexpr int PIN_MAX = 12;
inline constexpr int SLIP_MINUTES = 30;

// The password kinds (key, label) in the order the card offers them.
const std::vector<std::pair<std::string, std::string>>& pin_kinds();
// The kind that applies: the employee's own when it is a known kind, else the company's.
std::string pin_kind_for(const db::Row& company, const db::Row& emp);
// The company's length of new PINs: its stored length, 12 when none or unreadable, within 6-12.
int pin_length(const db::Row& company);
// `length` digits, each drawn evenly from the secure random source.
std::string make_pin(int length = PIN_MAX);
// The slip token: 18 secure random bytes as 24 URL-safe Base64 characters.
std::string make_slip_token();
// Makes or replaces the employee's PIN with a fresh slip and commits; answers (PIN, slip token).
// Refuses (secretbox::ValueError) while the data key is not known: nothing is stored in clear.
std::pair<std::string, std::string> set_random_pin(db::Connection& conn, std::int64_t emp_id,
                                                   int length = PIN_MAX,
                                                   std::optional<std::time_t> now = std::nullopt);
// Removes the employee's PIN and slip and commits.
void clear_pin(db::Connection& conn, std::int64_t emp_id);
// The employee's PIN, or none (also when it can't be opened).
std::optional<std::string> employee_pin(db::Connection& conn, const db::Row& emp);
// The PIN while `token` is the employee's fresh, unused slip token; the first use clears the slip
// (in the database and in `emp`). None otherwise.
std::optional<std::string> slip_pin(db::Connection& conn, db::Row& emp, const std::string& token,
                                    std::optional<std::time_t> now = std::nullopt);
// The PIN in groups of four digits ("1234 5678 90").
std::string pin_groups(const std::string& pin);
// The one-page slip that hands the employee their PIN.
std::string pin_slip_pdf(const std::string& company_name, const std::string& emp_name,
                         const std::string& pin, const std::string& app_name = "Tallyworth");

} // namespace tw::views::employees_pin

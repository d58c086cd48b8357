// The W-2 file page: the EFW2 choices stored on the company, the electronic W-2 file for SSA's
// Business Services Online, and the same file made for another page without storing anything.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::reports_w2file {

// The six EFW2 choices as the company stores them, in this order.
inline constexpr const char* W2_FIELDS[] = {"bso_user_id",        "efw2_contact_name",
                                            "efw2_contact_phone", "efw2_contact_email",
                                            "efw2_employer_pin",  "efw2_preparer"};

// The outcome of the EFW2 step: the file, or the redirect to return (messages already flashed).
struct Efw2Step {
    std::string text;
    std::optional<web::Response> stop;
};

// Reads the choices from `get`, tests them, stores them when `save`, builds and tests the file.
Efw2Step efw2_step(web::Request& rq, const std::function<std::string(const std::string&)>& get,
                   const db::Row& company, int year, bool save);

// The W-2 year of a request: "year" as a whole number from 1900 to 9999, else this year.
int year_of(const std::string& typed, int this_year);

// What SSA needs of the submitter that the values lack, as (form field, sentence) pairs in the
// page's order; none when the file can be asked for.
std::vector<std::pair<std::string, std::string>> submitter_problems(const std::string& bso_user_id,
                                                                    const std::string& name,
                                                                    const std::string& phone,
                                                                    const std::string& email);
// The PIN as the page shows it: "•••" and its last character, or "" when none is stored.
std::string masked_pin(const std::string& pin);

// "/w2-file" and "/efw2".
void register_routes(web::Blueprint& bp);

} // namespace tw::views::reports_w2file

// The W-2 copies: the copies form of the W-2 file page, which makes the PDF and keeps the
// printer offsets on the company for the next print, and the same PDF made for another page
// from the query string without storing anything.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::reports_w2copies {

using Get = std::function<std::string(const std::string&)>;

// The sentences beside the offset boxes when what was typed is refused.
inline constexpr char RIGHT_REFUSED[] = "Move right must be a number of inches from -1 to 1.";
inline constexpr char DOWN_REFUSED[] = "Move down must be a number of inches from -1 to 1.";

// The choices of one request. The offsets are inches, right and down.
struct Choices {
    std::vector<std::string> copies; // in the order B, C, 2; all three when none is ticked
    std::string paper;               // "preprinted" or "blank"
    std::optional<std::int64_t> employee_id;
    bool full_ssn = false;
    double x = 0.0, y = 0.0;
};

// The copies, paper, employee and full-SSN choices; the offsets left at 0.
Choices read_choices(const Get& get);

// A typed offset on the page: a number from -1 to 1 (blank is 0); none otherwise.
std::optional<double> typed_offset(const std::string& typed);

// The offsets of the machine address: each read as a number and held to -1 .. 1 (blank is 0);
// both 0 when either is not a finite number.
std::pair<double, double> limited_offsets(const std::string& x, const std::string& y);

// "W2_<year>_copies_<letters>.pdf".
std::string file_name(int year, const std::vector<std::string>& copies);

// The view record of the copies form: the choices, the stored offsets or what was typed when
// they were refused, with the sentences beside them, and the notes naming records of different
// names that share one SSN (their pay would go on one W-2).
nlohmann::ordered_json copies_form(web::Request& rq, const db::Row& company, int year);

// The copies action of the W-2 file page (a POST whose action is "copies").
web::Response copies_action(web::Request& rq, const Get& get, const db::Row& company, int year);

// "/w2-copies".
void register_routes(web::Blueprint& bp);

} // namespace tw::views::reports_w2copies

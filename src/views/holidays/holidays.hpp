// The Holidays pages: one year of the company's holidays with its collisions and one-year date
// changes; the holiday list and the company's own days; the holiday, personal-day and birthday
// rules; the holiday rows of a draft payroll; and the holiday pay calculator. Every save that
// moves paid days ends by working the holiday rows of the company's draft payrolls out again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "views/shared/typed_form.hpp"
#include "web/application.hpp"
#include "web/fields.hpp"
#include "web/request.hpp"

namespace tw::views::holidays_views {

// A whole number typed in a field, read strictly: an optional "-" and one to nine ASCII digits,
// nothing else (no blanks, no "+", no "_"); nothing when the text is anything else.
std::optional<int> strict_whole(std::string_view text);
// The year a page shows and its Year box: the query's `year` read as a whole number from 2000 to
// 2100; missing, it is the request's year. A year refused shows the request's year too, the box
// holding what was typed with the sentence beside it.
struct PageYear {
    int year = 0;
    std::string typed;   // the box's text
    std::string refused; // the sentence beside the box; empty when the year was taken
};
PageYear page_year(web::Request& rq);
// What a page's Year box draws: its text and, when refused, the sentence and its id.
nlohmann::ordered_json year_box(const PageYear& year);

// A year typed in a box: a whole number from 2000 to 2100.
web::fields::Field<std::int64_t> typed_year(std::string_view typed);

// The name a refused settings form of these pages ("rules", "floating", "birthday") is kept
// under until its page shows it.
std::string kept_form_name(std::string_view which);

// A form of these pages as the company holds it, or as it was typed when it was refused, with
// the sentence beside each refused box.
struct Shown {
    std::optional<typed_form::Kept> kept;

    std::string text(const std::string& field, std::string stored) const;
    bool tick(const std::string& field, bool stored) const;
    // The sentences beside the refused boxes, by field.
    nlohmann::ordered_json said() const;
};
// Where a form returns to: the posted `back` when it is a safe local path, else `fallback`.
std::string back_to(web::Request& rq, const std::string& fallback);
// Works the holiday rows of every draft payroll of the current company out again after a
// committed change, each draft on its own: one that fails stays as it was and the others go on.
// Answers a warning naming each draft that could not be reworked, with its sentence.
std::vector<std::string> refresh_drafts(web::Request& rq);
// Flashes each warning of refresh_drafts as a warning.
void flash_warnings(web::Request& rq, const std::vector<std::string>& warnings);

// The routes of each page, registered by register_routes.
void year_routes(web::Blueprint& bp);    // the year page, deciding a collision, one year's date
void library_routes(web::Blueprint& bp); // the holiday list and the company's own days
void rules_routes(web::Blueprint& bp);   // the holiday, personal-day and birthday rules
void run_routes(web::Blueprint& bp);     // a draft payroll's holiday rows
void calc_routes(web::Blueprint& bp);    // the holiday pay calculator

void register_routes(web::Blueprint& bp);

} // namespace tw::views::holidays_views

// What a company chose of the holiday library, the holidays of its own, and the one-year
// corrections of a holiday's date: reading them, and saving each of the forms that set them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "store/db.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::holidays {

// The company's settings for one library holiday (a company_holidays row).
struct Choice {
    std::string hkey;
    bool paid = false;
    double premium = 1.0; // as stored; an empty value reads as 1.0
    std::string weekend;  // "company", a weekend rule key, or for an always-Sunday holiday its own
};

// A holiday of the company's own, as a form row gives it (id 0) or as it is stored.
struct CustomDay {
    std::int64_t id = 0;
    std::string name;
    std::string rule = "fixed"; // "fixed", "nth" or "once"
    std::optional<int> month;   // fixed, nth: 1 to 12
    std::optional<int> day;     // fixed: a day that exists in a leap year
    std::optional<int> nth;     // nth: 1 to 4, or -1 for the last
    std::optional<int> weekday; // nth: 0 Monday to 6 Sunday
    std::string once_date;      // once: YYYY-MM-DD
    bool paid = true;
    double premium = 1.0;
    std::string weekend = "company";
};

// One holiday's date set by hand, or skipped, for one year (a holiday_overrides row).
struct Override {
    std::string hkey;
    int year = 0;
    std::string odate; // YYYY-MM-DD, or empty when the year is only skipped
    bool skip = false;
    std::string note;
};

// The company's library choices by holiday key.
std::map<std::string, Choice> choices(db::Connection& conn, std::int64_t company_id);
// The company's own holidays, by id.
std::vector<CustomDay> customs(db::Connection& conn, std::int64_t company_id);
// The company's date corrections by (holiday key, year).
std::map<std::pair<std::string, int>, Override> overrides(db::Connection& conn,
                                                          std::int64_t company_id);

// A premium multiplier from a form value: one of PREMIUM_VALUES, 1.0 for an empty value. Throws
// UserError for any other number and for text that is not a number.
double read_premium(std::string_view raw);

// Saves the holiday library form whole: for the entry at position i of the catalogue the fields
// hol_paid_i, hol_premium_i and hol_rule_i. Every key of `preset` is saved as paid whatever its
// box says. Replaces all of the company's library rows, or writes nothing and throws UserError.
void save_library(db::Connection& conn, std::int64_t company_id, const Form& form,
                  const std::vector<std::string>& preset = {});

// A custom holiday's rule in words: "July 4 every year", "Last Friday of May", "2026-11-27 only".
std::string custom_rule_text(const CustomDay& c);

// A custom-days row refused: the field of the box it is about ("cust_day_3") and its sentence.
using CustomRefused = BoxesRefused<std::string>;

// The custom holiday of the custom-days form row with suffix `i` (fields cust_<name>_<i>);
// nothing when the row has no name. Throws CustomRefused naming the holiday, and the box, when
// it can't be kept.
std::optional<CustomDay> custom_from(const Form& form, std::string_view i);

// What a save of the custom-days form did: holidays added, updated and deleted, or the refusals
// of its rows, in row order, when nothing was written, with the field of each one's box.
struct CustomsSaved {
    int added = 0, updated = 0, deleted = 0;
    std::vector<std::string> errors;
    std::vector<std::string> boxes; // beside errors: the field each is about
};
// Saves the custom-days form: every row is checked before anything is written.
CustomsSaved save_customs(db::Connection& conn, std::int64_t company_id, const Form& form);

// Sets one holiday's date for one year (`odate` YYYY-MM-DD, in that year or next to it), skips
// the year, or with neither clears the correction. Throws UserError and writes nothing when the
// date can't be used.
void save_override(db::Connection& conn, std::int64_t company_id, const std::string& hkey, int year,
                   const std::string& odate, bool skip = false, const std::string& note = "");

} // namespace tw::holidays

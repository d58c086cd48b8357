// What a paycheck carries of the corrections of earlier finished checks: the correction items
// kept in its detail, read tolerantly so that one bad detail never stops later work, and the
// correction lines stored with it, whose sick and vacation hours count on their own date.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tw::corrections {

// The kind of an item or line that corrects an earlier finished check.
inline constexpr const char* CORRECTION = "correction";

// One correction item of a line's detail.
struct Item {
    std::string kind; // "correction", or a repayment or refund kind
    std::string ref;  // names the corrected check; may be empty
    bool operator==(const Item&) const = default;
};

// The items of a parsed detail's `corrections` list; a missing or malformed list, or an item
// that is not a record, gives nothing for it, and a field that is not text reads as empty.
std::vector<Item> items(const nlohmann::ordered_json& detail);

// The distinct non-empty references of the items of kind "correction", in the order of their
// first appearance.
std::vector<std::string> corrected_refs(const nlohmann::ordered_json& detail);

// One stored correction line of a payroll.
struct Line {
    std::int64_t run_id = 0, employee_id = 0;
    std::string kind;
    double sick_hours = 0, vac_hours = 0; // moved by a correction, either sign
    std::string used_date;                // the date the moved hours count on
};

// The correction lines stored with a payroll's paychecks, in the order stored.
std::vector<Line> lines_of_run(db::Connection& conn, std::int64_t run_id);

// Stores the corrections carried by a new pay line (a line detail's `corrections` list), one row
// each in list order; a missing or empty figure or id is stored as 0. Leaves the commit to the
// caller.
void save_lines(db::Connection& conn, std::int64_t pay_line_id, std::int64_t run_id,
                std::int64_t emp_id, const nlohmann::ordered_json& items);

} // namespace tw::corrections

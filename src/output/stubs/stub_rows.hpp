// The labels, rates, notes and rows a pay stub prints, made from one pay line's figures and its
// detail: the salary row's label, the overtime row's label and rate, the personal-day and
// birthday note, the vacation line of the leave box, and a table's rows cut to the room the
// stub has. They draw nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::stubs {

using json = nlohmann::ordered_json;

// One cell of a stub table: a figure drawn as money, a text drawn as given, or nothing.
struct Cell {
    std::optional<double> amount;
    std::string text;

    static Cell money(double v) { return {v, {}}; }
    static Cell of(std::string t) { return {std::nullopt, std::move(t)}; }
    bool operator==(const Cell&) const = default;
};

// A table row: the label first, the current amount second-last and the year-to-date amount
// last, hours and rate between. A table's last row is its total.
using TableRow = std::vector<Cell>;

// The entry `key` of a map; null when `from` is no map or has no such entry.
const json& entry(const json& from, const char* key);
// A value of a detail as a number; absent, empty or unreadable counts as 0.
double number_of(const json& v);

// "Salary", or "Salary (3/5 days)" when the pay line's salary was prorated to the scheduled
// workdays paid (and not paid in full all the same).
std::string salary_row_label(const json& detail);

// The overtime row's label ("Overtime", "Overtime 1.5x", "Overtime 2x") and rate: the
// overtime pay over its hours to four places as rate text when the line has both, so that
// hours times rate give the amount; else the number 1.5 times the regular rate.
struct OvertimeRow {
    std::string label;
    Cell rate;
};
OvertimeRow overtime_row(double ot_hours, double ot_pay, double rate);

// "Personal days: 1.5 days left;  Birthday holiday: 1 day left", either part alone, or empty
// when the detail holds neither balance.
std::string floating_stub_text(const json& detail);

// The vacation line of the leave box from the line's vacation earned, taken and balance after
// it, in weeks (with the hours they stand for) or in hours as the detail says.
std::string vacation_stub_text(const json& detail, double accrued, double used, double balance);

// `rows` cut to `max_rows`: when there are more, the first max(0, min(max_rows - 2, rows - 2))
// rows, one row of `label` (with `n_cols` - 3 empty cells) summing the current and
// year-to-date amounts of the rows left out, and the total row unchanged.
std::vector<TableRow> fit_rows(const std::vector<TableRow>& rows, int max_rows,
                               const std::string& label, int n_cols);

} // namespace tw::stubs

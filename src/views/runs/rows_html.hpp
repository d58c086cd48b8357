// The hours grid and the preview of a payroll page, drawn straight from typed records: two
// hundred lines drawn through the template engine, or read back name by name from a view record,
// cost more than the rest of the page together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::views::runs {

// A number box of the grid: its field, the text it holds, its heading (empty for none) and, when
// the box was refused, the sentence beside it.
struct GridBox {
    std::string field, value, label;
    std::string error; // empty: not refused
};

// A tick of a line's notes: its field and whether it is ticked; `shown_field`, when not empty,
// is posted beside it so an unticked box still says it was shown.
struct GridTick {
    std::string field, shown_field;
    bool on = false;
};

// The expenses boxes of a line, on a draft of a company that pays them back.
struct GridExpenses {
    GridBox miles, other;
    std::string note_name, note;
};

// One line of the hours grid with its notes: only what the page shows.
struct HoursRow {
    std::int64_t id = 0;
    std::string name, number;
    bool include = false;
    std::vector<GridBox> hours; // one box per week or workweek piece
    GridBox sick;
    bool sick_days = false;
    GridBox vacation;
    bool vac_days = false, vac_weeks = false;
    GridBox holiday, bonus, bonus_nd;
    std::vector<GridBox> tips_cash; // per workweek piece, or the one box
    GridBox tips_charged;
    std::optional<GridExpenses> reimb;
    std::optional<GridTick> leave_over_holiday_ok, salary_full;
    bool copied_hours = false, copied_tips = false;
    std::string copied_note;
    std::vector<std::string> paid_elsewhere, callin;
    std::string paid_note, ts_time_off;
    // Boxes the Timesheet fills: shown, not typed.
    bool ts_used = false, ts_worked = false, ts_sick = false, ts_vacation = false;
    std::string ts_what, ts_clear_action;
    std::string leave_avail, day_hours;
    bool day_varies = false;
};

// What the grid's columns depend on: the page's, not a line's.
struct GridColumns {
    bool can_open_employee = false, tips_on = false, reimb_on = false;
    std::size_t note_span = 0;
};

// The rows of the hours grid, as run_edit.html drew them from its {{#rows}} section, byte for
// byte, text escaped as the templates escape it.
std::string hours_rows_html(const std::vector<HoursRow>& rows, const GridColumns& columns);

// One "Check this" warning of a preview line and its tick.
struct PreviewWarning {
    std::string text, id;
    bool ok = false;
};

// The "Check this" ticks and note of a preview line, named by the warnings the page shows.
struct PreviewReview {
    std::string shown_name, shown_value, ack_name, note_name, line_name, note;
    bool all_ok = false;
    std::vector<PreviewWarning> warnings;
};

// A direct deposit of a line: the masked account and its amount.
struct PreviewDeposit {
    std::string account;
    double amount = 0.0;
};

// One paycheck of the preview: its figures as stored, shown through money::dollars.
struct PreviewLine {
    std::int64_t id = 0;
    std::string name, hours;
    double gross = 0, taxes = 0, fit = 0, ss = 0, medicare = 0, mi = 0, city = 0, deductions = 0,
           net = 0, dd = 0, check = 0, reimburse = 0;
    std::string sick_balance, vac_balance, vac_unit;
    std::string block;
    std::vector<std::string> warnings;
    std::vector<PreviewDeposit> deposits;
    bool has_check = false;
    std::optional<PreviewReview> review;
    bool has_notes = false;
};

struct PreviewColumns {
    bool city_col = false, reimb_cols = false;
    std::size_t preview_span = 0;
};

// The lines of a draft's preview table, as run_edit.html drew them from its {{#preview}}
// section, byte for byte.
std::string preview_rows_html(const std::vector<PreviewLine>& lines, const PreviewColumns& columns);

// The lines as a finished payroll's template section reads them, amounts written out.
nlohmann::ordered_json preview_json(const std::vector<PreviewLine>& lines);

} // namespace tw::views::runs

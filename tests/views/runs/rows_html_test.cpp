// The hours grid and the draft's preview drawn straight from the view record against the template
// sections they replaced, rendered by the template engine: the same bytes for rows that take every
// branch (tips, expenses, refused boxes, ticks, notes, warnings, text that needs escaping, a page
// that can't open employees, the city and expenses columns).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "views/runs/rows_html.hpp"
#include "web/templates.hpp"

namespace {

using json = nlohmann::ordered_json;
using tw::views::runs::hours_rows_html;
using tw::views::runs::preview_rows_html;

// run_edit.html's {{#rows}} section as the template drew it.
const char* const ROWS_SECTION = R"TPL({{#rows}}<tr class="has-notes" id="line-{{id}}">
        <td><input type="hidden" name="{{line_marker}}" value="1"><input type="checkbox" name="{{include_name}}" value="1" aria-label="Pay {{name}}"{{#include}} checked{{/include}}></td>
        <td class="who">{{#can_open_employee}}<button type="submit" class="link" name="goto_employee" value="{{id}}">{{name}}</button>{{/can_open_employee}}{{^can_open_employee}}{{name}}{{/can_open_employee}}{{#number}}<small>#{{number}}</small>{{/number}}{{#copied_hours}}<small class="mark">hours copied</small>{{/copied_hours}}{{#copied_tips}}<small class="mark">tips copied</small>{{/copied_tips}}{{#ts_used}}<small class="mark">hours from the Timesheet</small>{{/ts_used}}</td>
        {{#hours}}<td><input class="num" name="{{field}}" value="{{value}}" inputmode="decimal" aria-label="Hours worked{{#label}}, {{label}}{{/label}}, {{name}}"{{#ts_worked}} readonly{{/ts_worked}}{{#box_error}} aria-invalid="true" aria-describedby="{{box_error_id}}"{{/box_error}}>{{#box_error}}<small class="box-error" id="{{box_error_id}}">{{box_error}}</small>{{/box_error}}</td>{{/hours}}
        <td><div class="pair"><input class="num" name="{{sick.field}}" value="{{sick.value}}" inputmode="decimal" aria-label="Sick time for {{name}}"{{#ts_sick}} readonly{{/ts_sick}}{{#sick.box_error}} aria-invalid="true" aria-describedby="{{sick.box_error_id}}"{{/sick.box_error}}>
          <select name="{{sick_unit_name}}" data-notip aria-label="Sick time unit for {{name}}"><option value="hours"{{^sick_days}} selected{{/sick_days}}>h</option><option value="days"{{#sick_days}} selected{{/sick_days}}>days</option></select></div>{{#sick.box_error}}<small class="box-error" id="{{sick.box_error_id}}">{{sick.box_error}}</small>{{/sick.box_error}}</td>
        <td><div class="pair"><input class="num" name="{{vacation.field}}" value="{{vacation.value}}" inputmode="decimal" aria-label="Vacation for {{name}}"{{#ts_vacation}} readonly{{/ts_vacation}}{{#vacation.box_error}} aria-invalid="true" aria-describedby="{{vacation.box_error_id}}"{{/vacation.box_error}}>
          <select name="{{vacation_unit_name}}" data-notip aria-label="Vacation unit for {{name}}"><option value="hours"{{^vac_days}}{{^vac_weeks}} selected{{/vac_weeks}}{{/vac_days}}>h</option><option value="days"{{#vac_days}} selected{{/vac_days}}>days</option><option value="weeks"{{#vac_weeks}} selected{{/vac_weeks}}>wk</option></select></div>{{#vacation.box_error}}<small class="box-error" id="{{vacation.box_error_id}}">{{vacation.box_error}}</small>{{/vacation.box_error}}</td>
        <td><input class="num" name="{{holiday.field}}" value="{{holiday.value}}" inputmode="decimal" aria-label="Holiday hours for {{name}}"{{#holiday.box_error}} aria-invalid="true" aria-describedby="{{holiday.box_error_id}}"{{/holiday.box_error}}>{{#holiday.box_error}}<small class="box-error" id="{{holiday.box_error_id}}">{{holiday.box_error}}</small>{{/holiday.box_error}}</td>
        <td><input class="num" name="{{bonus.field}}" value="{{bonus.value}}" inputmode="decimal" aria-label="Bonus for {{name}}"{{#bonus.box_error}} aria-invalid="true" aria-describedby="{{bonus.box_error_id}}"{{/bonus.box_error}}>{{#bonus.box_error}}<small class="box-error" id="{{bonus.box_error_id}}">{{bonus.box_error}}</small>{{/bonus.box_error}}</td>
        {{#tips_on}}<td><div class="pair">{{#tips_cash}}<label><span class="box-label">{{label}}</span><input class="num" name="{{field}}" value="{{value}}" inputmode="decimal" aria-label="Cash tips {{label}} for {{name}}"{{#box_error}} aria-invalid="true" aria-describedby="{{box_error_id}}"{{/box_error}}>{{#box_error}}<small class="box-error" id="{{box_error_id}}">{{box_error}}</small>{{/box_error}}</label>{{/tips_cash}}
          {{#tips_charged}}<label><span class="box-label">{{label}}</span><input class="num" name="{{field}}" value="{{value}}" inputmode="decimal" aria-label="Charged tips for {{name}}"{{#box_error}} aria-invalid="true" aria-describedby="{{box_error_id}}"{{/box_error}}>{{#box_error}}<small class="box-error" id="{{box_error_id}}">{{box_error}}</small>{{/box_error}}</label>{{/tips_charged}}</div></td>{{/tips_on}}
        {{#reimb_on}}<td>{{#reimb}}<div class="pair"><input class="num" name="{{miles.field}}" value="{{miles.value}}" inputmode="decimal" aria-label="Miles for {{name}}"{{#miles.box_error}} aria-invalid="true" aria-describedby="{{miles.box_error_id}}"{{/miles.box_error}}>{{#miles.box_error}}<small class="box-error" id="{{miles.box_error_id}}">{{miles.box_error}}</small>{{/miles.box_error}}<input class="num" name="{{other.field}}" value="{{other.value}}" inputmode="decimal" aria-label="Other expenses for {{name}}"{{#other.box_error}} aria-invalid="true" aria-describedby="{{other.box_error_id}}"{{/other.box_error}}>{{#other.box_error}}<small class="box-error" id="{{other.box_error_id}}">{{other.box_error}}</small>{{/other.box_error}}</div>
          <input name="{{note_name}}" value="{{note}}" maxlength="80" aria-label="What the expenses were for, {{name}}">{{/reimb}}</td>{{/reimb_on}}
      </tr>
      <tr class="row-notes"><td></td><td colspan="{{note_span}}">
        {{#leave_avail}}<span>{{leave_avail}}.</span> {{/leave_avail}}{{#day_hours}}<span>One day off = {{day_hours}} h.</span> {{/day_hours}}{{#day_varies}}<span>Days off can't be typed as days: their hours differ.</span>{{/day_varies}}
        {{#callin}}<div>{{.}}</div>{{/callin}}
        {{#copied_note}}<div>{{copied_note}}</div>{{/copied_note}}
        {{#paid_note}}<div class="warn">{{paid_note}}</div>{{/paid_note}}
        {{#ts_used}}<div>{{ts_what}} from the Timesheet; change them there. <button type="submit" class="link" formaction="{{ts_clear_action}}" formnovalidate>Clear the Timesheet days and type the hours here</button></div>{{/ts_used}}
        {{#ts_time_off}}<div class="warn">{{ts_time_off}}</div>{{/ts_time_off}}
        {{#has_paid_elsewhere}}<ul class="warn">{{#paid_elsewhere}}<li>{{.}}</li>{{/paid_elsewhere}}</ul>{{/has_paid_elsewhere}}
        {{#leave_over_holiday_ok}}<label class="check"><input type="checkbox" name="{{field}}" value="1"{{#on}} checked{{/on}}> Pay sick or vacation over a holiday anyway</label>{{/leave_over_holiday_ok}}
        {{#salary_full}}<input type="hidden" name="{{shown_field}}" value="1"><label class="check"><input type="checkbox" name="{{field}}" value="1"{{#on}} checked{{/on}}> Pay full salary this time</label>{{/salary_full}}
      </td></tr>{{/rows}})TPL";

json box(const std::string& field, const std::string& value, const std::string& label = "") {
    return {{"field", field}, {"value", value}, {"label", label}};
}

json refused(json b, const std::string& why) {
    b["box_error"] = why;
    b["box_error_id"] = "why-" + b["field"].get<std::string>();
    return b;
}

// A plain hourly line as a weekly draft shows it.
json plain_row(std::int64_t id) {
    const std::string sid = std::to_string(id);
    return {{"id", id},
            {"name", "Pat Lee"},
            {"number", ""},
            {"include", true},
            {"line_marker", "line_" + sid},
            {"include_name", "include_" + sid},
            {"hours", json::array({box("hours_wk1_" + sid, "40", "")})},
            {"sick", box("sick_hours_" + sid, "")},
            {"sick_unit_name", "sick_unit_" + sid},
            {"sick_days", false},
            {"vacation", box("vacation_hours_" + sid, "0")},
            {"vacation_unit_name", "vacation_unit_" + sid},
            {"vac_days", false},
            {"vac_weeks", false},
            {"holiday", box("holiday_hours_" + sid, "")},
            {"bonus", box("bonus_" + sid, "")},
            {"bonus_nd", box("bonus_nd_" + sid, "")},
            {"day_varies", false}};
}

std::string drawn_by_template(const json& view) {
    return tw::web::render_text(ROWS_SECTION, view);
}

TEST(HoursRowsHtml, DrawsWhatTheTemplateSectionDrew) {
    json every = plain_row(7);
    every["name"] = "O'Neil & \"Sons\" <Jr>";
    every["number"] = "E-12&";
    every["include"] = false;
    every["hours"] =
        json::array({refused(box("hours_wk1_7", "99x", "Week 1"), "Hours can't be <99x>"),
                     box("hours_wk2_7", "38.5", "Week 2")});
    every["sick"] = refused(box("sick_hours_7", "1"), "Too many");
    every["sick_days"] = true;
    every["vacation"] = refused(box("vacation_hours_7", "2"), "No & none");
    every["vac_weeks"] = true;
    every["holiday"] = refused(box("holiday_hours_7", "8"), "Holiday?");
    every["bonus"] = refused(box("bonus_7", "5"), "Bonus?");
    every["tips_cash"] = json::array({refused(box("week_tips_0_7", "10", "3/2 to 3/8"), "Tips?"),
                                      box("week_tips_1_7", "", "3/9 to 3/15")});
    every["tips_charged"] = refused(box("tips_charged_7", "4", "Charged tips"), "Charged?");
    every["reimb"] = {{"miles", refused(box("reimb_miles_7", "12"), "Miles?")},
                      {"other", refused(box("reimb_other_7", "3"), "Other?")},
                      {"note_name", "reimb_note_7"},
                      {"note", "Parts \"R\" & <us>"}};
    every["leave_over_holiday_ok"] = {{"field", "leave_over_holiday_ok_7"}, {"on", true}};
    every["salary_full"] = {
        {"field", "salary_full_ok_7"}, {"shown_field", "salary_full_shown_7"}, {"on", false}};
    every["copied_hours"] = true;
    every["copied_tips"] = true;
    every["copied_note"] = "Copied from payroll #4 & kept";
    every["paid_elsewhere"] = json::array({"Paid 3/2 by payroll #9", "Paid <3/3>"});
    every["has_paid_elsewhere"] = true;
    every["callin"] = json::array({"Called in sick 3/4", "Called in \"late\""});
    every["paid_note"] = "Salary prorated: 3 of 10 days";
    every["ts_time_off"] = "Time off left off: 8 h";
    every["ts_used"] = true;
    every["ts_worked"] = true;
    every["ts_sick"] = false;
    every["ts_vacation"] = true;
    every["ts_what"] = "Hours worked and vacation hours come";
    every["ts_clear_action"] = "/timesheet/clear?emp_id=7&start=2026-03-02";
    every["leave_avail"] = "Sick 12.5 h, vacation 1 wk available";
    every["day_hours"] = "7.5";
    every["day_varies"] = true;

    json unticked = plain_row(8);
    unticked["leave_over_holiday_ok"] = {{"field", "leave_over_holiday_ok_8"}, {"on", false}};
    unticked["salary_full"] = {
        {"field", "salary_full_ok_8"}, {"shown_field", "salary_full_shown_8"}, {"on", true}};
    unticked["vac_days"] = true;
    unticked["hours"] = json::array();
    unticked["paid_elsewhere"] = json::array();
    unticked["has_paid_elsewhere"] = false;
    unticked["tips_cash"] = json::array();

    struct Case {
        const char* what;
        bool can_open, tips_on, reimb_on;
        std::vector<json> rows;
    };
    const std::vector<Case> cases = {
        {"a plain weekly page", true, false, false, {plain_row(1), plain_row(2)}},
        {"every branch, employees openable", true, true, true, {every, unticked, plain_row(3)}},
        {"every branch, employees not openable", false, true, true, {every, unticked}},
        {"tips and expenses off", true, false, false, {every, unticked}},
        {"nobody on the payroll", true, true, true, {}},
    };
    for (const auto& c : cases) {
        json view = {{"can_open_employee", c.can_open},
                     {"tips_on", c.tips_on},
                     {"reimb_on", c.reimb_on},
                     {"note_span", 7},
                     {"rows", json::array()}};
        for (const auto& r : c.rows)
            view["rows"].push_back(r);
        const std::string want = drawn_by_template(view);
        EXPECT_EQ(hours_rows_html(view), want) << c.what;
        if (!c.rows.empty()) {
            EXPECT_NE(want.find("<tr class=\"has-notes\""), std::string::npos) << c.what;
        }
    }
}

// A page record without the grid draws none.
TEST(HoursRowsHtml, NoRowsDrawNothing) {
    EXPECT_EQ(hours_rows_html(json::object()), "");
    EXPECT_EQ(hours_rows_html(json{{"rows", json::array()}}), "");
}

// run_edit.html's {{#preview}} section of a draft as the template drew it.
const char* const PREVIEW_SECTION =
    R"TPL({{#preview}}<tr{{#has_notes}} class="has-notes"{{/has_notes}}>
        <td><strong>{{name}}</strong></td>
        <td class="money">{{hours}}</td><td class="money">{{gross}}</td><td class="money">{{fit}}</td><td class="money">{{ss}}</td><td class="money">{{medicare}}</td><td class="money">{{mi}}</td>{{#city_col}}<td class="money">{{city}}</td>{{/city_col}}<td class="money">{{deductions}}</td>{{#reimb_cols}}<td class="money">{{reimburse}}</td>{{/reimb_cols}}<td class="money"><strong>{{net}}</strong></td><td class="money">{{dd}}</td><td class="money">{{check}}</td>
      </tr>{{#has_notes}}<tr class="line-notes"><td colspan="{{preview_span}}">
          {{#block}}<div class="block">{{block}}</div>{{/block}}
          {{#warnings}}<div class="line-warn">{{.}}</div>{{/warnings}}
          {{#review}}<div class="check-this"><input type="hidden" name="{{shown_name}}" value="{{shown_value}}">{{#warnings}}<label><input type="checkbox" name="{{ack_name}}" value="{{id}}"{{#ok}} checked{{/ok}}> <span>{{text}}</span></label>{{/warnings}}
            <label><input type="checkbox" name="{{line_name}}" value="1"{{#all_ok}} checked{{/all_ok}}> <span>I checked all of these</span></label>
            <input type="text" name="{{note_name}}" value="{{note}}" maxlength="200" aria-label="Note on the checked warnings" placeholder="Note (optional)"></div>{{/review}}
      </td></tr>{{/has_notes}}{{/preview}})TPL";

// A plain line of the preview, without notes.
json plain_line(std::int64_t id) {
    const std::string sid = std::to_string(id);
    return {{"id", id},
            {"name", "Sam Roe"},
            {"hours", "78.5"},
            {"gross", "$1,648.50"},
            {"taxes", "$301.22"},
            {"fit", "$140.10"},
            {"ss", "$102.21"},
            {"medicare", "$23.90"},
            {"mi", "$65.01"},
            {"city", "$0.00"},
            {"deductions", "$0.00"},
            {"net", "$1,317.28"},
            {"dd", "$0.00"},
            {"check", "$1,317.28"},
            {"reimburse", "$0.00"},
            {"sick_balance", "3.5"},
            {"vac_balance", "0"},
            {"vac_unit", "h"},
            {"warnings", json::array()},
            {"deposits", json::array()},
            {"has_check", true},
            {"has_notes", false}};
}

TEST(PreviewRowsHtml, DrawsWhatTheTemplateSectionDrew) {
    json blocked = plain_line(7);
    blocked["name"] = "O'Neil & \"Sons\" <Jr>";
    blocked["block"] = "No tax table for <2026> & none";
    blocked["warnings"] = json::array({"Rate is 0 & \"odd\"", "Hours <over> 80"});
    blocked["has_notes"] = true;

    json reviewed = plain_line(8);
    reviewed["warnings"] = json::array({"One warning"});
    reviewed["review"] = {
        {"shown_name", "review_shown_8"},
        {"shown_value", "ab12,cd34"},
        {"ack_name", "review_ack_8"},
        {"note_name", "review_note_8"},
        {"line_name", "review_line_8"},
        {"note", "Checked with \"Pat\" & <HR>"},
        {"all_ok", false},
        {"warnings",
         json::array({{{"text", "Gross is 3 & more <times>"}, {"id", "ab12"}, {"ok", true}},
                      {{"text", "Net fell"}, {"id", "cd34"}, {"ok", false}}})}};
    reviewed["has_notes"] = true;

    json all_ticked = plain_line(9);
    all_ticked["review"] = {
        {"shown_name", "review_shown_9"},
        {"shown_value", "ef56"},
        {"ack_name", "review_ack_9"},
        {"note_name", "review_note_9"},
        {"line_name", "review_line_9"},
        {"note", ""},
        {"all_ok", true},
        {"warnings", json::array({{{"text", "Hours"}, {"id", "ef56"}, {"ok", true}}})}};
    all_ticked["has_notes"] = true;

    struct Case {
        const char* what;
        bool city_col, reimb_cols;
        std::vector<json> lines;
    };
    const std::vector<Case> cases = {
        {"plain lines", false, false, {plain_line(1), plain_line(2)}},
        {"every note, city and expenses columns", true, true, {blocked, reviewed, all_ticked}},
        {"every note, city column only", true, false, {reviewed, plain_line(3), blocked}},
        {"every note, expenses column only", false, true, {all_ticked, blocked}},
        {"no lines", true, true, {}},
    };
    for (const auto& c : cases) {
        json view = {{"city_col", c.city_col},
                     {"reimb_cols", c.reimb_cols},
                     {"preview_span", 13},
                     {"preview", json::array()}};
        for (const auto& l : c.lines)
            view["preview"].push_back(l);
        const std::string want = tw::web::render_text(PREVIEW_SECTION, view);
        EXPECT_EQ(preview_rows_html(view), want) << c.what;
        if (!c.lines.empty()) {
            EXPECT_NE(want.find("<td class=\"money\">"), std::string::npos) << c.what;
        }
    }
}

// A page record without the preview draws none.
TEST(PreviewRowsHtml, NoLinesDrawNothing) {
    EXPECT_EQ(preview_rows_html(json::object()), "");
    EXPECT_EQ(preview_rows_html(json{{"preview", json::array()}}), "");
}

} // namespace

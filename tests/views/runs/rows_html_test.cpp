// The hours grid and the draft's preview drawn straight from their typed records against the
// template sections they replaced, rendered by the template engine over the same records written
// out by the names the sections read: the same bytes for rows that take every branch (tips,
// expenses, refused boxes, ticks, notes, warnings, text that needs escaping, a page that can't
// open employees, the city and expenses columns), and the preview's amounts written as every page
// writes them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "views/runs/rows_html.hpp"
#include "web/templates.hpp"

namespace {

using json = nlohmann::ordered_json;
using namespace tw::views::runs;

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
        <td><div class="pair"><label><span class="box-label">Gift</span><input class="num" name="{{bonus.field}}" value="{{bonus.value}}" inputmode="decimal" aria-label="Gift bonus for {{name}}"{{#bonus.box_error}} aria-invalid="true" aria-describedby="{{bonus.box_error_id}}"{{/bonus.box_error}}>{{#bonus.box_error}}<small class="box-error" id="{{bonus.box_error_id}}">{{bonus.box_error}}</small>{{/bonus.box_error}}</label><label><span class="box-label">Earned</span><input class="num" name="{{bonus_nd.field}}" value="{{bonus_nd.value}}" inputmode="decimal" aria-label="Earned bonus for {{name}}"{{#bonus_nd.box_error}} aria-invalid="true" aria-describedby="{{bonus_nd.box_error_id}}"{{/bonus_nd.box_error}}>{{#bonus_nd.box_error}}<small class="box-error" id="{{bonus_nd.box_error_id}}">{{bonus_nd.box_error}}</small>{{/bonus_nd.box_error}}</label></div></td>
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

// The last member is the refusal sentence; left empty, the box counts as accepted.
GridBox box(const std::string& field, const std::string& value, const std::string& label = "") {
    return {field, value, label, ""};
}

// Works on its own copy, so it can wrap a box() call in place. The value is kept, because a
// refused box still shows what was typed.
GridBox refused(GridBox b, const std::string& why) {
    b.error = why;
    return b;
}

// A box as the template section read it: a refused one with its sentence and the sentence's id.
json box_json(const GridBox& b) {
    json out = {{"field", b.field}, {"value", b.value}, {"label", b.label}};
    // Both keys are added only for a refused box, since the section hangs the aria attributes and
    // the sentence on box_error. The id ties the two together: bonus_7 refused with "Bonus?" gets
    // "why-bonus_7" both in aria-describedby and as the id of the small element. hours_rows_html
    // has to build the same id for the bytes to match.
    if (!b.error.empty()) {
        out["box_error"] = b.error;
        out["box_error_id"] = "why-" + b.field;
    }
    return out;
}

json boxes_json(const std::vector<GridBox>& boxes) {
    // Starts as an array, so a line without boxes gives an empty list rather than null, and the
    // section repeats zero times. The boxes keep their order, which is the order of the inputs on
    // the page.
    json out = json::array();
    for (const auto& b : boxes)
        out.push_back(box_json(b));
    return out;
}

// A line as the template section read it, by the names it read.
json row_json(const HoursRow& r) {
    const std::string sid = std::to_string(r.id);
    // The keys must match the names in ROWS_SECTION. has_paid_elsewhere stands beside
    // paid_elsewhere because the list section repeats for each item, while the surrounding ul must
    // be drawn once. Inside {{#hours}} and the tips sections, {{name}} is read from the line
    // around the box, so a box must not get a name key of its own.
    json out = {{"id", r.id},
                {"name", r.name},
                {"number", r.number},
                {"include", r.include},
                {"line_marker", "line_" + sid},
                {"include_name", "include_" + sid},
                {"hours", boxes_json(r.hours)},
                {"sick", box_json(r.sick)},
                {"sick_unit_name", "sick_unit_" + sid},
                {"sick_days", r.sick_days},
                {"vacation", box_json(r.vacation)},
                {"vacation_unit_name", "vacation_unit_" + sid},
                {"vac_days", r.vac_days},
                {"vac_weeks", r.vac_weeks},
                {"holiday", box_json(r.holiday)},
                {"bonus", box_json(r.bonus)},
                {"bonus_nd", box_json(r.bonus_nd)},
                {"tips_cash", boxes_json(r.tips_cash)},
                {"copied_hours", r.copied_hours},
                {"copied_tips", r.copied_tips},
                {"copied_note", r.copied_note},
                {"paid_elsewhere", r.paid_elsewhere},
                {"has_paid_elsewhere", !r.paid_elsewhere.empty()},
                {"callin", r.callin},
                {"paid_note", r.paid_note},
                {"ts_time_off", r.ts_time_off},
                {"ts_used", r.ts_used},
                {"ts_worked", r.ts_worked},
                {"ts_sick", r.ts_sick},
                {"ts_vacation", r.ts_vacation},
                {"ts_what", r.ts_what},
                {"ts_clear_action", r.ts_clear_action},
                {"leave_avail", r.leave_avail},
                {"day_hours", r.day_hours},
                {"day_varies", r.day_varies}};
    if (!r.tips_charged.field.empty())
        out["tips_charged"] = box_json(r.tips_charged);
    // Without expenses the key is left out, but the line still gets its cell while the column is
    // on: {{#reimb_on}} holds the td and {{#reimb}} only what goes in it. That keeps the later
    // columns in place.
    if (r.reimb)
        out["reimb"] = {{"miles", box_json(r.reimb->miles)},
                        {"other", box_json(r.reimb->other)},
                        {"note_name", r.reimb->note_name},
                        {"note", r.reimb->note}};
    // Only the field and the tick are passed on, since this part of the section has no hidden
    // shown_field input.
    if (r.leave_over_holiday_ok)
        out["leave_over_holiday_ok"] = {{"field", r.leave_over_holiday_ok->field},
                                        {"on", r.leave_over_holiday_ok->on}};
    // A browser sends nothing for an unticked checkbox. The hidden shown_field input is sent
    // either way, so the form can tell a tick taken off from a tick that wasn't on the page.
    if (r.salary_full)
        out["salary_full"] = {{"field", r.salary_full->field},
                              {"shown_field", r.salary_full->shown_field},
                              {"on", r.salary_full->on}};
    return out;
}

// A plain hourly line as a weekly draft shows it.
HoursRow plain_row(std::int64_t id) {
    const std::string sid = std::to_string(id);
    // Members not set below keep the defaults of HoursRow. Tests start from this line and change
    // only what they are about.
    HoursRow r;
    r.id = id;
    r.name = "Pat Lee";
    r.include = true;
    // The label is empty, so the aria-label goes from "Hours worked" straight to the name, with no
    // week between them.
    r.hours = {box("hours_wk1_" + sid, "40", "")};
    r.sick = box("sick_hours_" + sid, "");
    // A typed "0" beside the empty sick box: each has to be written as it stands, neither dropping
    // the zero nor putting one in the empty box.
    r.vacation = box("vacation_hours_" + sid, "0");
    r.holiday = box("holiday_hours_" + sid, "");
    r.bonus = box("bonus_" + sid, "");
    r.bonus_nd = box("bonus_nd_" + sid, "");
    return r;
}

// The same lines are drawn twice, by the template and by hours_rows_html, and compared as whole
// texts. Spaces and line breaks count too, so a change to the grid's markup has to be made both in
// the function and in ROWS_SECTION.
TEST(HoursRowsHtml, DrawsWhatTheTemplateSectionDrew) {
    // Takes the branches that add something to a line. The field names are written out with 7 and
    // have to agree with the id given here.
    HoursRow every = plain_row(7);
    // The name lands both in text and inside quoted attributes such as aria-label, so the
    // apostrophe, ampersand, quotes and angle brackets have to be escaped the template's way in
    // both places.
    every.name = "O'Neil & \"Sons\" <Jr>";
    every.number = "E-12&";
    every.include = false;
    // A refused box followed by an accepted one in the same list: the sentence and the aria
    // attributes of the first must not carry over to the second. The labels bring in the ", Week
    // 1" part of the aria-label.
    every.hours = {refused(box("hours_wk1_7", "99x", "Week 1"), "Hours can't be <99x>"),
                   box("hours_wk2_7", "38.5", "Week 2")};
    every.sick = refused(box("sick_hours_7", "1"), "Too many");
    every.sick_days = true;
    every.vacation = refused(box("vacation_hours_7", "2"), "No & none");
    every.vac_weeks = true;
    every.holiday = refused(box("holiday_hours_7", "8"), "Holiday?");
    every.bonus = refused(box("bonus_7", "5"), "Bonus?");
    every.bonus_nd = refused(box("bonus_nd_7", "100x"), "Earned?");
    // As with the hours, a refused box comes before an accepted one, and the second is empty.
    every.tips_cash = {refused(box("week_tips_0_7", "10", "3/2 to 3/8"), "Tips?"),
                       box("week_tips_1_7", "", "3/9 to 3/15")};
    every.tips_charged = refused(box("tips_charged_7", "4", "Charged tips"), "Charged?");
    every.reimb = GridExpenses{refused(box("reimb_miles_7", "12"), "Miles?"),
                               refused(box("reimb_other_7", "3"), "Other?"), "reimb_note_7",
                               "Parts \"R\" & <us>"};
    every.leave_over_holiday_ok = GridTick{"leave_over_holiday_ok_7", "", true};
    every.salary_full = GridTick{"salary_full_ok_7", "salary_full_shown_7", false};
    every.copied_hours = true;
    every.copied_tips = true;
    every.copied_note = "Copied from payroll #4 & kept";
    // Two entries make two list items inside a single ul, and the second has angle brackets to
    // escape.
    every.paid_elsewhere = {"Paid 3/2 by payroll #9", "Paid <3/3>"};
    every.callin = {"Called in sick 3/4", "Called in \"late\""};
    every.paid_note = "Salary prorated: 3 of 10 days";
    every.ts_time_off = "Time off left off: 8 h";
    every.ts_used = true;
    every.ts_worked = true;
    // Off while worked hours and vacation are on: each flag makes only its own boxes readonly, so
    // the sick box between them stays open for typing.
    every.ts_sick = false;
    every.ts_vacation = true;
    every.ts_what = "Hours worked and vacation hours come";
    // The ampersands in this address stand inside a formaction attribute, so they have to be
    // escaped as the template does it.
    every.ts_clear_action = "/timesheet/clear?emp_id=7&start=2026-03-02";
    every.leave_avail = "Sick 12.5 h, vacation 1 wk available";
    every.day_hours = "7.5";
    // Set together with day_hours. The section tests the two separately, so both sentences are
    // drawn, one after the other.
    every.day_varies = true;

    // The counterpart of the line above: ticks the other way round, vacation in days, and no
    // notes, expenses or refused boxes.
    HoursRow unticked = plain_row(8);
    unticked.leave_over_holiday_ok = GridTick{"leave_over_holiday_ok_8", "", false};
    unticked.salary_full = GridTick{"salary_full_ok_8", "salary_full_shown_8", true};
    unticked.vac_days = true;
    // Without hours boxes the line has no hours cells at all, rather than an empty one.
    unticked.hours.clear();
    unticked.tips_charged = box("tips_charged_8", "", "Charged tips");

    // The three switches belong to the whole page, not to a line, so each case gives them once for
    // all its rows.
    struct Case {
        const char* what;
        bool can_open, tips_on, reimb_on;
        std::vector<HoursRow> rows;
    };
    // The rows with tips and expenses come back with both columns off: the page's switch decides,
    // and what the lines hold must then stay undrawn. The other way round, plain_row(3) has
    // neither while both columns are on, so its cells are drawn without boxes. When employees
    // can't be opened, the name is plain text instead of a button.
    const std::vector<Case> cases = {
        {"a plain weekly page", true, false, false, {plain_row(1), plain_row(2)}},
        {"every branch, employees openable", true, true, true, {every, unticked, plain_row(3)}},
        {"every branch, employees not openable", false, true, true, {every, unticked}},
        {"tips and expenses off", true, false, false, {every, unticked}},
        {"nobody on the payroll", true, true, true, {}},
    };
    for (const auto& c : cases) {
        // The switches and the span sit outside the rows, and the section reaches them from inside
        // a row by looking outward. A key of the same name in row_json would hide them. The span
        // of 7 must equal the last option passed to hours_rows_html below.
        json view = {{"can_open_employee", c.can_open},
                     {"tips_on", c.tips_on},
                     {"reimb_on", c.reimb_on},
                     {"note_span", 7},
                     {"rows", json::array()}};
        for (const auto& r : c.rows)
            view["rows"].push_back(row_json(r));
        const std::string want = tw::web::render_text(ROWS_SECTION, view);
        EXPECT_EQ(hours_rows_html(c.rows, {c.can_open, c.tips_on, c.reimb_on, 7}), want) << c.what;
        // Two empty texts would also be equal. Looking for a row in the template's output shows
        // that the section really drew something; the case without rows is left out because there
        // empty is right.
        if (!c.rows.empty()) {
            EXPECT_NE(want.find("<tr class=\"has-notes\""), std::string::npos) << c.what;
        }
    }
}

// Each line has both bonus boxes: the gift bonus, and the earned bonus that raises the overtime
// rate, named so that the page's save reads them.
TEST(HoursRowsHtml, EachLineHasAGiftAndAnEarnedBonusBox) {
    HoursRow r = plain_row(4);
    // Only the earned bonus is filled, so boxes that changed places or values would show.
    r.bonus_nd = box("bonus_nd_4", "100");
    const std::string html = hours_rows_html({r}, {true, false, false, 7});
    // Name, value and aria-label are looked for as one unbroken piece, which proves that they
    // belong to the same input.
    EXPECT_NE(
        html.find(
            R"(name="bonus_4" value="" inputmode="decimal" aria-label="Gift bonus for Pat Lee")"),
        std::string::npos);
    EXPECT_NE(
        html.find(
            R"(name="bonus_nd_4" value="100" inputmode="decimal" aria-label="Earned bonus for Pat Lee")"),
        std::string::npos);
}

// A payroll without lines draws no grid.
TEST(HoursRowsHtml, NoRowsDrawNothing) {
    // With each switch on, the columns alone must still produce nothing.
    EXPECT_EQ(hours_rows_html({}, {true, true, true, 7}), "");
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
PreviewLine plain_line(std::int64_t id) {
    // has_notes isn't set here, and the section opens the second table row on that flag alone. A
    // test that adds a block, warnings or a review has to set it too, or none of them is drawn.
    PreviewLine l;
    l.id = id;
    l.name = "Sam Roe";
    l.hours = "78.5";
    l.gross = 1648.5;
    l.taxes = 301.22;
    l.fit = 140.1;
    l.ss = 102.21;
    l.medicare = 23.9;
    l.mi = 65.01;
    l.net = 1317.28;
    // The check equals the net, so nothing is left for direct deposit.
    l.check = 1317.28;
    l.sick_balance = "3.5";
    l.vac_balance = "0";
    l.vac_unit = "h";
    l.has_check = true;
    return l;
}

// Here the view comes from preview_json, not from a converter in this test, so the amounts reach
// the template already written as text. What that text must be is spelled out in
// FiguresAreWrittenAsEveryPageWritesAnAmount. The 13 must equal the last option passed to
// preview_rows_html; it is the number of cells with both optional columns on, and the cases keep
// it when a column is off.
json preview_view(const std::vector<PreviewLine>& lines, bool city_col, bool reimb_cols) {
    return {{"city_col", city_col},
            {"reimb_cols", reimb_cols},
            {"preview_span", 13},
            {"preview", preview_json(lines)}};
}

// As with the hours grid, both drawings are compared byte for byte, so PREVIEW_SECTION and
// preview_rows_html have to change together. The three lines with notes cover a block with plain
// warnings, a review partly ticked and a review fully ticked.
TEST(PreviewRowsHtml, DrawsWhatTheTemplateSectionDrew) {
    PreviewLine blocked = plain_line(7);
    blocked.name = "O'Neil & \"Sons\" <Jr>";
    // A block and warnings without a review: the notes row has the block first, then one line for
    // each warning, and no checkboxes.
    blocked.block = "No tax table for <2026> & none";
    blocked.warnings = {"Rate is 0 & \"odd\"", "Hours <over> 80"};
    blocked.has_notes = true;

    PreviewLine reviewed = plain_line(8);
    reviewed.warnings = {"One warning"};
    // The review has a warnings list of its own, and inside {{#review}} the section reads that
    // one, not the line's. "ab12,cd34" joins the ids of its two warnings with a comma. The first
    // is ticked and the second isn't, so the tick for all of them stays off.
    reviewed.review =
        PreviewReview{"review_shown_8",
                      "ab12,cd34",
                      "review_ack_8",
                      "review_note_8",
                      "review_line_8",
                      "Checked with \"Pat\" & <HR>",
                      false,
                      {{"Gross is 3 & more <times>", "ab12", true}, {"Net fell", "cd34", false}}};
    reviewed.has_notes = true;

    PreviewLine all_ticked = plain_line(9);
    // The only warning is ticked, so the tick for all of them is on as well. The note is empty,
    // but its input is still drawn, with an empty value.
    all_ticked.review =
        PreviewReview{"review_shown_9", "ef56", "review_ack_9", "review_note_9",
                      "review_line_9",  "",     true,           {{"Hours", "ef56", true}}};
    all_ticked.has_notes = true;

    struct Case {
        const char* what;
        bool city_col, reimb_cols;
        std::vector<PreviewLine> lines;
    };
    // The cases run through no optional column, both, and each alone, so the city and expenses
    // cells have to come and go independently. plain_line(3) stands between two lines with notes
    // and must get neither the class nor a notes row from its neighbours.
    const std::vector<Case> cases = {
        {"plain lines", false, false, {plain_line(1), plain_line(2)}},
        {"every note, city and expenses columns", true, true, {blocked, reviewed, all_ticked}},
        {"every note, city column only", true, false, {reviewed, plain_line(3), blocked}},
        {"every note, expenses column only", false, true, {all_ticked, blocked}},
        {"no lines", true, true, {}},
    };
    for (const auto& c : cases) {
        const std::string want =
            tw::web::render_text(PREVIEW_SECTION, preview_view(c.lines, c.city_col, c.reimb_cols));
        EXPECT_EQ(preview_rows_html(c.lines, {c.city_col, c.reimb_cols, 13}), want) << c.what;
        // Keeps a template that drew nothing from passing by matching an equally empty result.
        if (!c.lines.empty()) {
            EXPECT_NE(want.find("<td class=\"money\">"), std::string::npos) << c.what;
        }
    }
}

// Each figure is written as every page writes an amount: cents half up on the amount as typed,
// thousands grouped, the minus before the dollar sign, never a negative zero.
TEST(PreviewRowsHtml, FiguresAreWrittenAsEveryPageWritesAnAmount) {
    PreviewLine l = plain_line(4);
    l.gross = 1234567.891;
    // As a double, 2.675 lies slightly below its decimal value, so rounding the stored number
    // would give 2.67. Going by the amount as typed gives $2.68; the 1.005 for the city is the
    // same case and gives $1.01.
    l.fit = 2.675;
    l.ss = -12.5;
    // Rounds to zero cents and has to lose its minus: $0.00, not -$0.00.
    l.medicare = -0.001;
    // This one is exact in binary, so it is a true half. Half up gives $0.13, where rounding
    // halves to the even digit would give $0.12.
    l.mi = 0.125;
    l.city = 1.005;
    l.deductions = 0;
    // The rounding carries through all the digits to 1000, and the comma has to be placed after
    // that: $1,000.00.
    l.reimburse = 999.995;
    // A sum of doubles may carry a tiny binary remainder; the cell must still read $3,345.60.
    l.net = 1000.1 + 2345.5;
    l.dd = 0.5;
    // The minus and the grouping together: the sign goes before the dollar sign, the comma after
    // the thousands, -$1,234.50.
    l.check = -1234.5;
    // Both optional columns are on, so the city and expenses figures have cells to appear in.
    const std::string got = preview_rows_html({l}, {true, true, 13});
    // The cells are looked for as one unbroken piece, so their order is checked along with the
    // figures. The hours come first and are text, written as given and without a dollar sign.
    const std::string want_cells =
        "<td class=\"money\">78.5</td><td class=\"money\">$1,234,567.89</td>"
        "<td class=\"money\">$2.68</td><td class=\"money\">-$12.50</td>"
        "<td class=\"money\">$0.00</td><td class=\"money\">$0.13</td>"
        "<td class=\"money\">$1.01</td><td class=\"money\">$0.00</td>"
        "<td class=\"money\">$1,000.00</td><td class=\"money\"><strong>$3,345.60</strong></td>"
        "<td class=\"money\">$0.50</td><td class=\"money\">-$1,234.50</td>";
    EXPECT_NE(got.find(want_cells), std::string::npos) << got;
}

// A payroll without lines draws no preview.
TEST(PreviewRowsHtml, NoLinesDrawNothing) {
    EXPECT_EQ(preview_rows_html({}, {true, true, 13}), "");
    // An empty array, not null: the two don't compare equal in this JSON library.
    EXPECT_EQ(preview_json({}), json::array());
}

} // namespace

/*
 * Writes the rows of the hours grid and of the paycheck preview as HTML, and the same preview as
 * JSON. The small helpers append to one growing string, so a row's markup comes out strictly in
 * the order of the calls, and a tag opened by one call is closed by a later one. Text from the
 * data is escaped through put, or once beforehand for the employee's name; the fixed markup goes
 * in as it is. Each employee gets a main row, with a second row for notes: always in the grid,
 * only when there are any in the preview. Optional columns depend on the column settings passed
 * in, which must agree with the table's header and with the spans.
 */
#include "views/runs/rows_html.hpp"

#include <charconv>
#include <string_view>

#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/leave/holiday_overlap.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;

// Text as the templates write {{name}}: escaped.
void put(std::string& out, std::string_view text) {
    text::append_escaped_html(out, text);
}

// The largest value has 20 digits, so 24 characters always do and the result needs no error check.
// A plain int would fit this overload and the signed one equally well and not compile, so callers
// pass or cast to one of the two exact types.
void put_number(std::string& out, std::uint64_t n) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

// A negative number needs at most 20 characters, its sign included.
void put_number(std::string& out, std::int64_t n) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

// A field a line's id names: "include_7".
void put_named(std::string& out, std::string_view stem, std::int64_t id) {
    out += stem;
    out += '_';
    put_number(out, id);
}

// An amount as every page writes it; its characters need no escaping.
void put_dollars(std::string& out, double amount) {
    out += money::dollars(amount);
}

// Appends without escaping, so it is meant for fixed markup and not for text from the data.
void put_if(std::string& out, bool on, std::string_view text) {
    if (on)
        out += text;
}

// The id of a refused box's sentence, which its input names.
void put_error_id(std::string& out, const GridBox& b) {
    out += "why-";
    put(out, b.field);
}

// Goes inside the input tag and names an element that box_error_note writes. Both do nothing on an
// empty error, so a box drawn with num_box needs its box_error_note as well, or the input refers
// to an id that isn't on the page.
void box_error_attrs(std::string& out, const GridBox& b) {
    if (b.error.empty())
        return;
    out += " aria-invalid=\"true\" aria-describedby=\"";
    put_error_id(out, b);
    out += '"';
}

// Kept apart from num_box so that the caller decides where the sentence stands: for sick time and
// vacation it comes after the unit list and the closed pair, not between box and unit.
void box_error_note(std::string& out, const GridBox& b) {
    if (b.error.empty())
        return;
    out += "<small class=\"box-error\" id=\"";
    put_error_id(out, b);
    out += "\">";
    put(out, b.error);
    out += "</small>";
}

// A number box of the grid up to its closing '>': `label` draws its spoken name, `readonly`
// whether it is shown rather than typed.
template <class Label>
void num_box(std::string& out, const GridBox& b, Label&& label, bool readonly = false) {
    // The label is a callable that writes straight into `out` in the middle of an attribute, which
    // spares a temporary string per box. Whatever it writes must already be escaped, and it must
    // not write anywhere else.
    out += "<input class=\"num\" name=\"";
    put(out, b.field);
    out += "\" value=\"";
    put(out, b.value);
    out += "\" inputmode=\"decimal\" aria-label=\"";
    label();
    out += '"';
    // A read-only box is still sent with the form, which a disabled one would not be.
    put_if(out, readonly, " readonly");
    box_error_attrs(out, b);
    out += '>';
}

void around(std::string& out, const std::string& text, std::string_view open,
            std::string_view close) {
    // Empty text writes no tags either, so callers can pass optional notes without testing them.
    if (text.empty())
        return;
    out += open;
    put(out, text);
    out += close;
}

void around(std::string& out, const std::vector<std::string>& texts, std::string_view open,
            std::string_view close) {
    // An empty list writes nothing, but an empty entry within a list still gets its tags, unlike
    // the single text above.
    for (const auto& t : texts) {
        out += open;
        put(out, t);
        out += close;
    }
}

// `name` is the line's name, escaped once for its many spoken labels.
void one_row(std::string& out, const HoursRow& r, const std::string& name,
             const GridColumns& cols) {
    // A box's spoken name: `head` then the employee's name.
    const auto for_name = [&](std::string_view head) {
        // `head` is copied because it is a parameter that ends with this call, while the returned
        // function runs later. `out` and `name` are held by reference and outlive it within
        // one_row. The name is appended as it is, since escaping it again would show the entities.
        return [&out, &name, head] {
            out += head;
            out += name;
        };
    };
    out += "<tr class=\"has-notes\" id=\"line-";
    put_number(out, r.id);
    // An unticked checkbox sends nothing at all. The hidden "line_7" is sent either way, which
    // lets the receiver tell an employee who was unticked from one who wasn't on the page.
    out += "\">\n        <td><input type=\"hidden\" name=\"";
    put_named(out, "line", r.id);
    out += "\" value=\"1\"><input type=\"checkbox\" name=\"";
    put_named(out, "include", r.id);
    out += "\" value=\"1\" aria-label=\"Pay ";
    out += name;
    out += '"';
    put_if(out, r.include, " checked");
    out += "></td>\n        <td class=\"who\">";
    // The name is a submit button rather than a link, so a click sends the form, with what was
    // typed in it, along with the employee's id.
    if (cols.can_open_employee) {
        out += "<button type=\"submit\" class=\"link\" name=\"goto_employee\" value=\"";
        put_number(out, r.id);
        out += "\">";
        out += name;
        out += "</button>";
    } else {
        out += name;
    }
    around(out, r.number, "<small>#", "</small>");
    put_if(out, r.copied_hours, "<small class=\"mark\">hours copied</small>");
    put_if(out, r.copied_tips, "<small class=\"mark\">tips copied</small>");
    put_if(out, r.ts_used, "<small class=\"mark\">hours from the Timesheet</small>");
    out += "</td>\n        ";
    // One cell for each entry, so every row needs as many hours boxes as the header has hours
    // columns. A box labelled "A" for Ann Lee is spoken as "Hours worked, A, Ann Lee"; without a
    // label it is "Hours worked, Ann Lee".
    for (const auto& b : r.hours) {
        out += "<td>";
        num_box(
            out, b,
            [&] {
                out += "Hours worked";
                if (!b.label.empty()) {
                    out += ", ";
                    put(out, b.label);
                }
                out += ", ";
                out += name;
            },
            r.ts_worked);
        box_error_note(out, b);
        out += "</td>";
    }
    out += "\n        <td><div class=\"pair\">";
    // Hours, sick time and vacation each have their own flag for being read-only, so one can be
    // locked while the others are still typed.
    num_box(out, r.sick, for_name("Sick time for "), r.ts_sick);
    out += "\n          <select name=\"";
    put_named(out, "sick_unit", r.id);
    out += "\" data-notip aria-label=\"Sick time unit for ";
    out += name;
    out += "\"><option value=\"hours\"";
    put_if(out, !r.sick_days, " selected");
    out += ">h</option><option value=\"days\"";
    put_if(out, r.sick_days, " selected");
    out += ">days</option></select></div>";
    box_error_note(out, r.sick);
    out += "</td>\n        <td><div class=\"pair\">";
    num_box(out, r.vacation, for_name("Vacation for "), r.ts_vacation);
    out += "\n          <select name=\"";
    put_named(out, "vacation_unit", r.id);
    out += "\" data-notip aria-label=\"Vacation unit for ";
    out += name;
    out += "\"><option value=\"hours\"";
    // Hours is the choice when neither of the other units is set.
    put_if(out, !r.vac_days && !r.vac_weeks, " selected");
    out += ">h</option><option value=\"days\"";
    put_if(out, r.vac_days, " selected");
    out += ">days</option><option value=\"weeks\"";
    put_if(out, r.vac_weeks, " selected");
    out += ">wk</option></select></div>";
    box_error_note(out, r.vacation);
    out += "</td>\n        <td>";
    num_box(out, r.holiday, for_name("Holiday hours for "));
    box_error_note(out, r.holiday);
    // The two bonuses share a column, each under its label, as the tips do: at a laptop's width
    // they stand one above the other and the columns after them stay in view.
    out += "</td>\n        <td><div class=\"pair\"><label><span class=\"box-label\">Gift</span>";
    num_box(out, r.bonus, for_name("Gift bonus for "));
    box_error_note(out, r.bonus);
    out += "</label><label><span class=\"box-label\">Earned</span>";
    num_box(out, r.bonus_nd, for_name("Earned bonus for "));
    box_error_note(out, r.bonus_nd);
    out += "</label></div></td>\n        ";
    // When tips are off the cell itself is left out, not just emptied, so the header has to drop
    // the column too.
    if (cols.tips_on) {
        out += "<td><div class=\"pair\">";
        for (const auto& b : r.tips_cash) {
            out += "<label><span class=\"box-label\">";
            put(out, b.label);
            out += "</span>";
            num_box(out, b, [&] {
                out += "Cash tips ";
                put(out, b.label);
                out += " for ";
                out += name;
            });
            box_error_note(out, b);
            out += "</label>";
        }
        out += "\n          ";
        // An empty field name means this employee has no box for charged tips.
        if (!r.tips_charged.field.empty()) {
            out += "<label><span class=\"box-label\">";
            put(out, r.tips_charged.label);
            out += "</span>";
            num_box(out, r.tips_charged, for_name("Charged tips for "));
            box_error_note(out, r.tips_charged);
            out += "</label>";
        }
        out += "</div></td>";
    }
    out += "\n        ";
    if (cols.reimb_on) {
        out += "<td>";
        // The cell around this is written even for an employee without expense boxes; otherwise
        // the rest of the row would shift out of its columns.
        if (r.reimb) {
            out += "<div class=\"pair\">";
            num_box(out, r.reimb->miles, for_name("Miles for "));
            box_error_note(out, r.reimb->miles);
            num_box(out, r.reimb->other, for_name("Other expenses for "));
            box_error_note(out, r.reimb->other);
            out += "</div>\n          <input name=\"";
            put(out, r.reimb->note_name);
            out += "\" value=\"";
            put(out, r.reimb->note);
            out += "\" maxlength=\"80\" aria-label=\"What the expenses were for, ";
            out += name;
            out += "\">";
        }
        out += "</td>";
    }
    // The notes row starts with one empty cell, so the span has to cover all the columns but the
    // first. With two hours columns, tips on and expenses off there are 9 columns: Pay, name, 2
    // hours, sick, vacation, holiday, bonus and tips. The span is then 8.
    out += "\n      </tr>\n      <tr class=\"row-notes\"><td></td><td colspan=\"";
    put_number(out, std::uint64_t(cols.note_span));
    out += "\">\n        ";
    around(out, r.leave_avail, "<span>", ".</span> ");
    around(out, r.day_hours, "<span>One day off = ", " h.</span> ");
    put_if(out, r.day_varies, "<span>Days off can't be typed as days: their hours differ.</span>");
    out += "\n        ";
    around(out, r.callin, "<div>", "</div>");
    out += "\n        ";
    around(out, r.copied_note, "<div>", "</div>");
    out += "\n        ";
    around(out, r.paid_note, "<div class=\"warn\">", "</div>");
    out += "\n        ";
    // formaction sends the same form to another address for this button alone, and formnovalidate
    // lets it go even when a box wouldn't pass the browser's checks.
    if (r.ts_used) {
        out += "<div>";
        put(out, r.ts_what);
        out += " from the Timesheet; change them there. <button type=\"submit\" class=\"link\" "
               "formaction=\"";
        put(out, r.ts_clear_action);
        out += "\" formnovalidate>Clear the Timesheet days and type the hours here</button></div>";
    }
    out += "\n        ";
    around(out, r.ts_time_off, "<div class=\"warn\">", "</div>");
    out += "\n        ";
    // Tested here because the list tag is written outside the helper; without the test an empty
    // list would be left on the page.
    if (!r.paid_elsewhere.empty()) {
        out += "<ul class=\"warn\">";
        around(out, r.paid_elsewhere, "<li>", "</li>");
        out += "</ul>";
    }
    out += "\n        ";
    if (const auto& t = r.leave_over_holiday_ok) {
        out += "<label class=\"check\"><input type=\"checkbox\" name=\"";
        put(out, t->field);
        out += "\" value=\"1\"";
        put_if(out, t->on, " checked");
        out += "> ";
        out += engine::PAY_OVER_HOLIDAY_TICK; // plain words: nothing to escape
        out += "</label>";
    }
    out += "\n        ";
    // The hidden field goes out whenever the tick was offered, so an unticked box can be told from
    // one that wasn't shown.
    if (const auto& t = r.salary_full) {
        out += "<input type=\"hidden\" name=\"";
        put(out, t->shown_field);
        out += "\" value=\"1\"><label class=\"check\"><input type=\"checkbox\" name=\"";
        put(out, t->field);
        out += "\" value=\"1\"";
        put_if(out, t->on, " checked");
        out += "> Pay full salary this time</label>";
    }
    out += "\n      </td></tr>";
}

void money_cell(std::string& out, double amount) {
    out += "<td class=\"money\">";
    put_dollars(out, amount);
    out += "</td>";
}

// has_notes decides alone whether the second row is written. A block, a warning or a review on a
// line without it would not appear, so whoever fills the line must set it with them.
void one_preview_line(std::string& out, const PreviewLine& l, const PreviewColumns& cols) {
    out += "<tr";
    put_if(out, l.has_notes, " class=\"has-notes\"");
    out += ">\n        <td><strong>";
    put(out, l.name);
    out += "</strong></td>\n        <td class=\"money\">";
    put(out, l.hours);
    out += "</td>";
    // The order in this list is the order of the columns; changing it puts amounts under the wrong
    // headings.
    for (const double amount : {l.gross, l.fit, l.ss, l.medicare, l.mi})
        money_cell(out, amount);
    if (cols.city_col)
        money_cell(out, l.city);
    money_cell(out, l.deductions);
    if (cols.reimb_cols)
        money_cell(out, l.reimburse);
    out += "<td class=\"money\"><strong>";
    put_dollars(out, l.net);
    out += "</strong></td>";
    money_cell(out, l.dd);
    money_cell(out, l.check);
    out += "\n      </tr>";
    if (!l.has_notes)
        return;
    // This row has no empty first cell, so the span covers the full width: 11 columns, plus one
    // for the city and one for reimbursements when those are on.
    out += "<tr class=\"line-notes\"><td colspan=\"";
    put_number(out, std::uint64_t(cols.preview_span));
    out += "\">\n          ";
    around(out, l.block, "<div class=\"block\">", "</div>");
    out += "\n          ";
    around(out, l.warnings, "<div class=\"line-warn\">", "</div>");
    out += "\n          ";
    if (const auto& rv = l.review) {
        // Sends back with the form what the page showed when it was drawn, next to the ticks made
        // on it.
        out += "<div class=\"check-this\"><input type=\"hidden\" name=\"";
        put(out, rv->shown_name);
        out += "\" value=\"";
        put(out, rv->shown_value);
        out += "\">";
        // These boxes all share one name and differ by value, so the form sends the id of each
        // ticked warning and nothing for the others.
        for (const auto& w : rv->warnings) {
            out += "<label><input type=\"checkbox\" name=\"";
            put(out, rv->ack_name);
            out += "\" value=\"";
            put(out, w.id);
            out += '"';
            put_if(out, w.ok, " checked");
            out += "> <span>";
            put(out, w.text);
            out += "</span></label>";
        }
        // This tick has a field name of its own. Nothing in this markup ties it to the single
        // ones, so the receiver gets both kinds and must combine them.
        out += "\n            <label><input type=\"checkbox\" name=\"";
        put(out, rv->line_name);
        out += "\" value=\"1\"";
        put_if(out, rv->all_ok, " checked");
        out += "> <span>I checked all of these</span></label>\n            <input "
               "type=\"text\" name=\"";
        put(out, rv->note_name);
        out += "\" value=\"";
        put(out, rv->note);
        out += "\" maxlength=\"200\" aria-label=\"Note on the checked warnings\" "
               "placeholder=\"Note (optional)\"></div>";
    }
    out += "\n      </td></tr>";
}

} // namespace

std::string hours_rows_html(const std::vector<HoursRow>& rows, const GridColumns& columns) {
    std::string out;
    // A rough size per row to avoid repeated growth, not a limit: a longer row simply makes the
    // string grow.
    out.reserve(rows.size() * 4096);
    std::string name;
    for (const auto& r : rows) {
        // The buffer is reused from row to row; without the clear, each name would be added to the
        // ones before it.
        name.clear();
        text::append_escaped_html(name, r.name);
        one_row(out, r, name, columns);
    }
    return out;
}

std::string preview_rows_html(const std::vector<PreviewLine>& lines,
                              const PreviewColumns& columns) {
    std::string out;
    out.reserve(lines.size() * 1024);
    for (const auto& l : lines)
        one_preview_line(out, l, columns);
    return out;
}

// Amounts are written as the same text the table shows, so a reader of the JSON has no rounding to
// do. Names, warnings and notes go in unescaped, unlike in the HTML, so code that puts them into a
// page has to escape them itself.
json preview_json(const std::vector<PreviewLine>& lines) {
    json out = json::array();
    for (const auto& l : lines) {
        // Made an array from the start, so a line without deposits gives an empty list and not
        // null.
        json deposits = json::array();
        for (const auto& d : l.deposits)
            deposits.push_back({{"account", d.account}, {"amount", money::dollars(d.amount)}});
        json p = {{"id", l.id},
                  {"name", l.name},
                  {"hours", l.hours},
                  {"gross", money::dollars(l.gross)},
                  {"taxes", money::dollars(l.taxes)},
                  {"fit", money::dollars(l.fit)},
                  {"ss", money::dollars(l.ss)},
                  {"medicare", money::dollars(l.medicare)},
                  {"mi", money::dollars(l.mi)},
                  {"city", money::dollars(l.city)},
                  {"deductions", money::dollars(l.deductions)},
                  {"net", money::dollars(l.net)},
                  {"dd", money::dollars(l.dd)},
                  {"check", money::dollars(l.check)},
                  {"reimburse", money::dollars(l.reimburse)},
                  {"sick_balance", l.sick_balance},
                  {"vac_balance", l.vac_balance},
                  {"vac_unit", l.vac_unit}};
        // "block" and "review" are present only when the line has them, so a reader must test for
        // the key. "warnings" and "deposits" are always there, even when empty.
        if (!l.block.empty())
            p["block"] = l.block;
        p["warnings"] = l.warnings;
        p["deposits"] = std::move(deposits);
        p["has_check"] = l.has_check;
        if (const auto& rv = l.review) {
            json ws = json::array();
            for (const auto& w : rv->warnings)
                ws.push_back({{"text", w.text}, {"id", w.id}, {"ok", w.ok}});
            // `ws` is moved into the object and is not to be used afterwards; `deposits` and `p`
            // are handed over the same way.
            p["review"] = {{"shown_name", rv->shown_name}, {"shown_value", rv->shown_value},
                           {"ack_name", rv->ack_name},     {"note_name", rv->note_name},
                           {"line_name", rv->line_name},   {"note", rv->note},
                           {"all_ok", rv->all_ok},         {"warnings", std::move(ws)}};
        }
        p["has_notes"] = l.has_notes;
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace tw::views::runs

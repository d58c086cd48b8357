#include "views/runs/rows_html.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text.hpp"
#include "engine/leave/holiday_overlap.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;

// The names in reach where the grid is drawn, innermost last, found as the templates find them: a
// name the innermost record lacks is looked for in the ones around it, and a dotted name is
// followed from the first record that has all of it.
class Scope {
public:
    // The view's own names are indexed: most names a row lacks are looked for there, once per
    // box of every row, and the view has a hundred of them.
    explicit Scope(const json& root) {
        items_.push_back(&root);
        if (root.is_object()) {
            root_names_.reserve(root.size());
            for (auto it = root.begin(); it != root.end(); ++it)
                root_names_.emplace(std::string_view(it.key()), &it.value());
        }
    }

    const json* get(std::string_view name) const {
        if (name == ".")
            return items_.back();
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
            const json* v = *it;
            std::string_view rest = name;
            bool first = true;
            while (v) {
                const std::size_t dot = rest.find('.');
                v = first && v == items_.front() ? root_member(rest.substr(0, dot))
                                                 : member(*v, rest.substr(0, dot));
                first = false;
                if (dot == std::string_view::npos)
                    break;
                rest.remove_prefix(dot + 1);
            }
            if (v)
                return v;
        }
        return nullptr;
    }

    // Draws `body` as a section over `name` draws it: once per item of a list, once with the
    // value in reach for any other true value, never for a false one.
    template <class Body> void section(std::string_view name, Body&& body) {
        const json* v = get(name);
        if (!truthy(v))
            return;
        if (v->is_array()) {
            for (const auto& item : *v) {
                items_.push_back(&item);
                body();
                items_.pop_back();
            }
            return;
        }
        items_.push_back(v);
        body();
        items_.pop_back();
    }

    template <class Body> void inverted(std::string_view name, Body&& body) {
        if (!truthy(get(name)))
            body();
    }

    // {{name}}: text and numbers, escaped; anything else draws nothing.
    void put(std::string& out, std::string_view name) const {
        const json* v = get(name);
        if (!v)
            return;
        if (v->is_string())
            text::append_escaped_html(out, v->get_ref<const std::string&>());
        else if (v->is_number())
            text::append_escaped_html(out, v->dump());
    }

private:
    const json* root_member(std::string_view key) const {
        if (!items_.front()->is_object())
            return nullptr;
        const auto it = root_names_.find(key);
        return it == root_names_.end() ? nullptr : it->second;
    }

    static const json* member(const json& v, std::string_view key) {
        if (!v.is_object())
            return nullptr;
        const auto it = v.find(key);
        return it == v.end() ? nullptr : &*it;
    }

    // The template data's truth: empty text and null are false, as are false and an empty list.
    static bool truthy(const json* v) {
        if (!v || v->is_null())
            return false;
        if (v->is_boolean())
            return v->get<bool>();
        if (v->is_string())
            return !v->get_ref<const std::string&>().empty();
        if (v->is_array())
            return !v->empty();
        return true;
    }

    std::vector<const json*> items_;
    std::unordered_map<std::string_view, const json*> root_names_; // the first of each name
};

// A box's refusal, drawn after its input as every box of the grid draws it; `stem` is the box's
// name with its dot ("sick.") or empty for the box in reach.
void box_error_attrs(std::string& out, Scope& s, const std::string& stem) {
    s.section(stem + "box_error", [&] {
        out += " aria-invalid=\"true\" aria-describedby=\"";
        s.put(out, stem + "box_error_id");
        out += '"';
    });
}

void box_error_note(std::string& out, Scope& s, const std::string& stem) {
    s.section(stem + "box_error", [&] {
        out += "<small class=\"box-error\" id=\"";
        s.put(out, stem + "box_error_id");
        out += "\">";
        s.put(out, stem + "box_error");
        out += "</small>";
    });
}

void flag(std::string& out, Scope& s, std::string_view name, std::string_view text) {
    s.section(name, [&] { out += text; });
}

// A number box of the grid up to its closing '>': `stem` names its field and value ("sick.", or
// empty for the box in reach), `label` draws its spoken name, `readonly` the flag that makes it
// shown rather than typed (none when empty).
template <class Label>
void num_box(std::string& out, Scope& s, const std::string& stem, Label&& label,
             std::string_view readonly = {}) {
    out += "<input class=\"num\" name=\"";
    s.put(out, stem + "field");
    out += "\" value=\"";
    s.put(out, stem + "value");
    out += "\" inputmode=\"decimal\" aria-label=\"";
    label();
    out += '"';
    if (!readonly.empty())
        flag(out, s, readonly, " readonly");
    box_error_attrs(out, s, stem);
    out += '>';
}

// {{#name}}open{{.}}close{{/name}}: each item of a list, or the one value, between its tags.
void around(std::string& out, Scope& s, std::string_view name, std::string_view open,
            std::string_view close) {
    s.section(name, [&] {
        out += open;
        s.put(out, ".");
        out += close;
    });
}

// A box's spoken name: `head` then the employee's name.
auto for_name(std::string& out, Scope& s, std::string_view head) {
    return [&out, &s, head] {
        out += head;
        s.put(out, "name");
    };
}

void one_row(std::string& out, Scope& s) {
    out += "<tr class=\"has-notes\" id=\"line-";
    s.put(out, "id");
    out += "\">\n        <td><input type=\"hidden\" name=\"";
    s.put(out, "line_marker");
    out += "\" value=\"1\"><input type=\"checkbox\" name=\"";
    s.put(out, "include_name");
    out += "\" value=\"1\" aria-label=\"Pay ";
    s.put(out, "name");
    out += '"';
    flag(out, s, "include", " checked");
    out += "></td>\n        <td class=\"who\">";
    s.section("can_open_employee", [&] {
        out += "<button type=\"submit\" class=\"link\" name=\"goto_employee\" value=\"";
        s.put(out, "id");
        out += "\">";
        s.put(out, "name");
        out += "</button>";
    });
    s.inverted("can_open_employee", [&] { s.put(out, "name"); });
    around(out, s, "number", "<small>#", "</small>");
    flag(out, s, "copied_hours", "<small class=\"mark\">hours copied</small>");
    flag(out, s, "copied_tips", "<small class=\"mark\">tips copied</small>");
    flag(out, s, "ts_used", "<small class=\"mark\">hours from the Timesheet</small>");
    out += "</td>\n        ";
    s.section("hours", [&] {
        out += "<td>";
        num_box(
            out, s, "",
            [&] {
                out += "Hours worked";
                s.section("label", [&] {
                    out += ", ";
                    s.put(out, "label");
                });
                out += ", ";
                s.put(out, "name");
            },
            "ts_worked");
        box_error_note(out, s, "");
        out += "</td>";
    });
    out += "\n        <td><div class=\"pair\">";
    num_box(out, s, "sick.", for_name(out, s, "Sick time for "), "ts_sick");
    out += "\n          <select name=\"";
    s.put(out, "sick_unit_name");
    out += "\" data-notip aria-label=\"Sick time unit for ";
    s.put(out, "name");
    out += "\"><option value=\"hours\"";
    s.inverted("sick_days", [&] { out += " selected"; });
    out += ">h</option><option value=\"days\"";
    flag(out, s, "sick_days", " selected");
    out += ">days</option></select></div>";
    box_error_note(out, s, "sick.");
    out += "</td>\n        <td><div class=\"pair\">";
    num_box(out, s, "vacation.", for_name(out, s, "Vacation for "), "ts_vacation");
    out += "\n          <select name=\"";
    s.put(out, "vacation_unit_name");
    out += "\" data-notip aria-label=\"Vacation unit for ";
    s.put(out, "name");
    out += "\"><option value=\"hours\"";
    s.inverted("vac_days", [&] { s.inverted("vac_weeks", [&] { out += " selected"; }); });
    out += ">h</option><option value=\"days\"";
    flag(out, s, "vac_days", " selected");
    out += ">days</option><option value=\"weeks\"";
    flag(out, s, "vac_weeks", " selected");
    out += ">wk</option></select></div>";
    box_error_note(out, s, "vacation.");
    out += "</td>\n        <td>";
    num_box(out, s, "holiday.", for_name(out, s, "Holiday hours for "));
    box_error_note(out, s, "holiday.");
    out += "</td>\n        <td>";
    num_box(out, s, "bonus.", for_name(out, s, "Bonus for "));
    box_error_note(out, s, "bonus.");
    out += "</td>\n        ";
    s.section("tips_on", [&] {
        out += "<td><div class=\"pair\">";
        s.section("tips_cash", [&] {
            out += "<label><span class=\"box-label\">";
            s.put(out, "label");
            out += "</span>";
            num_box(out, s, "", [&] {
                out += "Cash tips ";
                s.put(out, "label");
                for_name(out, s, " for ")();
            });
            box_error_note(out, s, "");
            out += "</label>";
        });
        out += "\n          ";
        s.section("tips_charged", [&] {
            out += "<label><span class=\"box-label\">";
            s.put(out, "label");
            out += "</span>";
            num_box(out, s, "", for_name(out, s, "Charged tips for "));
            box_error_note(out, s, "");
            out += "</label>";
        });
        out += "</div></td>";
    });
    out += "\n        ";
    s.section("reimb_on", [&] {
        out += "<td>";
        s.section("reimb", [&] {
            out += "<div class=\"pair\">";
            num_box(out, s, "miles.", for_name(out, s, "Miles for "));
            box_error_note(out, s, "miles.");
            num_box(out, s, "other.", for_name(out, s, "Other expenses for "));
            box_error_note(out, s, "other.");
            out += "</div>\n          <input name=\"";
            s.put(out, "note_name");
            out += "\" value=\"";
            s.put(out, "note");
            out += "\" maxlength=\"80\" aria-label=\"What the expenses were for, ";
            s.put(out, "name");
            out += "\">";
        });
        out += "</td>";
    });
    out += "\n      </tr>\n      <tr class=\"row-notes\"><td></td><td colspan=\"";
    s.put(out, "note_span");
    out += "\">\n        ";
    around(out, s, "leave_avail", "<span>", ".</span> ");
    around(out, s, "day_hours", "<span>One day off = ", " h.</span> ");
    flag(out, s, "day_varies", "<span>Days off can't be typed as days: their hours differ.</span>");
    out += "\n        ";
    around(out, s, "callin", "<div>", "</div>");
    out += "\n        ";
    around(out, s, "copied_note", "<div>", "</div>");
    out += "\n        ";
    around(out, s, "paid_note", "<div class=\"warn\">", "</div>");
    out += "\n        ";
    s.section("ts_used", [&] {
        out += "<div>";
        s.put(out, "ts_what");
        out += " from the Timesheet; change them there. <button type=\"submit\" class=\"link\" "
               "formaction=\"";
        s.put(out, "ts_clear_action");
        out += "\" formnovalidate>Clear the Timesheet days and type the hours here</button></div>";
    });
    out += "\n        ";
    around(out, s, "ts_time_off", "<div class=\"warn\">", "</div>");
    out += "\n        ";
    s.section("has_paid_elsewhere", [&] {
        out += "<ul class=\"warn\">";
        around(out, s, "paid_elsewhere", "<li>", "</li>");
        out += "</ul>";
    });
    out += "\n        ";
    s.section("leave_over_holiday_ok", [&] {
        out += "<label class=\"check\"><input type=\"checkbox\" name=\"";
        s.put(out, "field");
        out += "\" value=\"1\"";
        flag(out, s, "on", " checked");
        out += "> ";
        out += engine::PAY_OVER_HOLIDAY_TICK; // plain words: nothing to escape
        out += "</label>";
    });
    out += "\n        ";
    s.section("salary_full", [&] {
        out += "<input type=\"hidden\" name=\"";
        s.put(out, "shown_field");
        out += "\" value=\"1\"><label class=\"check\"><input type=\"checkbox\" name=\"";
        s.put(out, "field");
        out += "\" value=\"1\"";
        flag(out, s, "on", " checked");
        out += "> Pay full salary this time</label>";
    });
    out += "\n      </td></tr>";
}

// {{name}} in a money cell.
void money_cell(std::string& out, Scope& s, std::string_view name) {
    out += "<td class=\"money\">";
    s.put(out, name);
    out += "</td>";
}

void one_preview_line(std::string& out, Scope& s) {
    out += "<tr";
    flag(out, s, "has_notes", " class=\"has-notes\"");
    out += ">\n        <td><strong>";
    s.put(out, "name");
    out += "</strong></td>\n        ";
    for (const char* name : {"hours", "gross", "fit", "ss", "medicare", "mi"})
        money_cell(out, s, name);
    s.section("city_col", [&] { money_cell(out, s, "city"); });
    money_cell(out, s, "deductions");
    s.section("reimb_cols", [&] { money_cell(out, s, "reimburse"); });
    out += "<td class=\"money\"><strong>";
    s.put(out, "net");
    out += "</strong></td>";
    money_cell(out, s, "dd");
    money_cell(out, s, "check");
    out += "\n      </tr>";
    s.section("has_notes", [&] {
        out += "<tr class=\"line-notes\"><td colspan=\"";
        s.put(out, "preview_span");
        out += "\">\n          ";
        s.section("block", [&] {
            out += "<div class=\"block\">";
            s.put(out, "block");
            out += "</div>";
        });
        out += "\n          ";
        around(out, s, "warnings", "<div class=\"line-warn\">", "</div>");
        out += "\n          ";
        s.section("review", [&] {
            out += "<div class=\"check-this\"><input type=\"hidden\" name=\"";
            s.put(out, "shown_name");
            out += "\" value=\"";
            s.put(out, "shown_value");
            out += "\">";
            s.section("warnings", [&] {
                out += "<label><input type=\"checkbox\" name=\"";
                s.put(out, "ack_name");
                out += "\" value=\"";
                s.put(out, "id");
                out += '"';
                flag(out, s, "ok", " checked");
                out += "> <span>";
                s.put(out, "text");
                out += "</span></label>";
            });
            out += "\n            <label><input type=\"checkbox\" name=\"";
            s.put(out, "line_name");
            out += "\" value=\"1\"";
            flag(out, s, "all_ok", " checked");
            out += "> <span>I checked all of these</span></label>\n            <input "
                   "type=\"text\" name=\"";
            s.put(out, "note_name");
            out += "\" value=\"";
            s.put(out, "note");
            out += "\" maxlength=\"200\" aria-label=\"Note on the checked warnings\" "
                   "placeholder=\"Note (optional)\"></div>";
        });
        out += "\n      </td></tr>";
    });
}

} // namespace

std::string preview_rows_html(const json& view) {
    std::string out;
    const auto lines = view.find("preview");
    if (lines == view.end() || !lines->is_array())
        return out;
    out.reserve(lines->size() * 1024);
    Scope s(view);
    s.section("preview", [&] { one_preview_line(out, s); });
    return out;
}

std::string hours_rows_html(const json& view) {
    std::string out;
    const auto rows = view.find("rows");
    if (rows == view.end() || !rows->is_array())
        return out;
    out.reserve(rows->size() * 4096);
    Scope s(view);
    s.section("rows", [&] { one_row(out, s); });
    return out;
}

} // namespace tw::views::runs

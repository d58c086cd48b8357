// The hand editor: the figures of a stored document as a form, and the document read back from it.
#include "views/taxtables/shared.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "core/box_text.hpp"
#include "core/cents.hpp"
#include "core/errors.hpp"
#include "core/json_value.hpp"
#include "core/lexical_path.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/scan.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/sources/sources.hpp"
#include "taxes/tables/local_versions.hpp"
#include "taxes/tables/notices.hpp"
#include "taxes/tables/publisher.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/taxtables.hpp"
#include "taxes/tables/user_edits.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::taxtable_views {

namespace {

// A refused edit, kept for the editor's next showing: every box as typed, each sentence beside
// its box.
std::string kept_name(std::int64_t id) {
    // The id is part of the name, so a refused edit of one table never fills the boxes of another.
    // edit() keeps under this name and edit_view takes from it.
    return "taxtable_edit_" + std::to_string(id);
}

// The question a refused save asked, kept for the editor's next showing with the typed boxes.
std::string ask_name(std::int64_t id) {
    // Kept apart from the boxes because the two don't travel together: a box refused for its text
    // keeps the boxes without a question, while a question is kept along with the boxes.
    return "taxtable_edit_ask_" + std::to_string(id);
}

// The columns of a bracket row, as the boxes and their sentences name them.
const char* const COLUMNS[] = {"wages at least", "base tax", "rate"};

// The boxes of an edit, as typed when it was refused: a box's text and sentence.
struct Shown {
    // Empty when no refused edit is waiting; the boxes then show the stored figures.
    std::optional<typed_form::Kept> kept;

    // The box's text: as typed when the edit was refused, else `stored`.
    std::string text(const std::string& name, std::string stored) const {
        // Once an edit is kept, a box it doesn't hold comes out blank instead of falling back to
        // `stored`, so typed and stored figures are never mixed in one showing.
        return kept ? kept->typed(name).value_or("") : stored;
    }
    // The box with its text and, when refused, the sentence beside it.
    json box(json b, const std::string& name, const std::string& value_key = "value") const {
        // The text already in `b` serves as the stored value. `value_key` lets one object hold
        // several boxes: a city row asks for "resident" and gets its sentence under
        // "resident_said".
        b[value_key] = text(name, b.value(value_key, ""));
        if (kept)
            if (const std::string said = kept->beside(name); !said.empty())
                b[value_key + "_said"] = said;
        return b;
    }
};

// A stored figure as its box holds it: every place, never an exponent ("1e-05" is no number any
// box reads back); text as it stands.
std::string in_box(const json& v) {
    // Only floating-point figures can print with an exponent, so integers and text take the plain
    // way.
    return v.is_number_float() ? box_text::figure(v.get<double>()) : shown(v);
}

// The editor's view of a stored document.
json edit_view(Request& rq, const json& t, std::int64_t id) {
    const json& doc = t["data"];
    // Taken once, before any box is built, because the figures, brackets and cities below all draw
    // their text from it.
    const Shown shown_as{typed_form::take(rq, kept_name(id))};
    json scal = json::array();
    // The same list that edited_document walks, so each "f__" box drawn here has its reader there.
    // It is held in a variable because items() refers to the object it came from, and a temporary
    // would be gone before the loop ran.
    const json figures = scalars(doc);
    for (auto& [path, value] : figures.items()) {
        json f = {{"name", "f__" + path}, {"path", path}};
        if (value.is_boolean()) {
            f["is_bool"] = true;
            f["checked"] = value.get<bool>();
        } else if (value.is_number() || value.is_string()) {
            f["is_input"] = true;
            f["value"] = in_box(value);
            f = shown_as.box(f, "f__" + path);
        } else {
            // A value that is neither a boolean, a number nor text, such as null, is shown without
            // a box. edited_document has no branch for it either, so it stays in the document as
            // stored.
            f["is_other"] = true;
            f["value"] = shown(value);
        }
        scal.push_back(f);
    }
    json brackets = json::array();
    // Each level is checked before it is indexed: `doc` is const, and nlohmann's operator[] on a
    // const object has undefined behaviour when the key is missing.
    if (doc.is_object() && doc.contains("federal") && doc["federal"].is_object() &&
        doc["federal"].contains("brackets") && doc["federal"]["brackets"].is_object())
        for (auto& [schedule, statuses] : doc["federal"]["brackets"].items()) {
            if (!statuses.is_object())
                continue;
            for (auto& [status, rows] : statuses.items()) {
                json out_rows = json::array();
                std::size_t n = rows.is_array() ? rows.size() : 0;
                // Runs one past the last stored row, to draw a blank row for adding. With 7 stored
                // rows the indexes are 0 to 7, and row 7 is the new one; a status whose value is
                // no array gets just the blank row.
                for (std::size_t i = 0; i <= n; ++i) {
                    json cells = json::array();
                    // Each box named for a screen reader: its table, row and column.
                    const std::string row_label =
                        schedule + ", " + replace_all(status, '_', ' ') + ", " +
                        (i == n ? std::string("new row") : "row " + std::to_string(i + 1));
                    for (int c = 0; c < 3; ++c) {
                        // Stays empty for the new row and for a stored row with fewer than three
                        // cells.
                        std::string value;
                        if (i < n && rows[i].is_array() && rows[i].size() > std::size_t(c))
                            value = in_box(rows[i][std::size_t(c)]);
                        // edited_document builds this same string to find the box, so the two must
                        // change together. The status goes in with its underscores, unlike in the
                        // labels; the last two parts count from 0, so "0__2" ends the name of the
                        // first row's rate.
                        const std::string name = "b__" + schedule + "__" + status + "__" +
                                                 std::to_string(i) + "__" + std::to_string(c);
                        cells.push_back(shown_as.box({{"name", name},
                                                      {"value", value},
                                                      {"label", row_label + ": " + COLUMNS[c]}},
                                                     name));
                    }
                    out_rows.push_back({{"cells", cells}, {"blank", i == n}});
                }
                brackets.push_back({{"schedule", schedule},
                                    {"status", replace_all(status, '_', ' ')},
                                    {"rows", out_rows}});
            }
        }
    json cities = json::array();
    // Numbers the city rows across the stored cities and the two spare rows after them. With 2
    // stored cities the prefixes run from "c__0__" to "c__3__", while the labels, made after the
    // increment, say row 1 to row 4.
    std::size_t row = 0;
    auto city_row = [&](const std::string& name, const json& rates) {
        // A figure the city doesn't have gives a blank box, which is read back as 0.
        auto r = [&](const char* k) {
            return rates.is_object() && rates.contains(k) ? in_box(rates[k]) : std::string();
        };
        std::string n = std::to_string(row++);
        const std::string who = name.empty() ? "the new city" : name;
        const std::string prefix = "c__" + n + "__";
        json city = {{"prefix", prefix},
                     {"name_label", "City name, row " + std::to_string(row)},
                     {"resident_label", "Resident rate of " + who},
                     {"nonresident_label", "Nonresident rate of " + who},
                     {"exemption_label", "Exemption of " + who},
                     {"name", name},
                     {"resident", r("resident")},
                     {"nonresident", r("nonresident")},
                     {"exemption", r("exemption")}};
        // The four boxes share one object, so each is looked up by its full form name, such as
        // "c__0__resident", but stored under the short key the template reads.
        for (const char* k : {"name", "resident", "nonresident", "exemption"})
            city = shown_as.box(city, prefix + k, k);
        cities.push_back(city);
    };
    if (doc.is_object() && doc.contains("city") && doc["city"].is_object() &&
        doc["city"].contains("cities") && doc["city"]["cities"].is_object())
        for (auto& [name, rates] : doc["city"]["cities"].items())
            city_row(name, rates);
    // A link can name a city to add with the `city` argument, and its row comes ready with that
    // name, cut to 60. Without the argument both spare rows are blank.
    std::string new_city = text::truncate(text::strip(rq.args.get_or("city")), 60);
    city_row(new_city, json::object());
    city_row("", json::object());
    json verify = json::array();
    if (doc.is_object() && doc.contains("verify") && doc["verify"].is_array())
        for (const auto& v : doc["verify"])
            verify.push_back(shown(v));
    // One entry a line, the shape in which edited_document splits the text again.
    std::string verify_text;
    for (const auto& v : verify)
        verify_text += v.get<std::string>() + "\n";
    // The raw text leaves out `user_edits`. The check comes first because erasing a key from a
    // value that is no object throws.
    json raw = doc;
    if (raw.is_object())
        raw.erase("user_edits");
    json t_view = t;
    // The template gets the table's other fields without a second copy of the whole document.
    t_view.erase("data");
    return {{"title",
             "Edit tax table " + json_value::str(t["year"]) + " v" + json_value::str(t["version"])},
            {"t", t_view},
            {"scalars", scal},
            {"brackets", brackets},
            {"cities", cities},
            {"verify", verify},
            {"verify_text", verify_text},
            {"source_notes", doc.is_object() ? shown(doc.value("source_notes", json(""))) : ""},
            {"new_city", new_city},
            {"raw", pretty(raw)},
            {"action", rq.url_for("taxtables.edit", {{"table_id", id}})},
            {"ask", kept_question(rq, ask_name(id))},
            {"view_href", rq.url_for("taxtables.view", {{"table_id", id}})}};
}

// What a figure of a table is, known by its name: a rate, a count, hours, a multiplier or
// dollars (every other figure: an amount, a wage base, a threshold, an exemption).
enum class Figure { rate, count, hours, multiplier, dollars };

Figure figure_of(std::string_view path) {
    // Only the part after the last dot names the figure, so a dot inside a city's name does no
    // harm: "city.St. Louis.resident_rate" gives "resident_rate". A path without a dot is its own
    // key.
    const std::size_t dot = path.rfind('.');
    const std::string_view key = dot == std::string_view::npos ? path : path.substr(dot + 1);
    // The tests run in order and the first match wins, so a key ending in "_rate" is a rate even
    // where a later test would match too.
    if (key == "rate" || key.ends_with("_rate") || key.find("_rate_") != std::string_view::npos)
        return Figure::rate;
    // Searched in the whole path, because the figures of `pay_periods` are counts whatever their
    // own keys are called.
    if (path.find("pay_periods.") != std::string_view::npos || key.ends_with("_employees") ||
        key == "year" || key == "schema_version")
        return Figure::count;
    if (key.find("hours") != std::string_view::npos || key.ends_with("_cap"))
        return Figure::hours;
    if (key == "multiplier")
        return Figure::multiplier;
    // A key that no test knows is read as dollars. A new kind of figure therefore needs its own
    // test above, or its box is read by the wrong rule.
    return Figure::dollars;
}

// The most a rate of a table is: no tax takes half of a wage, and a rate typed as a percent
// ("6.2" for 0.062) is refused beside its box.
constexpr double MOST_RATE = 0.5;
// The most hours a figure of hours holds: a leap year's.
constexpr double MOST_HOURS = 8784;

// One figure's box read by its kind's reader; `stored` is the figure the box was drawn with,
// taken back as it stands whatever its places.
// `rate_said` the sentence refusing a rate, when the box's own words aren't its path's.
web::fields::Field<double> read_figure(const std::string& path, std::string_view typed,
                                       double stored, const std::string& rate_said = "") {
    using web::fields::Field;
    // Each kind has its own reader, and all end in the same result: a value, or a sentence for the
    // box. Only the dollars, handled after the switch, pass `stored` on; the other kinds judge the
    // typed text alone.
    switch (figure_of(path)) {
    case Figure::rate:
        return web::fields::number(
            typed, web::fields::NumberRule(
                       0, MOST_RATE,
                       !rate_said.empty()
                           ? rate_said
                           : path + " must be a number from 0 to 0.5, a rate like 0.062 (not "
                                    "6.2)."));
    case Figure::count: {
        // Read as a whole number first, so "10.5" is refused, then widened to double to fit the
        // common result. At a million at most, nothing is lost in that.
        const auto n = web::fields::whole_number(
            typed,
            web::fields::WholeNumberRule(0, 1'000'000, path + " must be a whole number, like 10."));
        if (!n)
            return Field<double>::refused(n.error);
        return Field<double>{double(*n), {}};
    }
    case Figure::hours: {
        // This reader is given no label, so the path is put before its sentence below to tell
        // which figure is meant.
        const auto h =
            quantity::read_box(typed, {.unit = quantity::Unit::hours, .most = MOST_HOURS});
        if (!h)
            return Field<double>::refused(path + ": " + h.sentence);
        return Field<double>{*h.value, {}};
    }
    case Figure::multiplier:
        return web::fields::number(
            typed,
            web::fields::NumberRule(1, 10, path + " must be a number from 1 to 10, like 1.5."));
    case Figure::dollars:
        break;
    }
    const auto d = cents::read_box(
        typed, {.label = path, .max = web::fields::ANY_NUMBER_BOUND, .stored = stored});
    if (!d)
        return Field<double>::refused(d.sentence);
    return Field<double>{*d.value, {}};
}

// An edit refused for what its boxes hold: each refused box's name and sentence, in order.
struct BoxesRefused : UserError {
    // The base takes the first sentence as its message and is built before the member, so `why` is
    // still whole when front() reads it. The list must not be empty; edited_document throws only
    // after checking that.
    explicit BoxesRefused(typed_form::Fields why)
        : UserError(why.front().second), boxes(std::move(why)) {}
    typed_form::Fields boxes;
};

// Builds the edited document from the form, every box read before any is refused; a refusal of
// boxes is a BoxesRefused, another a UserError.
json edited_document(Request& rq, const json& stored) {
    const auto& form = rq.form();
    typed_form::Fields refused;
    // Starts as a full copy, so the parts that the form has no box for pass into the new document
    // unchanged.
    json doc = stored;
    // The stored figures lead the loop, not the form, so a submitted field that matches no stored
    // path is ignored.
    const json figures = scalars(stored);
    for (auto& [path, value] : figures.items()) {
        auto field = form.get("f__" + path);
        if (value.is_boolean()) {
            // A browser sends nothing for an unticked checkbox, so a missing field means false
            // here. For numbers and text a missing field leaves the stored value.
            set_path(doc, path, field && !field->empty());
        } else if (value.is_number()) {
            if (!field)
                continue;
            const auto v = read_figure(path, *field, value.get<double>());
            if (!v) {
                // Gathered and not thrown, so that one save reports all the refused boxes
                // together.
                refused.emplace_back("f__" + path, v.error);
                continue;
            }
            // A figure stored as an integer stays one while the typed value is whole: 2000 typed
            // as "2000.00" is stored as 2000, but "2000.5" becomes a double. The bound keeps the
            // cast inside the range of int64, past which it would be undefined.
            if (value.is_number_integer() && std::floor(*v) == *v && std::fabs(*v) < 9.0e18)
                set_path(doc, path, static_cast<std::int64_t>(*v));
            else
                set_path(doc, path, *v);
        } else if (value.is_string()) {
            if (field)
                set_path(doc, path, *field);
        }
    }
    // The schedules and statuses come from the document, so the form can change their rows but
    // can't add or drop a table.
    if (doc.contains("federal") && doc["federal"].is_object() &&
        doc["federal"].contains("brackets") && doc["federal"]["brackets"].is_object())
        for (auto& [schedule, statuses] : doc["federal"]["brackets"].items()) {
            if (!statuses.is_object())
                continue;
            for (auto& [status, rows] : statuses.items()) {
                std::size_t n = rows.is_array() ? rows.size() : 0;
                json kept = json::array();
                // The same count as in edit_view: the stored rows and the one blank row after
                // them.
                for (std::size_t i = 0; i <= n; ++i) {
                    std::string names[3], cells[3];
                    int filled = 0;
                    for (int c = 0; c < 3; ++c) {
                        names[c] = "b__" + schedule + "__" + status + "__" + std::to_string(i) +
                                   "__" + std::to_string(c);
                        cells[c] = text::strip(form.get_or(names[c]));
                        filled += !cells[c].empty();
                    }
                    // A row with all three boxes blank is left out, which covers both a cleared
                    // row and an unused new one. Clearing the second of three rows moves the third
                    // up into its place.
                    if (filled == 0)
                        continue;
                    const std::string where = schedule + ", " + replace_all(status, '_', ' ') +
                                              ", row " + std::to_string(i + 1);
                    if (filled < 3) {
                        for (int c = 0; c < 3; ++c)
                            if (cells[c].empty()) {
                                // The sentence goes to the first blank box of the row and the loop
                                // stops there, so a row with two blanks is reported once.
                                refused.emplace_back(names[c], "Federal brackets, " + where +
                                                                   ": fill in all three boxes, or "
                                                                   "clear the whole row to remove "
                                                                   "it.");
                                break;
                            }
                        continue;
                    }
                    // The wages and the base tax are dollars, read as every box of dollars is
                    // (a figure stored with more places taken back as it stands); the rate a
                    // fraction from 0 to 1.
                    json row = json::array();
                    for (int c = 0; c < 3; ++c) {
                        // Turns the column's name into the start of a sentence: "base tax" in the
                        // first row becomes "Base tax (…, row 1)", with the schedule and status
                        // before the row.
                        const std::string label =
                            std::string(1, static_cast<char>(std::toupper(COLUMNS[c][0]))) +
                            (COLUMNS[c] + 1) + " (" + where + ")";
                        // Read from `rows`, which still holds the stored rows because it is
                        // replaced only after the loop. It stays empty for the new row or a cell
                        // that is no number.
                        std::optional<double> was;
                        if (i < n && rows[i].is_array() && rows[i].size() > std::size_t(c) &&
                            rows[i][std::size_t(c)].is_number())
                            was = rows[i][std::size_t(c)].get<double>();
                        std::optional<double> v;
                        std::string why;
                        if (c < 2) {
                            const auto read =
                                cents::read_box(cells[c], {.label = label,
                                                           .max = web::fields::ANY_NUMBER_BOUND,
                                                           .stored = was});
                            v = read.value;
                            why = read.sentence;
                        } else {
                            const auto read = web::fields::number(
                                cells[c],
                                web::fields::NumberRule(
                                    0, 1, label + " must be a rate from 0 to 1, like 0.22."));
                            v = read.value;
                            why = read.error;
                        }
                        if (!v)
                            refused.emplace_back(names[c], why);
                        else
                            row.push_back(*v);
                    }
                    // A row with a refused cell is shorter than three and is not kept. That loses
                    // nothing, since the refusal stops the whole document from being returned.
                    if (row.size() == 3)
                        kept.push_back(row);
                }
                rows = kept;
            }
        }
    // The cities' numbers, from the fields named c__<digits>__name.
    std::vector<std::string> numbers;
    for (const auto& [name, value] : form.items()) {
        const std::string_view n(name);
        // The fixed parts "c__" and "__name" take 9 characters, and digits must fill the rest.
        // "c__12__name" has 11, so 2 digits are expected and "12" is kept; the test for more than
        // 9 demands at least one digit.
        if (n.size() > 9 && n.starts_with("c__") && n.ends_with("__name") &&
            scan::digits(n, 3) == n.size() - 9)
            numbers.push_back(name.substr(3, name.size() - 9));
    }
    // Sorted before the cities are built, because the document keeps its keys in the order they
    // are added and the sentences of refused boxes follow the same order.
    std::stable_sort(numbers.begin(), numbers.end(), digits_less);
    json cities = json::object();
    for (const auto& n : numbers) {
        std::string name = text::strip(form.get_or("c__" + n + "__name"));
        // A row without a name is skipped, so the unused spare rows leave nothing behind and
        // clearing a city's name removes the city.
        if (name.empty())
            continue;
        json entry = json::object();
        // Looked up by the name as typed now. A new or renamed city finds nothing here, and its
        // figures are read against a stored 0.
        const json* was = stored.contains("city") && stored["city"].is_object() &&
                                  stored["city"].contains("cities") &&
                                  stored["city"]["cities"].is_object() &&
                                  stored["city"]["cities"].contains(name)
                              ? &stored["city"]["cities"][name]
                              : nullptr;
        for (const char* k : {"resident", "nonresident", "exemption"}) {
            // A blank box is 0, as a city without an exemption has none.
            const std::string typed = text::strip(form.get_or("c__" + n + "__" + k));
            std::optional<double> stored_figure;
            if (was && was->is_object() && was->contains(k) && (*was)[k].is_number())
                stored_figure = (*was)[k].get<double>();
            const auto v =
                typed.empty()
                    ? web::fields::Field<double>{0.0, {}}
                    : read_figure("city." + name + "." +
                                      (std::string(k) == "exemption" ? "exemption"
                                                                     : std::string(k) + "_rate"),
                                  typed, stored_figure.value_or(0.0),
                                  "City rates must be numbers from 0 to 0.5, like 0.024 (not "
                                  "2.4).");
            if (!v) {
                refused.emplace_back("c__" + n + "__" + k, v.error);
                continue;
            }
            entry[k] = *v;
        }
        // A name typed in two rows keeps the figures of the later row.
        cities[name] = entry;
    }
    // Only `cities` is replaced below; other keys of the `city` section stay. A document without
    // that section gets one.
    if (!doc.contains("city") || !doc["city"].is_object())
        doc["city"] = json::object();
    doc["city"]["cities"] = cities;
    json verify = json::array();
    std::string lines = form.get_or("verify");
    std::size_t start = 0;
    // Going on while `start` equals the size covers empty text, and the last line needs no newline
    // because its end is then the end of the text. Blank lines are dropped: "a", a blank line and
    // "b" give two entries.
    while (start <= lines.size()) {
        auto end = lines.find('\n', start);
        if (end == std::string::npos)
            end = lines.size();
        std::string line = text::strip(lines.substr(start, end - start));
        if (!line.empty())
            verify.push_back(line);
        start = end + 1;
    }
    // These two are set by hand because META keeps them out of scalars(), so the loop over the
    // figures never meets them.
    doc["verify"] = verify;
    doc["source_notes"] = form.get_or("source_notes");
    // Checked last, after the figures, brackets and cities have all been read. A document missing
    // refused values is therefore never returned.
    if (!refused.empty())
        throw BoxesRefused(std::move(refused));
    return doc;
}

} // namespace

Response edit(Request& rq) {
    auto& conn = conn_of(rq);
    auto id = rq.arg_int("table_id");
    auto t = taxtables::get_table(conn, id);
    if (!t)
        throw web::HttpError(404);
    if (rq.method != "POST")
        return rq.render("taxtable_edit.html", edit_view(rq, *t, id));
    // Shared by the refusals below: the browser is sent back to the editor with a GET, and what
    // was typed waits under kept_name(id).
    auto back = web::redirect(rq.url_for("taxtables.edit", {{"table_id", id}}));
    const json& stored = (*t)["data"];
    json doc;
    try {
        // Raw text, when there is any, stands for the whole document, and the form's boxes are not
        // read at all.
        std::string raw = rq.form().get_or("raw");
        if (!raw.empty()) {
            try {
                doc = stored_json::loads(raw, taxtables::MAX_DOCUMENT_DEPTH);
            } catch (const std::exception& err) {
                // Turned into a UserError so that the outer handler shows it as a message, like
                // any other refusal.
                throw UserError(std::string("Invalid JSON: ") + err.what());
            }
        } else {
            doc = edited_document(rq, stored);
        }
    } catch (const BoxesRefused& err) {
        // The boxes come back as typed, each sentence beside its box.
        std::vector<std::string> sentences;
        // This handler must stand before the one for UserError, its base class, which would
        // otherwise catch the exception and lose the typed boxes.
        for (const auto& [name, sentence] : err.boxes) {
            rq.flash(sentence, "error");
            sentences.push_back(sentence);
        }
        typed_form::keep(rq, kept_name(id), rq.form().items(), sentences, err.boxes);
        return back;
    } catch (const UserError& err) {
        rq.flash(err.what(), "error");
        return back;
    }
    // Validation works on a copy that takes the year and effective date from the stored table,
    // whatever the document says, and a version if it has none. `doc` itself stays as edited for
    // the comparison and the save.
    json check = doc;
    if (check.is_object()) {
        check["year"] = (*t)["year"];
        check["effective_date"] = (*t)["effective_date"];
        if (!check.contains("version"))
            check["version"] = (*t)["version"];
    }
    auto errors = taxtables::validate(check);
    if (!errors.empty()) {
        for (const auto& e : errors)
            rq.flash(e, "error");
        return back;
    }
    // Compared with `doc` and not `check`, so the values filled in for validation don't count as
    // changes.
    auto changes = taxtables::diff(stored, doc);
    // The form sent back as drawn is no edit: no version is made of it.
    if (changes.empty()) {
        rq.flash("Nothing was changed, so no new version was saved.", "info");
        return web::redirect(rq.url_for("taxtables.view", {{"table_id", id}}));
    }
    std::int64_t new_id = 0;
    std::string forms_changed;
    try {
        // The number of changes becomes the note of the new version, such as "3 values changed".
        // `forms_changed` is handed over by address and looked at only after the commit.
        new_id = taxtables::manual_edit(
            conn, id, doc,
            text::counted(static_cast<long long>(changes.size()), "value") + " changed",
            asked_of(rq, &forms_changed));
    } catch (const taxtables::FormsWouldChange& err) {
        // Asked beside the Save button, with the boxes as typed.
        rq.flash(err.what(), "error");
        // No sentences are kept here: the boxes themselves were read without fault, and it is the
        // question that needs an answer.
        typed_form::keep(rq, kept_name(id), rq.form().items(), {});
        keep_question(rq, ask_name(id), err);
        return back;
    } catch (const UserError& err) {
        rq.flash(err.what(), "error");
        return back;
    }
    // Text goes into the audit log as it stands, and other values in their printed form.
    auto as_value = [](const json& v) {
        return db::Value(v.is_string() ? v.get<std::string>() : json_value::str(v));
    };
    std::size_t n = 0;
    for (const auto& c : changes) {
        // At most 200 changes are logged one by one; the 201st ends the loop. The message to the
        // user still gives the full count.
        if (n++ == 200)
            break;
        audit::Entry e;
        e.company_id = company_id(rq);
        e.entity = "tax_table";
        // The entries belong to the new version, not to the one that was edited.
        e.entity_id = new_id;
        e.field = c.path;
        e.old_value = as_value(c.old_value);
        e.new_value = as_value(c.new_value);
        e.note = "Tax table " + json_value::str((*t)["year"]) + " edited by hand";
        audit::log(conn, "taxtable", e);
    }
    // Comes after the loop, so the audit entries are committed together, and before the message
    // that says the edit was saved.
    conn.commit();
    rq.flash("Saved as new version (" +
                 text::counted(static_cast<long long>(changes.size()), "change") +
                 "). The previous version is kept and can be restored with Rollback.",
             "success");
    if (!forms_changed.empty())
        rq.flash(forms_changed, "warning");
    return web::redirect(rq.url_for("taxtables.view", {{"table_id", new_id}}));
}

const std::set<std::string>& META() {
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays good.
    static const std::set<std::string> keys = {
        "year",         "version",   "effective_date", "schema_version", "table_id",
        "published_at", "publisher", "source_notes",   "verify",         "user_edits"};
    return keys;
}

json scalars(const json& doc) {
    json d = without_meta(doc);
    // Cities have their own rows in the editor and are rebuilt as a whole, so their figures must
    // not appear as single boxes too.
    d.erase("city");
    json out = json::object();
    // Held in a variable for the loop, since items() only refers to the object it is called on.
    const json figures = taxtables::flat(d);
    for (auto& [path, value] : figures.items())
        if (!path.starts_with("federal.brackets"))
            out[path] = value;
    return out;
}

void set_path(json& doc, const std::string& path, const json& value) {
    // Walks down by pointer, one section for each dot: "a.b.c" steps into "a", then "b", and
    // assigns "c" there. Assigning through a reference would overwrite the section instead of
    // moving on.
    json* node = &doc;
    std::size_t start = 0;
    for (;;) {
        auto dot = path.find('.', start);
        if (dot == std::string::npos) {
            (*node)[path.substr(start)] = value;
            return;
        }
        // The non-const operator[] adds a key that is missing, so a misspelt section would be
        // created without an error. Callers here pass paths that scalars() took from the same
        // document.
        node = &(*node)[path.substr(start, dot - start)];
        start = dot + 1;
    }
}

} // namespace tw::views::taxtable_views

/*
 * Builds the card on a correction draft's page that lets a user change the terms an employee's
 * corrected check is paid with, and saves what is posted from it. For drawing, add_paid_with reads
 * the stored terms of the run and turns them into view data. For saving, save_paid_with reads the
 * whole form first, then either redraws the page with the typed boxes and their errors, or writes
 * the terms, commits, and has the run figured again. Both directions walk pw::TERMS and name boxes
 * through field_name, which is what keeps the drawn form and the form reader in step.
 */
#include "views/runs/paid_with.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/box_text.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/corrections/paid_with.hpp"
#include "engine/run/compute.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/runs/ops.hpp"
#include "views/runs/page.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/runs_sig.hpp"
#include "web/fields.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;
namespace pw = paid_with;
namespace fields = web::fields;

// Added to the page address after a save, so the browser lands on the card rather than at the top
// of the page.
const char* const CARD = "#paid-with";

// Terms a blank box leaves without a value: the W-4 boxes whose absence means the older form of
// Step 3, a yearly salary not set, a year not given.
bool blank_allowed(const pw::Term& t) {
    // For these terms read_terms stores a blank as null, or as "" for text. A blank in any other
    // box except a tick box is refused, so zero has to be typed as 0.
    const std::string c = t.column;
    return c == "salary_per_year" || c == "w4_children" || c == "w4_other_deps" ||
           c == "w4_other_credits" || c == "fit_exempt_year" || t.kind == pw::Kind::text;
}

// The first of each pair is the value stored and posted, the second the wording shown. The lists
// are static, so the returned reference stays valid. Whether a list is empty also decides, through
// is_choice, if a term is drawn as a select and checked against the list, so a new kind with
// choices needs its case here.
const fields::Choices& choices_of(pw::Kind kind) {
    static const fields::Choices pay_types{{"hourly", "Hourly"},
                                           {"salary_exempt", "Salaried, exempt from overtime"},
                                           {"salary_nonexempt", "Salaried, non-exempt"}};
    static const fields::Choices statuses{{"single", "Single or Married filing separately"},
                                          {"married_jointly", "Married filing jointly"},
                                          {"head_of_household", "Head of household"}};
    static const fields::Choices versions{{"2020", "2020 or later"},
                                          {"pre2020", "2019 or earlier"}};
    static const fields::Choices old{{"single", "Single"},
                                     {"married", "Married"},
                                     {"married_single_rate", "Married, but withhold at higher "
                                                             "Single rate"}};
    static const fields::Choices none;
    switch (kind) {
    case pw::Kind::pay_type:
        return pay_types;
    case pw::Kind::filing_status:
        return statuses;
    case pw::Kind::w4_version:
        return versions;
    case pw::Kind::old_status:
        return old;
    default:
        return none;
    }
}

bool is_choice(pw::Kind kind) {
    return !choices_of(kind).empty();
}

// The name carries no employee id because each employee's card posts to its own address. Element
// ids share one page, so field_view puts the employee id into those.
std::string field_name(const pw::Term& t) {
    return std::string("pw_") + t.column;
}

// A stored value as it is typed in its box.
std::string typed_text(const pw::Term& t, const json& v) {
    // Null shows as an empty box, which read_terms turns back into null where a blank is allowed.
    if (v.is_null())
        return "";
    // Returned before the number handling below, so text made of digits is not reformatted as a
    // number.
    if (v.is_string() && (is_choice(t.kind) || t.kind == pw::Kind::text))
        return v.get<std::string>();
    const auto read = v.is_number() ? std::optional<double>(v.get<double>())
                                    : db::value_number(db::Value(box_text::text(v)));
    // Text that can't be read as a number is shown as it stands, so the user sees what is stored.
    if (!read)
        return box_text::text(v);
    const double n = *read;
    if (t.kind == pw::Kind::money)
        return fmt::format("{:.2f}", rounding::r2(n));
    // Up to four places, without trailing zeros: 2.5 becomes "2.5000", then "2.5"; 40 becomes
    // "40.0000", then "40.", then "40". The point stops the loop, so the zero of 40 itself
    // survives.
    std::string s = fmt::format("{:.4f}", rounding::r4(n));
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // Only a whole rate gets its cents back: 24 shows as "24.00", while 24.5 stays "24.5".
    if (t.kind == pw::Kind::rate && s.find('.') == std::string::npos)
        s += ".00";
    return s;
}

// A choice's stored text as the form names it (older records say "mfj", "hoh").
std::string choice_value(const pw::Term& t, const std::string& stored) {
    // Limited to the filing status because "married" is a valid value of its own in the old_status
    // list and must not be rewritten there.
    if (t.kind == pw::Kind::filing_status) {
        if (stored == "mfj" || stored == "married")
            return "married_jointly";
        if (stored == "hoh")
            return "head_of_household";
    }
    return stored;
}

// One refused post, keyed by field_name. read_terms gives every term an entry in values, but only
// refused ones an entry in errors; an empty errors map means the terms may be saved.
struct Typed {
    std::map<std::string, std::string> values; // field name -> text as typed
    std::map<std::string, std::string> errors; // field name -> sentence
};

// View data for one box. With typed null it shows the stored value; otherwise the posted text
// replaces it entirely, so a box the user cleared comes back cleared instead of refilled from the
// record.
json field_view(const pw::Term& t, std::int64_t emp_id, const json& value, const Typed* typed) {
    const std::string name = field_name(t);
    const std::string id = "pw_" + std::to_string(emp_id) + "_" + t.column;
    // Every key the template tests is set, so none is looked up in the page around the card.
    json f = {{"name", name},   {"id", id},       {"label", t.label},        {"select", false},
              {"check", false}, {"text", false},  {"checked", false},        {"value", ""},
              {"error", ""},    {"error_id", ""}, {"options", json::array()}};
    std::string text = typed_text(t, value);
    bool checked = numbers::truthy(value);
    if (typed) {
        const auto v = typed->values.find(name);
        text = v == typed->values.end() ? "" : v->second;
        // read_terms records a tick as "1" and no tick as "", so non-empty means ticked.
        checked = v != typed->values.end() && !v->second.empty();
        if (const auto e = typed->errors.find(name); e != typed->errors.end())
            f.update({{"error", e->second}, {"error_id", id + "_err"}});
    }
    if (t.kind == pw::Kind::flag) {
        f.update({{"check", true}, {"checked", checked}});
    } else if (is_choice(t.kind)) {
        // Older spellings are mapped before comparing, so a stored "mfj" selects "Married filing
        // jointly". A value that matches no option leaves all of them unselected.
        const std::string chosen = choice_value(t, text);
        json opts = json::array();
        for (const auto& [v, label] : choices_of(t.kind))
            opts.push_back({{"value", v}, {"label", label}, {"selected", v == chosen}});
        f.update({{"select", true}, {"options", opts}});
    } else {
        f.update({{"text", true}, {"value", text}});
    }
    return f;
}

// The correction's lines that carry terms, in name order: employee id, name, terms, record.
struct TermsLine {
    std::int64_t emp_id = 0;
    std::string name;
    pw::Terms terms;
    db::Row emp;
};

// Lines whose paid_with is null or empty are left out. The id at the end of the ordering keeps two
// employees with the same name in a fixed order. The full employee record is fetched too, since
// card_view compares the terms with it and the fallback below is built from it.
std::vector<TermsLine> terms_lines(db::Connection& conn, std::int64_t run_id) {
    std::vector<TermsLine> out;
    for (const auto& r : conn.query("SELECT ri.employee_id, ri.paid_with FROM run_inputs ri "
                                    "JOIN employees e ON e.id=ri.employee_id WHERE ri.run_id=? "
                                    "AND COALESCE(ri.paid_with,'')<>'' "
                                    "ORDER BY e.last_name, e.first_name, e.id",
                                    {run_id})) {
        auto emp = conn.query_one("SELECT * FROM employees WHERE id=?", {r.integer("employee_id")});
        if (!emp)
            continue;
        std::optional<pw::Terms> terms;
        try {
            terms = pw::from_stored(r.text("paid_with"));
        } catch (const std::invalid_argument&) {
            // Shown as the record stands, so saving the card writes a readable record again.
            terms = pw::of_employee(*emp);
            // Tells the card that these terms come from the employee's record, not from the check.
            // Saving the card sets the flag to true again, in read_terms.
            terms->from_check = false;
        }
        if (!terms)
            continue;
        out.push_back({r.integer("employee_id"),
                       emp->text("first_name") + " " + emp->text("last_name"), *terms, *emp});
    }
    return out;
}

// One card for each line. The typed boxes go only to the employee whose form was posted; the other
// cards are drawn from their stored terms.
json card_view(web::Request& rq, std::int64_t run_id, const std::vector<TermsLine>& lines,
               std::int64_t typed_emp, const Typed* typed) {
    json cards = json::array();
    for (const auto& l : lines) {
        // Compared from the stored terms even after a refused post, so the list of changes
        // describes what is saved, not what was typed.
        const auto diffs = pw::differences(l.terms, l.emp);
        json fs = json::array();
        // A term missing from the stored record is drawn as null, giving a blank box instead of an
        // exception.
        for (const auto& t : pw::TERMS)
            fs.push_back(field_view(t, l.emp_id, l.terms.values.value(t.column, json(nullptr)),
                                    l.emp_id == typed_emp ? typed : nullptr));
        json changes = json::array();
        for (const auto& d : diffs)
            changes.push_back({{"label", d.label}, {"on_check", d.on_check}, {"today", d.today}});
        cards.push_back(
            {{"emp_id", l.emp_id},
             {"name", l.name},
             {"action", rq.url_for("runs.paid_with", {{"run_id", run_id}, {"emp_id", l.emp_id}})},
             {"from_check", l.terms.from_check},
             {"changed", pw::changed_sentence(l.name, diffs)},
             {"changes", changes},
             {"has_changes", !changes.empty()},
             {"fields", fs}});
    }
    return {{"cards", cards}};
}

bool is_correction_draft(const db::Row& run) {
    // A missing replaces_run_id counts as 0, meaning not a correction. The UPDATE in
    // save_paid_with repeats this test in SQL, so the two must change together.
    return run.text("status") == "draft" && db::number_or_zero(run, "replaces_run_id") != 0;
}

// Reads every box of the form: the terms, or the sentences beside the boxes refused.
pw::Terms read_terms(const web::MultiDict& form, Typed& typed) {
    // Goes on after a refusal, so one post reports every bad box at once. A refused term has no
    // entry in the result, so the caller must look at typed.errors before using it.
    pw::Terms out;
    out.from_check = true;
    for (const auto& t : pw::TERMS) {
        const std::string name = field_name(t);
        const std::string raw = form.get_or(name);
        // Recorded before any check, so the card can be redrawn exactly as typed. Browsers send
        // nothing for an unticked box, so for a flag the presence of the field is the value.
        typed.values[name] = t.kind == pw::Kind::flag ? (form.has(name) ? "1" : "") : raw;
        const std::string label = std::string("\"") + t.label + "\"";
        const bool blank = text::strip(raw).empty();
        auto refuse = [&](const std::string& why) { typed.errors[name] = why; };
        // Handled ahead of the blank tests, which would otherwise refuse an unticked box.
        if (t.kind == pw::Kind::flag) {
            out.values[t.column] = std::int64_t{form.has(name) ? 1 : 0};
            continue;
        }
        if (blank && blank_allowed(t)) {
            out.values[t.column] = t.kind == pw::Kind::text ? json("") : json(nullptr);
            continue;
        }
        if (blank) {
            refuse("Enter a value for " + label + " (0 for none).");
            continue;
        }
        if (is_choice(t.kind)) {
            const auto f =
                fields::one_of(raw, choices_of(t.kind), "Choose " + label + " from the list.");
            if (f)
                out.values[t.column] = *f;
            else
                refuse(f.error);
            continue;
        }
        // Flags, choices and blanks have all moved on by now, so each case has text to read.
        switch (t.kind) {
        case pw::Kind::money: {
            const auto f = fields::money(raw, {.label = label, .max = money::LARGEST_CHECK});
            if (f)
                out.values[t.column] = *f;
            else
                refuse(f.error);
            break;
        }
        case pw::Kind::rate:
        case pw::Kind::hours:
        case pw::Kind::percent: {
            // The sentences below repeat the limits for hours and percent, so a changed limit
            // needs its sentence changed too.
            const double top = t.kind == pw::Kind::hours     ? 168.0
                               : t.kind == pw::Kind::percent ? 100.0
                                                             : 100'000.0;
            const std::string why =
                t.kind == pw::Kind::hours
                    ? "Enter " + label + " as hours from 0 to 168, such as 40."
                : t.kind == pw::Kind::percent
                    ? "Enter " + label + " as a percent from 0 to 100, such as 2.5."
                    : "Enter " + label + " in dollars, such as 24.50.";
            // Four places match what typed_text prints, so a saved 2.3456 is shown and posted back
            // unchanged.
            auto rule = fields::NumberRule(0, top, why).places_at_most(4);
            if (t.kind == pw::Kind::rate)
                rule.with_dollar_sign().with_thousands();
            const auto f = fields::number(raw, rule);
            if (f)
                out.values[t.column] = *f;
            else
                refuse(f.error);
            break;
        }
        case pw::Kind::count:
        case pw::Kind::year: {
            // A year reaches this point only when something was typed; fit_exempt_year left blank
            // was already stored as null.
            const bool year = t.kind == pw::Kind::year;
            const auto f = fields::whole_number(
                raw, fields::WholeNumberRule(
                         year ? fields::FIRST_YEAR : 0, year ? fields::LAST_YEAR : 99,
                         year ? "Enter " + label +
                                    " as a year, such as 2026, or leave it "
                                    "blank."
                              : "Enter " + label + " as a whole number from 0 to 99."));
            if (f)
                out.values[t.column] = *f;
            else
                refuse(f.error);
            break;
        }
        case pw::Kind::text: {
            // The length is measured and the value stored without surrounding spaces, while
            // typed.values keeps the text as it was sent.
            const std::string v = text::strip(raw);
            if (v.size() > 40)
                refuse("Enter " + label + " in 40 characters or fewer.");
            else
                out.values[t.column] = v;
            break;
        }
        default:
            break;
        }
    }
    return out;
}

web::Response save_paid_with(web::Request& rq) {
    const std::int64_t run_id = rq.arg_int("run_id");
    const std::int64_t emp_id = rq.arg_int("emp_id");
    auto loaded = load_run(rq, run_id);
    if (!loaded)
        throw web::HttpError(404);
    auto& conn = *rq.g.conn;
    const std::string page = rq.url_for("runs.edit_run", {{"run_id", run_id}});
    // A run that is not a correction has no such card, hence 404. A correction that is no longer a
    // draft may have been open in the browser, so the next test answers with a message and the
    // page instead.
    if (db::number_or_zero(loaded->run, "replaces_run_id") == 0)
        throw web::HttpError(404);
    if (!is_correction_draft(loaded->run)) {
        rq.flash(NO_LONGER_DRAFT, "error");
        return web::redirect(page);
    }
    // Confirms that this employee has stored terms in this run, and supplies the name for the
    // messages.
    const auto line = conn.query_one("SELECT e.first_name, e.last_name FROM run_inputs ri "
                                     "JOIN employees e ON e.id=ri.employee_id WHERE ri.run_id=? "
                                     "AND ri.employee_id=? AND COALESCE(ri.paid_with,'')<>''",
                                     {run_id, emp_id});
    if (!line)
        throw web::HttpError(404);
    const std::string name = line->text("first_name") + " " + line->text("last_name");

    Typed typed;
    const pw::Terms terms = read_terms(rq.form(), typed);
    if (!typed.errors.empty()) {
        // Nothing saved: the card comes back as typed, each sentence beside its box.
        for (const auto& t : pw::TERMS)
            if (const auto e = typed.errors.find(field_name(t)); e != typed.errors.end())
                rq.flash(e->second, "error");
        // The callback holds references to locals here, so it has to run before show_run returns.
        // It replaces whatever card the view already has with the typed one.
        return show_run(rq, *loaded, [&](json& view, std::vector<HoursRow>&) {
            view["paid_with"] = card_view(rq, run_id, terms_lines(conn, run_id), emp_id, &typed);
        });
    }
    {
        // Written only while the payroll is still a correction draft.
        db::Transaction tx(conn);
        // The draft test above ran before this transaction, and the run's status may have changed
        // since. Repeating it inside the UPDATE settles it at the moment of writing: if the run is
        // no longer a draft, no row matches, the count is 0 rather than 1, and the function leaves
        // without committing.
        if (tx.execute("UPDATE run_inputs SET paid_with=? WHERE run_id=? AND employee_id=? AND "
                       "EXISTS (SELECT 1 FROM payroll_runs WHERE id=? AND status='draft' AND "
                       "COALESCE(replaces_run_id,0)<>0)",
                       {pw::to_stored(terms), run_id, emp_id, run_id}) != 1) {
            rq.flash(NO_LONGER_DRAFT, "error");
            return web::redirect(page);
        }
        // Shares the transaction with the terms, so both are committed together or not at all.
        name_preparer(tx, run_id, acting_user(rq));
        tx.commit();
    }
    forget_sig(conn, run_id);
    payroll_history(conn, loaded->company.integer("id"), run_id,
                    "Changed what " + name + "'s corrected check is paid with");
    // The terms are already committed here, so a failure does not undo them. An empty string means
    // the run was figured; any other text is the reason it wasn't, shown as a warning because the
    // save itself stands.
    const std::string failed =
        engine::compute_after_commit(conn, run_id, "changing what a corrected check is paid with");
    if (failed.empty())
        rq.flash("Saved what " + name + "'s corrected check is paid with, and figured it again.",
                 "success");
    else
        rq.flash("Saved what " + name +
                     "'s corrected check is paid with, but it could not be "
                     "figured again: " +
                     failed,
                 "warning");
    return web::redirect(page + CARD);
}

} // namespace

// Leaves the view without a "paid_with" entry when the run is not a correction draft, there is no
// connection, or no line carries terms. Employee 0 with a null Typed means every card is drawn
// from its stored terms.
void add_paid_with(web::Request& rq, const db::Row& run, json& view) {
    if (!is_correction_draft(run) || !rq.g.conn)
        return;
    const std::int64_t run_id = run.integer("id");
    const auto lines = terms_lines(*rq.g.conn, run_id);
    if (lines.empty())
        return;
    view["paid_with"] = card_view(rq, run_id, lines, 0, nullptr);
}

void register_paid_with_routes(web::Blueprint& bp) {
    // The endpoint name and both parameter names are used again by url_for in card_view and by
    // arg_int in save_paid_with, so renaming one here means renaming it there.
    bp.route("/<int:run_id>/paid-with/<int:emp_id>", {"POST"}, "paid_with", save_paid_with);
}

} // namespace tw::views::runs

// The Holidays year page: the company's holidays of one year, the collisions that need a
// decision, and the one-year date changes, with the forms that decide and change them.
#include "views/holidays/holidays.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/run/holidays.hpp"
#include "timekeeping/holidays/dates.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/holidays/whosoff.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/runs_sig.hpp"
#include "web/security.hpp"

namespace tw::views::holidays_views {

using json = nlohmann::ordered_json;

namespace {

// The one-year date form, kept as typed when it is refused.
constexpr char OVERRIDE_FORM[] = "holiday_override";

} // namespace

// Blanks at either end are caught by comparing the length with the stripped text, so " 7" and "7 "
// are both refused before any digit is read.
std::optional<int> strict_whole(std::string_view text) {
    if (text.empty() || text.front() == '+' || text::strip(text).size() != text.size())
        return std::nullopt;
    const auto n = numbers::read_typed_whole(text, true);
    // The bound of nine digits lies well inside an int, so the narrowing cast below cannot change
    // the value; 1,000,000,000 is refused though it would still fit.
    if (!n || *n > 999'999'999 || *n < -999'999'999)
        return std::nullopt;
    return static_cast<int>(*n);
}

// Shared by the `year` of the address and the `ov_year` box of the date form, so both take the
// same range and refuse with the same sentence.
web::fields::Field<std::int64_t> typed_year(std::string_view typed) {
    return web::fields::whole_number(
        typed, web::fields::WholeNumberRule(2000, 2100, "Type a year from 2000 to 2100.")
                   .digits_at_most(9));
}

PageYear page_year(web::Request& rq) {
    PageYear out;
    // The default comes from the first four characters of the request's date, "2031-05-02" giving
    // 2031. It falls back to 2000 when they don't read as a number and is clamped, so the year
    // shown stays in 2000 to 2100 whatever the clock says.
    out.year = static_cast<int>(std::clamp<std::int64_t>(
        numbers::read_id(rq.g.today.substr(0, 4)).value_or(2000), 2000, 2100));
    out.typed = std::to_string(out.year);
    const auto raw = rq.args.get("year");
    // A missing or empty `year` is no error: the default stands and `refused` stays empty, which
    // is how callers know the year was taken.
    if (!raw || raw->empty())
        return out;
    // The typed text is stored before it is judged, so a refused year can go back in the box. With
    // 2031 as the default, `year=1999` leaves `year` at 2031, `typed` at "1999" and a refusal
    // ending "This page shows 2031."
    out.typed = *raw;
    if (const auto read = typed_year(*raw))
        out.year = static_cast<int>(*read);
    else
        out.refused = read.error + " This page shows " + std::to_string(out.year) + ".";
    return out;
}

json year_box(const PageYear& year) {
    // An accepted year is drawn from the number read, not from the text as typed; only a refused
    // one shows the raw text.
    json box = {{"value", year.refused.empty() ? std::to_string(year.year) : year.typed}};
    // The `err` key exists only for a refusal, so a template has to test for it before using it.
    if (!year.refused.empty())
        box["err"] = typed_form::beside_box("year", year.refused);
    return box;
}

// Once a form is kept, the stored value is ignored altogether: a field missing from the kept form
// draws as empty, so a box the person cleared does not fill up again with the saved text.
std::string Shown::text(const std::string& field, std::string stored) const {
    return kept ? kept->typed(field).value_or("") : stored;
}

// A browser sends nothing for an unticked box, so in a kept form an absent field means unticked.
// Falling back to `stored` there would tick again a box the person had just cleared.
bool Shown::tick(const std::string& field, bool stored) const {
    return kept ? !kept->typed(field).value_or("").empty() : stored;
}

json Shown::said() const {
    json out = json::object();
    if (kept)
        for (const auto& [field, sentence] : kept->boxes)
            out[field] = kept->beside(field);
    return out;
}

std::string back_to(web::Request& rq, const std::string& fallback) {
    // The posted path is used only in the form `safe_next` hands back; a missing or refused one
    // leads to `fallback`, so a form can't redirect to wherever its `back` field says.
    if (auto safe = security::safe_next(rq.form().get_or("back")))
        return *safe;
    return fallback;
}

// Call this after the change itself is saved, as the drafts are worked out from what the database
// then holds. Problems come back as text rather than exceptions for runtime errors, so callers can
// still report their own save as done.
std::vector<std::string> refresh_drafts(web::Request& rq) {
    std::vector<std::string> warnings;
    if (!rq.g.company || !rq.g.conn)
        return warnings;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const db::Rows drafts =
        conn.query("SELECT id FROM payroll_runs WHERE company_id = ? AND status = 'draft' "
                   "ORDER BY id",
                   {company.integer("id")});
    const std::string user = views::runs::acting_user(rq);
    for (const auto& d : drafts) {
        const std::int64_t id = d.integer("id");
        // Declared outside the try because the lambda fills it and the check after the catch reads
        // it.
        std::string why;
        try {
            // A draft whose holiday rows change was changed by this post's person.
            views::runs::change_as(conn, id, user, [&] {
                // The holiday rows are replaced first, without computing, and the next call
                // figures the payroll from them. Swapping the two would figure the draft from its
                // old rows.
                engine::apply_holidays(conn, company, id, /*compute=*/false);
                // Its new rows stand; a payroll that can't be figured says why.
                why = engine::figure_after_holiday_change(conn, id);
            });
        } catch (const std::runtime_error& e) { // a user's sentence, or a table or zone missing
            // Only runtime errors are turned into a warning; any other exception leaves the loop
            // and the remaining drafts are not reached.
            warnings.push_back("Draft payroll #" + std::to_string(id) +
                               " could not be updated: " + e.what());
            // Skips the check below, so a draft that failed gets one warning even if `why` was
            // already filled when the error was thrown.
            continue;
        }
        // Here the draft did take its new holiday rows, but its figures were not renewed. The
        // wording differs from the failure above so the reader knows which state the draft is in.
        if (!why.empty())
            warnings.push_back("Draft payroll #" + std::to_string(id) +
                               " was updated but not figured again: " + why);
    }
    return warnings;
}

void flash_warnings(web::Request& rq, const std::vector<std::string>& warnings) {
    for (const auto& w : warnings)
        rq.flash(w, "warning");
}

namespace {

int year_of(dates::Date d) {
    return int(std::chrono::year_month_day{d}.year());
}

// "1.5x": a holiday's rate for hours worked on it.
std::string rate_text(double premium) {
    return fmt::format("{:.1f}x", premium);
}

// Custom days have no entry in the library's groups, so they are named here. A group found nowhere
// shows its bare key.
std::string group_label(const std::string& group) {
    if (group == "custom")
        return "Your own days";
    // The year page has no MI marks, so a label's remark about them is left off.
    for (const auto& g : holiday_dates::groups())
        if (g.key == group)
            return g.label.substr(0, g.label.find(" ("));
    return group;
}

std::string collision_label(const db::Row& company) {
    // A company with no rule saved counts as "ask". A saved rule that matches no entry of the
    // table gets the label of the first entry, so the page has a label to show in each case.
    std::string rule = company.has("hol_collision") ? company.text("hol_collision") : "";
    if (rule.empty())
        rule = "ask";
    for (const auto& o : holidays::COLLISIONS)
        if (o.key == rule)
            return std::string(o.label);
    return std::string(holidays::COLLISIONS.front().label);
}

std::string joined_dates(const std::vector<dates::Date>& days) {
    std::string out;
    for (const auto& d : days)
        out += (out.empty() ? "" : ", ") + dates::with_weekday(d);
    return out;
}

json occurrence_row(const holidays::Occurrence& o) {
    json notes = json::array();
    for (const auto& n : o.notes)
        notes.push_back(n);
    // A rate of exactly 1.0 is ordinary pay, so both the rate and its dates are left blank; 1.5
    // gives "1.5x" with the dates it applies to.
    const bool premium = o.premium > 1.0;
    // The id is built from the key and the actual date, not the observed one, exactly as
    // `collision_row` builds its anchor. The two must stay alike or the links from collisions to
    // this list stop landing on their row.
    return {{"id", whosoff::holiday_row_id(o.key, o.actual)},
            {"name", o.name},
            {"group", group_label(o.group)},
            {"actual", dates::with_weekday(o.actual)},
            {"observed", o.observed ? dates::with_weekday(*o.observed) : ""},
            {"no_day_off", !o.observed.has_value()},
            {"paid", o.paid},
            {"premium", premium ? rate_text(o.premium) : ""},
            {"premium_dates", premium ? joined_dates(o.premium_dates) : ""},
            {"estimated", o.estimated},
            {"moved", o.moved},
            {"double_pay", o.double_pay},
            {"unresolved", o.unresolved},
            {"notes", notes}};
}

// One collision to decide: what happens now and the choices, the saved one selected.
json collision_row(web::Request& rq, const holidays::Occurrence& o, const std::string& saved,
                   const std::string& company_rule, const std::string& back) {
    // The occurrence must carry a collision, as this dereferences the optional without a test;
    // `index` passes only what `upcoming_collisions` returns.
    const holidays::Collision& c = *o.collision;
    const std::string anchor = whosoff::holiday_row_id(o.key, o.actual);
    std::string now;
    // The order of these tests matters: a pending decision is reported first, then double pay, and
    // only then an observed date, so an occurrence paid twice is not described as moved. If none
    // applies, the sentence stays empty.
    if (o.unresolved)
        now = "Waiting for your decision.";
    else if (o.double_pay)
        now = "Both are paid on " + dates::with_weekday(c.date) + " (double holiday pay).";
    else if (o.observed)
        now = "Moved to " + dates::with_weekday(*o.observed) + ".";
    json options = json::array();
    // `saved` is compared with the option's value by content, so these four strings must match the
    // decisions as they are stored; a saved value outside them leaves no option selected.
    auto option = [&](const char* value, const std::string& label) {
        options.push_back({{"value", value}, {"label", label}, {"selected", saved == value}});
    };
    option("prev", "Move " + o.name + " to the workday before, " + dates::with_weekday(c.prev));
    option("next", "Move " + o.name + " to the next workday, " + dates::with_weekday(c.next));
    option("both", "Pay both on the same day (double holiday pay)");
    option("ask", "Use the company rule: " + company_rule);
    // The link goes to the year of the actual date, which may differ from both the year on screen
    // and the year of the observed day: a holiday on 1 January moved to 31 December still links to
    // January's year. `hkey` and the ISO date are what `decide` needs to find the holiday again.
    return {{"name", o.name},
            {"with", c.with},
            {"date", dates::with_weekday(c.date)},
            {"href", rq.url_for("holidays.index", {{"year", year_of(o.actual)}}) + "#" + anchor},
            {"hkey", o.key},
            {"actual", dates::iso(o.actual)},
            {"unresolved", o.unresolved},
            {"now", now},
            {"back", back},
            {"field", "decision-" + anchor},
            {"options", options}};
}

web::Response index(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    const PageYear shown_year = page_year(rq);
    const int year = shown_year.year;
    const std::string rule_label = collision_label(company);
    const std::string here = rq.url_for("holidays.index", {{"year", year}});

    json occ = json::array();
    for (const auto& o : holidays::year_list(conn, company, year))
        occ.push_back(occurrence_row(o));

    const auto decided = holidays::decisions(conn, company_id);
    json upcoming = json::array();
    // The collisions to decide run from the request's date and take no account of the year shown,
    // so paging through the years leaves this list as it is.
    const auto today = dates::read_date(rq.g.today);
    for (const auto& o : holidays::upcoming_collisions(conn, company, today)) {
        // Decisions are looked up by holiday key and ISO date together, so a choice made for one
        // year's date does not carry over to the next.
        const auto it = decided.find({o.key, dates::iso(o.actual)});
        // With no saved decision "ask" is selected, the option that applies the company rule. The
        // return path keeps the year shown and lands on the collisions section.
        upcoming.push_back(collision_row(rq, o, it == decided.end() ? "ask" : it->second,
                                         rule_label, here + "#collisions"));
    }

    // Library names after the chosen ones, so a change of a holiday no longer chosen is named.
    const auto chosen = holidays::chosen(conn, company);
    std::map<std::string, std::string> names;
    for (const auto& e : chosen)
        names[e.key] = e.name;
    // Library names are written last and win where a key is in both lists; the company's own days
    // keep the name from `chosen`.
    for (const auto& h : holiday_dates::catalog())
        names[h.key] = h.name;
    auto picks_sorted = chosen;
    // A stable sort keeps holidays of equal `order` in the sequence `chosen` gave them, so the
    // list does not shuffle between requests.
    std::stable_sort(picks_sorted.begin(), picks_sorted.end(),
                     [](const auto& a, const auto& b) { return a.order < b.order; });
    // The one-year date form: empty for this year, or as typed when it was refused.
    const Shown ov{typed_form::take(rq, OVERRIDE_FORM)};
    const std::string ov_key = ov.text("ov_key", "");
    json picks = json::array();
    // Collects the keys the form offers, used again below to tell which date changes can still be
    // posted.
    std::set<std::string> pickable;
    for (const auto& e : picks_sorted) {
        picks.push_back({{"key", e.key}, {"name", e.name}, {"selected", e.key == ov_key}});
        pickable.insert(e.key);
    }
    const json ov_form = {{"year", ov.text("ov_year", std::to_string(year))},
                          {"date", ov.text("ov_date", "")},
                          {"skip", ov.tick("ov_skip", false)},
                          {"note", ov.text("ov_note", "")},
                          {"said", ov.said()}};

    const auto saved = holidays::overrides(conn, company_id);
    std::vector<holidays::Override> rows;
    for (const auto& [k, o] : saved)
        rows.push_back(o);
    // Sorted by year and then by key, not by the name shown, so changes of one year stay together.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(a.year, a.hkey) < std::tie(b.year, b.hkey);
    });
    json changes = json::array();
    for (const auto& o : rows) {
        const auto name = names.find(o.hkey);
        // A stored date that can't be read is shown as it stands instead of being dropped.
        const auto day = dates::read_date(o.odate);
        // `removable` repeats the test `override_date` makes on a posted key: in the library or
        // among the chosen. A change for a holiday that is neither would be refused there with
        // "Pick the holiday.", so the two tests must change together.
        changes.push_back(
            {{"name", name == names.end() ? o.hkey : name->second},
             {"hkey", o.hkey},
             {"year", o.year},
             {"date", day ? dates::with_weekday(*day) : o.odate},
             {"skip", o.skip},
             {"note", o.note},
             {"removable", pickable.count(o.hkey) || holiday_dates::by_key(o.hkey) != nullptr}});
    }

    // The addresses stop at the ends of the range, so at 2000 the previous link points to 2000
    // itself. `prev_year` and `next_year` below are not clamped; `first_year` and `last_year` tell
    // the template when not to offer them.
    json links = {{"prev", rq.url_for("holidays.index", {{"year", std::max(year - 1, 2000)}})},
                  {"next", rq.url_for("holidays.index", {{"year", std::min(year + 1, 2100)}})},
                  {"index", rq.url_for("holidays.index")},
                  {"decide", rq.url_for("holidays.decide")},
                  {"override", rq.url_for("holidays.override")},
                  {"library", rq.url_for("holidays.library", {{"year", year}})}};
    // The rules and calculator links are added only when their routes are registered, so the
    // template must allow for either key being absent.
    if (rq.app.router.has_endpoint("holidays.rules"))
        links["rules"] = rq.url_for("holidays.rules");
    if (rq.app.router.has_endpoint("holidays.calculator"))
        links["calculator"] = rq.url_for("holidays.calculator");
    return rq.render("holidays.html", {{"company_name", company.text("name")},
                                       {"year", year},
                                       {"year_box", year_box(shown_year)},
                                       {"ov", ov_form},
                                       {"first_year", year <= 2000},
                                       {"prev_year", year - 1},
                                       {"next_year", year + 1},
                                       {"last_year", year >= 2100},
                                       {"occ", occ},
                                       {"has_occ", !occ.empty()},
                                       {"upcoming", upcoming},
                                       {"has_upcoming", !upcoming.empty()},
                                       {"overrides", changes},
                                       {"has_overrides", !changes.empty()},
                                       {"picks", picks},
                                       {"has_picks", !picks.empty()},
                                       {"lib_ok", holiday_dates::library_ok()},
                                       {"collision_label", rule_label},
                                       {"links", links}});
}

web::Response decide(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const auto& form = rq.form();
    try {
        // A refusal throws before the refresh and the success message, so the drafts are touched
        // only after a decision that was accepted.
        holidays::decide(*rq.g.conn, *rq.g.company, form.get_or("hkey"), form.get_or("actual"),
                         form.get_or("decision"));
        const auto warnings = refresh_drafts(rq);
        // The success message is flashed before the warnings, so a draft that could not be updated
        // reads as an exception to it.
        rq.flash("Saved. Draft payrolls with that date were updated.", "success");
        flash_warnings(rq, warnings);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    // Success and refusal both end in a redirect, so reloading the page does not post the decision
    // again.
    return web::redirect(back_to(rq, rq.url_for("holidays.index")));
}

web::Response override_date(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const auto& form = rq.form();
    // Each box is read and a refusal said beside it; the way back carries the year only as a
    // number read here, never the posted text.
    typed_form::Fields refused;
    // A bad year does not end the reading: the holiday is still checked, and both refusals come
    // back in one round.
    const auto year_read = typed_year(form.get_or("ov_year"));
    if (!year_read)
        refused.emplace_back("ov_year", year_read.error);
    const std::string key = form.get_or("ov_key");
    // The library alone is not enough for the check, as the company's own days are found only
    // among the chosen holidays.
    const auto chosen = holidays::chosen(*rq.g.conn, *rq.g.company);
    const bool known =
        holiday_dates::by_key(key) != nullptr ||
        std::any_of(chosen.begin(), chosen.end(), [&](const auto& e) { return e.key == key; });
    if (!known)
        refused.emplace_back("ov_key", "Pick the holiday.");
    json back = json::object();
    // With a refused year the address carries none, and the page opens on its default year while
    // the kept form still shows what was typed.
    if (year_read)
        back["year"] = *year_read;
    // The year may be dereferenced here because a failed read would have left an entry in
    // `refused`.
    if (refused.empty()) {
        const int year = static_cast<int>(*year_read);
        try {
            // The date is stripped of blanks but otherwise passed on as text for the save to
            // judge; the skip box counts as ticked when it holds anything at all.
            holidays::save_override(*rq.g.conn, rq.g.company->integer("id"), key, year,
                                    text::strip(form.get_or("ov_date")),
                                    !form.get_or("ov_skip").empty(), form.get_or("ov_note"));
            const auto warnings = refresh_drafts(rq);
            rq.flash(fmt::format("Date saved for {}.", year), "success");
            flash_warnings(rq, warnings);
            return web::redirect(rq.url_for("holidays.index", back));
        } catch (const UserError& e) { // only the date is refused there
            // Joins the refusals found earlier, so control falls through to the common ending
            // below instead of returning.
            refused.emplace_back("ov_date", e.what());
        }
    }
    std::vector<std::string> sentences;
    // Each sentence is both flashed and collected, and `refused` ties it to its box, so the page
    // can show it at the top and beside the field.
    for (const auto& [field, sentence] : refused) {
        rq.flash(sentence, "error");
        sentences.push_back(sentence);
    }
    // Must come before the redirect: the next request is a new one, and `index` takes the form
    // back under this same name to refill the boxes.
    typed_form::keep(rq, OVERRIDE_FORM, form.items(), sentences, refused);
    return web::redirect(rq.url_for("holidays.index", back) + "#date-changes");
}

} // namespace

// The endpoint names are what `url_for` uses with the "holidays." prefix, so renaming one here
// means changing the links in both pages and the redirects.
void year_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "index", index);
    bp.route("/decide", {"POST"}, "decide", decide);
    bp.route("/override", {"POST"}, "override", override_date);
}

// `index` asks before linking to the rules and calculator pages but links to the library without
// asking, so `library_routes` belongs with `year_routes`.
void register_routes(web::Blueprint& bp) {
    year_routes(bp);
    library_routes(bp);
    rules_routes(bp);
    calc_routes(bp);
    run_routes(bp);
}

} // namespace tw::views::holidays_views

/*
 * Takes a payroll file from upload to saved earlier pay in four steps: upload, columns, check and
 * save. Between requests the file waits in the `emp_import` store under a token, and its `extra`
 * object holds the choices made so far, so the pages pass the token along and read the rest from
 * there. Columns and check build their views from those choices; the check page also sends out a
 * fingerprint of the plan it showed. `prior_import_run` builds the plan again under a write lock,
 * compares fingerprints, asks for confirmations, takes the file out of the store and writes the
 * pay. A side path stages rows of people not found for the employee import, tagged with this token
 * so the user can return.
 */
#include "views/employees/prior_import.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/prior/imported_plan.hpp"
#include "engine/prior/prior.hpp"
#include "engine/run/compute.hpp"
#include "files/fileread.hpp"
#include "output/made_forms_watch.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/employees/import.hpp"
#include "views/employees/prior.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "web/frame_hooks.hpp"

namespace tw::views::employees_prior_import {

namespace {

using json = nlohmann::ordered_json;
namespace pi = tw::prior_import;

const char* const NO_FILE = "Choose the file first.";
const char* const NO_YTD_QUARTER = "Choose the quarter the year-to-date totals go in.";
// Flashed when the duplicates box is newly ticked: that post only changes the plan, and the
// figures with the duplicates kept have to be seen before a second post saves them.
const char* const KEEP_DUPS_ON = "Nothing is saved yet: the checks with the same date and amounts "
                                 "are now kept. Check the figures again, then save.";
const char* const CONFIRM = "Nothing is saved yet: read the points marked “check” below, then "
                            "tick “I checked these figures” (or fix the file or the columns).";
// Used at two points of the save: when the posted fingerprint differs from the plan built now, and
// when the stored choices changed between building the plan and taking the file.
const char* const CHANGED_MEANWHILE =
    "Nothing is saved yet: the column choices of this file or the pay already entered were "
    "changed after this page was shown. Check the figures again, then save.";
// The hidden field in which the check page sends back the fingerprint of the plan it showed.
const char* const SHOWN_PLAN_FIELD = "pbi_plan";
// How long a second post of a save waits for the first to end before answering.
constexpr std::chrono::seconds SAVE_WAIT{60};
// Has its own text because the tick box alone isn't enough here: the save also compares the hash
// of the sentences shown with the ones that hold now.
const char* const CONFIRM_YTD =
    "Nothing is saved yet: the year-to-date totals go on top of quarters already entered. Read "
    "what each year will total below, then tick “I checked these figures” (or clear those "
    "quarters first).";
const char* const ALL_FOUND = "Every employee in the file is already in Tallyworth.";
const char* const MAP_DELETED = "Saved column choices deleted.";
const char* const MAP_NOT_THERE =
    "Nothing was deleted: those saved column choices are no longer there.";

// "1 row", "3 rows": a count with its word in the number it needs.
std::string counted(std::size_t n, std::string_view word) {
    // The shared helper takes a signed count, so the container sizes used in this file are
    // converted in this one place.
    return text::counted(static_cast<long long>(n), word);
}

// Normalised headers that name an SSN column whatever it was matched to.
const std::set<std::string, std::less<>> SSN_HEADERS = {"ssn", "ssno", "socsec", "ssnum",
                                                        "soc sec"};

// Goes through `today_of(rq)` and not the system clock directly, so the year offered, the year
// accepted and the date the plan is built with come from one source.
int this_year(web::Request& rq) {
    return static_cast<int>(std::chrono::year_month_day{today_of(rq)}.year());
}
int this_month(web::Request& rq) {
    return static_cast<int>(unsigned(std::chrono::year_month_day{today_of(rq)}.month()));
}

// A member that is absent and one that is not a string both read as "", so callers test for
// emptiness alone. For instance, a file whose `extra` has no "layout" is turned away by the save
// and by the add-employees step.
std::string text_member(const json& extra, const char* key) {
    const auto it = extra.find(key);
    return it != extra.end() && it->is_string() ? it->get<std::string>() : "";
}
// JSON null, a string or a number with a fraction gives nothing. That matters for "saved_id",
// which is stored as null when the columns were guessed and not taken from saved choices.
std::optional<std::int64_t> int_member(const json& extra, const char* key) {
    const auto it = extra.find(key);
    if (it == extra.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<std::int64_t>();
}

// The waiting earlier-pay file of the token for the current company; nothing for a token that is
// unknown, expired, of another company or staged by the employee import.
std::optional<emp_import::Staged> staged(web::Request& rq, const std::string& token) {
    // Asking the store with the open company's id keeps one company's file out of another's pages.
    // The "purpose" test is what separates these files from those of the employee import, which
    // share the store. Past this point callers may use `rows->front()` as the header and
    // `rows->size() - 1` as the row count without checking for an empty grid.
    auto rec = emp_import::get(token, rq.g.company->integer("id"));
    if (!rec || !rec->rows || rec->rows->empty() || text_member(rec->extra, "purpose") != "prior")
        return std::nullopt;
    return rec;
}

// The waiting file as `staged` gives it, after waiting out a save that has it taken: a save
// refused because another window changed the choices puts the file back, and it still waits.
std::optional<emp_import::Staged> staged_after_save(web::Request& rq, const std::string& token) {
    if (auto rec = staged(rq, token))
        return rec;
    // Waits up to SAVE_WAIT (60 seconds, given as 60000 milliseconds) for a save in progress.
    // State `none` afterwards means no save finished or is still running, so the file may have
    // been put back and is looked up once more. Any other state means it is saved or still being
    // saved, and the caller goes on to `gone`, which tells the user which.
    const auto outcome = emp_import::save_outcome(token, rq.g.company->integer("id"),
                                                  std::chrono::milliseconds(SAVE_WAIT));
    if (outcome.state != emp_import::SaveState::none)
        return std::nullopt;
    return staged(rq, token);
}

// The choices changed on the waiting file, after waiting out a save that has it taken; false
// when the file no longer waits.
bool set_extras_after_save(web::Request& rq, const std::string& token, const json& change) {
    const std::int64_t cid = rq.g.company->integer("id");
    // The first try costs no waiting and succeeds in the usual case. If it fails, the file may be
    // in the hands of a save, so that is waited out and the change tried once more. The second try
    // can fail as well, when the file is taken again in between, and callers then answer with
    // `gone`.
    if (emp_import::set_extras(token, cid, change))
        return true;
    return staged_after_save(rq, token) && emp_import::set_extras(token, cid, change);
}

} // namespace

// Picks the sentence for a token that can't be used. The text in `gone` is returned when the token
// is unknown, when no company is open, or when the file does belong to the open company. Only a
// file waiting for a different company gets the longer text, which names both companies and says
// where to switch.
std::string not_waiting_here(web::Request& rq, const std::string& token, const char* gone) {
    const auto sent_for = emp_import::waiting_for(token);
    if (!sent_for || !rq.g.company || *sent_for == rq.g.company->integer("id"))
        return gone;
    // This wording stays when `rq.g.companies` has no row with the id the file was sent for, so
    // the sentence still reads properly.
    std::string name = "another company";
    for (const auto& row : rq.g.companies)
        if (row.integer("id") == *sent_for)
            name = db::column_text(row, "name");
    return "That file was sent for " + name + ", but the company open now is " +
           db::column_text(*rq.g.company, "name") +
           " (chosen in another window), so it wasn't used here. Choose " + name +
           web::where_to_choose_company(rq) + " to go on with it.";
}

namespace {

web::Response to_upload(web::Request& rq) {
    return web::redirect(rq.url_for("employees.prior_import"));
}

// The answer for a file no longer waiting: when it was saved (a second click, or Back and the
// form posted again), that it was, after waiting for a save still under way; else GONE.
web::Response gone(web::Request& rq, const std::string& token) {
    // The outcome has three answers. `none` flashes the error and goes back to the upload page;
    // `saved` reports success; anything else means the save was still running after the full wait,
    // and a warning says so. The last two lead to the prior-check page and not to a new upload,
    // which would invite entering the same pay twice.
    const auto outcome = emp_import::save_outcome(token, rq.g.company->integer("id"),
                                                  std::chrono::milliseconds(SAVE_WAIT));
    if (outcome.state == emp_import::SaveState::none) {
        rq.flash(not_waiting_here(rq, token, GONE), "error");
        return to_upload(rq);
    }
    const bool saved = outcome.state == emp_import::SaveState::saved;
    // The format text is chosen at run time, so `fmt::runtime` is needed and the compiler can't
    // check it. Both texts have to work with the file name as their single argument, or formatting
    // throws.
    rq.flash(fmt::format(fmt::runtime(saved ? SAVED_ALREADY : STILL_SAVING), outcome.filename),
             saved ? "success" : "warning");
    return web::redirect(rq.url_for("employees.prior_check"));
}

// The query string wins over the form, and the form is read on a POST alone. This lets one handler
// serve both a link carrying `?token=...` and a posted page. A name found in neither gives "".
std::string request_value(web::Request& rq, const std::string& name) {
    if (auto v = rq.args.get(name))
        return *v;
    return rq.method == "POST" ? rq.form().get_or(name) : std::string();
}

// ---- the columns page ----

json field_groups() {
    // Builds the choices of the column drop-downs as titled groups of key and label. The pointers
    // gathered here point into the field tables returned by `pi::`, so those tables must outlive
    // this call; the `const auto&` and the by-reference lambda parameter keep the lists from being
    // copied, which would leave the pointers dangling.
    const auto& amounts = pi::amount_fields();
    std::vector<const pi::Field*> money;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        // The combined FICA field is not part of `amount_fields()`, so it is slipped in before the
        // entry at index 12, that is, after the first twelve amounts. Adding or removing an amount
        // ahead of that place moves it relative to its neighbours, and with twelve or fewer
        // amounts it would not be listed at all.
        if (i == 12)
            money.push_back(&pi::fica_combined());
        money.push_back(&amounts[i]);
    }
    money.push_back(&pi::charged_tips());
    auto list = [](const std::vector<pi::Field>& fields) {
        std::vector<const pi::Field*> out;
        for (const auto& f : fields)
            out.push_back(&f);
        return out;
    };
    const std::vector<std::pair<const char*, std::vector<const pi::Field*>>> groups = {
        {"Who", list(pi::id_fields())},
        {"When", list(pi::date_fields())},
        {"Amounts", money},
        {"Other", list(pi::text_fields())},
        {"Each check, sick and vacation", list(pi::paycheck_fields())},
    };
    json out = json::array();
    for (const auto& [title, fields] : groups) {
        json f = json::array();
        for (const auto* one : fields)
            f.push_back({{"key", one->key}, {"label", one->label}});
        out.push_back({{"title", title}, {"fields", f}});
    }
    return out;
}

// Reads everything again from the waiting file and not from the request, so it shows what is
// stored. Callers that change choices must therefore store them before calling it, as the columns
// and check handlers do.
web::Response columns_page(web::Request& rq, const std::string& token) {
    const auto rec = staged(rq, token);
    if (!rec)
        return gone(rq, token);
    auto& conn = *rq.g.conn;
    const pi::Upload up = pi::upload_of(*rec);
    const emp_import::Grid& rows = *rec->rows;

    const json groups = field_groups();
    json cols = column_entries(rows, up.mapping);
    // Each column gets its own copy of all the groups, with the matched field marked selected.
    // `chosen` is copied out as a string first because `c` is then changed while the loop still
    // compares against it.
    for (auto& c : cols) {
        const std::string chosen = c["key"].get<std::string>();
        json options = json::array();
        for (const auto& g : groups) {
            json fields = json::array();
            for (const auto& f : g["fields"])
                fields.push_back({{"key", f["key"]},
                                  {"label", f["label"]},
                                  {"selected", f["key"].get<std::string>() == chosen}});
            options.push_back({{"title", g["title"]}, {"fields", fields}});
        }
        c["groups"] = std::move(options);
        c["unmatched"] = chosen.empty();
    }

    const std::string layout = up.layout;
    json layouts = json::array();
    for (const auto& l : pi::LAYOUTS)
        layouts.push_back({{"key", l.key}, {"label", l.label}, {"selected", l.key == layout}});

    const int y = this_year(rq);
    // A stored 0 counts as not chosen, the same as a missing value. The year then falls back to
    // this year and the quarter to `default_quarter`, so in August the page proposes quarter 2.
    const int ytd_year = up.ytd_year && *up.ytd_year != 0 ? *up.ytd_year : y;
    const int ytd_quarter =
        up.ytd_quarter && *up.ytd_quarter != 0 ? *up.ytd_quarter : default_quarter(this_month(rq));
    json years = json::array();
    // Last year and this year are the two years offered, and `prior_import_check` accepts the same
    // two. Both places have to change together, or a year offered here would be dropped there.
    for (int option : {y - 1, y})
        years.push_back({{"y", option}, {"selected", option == ytd_year}});
    json quarters = json::array();
    for (int q = 1; q <= 4; ++q)
        quarters.push_back({{"q", q}, {"selected", q == ytd_quarter}});

    // Null or missing when the columns were guessed; the page then marks the guesses as selected
    // and none of the saved choices.
    const auto saved_id = int_member(rec->extra, "saved_id");
    json maps = json::array();
    for (const auto& m : pi::saved_maps(conn, rq.g.company->integer("id")))
        maps.push_back(
            {{"id", m.id},
             {"name", m.name},
             {"selected", saved_id && *saved_id == m.id},
             {"delete_url", rq.url_for("employees.prior_import_saved_delete", {{"mid", m.id}})}});

    // Notes from reading the file were stored as JSON, so their shape is checked here: anything
    // but an array is ignored, and entries that aren't strings are skipped.
    json notes = json::array();
    if (const auto it = rec->extra.find("notes"); it != rec->extra.end() && it->is_array())
        for (const auto& n : *it)
            if (n.is_string())
                notes.push_back(n);

    const json view = {
        {"title", "Upload earlier pay"},
        {"step", "columns"},
        {"is_columns", true},
        {"token", token},
        {"cols", std::move(cols)},
        {"groups", groups},
        // Proposed here only: until the choice is posted, the plan adds the checks up by month.
        {"as_runs", rec->extra.contains("as_runs") ? up.as_runs : true},
        {"layouts", std::move(layouts)},
        // "layout" names the page frame's template, so the file's layout goes by another name.
        {"row_layout", layout},
        {"rows", rows.size() - 1},
        {"rows_text", counted(rows.size() - 1, "row")},
        {"notes", notes},
        {"has_notes", !notes.empty()},
        {"filename", rec->filename},
        {"maps", maps},
        {"has_maps", !maps.empty()},
        {"saved_id", saved_id ? json(*saved_id) : json()},
        {"guesses_selected", !saved_id},
        {"years", std::move(years)},
        {"ytd_year", ytd_year},
        {"ytd_quarter", ytd_quarter},
        {"quarters", std::move(quarters)},
        {"urls",
         {{"check", rq.url_for("employees.prior_import_check")},
          {"columns", rq.url_for("employees.prior_import_columns")},
          {"upload", rq.url_for("employees.prior_import")}}},
    };
    return rq.render("prior_import.html", view);
}

// ---- the check page ----

std::string hours_text(double h) {
    return views::hrs(json(h));
}

// Turns one planned person into display values. `cells` follows the order of `shown` exactly, and
// so does `existing` when the quarter already has pay, so the page can set both lists under the
// same headings. A box the quarter lacks is shown as a zero amount and not left out, which would
// shift the later cells.
json person_view(const pi::PlannedPerson& p, const std::vector<std::string>& shown) {
    json quarters = json::array();
    for (const auto& q : p.quarters) {
        json cells = json::array();
        json was = json::array();
        for (const auto& key : shown) {
            const auto v = q.vals.find(key);
            cells.push_back(money::dollars(v == q.vals.end() ? 0.0 : v->second));
            if (q.existing) {
                const auto e = q.existing->find(key);
                was.push_back(money::dollars(e == q.existing->end() ? 0.0 : e->second));
            }
        }
        quarters.push_back({{"label", fmt::format("{} Q{}", q.year, q.q)},
                            {"count", q.count},
                            {"through", q.through},
                            {"by_month", !q.months.empty()},
                            {"months", q.months.size()},
                            {"city", q.city},
                            {"checks", q.checks.size()},
                            {"cells", std::move(cells)},
                            {"has_existing", q.existing.has_value()},
                            {"existing", std::move(was)},
                            {"error", q.error}});
    }
    json leave = json::array();
    // Any kind other than "sick" is labelled Vacation. An entry that will be applied shows its
    // date; one that won't shows the reason, so hours read from the file are never dropped without
    // a word.
    for (const auto& item : p.leave) {
        const std::string kind = item.kind == "sick" ? "Sick" : "Vacation";
        leave.push_back(item.apply ? fmt::format("{} time left: {} hours, recorded as of {}", kind,
                                                 hours_text(item.hours), item.date)
                                   : fmt::format("{} time left: {} hours, not recorded: {}", kind,
                                                 hours_text(item.hours), item.why));
    }
    return {{"name", p.name},
            {"matched_by", p.matched_by},
            {"masked_ssn", p.masked_ssn},
            {"emp_number", pi::shown_number(p.emp_number)},
            {"file_name", p.file_name},
            {"rows", p.recs.size()},
            {"rows_text", counted(p.recs.size(), "row")},
            {"warnings", p.warnings},
            {"errors", p.errors},
            {"has_warnings", !p.warnings.empty()},
            {"has_errors", !p.errors.empty()},
            {"dups", p.dups},
            {"quarters", std::move(quarters)},
            {"leave", std::move(leave)},
            {"has_leave", !p.leave.empty()}};
}

// What becomes of the columns whose names say tax deposits, as the plan does it: those matched to
// no field are left out, those matched are imported as the field chosen. Empty when none.
std::string deposits_sentence(const std::vector<std::string>& columns, bool taken) {
    // With one column "Deposit" left out, this gives "The column that looks like tax deposits is
    // not imported: Deposit." With two columns matched to fields, it gives "Columns that look like
    // tax deposits are imported as you matched them: A, B."
    if (columns.empty())
        return "";
    const bool one = columns.size() == 1;
    return std::string(one ? "The column that looks like tax deposits is "
                           : "Columns that look like tax deposits are ") +
           (taken ? "imported as you matched " + std::string(one ? "it" : "them") + ": "
                  : "not imported: ") +
           text::join(columns, ", ") + ".";
}

// The plan as the pages show it: only what they show, SSNs by their last four.
json plan_view(const pi::Plan& plan) {
    // Used by the check page, by the done page and as part of the fingerprint. A value added here
    // that differs between two builds of the same plan, such as a time of day, would make every
    // save look changed and be refused.
    json shown = json::array();
    for (const auto& key : plan.shown)
        shown.push_back({{"key", key}, {"label", prior::box_label(key)}});
    json found = json::array();
    for (std::size_t i = 0; i < plan.found.size(); ++i)
        found.push_back(person_view(plan.found_person(i), plan.shown));
    json missing = json::array();
    for (std::size_t i = 0; i < plan.missing.size(); ++i) {
        const auto& p = plan.missing_person(i);
        // People not found are listed by the name as the file has it, with the plan's name as the
        // fallback when the file name is empty.
        missing.push_back({{"file_name", p.file_name.empty() ? p.name : p.file_name},
                           {"masked_ssn", p.masked_ssn},
                           {"emp_number", pi::shown_number(p.emp_number)},
                           {"rows", p.recs.size()},
                           {"rows_text", counted(p.recs.size(), "row")},
                           {"errors", p.errors},
                           {"warnings", p.warnings}});
    }
    return {{"shown", std::move(shown)},
            {"found", std::move(found)},
            {"missing", std::move(missing)},
            {"found_count", plan.found.size()},
            {"found_text", counted(plan.found.size(), "employee")},
            {"missing_count", plan.missing.size()},
            {"has_missing", !plan.missing.empty()},
            {"notes", plan.notes},
            {"has_notes", !plan.notes.empty()},
            {"deposits", text::join(plan.deposits, ", ")},
            {"has_deposits", !plan.deposits.empty()},
            {"deposits_left", deposits_sentence(plan.deposits_left, false)},
            {"deposits_taken", deposits_sentence(plan.deposits_taken, true)},
            {"layout", plan.layout},
            {"as_runs", plan.as_runs},
            {"checks", plan.checks},
            {"checks_text", counted(std::size_t(plan.checks), "check")},
            {"dups", plan.dups},
            {"has_dups", plan.dups > 0},
            {"keep_dups", plan.keep_dups},
            {"savable", plan.savable},
            {"warnings", plan.warnings},
            {"warnings_text", counted(std::size_t(plan.warnings), "point")},
            {"has_warnings", plan.warnings > 0}};
}

// The fingerprint of a plan as a page showed it: the choices it was built from, what the page
// showed (`view`, plan_view's) and everything the save would write of each employee found, so a
// change of any of them (another window's columns, pay entered meanwhile) gives another.
std::string plan_fingerprint(const pi::Upload& up, const pi::Plan& plan, const json& view) {
    // Copies a set of sums into a JSON object, keeping the raw numbers. The view holds rounded
    // display text, so two amounts that look alike on the page can still give different
    // fingerprints here.
    const auto sums = [](const pi::Sums& s) {
        json out = json::object();
        for (const auto& [key, v] : s)
            out[key] = v;
        return out;
    };
    json people = json::array();
    for (std::size_t i = 0; i < plan.found.size(); ++i) {
        const pi::PlannedPerson& p = plan.found_person(i);
        json quarters = json::array();
        for (const auto& q : p.quarters) {
            json months = json::object();
            for (const auto& [m, month] : q.months)
                months[std::to_string(m)] = {{"vals", sums(month.vals)},
                                             {"through", month.through}};
            json checks = json::array();
            for (const auto& c : q.checks) {
                json vals = json::object();
                for (const auto& [key, v] : c.vals)
                    vals[key] = v;
                json deductions = json::array();
                for (const auto& d : c.deductions)
                    deductions.push_back({d.name, d.type, d.amount});
                // Checks are written as arrays, so position gives each value its meaning. Dates,
                // line, check number, city, amounts and deductions all count: moving a check by
                // one day changes the fingerprint even when the quarter's totals stay the same.
                checks.push_back({c.date, c.line, c.check_no, c.city, vals, deductions,
                                  c.period_start, c.period_end});
            }
            // A quarter with nothing entered is written as null and one with pay entered as an
            // object, so pay typed in another window between showing and saving changes the
            // result. The quarter's error text is included for the same reason.
            quarters.push_back({q.year, q.q, q.count, sums(q.vals), q.through, months, q.city,
                                q.existing ? sums(*q.existing) : json(), q.error, checks});
        }
        json leave = json::array();
        for (const auto& item : p.leave)
            leave.push_back({item.kind, item.hours, item.used ? json(*item.used) : json(),
                             item.apply, item.date});
        people.push_back({p.employee_id.value_or(0), quarters, leave});
    }
    // The choices go in beside the results, so a different column match is noticed even when it
    // happens to give the same figures. The replace-or-fill mode is not part of it: the user picks
    // that on the check page itself, after the fingerprint was made, and including it would refuse
    // an ordinary save.
    const json all = {
        {"mapping", pi::mapping_json(up.mapping)},
        {"layout", up.layout},
        {"ytd", {up.ytd_year.value_or(0), up.ytd_quarter.value_or(0)}},
        {"as_runs", up.as_runs},
        {"keep_dups", up.keep_dups},
        {"view", view},
        {"people", people},
    };
    // Hashing gives a fixed 64-character value that fits a hidden form field. The plan's details
    // don't travel in it; the save makes its own hash and compares the two.
    return digest::sha256_hex(all.dump());
}

// ---- year-to-date totals over quarters already entered ----

std::string quarter_list(const std::vector<std::pair<int, double>>& held) {
    // Lists quarters as in "Q1 (...), Q2 (...) and Q3 (...)", each with its gross. The list must
    // not be empty, since `back()` needs an element; `ytd_over_entered` skips an empty one before
    // it calls this.
    std::vector<std::string> parts;
    for (const auto& [q, gross] : held)
        parts.push_back(fmt::format("Q{} ({})", q, money::dollars(gross)));
    if (parts.size() == 1)
        return parts.front();
    const std::string last = parts.back();
    parts.pop_back();
    return text::join(parts, ", ") + " and " + last;
}

} // namespace

// Year-to-date totals are put in one quarter, so pay already held in other quarters of that year
// adds to them. This returns one sentence for each planned quarter where that happens, and nothing
// for other layouts. The check page shows the sentences, and the save builds them again to see
// whether the user confirmed the same ones.
std::vector<std::string> ytd_over_entered(db::Connection& conn, const pi::Plan& plan,
                                          const std::string& mode) {
    std::vector<std::string> out;
    if (plan.layout != "ytd")
        return out;
    for (std::size_t i = 0; i < plan.found.size(); ++i) {
        const pi::PlannedPerson& p = plan.found_person(i);
        for (const auto& q : p.quarters) {
            // A quarter kept as it is ("only fill") or not saved adds nothing.
            if (q.error || (mode == "fill" && q.existing))
                continue;
            std::vector<std::pair<int, double>> held;
            double others = 0;
            // The target quarter itself is passed over: its own earlier pay is replaced by the
            // total, not added to it. Say the total goes in Q3 while Q1 holds 5,000 and Q2 holds
            // 6,000: `held` gets Q1 and Q2, and `others` ends at 11,000.
            for (int other = 1; other <= 4; ++other) {
                if (other == q.q)
                    continue;
                const auto there = pi::existing(conn, *p.employee_id, q.year, other);
                // When nothing is entered, `gross` is an empty iterator that must not be compared.
                // The next test looks at `!there` first and stops there, so the order of its
                // conditions matters. `employee_id` is read without a check because the loop
                // covers found people, who are matched to an employee.
                const auto gross = there ? there->find("gross") : pi::Sums::const_iterator();
                if (!there || gross == there->end() || money::is_zero(gross->second))
                    continue;
                held.emplace_back(other, gross->second);
                others = money::r2(others + gross->second);
            }
            if (held.empty())
                continue;
            const auto typed = q.vals.find("gross");
            const double file = typed == q.vals.end() ? 0.0 : typed->second;
            // Following the example of 11,000 already held, a file total of 12,000 makes the
            // year's gross 23,000. That sum is spelled out so the user can tell whether the file's
            // total already included the earlier quarters. A total with no gross box counts as 0.
            out.push_back(fmt::format(
                "{}: {} {} already {} {} of gross wages. The file's year-to-date gross of {} goes "
                "in Q{} on top of {}, so {}'s gross wages will be {}. If the file's total "
                "already counts {}, clear {} on the employee's Pay before Tallyworth page first.",
                p.name, q.year, quarter_list(held), held.size() == 1 ? "holds" : "hold",
                money::dollars(others), money::dollars(file), q.q, held.size() == 1 ? "it" : "them",
                q.year, money::dollars(money::r2(others + file)),
                held.size() == 1 ? "that quarter" : "those quarters",
                held.size() == 1 ? "it" : "them"));
        }
    }
    return out;
}

namespace {

// Saving earlier pay, in the check page's words.
const madeforms::Action SAVE_UPLOAD{"saving this earlier pay", "Not saved", "save it", "Save",
                                    "Save anyway"};

// The W-2s already made that the plan's earlier pay changes: of the employees it matched, year by
// year (a person it adds had no W-2 made).
madeforms::Changes upload_changes(db::Connection& conn, std::int64_t company_id,
                                  const pi::Plan& plan) {
    // Groups the matched people by year, since W-2s are looked up one year at a time. The map is
    // sorted, so the questions come out in order of year.
    std::map<int, std::vector<madeforms::Person>> by_year;
    for (const auto& p : plan.people) {
        if (!p.employee_id)
            continue;
        for (const auto& q : p.quarters) {
            auto& people = by_year[q.year];
            // Keeps a person from being listed twice in a year. Looking at the last entry is
            // enough because people are walked one after another: someone with Q1 and Q2 of one
            // year is added at Q1 and recognised at Q2, and quarters of another year go to their
            // own list.
            if (people.empty() || people.back().first != *p.employee_id)
                people.emplace_back(*p.employee_id, p.name);
        }
    }
    madeforms::Changes out;
    for (const auto& [year, people] : by_year)
        for (auto& t : madeforms::of_w2(conn, company_id, people, year))
            out.push_back(std::move(t));
    return out;
}

// What the confirmation was given for: the sentences shown, so a later change asks again.
std::string seen_of(const std::vector<std::string>& sentences) {
    // An empty result stands for "nothing to confirm", and the save relies on it to skip the
    // question. Otherwise the hash covers the full sentences, amounts included, so a quarter that
    // changes from 5,000 to 5,500 gives a new value and an earlier tick no longer counts.
    return sentences.empty() ? "" : digest::sha256_hex(text::join(sentences, "\n"));
}

std::string layout_label(const std::string& key) {
    for (const auto& l : pi::LAYOUTS)
        if (l.key == key)
            return std::string(l.label);
    return key;
}

// Shows the plan with its warnings and the save form. A caller that already has the plan passes it
// as `built`, which saves building it again and shows the very plan that was just judged; without
// it a new one is built from `rec`. A plan passed in must come from the same choices as `rec`,
// because the fingerprint is made from both.
web::Response check_page(web::Request& rq, const std::string& token, const emp_import::Staged& rec,
                         bool confirm_needed, const pi::Plan* built = nullptr) {
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const pi::Upload up = pi::upload_of(rec);
    std::optional<pi::Plan> fresh;
    if (!built)
        fresh = pi::build_plan(conn, company, up, today_of(rq));
    const pi::Plan& plan = built ? *built : *fresh;

    // Adding the people not found needs a name to add them under, so this is true when some column
    // is matched to a first, last or full name.
    bool can_add = false;
    for (const auto& [i, key] : up.mapping)
        can_add = can_add || key == "first_name" || key == "last_name" || key == "full_name";
    bool has_rate = false;
    // Pay rates are looked for with the employee import's own guess from the header, which is the
    // guess `prior_import_add_employees` will use when it hands the rows over.
    for (const auto& [i, key] : emp_import::guess_mapping(rec.rows->front()))
        has_rate = has_rate || key == "hourly_rate" || key == "salary_per_period" ||
                   key == "salary_per_year";
    const auto first_real = prior::first_app_pay_date(conn, company.integer("id"));
    // Read from the request so that a refused save comes back with the user's choice still
    // selected. Anything other than "fill", a missing value included, counts as "replace", the
    // same rule the save applies.
    std::string mode = request_value(rq, "pbi_mode");
    if (mode != "fill")
        mode = "replace";
    json modes = json::array();
    for (const auto& m : pi::MODES)
        modes.push_back({{"key", m.key}, {"label", m.label}, {"selected", m.key == mode}});
    const auto over = ytd_over_entered(conn, plan, mode);
    json shown = plan_view(plan);
    // Has to be worked out before `shown` is moved into the page's data below; afterwards the
    // object would no longer hold the plan view.
    const std::string fingerprint = plan_fingerprint(up, plan, shown);

    const json view = {
        {"title", "Upload earlier pay"},
        {"step", "check"},
        {"is_check", true},
        {"token", token},
        {"plan", std::move(shown)},
        {"plan_fp", fingerprint},
        {"first_real", first_real ? json(*first_real) : json()},
        {"filename", rec.filename},
        {"modes", std::move(modes)},
        {"layout_name", layout_label(plan.layout)},
        {"mode", mode},
        {"confirm_needed", confirm_needed},
        {"can_add", can_add},
        {"has_rate", has_rate},
        {"can_save", plan.savable > 0},
        {"ask_upload",
         made_ask::view(rq, SAVE_UPLOAD,
                        upload_changes(*rq.g.conn, rq.g.company->integer("id"), plan))},
        {"ytd_over", over},
        {"has_ytd_over", !over.empty()},
        {"ytd_seen", seen_of(over)},
        {"ask_confirm", plan.warnings > 0 || !over.empty()},
        {"urls",
         {{"run", rq.url_for("employees.prior_import_run")},
          {"add", rq.url_for("employees.prior_import_add_employees")},
          {"columns",
           rq.url_for("employees.prior_import_check", {{"token", token}, {"columns", 1}})},
          {"upload", rq.url_for("employees.prior_import")}}},
    };
    return rq.render("prior_import.html", view);
}

// ---- routes ----

web::Response prior_import(web::Request& rq) {
    // Each page handler starts with this test, and the code after it uses `rq.g.company` without
    // checking. When the test returns a response, that response is the answer and nothing else
    // runs.
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    const std::int64_t cid = rq.g.company->integer("id");
    const auto maps = pi::saved_maps(conn, cid);
    if (rq.method != "POST") {
        json listed = json::array();
        for (const auto& m : maps)
            listed.push_back({{"id", m.id},
                              {"name", m.name},
                              {"delete_url", rq.url_for("employees.prior_import_saved_delete",
                                                        {{"mid", m.id}})}});
        return rq.render("prior_import.html",
                         {{"title", "Upload earlier pay"},
                          {"step", "upload"},
                          {"is_upload", true},
                          {"maps", listed},
                          {"has_maps", !listed.empty()},
                          {"accept", fileread::ACCEPT},
                          {"urls",
                           {{"upload", rq.url_for("employees.prior_import")},
                            {"prior_check", rq.url_for("employees.prior_check")}}}});
    }
    const auto& files = rq.files();
    // A form sent without choosing a file may still contain the field with an empty file name, so
    // both cases are treated as no file.
    const auto it = files.find("pbi_file");
    if (it == files.end() || it->second.filename.empty()) {
        rq.flash(NO_FILE, "error");
        return to_upload(rq);
    }
    // One byte past the limit tells a file of exactly the limit from a larger one.
    const std::string bytes = it->second.read(pi::MAX_BYTES + 1);
    fileread::Table table;
    try {
        table = pi::read_table(it->second.filename, bytes);
    } catch (const fileread::FileReadError& e) {
        rq.flash(e.what(), "error");
        return to_upload(rq);
    }
    // Saved column choices that fit this header are preferred to guessing. The guess also looks at
    // the data rows, while applying saved choices needs the header alone.
    const auto best = pi::best_saved(maps, table.header);
    const pi::Mapping mapping =
        best ? pi::apply_saved(*best, table.header) : pi::guess_mapping(table.header, table.rows);
    // Saved choices may carry no layout; it is then worked out from the matched columns, as it is
    // for a guess.
    const std::string layout =
        best && !best->layout.empty() ? best->layout : pi::detect_layout(mapping);
    // "purpose" is what lets `staged` accept this file later. "as_runs" is left out on purpose of
    // the flow: its absence tells the columns page that the user hasn't chosen yet, so the page
    // proposes saving each check.
    json extra = {{"purpose", "prior"}, {"notes", table.notes},
                  {"kind", table.kind}, {"mapping", pi::mapping_json(mapping)},
                  {"layout", layout},   {"saved_id", best ? json(best->id) : json()}};
    std::string token;
    try {
        // Staging can refuse the file with a `UserError`, whose text is written for the user and
        // is shown on the upload page. Nothing has been written to the database by then.
        token = emp_import::stage(cid, it->second.filename, table.all_rows(), std::move(extra));
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return to_upload(rq);
    }
    return columns_page(rq, token);
}

web::Response prior_import_columns(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::string token = rq.form().get_or("token");
    // The waiting version is used because this request may arrive while a save has the file; if
    // that save is refused, the file comes back and the new choice can still be made.
    const auto rec = staged_after_save(rq, token);
    if (!rec)
        return gone(rq, token);
    const emp_import::Grid& rows = *rec->rows;
    const std::string wanted = rq.form().get_or("pbi_saved");
    std::optional<pi::SavedMap> chosen;
    // Ids are compared as text, so a value that isn't a number simply matches nothing. An empty
    // value, or an id deleted in the meantime, leaves `chosen` empty and the columns are guessed
    // afresh.
    if (!wanted.empty())
        for (auto& m : pi::saved_maps(*rq.g.conn, rq.g.company->integer("id")))
            if (std::to_string(m.id) == wanted) {
                chosen = std::move(m);
                break;
            }
    // Holds just the members to change; the others, "purpose" among them, stay on the file. Saved
    // choices without a layout therefore leave the file's present layout as it is, whereas a fresh
    // guess sets both and clears "saved_id".
    json change;
    if (chosen) {
        change = {{"mapping", pi::mapping_json(pi::apply_saved(*chosen, rows.front()))},
                  {"saved_id", chosen->id}};
        if (!chosen->layout.empty())
            change["layout"] = chosen->layout;
    } else {
        const pi::Mapping guess = pi::guess_mapping(rows.front(), rows.from(1));
        change = {{"mapping", pi::mapping_json(guess)},
                  {"layout", pi::detect_layout(guess)},
                  {"saved_id", nullptr}};
    }
    if (!set_extras_after_save(rq, token, change))
        return gone(rq, token);
    return columns_page(rq, token);
}

web::Response prior_import_check(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::string token = request_value(rq, "token");
    const auto rec = staged_after_save(rq, token);
    if (!rec)
        return gone(rq, token);
    const std::int64_t cid = rq.g.company->integer("id");

    // A GET comes from a link or from the redirect after adding employees. It shows the check page
    // when the stored choices are complete, and the columns page when they aren't or when the link
    // carries a `columns` value, which is how the check page's link back to the columns works.
    if (rq.method != "POST") {
        const pi::Upload up = pi::upload_of(*rec);
        if (up.layout.empty() || mapping_problem(up.mapping, up.layout) ||
            !rq.args.get_or("columns").empty())
            return columns_page(rq, token);
        return check_page(rq, token, *rec, false);
    }

    const auto& form = rq.form();
    const int ncols = static_cast<int>(rec->rows->front().size());
    const pi::Mapping mapping =
        pi::mapping_from_form([&](const std::string& k) { return form.get_or(k); }, ncols);
    // The layout comes from the form, so a value that isn't one of `pi::LAYOUTS` is replaced by
    // the one detected from the columns; code further on can count on a known key.
    std::string layout = form.get_or("pbi_layout");
    if (std::none_of(pi::LAYOUTS.begin(), pi::LAYOUTS.end(),
                     [&](const auto& l) { return l.key == layout; }))
        layout = pi::detect_layout(mapping);

    const int y = this_year(rq);
    // Digits alone: a sign, an underscore or a digit of another script is no whole number here.
    const std::string year_text = form.get_or("pbi_year");
    const std::string quarter_text = form.get_or("pbi_quarter");
    // A blank year means this year. A blank quarter becomes 0, which lies outside 1 to 4, so a
    // year-to-date file is refused until a quarter is chosen, while other layouts pass.
    const auto year_read =
        year_text.empty() ? std::optional<std::int64_t>(y) : numbers::read_typed_whole(year_text);
    const auto quarter_read = quarter_text.empty() ? std::optional<std::int64_t>(0)
                                                   : numbers::read_typed_whole(quarter_text);
    std::int64_t year = y, quarter = 0;
    // Both values must be readable for either to be used. With quarter "2" and year "20x4", the
    // quarter stays 0 and the year stays this year, so a year-to-date file is stopped with the
    // quarter message and not saved under a year the user didn't pick.
    if (year_read && quarter_read) {
        year = *year_read;
        quarter = *quarter_read;
    }
    const bool year_ok = year == y || year == y - 1;
    const bool quarter_ok = quarter >= 1 && quarter <= 4;
    // Every choice is kept, even one the page then refuses, so the columns page shows it again.
    const json change = {{"mapping", pi::mapping_json(mapping)},
                         {"layout", layout},
                         {"ytd_year", year_ok ? json(year) : json()},
                         {"ytd_quarter", quarter_ok ? json(quarter) : json()},
                         {"as_runs", form.get_or("pbi_as") != "totals"},
                         {"keep_dups", false}};
    if (!set_extras_after_save(rq, token, change))
        return gone(rq, token);

    // Checked after the choices are stored, so a refusal returns to a columns page that still has
    // them. The quarter matters for the year-to-date layout alone, because the other layouts take
    // their dates from the rows.
    auto problem = mapping_problem(mapping, layout);
    if (!problem && layout == "ytd" && !quarter_ok)
        problem = NO_YTD_QUARTER;
    if (problem) {
        rq.flash(*problem, "error");
        return columns_page(rq, token);
    }

    // Trimmed as the save trims it, so white space alone is no name.
    const std::string name = pi::map_name(form.get_or("pbi_save_name"));
    if (!name.empty()) {
        // Reached once the choices have passed the checks above, so incomplete ones are not saved
        // under a name. The new id is then put on the waiting file, and the columns page will show
        // this name as the selected one.
        const std::int64_t id =
            pi::save_map(*rq.g.conn, cid, name, rec->rows->front(), mapping, layout);
        emp_import::set_extra(token, cid, "saved_id", id);
        rq.flash(fmt::format("Column choices saved as “{}” for your next file.", name), "success");
    }
    // `rec` was read before the choices were stored, so the file is fetched again; a check page
    // built from the old copy would show the plan of the previous columns.
    const auto now = staged_after_save(rq, token);
    if (!now)
        return gone(rq, token);
    return check_page(rq, token, *now, false);
}

// Saves the plan the user confirmed, or shows the check page again with a reason. The order is
// fixed: settle the duplicates box, open the transaction, build the plan, compare it with the one
// shown, ask the questions, take the file, write, commit. Every refusal before the file is taken
// leaves it waiting; those after it must put it back.
web::Response prior_import_run(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const auto& form = rq.form();
    const std::string token = form.get_or("token");
    // Doesn't wait for another save first: when a second click finds the file taken, `gone` does
    // the waiting and reports how the first one ended. An empty layout means the columns step was
    // never completed.
    auto seen = staged(rq, token);
    if (!seen || text_member(seen->extra, "layout").empty())
        return gone(rq, token);

    std::string mode = form.get_or("pbi_mode");
    if (mode != "fill")
        mode = "replace";

    const bool keep = !form.get_or("pbi_keep_dups").empty();
    const auto kept = seen->extra.find("keep_dups");
    const bool was_kept = kept != seen->extra.end() && kept->is_boolean() && kept->get<bool>();
    // Ticking the box stores the choice and shows the new figures without saving. Unticking goes
    // on to the save, because dropping the duplicates again leaves a plan the user can be held to
    // through the fingerprint check further down.
    if (keep != was_kept) {
        if (!emp_import::set_extra(token, cid, "keep_dups", keep))
            return gone(rq, token);
        // The local copy must follow the stored one. Further down `taken->extra` is compared with
        // `seen->extra`, and without this line the box just unticked would look like a change made
        // in another window.
        seen->extra["keep_dups"] = keep;
        if (keep) {
            rq.flash(KEEP_DUPS_ON, "warning");
            return check_page(rq, token, *seen, false);
        }
    }

    const dates::Date today = today_of(rq);
    // The plan is read under the write lock the save then uses, so the quarters a year-to-date
    // total was confirmed over are the quarters it is saved over.
    db::Transaction tx(conn);
    // A return filed of a quarter the earlier pay falls in is compared with what the save leaves,
    // as every return marked filed is.
    madeforms::Watch watch(conn, cid, today);
    // A post that waited here for another post's save (a double click) finds the file taken.
    if (!staged(rq, token)) {
        // The write lock is released before `gone`, which may wait up to 60 seconds for the other
        // save to finish.
        tx.rollback();
        return gone(rq, token);
    }
    const pi::Upload upload = pi::upload_of(*seen);
    pi::Plan plan = pi::build_plan(conn, company, upload, today);
    // Only the plan the page showed is saved: columns chosen in another window (or after going
    // back) or pay entered meanwhile make another, which the user sees before it is saved. A
    // duplicates box just unticked was shown with the duplicates kept.
    std::string now_shown;
    // A newly ticked box has already returned above, so this is the unticked case. The page the
    // user saw was built with the duplicates kept, so its plan is rebuilt that way for the
    // comparison, while `plan`, without them, is the one saved.
    if (keep != was_kept) {
        pi::Upload as_shown = upload;
        as_shown.keep_dups = was_kept;
        const pi::Plan shown_plan = pi::build_plan(conn, company, as_shown, today);
        now_shown = plan_fingerprint(as_shown, shown_plan, plan_view(shown_plan));
    } else {
        now_shown = plan_fingerprint(upload, plan, plan_view(plan));
    }
    // A post without the fingerprint field gives "", which equals no hash, and so ends here too.
    // The page shown next gets the plan built a moment ago and with it a new fingerprint.
    if (form.get_or(SHOWN_PLAN_FIELD) != now_shown) {
        tx.rollback();
        rq.flash(CHANGED_MEANWHILE, "warning");
        return check_page(rq, token, *seen, false, &plan);
    }
    // The tick is asked for when the plan has at least one warning. Passing true to the check page
    // tells it that the confirmation is what was missing.
    if (plan.warnings > 0 && form.get_or("pbi_confirm").empty()) {
        tx.rollback();
        rq.flash(CONFIRM, "error");
        return check_page(rq, token, *seen, true, &plan);
    }
    // Depends on the mode, which the fingerprint leaves out. If the user switches from fill to
    // replace on the page, a quarter that was to be left alone may now be added on top of others;
    // the hash then differs from the one posted, and the question is asked again.
    const std::string over_now = seen_of(ytd_over_entered(conn, plan, mode));
    if (!over_now.empty() &&
        (form.get_or("pbi_confirm").empty() || form.get_or("pbi_ytd_seen") != over_now)) {
        tx.rollback();
        rq.flash(CONFIRM_YTD, "error");
        return check_page(rq, token, *seen, true, &plan);
    }

    // The earlier pay of a year whose W-2s were made changes them: asked under the save's lock.
    madeforms::Changes changed = upload_changes(conn, cid, plan);
    // Asked before the file is taken, so a refusal needs no more than a rollback: the file is
    // still waiting for the next post.
    if (const std::string why = made_ask::refusal(rq, SAVE_UPLOAD, changed); !why.empty()) {
        tx.rollback();
        rq.flash(why, "error");
        return check_page(rq, token, *seen, true, &plan);
    }

    // Taken out of the store in one step: of two posts of one form only one saves, and the other
    // waits to tell the user so.
    auto taken = emp_import::take_to_save(token, cid);
    if (!taken) {
        tx.rollback();
        return gone(rq, token);
    }
    if (taken->extra != seen->extra) {
        // Another window changed the choices after this plan was built: it is not what was
        // confirmed.
        const emp_import::Staged again = *taken;
        emp_import::put_back(token, std::move(*taken));
        rq.flash(CHANGED_MEANWHILE, "warning");
        return check_page(rq, token, again, false);
    }

    // Declared outside the `try` because the messages and the drafts need them after the commit.
    std::vector<imported::SavedPerson> saved;
    std::vector<std::int64_t> refigure;
    try {
        // Runs inside the transaction but before the second question, since how a filed return now
        // reads can be told only once the new pay is written. If the user still has to agree, the
        // rollback takes the pay out again and the file goes back to waiting.
        auto result = pi::save_upload(conn, company, plan, mode, taken->filename, today);
        // The returns filed that now read otherwise are asked about with the W-2s.
        madeforms::merge(changed, watch.changed(false));
        if (const std::string why = made_ask::refusal(rq, SAVE_UPLOAD, changed); !why.empty()) {
            tx.rollback();
            emp_import::put_back(token, std::move(*taken));
            rq.flash(why, "error");
            return check_page(rq, token, *seen, true, &plan);
        }
        saved = std::move(result.people);
        refigure = std::move(result.refigure);
        tx.commit();
    } catch (...) {
        // Nothing was saved: the file waits again, so the user can put it right and retry.
        emp_import::put_back(token, std::move(*taken));
        throw;
    }
    // Done after the commit, so a second post waiting in `gone` is told the file was saved once
    // that is true.
    emp_import::mark_saved(token);

    // The drafts are figured after the commit, so a draft that fails can't undo the save.
    int failed = 0;
    // Each employee is handled alone: an error for one is logged and counted, and the others are
    // still figured. A thrown error adds one to the count, while a normal return adds the number
    // of drafts it reports as failed. One warning covers the total.
    for (const std::int64_t id : refigure) {
        try {
            failed += engine::recompute_drafts(conn, id).failed;
        } catch (const std::exception&) {
            log_ignored("Figuring draft payrolls again after an earlier-pay upload");
            ++failed;
        }
    }
    // Empty when no quarter was saved for anyone, for example when "fill" found every quarter
    // already entered. No success message is shown then, and the done page gets "nothing_saved".
    const auto message = saved_message(saved, plan.as_runs, taken->filename);
    if (message)
        rq.flash(*message, "success");
    for (const auto& s : saved)
        if (!s.later_paydays.empty())
            rq.flash(s.name + ": " + employees_prior::later_paychecks_warning(s.later_paydays),
                     "warning");
    made_ask::say_done(rq, changed);
    if (failed > 0)
        rq.flash(engine::unfigured_warning(failed), "warning");

    json done = json::array();
    bool leave_recorded = false;
    for (const auto& s : saved) {
        leave_recorded = leave_recorded || !s.leave_notes.empty();
        done.push_back({{"name", s.name},
                        {"saved", text::join(s.saved, ", ")},
                        {"kept", text::join(s.kept, ", ")},
                        {"checks", s.checks},
                        {"leave_notes", s.leave_notes},
                        {"has_leave_notes", !s.leave_notes.empty()}});
    }
    // The mode was narrowed to "fill" or "replace" earlier; the label stays empty if `pi::MODES`
    // has no such key.
    std::string mode_label;
    for (const auto& m : pi::MODES)
        if (m.key == mode)
            mode_label = m.label;
    // Shows the plan as it was built before the save, beside what was really written or kept for
    // each person, so people the file names but the program doesn't have are still listed on the
    // last page.
    const json view = {
        {"title", "Upload earlier pay"},
        {"step", "done"},
        {"is_done", true},
        {"done", std::move(done)},
        {"plan", plan_view(plan)},
        {"filename", taken->filename},
        {"mode", mode},
        {"mode_label", mode_label},
        {"nothing_saved", !message},
        // Sick and vacation hours left are recorded even when no quarter is.
        {"leave_recorded", leave_recorded},
        {"urls",
         {{"upload", rq.url_for("employees.prior_import")},
          {"prior_check", rq.url_for("employees.prior_check")}}},
    };
    return rq.render("prior_import.html", view);
}

// Makes a second, smaller file of the people not found and hands it to the employee import. The
// earlier-pay file stays in the store under its own token, and the new one carries that token as
// "return_prior".
web::Response prior_import_add_employees(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::string token = rq.form().get_or("token");
    const auto rec = staged(rq, token);
    if (!rec || text_member(rec->extra, "layout").empty())
        return gone(rq, token);
    const pi::Plan plan =
        pi::build_plan(*rq.g.conn, *rq.g.company, pi::upload_of(*rec), today_of(rq));
    const emp_import::Grid& all = *rec->rows;
    emp_import::Rows rows = {all.front()};
    for (std::size_t i = 0; i < plan.missing.size(); ++i) {
        const int line = latest_line(plan.missing_person(i));
        if (line >= 2 && static_cast<std::size_t>(line - 1) < all.size())
            rows.push_back(all[static_cast<std::size_t>(line - 1)]);
    }
    // Just the header is left, so there is nobody to add; this happens when the employees were
    // added since the check page was shown. The redirect leads back to the check page, which
    // builds a new plan.
    if (rows.size() == 1) {
        rq.flash(ALL_FOUND, "success");
        return web::redirect(rq.url_for("employees.prior_import_check", {{"token", token}}));
    }
    const std::size_t n = rows.size() - 1;
    // Copied before `rows` is moved into the store, because the page shown at the end needs the
    // same rows.
    const emp_import::Rows shown = rows;
    const std::string side = emp_import::stage(rq.g.company->integer("id"), rec->filename,
                                               std::move(rows), {{"return_prior", token}});
    rq.flash(fmt::format("Add the {} not found in Tallyworth from {} (one row each). "
                         "Check the columns, then the rows; after the import you come back to "
                         "the earlier pay.",
                         text::counted(static_cast<long long>(n), "employee"), rec->filename),
             "warning");
    return employees_import::columns_page(rq, side, shown,
                                          emp_import::guess_mapping(shown.front()));
}

web::Response prior_import_saved_delete(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    // The company's id goes with the map's id, so the delete is asked for within the open company.
    // A false result, as after a second click on the same button, gives a warning and not an
    // error.
    if (pi::delete_map(*rq.g.conn, rq.g.company->integer("id"), rq.arg_int("mid")))
        rq.flash(MAP_DELETED, "success");
    else
        rq.flash(MAP_NOT_THERE, "warning");
    return to_upload(rq);
}

} // namespace

bool ssn_shaped(const std::string& value) {
    return prior_import::whole_ssn(value);
}

// Describes each column for the columns page: its heading, its matched field and some sample
// values. Sample values can be private, so the decision to mask is made here, before they reach a
// page. An empty grid gives an empty list.
json column_entries(const emp_import::Grid& rows, const prior_import::Mapping& mapping) {
    json out = json::array();
    if (rows.empty())
        return out;
    const auto& header = rows.front();
    for (std::size_t i = 0; i < header.size(); ++i) {
        const auto found = mapping.find(static_cast<int>(i));
        const std::string key = found == mapping.end() ? "" : found->second;
        std::vector<std::string> samples;
        // Looks at the first four data rows and leaves out blank cells, so a column filled in rows
        // 1 and 3 alone shows two samples. The row bound is tested before the cell is read.
        for (std::size_t r = 1; r <= 4 && r < rows.size(); ++r)
            if (!rows.cell(r, i).empty())
                samples.emplace_back(rows.cell(r, i));
        // The matched field or the heading is enough to mask the column, even when the samples
        // don't look like SSNs. `norm` is applied first because the set holds normalised headings.
        bool masked = key == "ssn" || SSN_HEADERS.count(emp_import::norm(header[i])) > 0;
        // A column of SSN- or account-shaped values is masked whatever it is called or matched
        // to, by the same test as the cells the line problems quote.
        for (const auto& s : samples)
            masked = masked || prior_import::sensitive_cell(s);
        // One sensitive sample masks all samples of the column, so a mixed column doesn't show
        // some values in full.
        if (masked)
            for (auto& s : samples)
                s = employees_import::mask_sample(s);
        // Columns without a heading are numbered from 1 for the reader: the column at index 0 is
        // shown as "(column 1)", while "i" keeps the index from 0 that the mapping uses.
        const std::string shown =
            text::strip(header[i]).empty() ? fmt::format("(column {})", i + 1) : header[i];
        out.push_back(
            {{"i", static_cast<int>(i)}, {"header", shown}, {"key", key}, {"samples", samples}});
    }
    return out;
}

// Returns the first thing that keeps the file from being read, or nothing when the choices are
// complete. Who is paid is checked first, then when, then how much, so the user gets one message
// at a time. The year-to-date layout has no date rule here; its quarter is checked by
// `prior_import_check`.
std::optional<std::string> mapping_problem(const prior_import::Mapping& mapping,
                                           const std::string& layout) {
    std::set<std::string> keys;
    for (const auto& [i, key] : mapping)
        keys.insert(key);
    auto has = [&](const char* k) { return keys.count(k) > 0; };
    // One of number, full name or SSN is enough to identify a person. A first name counts only
    // together with a last name.
    if (!has("emp_number") && !has("full_name") && !has("ssn") &&
        !(has("first_name") && has("last_name")))
        return "Match a column to Employee number, SSN, or the employee's name, so Tallyworth "
               "knows whose pay each row is.";
    if (layout == "paycheck" && !has("pay_date"))
        return "One row per paycheck needs the Pay date (check date) column.";
    if (layout == "period" && !has("pay_date") && !has("quarter") && !has("month"))
        return "One row per quarter or month needs a Quarter or Month column (or a date column).";
    if (!has("gross"))
        return "Match the Gross wages paid column (and the taxes withheld).";
    return std::nullopt;
}

int default_quarter(int month) {
    // Proposes the last quarter that has ended, by whole-number division: August gives (8 - 1) / 3
    // = 2, and October gives 3. January to March give 0, which is raised to 1, so early in the
    // year the first quarter is proposed though it is still running.
    return std::max(1, (month - 1) / 3);
}

int latest_line(const prior_import::PlannedPerson& person) {
    std::pair<std::string, int> best{"", 0};
    for (const auto& r : person.recs)
        best = std::max(best, std::pair<std::string, int>{r.date, r.line});
    return best.second;
}

std::optional<std::string> saved_message(const std::vector<imported::SavedPerson>& saved,
                                         bool as_runs, const std::string& filename) {
    int people = 0, checks = 0;
    // Counts people who had at least one quarter saved. Someone whose quarters were all kept adds
    // neither to the people nor to the checks, so the message tells what was written and not what
    // the file held.
    for (const auto& s : saved)
        if (!s.saved.empty()) {
            ++people;
            checks += s.checks;
        }
    if (people == 0)
        return std::nullopt;
    // `as_runs` decides the wording: checks saved as past payrolls are counted, while totals are
    // reported by the number of employees alone.
    if (as_runs)
        return fmt::format("{} from {} saved as past payrolls for {}.",
                           text::counted(checks, "check"), filename,
                           text::counted(people, "employee"));
    return fmt::format("Pay before Tallyworth saved for {} from {}.",
                       text::counted(people, "employee"), filename);
}

// The check page also answers GET because links and the redirect after adding employees lead to
// it. Choosing columns, saving, adding employees and deleting saved choices change something and
// take POST alone, so following a link can't trigger them.
void register_routes(web::Blueprint& bp) {
    bp.route("/prior-import", {"GET", "POST"}, "prior_import", prior_import);
    bp.route("/prior-import/columns", {"POST"}, "prior_import_columns", prior_import_columns);
    bp.route("/prior-import/check", {"GET", "POST"}, "prior_import_check", prior_import_check);
    bp.route("/prior-import/run", {"POST"}, "prior_import_run", prior_import_run);
    bp.route("/prior-import/add-employees", {"POST"}, "prior_import_add_employees",
             prior_import_add_employees);
    bp.route("/prior-import/saved/<int:mid>/delete", {"POST"}, "prior_import_saved_delete",
             prior_import_saved_delete);
}

} // namespace tw::views::employees_prior_import

// The columns page: which column of an uploaded clock export holds what, with the file's first
// rows to check against; Preview changes nothing, Save keeps the layout under the clock's name
// and reads the file's rows with it.
#include <algorithm>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/guess.hpp"
#include "timekeeping/timeclock/layouts.hpp"
#include "views/shared/pages.hpp"
#include "views/timeclock/timeclock.hpp"

namespace tw::views::timeclock_views {

namespace {

// Shown from two places: the early check in mapping(), and the UPDATE there that finds the import
// no longer open to changes.
constexpr const char* LOCKED_COLUMNS =
    "This import was already sent to a payroll, so its columns can't be changed. Import the "
    "file again if you need different columns.";
constexpr const char* CLOCK_COLUMNS =
    "The built-in time clock's columns are fixed: review its hours as they are.";
constexpr const char* NO_SOURCE_NAME =
    "Give this time clock (source) a name, so these columns can be used again next time.";
constexpr const char* NEEDS_CONFIRM =
    "Saving columns again rebuilds every row and clears fixes and approved exceptions. Tick "
    "Confirm and save again if you really want that.";
// Counts from the first row after the skipped ones, so a header row takes one of the eight.
constexpr std::size_t PREVIEW_ROWS = 8;

// The early return matters: a blank string has no first character to keep, and substr would throw
// if given npos as its start. For "  Front desk " the first kept index is 2 and the last is 11, so
// 11 - 2 + 1 = 10 characters remain.
std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The match is exact and case-sensitive; anything else, including the empty string, counts as not
// ticked.
bool ticked(const std::string& v) {
    return v == "1" || v == "yes" || v == "on" || v == "true";
}

// Walks the half-open range from first to last. If chosen matches no key, no option is marked as
// selected.
json choice_list(const timeclock::Choice* first, const timeclock::Choice* last,
                 const std::string& chosen) {
    json out = json::array();
    for (auto c = first; c != last; ++c)
        out.push_back({{"value", c->key}, {"label", c->label}, {"selected", chosen == c->key}});
    return out;
}

// Draws the page from the mapping it is handed, not from the stored one, so a preview or a refused
// save comes back with the choices just posted. field_errors pairs a form key with its sentence,
// and each sentence is placed beside its own box.
web::Response render(web::Request& rq, const timeclock::Import& imp, const timeclock::Mapping& m,
                     const std::string& name, const std::string& hours_ot,
                     const std::vector<std::pair<std::string, std::string>>& field_errors) {
    const auto cols = timeclock::columns(imp.rows, m.header, m.skip_rows);
    const auto question = timeclock::hours_ot_question(imp.rows, m);
    // Stays null when the file and mapping raise no question about hours and overtime, so the
    // template can tell "nothing to ask" from "asked but not answered", where both flags are
    // false.
    json q = nullptr;
    if (question)
        q = {{"hours_label", question->hours_label},
             {"ot_label", question->ot_label},
             {"total", hours_ot == "total"},
             {"regular", hours_ot == "regular"}};
    json fields = json::array();
    // The index f is shared: m.columns[f] is the choice for timeclock::FIELDS[f], so the two must
    // stay in the same order.
    for (std::size_t f = 0; f < timeclock::COLUMN_COUNT; ++f) {
        const auto chosen = m.columns[f];
        json options = json::array();
        // Tests whether a column was chosen at all, not its number, so column 0 is a real choice
        // and doesn't fall back to "(none)".
        options.push_back({{"value", ""}, {"label", "(none)"}, {"selected", !chosen}});
        for (const auto& [value, label] : cols)
            options.push_back({{"value", value},
                               {"label", label},
                               {"selected", chosen && std::to_string(*chosen) == value}});
        std::string error;
        // There is no break, so if a key has several errors the last one is shown.
        for (const auto& [k, sentence] : field_errors)
            if (k == timeclock::FIELDS[f].key)
                error = sentence;
        fields.push_back({{"key", timeclock::FIELDS[f].key},
                          {"label", timeclock::FIELDS[f].label},
                          {"options", options},
                          {"error", error}});
    }
    std::string skip_error;
    for (const auto& [k, sentence] : field_errors)
        if (k == "map_skip_rows")
            skip_error = sentence;
    json preview = json::array();
    // A negative skip count is raised to 0 before the cast; as an unsigned number it would become
    // a huge index and no row would be previewed.
    const std::size_t from = std::size_t(std::max<std::int64_t>(m.skip_rows, 0));
    // With 2 skipped rows and a header, this shows indexes 2 to 9: index 2 is marked as the head
    // and up to seven data rows follow. A shorter file just ends the loop early, and skipping past
    // its end gives an empty preview.
    for (std::size_t i = from; i < imp.rows.size() && i < from + PREVIEW_ROWS; ++i) {
        json cells = json::array();
        for (const auto& c : imp.rows[i])
            cells.push_back(c);
        preview.push_back({{"cells", cells}, {"head", m.header && i == from}});
    }
    json letters = json::array();
    // Rows may differ in length, so the letters run to the widest previewed row; longer rows
    // further down the file don't count.
    std::size_t width = 0;
    for (const auto& r : preview)
        width = std::max(width, r["cells"].size());
    for (std::size_t i = 0; i < width; ++i)
        letters.push_back(timeclock::col_letter(std::int64_t(i)));
    const bool locked = imp.status == "applied" || imp.status == "superseded";
    return rq.render(
        "timeclock_map.html",
        {{"imp",
          {{"id", imp.id},
           {"file_name", imp.file_name},
           {"status", imp.status},
           {"rows", imp.rows.size()}}},
         {"fields", fields},
         {"header", m.header},
         // A refused box comes back as typed, never as the number it was read as.
         {"skip_rows", !skip_error.empty() && rq.form().has("map_skip_rows")
                           ? json(rq.form().get_or("map_skip_rows"))
                           : json(m.skip_rows)},
         {"skip_error", skip_error},
         {"max_skip", timeclock::MAX_SKIP_ROWS},
         {"layouts",
          choice_list(std::begin(timeclock::LAYOUTS), std::end(timeclock::LAYOUTS), m.layout)},
         {"date_formats", choice_list(std::begin(timeclock::DATE_FORMATS),
                                      std::end(timeclock::DATE_FORMATS), m.date_format)},
         {"name_formats", choice_list(std::begin(timeclock::NAME_FORMATS),
                                      std::end(timeclock::NAME_FORMATS), m.name_format)},
         {"preview", preview},
         {"has_preview", !preview.empty()},
         {"letters", letters},
         {"name", name},
         {"max_name", timeclock::MAX_SOURCE_NAME},
         {"hours_ot", hours_ot},
         {"hours_ot_q", q},
         {"locked", locked},
         {"ask_confirm", imp.status == "review"},
         {"page_url", rq.url_for("timeclock.mapping", {{"iid", imp.id}})},
         {"review_url",
          imp.status == "mapping" ? "" : rq.url_for("timeclock.review", {{"iid", imp.id}})}});
}

// Whether saving again would throw away the owner's work: a fixed row, or an approval.
bool work_would_be_lost(web::Request& rq, const timeclock::Import& imp) {
    // Only an import under review is checked for work to lose; any other status saves without
    // asking.
    if (imp.status != "review")
        return false;
    // One fixed row settles it, so the exceptions are worked out only when no row has been fixed.
    for (const auto& e : timeclock::entries(*rq.g.conn, imp.id))
        if (e.fixed)
            return true;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const auto exs = review_exceptions(conn, company, imp);
    return std::any_of(exs.begin(), exs.end(), [](const auto& x) { return x.approved; });
}

// GET shows the stored layout or a guess. POST goes through its checks in a fixed order: imports
// that can't be changed, the form's values, then the confirmation. Only after those does it save
// the layout, point the import at it and rebuild the rows, so any earlier return leaves the import
// as it was.
web::Response mapping(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    const auto imp = imp_of(rq, iid);
    db::Connection& conn = *rq.g.conn;
    const std::int64_t cid = rq.g.company->integer("id");

    timeclock::Layout saved;
    if (imp.mapping_id)
        if (auto s = timeclock::get_mapping(conn, cid, *imp.mapping_id))
            saved = s->layout;
    bool found = false;
    if (imp.mapping_id)
        found = timeclock::get_mapping(conn, cid, *imp.mapping_id).has_value();
    // A file no saved layout fits (or whose layout was deleted since) starts from a guess.
    timeclock::Mapping m = found ? saved.cfg : timeclock::guess_mapping(imp.rows);
    std::string name = imp.source_name;
    const std::string review_url = rq.url_for("timeclock.review", {{"iid", iid}});
    const std::string page_url = rq.url_for("timeclock.mapping", {{"iid", iid}});
    // No answer about overtime is passed here, so the question, if there is one, opens with
    // neither choice picked.
    if (rq.method != "POST")
        return render(rq, imp, m, name, "", {});

    const web::MultiDict& form = rq.form();
    // Any other action, or none, is treated as a save.
    const bool preview = form.get_or("action") == "preview";
    // The built-in clock's rows carry the employee each punch was made by; new columns would
    // read them again by name and lose that.
    if (imp.source_name == punchclock::SOURCE && !imp.mapping_id) {
        rq.flash(CLOCK_COLUMNS, "error");
        return web::redirect(review_url);
    }
    // A preview is let through on a locked import because it returns before anything is written.
    // The status tested here was read at the start of the request, which is why the UPDATE below
    // tests it again.
    if (!preview && (imp.status == "applied" || imp.status == "superseded")) {
        rq.flash(LOCKED_COLUMNS, "error");
        return web::redirect(review_url);
    }
    timeclock::FormFields fields;
    for (const auto& [k, v] : form.items())
        fields.emplace(k, v);
    const auto read = timeclock::mapping_from_form(fields);
    const std::string hours_ot = form.get_or("map_hours_ot");
    // The question is raised from the mapping as read from the form, before the answer is applied
    // to it. From here on m, with the answer worked in, is what gets checked, shown and saved.
    const auto question = timeclock::hours_ot_question(imp.rows, read.cfg);
    m = timeclock::apply_hours_ot_answer(read.cfg, question, hours_ot);
    name = trimmed(form.get_or("map_source_name"));

    std::vector<std::string> errors;
    // An answer is demanded only when neither col_in nor col_out is mapped; mapping either one
    // lets the save go on without it.
    if (question && hours_ot != "total" && hours_ot != "regular" && !m.column("col_in") &&
        !m.column("col_out"))
        errors.push_back("Answer the question about the " + question->hours_label +
                         " column: is it the whole day, or only the regular hours (with overtime "
                         "in the " +
                         question->ot_label + " column)?");
    for (const auto& [field, sentence] : read.errors)
        errors.push_back(sentence);
    for (const auto& e : timeclock::validate_mapping(m))
        errors.push_back(e);
    if (name.empty())
        errors.push_back(NO_SOURCE_NAME);
    // Must come before the errors are flashed: a preview shows the form's own errors beside their
    // boxes, but a missing name or a failed check of the mapping doesn't hold it up.
    if (preview)
        return render(rq, imp, m, name, hours_ot, read.errors);
    // Errors are collected first and flashed together, so one attempt shows everything that needs
    // correcting.
    if (!errors.empty()) {
        for (const auto& e : errors)
            rq.flash(e, "error");
        return render(rq, imp, m, name, hours_ot, read.errors);
    }
    if (work_would_be_lost(rq, imp) && !ticked(form.get_or("confirm_remap"))) {
        rq.flash(NEEDS_CONFIRM, "error");
        return web::redirect(page_url);
    }

    timeclock::Layout layout;
    layout.cfg = m;
    layout.header_row = timeclock::header_row(imp.rows, m);
    std::int64_t mid = 0;
    try {
        // Runs before the UPDATE because the import needs the id returned here.
        mid = timeclock::save_mapping(conn, cid, text::truncate(name, timeclock::MAX_SOURCE_NAME),
                                      layout);
        // The import names its layout only while it may still change columns: a send that
        // landed meanwhile keeps the layout it was read with.
        db::in_write_transaction(conn, [&](db::Transaction& tx) {
            // Exactly one row must change. Zero means the status moved on after imp was loaded, or
            // the import isn't this company's; the throw then skips the rebuild, so the existing
            // entries stay.
            if (tx.execute("UPDATE time_imports SET mapping_id = ?, source_name = ? WHERE id = ? "
                           "AND company_id = ? AND status IN ('mapping', 'review')",
                           {mid, name, iid, cid}) != 1)
                throw UserError(LOCKED_COLUMNS);
        });
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(review_url);
    }
    // Reached only once the import names its new layout. An ImportError_ leads back to the columns
    // page, where the choices can be changed; a UserError leads to the review page.
    try {
        timeclock::build_entries(conn, *rq.g.company, iid, m);
    } catch (const timeclock::ImportError_& e) {
        rq.flash(e.what(), "error");
        return web::redirect(page_url);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(review_url);
    }
    rq.flash("Columns saved for " + name + "; " + std::to_string(imp.rows.size()) + " rows read.",
             "success");
    return web::redirect(review_url);
}

} // namespace

// One handler serves both methods and tells them apart by rq.method. The name "mapping" is the one
// url_for looks up as "timeclock.mapping", and iid is the argument the handler reads, so renaming
// either means changing both ends.
void columns_routes(web::Blueprint& bp) {
    bp.route("/<int:iid>/columns", {"GET", "POST"}, "mapping", mapping);
}

} // namespace tw::views::timeclock_views

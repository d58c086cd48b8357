// The review page's actions on an import's rows: fixing one row (or leaving it out, putting it
// back, answering a daylight-saving question), adding a row typed by hand, and approving
// exceptions or taking approvals back. An import whose hours are in a payroll changes no more.
#include <set>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/cells.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/fixes.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/timeclock/timeclock.hpp"

namespace tw::views::timeclock_views {

namespace {

// locked() flashes this once an import's status is "applied", so fix(), add() and approve() refuse
// with the same sentence.
constexpr const char* LOCKED =
    "These hours are already in the payroll; import the file again to change them.";
// The summary flashed at the top when an added row is refused; the sentence for each wrong box
// travels separately, in the error map given to typed_of().
constexpr const char* ADD_REFUSED =
    "Pick the employee, the date (2026-10-14) and the hours (7.5 or 7:30).";
constexpr const char* NOTHING_TO_APPROVE =
    "Nothing to approve: fix this one, or leave the row out.";
// add() cuts a longer note to this length instead of refusing the row.
constexpr std::size_t NOTE_CHARS = 200;

constexpr const char* PICK_EMPLOYEE = "Pick the employee from the list.";
constexpr const char* TYPE_TIME = "Type a time like 8:00 or 4:30 PM.";
constexpr const char* BOTH_TIMES = "Type both times, or neither.";

std::string review_url(web::Request& rq, std::int64_t iid) {
    return rq.url_for("timeclock.review", {{"iid", iid}});
}

// Answers the redirect back to the review page when the import may no longer change (or, for a
// file whose columns were never saved, to its columns page: it has no rows yet).
std::optional<web::Response> locked(web::Request& rq, const timeclock::Import& imp) {
    // Two statuses stop an action: "mapping" leads to the columns page and "applied" back to the
    // review page. Any other gives nullopt and the caller goes on. Callers ask this before they
    // read the form, so nothing is written for an import that may not change.
    if (imp.status == "mapping") {
        rq.flash("Choose the file's columns first.", "error");
        return web::redirect(rq.url_for("timeclock.mapping", {{"iid", imp.id}}));
    }
    if (imp.status != "applied")
        return std::nullopt;
    rq.flash(LOCKED, "warning");
    return web::redirect(review_url(rq, imp.id));
}

bool blank(const std::string& s) {
    return text::strip_spaces(s).empty();
}

// The company is part of the query because the id comes from a posted form: a number belonging to
// another company's employee is refused like an unknown one. Zero and negative ids fail without a
// query.
bool is_employee(web::Request& rq, std::int64_t id) {
    return id > 0 && rq.g.conn->query_one("SELECT 1 FROM employees WHERE id = ? AND company_id = ?",
                                          {id, rq.g.company->integer("id")});
}

// Hours of one day, as a person types them (a row is one day's work): the sentence beside the
// box when they can't be read.
quantity::Reading day_hours(const std::string& typed) {
    // A blank box is not sorted out here. add() tests for blank after a successful reading and
    // fix_errors() skips a blank box before calling.
    auto read = timeclock::typed_hours(typed);
    if (!read)
        read.sentence = "Hours: " + read.sentence;
    return read;
}

// The typed values of a fix, each read the way the model will; a sentence for every one that
// can't be.
std::map<std::string, std::string> fix_errors(web::Request& rq, const web::MultiDict& form,
                                              const timeclock::Import& imp,
                                              const timeclock::Entry& ent) {
    // Keyed by box name, so each sentence can be shown beside its own box; an empty map means the
    // fix may go on to timeclock::fix_entry().
    std::map<std::string, std::string> errors;
    // A blank employee box is left unchecked, not refused; text that is no number and the id of a
    // stranger to the company get the same sentence.
    if (const auto emp = form.get_or("fix_employee"); !blank(emp)) {
        const auto id = digits(emp);
        if (!id || !is_employee(rq, *id))
            errors["fix_employee"] = PICK_EMPLOYEE;
    }
    // get() tells a missing box from an empty one: without the box there is no check, while an
    // empty one is still read as a date. date_refusal() is asked only about a day that differs
    // from the row's own, so a row whose present date would be refused can still have its hours or
    // employee fixed. A row with no date compares as "", which no ISO day equals, so its new date
    // is checked.
    if (const auto d = form.get("fix_date")) {
        const auto day = dates::read_typed(*d);
        if (!day)
            errors["fix_date"] = dates::typed_refusal("Date", *d);
        else if (dates::iso(*day) != ent.work_date.value_or(""))
            if (auto refused = timeclock::date_refusal(imp, *day))
                errors["fix_date"] = *refused;
    }
    // The times are judged as a pair. Both blank means no change of times; with one typed, the
    // blank one gets BOTH_TIMES and the other is still parsed. With 8:00 in and nothing out, the
    // error lands on fix_out alone.
    const std::string in = form.get_or("fix_in"), out = form.get_or("fix_out");
    if (!blank(in) || !blank(out)) {
        for (const auto& [field, typed] : {std::pair{"fix_in", in}, std::pair{"fix_out", out}}) {
            if (blank(typed))
                errors[field] = BOTH_TIMES;
            else if (!timeclock::parse_time(typed).time)
                errors[field] = TYPE_TIME;
        }
    }
    if (const auto h = form.get_or("fix_hours"); !blank(h))
        if (auto read = day_hours(h); !read)
            errors["fix_hours"] = std::move(read.sentence);
    return errors;
}

// Copies just the named boxes, and a box the form did not send stays out of values, so an unticked
// box is not mistaken for one sent empty.
Typed typed_of(const web::MultiDict& form, std::initializer_list<const char*> fields,
               std::map<std::string, std::string> errors) {
    Typed t;
    for (const char* f : fields)
        if (auto v = form.get(f))
            t.values[f] = *v;
    t.errors = std::move(errors);
    return t;
}

web::Response fix(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid"), eid = rq.arg_int("eid");
    const auto imp = imp_of(rq, iid, false);
    if (auto answer = locked(rq, imp))
        return *answer;
    const web::MultiDict& form = rq.form();
    // The anchor returns the reader to the row just worked on: row 12 ends in #row-12.
    const std::string back = review_url(rq, iid) + "#row-" + std::to_string(eid);
    const std::string action = form.get_or("action");
    // A missing action counts as a fix. Other actions skip the checks on typed values, since they
    // don't depend on those boxes here, and go straight to fix_entry().
    const bool plain_fix = action.empty() || action == "fix";
    const auto ent = plain_fix ? timeclock::entry(*rq.g.conn, iid, eid) : std::nullopt;
    if (ent) {
        auto errors = fix_errors(rq, form, imp, *ent);
        if (!errors.empty()) {
            // The map is sorted by box name, so the flashed sentence is the alphabetically first:
            // with both the date and the hours wrong, fix_date is flashed and both sentences still
            // reach the form.
            rq.flash(errors.begin()->second, "error");
            ReviewForms forms;
            forms.fix_row = eid;
            forms.fix = typed_of(form,
                                 {"fix_employee", "fix_remember", "fix_date", "fix_in", "fix_out",
                                  "fix_hours", "fix_note"},
                                 std::move(errors));
            // The page is rendered in this same answer, not after a redirect, which would lose the
            // typed values and their sentences.
            return review_page(rq, imp, forms);
        }
    }
    // The whole form is handed on, the action included, because fix_entry() decides from it what
    // to do with the row.
    timeclock::FixForm fields;
    for (const auto& [k, v] : form.items())
        fields.emplace(k, v);
    // fix_entry() returns the success sentence itself. A UserError becomes the flashed error, and
    // both outcomes take the redirect below.
    try {
        rq.flash(timeclock::fix_entry(*rq.g.conn, *rq.g.company, iid, eid, fields), "success");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(back);
}

web::Response add(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    const auto imp = imp_of(rq, iid, false);
    if (auto answer = locked(rq, imp))
        return *answer;
    const web::MultiDict& form = rq.form();
    std::map<std::string, std::string> errors;
    const auto emp = digits(form.get("add_employee"));
    if (!emp || !is_employee(rq, *emp))
        errors["add_employee"] = PICK_EMPLOYEE;
    // Unlike in a fix, the date is required and date_refusal() is asked about every day that
    // reads, as a new row has no earlier date to keep.
    const auto day = dates::read_typed(form.get_or("add_date"));
    if (!day)
        errors["add_date"] = dates::typed_refusal("Date", form.get_or("add_date"));
    else if (auto refused = timeclock::date_refusal(imp, *day))
        errors["add_date"] = *refused;
    // A blank box is no row of hours.
    const std::string typed_hours = form.get_or("add_hours");
    auto hours = day_hours(typed_hours);
    if (!hours)
        errors["add_hours"] = std::move(hours.sentence);
    else if (blank(typed_hours))
        errors["add_hours"] = "Hours: type them, like 7.5 or 7:30.";
    // Every box has been checked by now, so all the errors show at once. Past this return emp, day
    // and hours are known to hold values, which the dereferences in add_entry()'s arguments rely
    // on.
    if (!errors.empty()) {
        rq.flash(ADD_REFUSED, "error");
        ReviewForms forms;
        forms.add = typed_of(form, {"add_employee", "add_date", "add_hours", "add_note"},
                             std::move(errors));
        return review_page(rq, imp, forms);
    }
    try {
        // The row and the form's claim are one write: the form posted again adds no second row.
        db::Transaction tx(*rq.g.conn);
        // The claim comes before the insert, in the same transaction. If add_entry() throws, the
        // commit is never reached, so the claim is not kept either and the form can be sent again.
        if (!form_once::claim(rq, "time_entry")) {
            rq.flash(form_once::again("row"), "info");
            return web::redirect(review_url(rq, iid));
        }
        timeclock::add_entry(*rq.g.conn, *rq.g.company, iid, *emp, dates::iso(*day), *hours.value,
                             text::truncate(form.get_or("add_note"), NOTE_CHARS));
        tx.commit();
        rq.flash("Row added.", "success");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(review_url(rq, iid));
}

web::Response approve(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    const auto imp = imp_of(rq, iid, false);
    if (auto answer = locked(rq, imp))
        return *answer;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const web::MultiDict& form = rq.form();
    const std::string action = form.get_or("action");

    // Worked out once for the whole request, however many keys were ticked.
    const auto exs = review_exceptions(conn, company, imp);
    // The pointers lead into exs, so exs must stay unchanged while this map is in use.
    std::map<std::string, const timeclock::ImportException*> by_key;
    for (const auto& x : exs)
        by_key.emplace(x.key, &x);

    std::vector<std::string> keys;
    // For a whole kind the keys are picked here from the current exceptions, not taken from the
    // form. An unknown kind, or one marked no_bulk, leaves the list empty and ends in
    // NOTHING_TO_APPROVE.
    if (action == "approve_kind") {
        const std::string kind = form.get_or("kind");
        const auto* known = timeclock::kind(kind);
        if (known && !known->no_bulk)
            for (const auto& x : exs)
                if (x.kind == kind && x.approvable)
                    keys.push_back(x.key);
    } else {
        keys = form.getlist("ex_key");
    }
    std::vector<std::string> accepted;
    std::set<std::string> seen;
    for (const auto& k : keys) {
        const auto it = by_key.find(k);
        // Drops a key that is no longer among the exceptions, one that can't be approved and a
        // repeat. Posting a, a and an outdated z accepts just a, so the message counts 1.
        if (it == by_key.end() || !it->second->approvable || !seen.insert(k).second)
            continue;
        accepted.push_back(k);
    }
    if (accepted.empty()) {
        rq.flash(NOTHING_TO_APPROVE, "warning");
        return web::redirect(review_url(rq, iid));
    }
    // Taking back goes through the same filter as approving; any action but "undo" approves what
    // was accepted.
    const bool undo = action == "undo";
    try {
        timeclock::approve(conn, company.integer("id"), iid, accepted, form.get_or("ex_note"),
                           undo);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(review_url(rq, iid));
    }
    rq.flash(undo ? std::string("Approval removed.") : fmt::format("{} approved.", accepted.size()),
             "success");
    return web::redirect(review_url(rq, iid));
}

} // namespace

// All three routes write, so they answer to POST alone. The int parts of the paths are what
// arg_int("iid") and arg_int("eid") read.
void action_routes(web::Blueprint& bp) {
    bp.route("/<int:iid>/row/<int:eid>", {"POST"}, "fix", fix);
    bp.route("/<int:iid>/add", {"POST"}, "add", add);
    bp.route("/<int:iid>/approve", {"POST"}, "approve", approve);
}

} // namespace tw::views::timeclock_views

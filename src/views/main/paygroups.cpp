// The Pay groups page: the company's pay schedules beside the main one, added, renamed, given
// another frequency (with the salaries per paycheck converted), turned off and on, and the groups
// new hourly and salaried employees start in. Every post is one write transaction that reads the
// groups again under the write lock, so two people saving at once can't undo each other's checks.
#include "views/main/main.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;
namespace pg = paygroups;

// Names are cut to this length both when a group is added and when the list is saved, since both
// go through cut_name.
constexpr std::size_t LONGEST_NAME = 60;

// The columns of the choices for new employees, in the order they are saved.
constexpr const char* DEFAULT_COLUMNS[] = {"pg_default_hourly", "pg_default_salary"};

// The literal path is used when the router has no main.companies endpoint, so url_for is not asked
// for a name it doesn't know.
web::Response to_companies(web::Request& rq) {
    return web::redirect(rq.app.router.has_endpoint("main.companies") ? rq.url_for("main.companies")
                                                                      : "/companies");
}

web::Response back(web::Request& rq) {
    return web::redirect(rq.url_for("main.pay_groups"));
}

// Posted frequencies are checked against the engine's own table, so a value the list on the page
// didn't offer is refused before it can reach a pay schedule.
bool known_frequency(const std::string& freq) {
    return engine::FREQ_PERIODS().count(freq) > 0;
}

// Stripping comes before cutting, so spaces typed in front don't use up the allowed length. A box
// holding nothing but spaces comes out empty, which the callers test for.
std::string cut_name(const std::string& typed) {
    return text::truncate(text::strip(typed), LONGEST_NAME);
}

// A group id as posted: a whole number, anything else the main group.
std::int64_t posted_id(const std::string& typed) {
    // Text that can't be read as an id doesn't fail here, it becomes the main group. Callers must
    // therefore decide what the main group means for them: turn refuses it, while save_list takes
    // it as a choice if it is among the active groups.
    return numbers::read_id(text::strip(typed)).value_or(pg::MAIN);
}

// A company row without the column counts as having chosen the main group.
std::int64_t stored_id(const db::Row& company, const char* column) {
    return company.has(column) ? pg::id_of(company[column]) : pg::MAIN;
}

std::string stored_text(const db::Row& company, const char* column) {
    return company.has(column) ? company.text(column) : std::string();
}

// The form a group takes in the audit trail: name "Salaried" with frequency "monthly" gives
// "Salaried (monthly)", so a rename and a change of schedule both show in one value.
std::string named(const std::string& name, const std::string& freq) {
    return name + " (" + freq + ")";
}

// The company as it is now, read under the write lock.
db::Row current_company(db::Connection& conn, const db::Row& fallback) {
    auto fresh = db::get_company(conn, fallback.integer("id"));
    // If no row is found any more, the one loaded with the request is used, so callers get a row
    // to work with in either case.
    return fresh ? *fresh : fallback;
}

// Writes on the caller's connection and commits nothing itself. Call it before the caller's
// commit, so the change and its audit entry are kept or dropped together.
void log_group(db::Connection& conn, std::int64_t cid, std::int64_t gid, const std::string& field,
               const std::string& old_value, const std::string& new_value,
               const std::string& note) {
    audit::log(conn, "company",
               {.company_id = cid,
                .entity = "pay_group",
                .entity_id = gid,
                .field = field,
                .old_value = old_value,
                .new_value = new_value,
                .note = note});
}

// The Add a pay group form refused, kept for the page it goes back to.
constexpr char ADD_REFUSED[] = "pay_group_add";

// Checks what was typed first, before any lock is taken, then opens the transaction for the checks
// that depend on stored data: the form's claim, the names in use and the next sort number. A
// return before the commit leaves no group behind.
void add_group(web::Request& rq, const web::MultiDict& f) {
    auto& conn = *rq.g.conn;
    const std::string name = cut_name(f.get_or("new_group_name"));
    const std::string freq = f.get_or("new_group_freq");
    // Said beside its box, the form kept as typed for the page it goes back to.
    auto refuse = [&](const std::string& box, const std::string& why) {
        // The message goes out twice: as a flash, and kept under the box's name, from which show
        // picks it up after the redirect and puts it beside that box.
        rq.flash(why, "error");
        typed_form::keep(rq, ADD_REFUSED, f.items(), {why}, {{box, why}});
    };
    if (name.empty())
        return refuse("new_group_name", "Type a name for the new pay group, for example Salaried.");
    if (!known_frequency(freq))
        return refuse("new_group_freq", "Choose the new group's pay schedule.");
    db::Transaction tx(conn);
    // The same form posted again (a double click) finds its claim and adds nothing.
    if (!form_once::claim(rq, "pay_group")) {
        rq.flash(form_once::again("pay group"), "info");
        return;
    }
    // Read after the transaction has begun, because the company held by the request was loaded
    // earlier and may be out of date.
    const db::Row company = current_company(conn, *rq.g.company);
    const std::int64_t cid = company.integer("id");
    // The false asks for groups that are turned off as well, so their names stay taken. Both sides
    // are lowered: with "Salaried" stored, "SALARIED" is refused.
    for (const auto& g : pg::all_groups(conn, company, false))
        if (text::lower(g.name) == text::lower(name)) {
            rq.flash("There is already a pay group called " + name + ".", "error");
            return;
        }
    // The new group goes to the end of the list. With sort values 1, 2 and 5 it gets 6, and a
    // company with no rows in pay_groups gets 1 through the COALESCE.
    const auto top = conn.query_one(
        "SELECT COALESCE(MAX(sort), 0) AS top FROM pay_groups WHERE company_id=?", {cid});
    const std::int64_t sort = (top ? top->integer("top", 0) : 0) + 1;
    tx.execute("INSERT INTO pay_groups (company_id, name, pay_frequency, sort) VALUES (?, ?, ?, ?)",
               {cid, name, freq, sort});
    // Read straight after the insert, since another insert on this connection would replace the
    // value.
    const std::int64_t gid = conn.last_insert_rowid();
    log_group(conn, cid, gid, "pay_group", "", named(name, freq), "Pay group added");
    tx.commit();
    rq.flash("Pay group " + name +
                 " added. Choose which employees are in it on their pages, and which group new "
                 "hourly and salaried employees start in below.",
             "success");
}

// Turns one group on or off. Turning on needs no further check, while turning off is refused as
// long as active employees or draft payrolls still use the group.
void turn(web::Request& rq, const web::MultiDict& f, bool on) {
    auto& conn = *rq.g.conn;
    db::Transaction tx(conn);
    const db::Row company = current_company(conn, *rq.g.company);
    const std::int64_t cid = company.integer("id");
    // An id that can't be read arrives here as the main group and is stopped by the same test, as
    // is an id for which no group is found.
    const auto group = pg::get_group(conn, company, posted_id(f.get_or("gid")));
    if (!group || group->main) {
        rq.flash("The main pay schedule can't be turned off.", "error");
        return;
    }
    const std::int64_t gid = group->id;
    if (!on) {
        const auto counts = pg::employee_counts(conn, cid);
        // A group with nobody in it may have no entry in the counts, which is read as zero.
        const auto found = counts.find(gid);
        const std::int64_t people = found == counts.end() ? 0 : found->second;
        const auto drafts = static_cast<std::int64_t>(pg::drafts_in_group(conn, cid, gid).size());
        // Either one alone is enough to refuse. With 3 people and no drafts there is one part,
        // ending in "are in it"; with both there are two, joined by "and". Nothing has been
        // written yet at this point.
        if (people || drafts) {
            std::vector<std::string> parts;
            if (people)
                parts.push_back(text::counted(people, "active employee") +
                                (people == 1 ? " is" : " are") + " in it");
            if (drafts)
                parts.push_back(text::counted(drafts, "draft payroll"));
            rq.flash(group->name + " can't be turned off while " + text::join(parts, " and ") +
                         ". Move its employees to another group on their pages and finish or "
                         "delete its draft payrolls first.",
                     "error");
            return;
        }
    }
    tx.execute("UPDATE pay_groups SET active=? WHERE id=? AND company_id=?",
               {std::int64_t(on ? 1 : 0), gid, cid});
    // Only a choice that points at this group is reset, through the last condition of the WHERE; a
    // choice of another group stays. A column name can't be a bound parameter, so it is joined
    // into the text, and it comes from DEFAULT_COLUMNS, not from the form.
    if (!on)
        // New employees start in the main group instead of a group that is off.
        for (const char* column : DEFAULT_COLUMNS)
            tx.execute(std::string("UPDATE companies SET ") + column + "=0 WHERE id=? AND " +
                           column + "=?",
                       {cid, gid});
    const std::string word = on ? "on" : "off";
    log_group(conn, cid, gid, "active", "", word, "Pay group " + group->name + " turned " + word);
    tx.commit();
    rq.flash(group->name + " turned " + word + ".", "success");
}

// One saved change: a group's name and frequency, or a choice for new employees.
struct Change {
    // Used by group changes. A choice for new employees leaves it at 0 and is logged under the
    // main group.
    std::int64_t gid = 0;
    std::string field{}; // "pay_group", or the column of a choice for new employees
    // Filled for group changes only; the two ids below are filled only for choices for new
    // employees. Test is_group() before reading either set.
    std::string old_name{}, old_freq{}, new_name{}, new_freq{};
    std::int64_t old_id = 0, new_id = 0;
    bool is_group() const { return field == "pay_group"; }
};

// Saves what it can: a group or choice that fails a check adds an error and is skipped, while the
// others are still written. The order is groups, choices for new employees, salary conversion,
// audit entries, then one commit for all of them.
void save_list(web::Request& rq, const web::MultiDict& f) {
    auto& conn = *rq.g.conn;
    std::vector<std::string> errors;
    std::vector<Change> changes;
    std::vector<pg::Note> notes;
    db::Transaction tx(conn);
    const db::Row company = current_company(conn, *rq.g.company);
    const std::int64_t cid = company.integer("id");
    for (const auto& g : pg::all_groups(conn, company, false)) {
        const std::string id = std::to_string(g.id);
        // The loop runs over stored groups and looks for their boxes, so a group added after the
        // page was opened has no box in the post and is left as it is. A posted id that matches no
        // stored group is ignored.
        const auto typed = f.get("group_name_" + id);
        if (!typed)
            continue;
        const std::string name = cut_name(*typed);
        const std::string freq = f.get_or("group_freq_" + id, g.pay_frequency);
        // The main group may have an empty name, as it has a fallback name to show; the others
        // have none.
        if (!g.main && name.empty()) {
            errors.push_back("Every pay group needs a name.");
            continue;
        }
        if (!known_frequency(freq)) {
            errors.push_back("Choose a pay schedule for " + g.name + ".");
            continue;
        }
        // The lock is asked about only when the frequency really changes, so a group whose
        // schedule is locked can still be renamed. If both were changed and the lock refuses, the
        // new name is not saved either.
        if (freq != g.pay_frequency)
            if (auto refused = pg::schedule_lock(conn, cid, g.id, g.name + "'s pay schedule")) {
                errors.push_back(*refused);
                continue;
            }
        if (g.main) {
            // Compared with the stored name and not with g.name, which can be the fallback. With
            // nothing stored and the box left empty, the two are equal and no change is recorded.
            if (name == stored_text(company, "pay_group_name") && freq == g.pay_frequency)
                continue;
            tx.execute("UPDATE companies SET pay_group_name=?, pay_frequency=? WHERE id=?",
                       {name, freq, cid});
            changes.push_back({.gid = pg::MAIN,
                               .field = "pay_group",
                               .old_name = g.name,
                               .old_freq = g.pay_frequency,
                               .new_name = name.empty() ? g.name : name,
                               .new_freq = freq});
        } else {
            if (name == g.name && freq == g.pay_frequency)
                continue;
            tx.execute("UPDATE pay_groups SET name=?, pay_frequency=? WHERE id=? AND company_id=?",
                       {name, freq, g.id, cid});
            changes.push_back({.gid = g.id,
                               .field = "pay_group",
                               .old_name = g.name,
                               .old_freq = g.pay_frequency,
                               .new_name = name,
                               .new_freq = freq});
        }
    }
    // A choice for new employees must be one of the groups active now, which also refuses a group
    // that was turned off while the page stood open.
    std::set<std::int64_t> valid;
    for (const auto& g : pg::all_groups(conn, company, true))
        valid.insert(g.id);
    for (const char* column : DEFAULT_COLUMNS) {
        const auto typed = f.get(column);
        if (!typed)
            continue;
        const std::int64_t want = posted_id(*typed);
        if (!valid.count(want)) {
            errors.push_back("Pick an active pay group for new employees.");
            continue;
        }
        // Taken from the row read at the start of the transaction, so it is the value before this
        // save and can go to the audit trail as the old one.
        const std::int64_t had = stored_id(company, column);
        if (want == had)
            continue;
        tx.execute(std::string("UPDATE companies SET ") + column + "=? WHERE id=?", {want, cid});
        changes.push_back({.field = column, .old_id = had, .new_id = want});
    }
    // Browsers don't send an unticked checkbox, so the shown marker tells "unticked" from "not on
    // the form". Without the marker salaries are converted; with it, only when the answer is
    // "yes".
    const bool convert = !f.has("pg_convert_shown") || f.get_or("pg_convert_group") == "yes";
    // Conversion shares the transaction with the new frequencies, so a failure here can't leave a
    // group on a new schedule with its salaries still at the old amounts per paycheck.
    for (const auto& c : changes)
        if (c.is_group())
            for (auto& note : pg::convert_group(conn, cid, c.gid, c.old_freq, c.new_freq, convert))
                notes.push_back(std::move(note));
    for (const auto& c : changes) {
        if (c.is_group())
            log_group(conn, cid, c.gid, c.field, named(c.old_name, c.old_freq),
                      named(c.new_name, c.new_freq), "Pay groups changed");
        else
            log_group(conn, cid, pg::MAIN, c.field, std::to_string(c.old_id),
                      std::to_string(c.new_id), "Pay groups changed");
    }
    // Commits even when there are errors, as the refused entries were never written. Messages wait
    // until after it, so a save that failed is not reported as done.
    tx.commit();
    for (const auto& e : errors)
        rq.flash(e, "error");
    // With neither changes nor errors no result is flashed. Errors without changes show the errors
    // alone.
    if (!changes.empty())
        rq.flash(errors.empty() ? "Pay groups saved." : "The other changes were saved.", "success");
    for (const auto& [category, message] : notes)
        rq.flash(message, category);
}

// If current matches none of the keys, as with the empty text show passes for a fresh Add form, no
// choice is marked selected.
json frequency_choices(const std::string& current) {
    json out = json::array();
    for (const auto& fr : engine::FREQUENCIES)
        out.push_back({{"value", fr.key},
                       {"label", fr.label},
                       {"periods", fr.periods},
                       {"selected", current == fr.key}});
    return out;
}

// Only reads, using the company loaded with the request. A refused Add form is taken up here, so
// its typed values and messages fill the boxes again after the redirect.
web::Response show(web::Request& rq) {
    const auto kept = typed_form::take(rq, ADD_REFUSED);
    auto err = [&](const std::string& box) {
        const std::string why = kept ? kept->beside(box) : std::string();
        return why.empty() ? json(nullptr) : typed_form::beside_box(box, why);
    };
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const auto counts = pg::employee_counts(conn, cid);
    const std::int64_t hourly = stored_id(company, "pg_default_hourly");
    const std::int64_t salary = stored_id(company, "pg_default_salary");
    json groups = json::array();
    json active = json::array();
    for (const auto& g : pg::all_groups(conn, company, false)) {
        const auto found = counts.find(g.id);
        const auto drafts = static_cast<std::int64_t>(pg::drafts_in_group(conn, cid, g.id).size());
        // A stored frequency without a label is shown as its raw key, so an old or odd value
        // doesn't break the page.
        const auto label = engine::FREQ_LABELS().find(g.pay_frequency);
        json row = {
            {"id", g.id},
            {"name", g.name},
            // the main group's box holds what is stored, not the shown fallback name
            {"name_value", g.main ? stored_text(company, "pay_group_name") : g.name},
            {"pay_frequency", g.pay_frequency},
            {"freq_label", label == engine::FREQ_LABELS().end() ? g.pay_frequency : label->second},
            {"active", g.active},
            {"main", g.main},
            {"employees", found == counts.end() ? 0 : found->second},
            {"drafts", drafts},
            {"freqs", frequency_choices(g.pay_frequency)},
        };
        groups.push_back(row);
        // Groups that are off stay in the list, where they can be turned on again, but are not
        // offered as a start for new employees.
        if (g.active)
            active.push_back({{"id", g.id},
                              {"name", g.name},
                              {"hourly", g.id == hourly},
                              {"salary", g.id == salary}});
    }
    return rq.render(
        "pay_groups.html",
        {{"title", "Pay groups"},
         {"groups", groups},
         {"active", active},
         {"many", active.size() > 1},
         {"freqs", frequency_choices(kept ? kept->typed("new_group_freq").value_or("") : "")},
         {"new_name", kept ? kept->typed("new_group_name").value_or("") : ""},
         {"name_err", err("new_group_name")},
         {"freq_err", err("new_group_freq")},
         {"c",
          {{"name", stored_text(company, "name")},
           {"pay_group_name", stored_text(company, "pay_group_name")},
           {"pg_default_hourly", hourly},
           {"pg_default_salary", salary}}},
         {"action", rq.url_for("main.pay_groups")}});
}

} // namespace

// The handlers dereference the company and the connection without testing them, so both are
// checked here first. A post ends in a redirect to the same page, which keeps a browser reload
// from sending the form again. Any action other than the three named ones, or none, saves the
// list.
web::Response pay_groups(web::Request& rq) {
    if (!rq.g.company || !rq.g.conn)
        return to_companies(rq);
    if (rq.method != "POST")
        return show(rq);
    const auto& f = rq.form();
    const std::string action = f.get_or("action");
    if (action == "add")
        add_group(rq, f);
    else if (action == "deactivate" || action == "reactivate")
        turn(rq, f, action == "reactivate");
    else
        save_list(rq, f);
    return back(rq);
}

void pay_groups_routes(web::Blueprint& bp) {
    bp.route("/company/pay-groups", {"GET", "POST"}, "pay_groups", pay_groups);
}

} // namespace tw::views::main

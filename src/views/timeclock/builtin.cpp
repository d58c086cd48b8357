// The office side of the built-in punch clock: the clock's on/off and devices-only switches,
// the employees' PINs, who is clocked in now, two weeks of punches with adding a missed one and
// removing a wrong one, turning a pay period's punches into an import for review, and making this
// browser a clock device or withdrawing one. Every change to the settings, a PIN or a device is
// published to the clock's own file at once, since the clock page never reads the database. And
// the small route putting a reviewed import's hours on the Timesheet.
#include <fmt/format.h>

#include <tuple>

#include <algorithm>
#include <chrono>
#include <map>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/punchclock/devices.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/import.hpp"
#include "timekeeping/punchclock/pins.hpp"
#include "timekeeping/punchclock/record.hpp"
#include "timekeeping/punchclock/records.hpp"
#include "timekeeping/punchclock/seal.hpp"
#include "timekeeping/punchclock/tags.hpp"
#include "timekeeping/punchclock/takein.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/timesheet_refresh.hpp"
#include "views/timeclock/timeclock.hpp"
#include "web/security.hpp"
#include "web/session.hpp"

namespace tw::views::timeclock_views {

namespace pc = punchclock;

namespace {

constexpr const char* PICK_EMPLOYEE = "Pick the employee.";
// Sent when the posted pid is not a number; whole() ties the sentence to that box.
constexpr const char* PICK_PUNCH = "Pick the punch to remove.";
constexpr const char* PICK_PERIOD = "Pick the payroll, or the pay period's first and last day.";
constexpr const char* DEFAULT_DEVICE = "Time clock";
constexpr std::size_t DEVICE_NAME_CHARS = 40;
// Counts both the first and the last day shown, which is why the end is start plus 13.
constexpr int WINDOW_DAYS = 14;
constexpr long long DEVICE_COOKIE_SECONDS = 157680000; // five years of 365 days
// to_timesheet() flashes at most this many of the skipped-day sentences, so a long list can't bury
// the page.
constexpr std::size_t SHOWN_SKIPS = 5;

std::int64_t company_id(const web::Request& rq) {
    return rq.g.company->integer("id");
}

// The signed-in person's name, the one the clock's change history names.
std::string me(const web::Request& rq) {
    // A session without a user name is recorded as "owner", so the history never gets an empty
    // name.
    const std::string user = rq.session.text(web::session_keys::USER);
    return user.empty() ? "owner" : user;
}

// Reads the company's row from the database again instead of using the one the request already
// holds, and answers 404 if it is gone.
db::Row fresh_company(web::Request& rq) {
    auto c = db::get_company(*rq.g.conn, company_id(rq));
    if (!c)
        throw web::HttpError(404);
    return std::move(*c);
}

// `emp` or `pid` as a whole number; empty or missing is 0, anything else unreadable is refused.
std::int64_t whole(const web::MultiDict& form, const char* field, const char* refusal) {
    // Zero stands for "nothing picked" and is not refused here: pin_action() tests for it, while
    // add_punch() and remove_punch() are handed it as it is. The error thrown for unreadable text
    // carries the box's name, which post() needs to show the sentence beside it.
    const std::string text = form.get_or(field);
    if (text.empty())
        return 0;
    if (auto n = digits(text))
        return *n;
    throw pc::ClockError(refusal, field);
}

// A refused punch, PIN or Check these hours form, shown again at once with what was typed and
// the sentence beside the box it is about. Nothing of it is kept anywhere: a PIN typed never rides
// in a cookie.
struct Refused {
    std::string form;    // "add", "remove", "pin" or "check"
    std::int64_t id = 0; // the punch of a remove form, the employee of a PIN form
    std::string field;
    std::string sentence;
    // Borrowed, not owned: it points at the request's form, so a Refused must not outlive the
    // request. post() builds one and uses it up in the same return.
    const web::MultiDict* typed = nullptr;

    // All three must match because box names repeat on the page: each employee has a "pin" box and
    // each punch a "note" box, and the row number tells them apart.
    bool about(const char* f, std::int64_t row, const char* box) const {
        return form == f && id == row && field == box;
    }
    std::string value(const char* box) const { return typed ? typed->get_or(box) : ""; }
};

// The typed name with each run of white space one blank, the ends trimmed, cut to 40 characters.
std::string device_name_of(const std::string& typed) {
    // The order matters: the cut can fall right after a blank between two words, so trailing
    // blanks are removed once more after it. A name with nothing left becomes "Time clock".
    std::string out = text::squeeze(typed);
    out = text::truncate(out, DEVICE_NAME_CHARS);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out.empty() ? DEFAULT_DEVICE : out;
}

// Call this after the change is committed, so the clock's file is not given settings that were
// never saved.
void publish(web::Request& rq) {
    pc::publish(*rq.g.conn, rq.app.db_path());
}

web::Response back(web::Request& rq, const std::string& anchor = "") {
    return web::redirect(rq.url_for("timeclock.builtin") + anchor);
}

void save_settings(web::Request& rq, const web::MultiDict& form) {
    // An unticked checkbox sends nothing, so a missing field means off and any text means on.
    const std::int64_t on = form.get_or("clock_on").empty() ? 0 : 1;
    const std::int64_t only = form.get_or("clock_devices_only").empty() ? 0 : 1;
    db::Connection& conn = *rq.g.conn;
    const std::int64_t cid = company_id(rq);
    // The old values are read in the same transaction as the update, so the history's old value
    // and the row being replaced belong together.
    db::Transaction tx(conn);
    const auto c =
        conn.query_one("SELECT clock_on, clock_devices_only FROM companies WHERE id = ?", {cid});
    if (!c)
        throw web::HttpError(404);
    // Logs just the switches that changed: turning the clock on with devices-only left alone
    // writes one entry, for clock_on. A log entry that fails throws before the update, so a change
    // is not saved without its history.
    for (const auto& [column, value] :
         {std::pair<const char*, std::int64_t>{"clock_on", on}, {"clock_devices_only", only}}) {
        const auto was = static_cast<std::int64_t>(db::number_or_zero(*c, column));
        if (was != value)
            audit::log_or_throw(conn, "settings",
                                {.company_id = cid,
                                 .entity = "company",
                                 .entity_id = cid,
                                 .field = column,
                                 .old_value = db::Value(was),
                                 .new_value = db::Value(value)});
    }
    tx.execute("UPDATE companies SET clock_on = ?, clock_devices_only = ? WHERE id = ?",
               {on, only, cid});
    tx.commit();
    // Comes after the commit: if the save throws, the clock goes on with the settings it had.
    publish(rq);
    rq.flash(fmt::format("Built-in time clock {}.",
                         on == 0 ? std::string("off")
                                 : fmt::format("on: employees clock in and out at {}",
                                               rq.url_for("clock.page"))),
             "success");
}

web::Response pin_action(web::Request& rq, const web::MultiDict& form, const std::string& action) {
    db::Connection& conn = *rq.g.conn;
    // The employee must belong to this company, as the number comes from the form; 0, the sign of
    // an empty box, is refused without a query.
    const std::int64_t emp = whole(form, "emp", PICK_EMPLOYEE);
    if (emp == 0 || !conn.query_one("SELECT id FROM employees WHERE id = ? AND company_id = ?",
                                    {emp, company_id(rq)}))
        throw pc::ClockError(PICK_EMPLOYEE);
    // Stays empty for "pin_clear", and an empty PIN is how a removal is passed on. "pin_new" draws
    // one for this employee, while "pin_set" takes the typed text with its outer spaces trimmed.
    std::string pin;
    if (action == "pin_new")
        pin = pc::new_pin(conn, emp);
    else if (action == "pin_set")
        pin = text::strip_spaces(form.get_or("pin"));
    pc::set_pin(conn, rq.app.db_path(), emp, pin, me(rq));
    // The one place a PIN is shown in clear: once, to the person who just set it.
    rq.flash(fmt::format("PIN {}.", pin.empty() ? std::string("removed") : "saved: " + pin),
             "success");
    return back(rq, "#clock-pins");
}

web::Response check(web::Request& rq, const web::MultiDict& form) {
    std::optional<std::int64_t> run_id;
    std::string first, last;
    const std::string run = form.get_or("run");
    // The run number is looked up among this company's drafts, not believed as posted. When it
    // matches, the draft's own period is used and any typed days are ignored; when it doesn't,
    // run_id stays empty and the typed days decide.
    if (const auto wanted = digits(run))
        for (const auto& d : drafts(rq))
            if (d["id"].get<std::int64_t>() == *wanted) {
                run_id = *wanted;
                first = d["period_start"].get<std::string>();
                last = d["period_end"].get<std::string>();
            }
    if (!run_id) {
        // Both days are read before either is refused, and the loop looks at the first day before
        // the last: with both unreadable, the sentence goes beside ps.
        const auto a = dates::read_typed(form.get_or("ps"));
        const auto b = dates::read_typed(form.get_or("pe"));
        // A day that doesn't read is said beside its box (the first such), the choice of a
        // payroll at the top.
        for (const auto& [read, box, label] : {std::tuple{a.has_value(), "ps", "First day"},
                                               std::tuple{b.has_value(), "pe", "Last day"}})
            if (!read) {
                // Two messages on purpose: this one reminds that a payroll may be picked instead,
                // while the thrown one names the box and is shown beside it by post().
                rq.flash(PICK_PERIOD, "error");
                throw pc::ClockError(dates::typed_refusal(label, form.get_or(box)), box);
            }
        // Equal days pass, so a period of a single day can be checked; only a last day before the
        // first is refused.
        if (*b < *a)
            throw pc::ClockError(PICK_PERIOD);
        first = dates::iso(*a);
        last = dates::iso(*b);
    }
    const db::Row company = fresh_company(rq);
    // run_id may be empty, for a period typed by hand with no payroll behind it. The result names
    // the new import and the people whose punches need a warning.
    const pc::Made made = pc::make_import(*rq.g.conn, company, first, last, run_id);
    if (!made.still_in.empty()) {
        // Joins the people as "A B (since ...), C D (since ...)", with a comma before each one but
        // the first. By now the import exists; this only warns that these people's open shifts are
        // not in it.
        std::string people;
        for (const auto& s : made.still_in)
            people += (people.empty() ? "" : ", ") +
                      fmt::format("{} (since {})", s.name, clock12(s.in_at));
        rq.flash(fmt::format("Still clocked in, so not in this check yet: {}.", people), "warning");
    }
    for (const auto& s : made.before)
        rq.flash(pc::before_warning(s), "warning");
    rq.flash(fmt::format("The punches from {} to {} are paired into shifts below. Fix or approve "
                         "the exceptions, then send the hours to the payroll or put them on the "
                         "Timesheet.",
                         first, last),
             "success");
    return web::redirect(rq.url_for("timeclock.review", {{"iid", made.import_id}}));
}

web::Response add_device(web::Request& rq, const web::MultiDict& form) {
    const std::string name = device_name_of(form.get_or("device_name"));
    // A fresh random token marks this browser. It goes to pc::add_device() and into the cookie;
    // show() later recognises the device by comparing the cookie's SHA-256 with the keys of the
    // device list.
    const std::string token = pc::b64(crypto::random_bytes(32));
    const std::string by = me(rq);
    const std::string added = dates::iso(today_of(rq));
    pc::add_device(*rq.g.conn, company_id(rq), token, name, added, by);
    publish(rq);
    rq.flash(fmt::format("This device is now a time clock ({}). Sign out, then open {} on it.",
                         name, rq.url_for("clock.page")),
             "success");
    // The cookie has to travel on this very answer, as the token is not shown anywhere else.
    // HttpOnly keeps page scripts from reading it and SameSite=Strict keeps it off requests coming
    // from other sites. Secure is added only under HTTPS, since over plain HTTP a browser would
    // not send such a cookie back.
    web::Response r = back(rq, "#clock-devices");
    r.add_header("Set-Cookie", fmt::format("{}={}; Max-Age={}; Path=/; HttpOnly; SameSite=Strict{}",
                                           pc::DEVICE_COOKIE, token, DEVICE_COOKIE_SECONDS,
                                           rq.is_https ? "; Secure" : ""));
    return r;
}

void remove_device(web::Request& rq, const web::MultiDict& form) {
    // The file is published again only if a device was really removed. The message is the same
    // either way, so pressing the button twice does no harm.
    if (pc::remove_device(*rq.g.conn, company_id(rq), form.get_or("dev")))
        publish(rq);
    rq.flash("That device is no longer a time clock.", "success");
}

// Declared early because post() shows a refused form through it. The default argument stands here
// alone: C++ does not allow it to be repeated at the definition.
web::Response show(web::Request& rq, const Refused* refused = nullptr);

// The form a refusal of `action` is shown in, with its row; empty when it is only flashed.
std::pair<std::string, std::int64_t> form_of(const std::string& action,
                                             const web::MultiDict& form) {
    // A missing or unreadable number becomes 0, which post() takes to mean that there is no row to
    // show the refusal in.
    auto id = [&](const char* f) { return digits(form.get_or(f)).value_or(0); };
    if (action == "add")
        return {"add", 0};
    if (action == "remove")
        return {"remove", id("pid")};
    // Typing a PIN and drawing a new one share the employee's one PIN form, so a refusal of either
    // lands there.
    if (action == "pin_set" || action == "pin_new")
        return {"pin", id("emp")};
    if (action == "check")
        return {"check", 0};
    return {"", 0};
}

web::Response post(web::Request& rq) {
    const web::MultiDict& form = rq.form();
    const std::string action = form.get_or("action");
    // Some actions return an answer of their own, with an anchor, a cookie or another page. The
    // rest leave the chain and meet the plain redirect at the end, as does an action that matches
    // nothing.
    try {
        if (action == "settings")
            save_settings(rq, form);
        else if (action == "pin_new" || action == "pin_set" || action == "pin_clear")
            return pin_action(rq, form, action);
        else if (action == "add") {
            // The punch and the form's claim are one write: the form posted again adds no
            // second punch.
            db::Transaction tx(*rq.g.conn);
            // Claimed before the punch is written. A form sent a second time leaves here without a
            // commit.
            if (!form_once::claim(rq, "clock_punch")) {
                rq.flash(form_once::again("punch"), "info");
                return back(rq);
            }
            // A refusal thrown here, by whole() or by add_punch(), skips the commit, so the claim
            // is not kept and the corrected form can be sent.
            pc::add_punch(*rq.g.conn, fresh_company(rq), whole(form, "emp", PICK_EMPLOYEE),
                          form.get_or("day"), form.get_or("time"), form.get_or("kind"),
                          form.get_or("note"), me(rq), today_of(rq));
            tx.commit();
            rq.flash("Punch added.", "success");
        } else if (action == "remove") {
            pc::remove_punch(*rq.g.conn, fresh_company(rq), whole(form, "pid", PICK_PUNCH),
                             form.get_or("note"), me(rq));
            rq.flash("Punch removed (it stays in the change history).", "success");
        } else if (action == "check")
            return check(rq, form);
        else if (action == "device")
            return add_device(rq, form);
        else if (action == "device_remove")
            remove_device(rq, form);
        else if (action == "fails_clear") {
            // Empties the whole table, not the entries of a single address, so the count starts
            // over for every clock.
            pc::fail_table().clear();
            rq.flash("Wrong PINs cleared: the clock takes five tries a minute from each address "
                     "again.",
                     "success");
            return back(rq, "#clock-wrong-pins");
        }
    } catch (const pc::ClockError& e) {
        // A refusal is shown in its form when the error names a box and the form can be found.
        // Remove and PIN forms also need a row: a pid of "abc" makes whole() throw, form_of()
        // gives row 0, and the sentence is flashed with a redirect instead.
        const auto [which, row] = form_of(action, form);
        if (!which.empty() && !e.field.empty() &&
            (which == "add" || which == "check" || row != 0)) {
            const Refused refused{which, row, e.field, e.what(), &form};
            return show(rq, &refused);
        }
        rq.flash(e.what(), "error");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return back(rq);
}

// The wrong-PIN counts as the page shows them: never an address, never a PIN.
json fails_view() {
    const auto st = pc::fail_status();
    // Rounds up, so a lock with seconds left never reads as 0 minutes: 1 second gives 1, 61
    // seconds give (61 + 59) / 60 = 2, and 0 stays 0.
    const int minutes = (st.locked_for + 59) / 60;
    return {{"wrong", st.wrong},
            {"any", st.wrong > 0 || st.recent > 0 || st.waiting > 0},
            {"locked", st.locked_for > 0},
            {"locked_for", text::counted(minutes, "minute")},
            {"recent", st.recent},
            {"waiting", st.waiting},
            {"has_waiting", st.waiting > 0}};
}

// "••••" for a PIN of four digits; never the digits.
std::string masked(const std::string& pin) {
    std::string out;
    // One dot for each byte, which is one for each digit; an empty PIN gives an empty text.
    for (std::size_t i = 0; i < pin.size(); ++i)
        out += "\u2022";
    return out;
}

// One box's refusal for the template: its sentence, or nothing.
json said(const Refused* r, const char* form, std::int64_t row, const char* box) {
    // Null tells the template that this box has no refusal, and show() tests for the same null
    // before putting typed text back.
    return r && r->about(form, row, box) ? json(r->sentence) : json(nullptr);
}

// The add-a-punch form: empty with today's date, or as typed with its refusal beside its box.
json add_form(const Refused* r, dates::Date day) {
    // A refused day comes back exactly as typed, even when it is no date, so the person can
    // correct it instead of starting over.
    const bool again = r && r->form == "add";
    json f = {{"day", again ? r->value("day") : dates::iso(day)},
              {"time", again ? r->value("time") : ""},
              {"out", again && r->value("kind") == "out"},
              {"note", again ? r->value("note") : ""}};
    // Each box gets a key such as day_error, null when nothing is wrong with it. Row 0 matches
    // what form_of() gives for "add".
    for (const char* box : {"emp", "day", "time", "kind", "note"})
        f[std::string(box) + "_error"] = said(r, "add", 0, box);
    return f;
}

web::Response show(web::Request& rq, const Refused* refused) {
    db::Connection& conn = *rq.g.conn;
    const db::Row c = fresh_company(rq);
    const std::int64_t cid = c.integer("id");
    // A refused form comes back on the two weeks it was sent from.
    const std::string from =
        refused && refused->typed ? refused->value("from") : rq.args.get_or("from");
    // With no readable day the window ends today: on 2026-10-14 it starts 13 days earlier, on
    // 2026-10-01, and both ends are shown. A mistyped day in the address falls back the same way
    // and raises no error.
    const dates::Date start =
        dates::read_typed(from).value_or(today_of(rq) - std::chrono::days{WINDOW_DAYS - 1});
    const dates::Date end = start + std::chrono::days{WINDOW_DAYS - 1};
    const pc::json reg = pc::devices(conn);
    const std::string cookie = rq.cookie(pc::DEVICE_COOKIE);
    // The device list is keyed by this hash. A browser without the cookie still gets one, the hash
    // of empty text, so the comparison below tests the cookie too.
    const std::string device_hash = digest::sha256_hex(cookie);

    // Fetched in one query for the whole company, then looked up by employee while the list is
    // built.
    std::map<std::int64_t, std::string> pins;
    for (const auto& r :
         conn.query("SELECT id, clock_pin FROM employees WHERE company_id = ?", {cid}))
        pins[r.integer("id")] = r.text("clock_pin");
    json people = json::array();
    for (const auto& e : emps(rq)) {
        if (e["active"].get<int>() != 1)
            continue;
        const std::int64_t id = e["id"].get<std::int64_t>();
        // An employee missing from the query gets an empty PIN here. The reference stays good
        // while later employees are added, since std::map does not move its entries.
        const std::string& pin = pins[id];
        // Non-null for at most the one employee whose PIN form was refused; just that box gets its
        // typed text back, and the others show dots or nothing.
        const json pin_error = said(refused, "pin", id, "pin");
        people.push_back({{"id", id},
                          {"first_name", e["first_name"]},
                          {"last_name", e["last_name"]},
                          {"has_pin", !pin.empty()},
                          {"pin", masked(pin)},
                          {"typed_pin", pin_error.is_null() ? "" : refused->value("pin")},
                          {"pin_error", pin_error},
                          {"picked", refused && refused->form == "add" &&
                                         refused->value("emp") == std::to_string(id)}});
    }
    json inside = json::array();
    for (const auto& p : pc::clocked_in_now(conn, c))
        inside.push_back(
            {{"name", p.first_name + " " + p.last_name}, {"since", pc::day_time_text(p.punch_at)}});
    json rows = json::array();
    for (const auto& p : pc::punches(conn, cid, start, end, std::nullopt, true)) {
        // Matched by the punch's id, so the refusal and the typed note return to the row they were
        // sent from.
        const json note_error = said(refused, "remove", p.id, "note");
        rows.push_back({{"id", p.id},
                        {"name", p.first_name + " " + p.last_name},
                        {"day", p.day()},
                        {"time", pc::time_text(p.punch_at)},
                        {"kind", p.kind == "in" ? "In" : "Out"},
                        {"added", p.source == "added"},
                        {"note", p.note},
                        {"added_by", p.added_by},
                        {"removed", p.removed},
                        {"removed_by", p.removed_by},
                        {"typed_note", note_error.is_null() ? "" : refused->value("note")},
                        {"note_error", note_error}});
    }
    json devices = json::array();
    bool registered = false;
    for (const auto& [key, entry] : reg.items()) {
        // An entry of the list that is not an object is passed over, so one odd entry doesn't keep
        // the page from opening.
        if (!entry.is_object())
            continue;
        // Gives "" for a part that is missing or not text, where a plain get<std::string>() would
        // throw.
        auto field = [&](const char* f) {
            return entry.contains(f) && entry[f].is_string() ? entry[f].get<std::string>() : "";
        };
        // True for the entry of the browser now asking; one such match sets this_device for the
        // page.
        const bool mine = !cookie.empty() && key == device_hash;
        registered = registered || mine;
        devices.push_back({{"key", key},
                           {"name", field("name")},
                           {"added", field("added")},
                           {"by", field("by")},
                           {"this", mine}});
    }
    // Proposed as the days of the check form, unless that form was just refused: then the typed
    // days are shown again.
    const auto [next_ps, next_pe] = next_pay_period(rq);
    const json ds = drafts(rq);
    const int unreadable = pc::unreadable_count(rq.app.db_path());
    // The earlier and later links move the start by the full 14 days, so windows neither overlap
    // nor leave a gap: from 2026-10-01 to 2026-10-14, earlier starts on 2026-09-17 and later on
    // 2026-10-15.
    return rq.render(
        "timeclock_builtin.html",
        {{"title", "Built-in time clock"},
         {"tc_menu", menu(rq, "timeclock.builtin")},
         {"c",
          {{"name", c.text("name")},
           {"clock_on", db::number_or_zero(c, "clock_on") != 0},
           {"clock_devices_only", db::number_or_zero(c, "clock_devices_only") != 0}}},
         {"emps", people},
         {"has_emps", !people.empty()},
         {"inside", inside},
         {"has_inside", !inside.empty()},
         {"rows", rows},
         {"has_rows", !rows.empty()},
         {"start", dates::iso(start)},
         {"end", dates::iso(end)},
         {"earlier_url",
          rq.url_for("timeclock.builtin",
                     {{"from", dates::iso(start - std::chrono::days{WINDOW_DAYS})}})},
         {"later_url", rq.url_for("timeclock.builtin",
                                  {{"from", dates::iso(start + std::chrono::days{WINDOW_DAYS})}})},
         {"drafts", ds},
         {"has_drafts", !ds.empty()},
         {"devices", devices},
         {"has_devices", !devices.empty()},
         {"today_iso", dates::iso(today_of(rq))},
         {"add", add_form(refused, today_of(rq))},
         {"this_device", registered},
         {"next_ps", refused && refused->form == "check" ? refused->value("ps") : next_ps},
         {"next_pe", refused && refused->form == "check" ? refused->value("pe") : next_pe},
         {"check_said",
          {{"ps", said(refused, "check", 0, "ps")}, {"pe", said(refused, "check", 0, "pe")}}},
         {"max_days", pc::MAX_PERIOD_DAYS},
         {"note_chars", pc::NOTE_CHARS},
         {"fails", fails_view()},
         {"unreadable", unreadable},
         {"has_unreadable", unreadable > 0},
         {"unreadable_text", text::counted(unreadable, "punch line") +
                                 (unreadable == 1 ? " could not be read and was set aside"
                                                  : " could not be read and were set aside")},
         {"clock_url", rq.url_for("clock.page")},
         {"page_url", rq.url_for("timeclock.builtin")}});
}

web::Response builtin(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    try {
        // Brings waiting punches into the database before either showing or changing anything, so
        // a check or a removal works on the newest ones. A failure is only a warning: the page
        // still opens with the punches already taken in.
        pc::take_in(*rq.g.conn, rq.app.db_path());
    } catch (const std::exception& e) {
        rq.flash(fmt::format("The newest punches couldn't be read yet ({}).", e.what()), "warning");
    }
    return rq.method == "POST" ? post(rq) : show(rq);
}

web::Response to_timesheet(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t iid = rq.arg_int("iid");
    const auto imp = imp_of(rq, iid, false);
    // Declared outside the try because the messages, the refresh and the redirect below all use
    // it; a ClockError returns to the review page before any of them.
    pc::OnTimesheet done;
    try {
        done = pc::to_timesheet(*rq.g.conn, fresh_company(rq), iid, security::signed_in(rq));
    } catch (const pc::ClockError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("timeclock.review", {{"iid", iid}}));
    }
    rq.flash(
        fmt::format("{} of hours worked are on the Timesheet.", text::counted(done.written, "day")),
        "success");
    // The first five reasons are flashed, even though more days may have been skipped. The draft
    // refresh after it runs only when done.days holds a range, and gets its first and last day.
    for (std::size_t i = 0; i < done.skipped.size() && i < SHOWN_SKIPS; ++i)
        rq.flash(done.skipped[i], "warning");
    // The drafts of those days take the new hours now, not at their next visit.
    if (done.days)
        for (const auto& w :
             views::refresh_timesheet_drafts(rq, done.days->first, done.days->second))
            rq.flash(w, "warning");
    // Opens the Timesheet on the import's first day; an import without a period sends no week,
    // leaving the choice to that page.
    json week = json::object();
    if (imp.period_start)
        week["week"] = *imp.period_start;
    return web::redirect(rq.url_for("timesheet.index", week));
}

} // namespace

// One address serves the whole clock page: GET shows it, and POST goes to post(), which picks the
// work by the form's action. Putting hours on the Timesheet writes, so it takes POST alone.
void builtin_routes(web::Blueprint& bp) {
    bp.route("/builtin", {"GET", "POST"}, "builtin", builtin);
    bp.route("/<int:iid>/timesheet", {"POST"}, "to_timesheet", to_timesheet);
}

} // namespace tw::views::timeclock_views

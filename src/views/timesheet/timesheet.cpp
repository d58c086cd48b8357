// The Timesheet's week page and what its actions share: the week and date readers, the draft
// payrolls a change of days brings up to date, and the addresses the actions return to.
#include "views/timesheet/timesheet.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/next_payroll.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/holidays.hpp"
#include "engine/run/timesheet.hpp"
#include "files/hours_sheet.hpp"
#include "security/users.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/holidaypay/rows.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/runs_sig.hpp"
#include "views/shared/timesheet_refresh.hpp"
#include "views/shared/typed_form.hpp"
#include "web/links.hpp"
#include "web/security.hpp"

namespace tw::views::timesheet_views {

using dates::Date;
using json = nlohmann::ordered_json;

// Indexed by the number dates::weekday gives, so Monday must stay at 0 and Sunday at 6. day_name
// and the workday list of week_view both read it that way, whatever day the company's week starts
// on.
const std::array<const char*, 7> DAY_NAMES = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

namespace {

constexpr std::chrono::days ONE_DAY{1};

// Clears the binary noise that adding hours leaves, before a total is shown or held against the
// overtime limit: 0.1 + 0.2 adds up to 0.30000000000000004 and comes out as 0.3.
double round2(double v) {
    return rounding::half_even_on_binary(v, 2);
}

// What a box shows: the saved hours, blank for none.
std::string box_text(double v) {
    // A day saved with 0 hours and a day with nothing saved look the same here, both blank.
    return v == 0 ? std::string() : box_text::figure(v);
}

// A day box's cell class: a day off and a paid day each look apart; none for a plain workday.
const char* box_class(bool off, bool locked) {
    return off ? (locked ? "off locked" : "off") : (locked ? "locked" : "");
}

// One day box of the week and what its cell shows.
struct DayBox {
    // Points at one of the fixed strings of box_class, so nothing has to own it. It must not be
    // null, as put_box reads its first character; "" stands for no class.
    const char* cls;
    bool locked;
    std::string name, value, about, said;
};

// A day box's cell, written straight into the page (a week of 500 people has ten thousand); each
// text escaped as the template escapes it.
void put_box(std::string& out, const DayBox& b) {
    out += "<td";
    // Tests for an empty string, not for a null pointer: a plain workday gets a bare td with no
    // class attribute.
    if (*b.cls) {
        out += " class=\"";
        out += b.cls;
        out += '"';
    }
    out += '>';
    // A locked box has no name and is disabled, so the browser leaves it out of the form it sends.
    // It also shows no refusal text, even when b.said is filled.
    if (b.locked) {
        out += "<input class=\"ts-box\" value=\"";
        text::append_escaped_html(out, b.value);
        out += "\" disabled aria-label=\"";
        text::append_escaped_html(out, b.about);
        out += ", paid and locked\">";
    } else {
        out += "<input class=\"ts-box\" inputmode=\"decimal\" name=\"";
        text::append_escaped_html(out, b.name);
        out += "\" value=\"";
        text::append_escaped_html(out, b.value);
        out += "\" aria-label=\"";
        text::append_escaped_html(out, b.about);
        out += "\" data-notip";
        // The id named here must stay the same as the id of the span written below, or a screen
        // reader loses the link between the box and its message. It is built from the box name,
        // which holds field, employee and date and so differs from box to box.
        if (!b.said.empty()) {
            out += " aria-invalid=\"true\" aria-describedby=\"err-";
            text::append_escaped_html(out, b.name);
            out += '"';
        }
        out += '>';
        if (!b.said.empty()) {
            out += "<span class=\"field-error\" id=\"err-";
            text::append_escaped_html(out, b.name);
            out += "\">";
            text::append_escaped_html(out, b.said);
            out += "</span>";
        }
    }
    out += "</td>";
}

// One line of a day's notes: its kind ("" for the usual hours), its text, and a link.
void put_note(std::string& out, std::string_view kind, std::string_view text,
              std::string_view href = {}) {
    // The kind is written into the class as it stands, so callers pass fixed words only. The text
    // and the address are escaped and may hold anything, such as a note somebody typed on the day.
    out += "<span";
    if (!kind.empty()) {
        out += " class=\"n-";
        out += kind;
        out += '"';
    }
    out += '>';
    if (!href.empty()) {
        out += "<a href=\"";
        text::append_escaped_html(out, href);
        out += "\">";
    }
    text::append_escaped_html(out, text);
    if (!href.empty())
        out += "</a>";
    out += "</span>";
}

// The row labels of the hour fields, in the order of timesheet::FIELDS.
constexpr std::array<const char*, 3> LABELS = {"Worked", "Sick", "Vacation"};

using Hints = std::map<timesheet::Key, std::vector<std::string>>;

// A sentence set inside brackets loses its full stop.
std::string no_end_stop(std::string sentence) {
    // Takes off one full stop at most, and an empty sentence passes through. It lets a holiday's
    // reason sit inside "(not paid on the payroll: ...)" without a stop before the bracket.
    if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    return sentence;
}

// What the program already knows about each employee's days: approved time off and call-ins,
// then the paid holidays (for everyone on the page).
Hints hints_for(db::Connection& conn, const db::Row& company, const std::vector<db::Row>& emps,
                Date first, Date last) {
    Hints out;
    // The query below reads the requests of the whole company, while the page may show one
    // location only; this set drops the requests of people who aren't on it.
    std::set<std::int64_t> ids;
    for (const auto& e : emps)
        ids.insert(e.integer("id"));
    // Two spans overlap when each starts no later than the other ends, which is why the last day
    // is bound before the first. For the week 2024-03-04 to 2024-03-10, a request from 2024-03-01
    // to 2024-03-05 is found. Dates kept as ISO text compare in calendar order.
    for (const auto& r :
         conn.query("SELECT employee_id, kind, start_date, end_date, source FROM "
                    "time_off_requests WHERE company_id=? AND status='approved' AND start_date<=? "
                    "AND end_date>=?",
                    {company.integer("id"), dates::iso(last), dates::iso(first)})) {
        const std::int64_t emp = r.integer("employee_id");
        if (!ids.count(emp))
            continue;
        // Only the first ten characters are read, so a time after the date does no harm. A request
        // with a date that doesn't read is passed over and the others still show.
        auto a = dates::read_date(r.text("start_date").substr(0, 10));
        auto b = dates::read_date(r.text("end_date").substr(0, 10));
        if (!a || !b)
            continue;
        const std::string hint =
            std::string(r.text("source") == "callin" ? "Call-in: " : "Approved: ") +
            timeoff::kind_label(r.text("kind"));
        // The request is cut to the days of the page: one from 2024-03-01 to 2024-03-05 in the
        // week of 2024-03-04 puts its note on the 4th and the 5th only.
        for (Date d = std::max(*a, first); d <= std::min(*b, last); d += ONE_DAY)
            out[{emp, dates::iso(d)}].push_back(hint);
    }
    // Holiday notes are added employee by employee, so after a failure those already added stay
    // and the rest are missing. The time off above is read outside this try: an error there does
    // stop the page.
    try {
        // Each employee reads whether the payroll pays them the day, and if not, why.
        const auto near = holidays::occurrences_near(conn, company, first, last);
        for (const auto& e : emps)
            for (const auto& [day, note] :
                 holidays::days_off_for(conn, company, e, near, first, last))
                out[{e.integer("id"), day}].push_back(
                    "Holiday: " + note.name +
                    (note.paid ? std::string(" (paid on the payroll)")
                               : " (not paid on the payroll: " + no_end_stop(note.why) + ")"));
    } catch (const std::exception&) {
        // The page still opens; it only misses the holiday notes.
        log_ignored("Reading the holidays of a Timesheet week");
    }
    return out;
}

// The pay date of the week. From the next payroll on, the one New payroll proposes for the
// payroll that holds the week; before it, the first payday whose weekly or two-week period holds
// the whole week, two-week pay stepping from the last regular payroll's pay date (the day the
// closed-day rule moved it off, when it moved it) so both weeks of one cycle get that cycle's
// pay date. Either is moved off a closed day as New payroll does.
std::optional<Date> payday_for(db::Connection& conn, const db::Row& company,
                               const std::array<Date, 7>& days, Date today) {
    const engine::Company co = engine::read_company(company);
    const std::string freq = co.frequency();
    // Other pay frequencies get no payday here, and the page receives an empty text for it.
    if (freq != "weekly" && freq != "biweekly")
        return std::nullopt;
    const std::int64_t cid = company.integer("id");
    const auto last_run = engine::group_last_run(conn, cid, paygroups::MAIN);
    if (const auto next = engine::proposal_holding(co, last_run, today, days.front(), days.back()))
        return next->pay_date;
    // The last payroll's payday as the schedule has it: a pay date the closed-day rule moved
    // steps on from the day it was moved off.
    std::optional<Date> scheduled;
    // Stays empty when there is no last payroll. Two-week pay then looks for its cycle in the
    // saved payrolls, and weekly pay for its weekday.
    if (last_run) {
        std::vector<Date> others;
        for (const auto& b : last_run->before)
            others.push_back(b.second);
        scheduled = engine::payday_before_move(co, last_run->pay_date, others);
    }
    // A run_type that is null or blank counts as regular. The condition handed to latest is joined
    // on before ORDER BY, so it must start with " AND" and be fixed text, never something typed.
    const char* latest_sql =
        "SELECT pay_date FROM payroll_runs WHERE company_id=? AND status IN ('draft','final') AND "
        "COALESCE(NULLIF(run_type,''),'regular')='regular'";
    auto latest = [&](const std::string& more) -> std::optional<Date> {
        auto row = conn.query_one(
            std::string(latest_sql) + more + " ORDER BY pay_date DESC LIMIT 1", {cid});
        return row ? dates::read_date(row->text("pay_date").substr(0, 10)) : std::nullopt;
    };
    const Date first = days.front(), last = days.back();
    Date pd;
    std::chrono::days step{7};
    // Weekly pay has no cycle to keep in step with. Two-week pay takes the scheduled payday if
    // there is one, else the latest regular payroll saved with no pay group (null, blank or 0).
    // With neither, it goes on by weekday like weekly pay, seven days at a time.
    const auto cycle = freq != "biweekly" ? std::nullopt
                       : scheduled        ? scheduled
                                          : latest(" AND COALESCE(NULLIF(pay_group_id,''),0)=0");
    if (cycle) {
        // Finds the first payday of the cycle on or after the week's last day. Integer division
        // cuts toward zero, so each direction needs its own form to round up. With the last day 10
        // days after the cycle date, (10 + 13) / 14 gives 1 step and a payday 4 days past the
        // week; with it 20 days before, -(20 / 14) gives -1 step and a payday 6 days past it.
        const auto behind = (last - *cycle).count();
        const auto steps = behind >= 0 ? (behind + 13) / 14 : -((-behind) / 14);
        pd = *cycle + std::chrono::days{14 * steps};
        step = std::chrono::days{14};
    } else {
        int day = 0;
        // The company's own payday setting comes first, then the weekday of the last scheduled
        // payday, then that of the latest regular payroll in any pay group. With none of these
        // there is no weekday to go by, and no date is given.
        if (co.payday_day) {
            day = *co.payday_day;
        } else if (scheduled) {
            day = dates::weekday(*scheduled);
        } else if (auto any = latest("")) {
            day = dates::weekday(*any);
        } else {
            return std::nullopt;
        }
        // The first such weekday on or after the week's last day. For a week ending Sunday (6) and
        // a Friday payday (4), -2 modulo 7 is 5, and Sunday plus 5 is Friday; a plain % would give
        // -2 and land inside the week.
        pd = last + std::chrono::days{numbers::pymod(day - dates::weekday(last), 7)};
    }
    // Six paydays are tried, the first on or after the week's end and five steps on, because pay
    // can come well after the period it is for. The period is looked up from the unmoved date; the
    // move off a closed day comes last, on the date returned, so it can't upset the stepping.
    for (int i = 0; i < 6; ++i, pd += step) {
        const auto period = engine::period_for_payday(co, pd);
        if (period && period->first <= first && period->second >= last)
            return engine::move_pay_date(co, pd);
    }
    return std::nullopt;
}

// The weekly hours above which overtime begins (40 when not set).
double ot_limit(const db::Row& company) {
    // A limit saved as 0 also reads as not set and becomes 40, so 0 can't be used to make every
    // hour overtime.
    const double limit = db::number_or_zero(company, "tc_ot_week_hours");
    return limit == 0 ? 40.0 : limit;
}

// With a limit of 40, 43.5 hours worked give 3.5 and 38 give 0. Callers pass worked hours alone:
// sick and vacation hours don't count toward the limit.
double overtime(const db::Row& company, double worked) {
    return round2(std::max(0.0, worked - ot_limit(company)));
}

std::string money_hours(double v) {
    return views::hrs(json(v));
}

// Gathers everything timesheet.html shows: it settles the week and the location first, then the
// employees, then reads the week's hours, paid days and notes, and builds the rows from them. It
// uses rq.g.company without a check, so index must have gone through company_needed before.
json week_view(web::Request& rq) {
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const Date today = today_of(rq);
    // A week typed that doesn't read is said beside its box, which keeps what was typed; the
    // page shows this week meanwhile, its heading naming it.
    const auto typed_week = rq.args.get("week");
    const auto asked = read_day(typed_week);
    // A week that is missing or only blanks is no mistake: the page shows the current week without
    // a message.
    const bool week_refused = !asked && typed_week && !text::strip(*typed_week).empty();
    const auto days = timesheet::week_days(company, asked.value_or(today));
    const Date first = days.front(), last = days.back();
    const std::optional<users::SignedIn> who = security::signed_in(rq);

    // The locations the viewer may choose, and the one shown.
    std::string location = text::strip(rq.args.get_or("location"));
    // The scope holds location names in lower case, hence text::lower before comparing. No scope
    // at all means the viewer isn't limited; an empty one leaves no locations to choose from.
    std::vector<std::string> locs = hours_sheet::locations(conn, cid);
    const auto mine = users::scope_locations(conn, who);
    if (mine) {
        std::erase_if(locs, [&](const std::string& l) {
            return std::find(mine->begin(), mine->end(), text::lower(l)) == mine->end();
        });
        if (location.empty() && !locs.empty())
            location = locs.front();
    }
    // The name is compared exactly, letter case included. One that isn't on the list falls back to
    // the first of a limited viewer's own locations, and for others to no location chosen.
    if (!location.empty() && std::find(locs.begin(), locs.end(), location) == locs.end())
        location = mine && !locs.empty() ? locs.front() : "";

    // The location alone doesn't decide what a limited viewer sees: each employee is checked
    // against the scope as well, which still holds when no location could be settled on.
    std::vector<db::Row> emps =
        hours_sheet::for_location(timesheet::employees_for(conn, company, first, last), location);
    if (mine)
        std::erase_if(emps, [&](const db::Row& e) { return !users::in_scope(conn, who, e); });

    // Read once for the whole week and looked up by employee and date in the loops below, so that
    // the boxes of a large company don't each cost a query.
    const auto have = timesheet::days_for(conn, cid, first, last);
    const auto paid = timesheet::paid_days(conn, cid, first, last);
    const Hints hints = hints_for(conn, company, emps, first, last);
    const auto paid_hours = engine::paid_hours(conn, company, first, last);

    json day_heads = json::array();
    for (Date d : days)
        day_heads.push_back({{"name", day_name(d)}, {"iso", dates::iso(d)}});

    // Present after a save was refused. A box with a message then shows what was typed in it
    // instead of the saved hours, so the person can correct it rather than type it again.
    const auto refused = typed_form::take(rq, REFUSED_BOXES);
    json rows = json::array();
    for (const auto& e : emps) {
        const std::int64_t id = e.integer("id");
        const std::string name = e.text("first_name") + " " + e.text("last_name");
        const std::set<int> work = holidays::emp_workdays(company, e);
        std::map<std::string, double> tot{{"worked", 0}, {"sick", 0}, {"vacation", 0}};
        bool used = false, all_paid = true;
        json lines = json::array();
        std::string notes;
        // One string of cells for each hour field, in the order of timesheet::FIELDS and LABELS.
        // The days are the outer loop, so each day is looked up once while the field lines grow
        // side by side.
        std::vector<std::string> cells(timesheet::FIELDS.size());
        for (Date d : days) {
            const std::string iso = dates::iso(d);
            const timesheet::Key key{id, iso};
            const auto saved = have.find(key);
            const auto locked = paid.find(key);
            const bool has = saved != have.end();
            // A saved day counts as used even if its hours are all 0. all_paid below starts true
            // and one unpaid day turns it off.
            used = used || has;
            all_paid = all_paid && locked != paid.end();
            const bool workday = work.count(dates::weekday(d)) > 0;
            const double usual = timesheet::usual_hours(company, e, d);
            const std::string day_words = dates::with_weekday(d);
            for (std::size_t f = 0; f < timesheet::FIELDS.size(); ++f) {
                const std::string field = timesheet::FIELDS[f];
                const double v = has ? saved->second.get(field) : 0.0;
                // Totals add the saved hours, also where a refused box shows something else that
                // was typed.
                tot[field] += v;
                // For the worked field of employee 12 on 2024-03-04 this is
                // "ts_worked_12_2024-03-04". The refused boxes are looked up by the same name, so
                // a change to its form must be made wherever these names are built or read.
                const std::string box = "ts_" + field + "_" + std::to_string(id) + "_" + iso;
                const std::string said = refused ? refused->beside(box) : std::string();
                put_box(cells[f],
                        {box_class(!workday, locked != paid.end()), locked != paid.end(), box,
                         said.empty() ? box_text(v) : refused->typed(box).value_or(""),
                         std::string(LABELS[f]) + " hours, " + name + ", " + day_words, said});
            }
            // Every day gets its cell, even with no notes, so the notes stay under their own day's
            // column.
            notes += workday ? "<td>" : "<td class=\"off\">";
            if (workday && usual > 0)
                put_note(notes, "", "Usual " + box_text::figure(usual));
            if (locked != paid.end())
                put_note(notes, "locked", "Paid #" + std::to_string(locked->second),
                         web::link_for(rq, "runs.edit_run", {{"run_id", locked->second}}));
            if (auto h = hints.find(key); h != hints.end())
                for (const auto& text : h->second)
                    put_note(notes, "hint", text);
            if (has && !saved->second.note.empty())
                put_note(notes, "note", saved->second.note);
            notes += "</td>";
        }
        for (std::size_t f = 0; f < timesheet::FIELDS.size(); ++f) {
            const std::string field = timesheet::FIELDS[f];
            // Rounded before it is shown and before overtime is figured from it below, so both
            // start from the same number.
            tot[field] = round2(tot[field]);
            lines.push_back({{"field", field},
                             {"label", LABELS[f]},
                             {"cells", cells[f]},
                             {"total", money_hours(tot[field])}});
        }
        // Hours a finished payroll paid for the week, typed there or taken from here: shown
        // beside the Timesheet's own, so a week paid from typed hours never reads as 0.
        json paid_rows = json::array();
        double paid_total = 0;
        if (auto p = paid_hours.find(id); p != paid_hours.end())
            for (const auto& piece : p->second) {
                // A piece counts with all its hours, even when its dates reach outside the week.
                // "wider" marks such a piece, as the total may then hold hours of other days.
                paid_total += piece.hours;
                paid_rows.push_back(
                    {{"run_id", piece.run_id},
                     {"url", web::link_for(rq, "runs.edit_run", {{"run_id", piece.run_id}})},
                     {"piece", piece.of > 1 ? "week " + std::to_string(piece.number) + " of " +
                                                  std::to_string(piece.of)
                                            : std::string()},
                     {"from", dates::iso(piece.first)},
                     {"to", dates::iso(piece.last)},
                     {"wider", piece.first < first || piece.last > last},
                     {"hours", money_hours(piece.hours)}});
            }
        const double ot = overtime(company, tot["worked"]);
        std::vector<std::string> work_names;
        for (int w : work)
            if (w >= 0 && w < 7)
                work_names.push_back(DAY_NAMES[static_cast<std::size_t>(w)]);
        // The workdays come out of a sorted set, so their names run from Mon to Sun; a number
        // outside 0 to 6 was skipped rather than read past DAY_NAMES. Overtime of 0 is sent as an
        // empty text.
        rows.push_back({{"id", id},
                        {"name", name},
                        {"workdays", text::join(work_names, ", ")},
                        {"used", used},
                        {"all_paid", all_paid},
                        {"ot", ot > 0 ? money_hours(ot) : std::string()},
                        {"lines", lines},
                        {"paid", paid_rows},
                        {"paid_total", money_hours(rounding::r2(paid_total))},
                        {"many_paid", paid_rows.size() > 1},
                        {"notes", notes},
                        {"fill_url", rq.url_for("timesheet.fill_usual", {{"emp_id", id}})},
                        {"clear_url", rq.url_for("timesheet.clear_week", {{"emp_id", id}})}});
    }

    json drafts = json::array();
    for (const auto& r : drafts_for(conn, company, first, last)) {
        const std::int64_t run_id = r.integer("id");
        drafts.push_back({{"id", run_id},
                          {"period_start", r.text("period_start").substr(0, 10)},
                          {"period_end", r.text("period_end").substr(0, 10)},
                          {"pay_date", r.text("pay_date").substr(0, 10)},
                          {"url", web::link_for(rq, "runs.edit_run", {{"run_id", run_id}})}});
    }
    // A week a finished payroll paid is not "not covered": it says which payroll paid it.
    json paid_runs = json::array();
    // The same overlap test as drafts_for, for finished payrolls: one that shares a single day
    // with the week is listed.
    for (const auto& r : conn.query(
             "SELECT id, pay_date FROM payroll_runs WHERE company_id=? AND status='final' AND "
             "COALESCE(NULLIF(run_type,''),'regular')='regular' AND period_start<=? AND "
             "period_end>=? ORDER BY pay_date, id",
             {company.integer("id"), dates::iso(last), dates::iso(first)}))
        paid_runs.push_back(
            {{"id", r.integer("id")},
             {"pay_date", r.text("pay_date").substr(0, 10)},
             {"url", web::link_for(rq, "runs.edit_run", {{"run_id", r.integer("id")}})}});
    // Worked out from the whole week, not from the location or the employees shown, so it is the
    // same for each viewer.
    const auto payday = payday_for(conn, company, days, today);

    json loc_choices = json::array();
    for (const auto& l : locs)
        loc_choices.push_back({{"value", l}, {"selected", l == location}});
    const std::string week_iso = dates::iso(first);
    return {{"title", "Timesheet"},
            {"week", week_iso},
            {"week_typed", week_refused ? *typed_week : week_iso},
            {"week_said", week_refused ? dates::typed_refusal("Week of", *typed_week) : ""},
            {"week_end", dates::iso(last)},
            {"days", day_heads},
            {"rows", rows},
            {"drafts", drafts},
            {"payday",
             payday ? std::string(day_name(*payday)) + " " + dates::iso(*payday) : std::string()},
            {"has_rows", !rows.empty()},
            {"has_drafts", !drafts.empty()},
            {"paid_runs", paid_runs},
            {"has_paid_runs", !paid_runs.empty()},
            {"many_drafts", drafts.size() > 1},
            {"has_locations", !loc_choices.empty()},
            {"locations", loc_choices},
            {"everyone", !mine},
            {"location", location},
            {"limited", mine.has_value()},
            {"ot_limit", ot_limit(company)},
            {"links",
             {{"prev", week_url(rq, first - std::chrono::days{7}, location)},
              {"next", week_url(rq, first + std::chrono::days{7}, location)},
              {"this", week_url(rq, timesheet::week_start(company, today), location)},
              {"index", rq.url_for("timesheet.index")},
              {"save", rq.url_for("timesheet.save")},
              {"fill_all", rq.url_for("timesheet.fill_all")},
              {"sheet", rq.url_for("timesheet.sheet")},
              {"import", rq.url_for("timesheet.import_sheet")}}},
            {"this_week", week_iso == dates::iso(timesheet::week_start(company, today))}};
}

// Somebody who can't open the companies page gets a message here when there is no company. This
// must come before company_needed, which would send them back to this same page, again and again.
web::Response index(web::Request& rq) {
    if (!rq.g.company && !security::can_open(rq, "main.companies"))
        return rq.render("message.html",
                         {{"title", "Timesheet"},
                          {"heading", "Timesheet"},
                          {"paragraphs",
                           {"There is no company yet. Once the owner adds the company, its "
                            "Timesheet opens here."}}});
    if (auto away = company_needed(rq))
        return *away;
    return rq.render("timesheet.html", week_view(rq));
}

} // namespace

const char* day_name(Date d) {
    return DAY_NAMES[static_cast<std::size_t>(dates::weekday(d))];
}

// Gives nothing both for a missing day and for one that doesn't read; callers that must tell the
// two apart, as week_view does, look at the raw text too. Text past ten characters is cut, so
// "2024-03-04T08:00" is read as "2024-03-04".
std::optional<Date> read_day(const std::optional<std::string>& raw) {
    if (!raw || raw->empty())
        return std::nullopt;
    return dates::read_typed(std::string_view(*raw).substr(0, 10));
}

// An empty result means the action may go on; otherwise the caller must return the response at
// once, before it touches rq.g.company. Without a company, a person who can't open the companies
// page is sent to the Timesheet, where index explains.
std::optional<web::Response> company_needed(web::Request& rq) {
    if (rq.g.company || security::can_open(rq, "main.companies"))
        return require_company(rq);
    return web::redirect(rq.url_for("timesheet.index"));
}

// Finds the drafts that share at least one day with the span, so the end is bound before the
// start. For 2024-03-04 to 2024-03-10, a draft from 2024-02-26 to 2024-03-10 is found and one
// ending 2024-03-03 isn't. The id settles the order of drafts with the same pay date.
db::Rows drafts_for(db::Connection& conn, const db::Row& company, Date start, Date end) {
    return conn.query("SELECT * FROM payroll_runs WHERE company_id=? AND status='draft' AND "
                      "COALESCE(NULLIF(run_type,''),'regular')='regular' AND period_start<=? AND "
                      "period_end>=? ORDER BY pay_date, id",
                      {company.integer("id"), dates::iso(end), dates::iso(start)});
}

// Call it after the changed days are saved, with the first and last of them. The lines it returns
// are for the person to read: import_sheet shows each as a warning.
std::vector<std::string> after_change(web::Request& rq, Date start, Date end) {
    return views::refresh_timesheet_drafts(rq, start, end);
}

// Without a week the address leaves it out, and the page opens on the current one; an empty
// location is left out likewise. The anchor is added as it stands, so it must bring its own "#",
// as row_anchor does.
std::string week_url(web::Request& rq, std::optional<Date> week, const std::string& location,
                     const std::string& anchor) {
    json values = json::object();
    if (week)
        values["week"] = dates::iso(*week);
    if (!location.empty())
        values["location"] = location;
    return rq.url_for("timesheet.index", values) + anchor;
}

std::string row_anchor(std::int64_t emp_id) {
    return "#ts-emp-" + std::to_string(emp_id);
}

void week_routes(web::Blueprint& bp) {
    // The name "index" is the second part of "timesheet.index", which week_url and company_needed
    // ask url_for to find, so it can't be changed here alone.
    bp.route("/", {"GET"}, "index", index);
}

void register_routes(web::Blueprint& bp) {
    week_routes(bp);
    sheet_routes(bp);
    change_routes(bp);
}

} // namespace tw::views::timesheet_views

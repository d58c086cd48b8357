#include "timekeeping/punchclock/import.hpp"

#include <fmt/format.h>

#include <map>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::punchclock {

namespace {

constexpr const char* BAD_PERIOD = "The pay period must be 1 to 31 days long.";

dates::Date period_day(std::string_view text) {
    const auto d = dates::read_date(text::strip_spaces(text));
    if (!d)
        throw ClockError("Type the pay period's first and last day as dates, for example "
                         "2026-11-23.");
    return *d;
}

// "Tue 11/24/2026 10:00 PM"-like text of a punch: the date as people read it and the wall time.
std::string when(const std::string& punch_at) {
    const auto d = dates::read_date(punch_at.substr(0, 10));
    const std::string wall = punch_at.size() >= 16 ? punch_at.substr(11, 5) : std::string();
    return (d ? dates::with_weekday(*d) : punch_at.substr(0, 10)) + " " + wall;
}

} // namespace

timeclock::Mapping mapping() {
    timeclock::Mapping m;
    m.header = true;
    m.layout = "punches";
    m.date_format = "ymd";
    m.name_format = "first_last";
    m.skip_rows = 0;
    m.columns = {};
    const std::pair<const char*, std::int64_t> chosen[] = {
        {"col_name", 0}, {"col_date", 1}, {"col_in", 2}, {"col_out", 3}};
    for (const auto& [key, column] : chosen)
        for (std::size_t i = 0; i < timeclock::COLUMN_COUNT; ++i)
            if (std::string_view(timeclock::COLUMN_FIELDS[i]) == key)
                m.columns[i] = column;
    return m;
}

std::string still_in_warning(const StillIn& s) {
    return fmt::format("{} has been clocked in since {}, so that shift is not in these hours "
                       "yet; check this period again after they clock out.",
                       text::strip(s.name), when(s.in_at));
}

std::string before_warning(const Shift& s) {
    return fmt::format("{}'s shift from {} to {} started before this period, so it belongs to "
                       "the period that holds {}; check that period again if it wasn't paid.",
                       text::strip(s.name), when(*s.in_at), when(*s.out_at),
                       dates::with_weekday(dates::parse_date(s.day())));
}

Made make_import(db::Connection& conn, const db::Row& company, std::string_view period_start,
                 std::string_view period_end, std::optional<std::int64_t> run_id,
                 std::optional<std::chrono::system_clock::time_point> now) {
    const dates::Date ps = period_day(period_start), pe = period_day(period_end);
    if (pe < ps || pe - ps >= std::chrono::days(MAX_PERIOD_DAYS))
        throw ClockError(BAD_PERIOD);
    const std::string first = dates::iso(ps), last = dates::iso(pe);

    // One transaction from the pairing to the last employee put right: no import is ever seen
    // half made, nor with the employees the name matching guessed.
    db::Transaction tx(conn);
    Paired paired = pairs(conn, company, first, last, now);
    if (paired.shifts.empty())
        throw ClockError(fmt::format("No punches from {} to {}.", period_start, period_end));
    // A shift a finished check already paid is that check's: a second payroll of the period
    // takes only the time no check paid, as a clock file sent to it does (an extra shift of a
    // paid day is still taken; what of a shift a check paid is left out when it is sent).
    std::vector<Shift> paid_shifts;
    {
        const auto paid =
            timeclock::paid_time(conn, company.integer("id"), run_id.value_or(0), ps, pe);
        std::erase_if(paired.shifts, [&](const Shift& s) {
            const auto p = paid.find(s.emp_id);
            if (p == paid.end() || !p->second.days.contains(s.day()))
                return false;
            const auto from = s.in_at ? holidays::read_moment(*s.in_at) : std::nullopt;
            const auto to = s.out_at ? holidays::read_moment(*s.out_at) : std::nullopt;
            // one punch alone names no stretch of time: the day was paid
            if (from && to && *to > *from &&
                !timeclock::unpaid_parts(p->second, *from, *to, s.day()).empty())
                return false;
            paid_shifts.push_back(s);
            return true;
        });
    }
    if (paired.shifts.empty())
        throw ClockError(fmt::format("Every shift from {} to {} was paid by a finished payroll. "
                                     "Use the Corrections page to fix one.",
                                     period_start, period_end));

    std::vector<timeclock::FileRow> rows{{"Name", "Date", "In", "Out"}};
    for (const auto& s : paired.shifts)
        rows.push_back({s.name, s.day(), s.in_at.value_or(""), s.out_at.value_or("")});
    const auto warned = [&](std::int64_t import_id) {
        Made made;
        made.import_id = import_id;
        made.still_in = std::move(paired.still_in);
        made.before = std::move(paired.before);
        for (const auto& s : made.still_in)
            made.warnings.push_back(still_in_warning(s));
        for (const auto& s : made.before)
            made.warnings.push_back(before_warning(s));
        for (const auto& s : paid_shifts)
            made.warnings.push_back(fmt::format(
                "{}'s shift on {} was paid by a finished payroll, so it is left out of these "
                "hours; use the Corrections page to fix it.",
                text::strip(s.name), dates::with_weekday(dates::parse_date(s.day()))));
        return made;
    };

    // The same shifts of the same period, still under review, are that import: a second click
    // (or a second person's) lands on it instead of making a second copy of the same hours.
    // Read under the write lock, so two checks at once can't both miss it.
    for (const auto& row :
         conn.query("SELECT id FROM time_imports WHERE company_id = ? AND source_name = ? AND "
                    "period_start = ? AND period_end = ? AND run_id IS ? AND status = 'review' "
                    "ORDER BY id DESC",
                    {company.integer("id"), std::string(SOURCE), first, last,
                     run_id ? db::Value{*run_id} : db::Value{}})) {
        const auto earlier = timeclock::get_import(conn, company.integer("id"), row.integer("id"));
        if (earlier && earlier->rows == rows) {
            tx.commit();
            return warned(earlier->id);
        }
    }

    timeclock::NewImport more;
    more.source_name = SOURCE;
    more.run_id = run_id;
    more.period = std::pair{first, last};
    const std::int64_t iid = timeclock::create_import(
        conn, company.integer("id"), fmt::format("{} {} to {}", SOURCE, first, last), rows, more);
    timeclock::build_entries(conn, company, iid, mapping());

    // The shift at position n is the file's row n + 2, under the header.
    for (std::size_t n = 0; n < paired.shifts.size(); ++n) {
        const Shift& s = paired.shifts[n];
        if (tx.execute("UPDATE time_entries SET employee_id = ? WHERE import_id = ? AND row_no = ?",
                       {s.emp_id, iid, static_cast<std::int64_t>(n + 2)}) != 1)
            throw ClockError(fmt::format("The shift of {} on {} could not be stored. Check the "
                                         "employee's first and last name, then try again.",
                                         text::strip(s.name),
                                         dates::with_weekday(dates::parse_date(s.day()))));
    }
    tx.commit();
    return warned(iid);
}

OnTimesheet to_timesheet(db::Connection& conn, const db::Row& company, std::int64_t iid,
                         const std::optional<users::SignedIn>& who) {
    const std::int64_t company_id = company.integer("id");
    OnTimesheet out;
    db::Transaction tx(conn);
    // Read under the write lock: an import sent to a payroll meanwhile is seen here, and none
    // can be sent until these days are saved.
    const auto imp = timeclock::get_import(conn, company_id, iid, false);
    if (!imp)
        throw ClockError("That import is no longer here.");
    if (imp->status == "applied" || imp->status == "superseded")
        throw ClockError(imp->run_id
                             ? fmt::format("These hours are already in payroll #{}.", *imp->run_id)
                             : std::string("These hours are already in a payroll."));
    if (imp->status != "review")
        throw ClockError("Choose the file's columns first.");
    timeclock::claim_import(tx, iid, {"review"},
                            "These hours were sent to a payroll meanwhile, so they can't go on "
                            "the Timesheet too.");
    if (testing::after_check)
        testing::after_check();

    // Only the count matters here, so a pay group needs no name.
    const auto found = timeclock::exceptions(
        conn, company, *imp, [](std::int64_t gid) { return "pay group #" + std::to_string(gid); });
    std::size_t open = 0;
    for (const auto& x : timeclock::unresolved(found))
        if (x.kind != "no_hours")
            ++open;
    if (open > 0)
        throw ClockError(fmt::format("{} still {} a fix or approval.",
                                     text::counted(open, "exception"),
                                     open == 1 ? "needs" : "need"));

    std::map<std::pair<std::int64_t, std::string>, double> totals;
    std::map<std::int64_t, std::string> names;
    for (const auto& e : timeclock::entries(conn, iid)) {
        if (e.excluded || !e.employee_id || !e.hours || !e.work_date || e.work_date->empty())
            continue;
        double& t = totals[{*e.employee_id, *e.work_date}];
        t = rounding::half_even_on_binary(t + *e.hours, 4);
        names[*e.employee_id] = text::strip(e.first_name + " " + e.last_name);
    }

    for (const auto& [key, total] : totals) {
        const auto& [emp, iso] = key;
        const auto day = dates::read_date(iso);
        if (!day)
            continue;
        const double worked = std::min(total, timesheet::MAX_DAY);
        timesheet::Typed typed;
        typed.worked = fmt::format("{:.4f}", worked);
        try {
            db::Transaction one(conn); // a day refused leaves nothing of itself
            timesheet::save_day(conn, company, who, emp, *day, typed);
            one.commit();
        } catch (const UserError& e) {
            out.skipped.push_back(e.what());
            continue;
        }
        ++out.written;
        if (!out.days)
            out.days = std::pair{*day, *day};
        out.days->first = std::min(out.days->first, *day);
        out.days->second = std::max(out.days->second, *day);
        // More than a day holds is never cut without a word.
        if (total > timesheet::MAX_DAY)
            out.skipped.push_back(fmt::format("{}: {:.2f} hours on {}; only 24 fit on one day, "
                                              "type the rest on the next day.",
                                              names[emp], total, dates::with_weekday(*day)));
    }
    tx.commit();
    if (out.days)
        for (const auto& r :
             timesheet::drafts_for(conn, company, out.days->first, out.days->second))
            out.drafts.push_back(r.integer("id"));
    return out;
}

} // namespace tw::punchclock

/*
 * Records, lists, changes and deletes call-ins, and keeps each one in step with the draft payrolls
 * that hold it. Recording, changing and deleting run their checks and write the request, the
 * drafts' lines and the history in one transaction. The drafts touched are figured again only
 * after the commit, so one that can't be figured adds a note to the answer and doesn't undo the
 * record. A change takes the call-in out of its drafts, stores the new amount and puts it back; a
 * payroll that is final or being finalized blocks both change and delete.
 */
#include "engine/timeoff/callins.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <set>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "engine/run/compute.hpp"
#include "engine/timeoff/apply.hpp"
#include "engine/timeoff/balance.hpp"
#include "engine/timeoff/calendar.hpp"
#include "engine/timeoff/decide.hpp"
#include "engine/timeoff/request.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/timeoff/runs.hpp"

namespace tw::timeoff {

namespace {

// The same sentence serves a missing id, a request that isn't a call-in and a call-in that is no
// longer approved.
const char* const NOT_FOUND = "Call-in not found.";

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : sep) + p;
    return out;
}

// Keeps the order in which the texts came. Several picked days can be refused by one draft with
// the same sentence, and the reader should see it once.
void add_once(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}

// A record without a unit counts as hours.
std::string unit_of(const db::Row& r) {
    const std::string unit = db::column_text(r, "unit");
    return unit.empty() ? "hours" : unit;
}

// A stored date that can't be read is shown as it stands, so one bad row doesn't stop the whole
// list.
std::string day_text(const std::string& iso) {
    const auto d = dates::read_date(iso);
    return d ? dates::short_with_weekday(*d) : iso;
}

// "Only 4 hours of vacation is left for Ann, ...": what is left never reads below 0.
std::string vacation_refusal(const Check& c, const std::string& unit, const db::Row& emp,
                             places::Audience audience) {
    // With 10 available and 12 held the difference is -2; the max keeps such a figure out of the
    // sentence.
    const double left = std::max(0.0, engine::balance_shown(c.available.value_or(0.0) - c.held));
    return fmt::format("Only {} of vacation is left for {}, and {}. Pick fewer days or hours, or "
                       "record the rest as an unpaid absence.",
                       amount_text(left, unit, &emp), db::column_text(emp, "first_name"),
                       places::no_negative_vacation(audience));
}

// The company's call-in `rid` that still stands, with its employee's name and schedule columns.
db::Row standing_callin(db::Connection& conn, std::int64_t company_id, std::int64_t rid) {
    // The company is part of the condition, so an id that belongs to another company reads as not
    // found. The employee's name and schedule columns ride along in the same row.
    auto r = conn.query_one("SELECT r.*, e.first_name, e.last_name, e.scheduled_hours_day, "
                            "e.scheduled_hours_week, e.scheduled_days_week, e.week_schedule "
                            "FROM time_off_requests r JOIN employees e ON e.id = r.employee_id "
                            "WHERE r.id = ? AND r.company_id = ?",
                            {rid, company_id});
    if (!r || r->text("source") != "callin" || r->text("status") != "approved")
        throw UserError(NOT_FOUND);
    return *r;
}

// A payroll that is finished, or being finished right now, pays the call-in as it stands.
void refuse_when_paid(db::Connection& conn, std::int64_t rid, const char* verb) {
    // Looks only at payrolls that hold this call-in; a draft doesn't block, since the call-in can
    // be taken out of it again. Final is tested first because that refusal is lasting, while a
    // payroll being finalized is worth another try.
    const auto runs = in_runs(conn, rid);
    const auto has = [&](const char* status) {
        return std::any_of(runs.begin(), runs.end(),
                           [&](const Placement& p) { return p.status == status; });
    };
    if (has("final"))
        throw UserError(
            fmt::format("That day is in a finalized payroll, so it can't be {}.", verb));
    if (has("finalizing"))
        throw UserError(fmt::format("That day is in a payroll being finalized, so it can't be {}. "
                                    "Try again in a moment.",
                                    verb));
}

// The call-in `rid` that this person may still change (`verb`: "changed" or "deleted").
db::Row callin_to_change(db::Connection& conn, std::int64_t company_id, std::int64_t rid,
                         const std::optional<users::SignedIn>& who, const char* verb) {
    // The location limit first: to a supervisor a record of someone elsewhere and a number of
    // nothing read alike.
    const auto of =
        conn.query_one("SELECT employee_id FROM time_off_requests WHERE id = ? AND company_id = ?",
                       {rid, company_id});
    // An id with no record is checked as employee 0, so the location check runs before anything
    // tells whether the record exists.
    users::check_scope(conn, who, company_id, of ? of->integer("employee_id") : 0);
    // Both callers have opened their transaction by now, so what these two checks find still holds
    // when the change is written.
    db::Row r = standing_callin(conn, company_id, rid);
    refuse_when_paid(conn, rid, verb);
    return r;
}

// Takes the call-in back out of the drafts holding it, inside the caller's transaction, and
// answers those drafts; nothing is figured yet.
std::vector<std::int64_t> take_out(db::Connection& conn, db::Transaction& tx, const db::Row& r) {
    // Rows of payrolls that aren't drafts stay untouched, since those payrolls keep what they
    // paid.
    const auto rows = conn.query("SELECT a.id, a.run_id, a.amount FROM time_off_applied a "
                                 "JOIN payroll_runs p ON p.id = a.run_id "
                                 "WHERE a.request_id = ? AND p.status = 'draft' ORDER BY a.id",
                                 {r.integer("id")});
    std::vector<std::int64_t> runs;
    for (const auto& a : rows) {
        const std::int64_t run_id = a.integer("run_id");
        // Takes back the amount noted for this draft, not the request's present amount: a row of 8
        // adds -8 to the line. The kind and unit come from `r`, so `r` must be the record as it
        // was when it went in.
        add_to_inputs(conn, run_id, r.integer("employee_id"), r.text("kind"), unit_of(r),
                      -db::number_or_zero(a, "amount"));
        // The line and its row go together. If the row stayed, a second pass would subtract the
        // same amount again.
        tx.execute("DELETE FROM time_off_applied WHERE id = ?", {a.integer("id")});
        // A draft can hold more than one row for the request, but it needs figuring once.
        if (std::find(runs.begin(), runs.end(), run_id) == runs.end())
            runs.push_back(run_id);
    }
    return runs;
}

// Puts call-in `rid` into every draft covering its day, inside the caller's transaction so the
// record and its drafts commit together; what went in and the sentences of the drafts that
// refused it, each once. Nothing is figured yet.
struct PutBack {
    // One entry for each addition, so a date can repeat; the caller that shows the dates removes
    // the repeats.
    std::vector<std::string> pay_dates;
    // The drafts that took the call-in. They are figured after the commit by figure_added, and
    // figure_the_rest then leaves them out.
    std::set<std::int64_t> figured;
};
PutBack put_into_drafts(db::Connection& conn, const db::Row& company, std::int64_t rid,
                        const std::string& day, std::vector<std::string>& notes,
                        places::Audience audience) {
    PutBack out;
    for (const auto& run : draft_runs_for(conn, company.integer("id"), day, day)) {
        const std::int64_t run_id = run.integer("id");
        // A refusal by one draft becomes a note and the next draft is still tried; the call-in
        // itself stays recorded. Another kind of exception isn't caught here and leaves before the
        // caller can commit.
        try {
            const auto added = add_to_run(conn, company, run_id, rid);
            for (const auto& a : added)
                out.pay_dates.push_back(a.pay_date);
            // A draft that added nothing hasn't changed and needs no new figures.
            if (!added.empty())
                out.figured.insert(run_id);
        } catch (const UserError& e) {
            add_once(notes, not_added_text(run_id, e.what(), audience));
        }
    }
    return out;
}

// Figures again, after the commit, the drafts that took call-ins.
void figure_added(db::Connection& conn, const std::set<std::int64_t>& runs,
                  std::vector<std::string>& notes) {
    // An empty answer means the draft was figured. A reason becomes a note, because the call-in is
    // already committed and stays in the draft either way.
    for (const std::int64_t run_id : runs)
        if (const std::string why = engine::compute_after_commit(conn, run_id, "adding time off");
            !why.empty())
            add_once(notes, not_figured_text(run_id, why));
}

// A day that a payroll being finalized pays can't take a call-in: that payroll pays what its
// lines held at its claim.
void refuse_when_finalizing(db::Connection& conn, const db::Row& company, const db::Row& emp,
                            dates::Date day, const char* verb) {
    if (auto busy = finalizing_refusal(conn, company, emp, day, day, verb))
        throw UserError(*busy);
}

// The drafts a change took the call-in out of and that no pass has figured since.
void figure_the_rest(db::Connection& conn, const std::vector<std::int64_t>& taken,
                     const std::set<std::int64_t>& figured, std::vector<std::string>& notes) {
    // Skips the drafts figure_added has already been through. If a change took the call-in out of
    // drafts 3 and 5 and only 5 took it back, just 3 is figured here, or it would go on showing
    // totals with the old hours.
    for (const std::int64_t run_id : taken)
        if (!figured.count(run_id))
            if (const std::string why =
                    engine::compute_after_commit(conn, run_id, "a call-in change");
                !why.empty())
                add_once(notes, not_figured_after_taking_out_text(run_id, why));
}

std::string with_notes(std::string sentence, const std::vector<std::string>& notes) {
    for (const auto& n : notes)
        sentence += " " + n;
    return sentence;
}

} // namespace

// Checks run from the plainest refusal to the costliest: the employee, the kind, the days, then
// clashes, finished payrolls, holidays and the balance. The first that fails throws before
// anything is inserted, so a form is recorded with all its days or not at all. What follows the
// transaction only figures drafts and words the answer.
Recorded save_callins(db::Connection& conn, const db::Row& company, const Form& form,
                      const std::optional<users::SignedIn>& who) {
    const std::int64_t company_id = company.integer("id");
    const places::Audience audience = places::audience(who);
    // One picked day. `amount` is filled once the day and payroll checks have passed, and `id`
    // when the row is inserted.
    struct Pick {
        dates::Date day;
        double hours = 0.0;
        DayAmount amount;
        std::int64_t id = 0;
    };
    // These outlive the transaction's block because the figuring and the message after the commit
    // use them.
    std::vector<Pick> picks;
    db::Row emp;
    std::string kind, label, unit;
    double hours_total = 0.0;
    Recorded out;
    std::vector<std::string> pay_dates, not_added;
    std::set<std::int64_t> to_figure;

    // Every check reads under the write lock the inserts take, so two people recording the same
    // day at once record it once: the second sees the first one's days.
    {
        db::Transaction tx(conn);
        // A supervisor's id of no one and of someone elsewhere are refused alike.
        const auto found = users::scoped_employee(
            conn, who, company_id,
            numbers::read_id(text::strip(form_text(form, "ci_employee"))).value_or(0));
        if (!found)
            throw UserError("Pick the employee.");
        emp = *found;
        const std::int64_t emp_id = emp.integer("id");
        const std::string first = db::column_text(emp, "first_name");

        kind = form_text(form, "ci_kind");
        // A form that names no kind records sick time; any other value must be one of
        // CALLIN_KINDS, tested next.
        if (kind.empty())
            kind = "sick";
        if (std::none_of(CALLIN_KINDS.begin(), CALLIN_KINDS.end(),
                         [&](const auto& k) { return kind == k.first; }))
            throw UserError("Pick called in sick, a vacation day or an unpaid absence.");
        label = callin_label(kind);

        for (const auto& [d, h] : parse_days(form))
            picks.push_back({d, h, {}, 0});
        if (picks.empty())
            throw UserError("Pick at least one day on the calendar.");
        // The form's order is free, and the first and last pick below bound the range that the
        // later checks read.
        std::sort(picks.begin(), picks.end(),
                  [](const Pick& a, const Pick& b) { return a.day < b.day; });
        const dates::Date first_day = picks.front().day, last_day = picks.back().day;
        // Keeps the range read by the later checks short. Days exactly 366 apart still pass, so
        // the same date a year later fits in a leap year too.
        if ((last_day - first_day).count() > 366)
            throw UserError("The days picked must be within one year.");
        const std::string first_iso = dates::iso(first_day), last_iso = dates::iso(last_day);

        // One read covers the whole range, and each pick is then looked up in it. Waiting requests
        // clash as well as approved ones, and the refusal lists every clashing day together.
        const auto taken = recorded_days(conn, company, emp_id, first_iso, last_iso);
        std::vector<std::string> clashes;
        for (const auto& p : picks)
            if (auto it = taken.find(dates::iso(p.day)); it != taken.end())
                clashes.push_back(
                    fmt::format("{} ({})", dates::short_with_weekday(p.day), it->second));
        if (!clashes.empty())
            throw UserError(fmt::format("Already recorded for {}: {}. Change or delete that first.",
                                        first, join(clashes, ", ")));

        // Finished payrolls block each calendar day of their period, so a day off inside one is
        // refused as well.
        const auto paid = finalized_days(conn, company, emp, first_iso, last_iso);
        std::vector<std::string> paid_days;
        for (const auto& p : picks)
            if (paid.count(dates::iso(p.day)))
                paid_days.push_back(dates::short_with_weekday(p.day));
        if (!paid_days.empty()) {
            const bool one = paid_days.size() == 1;
            throw UserError(fmt::format(
                "{} {} already paid in a finalized payroll, so {} can't be recorded as a call-in. "
                "{}",
                join(paid_days, ", "), one ? "is" : "are", one ? "it" : "they",
                places::paid_already_fix(audience)));
        }

        // Asks day by day, not for the whole range: with the 3rd and the 20th picked, a payroll
        // being finalized for the 8th to the 14th is no reason to refuse.
        for (const auto& p : picks)
            refuse_when_finalizing(conn, company, emp, p.day, "recorded as a call-in");

        // An unpaid absence may fall on a paid holiday and draws on no balance, so it skips both
        // checks.
        const bool paid_kind = kind == "sick" || kind == "vacation";
        if (paid_kind) {
            const auto hols = paid_holidays_for(&conn, company, emp, first_day, last_day);
            std::vector<std::string> on_holiday;
            for (const auto& p : picks)
                if (auto it = hols.find(p.day); it != hols.end())
                    on_holiday.push_back(fmt::format("{} is a paid holiday ({})",
                                                     dates::short_with_weekday(p.day), it->second));
            if (!on_holiday.empty())
                throw UserError(fmt::format("{}; it's already paid. Unpick {}.",
                                            join(on_holiday, "; "),
                                            on_holiday.size() == 1 ? "it" : "those days"));
        }

        // Two sums run side by side: the balance is checked in the employee's unit, while the
        // message speaks of hours. Two 8-hour vacation days in a 40-hour week are 0.4 weeks and 16
        // hours.
        double sum = 0.0, hours_sum = 0.0;
        for (auto& p : picks) {
            p.amount = amount_for(emp, kind, p.hours, audience);
            sum += p.amount.amount;
            hours_sum += p.hours;
        }
        // The unit depends on the employee and the kind, not on the day, so the first pick speaks
        // for all of them.
        unit = picks.front().amount.unit;
        const double total = rounding::half_even_on_binary(sum, 4);
        hours_total = rounding::half_even_on_binary(hours_sum, 2);

        // Comes before the balance check because that check always fits when nothing is tracked,
        // and would let such vacation through.
        if (auto untracked = untracked_vacation_refusal(company, emp, kind, "record it", audience))
            throw UserError(*untracked);
        if (paid_kind) {
            // All the picks are checked as one total before any is inserted. One by one, two days
            // could each fit a balance that has room for a single day. The balance is today's,
            // whatever dates are picked.
            const Check c =
                check(conn, company, emp, kind, total, dates::iso(dates::local_today()));
            if (!c.fits) {
                // Only vacation without a negative balance allowed is refused. Sick time over the
                // balance, and vacation where the company allows it, is recorded with a warning.
                if (kind == "vacation" && !over_allowed(company, "vacation"))
                    throw UserError(vacation_refusal(c, unit, emp, audience));
                const double left =
                    std::max(0.0, engine::balance_shown(c.available.value_or(0.0) - c.held));
                out.warnings.push_back(
                    fmt::format("{}'s {} balance goes below zero: {} available, {} recorded.",
                                first, kind == "sick" ? "sick time" : "vacation",
                                amount_text(left, unit, &emp), amount_text(total, unit, &emp)));
            }
        }

        const std::string note = text::truncate(text::strip(form_text(form, "ci_note")), 300);
        std::string by = audit::signed_in_user();
        // The history needs a name even when no one is signed in, so the Windows user stands in.
        if (by.empty())
            by = audit::windows_user();
        std::vector<std::string> days;
        // Each day gets a row of its own with the same first and last date, so one day can be
        // changed or deleted later without touching the others. It is stored as approved at once,
        // with no waiting step.
        for (auto& p : picks) {
            const std::string day = dates::iso(p.day);
            tx.execute(
                "INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                "end_date, amount, unit, note, status, decided_at, source, recorded_by) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'approved', CURRENT_TIMESTAMP, 'callin', ?)",
                {company_id, emp_id, kind, day, day, p.amount.amount, p.amount.unit, note, by});
            // Read straight after the insert: a later insert on this connection, such as one for
            // the history, would change the answer.
            p.id = conn.last_insert_rowid();
            out.ids.push_back(p.id);
            days.push_back(dates::short_with_weekday(p.day));
        }
        // The history row goes with the records it tells of.
        audit::log(
            conn, "timeoff",
            {.company_id = company_id,
             .entity = "employee",
             .entity_id = emp_id,
             .employee_id = emp_id,
             .field = "callin",
             .new_value = fmt::format("{}: {} ({} h)", label, join(days, ", "), n(hours_total)),
             .note = fmt::format("{} recorded for {} {}", label, first,
                                 db::column_text(emp, "last_name"))});
        // Call-ins go into the drafts over their days whatever tor_auto_apply says, in this
        // transaction: a finalize after it pays them, one before it refused them above.
        for (const auto& p : picks) {
            auto put = put_into_drafts(conn, company, p.id, dates::iso(p.day), not_added, audience);
            pay_dates.insert(pay_dates.end(), put.pay_dates.begin(), put.pay_dates.end());
            // A set, so a draft that took three of the days is figured once.
            to_figure.insert(put.figured.begin(), put.figured.end());
        }
        tx.commit();
    }
    // Must follow the commit. Drafts that can't be figured, like those that refused a day, end up
    // as warnings beside a call-in that stays recorded.
    figure_added(conn, to_figure, not_added);
    out.warnings.insert(out.warnings.end(), not_added.begin(), not_added.end());

    const std::string first = db::column_text(emp, "first_name");
    std::string message = fmt::format("{} recorded for {}: {}, {}.", label, first,
                                      text::quantity(static_cast<double>(picks.size()), "day"),
                                      text::quantity(hours_total, "hour"));
    if (!pay_dates.empty()) {
        // Three days in one payroll give its pay date three times. `unique` drops only equal
        // neighbours, so the sort has to come first.
        std::sort(pay_dates.begin(), pay_dates.end());
        pay_dates.erase(std::unique(pay_dates.begin(), pay_dates.end()), pay_dates.end());
        message += fmt::format(" Added to the draft payroll for {}.", join(pay_dates, ", "));
    } else {
        // No draft took a day, either because none covers it or because each refused; a refusal is
        // among the warnings.
        message += fmt::format(" It goes into the payroll that covers {}.",
                               picks.size() == 1 ? "that day" : "those days");
    }
    out.messages.push_back(message);

    if (kind == "sick") {
        std::vector<dates::Date> new_days;
        for (const auto& p : picks)
            new_days.push_back(p.day);
        // The new days are saved by now and are found among the recorded ones too; the count works
        // on a set, so they don't count twice. Exactly 3 gives no warning, 4 does.
        const int days = longest_sick_absence(conn, company, emp, new_days);
        if (days > 3)
            out.warnings.push_back(fmt::format(
                "Michigan's Earned Sick Time Act: {} has now been out sick {} scheduled workdays "
                "in a row. For an absence of more than 3 consecutive days the employer may ask "
                "for documentation that the time was used for a covered reason.",
                first, days));
    }
    return out;
}

// Void payrolls are left out because they pay nothing. The earliest pay date comes first, which
// the list below uses to choose the payroll it names.
std::vector<Placement> in_runs(db::Connection& conn, std::int64_t rid) {
    std::vector<Placement> out;
    for (const auto& r : conn.query("SELECT p.id, p.status, p.pay_date FROM payroll_runs p "
                                    "JOIN time_off_applied a ON p.id = a.run_id "
                                    "WHERE a.request_id = ? AND p.status <> 'void' "
                                    "ORDER BY p.pay_date, a.id",
                                    {rid}))
        out.push_back({r.integer("id"), r.text("status"), r.text("pay_date")});
    return out;
}

std::vector<CallinRow> callins(db::Connection& conn, const db::Row& company,
                               std::optional<int> year, std::optional<std::int64_t> emp_id) {
    std::string sql = "SELECT r.*, e.first_name, e.last_name, e.scheduled_hours_day, "
                      "e.scheduled_hours_week, e.scheduled_days_week, e.week_schedule "
                      "FROM time_off_requests r JOIN employees e ON e.id = r.employee_id "
                      "WHERE r.company_id = ? AND r.source = 'callin' AND r.status = 'approved'";
    db::Params params = {company.integer("id")};
    // A year or employee of 0 means no filter, the same as none given.
    if (year && *year != 0) {
        // The year is compared as text with the first four characters of the stored date, so it is
        // bound as a string.
        sql += " AND substr(r.start_date, 1, 4) = ?";
        params.emplace_back(std::to_string(*year));
    }
    if (emp_id && *emp_id != 0) {
        sql += " AND r.employee_id = ?";
        params.emplace_back(*emp_id);
    }
    sql += " ORDER BY r.start_date DESC, e.last_name ASC, r.id DESC";

    std::vector<CallinRow> out;
    for (auto& row : conn.query(sql, params)) {
        CallinRow c;
        const auto runs = in_runs(conn, row.integer("id"));
        // A final payroll decides even when another one has an earlier pay date, because it locks
        // the row against changes.
        const auto final = std::find_if(runs.begin(), runs.end(),
                                        [](const Placement& p) { return p.status == "final"; });
        c.locked = final != runs.end();
        if (c.locked) {
            c.where = fmt::format("Paid in payroll #{} (pay date {})", final->id, final->pay_date);
            c.run_id = final->id;
        } else if (!runs.empty()) {
            c.where = fmt::format("In draft payroll #{}", runs.front().id);
            c.run_id = runs.front().id;
        } else {
            c.where = "Waiting for its payroll";
        }
        c.label = callin_label(row.text("kind"));
        c.hours = callin_hours(row);
        c.day = day_text(row.text("start_date"));
        // Moved last: the lines above still read from `row`, which is empty of use afterwards.
        c.row = std::move(row);
        out.push_back(std::move(c));
    }
    return out;
}

// The checks, the new amount and the exchange in the drafts share one transaction; figuring comes
// after it. A refusal on the way leaves the old hours in place, both in the record and in the
// drafts.
std::string change_callin(db::Connection& conn, const db::Row& company, std::int64_t rid,
                          const std::optional<std::string>& hours,
                          const std::optional<users::SignedIn>& who) {
    const std::int64_t company_id = company.integer("id");
    const places::Audience audience = places::audience(who);
    db::Row r;
    double new_hours = 0.0;
    std::vector<std::int64_t> taken;
    std::vector<std::string> notes;
    PutBack put;
    {
        db::Transaction tx(conn);
        r = callin_to_change(conn, company_id, rid, who, "changed");
        const std::int64_t emp_id = r.integer("employee_id");

        // Read as every box of hours is; a blank is no change of hours either.
        const auto read = quantity::read_box(hours.value_or(""), CALLIN_HOURS);
        if (!read)
            throw AmountRefused("Hours: " + read.sentence);
        new_hours = *read.value;
        if (!(new_hours > 0.0))
            throw AmountRefused("Hours must be more than 0 and at most 24.");
        // The joined record carries just a few of the employee's columns, so the full record is
        // read for the unit and the balance.
        const auto emp = employee(conn, company_id, emp_id);
        if (!emp)
            throw UserError(NOT_FOUND);
        const std::string kind = r.text("kind");
        // The hours before the change, for the comparison below and for the history.
        const double old_hours = callin_hours(r);
        // The hours the box was drawn with, sent back: nothing changes (a call-in kept in weeks
        // is drawn as its hours, which read again as weeks could differ in the last place).
        if (new_hours == old_hours)
            return "Nothing changed: the call-in is " + text::quantity(new_hours, "hour") + ".";
        const DayAmount amount = amount_for(*emp, kind, new_hours, audience);

        // More vacation than before is held to the balance as a new recording would be.
        const bool more =
            amount.unit != unit_of(r) || amount.amount > db::number_or_zero(r, "amount") + 1e-9;
        if (more)
            if (auto untracked =
                    untracked_vacation_refusal(company, *emp, kind, "change it", audience))
                throw UserError(*untracked);
        // Fewer hours go through even when the balance is already overdrawn, since they only ease
        // it. Sick time isn't held to its balance here.
        if (kind == "vacation" && more && !over_allowed(company, "vacation")) {
            // Passing `rid` keeps the call-in's old amount out of what others hold. Going from 4
            // to 6 hours is checked as 6 against a balance that doesn't also carry the 4.
            const Check c = check(conn, company, *emp, kind, amount.amount,
                                  dates::iso(dates::local_today()), rid);
            if (!c.fits)
                throw UserError(vacation_refusal(c, amount.unit, *emp, audience));
        }

        // The earlier check looked at payrolls that hold the call-in. This one also catches a
        // payroll being finalized over the day that doesn't hold it, because a draft had refused
        // it, for instance.
        refuse_when_finalizing(conn, company, *emp, dates::parse_date(r.text("start_date")),
                               "changed");

        // `r` still has the old unit, so each draft gives back what it took in the unit it was
        // added in, even if the new amount is kept in another.
        taken = take_out(conn, tx, r);
        // The status and source are tested again in the update itself. Any count but 1 throws
        // before the commit, so the drafts keep the call-in.
        if (tx.execute("UPDATE time_off_requests SET amount = ?, unit = ? WHERE id = ? "
                       "AND status = 'approved' AND source = 'callin'",
                       {amount.amount, amount.unit, rid}) != 1)
            throw UserError(NOT_FOUND);
        // Back into the drafts before the commit: a finalize between taking it out and putting
        // it back would pay the day without it.
        put = put_into_drafts(conn, company, rid, r.text("start_date"), notes, audience);
        // The history row goes with the new amount, whatever the drafts make of it afterwards.
        audit::log(
            conn, "timeoff",
            {.company_id = company_id,
             .entity = "employee",
             .entity_id = emp_id,
             .employee_id = emp_id,
             .field = "callin_hours",
             .old_value = n(old_hours),
             .new_value = n(new_hours),
             .note = fmt::format("{} on {} changed", callin_label(kind), r.text("start_date"))});
        tx.commit();
    }

    // The drafts that took the new hours are figured first, then those that lost the old hours and
    // refused the new ones.
    figure_added(conn, put.figured, notes);
    figure_the_rest(conn, taken, put.figured, notes);
    return with_notes(fmt::format("Changed to {}.", text::quantity(new_hours, "hour")), notes);
}

// The row is kept with the status cancelled, not removed. Cancelled records aren't read as
// standing, so the day can be recorded again, while the history still has a record to point to.
std::string delete_callin(db::Connection& conn, const db::Row& company, std::int64_t rid,
                          const std::optional<users::SignedIn>& who) {
    const std::int64_t company_id = company.integer("id");
    std::vector<std::int64_t> taken;
    {
        db::Transaction tx(conn);
        const db::Row r = callin_to_change(conn, company_id, rid, who, "deleted");
        const std::int64_t emp_id = r.integer("employee_id");

        // Done while the drafts' rows still tell how much each one took; the ids are kept for
        // figuring after the commit.
        taken = take_out(conn, tx, r);
        if (tx.execute("UPDATE time_off_requests SET status = 'cancelled', "
                       "decided_at = CURRENT_TIMESTAMP, decision_note = 'call-in deleted' "
                       "WHERE id = ? AND status = 'approved' AND source = 'callin'",
                       {rid}) != 1)
            throw UserError(NOT_FOUND);
        audit::log(
            conn, "timeoff",
            {.company_id = company_id,
             .entity = "employee",
             .entity_id = emp_id,
             .employee_id = emp_id,
             .field = "callin",
             .old_value = fmt::format("{} {}", callin_label(r.text("kind")), r.text("start_date")),
             .note = "Call-in deleted"});
        tx.commit();
    }
    std::vector<std::string> notes;
    // Nothing is put back after a delete, so the set of figured drafts is empty and each draft
    // that held the call-in is figured here.
    figure_the_rest(conn, taken, {}, notes);
    return with_notes("Deleted.", notes);
}

// For a caller that handles the request's own status: this changes the drafts alone and writes no
// history. It commits a transaction of its own before it figures them.
void take_out_of_drafts(db::Connection& conn, const db::Row& r) {
    std::vector<std::int64_t> taken;
    {
        db::Transaction tx(conn);
        taken = take_out(conn, tx, r);
        tx.commit();
    }
    // Nothing is caught here, unlike the notes gathered above: an exception from figuring reaches
    // the caller with the time already out of the drafts, and the drafts after it in the list
    // aren't figured.
    for (const std::int64_t run_id : taken)
        engine::compute_run(conn, run_id);
}

} // namespace tw::timeoff

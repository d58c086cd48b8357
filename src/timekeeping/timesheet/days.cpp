#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/holidays/eligibility.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tw::timesheet {
namespace {

constexpr std::chrono::days ONE_DAY{1};

// An eligibility sentence set inside a note's brackets loses its full stop.
std::string no_end_stop(std::string sentence) {
    if (!sentence.empty() && sentence.back() == '.')
        sentence.pop_back();
    return sentence;
}

std::int64_t hundredths(double v) {
    return std::llround(v * 100.0);
}

// The lock and the refusals below are only sound when the write lock was taken before them.
void require_write_transaction(db::Connection& conn, const char* what) {
    if (!conn.in_transaction())
        throw std::logic_error(std::string(what) +
                               " must run inside a write transaction (db::Transaction)");
}

// A payroll being finalized pays what its inputs held at the claim: a day changed now would
// show hours it never paid once it is final. `emp` holds id, first_name and last_name.
void refuse_when_finalizing(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                            dates::Date day) {
    const std::string iso = dates::iso(day);
    if (auto busy = conn.query_one(
            "SELECT r.id FROM payroll_runs r JOIN run_inputs ri ON ri.run_id=r.id AND "
            "ri.employee_id=? WHERE r.company_id=? AND r.status='finalizing' AND "
            "COALESCE(NULLIF(r.run_type,''),'regular')='regular' AND r.period_start<=? AND "
            "r.period_end>=? LIMIT 1",
            {emp.integer("id"), company_id, iso, iso}))
        throw UserError("Payroll #" + std::to_string(busy->integer("id")) +
                        " is being finalized right now, so " + emp.text("first_name") + " " +
                        emp.text("last_name") + "'s hours for " + dates::with_weekday(day) +
                        " can't be changed. Try again in a moment.");
}

void remove_day(db::Connection& conn, std::int64_t employee_id, const std::string& day) {
    conn.execute("DELETE FROM timesheet_days WHERE employee_id=? AND work_date=?",
                 {employee_id, day});
}

} // namespace

double Day::get(std::string_view field) const {
    if (field == "worked")
        return worked;
    if (field == "sick")
        return sick;
    if (field == "vacation")
        return vacation;
    throw std::invalid_argument("no Timesheet field " + std::string(field));
}

dates::Date week_start(const db::Row& company, dates::Date any_day) {
    int w = 0;
    if (company.has("workweek_start_day")) {
        const std::string raw = text::strip(company.text("workweek_start_day"));
        if (auto n = numbers::read_int(raw))
            w = static_cast<int>(*n);
    }
    return any_day - std::chrono::days{numbers::pymod(dates::weekday(any_day) - w, 7)};
}

std::array<dates::Date, 7> week_days(const db::Row& company, dates::Date any_day) {
    std::array<dates::Date, 7> out;
    const dates::Date first = week_start(company, any_day);
    for (int i = 0; i < 7; ++i)
        out[i] = first + std::chrono::days{i};
    return out;
}

std::vector<db::Row> employees_for(db::Connection& conn, const db::Row& company, dates::Date start,
                                   dates::Date end) {
    std::vector<db::Row> out;
    for (auto& emp : conn.query("SELECT * FROM employees WHERE company_id=? AND active=1 AND "
                                "COALESCE(hire_date,'')<=? AND (COALESCE(term_date,'')='' OR "
                                "term_date>=?) ORDER BY last_name, first_name",
                                {company.integer("id"), dates::iso(end), dates::iso(start)}))
        if (!holidays::is_exempt(emp))
            out.push_back(std::move(emp));
    return out;
}

Days days_for(db::Connection& conn, std::int64_t company_id, dates::Date start, dates::Date end,
              std::optional<std::int64_t> employee_id) {
    std::string sql = "SELECT employee_id, work_date, worked, sick, vacation, note FROM "
                      "timesheet_days WHERE company_id=? AND work_date BETWEEN ? AND ?";
    db::Params params{company_id, dates::iso(start), dates::iso(end)};
    if (employee_id && *employee_id != 0) {
        sql += " AND employee_id=?";
        params.push_back(*employee_id);
    }
    Days out;
    for (const auto& r : conn.query(sql, params))
        out[{r.integer("employee_id"), r.text("work_date")}] =
            Day{r.real("worked"), r.real("sick"), r.real("vacation"), r.text("note")};
    return out;
}

PaidDays paid_days(db::Connection& conn, std::int64_t company_id, dates::Date start,
                   dates::Date end) {
    PaidDays out;
    if (end < start)
        return out;
    // An old row whose type was stored as '' is a regular payroll too.
    for (const auto& r : conn.query(
             "SELECT r.id, r.period_start, r.period_end, pl.employee_id FROM payroll_runs r JOIN "
             "pay_lines pl ON pl.run_id=r.id WHERE r.company_id=? AND r.status='final' AND "
             "COALESCE(NULLIF(r.run_type,''),'regular')='regular' AND r.period_start<=? AND "
             "r.period_end>=?",
             {company_id, dates::iso(end), dates::iso(start)})) {
        auto ps = dates::read_date(r.text("period_start").substr(0, 10));
        auto pe = dates::read_date(r.text("period_end").substr(0, 10));
        if (!ps || !pe)
            continue;
        const dates::Date lo = std::max(*ps, start), hi = std::min(*pe, end);
        for (dates::Date d = lo; d <= hi; d += ONE_DAY)
            out[{r.integer("employee_id"), dates::iso(d)}] = r.integer("id");
    }
    return out;
}

double read_hours(std::string_view typed) {
    const std::string t = text::strip(typed);
    if (typed.empty())
        return 0.0;
    // A day holds at most 24 hours, so a comma is never a thousands mark here: "1,5" meant 1.5.
    if (t.find(',') != std::string::npos)
        throw UserError("Type hours with a decimal point, like 7.5.");
    numbers::TypedNumber shape;
    shape.sign = true; // "-2" reads, to be refused as out of range below
    auto v = numbers::read_typed(t, shape);
    if (!v)
        throw UserError("Type hours as a number, like 7.5.");
    if (std::isnan(*v) || *v < 0 || *v > MAX_DAY)
        throw UserError("Type hours from 0 to 24 for one day.");
    return rounding::half_even_on_binary(*v, 2);
}

namespace {

// Where a paid day is put right, as the sign-in can: the Corrections page is named only to those
// who open it (a supervisor asks the office).
std::string fix_a_paycheck(const std::optional<users::SignedIn>& who) {
    return places::fix_a_paycheck(places::audience(who));
}

} // namespace

Saved save_day(db::Connection& conn, const db::Row& company,
               const std::optional<users::SignedIn>& who, std::int64_t employee_id, dates::Date day,
               const Typed& values) {
    require_write_transaction(conn, "save_day");
    const std::int64_t company_id = company.integer("id");
    // A supervisor's id of no one and of someone elsewhere are refused alike.
    auto emp =
        users::scoped_employee(conn, who, company_id, employee_id, "id, first_name, last_name");
    if (!emp)
        throw UserError("That employee isn't in this company.");
    const std::string iso = dates::iso(day);
    const auto paid = paid_days(conn, company_id, day, day);
    if (auto it = paid.find({employee_id, iso}); it != paid.end())
        throw UserError(emp->text("first_name") + " " + emp->text("last_name") +
                        " was already paid for " + dates::with_weekday(day) + " in payroll #" +
                        std::to_string(it->second) + ", so that day can't be changed here. " +
                        fix_a_paycheck(who));
    refuse_when_finalizing(conn, company_id, *emp, day);
    const auto stored = days_for(conn, company_id, day, day, employee_id);
    const Day old = stored.empty() ? Day{} : stored.begin()->second;
    auto pick = [](const std::optional<std::string>& typed, double kept) {
        return typed ? read_hours(*typed) : kept;
    };
    Saved now{pick(values.worked, old.worked), pick(values.sick, old.sick),
              pick(values.vacation, old.vacation)};
    // Whole hundredths: 0.01 + 16.01 + 7.98 is 24.000000000000004 in doubles.
    if (hundredths(now.worked) + hundredths(now.sick) + hundredths(now.vacation) > 2400)
        throw UserError("More than 24 hours in one day (" + dates::with_weekday(day) + ").");
    if (now.worked == 0 && now.sick == 0 && now.vacation == 0) {
        remove_day(conn, employee_id, iso);
        return now;
    }
    // Update first, insert when nothing matched: keeps the row's id and note, and runs on
    // SQLite versions without upsert.
    conn.execute("UPDATE timesheet_days SET worked=?, sick=?, vacation=?, "
                 "updated_at=CURRENT_TIMESTAMP WHERE employee_id=? AND work_date=?",
                 {now.worked, now.sick, now.vacation, employee_id, iso});
    if (conn.changes() == 0)
        conn.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked, "
                     "sick, vacation, updated_at) VALUES (?,?,?,?,?,?,CURRENT_TIMESTAMP)",
                     {company_id, employee_id, iso, now.worked, now.sick, now.vacation});
    return now;
}

int clear(db::Connection& conn, const db::Row& company, const std::optional<users::SignedIn>& who,
          std::int64_t employee_id, dates::Date start, dates::Date end) {
    require_write_transaction(conn, "clear");
    const std::int64_t company_id = company.integer("id");
    users::check_scope(conn, who, company_id, employee_id);
    const auto paid = paid_days(conn, company_id, start, end);
    std::vector<std::string> to_remove;
    for (const auto& [key, day] : days_for(conn, company_id, start, end, employee_id))
        if (!paid.count(key))
            to_remove.push_back(key.second);
    if (!to_remove.empty()) {
        // Refused like a save, before any day goes: clearing is changing those days.
        const auto emp = conn.query_one("SELECT id, first_name, last_name FROM employees WHERE "
                                        "id=? AND company_id=?",
                                        {employee_id, company_id});
        if (!emp)
            throw UserError("That employee isn't in this company.");
        for (const auto& day : to_remove)
            refuse_when_finalizing(conn, company_id, *emp, dates::parse_date(day));
    }
    for (const auto& day : to_remove)
        remove_day(conn, employee_id, day);
    return static_cast<int>(to_remove.size());
}

double usual_hours(const db::Row& company, const db::Row& emp, dates::Date day) {
    return schedule::hours_on(emp, day, &company);
}

bool is_workday(const db::Row& company, const db::Row& emp, dates::Date day) {
    return holidays::emp_workdays(company, emp).count(dates::weekday(day)) > 0;
}

Fill fill_usual(db::Connection& conn, const db::Row& company,
                const std::optional<users::SignedIn>& who, const db::Row& emp,
                const std::vector<dates::Date>& days) {
    Fill out;
    if (days.empty())
        return out;
    require_write_transaction(conn, "fill_usual");
    const std::int64_t company_id = company.integer("id"), emp_id = emp.integer("id");
    const dates::Date first = days.front(), last = days.back();
    const auto stored = days_for(conn, company_id, first, last, emp_id);
    const auto paid = paid_days(conn, company_id, first, last);
    const auto holidays_off = holidays::days_off_for(
        conn, company, emp, holidays::occurrences_near(conn, company, first, last), first, last);
    std::set<std::string> time_off;
    for (const auto& r : conn.query("SELECT start_date, end_date FROM time_off_requests WHERE "
                                    "employee_id=? AND status='approved' AND start_date<=? AND "
                                    "end_date>=?",
                                    {emp_id, dates::iso(last), dates::iso(first)})) {
        auto a = dates::read_date(r.text("start_date").substr(0, 10));
        auto b = dates::read_date(r.text("end_date").substr(0, 10));
        if (a && b)
            for (dates::Date d = std::max(*a, first); d <= std::min(*b, last); d += ONE_DAY)
                time_off.insert(dates::iso(d));
    }
    const std::string hired = emp.has("hire_date") ? emp.text("hire_date").substr(0, 10) : "";
    const std::string left = emp.has("term_date") ? emp.text("term_date").substr(0, 10) : "";
    const schedule::Week week = schedule::week(emp, &company);
    const std::set<int> workdays = holidays::emp_workdays(company, emp);
    for (dates::Date d : days) {
        const std::string iso = dates::iso(d);
        const Key key{emp_id, iso};
        const double h = schedule::hours_on(week, d);
        if (stored.count(key) || paid.count(key) || h == 0 || !workdays.count(dates::weekday(d)))
            continue;
        if (auto hol = holidays_off.find(iso); hol != holidays_off.end())
            out.passed.push_back({d, hol->second.paid
                                         ? hol->second.name
                                         : hol->second.name + ", not paid on the payroll: " +
                                               no_end_stop(hol->second.why)});
        else if (time_off.count(iso))
            out.passed.push_back({d, "approved time off"});
        else if (!hired.empty() && iso < hired)
            out.passed.push_back({d, "before their hire date"});
        else if (!left.empty() && iso > left)
            out.passed.push_back({d, "after their last day"});
        else {
            save_day(conn, company, who, emp_id, d, Typed{numbers::shortest_text(h), {}, {}});
            out.filled.push_back(d);
        }
    }
    return out;
}

} // namespace tw::timesheet

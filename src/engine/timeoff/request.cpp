#include "engine/timeoff/request.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/timeoff/calendar.hpp"
#include "engine/timeoff/warnings.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/base/places.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/holidays/hours.hpp"

namespace tw::timeoff {

quantity::Box amount_box(const std::string& unit) {
    if (unit == "days")
        return {.unit = quantity::Unit::days, .most = 366};
    if (unit == "weeks")
        return {.unit = quantity::Unit::weeks, .most = 53};
    return {.unit = quantity::Unit::hours, .most = 8784};
}

namespace {

const char* const NOT_A_NUMBER = "Amount must be a number, e.g. 16 or 1.5.";

// The first six days in short form, "…" after them when there are more.
std::string first_six(const std::vector<dates::Date>& days, bool mark_more) {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < days.size() && i < 6; ++i)
        shown.push_back(dates::short_with_weekday(days[i]));
    return text::join(shown, ", ") + (mark_more && days.size() > 6 ? "…" : "");
}

bool is_kind(std::string_view kind) {
    for (const auto& [key, label] : KINDS)
        if (kind == key)
            return true;
    return false;
}

// Every calendar day from the first to the last, both included.
double calendar_days(dates::Date start, dates::Date end) {
    return static_cast<double>((end - start).count() + 1);
}

struct Saved {
    db::Row emp;
    std::string kind;
    dates::Date start, end;
    double amount = 0.0;
    std::string unit, note;
    bool typed = false, pay_anyway = false;
};

// The checks of the request form in their fixed order; the first that fails refuses.
Saved checked_form(db::Connection& conn, const db::Row& company, const Form& form,
                   const std::optional<users::SignedIn>& who, dates::Date today) {
    Saved s;
    const std::int64_t company_id = company.integer("id");
    const std::int64_t emp_id =
        numbers::read_id(text::strip(form_text(form, "tor_employee"))).value_or(0);
    // A supervisor's id of no one and of someone elsewhere are refused alike.
    auto emp = users::scoped_employee(conn, who, company_id, emp_id);
    if (!emp)
        throw UserError("Pick the employee.");
    s.emp = *emp;

    s.kind = form_text(form, "tor_kind");
    if (!is_kind(s.kind))
        throw UserError("Pick vacation, sick time, a personal day or the birthday holiday.");

    // The days of a request fall in the years around today's: a year like 0001 is a slip.
    const dates::Years years =
        dates::years_of(dates::years_around(today, REQUEST_YEARS_BACK, REQUEST_YEARS_AHEAD));
    const std::string start_text = form_text(form, "tor_start");
    const bool end_typed = !text::strip(form_text(form, "tor_end")).empty();
    const std::string end_text = end_typed ? form_text(form, "tor_end") : start_text;
    const auto start = dates::read_typed(start_text, years);
    if (!start)
        throw DateRefused("tor_start", dates::typed_refusal("First day", start_text, years));
    const auto end = dates::read_typed(end_text, years);
    if (!end)
        throw DateRefused("tor_end", dates::typed_refusal("Last day", end_text, years));
    s.start = *start;
    s.end = *end;
    if (s.end < s.start)
        throw UserError("The last day is before the first day.");
    if ((s.end - s.start).count() > 366)
        throw UserError("A request can cover at most one year.");

    const places::Audience audience = places::audience(who);
    if (auto refused = final_refusal(conn, company, s.emp, s.start, s.end, "requested", audience))
        throw UserError(*refused);

    const std::string typed = text::strip(form_text(form, "tor_amount"));
    s.typed = !typed.empty();
    const std::string first_name = s.emp.text("first_name");
    if (!s.typed && !is_day_kind(s.kind) && unit_for(s.emp, s.kind) == "hours") {
        const auto set = schedule_hours(&conn, company, s.emp, s.start, s.end);
        const auto& variable = set.variable_days;
        const bool one = variable.size() == 1;
        // Refusals of an empty Amount box, said beside it.
        if (!variable.empty())
            throw AmountRefused(
                fmt::format("{} for {}: type the hours. {} {} no set hours (variable "
                            "day{}).",
                            "Those dates include " + first_six(variable, true), first_name,
                            one ? "It" : "They", one ? "has" : "have", one ? "" : "s"));
        if (set.total && *set.total <= 0)
            throw AmountRefused(fmt::format(
                "{} has no scheduled hours on those dates; type the hours.", first_name));
    }

    if (s.typed) {
        const std::string unit = is_day_kind(s.kind) && form_text(form, "tor_float_unit") != "hours"
                                     ? "days"
                                     : (is_day_kind(s.kind) ? "hours" : unit_for(s.emp, s.kind));
        const auto read = quantity::read_box(typed, amount_box(unit));
        if (!read)
            throw AmountRefused("Amount: " + read.sentence);
        s.amount = *read.value;
    } else {
        try {
            s.amount = default_amount(s.emp, s.kind, company, s.start, s.end, &conn);
        } catch (const UserError&) {
            throw AmountRefused(NOT_A_NUMBER);
        }
    }
    if (!std::isfinite(s.amount))
        throw AmountRefused(NOT_A_NUMBER);
    if (s.amount <= 0)
        throw AmountRefused("Amount must be more than 0.");

    s.unit = unit_for(s.emp, s.kind);
    const double days = calendar_days(s.start, s.end);
    if (s.unit == "hours" && s.amount > 24 * days)
        throw AmountRefused("That's more hours than the days requested have.");
    if (s.unit == "weeks") {
        const double most = default_amount(s.emp, s.kind, company, s.start, s.end, &conn);
        if (s.amount > most + 0.0001)
            throw UserError(fmt::format(
                "{}'s vacation is kept in weeks. The dates you picked are {}, which is {} at "
                "most. Type the amount in weeks (for example 0.2 for one day of a 5-day week), or "
                "leave it blank to use {}.",
                first_name,
                text::quantity(static_cast<double>(counted_days(company, s.start, s.end).size()),
                               "workday"),
                text::quantity(most, "week"), text::quantity(most, "week")));
    }

    if (is_day_kind(s.kind)) {
        if (s.kind == "floating" && !holidays::personal_days_for(company, s.emp))
            throw UserError(places::no_personal_days(audience, first_name));
        if (s.kind == "floating" && s.typed && form_text(form, "tor_float_unit") == "hours") {
            if (db::number_or_zero(company, "float_by_hour") == 0)
                throw UserError(places::personal_days_whole(audience, true));
            const auto usual = holidays::daily_hours(conn, company, s.emp, s.start);
            const double per = usual.hours;
            if (per == 0 || !std::isfinite(per))
                throw UserError(places::personal_time_unsplit(audience, first_name, usual.how));
            if (s.amount > per * days + 1e-9)
                throw UserError(
                    fmt::format("That's more hours than {} usually works on those days ({} a day).",
                                first_name, text::quantity(per, "hour")));
            s.amount = rounding::half_even_on_binary(s.amount / per, 6);
        }
        if (s.amount > days)
            throw UserError("That's more days than the dates requested have.");
        holidays::check_float_request(company, s.emp, s.kind, s.start, s.end, s.amount, audience);
    }

    s.pay_anyway = !form_text(form, "tor_pay_anyway").empty();
    if (!s.pay_anyway) {
        const Refusal r = holiday_refusal(conn, company, s.emp, s.kind, s.amount, s.start, s.end);
        if (!r.empty())
            throw UserError(r.text + (r.sug > 0 ? fmt::format(" Leave Amount blank to use {}, or "
                                                              "tick '{}' if the employee is "
                                                              "really owed both.",
                                                              r.sug_text, PAY_ANYWAY_TICK)
                                                : fmt::format(" Tick '{}' if the employee is "
                                                              "really owed both.",
                                                              PAY_ANYWAY_TICK)));
    }

    s.note = text::truncate(text::strip(form_text(form, "tor_note")), 300);
    return s;
}

} // namespace

std::pair<std::int64_t, std::vector<std::string>>
save_request(db::Connection& conn, const db::Row& company, const Form& form,
             std::optional<std::int64_t> rid, const std::optional<users::SignedIn>& who,
             dates::Date today, const Origin& origin) {
    const Saved s = checked_form(conn, company, form, who, today);
    const std::int64_t company_id = company.integer("id");
    const std::int64_t emp_id = s.emp.integer("id");
    const db::Params values = {emp_id,
                               s.kind,
                               dates::iso(s.start),
                               dates::iso(s.end),
                               s.amount,
                               s.unit,
                               s.note,
                               std::int64_t{s.typed ? 1 : 0},
                               std::int64_t{s.pay_anyway ? 1 : 0}};
    std::int64_t id = 0;
    {
        db::Transaction tx(conn);
        if (rid && *rid != 0) {
            // The status is tested by the update itself: a request decided meanwhile, whose
            // time may already be in payrolls, is never rewritten.
            db::Params params = values;
            params.push_back(*rid);
            params.push_back(company_id);
            if (tx.execute("UPDATE time_off_requests SET employee_id = ?, kind = ?, "
                           "start_date = ?, end_date = ?, amount = ?, unit = ?, note = ?, "
                           "hours_typed = ?, pay_anyway = ? "
                           "WHERE id = ? AND company_id = ? AND status = 'pending'",
                           params) != 1)
                throw UserError("Only a waiting request can be changed.");
            id = *rid;
        } else {
            db::Params params = {company_id};
            params.insert(params.end(), values.begin(), values.end());
            params.push_back(origin.source);
            params.push_back(origin.recorded_by);
            tx.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                       "end_date, amount, unit, note, hours_typed, pay_anyway, source, "
                       "recorded_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       params);
            id = conn.last_insert_rowid();
        }
        tx.commit();
    }
    // An employee asking for their own time reads only what concerns them.
    const Reader reader = who && who->role == users::EMPLOYEE ? Reader::employee : Reader::employer;
    return {id,
            warnings(conn, company, s.emp, s.kind, s.amount, id, reader, places::audience(who))};
}

std::optional<std::string> final_refusal(db::Connection& conn, const db::Row& company,
                                         const db::Row& emp, dates::Date start, dates::Date end,
                                         std::string_view verb, places::Audience audience) {
    const std::vector<dates::Date> checked =
        start == end ? std::vector<dates::Date>{start} : counted_days(company, start, end);
    const auto paid = finalized_days(conn, company, emp, dates::iso(start), dates::iso(end));
    std::vector<dates::Date> refused;
    for (dates::Date d : checked)
        if (paid.count(dates::iso(d)))
            refused.push_back(d);
    if (refused.empty())
        return std::nullopt;
    const bool one = refused.size() == 1;
    return fmt::format("{} {} already paid in a finalized payroll, so {} can't be {}. {}",
                       first_six(refused, true), one ? "is" : "are", one ? "it" : "they", verb,
                       places::paid_already_fix(audience));
}

std::optional<std::string> finalizing_refusal(db::Connection& conn, const db::Row& company,
                                              const db::Row& emp, dates::Date start,
                                              dates::Date end, std::string_view verb) {
    const db::Rows busy =
        employee_runs(conn, company, emp, dates::iso(start), dates::iso(end), "finalizing");
    if (busy.empty())
        return std::nullopt;
    return fmt::format("Payroll #{} is being finalized right now and pays these days, so they "
                       "can't be {} yet. Try again in a moment.",
                       busy.front().integer("id"), verb);
}

Refusal holiday_refusal(db::Connection& conn, const db::Row& company, const db::Row& emp,
                        std::string_view kind, double amount, dates::Date start, dates::Date end) {
    if ((kind != "vacation" && kind != "sick") || unit_for(emp, kind) != "hours")
        return {};
    const auto hol = paid_holidays_for(&conn, company, emp, start, end);
    if (hol.empty())
        return {};
    const double sug = default_amount(emp, kind, company, start, end, &conn);
    if (!(amount > sug + 0.01))
        return {};
    Refusal r;
    if (start == end) {
        r.text = fmt::format("{} is {}, already paid as a holiday.",
                             dates::short_with_weekday(start), hol.begin()->second);
    } else {
        std::vector<std::string> named;
        for (const auto& [day, name] : hol)
            named.push_back(fmt::format("{} ({})", name, dates::short_with_weekday(day)));
        r.text = fmt::format("{} to {} include {}, already paid as a holiday.",
                             dates::short_with_weekday(start), dates::short_with_weekday(end),
                             text::join(named, ", "));
    }
    r.sug = std::max(0.0, sug);
    r.sug_text = text::quantity(r.sug, "hour");
    return r;
}

} // namespace tw::timeoff

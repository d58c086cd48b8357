/*
 * Works out payroll dates from a company's pay frequency, cuts pay periods into weeks and limits
 * the time off one payroll can pay. A proposal starts from the latest payroll: its scheduled pay
 * date is recovered, the next period and payday are derived, and only then is the payday moved off
 * a closed day. Later proposals are chained from the scheduled date, so a move does not
 * accumulate. The hour functions share one way of cutting a period, which keeps typed and
 * scheduled hours lined up with the same pieces. Dates are whole days and period ends are
 * inclusive throughout.
 */
#include "engine/base/pay_schedule.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/bank_days.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;
using std::chrono::days;
using std::chrono::year_month_day;

// An explicit frequency wins over the company's own; an empty string counts as not given.
std::string frequency(const Company& company, const std::optional<std::string>& freq) {
    if (freq && !freq->empty())
        return *freq;
    return company.frequency();
}

} // namespace

int weekday(Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

Date month_end(Date d) {
    year_month_day ymd{d};
    // The 28th exists in every month and four days later is always in the next one, so stepping
    // back from that month's 1st gives the last day without a leap-year case: February 28 leads to
    // March 4, then March 1, then the last of February.
    Date next = Date(ymd.year() / ymd.month() / 28) + days{4};
    year_month_day n{next};
    return Date(n.year() / n.month() / 1) - days{1};
}

int workweek_day(const Company& company) {
    return company.workweek_start_day.value_or(0);
}

int workweek_day(db::Connection& conn, std::int64_t company_id) {
    return timeclock::learned_workweek_day(conn, company_id);
}

// Finds the latest workweek end on or before the payday and counts back one or two weeks from it.
// Callers that have already checked for weekly or biweekly may dereference the result.
std::optional<Piece> period_for_payday(const Company& company, Date pay_date,
                                       const std::optional<std::string>& freq) {
    std::string f = frequency(company, freq);
    if (f != "weekly" && f != "biweekly")
        return std::nullopt;
    int weeks = f == "weekly" ? 1 : 2;
    // The workweek ends the day before it starts: a Monday start (0) gives Sunday (6). A Friday
    // payday (4) then lies pymod(4 - 6, 7) = 5 days after the period end, and a payday on the last
    // day itself ends the period that same day.
    int last_day = static_cast<int>(numbers::pymod(workweek_day(company) + 6, 7));
    Date end = pay_date - days{numbers::pymod(weekday(pay_date) - last_day, 7)};
    // Pay in arrears leaves one whole period between the work and its payday.
    if (company.pay_in_arrears)
        end -= days{7 * weeks};
    return Piece{end - days{7 * weeks - 1}, end};
}

Date next_payday(const Company& company, Date last_pay_date,
                 const std::optional<std::string>& freq) {
    std::string f = frequency(company, freq);
    int payday = company.payday_day.value_or(weekday(last_pay_date));
    // Starting one day later keeps the last payday itself from being found again; with an
    // unchanged weekday the search runs the full 7 days, and biweekly pay adds 7 more.
    Date d = last_pay_date + days{1};
    d += days{numbers::pymod(payday - weekday(d), 7)};
    if (f == "biweekly")
        d += days{7};
    return d;
}

std::tuple<Date, Date, Date> next_period(const Company& company, const std::optional<LastRun>& last,
                                         std::optional<Date> today_in) {
    std::string f = frequency(company, std::nullopt);
    Date today = today_in.value_or(local_today());
    bool has_last = last.has_value();
    std::optional<int> payday = company.payday_day;
    // With a payday to go by, the pay date is found first and the period is derived from it; every
    // other case below fixes the period first and adds a lag to its end.
    if ((f == "weekly" || f == "biweekly") && (has_last || payday)) {
        Date pay = has_last ? next_payday(company, last->pay_date)
                            : today + days{numbers::pymod(*payday - weekday(today), 7)};
        // The enclosing test admits only the two frequencies for which a period is returned, so
        // the dereferences below hold.
        auto period = period_for_payday(company, pay, f);
        return {period->first, period->second, pay};
    }
    long lag = 5;
    Date start;
    if (has_last) {
        Date end = last->period_end;
        // The latest payroll's gap between period end and pay date carries over to the next one; a
        // pay date before the period end counts as a gap of 0.
        lag = std::max<long>(0, (last->pay_date - end).count());
        start = end + days{1};
    } else if (f == "weekly" || f == "biweekly") {
        int wsd = workweek_day(company);
        // Goes back to the start of the workweek before today's: with a Monday start and today a
        // Wednesday, 2 + 7 = 9 days back.
        start = today - days{numbers::pymod(weekday(today) - wsd, 7) + 7};
    } else if (f == "semimonthly") {
        year_month_day t{today};
        // Picks the half-month that finished last: on the 20th it is the 1st to the 15th of this
        // month, on the 10th it is the 16th to the end of the previous month.
        if (unsigned(t.day()) > 15) {
            start = Date(t.year() / t.month() / 1);
        } else {
            year_month_day prev{Date(t.year() / t.month() / 1) - days{1}};
            start = Date(prev.year() / prev.month() / 16);
        }
    } else {
        year_month_day t{today};
        year_month_day prev{Date(t.year() / t.month() / 1) - days{1}};
        start = Date(prev.year() / prev.month() / 1);
    }
    Date end;
    if (f == "weekly") {
        end = start + days{6};
    } else if (f == "biweekly") {
        end = start + days{13};
    } else if (f == "semimonthly") {
        year_month_day s{start};
        // The end follows from where the start falls, so a period starting mid-half, say on the
        // 4th, is short and the next one is back on the 15th or month-end boundary.
        end = unsigned(s.day()) <= 15 ? Date(s.year() / s.month() / 15) : month_end(start);
    } else {
        end = month_end(start);
    }
    return {start, end, end + days{lag}};
}

Date move_pay_date(const Company& company, Date scheduled) {
    if (company.closed_day_rule == "keep")
        return scheduled;
    // Any rule other than "keep" and "later" moves the pay date to the business day before.
    return company.closed_day_rule == "later" ? bank_days::on_or_after(scheduled)
                                              : bank_days::on_or_before(scheduled);
}

Date payday_before_move(const Company& company, Date paid, const std::vector<Date>& other_paydays) {
    // The rule moves pay only onto business days, so a check paid on a closed day was not moved.
    if (company.closed_day_rule == "keep" || !bank_days::is_business_day(paid))
        return paid;
    // The closed days the rule moves to `paid`, nearest first.
    const days step{company.closed_day_rule == "later" ? -1 : 1};
    std::vector<Date> moved_off;
    // Walks against the direction of the move until the next business day; the days passed are the
    // only ones the rule could have brought to `paid`.
    for (Date c = paid + step; !bank_days::is_business_day(c); c += step)
        moved_off.push_back(c);
    const std::string f = frequency(company, std::nullopt);
    if (f == "weekly" || f == "biweekly") {
        if (company.payday_day) {
            for (Date c : moved_off)
                if (weekday(paid) != *company.payday_day && weekday(c) == *company.payday_day)
                    return c;
            return paid;
        }
        // Without a Company Setup payday, the weekday the other paydays fell on more often.
        std::array<int, 7> seen{};
        for (Date d : other_paydays)
            if (d != paid)
                ++seen[std::size_t(weekday(d))];
        Date best = paid;
        // The strict comparison makes a tie go to the day as paid, then to the closed day nearest
        // it.
        for (Date c : moved_off)
            if (seen[std::size_t(weekday(c))] > seen[std::size_t(weekday(best))])
                best = c;
        return best;
    }
    // For these frequencies a closed day counts only if it is the month's last day or, for
    // semimonthly pay, the 15th; otherwise the date stands as paid.
    for (Date c : moved_off) {
        const unsigned day = unsigned(year_month_day{c}.day());
        if (c == month_end(c) || (f == "semimonthly" && day == 15))
            return c;
    }
    return paid;
}

namespace {

// The schedule's pay date of the latest payroll. A business-day pay date may be one the company's
// rule moved off the closed days right after it (before it, for "later"); such a day is the
// schedule's only when the payrolls before it were paid that many days after their period end,
// moved by the same rule, more often in a row than the pay date as paid explains them. A holiday
// that merely follows a pay date (New Year's Day after December 31, Martin Luther King Day after
// a Friday the 15th) moves nothing: a pay date is moved only off the day it would have fallen on.
Date scheduled_pay_date(const Company& company, const LastRun& last) {
    const Date pay = last.pay_date;
    if (company.closed_day_rule == "keep" || !bank_days::is_business_day(pay))
        return pay;
    // Counts how many entries of `before`, from its front, a candidate explains: each period end
    // plus the candidate's lag, moved by the rule, must equal the date paid. The first mismatch
    // ends the count.
    const auto kept = [&](Date scheduled) {
        const days lag = scheduled - last.period_end;
        int n = 0;
        for (const auto& [end, paid] : last.before) {
            if (move_pay_date(company, end + lag) != paid)
                break;
            ++n;
        }
        return n;
    };
    const int step = company.closed_day_rule == "later" ? -1 : 1;
    Date best = pay;
    int best_kept = kept(pay);
    for (Date c = pay + days{step}; !bank_days::is_business_day(c); c += days{step}) {
        const int n = kept(c);
        // Only a longer run replaces the date as paid, so with no earlier payrolls every count is
        // 0 and nothing changes. Example: a period ends Sunday and is paid Thursday before a
        // closed Friday. If the payrolls before it were paid on Fridays, lag 5 fits them and lag 4
        // does not, so Friday is chosen.
        if (n > best_kept) {
            best = c;
            best_kept = n;
        }
    }
    return best;
}

// Keeps the scheduled date beside the moved one, since the next proposal is built from the former.
Proposal moved(const Company& company, Date ps, Date pe, Date scheduled) {
    Proposal p{
        ps, pe, move_pay_date(company, scheduled), scheduled, bank_days::closed_because(scheduled),
        {}};
    return p;
}

} // namespace

Proposal propose_payroll(const Company& company, const std::optional<LastRun>& last, Date today) {
    if (!last) {
        const auto [ps, pe, pd] = next_period(company, std::nullopt, today);
        return moved(company, ps, pe, pd);
    }
    const std::string f = frequency(company, std::nullopt);
    // The recovered date, not the one paid, supplies the weekday or the lag below; otherwise one
    // holiday would shift the following paydays.
    const Date prev_pay = scheduled_pay_date(company, *last);
    const Date start = last->period_end + days{1};
    if (f == "weekly" || f == "biweekly") {
        const int weeks = f == "weekly" ? 1 : 2;
        const Date end = start + days{7 * weeks - 1};
        const int payday = company.payday_day.value_or(weekday(prev_pay));
        // The first payday on or after the period end: a Sunday end (6) and a Friday payday (4)
        // give pymod(4 - 6, 7) = 5 days. Arrears then adds one full period.
        Date pay = end + days{numbers::pymod(payday - weekday(end), 7)};
        if (company.pay_in_arrears)
            pay += days{7 * weeks};
        return moved(company, start, end, pay);
    }
    const auto [ps, pe, pd] = next_period(company, LastRun{last->period_end, prev_pay}, today);
    return moved(company, ps, pe, pd);
}

// `before` stays empty, so `scheduled_pay_date` finds no run to prefer another day and returns
// this date unchanged.
LastRun as_last(const Proposal& p) {
    return {p.period_end, p.scheduled};
}

std::optional<Proposal> proposal_holding(const Company& company, const std::optional<LastRun>& last,
                                         Date today, Date first, Date last_day) {
    Proposal p = propose_payroll(company, last, today);
    if (first < p.period_start)
        return std::nullopt;
    // Two years of weekly payrolls ahead is as far as anyone plans a week's hours.
    for (int i = 0; i < 110; ++i) {
        // Periods follow each other without gaps, so the first one ending on or after `last_day`
        // is the only one that can hold the range. If it starts after `first`, the range straddles
        // two periods.
        if (p.period_end >= last_day)
            return p.period_start <= first ? std::optional<Proposal>(p) : std::nullopt;
        p = propose_payroll(company, as_last(p), today);
    }
    return std::nullopt;
}

std::string pay_date_note(const Proposal& p) {
    if (p.closed.empty())
        return "";
    const std::string when = long_date(p.scheduled);
    // A closed scheduled day that is also the pay date means the rule kept it there.
    if (p.pay_date == p.scheduled)
        return when + " is " + p.closed +
               ". The pay date stays, as Company Setup says, but banks move no money that day, so "
               "direct deposits may arrive the next business day.";
    return when + " is " + p.closed + ", so the pay date is moved to the business day " +
           (p.pay_date < p.scheduled ? "before" : "after") + ": " + long_date(p.pay_date) + ".";
}

std::vector<Piece> workweek_pieces(Date ps, Date pe, int workweek_start) {
    if (pe < ps)
        return {{ps, pe}};
    std::vector<Piece> pieces;
    Date first = ps;
    // Starting at the second day avoids an empty piece when the period itself begins on the
    // workweek's start. With a Monday start, a period from Wednesday the 1st to the 15th becomes 1
    // to 5, 6 to 12 and 13 to 15.
    for (Date d = ps + days{1}; d <= pe; d += days{1}) {
        if (weekday(d) == workweek_start) {
            pieces.push_back({first, d - days{1}});
            first = d;
        }
    }
    pieces.push_back({first, pe});
    return pieces;
}

std::vector<Piece> period_segments(const Company& company, Date ps, Date pe, int workweek_start) {
    if (pe < ps)
        return {{ps, pe}};
    std::string f = frequency(company, std::nullopt);
    if (f == "weekly")
        return {{ps, pe}};
    if (f == "biweekly") {
        // Biweekly weeks are counted from the period's first day, not from the workweek start. A
        // period of 7 days or fewer gives one piece, and whatever lies past day 7 goes into the
        // second.
        Date first_end = std::min(ps + days{6}, pe);
        std::vector<Piece> out{{ps, first_end}};
        if (first_end < pe)
            out.push_back({first_end + days{1}, pe});
        return out;
    }
    return workweek_pieces(ps, pe, workweek_start);
}

std::vector<double> input_weeks(const Company& company, const RunInput& inp) {
    std::string f = frequency(company, std::nullopt);
    if (f == "semimonthly" || f == "monthly") {
        // an entry that is not a number sends the line back to the two stored figures, like
        // text that is not JSON: typed hours never stop a payroll
        if (auto figures = timeclock::week_hours_figures(inp.week_hours))
            return *figures;
        return {inp.hours_wk1 + inp.hours_wk2};
    }
    if (f == "biweekly")
        return {inp.hours_wk1, inp.hours_wk2};
    return {inp.hours_wk1};
}

std::vector<double> week_pieces(const Company& company, const std::set<int>& workdays, Date ps,
                                Date pe, double per_week, int workweek_start,
                                std::optional<Date> lo, std::optional<Date> hi) {
    // An empty set of workdays divides by 1, which avoids a division by zero.
    double per_day = per_week / (workdays.empty() ? 1 : static_cast<double>(workdays.size()));
    std::vector<double> out;
    for (const auto& [first, last] : period_segments(company, ps, pe, workweek_start)) {
        long total = 0, counted = 0, n = 0;
        for (Date d = first; d <= last; d += days{1}) {
            ++total;
            // Days outside the limits still count in `total`, so a week cut by a hire or end date
            // fails the full-week test below.
            if ((lo && d < *lo) || (hi && d > *hi))
                continue;
            ++counted;
            if (workdays.count(weekday(d)))
                ++n;
        }
        // A piece of at least 7 days, all counted, gets the exact weekly hours without rounding
        // through days. A shorter one goes by its workdays: 40 hours over Monday to Friday, in a
        // piece from Wednesday to Sunday, gives 3 × 8 = 24.
        double hours = total >= 7 && counted == total ? per_week : std::min(per_week, per_day * n);
        out.push_back(rounding::half_even_on_binary(hours, 2));
    }
    return out;
}

namespace {

std::string row_frequency(const db::Row& company) {
    std::string f = company.has("pay_frequency") ? company.text("pay_frequency") : "";
    return f.empty() ? "weekly" : f;
}

double round2(double x) {
    // Hours and weeks of the period rules keep the binary rounding of their first release.
    return rounding::half_even_on_binary(x, 2);
}

} // namespace

std::vector<Piece> period_segments(db::Connection& conn, const db::Row& company, Date ps, Date pe) {
    const std::string f = row_frequency(company);
    if (pe < ps || f == "weekly" || f == "biweekly") {
        // Only the frequency matters on this path, so a bare Company is enough and the 0 passed as
        // workweek start is not used.
        Company c;
        c.pay_frequency = f;
        return period_segments(c, ps, pe, 0);
    }
    return workweek_pieces(conn, company, ps, pe);
}

std::vector<Piece> workweek_pieces(db::Connection& conn, const db::Row& company, Date ps, Date pe) {
    if (pe < ps)
        return {{ps, pe}};
    return workweek_pieces(ps, pe, timeclock::workweek_setting(conn, company).day);
}

int periods_per_year(const db::Row& company, const nlohmann::ordered_json& tax_table) {
    const std::string f = row_frequency(company);
    // Each level's type is checked before it is read, so a table of another shape falls through to
    // the built-in counts.
    if (tax_table.is_object() && tax_table.contains("federal") &&
        tax_table["federal"].is_object() && tax_table["federal"].contains("pay_periods")) {
        const auto& pp = tax_table["federal"]["pay_periods"];
        if (pp.is_object() && pp.contains(f) && pp[f].is_number()) {
            double n = pp[f].get<double>();
            if (std::isfinite(n) && n != 0)
                return static_cast<int>(n);
        }
    }
    auto it = FREQ_PERIODS().find(f);
    return it == FREQ_PERIODS().end() ? 52 : it->second;
}

PeriodCap period_cap(const db::Row& company, const db::Row& run, const db::Row& emp,
                     const std::optional<Proration>& prorate, bool with_hours) {
    const Date ps = parse_date(run.text("period_start").substr(0, 10));
    const Date pe = parse_date(run.text("period_end").substr(0, 10));
    // Both ends count, hence the 1: the 1st to the 15th is 15 days.
    const double n_days = static_cast<double>((pe - ps).count() + 1);
    const std::string f = row_frequency(company);
    double weeks;
    if (f == "weekly")
        weeks = 1.0;
    else if (f == "biweekly")
        weeks = 2.0;
    else if (f == "monthly")
        weeks = 4.0;
    else
        weeks = round2(n_days / 7.0);
    // A proration with a zero denominator counts as the whole period.
    const double share =
        prorate && prorate->den != 0 ? static_cast<double>(prorate->num) / prorate->den : 1.0;
    double hours = 0;
    if (!with_hours) {
        // the weeks alone: the employee's week is not worked out
    } else if (const schedule::Week w = schedule::week(emp, &company);
               schedule::has_variable(w) || schedule::fixed_total(w) == 0) {
        double usual = 0;
        if (emp.has("scheduled_hours_week"))
            if (auto v = numbers::read_number(db::value_json(emp["scheduled_hours_week"])))
                usual = std::isfinite(*v) ? *v : 0;
        // Usual hours that are missing, unreadable, not positive or above the 168 hours in a week
        // are replaced by the full-time week.
        if (!(usual > 0 && usual <= 168))
            usual = FULL_TIME_WEEK;
        // Without fixed days to add up, the week is scaled by calendar days: 40 hours over 15 days
        // is 85.71, then cut by the prorated share.
        hours = round2(usual * n_days / 7.0 * share);
    } else {
        double sum = 0;
        // The paid dates already limit the sum, so the share is not applied to these hours again.
        if (prorate) {
            for (Date d : prorate->paid_days)
                sum += schedule::hours_on(w, d);
        } else {
            for (Date d = ps; d <= pe; d += days{1})
                sum += schedule::hours_on(w, d);
        }
        hours = round2(sum);
    }
    if (prorate)
        weeks = round2(weeks * share);
    PeriodCap cap;
    cap.hours = hours;
    cap.weeks = weeks;
    if (f == "weekly" || f == "biweekly" || f == "monthly")
        cap.span = text::quantity(weeks, "week", {}, 4);
    else
        cap.span = "this pay period (" + text::quantity(round2(n_days / 7.0), "week", {}, 4) + ")";
    if (prorate)
        cap.span = "the " + std::to_string(prorate->num) + " of " + std::to_string(prorate->den) +
                   " scheduled workdays the prorated salary pays";
    auto label = FREQ_LABEL().find(f);
    if (label != FREQ_LABEL().end()) {
        cap.label = label->second;
    } else {
        // A frequency without a label: each word's first letter up, the rest down.
        bool start = true;
        for (char c : f) {
            bool alpha = std::isalpha(static_cast<unsigned char>(c));
            cap.label += alpha ? static_cast<char>(start ? std::toupper(c) : std::tolower(c)) : c;
            start = !alpha;
        }
    }
    return cap;
}

std::optional<double> scheduled_hours_per_day(const db::Row& emp) {
    return schedule::per_day(emp);
}

bool final_pay(const db::Row& emp, const db::Row& run) {
    // Only the day counts: a date stored with a time ("2026-02-28 08:00") sorts after the bare
    // day as text, and would miss a last paycheck whose period ends that day.
    const std::string term =
        text::strip(emp.has("term_date") ? emp.text("term_date") : "").substr(0, 10);
    // Dates written YYYY-MM-DD sort as text in calendar order, so a plain string comparison is
    // enough; no termination date means this is not a last paycheck.
    return !term.empty() && term <= run.text("period_end").substr(0, 10);
}

std::int64_t page_arg(const std::optional<std::string>& raw) {
    if (!raw || raw->empty())
        return 1;
    auto n = numbers::read_int(*raw);
    // Text that is no whole number, zero and negative numbers all give the first page.
    return n && *n > 1 ? *n : 1;
}

} // namespace tw::engine

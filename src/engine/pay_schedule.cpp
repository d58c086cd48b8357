#include "engine/pay_schedule.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;
using std::chrono::days;
using std::chrono::year_month_day;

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
    Date next = Date(ymd.year() / ymd.month() / 28) + days{4};
    year_month_day n{next};
    return Date(n.year() / n.month() / 1) - days{1};
}

int workweek_day(const Company& company) {
    return company.workweek_start_day.value_or(0);
}

std::optional<Piece> period_for_payday(const Company& company, Date pay_date,
                                       const std::optional<std::string>& freq) {
    std::string f = frequency(company, freq);
    if (f != "weekly" && f != "biweekly")
        return std::nullopt;
    int weeks = f == "weekly" ? 1 : 2;
    int last_day = static_cast<int>(numbers::pymod(workweek_day(company) + 6, 7));
    Date end = pay_date - days{numbers::pymod(weekday(pay_date) - last_day, 7)};
    if (company.pay_in_arrears)
        end -= days{7 * weeks};
    return Piece{end - days{7 * weeks - 1}, end};
}

Date next_payday(const Company& company, Date last_pay_date,
                 const std::optional<std::string>& freq) {
    std::string f = frequency(company, freq);
    int payday = company.payday_day.value_or(weekday(last_pay_date));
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
    if ((f == "weekly" || f == "biweekly") && (has_last || payday)) {
        Date pay = has_last ? next_payday(company, last->pay_date)
                            : today + days{numbers::pymod(*payday - weekday(today), 7)};
        auto period = period_for_payday(company, pay, f);
        return {period->first, period->second, pay};
    }
    long lag = 5;
    Date start;
    if (has_last) {
        Date end = last->period_end;
        lag = std::max<long>(0, (last->pay_date - end).count());
        start = end + days{1};
    } else if (f == "weekly" || f == "biweekly") {
        int wsd = workweek_day(company);
        start = today - days{numbers::pymod(weekday(today) - wsd, 7) + 7};
    } else if (f == "semimonthly") {
        year_month_day t{today};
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
        end = unsigned(s.day()) <= 15 ? Date(s.year() / s.month() / 15) : month_end(start);
    } else {
        end = month_end(start);
    }
    return {start, end, end + days{lag}};
}

std::vector<Piece> workweek_pieces(Date ps, Date pe, int workweek_start) {
    if (pe < ps)
        return {{ps, pe}};
    std::vector<Piece> pieces;
    Date first = ps;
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
        if (!inp.week_hours.empty()) {
            json arr;
            try {
                arr = stored_json::loads(inp.week_hours, 8);
            } catch (const std::invalid_argument&) {
                arr = nullptr; // unreadable text falls back to the two stored figures
            }
            if (arr.is_array() && !arr.empty()) {
                // an entry that is not a number sends the line back to the two stored figures,
                // like text that is not JSON: typed hours never stop a payroll
                std::vector<double> out;
                for (const auto& e : arr) {
                    if (e.is_null() || (e.is_string() && e.get_ref<const std::string&>().empty())) {
                        out.push_back(0.0);
                        continue;
                    }
                    auto v = numbers::read_number(e);
                    if (!v || !std::isfinite(*v)) {
                        out.clear();
                        break;
                    }
                    out.push_back(*v);
                }
                if (!out.empty())
                    return out;
            }
        }
        return {inp.hours_wk1 + inp.hours_wk2};
    }
    if (f == "biweekly")
        return {inp.hours_wk1, inp.hours_wk2};
    return {inp.hours_wk1};
}

std::vector<double> week_pieces(const Company& company, const std::set<int>& workdays, Date ps,
                                Date pe, double per_week, int workweek_start,
                                std::optional<Date> lo, std::optional<Date> hi) {
    double per_day = per_week / (workdays.empty() ? 1 : static_cast<double>(workdays.size()));
    std::vector<double> out;
    for (const auto& [first, last] : period_segments(company, ps, pe, workweek_start)) {
        long total = 0, counted = 0, n = 0;
        for (Date d = first; d <= last; d += days{1}) {
            ++total;
            if ((lo && d < *lo) || (hi && d > *hi))
                continue;
            ++counted;
            if (workdays.count(weekday(d)))
                ++n;
        }
        double hours = total >= 7 && counted == total ? per_week : std::min(per_week, per_day * n);
        out.push_back(rounding::half_even_on_binary(hours, 2));
    }
    return out;
}

} // namespace tw::engine

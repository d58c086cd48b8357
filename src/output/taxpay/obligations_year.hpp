// What one figuring of a year's obligations holds (`Year`): the employer, its calendar, the
// year's pay by payday and the growing list; the obligations of each kind and the words on pay
// before the program are figured on it. Used by output/taxpay's own files only.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/record.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"
#include "output/taxpay/sendby.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/row_numbers.hpp"
#include "taxes/taxpay/methods.hpp"

namespace tw::taxpay::detail {

using dates::Date;
using std::chrono::days;

inline constexpr const char* MONTHS[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// What a record may give besides its period, due date and amount; each empty or false one
// takes the kind's or the company's default.
struct Also {
    std::optional<Date> txp_end;
    bool with_return = false;
    std::string agency, kind_label, method, agency_name;
};

inline Also txp_at(Date txp_end, bool with_return = false) {
    Also a;
    a.txp_end = txp_end;
    a.with_return = with_return;
    return a;
}

// The kind of tax payment `key` names; std::invalid_argument for none.
const Kind& kind_of(const std::string& key);

// One computation of the year's obligations: the employer, its calendar and the growing list.
struct Year {
    Schedule& schedule;
    db::Connection& conn;
    const db::Row& company;
    int year;
    Date today;
    std::string extra; // the extra holidays text
    const std::vector<std::int64_t>& ids;
    reports::InScope scope;
    std::vector<Trigger> triggers;
    std::string nd_note;
    std::vector<Obligation> out;

    Year(Schedule& sc, int y, Date t, std::string ex)
        : schedule(sc), conn(sc.conn()), company(sc.company()), year(y), today(t),
          extra(std::move(ex)), ids(sc.ids()), scope(in(ids)) {
        read_days();
    }

    // The unrounded sums of each pay date of the year with a finished payroll, added up once
    // from the payrolls' own sums: every period of the year adds up its days from here.
    // `days_941` holds the paydays with pay lines and their Form 941 tax for the next-day rule.
    struct Day {
        Sums sums;
        double suta_wages = 0;
    };
    std::map<std::string, Day> days_of;
    std::vector<std::pair<std::string, double>> days_941;

    void read_days() {
        const auto [lo, hi] = paid_between(schedule.ledger(), fmt::format("{}-01-01", year),
                                           fmt::format("{}-12-31", year));
        for (auto it = lo; it != hi; ++it) {
            const RunTax& t = *it->tax;
            Day& d = days_of[it->pay_date];
            d.sums.ss += t.ss;
            d.sums.medicare += t.medicare;
            d.sums.fitw += t.fitw;
            d.sums.mi += t.mi;
            d.sums.uia += t.uia;
            d.sums.futa += t.futa;
            d.suta_wages += t.suta_wages;
            if (!t.has_liab)
                continue;
            if (days_941.empty() || days_941.back().first != it->pay_date)
                days_941.emplace_back(it->pay_date, 0.0);
            days_941.back().second += t.liab;
        }
        repaid_days();
    }

    // Wages repaid outside payroll in the year they were paid lower the social security and
    // Medicare owed (both shares, with Additional Medicare) and the unemployment tax on them, as
    // the returns of the month and quarter repaid in count them: the deposit of a payday of that
    // month (the next one, else the one before) takes them off, so no deposit is made of a day that
    // paid nothing.
    void repaid_days() {
        const auto repaid = corrections::same_year_cash(conn, ids, fmt::format("{}-01-01", year),
                                                        fmt::format("{}-12-31", year));
        if (repaid.empty())
            return;
        const double suta_rate =
            db::suta_rate_for(conn, company, db::Value{static_cast<std::int64_t>(year)});
        for (const auto& w : repaid) {
            const std::string month = w.paid_date.substr(0, 7);
            std::string day = w.paid_date;
            auto next = days_of.lower_bound(w.paid_date);
            if (next != days_of.end() && next->first.substr(0, 7) == month) {
                day = next->first;
            } else if (next != days_of.begin() && std::prev(next)->first.substr(0, 7) == month) {
                day = std::prev(next)->first;
            }
            const double fica = w.liability_941();
            Day& d = days_of[day];
            d.sums.ss -= rounding::r2(w.get("ss") + w.get("er_ss"));
            d.sums.medicare -=
                rounding::r2(w.get("medicare") + w.get("er_medicare") + w.get("addl_medicare"));
            d.sums.uia -= rounding::r2_times(w.get("suta_wages"), suta_rate);
            d.suta_wages -= w.get("suta_wages");
            for (auto& [payday, liab] : days_941)
                if (payday == day)
                    liab -= fica;
        }
    }

    // The sums of the days from `start` through `end` (dates of the year), each to the cent.
    Sums sums(const std::string& start, const std::string& end) const {
        Sums s;
        for (auto it = days_of.lower_bound(start); it != days_of.end() && it->first <= end; ++it) {
            const Sums& d = it->second.sums;
            s.ss += d.ss;
            s.medicare += d.medicare;
            s.fitw += d.fitw;
            s.mi += d.mi;
            s.uia += d.uia;
            s.futa += d.futa;
        }
        return rounded(s);
    }

    db::Params between(const std::string& start, const std::string& end) const {
        db::Params p = scope.params;
        p.emplace_back(start);
        p.emplace_back(end);
        return p;
    }

    // The pay dates of finished payrolls from `start` through `end`, in order.
    std::vector<std::string> paydays(const std::string& start, const std::string& end) const {
        std::vector<std::string> out_days;
        for (auto it = days_of.lower_bound(start); it != days_of.end() && it->first <= end; ++it)
            out_days.push_back(it->first);
        return out_days;
    }

    void add(const std::string& kind, std::string key, std::string label, Date start, Date end,
             Date due, std::map<std::string, double> parts, double amount,
             std::vector<std::string> notes = {}, Also also = {}) {
        const Kind& k = kind_of(kind);
        Obligation o;
        o.kind = kind;
        o.agency = also.agency.empty() ? k.agency : std::move(also.agency);
        o.kind_label = also.kind_label.empty() ? k.label : std::move(also.kind_label);
        o.period_key = std::move(key);
        o.period_label = std::move(label);
        o.period_start = dates::iso(start);
        o.period_end = dates::iso(end);
        o.txp_end = also.txp_end ? dates::iso(*also.txp_end) : o.period_end;
        const Date moved = next_business_day(due, extra);
        o.due_date = dates::iso(moved);
        o.parts = std::move(parts);
        o.amount = rounding::r2(amount);
        o.notes = std::move(notes);
        o.pay_with_return = also.with_return;
        o.method = also.method.empty() ? method_for(company, o.agency) : std::move(also.method);
        if (!also.agency_name.empty()) {
            o.agency_name = std::move(also.agency_name);
        } else {
            const auto name = AGENCY_NAMES.find(o.agency);
            o.agency_name = name == AGENCY_NAMES.end() ? o.agency : name->second;
        }
        o.days_left = (moved - today).count();
        o.send_by = dates::iso(taxpay::send_by(moved, o.method, o.agency, company, extra));
        out.push_back(std::move(o));
    }

    static std::map<std::string, double> parts941(const Sums& s) {
        return {{"ss", s.ss}, {"medicare", s.medicare}, {"fitw", s.fitw}};
    }

    // One deposit per payday, due by the semiweekly rule or, for the paydays a next-day
    // deposit took in, the business day after that trigger.
    void semi_items(const std::vector<std::string>& list, Date txp_q) {
        std::vector<std::pair<Date, bool>> due;
        for (const auto& d : list)
            due.emplace_back(semiweekly_due(dates::parse_date(d), extra), false);
        for (const auto& t : triggers) {
            const Date nd = add_business_days(dates::parse_date(t.payday), 1, extra);
            for (std::size_t i = 0; i < list.size(); ++i)
                if (t.since <= list[i] && list[i] <= t.payday)
                    due[i] = {std::min(due[i].first, nd), true};
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Date d = dates::parse_date(list[i]);
            const Sums s = sums(list[i], list[i]);
            add("941", list[i], "Payday " + list[i], d, d, due[i].first, parts941(s), s.q941(),
                due[i].second ? std::vector<std::string>{nd_note} : std::vector<std::string>{},
                txp_at(txp_q));
        }
    }

    // The FUTA wages of each quarter (finished payrolls and pay before the program on its
    // through date), each summed to four places as reports::futa_quarters sums them.
    std::array<double, 4> futa_wages() const {
        std::array<double, 4> wages{};
        for (int q = 1; q <= 4; ++q) {
            const auto [qs, qe] = reports::quarter_range(year, q);
            const auto [lo, hi] = paid_between(schedule.ledger(), qs, qe);
            for (auto it = lo; it != hi; ++it)
                wages[q - 1] += it->tax->futa_wages;
        }
        std::string sql = "SELECT ";
        db::Params params;
        for (int q = 1; q <= 4; ++q) {
            const auto [qs, qe] = reports::quarter_range(year, q);
            sql += fmt::format("{}COALESCE(SUM(CASE WHEN w.through_date BETWEEN ? AND ? THEN "
                               "w.futa_wages END),0) AS q{}",
                               q > 1 ? ", " : "", q);
            params.emplace_back(qs);
            params.emplace_back(qe);
        }
        params.insert(params.end(), scope.params.begin(), scope.params.end());
        params.emplace_back(reports::quarter_range(year, 1).first);
        params.emplace_back(reports::quarter_range(year, 4).second);
        const auto row = conn.query_one(sql + " FROM prior_wages w WHERE w.company_id " +
                                            scope.sql + " AND w.through_date BETWEEN ? AND ?",
                                        params);
        for (int q = 0; q < 4; ++q) {
            if (row)
                wages[q] += db::number_or_zero(*row, fmt::format("q{}", q + 1));
            wages[q] = rounding::half_even_on_binary(wages[q], 4);
        }
        reports::repaid_futa_wages(conn, ids, year, wages);
        return wages;
    }

    // Pay before this program entered as totals, by the month of its through date: the Form 941
    // tax, Michigan tax, FUTA wages and city tax (by city name) the returns count with the
    // paychecks. The old program's checks kept as past payrolls are finished payrolls already.
    struct Earlier {
        double liab = 0, mi = 0, futa_wages = 0;
        std::map<std::string, double> city;
    };
    std::map<std::string, Earlier> earlier; // "YYYY-MM"
    // The quarters whose Michigan tax of pay before this program was typed for the quarter as a
    // whole: its months' shares are figured by calendar days, not known.
    std::set<int> mi_by_quarter;

    void read_earlier() {
        mi_by_quarter = prior::quarters_typed_whole(conn, ids, year, "mi_tax");
        db::Params p = scope.params;
        p.emplace_back(fmt::format("{}-01-01", year));
        p.emplace_back(fmt::format("{}-12-31", year));
        for (const auto& row : conn.query(
                 "SELECT substr(w.through_date,1,7) AS m, COALESCE(w.city_name,'') AS city, "
                 "COALESCE(SUM(w.fit + w.ss + w.er_ss + w.medicare + w.er_medicare + "
                 "w.addl_medicare),0) AS liab, COALESCE(SUM(w.mi_tax),0) AS mi, "
                 "COALESCE(SUM(w.futa_wages),0) AS futa_wages, COALESCE(SUM(w.city_tax),0) AS ct "
                 "FROM prior_wages w WHERE w.company_id " +
                     scope.sql + " AND w.through_date BETWEEN ? AND ? GROUP BY m, city",
                 p)) {
            Earlier& e = earlier[row.text("m")];
            e.liab += db::number_or_zero(row, "liab");
            e.mi += db::number_or_zero(row, "mi");
            e.futa_wages += db::number_or_zero(row, "futa_wages");
            if (const std::string city = row.text("city"); !city.empty())
                e.city[city] += db::number_or_zero(row, "ct");
        }
    }

    // The earlier pay of the months from `first` through `last` (YYYY-MM-DD) added up.
    Earlier earlier_between(const std::string& first, const std::string& last) const {
        Earlier sum;
        for (auto it = earlier.lower_bound(first.substr(0, 7));
             it != earlier.end() && it->first <= last.substr(0, 7); ++it) {
            sum.liab += it->second.liab;
            sum.mi += it->second.mi;
            sum.futa_wages += it->second.futa_wages;
            for (const auto& [city, tax] : it->second.city)
                sum.city[city] += tax;
        }
        return sum;
    }

    void earlier_941_note(int q, std::size_t first_of_quarter);
    void earlier_mi_note(Obligation& o);
    void earlier_providers();
    void earlier_checks();
    std::map<std::string, double> entered_left; // by entered_for's key
    // What each company of the employer entered as its earlier provider's Michigan payments,
    // by period key: read once for the year, not once a period.
    std::map<std::int64_t, std::map<std::string, double>> mi_entered;
    const std::map<std::string, double>& mi_entered_of(std::int64_t company_id);
    std::optional<std::pair<std::string, double*>> entered_for(const Obligation& o);

    void form_941(const Thresholds& th);
    void form_940(const Thresholds& th);
    void michigan(const std::map<std::string, std::string>& f);
    void cities(const std::map<std::string, std::string>& f);
    void uia(const std::map<std::string, std::string>& f);
};

// Day `day` of the month after month `m` of `year` (a day past the end of a short month is its
// last day).
Date day_of_month_after(int year, int m, int day);

} // namespace tw::taxpay::detail

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/figures/totals.hpp"
#include "output/figures/uia_wages.hpp"
#include "output/taxpay/obligations_year.hpp"
#include "output/taxpay/settle.hpp"
#include "output/taxpay/taxpay.hpp"
#include "taxes/taxpay/deposit_due.hpp"
#include "taxes/taxpay/methods.hpp"

namespace tw::taxpay {

namespace {

using dates::Date;
using detail::MONTHS;
using detail::txp_at;
using detail::Year;
using std::chrono::days;

Date on(int y, unsigned m, unsigned d) {
    return Date(std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d});
}

// A due day of the month from the agency details: a whole number from 1 to 28 (the details page
// takes no other), else the default; a later day would not exist in February.
int due_day(const std::map<std::string, std::string>& f, const std::string& key, int fallback) {
    const auto it = f.find(key);
    if (it == f.end())
        return fallback;
    const std::string v = text::strip(it->second);
    if (v.empty() || v.find('_') != std::string::npos)
        return fallback;
    const auto n = numbers::read_int(v);
    return n && *n >= 1 && *n <= 28 ? int(*n) : fallback;
}

} // namespace

int month_due_day(const std::map<std::string, std::string>& f, const std::string& key,
                  int fallback) {
    const auto it = f.find(key);
    if (it == f.end())
        return fallback;
    const std::string v = text::strip(it->second);
    if (v.empty() || v.find('_') != std::string::npos)
        return fallback;
    const auto n = numbers::read_int(v);
    return n && *n >= 1 && *n <= 31 ? int(*n) : fallback;
}

namespace detail {

const Kind& kind_of(const std::string& key) {
    for (const Kind& k : KINDS)
        if (k.key == key)
            return k;
    throw std::invalid_argument("unknown tax payment kind " + key);
}

// Day `day` of the month after month `m` of `year` (a day past the end of a short month is its
// last day).
Date day_of_month_after(int year, int m, int day) {
    const auto [ny, nm] = next_month(year, m);
    return std::min(on(ny, unsigned(nm), unsigned(day)), month_end(ny, nm));
}

} // namespace detail

namespace {

using detail::day_of_month_after;

// A quarter's return is due the last day of the month after it.
Date quarter_return_due(int year, int q) {
    const auto [y, m] = next_month(year, 3 * q);
    return month_end(y, m);
}

} // namespace

namespace detail {

void Year::form_941(const Thresholds& th) {
    schedule.preload(year, days_941);
    bool semi = schedule.semiweekly(year);
    triggers = schedule.triggers(year, th.next_day);
    std::optional<Trigger> monthly_trigger;
    if (!semi && !triggers.empty())
        monthly_trigger = triggers.front();
    const bool by_check = method_for(company, "irs") == "check";

    for (int q = 1; q <= 4; ++q) {
        const std::size_t first_of_quarter = out.size();
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        const std::string qs = dates::iso(qs_d), qe = dates::iso(qe_d);
        const prior::Liability prev = q == 1 ? schedule.employer_quarter_liability(year - 1, 4)
                                             : schedule.employer_quarter_liability(year, q - 1);
        const Sums quarter = sums(qs, qe);
        const double cur = quarter.q941();
        const bool big = std::any_of(triggers.begin(), triggers.end(), [&](const Trigger& t) {
            return qs <= t.payday && t.payday <= qe;
        });
        const bool prev_small = prev.known && prev.amount < th.pay_with_return;
        const bool small = !big && (prev_small || (qe_d < today && cur < th.pay_with_return));
        // The TXP text names the first day of the quarter's last month.
        const Date txp_q = on(year, unsigned(3 * q), 1);
        if (by_check && small) {
            const std::string reason = prev_small ? "the previous quarter's tax was under " +
                                                        money::whole_dollars(th.pay_with_return)
                                                  : "the quarter is over and its tax was under " +
                                                        money::whole_dollars(th.pay_with_return);
            add("941", fmt::format("{}-Q{}", year, q),
                fmt::format("Q{} {} (pay with Form 941)", q, year), qs_d, qe_d,
                quarter_return_due(year, q), parts941(quarter), cur,
                {"You may pay this with Form 941 instead of depositing, because " + reason +
                 " and no day reached " + money::whole_dollars(th.next_day) +
                 " (Form 941 instructions, $2,500 rule)."},
                txp_at(txp_q, true));
            earlier_941_note(q, first_of_quarter);
            continue;
        }
        // A setting changed to semiweekly makes the quarters not yet filed so; those whose
        // return was marked filed keep the schedule they were filed on.
        if (semi || setting_semiweekly_in(conn, company, year, q)) {
            semi_items(paydays(qs, qe), txp_q);
            earlier_941_note(q, first_of_quarter);
            continue;
        }
        for (int m = 3 * q - 2; m <= 3 * q; ++m) {
            const auto [ms_d, me_d] = dates::month_bounds(year, m);
            const std::string ms = dates::iso(ms_d), me = dates::iso(me_d);
            if (monthly_trigger && ms <= monthly_trigger->payday && monthly_trigger->payday <= me) {
                const std::string dd = monthly_trigger->payday;
                const Date dd_d = dates::parse_date(dd);
                const Sums s = sums(ms, dd);
                add("941", fmt::format("{}-{:02d}-nd", year, m),
                    fmt::format("{} {} through {} (next-day rule)", MONTHS[m - 1], year, dd), ms_d,
                    dd_d, add_business_days(dd_d, 1, extra), parts941(s), s.q941(), {nd_note},
                    txp_at(txp_q));
                semi = true;
                semi_items(paydays(dates::iso(dd_d + days{1}), qe), txp_q);
                break;
            }
            const Sums s = sums(ms, me);
            add("941", fmt::format("{}-{:02d}", year, m), fmt::format("{} {}", MONTHS[m - 1], year),
                ms_d, me_d, day_of_month_after(year, m, 15), parts941(s), s.q941(), {},
                txp_at(txp_q));
        }
        earlier_941_note(q, first_of_quarter);
    }
}

// FUTA is deposited once what has built up since the last deposit is over the threshold; the
// fourth quarter takes whatever is left. The carry keeps its sign between quarters, so a
// quarter below zero (a correction) lowers what a later quarter owes instead of being lost.
void Year::form_940(const Thresholds& th) {
    std::array<double, 4> quarter{};
    try {
        quarter = reports::futa_quarters_of(conn, ids, year, futa_wages(), schedule.table(year));
        for (int q = 1; q <= 4; ++q)
            quarter[q - 1] =
                rounding::r2(quarter[q - 1] - schedule.deposits_before(year, q, "940"));
    } catch (const std::exception&) {
        // No Form 940 figures (say the year's table lacks the FUTA rate): the paychecks' FUTA.
        for (int q = 1; q <= 4; ++q) {
            const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
            quarter[q - 1] = sums(dates::iso(qs_d), dates::iso(qe_d)).futa;
        }
    }
    double carried = 0.0;
    int from = 1; // the first quarter the carried amount holds
    for (int q = 1; q <= 4; ++q) {
        carried = rounding::r2(carried + quarter[q - 1]);
        const bool over = carried > th.futa_deposit;
        if (!over && !(q == 4 && carried > 0.0))
            continue;
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        std::vector<std::string> notes;
        if (!over)
            notes.push_back(fmt::format("{} or less for the year so far: pay it with Form 940 or "
                                        "deposit it by the due date.",
                                        money::whole_dollars(th.futa_deposit)));
        // Form 940 counts pay before this program with the paychecks, and the deposits entered
        // with it as made: the payment is what is left of both.
        double deposited = 0;
        for (int k = from; k <= q; ++k)
            deposited += schedule.deposits_before(year, k, "940");
        const auto [fs, fe] = reports::quarter_range(year, from);
        const bool had_earlier = earlier_between(fs, dates::iso(qe_d)).futa_wages > 0.004;
        if (had_earlier)
            notes.push_back(fmt::format("This counts the FUTA on pay before Tallyworth together "
                                        "with the FUTA on the paychecks, as Form 940 does, less "
                                        "the {} of your earlier provider's FUTA deposits entered "
                                        "with pay before Tallyworth.",
                                        money::dollars(rounding::r2(deposited))));
        from = q + 1;
        add("940", fmt::format("{}-Q{}", year, q), fmt::format("FUTA through Q{} {}", q, year),
            qs_d, qe_d, quarter_return_due(year, q), {{"futa", carried}}, carried, std::move(notes),
            txp_at(on(year, 12, 1), !over));
        out.back().earlier = had_earlier;
        carried = 0.0;
    }
}

void Year::michigan(const std::map<std::string, std::string>& f) {
    const int day = due_day(f, "mi_due_day", 20);
    for (const MiPeriod& p : mi_periods(conn, company, year)) {
        std::string label;
        Date due;
        std::vector<std::string> notes;
        if (p.frequency == "annual") {
            label = fmt::format("Year {} (Form 5081)", year);
            due = on(year + 1, 2, 28);
            notes = {"Annual filer: paid with Form 5081."};
        } else if (p.frequency == "quarterly") {
            label = fmt::format("Q{} {}", p.n, year);
            due = day_of_month_after(year, 3 * p.n, day);
        } else {
            label = fmt::format("{} {}", MONTHS[p.n - 1], year);
            due = day_of_month_after(year, p.n, day);
        }
        const Sums s = sums(dates::iso(p.first), dates::iso(p.last));
        add("mi_wh", p.key, std::move(label), p.first, p.last, due, {{"mi", s.mi}}, s.mi,
            std::move(notes));
        earlier_mi_note(out.back());
    }
}

void Year::cities(const std::map<std::string, std::string>& f) {
    if (!company.has("feature_city_tax") || company.integer("feature_city_tax") == 0)
        return;
    // A city's own due day may be any day of the month (the details page takes 1 to 31); a
    // day past a short month's end is that month's last day.
    const int day = month_due_day(f, "city_due_day", 15);
    const auto saved = city_methods(conn, company.integer("id"));
    const auto mto = f.find("mi_mto_url");
    const std::string mto_url = mto == f.end() ? std::string() : mto->second;
    const std::string first = fmt::format("{}-01-01", year), last = fmt::format("{}-12-31", year);
    // The year's city sums from the payrolls' own, month by month and by city name within a
    // month.
    std::map<std::pair<std::string, std::string>, double> by_month;
    const auto [lo, hi] = schedule.paid(first, last);
    for (auto it = lo; it != hi; ++it)
        for (const auto& [city, tax] : it->tax->cities)
            by_month[{it->pay_date.substr(0, 7), city}] += tax;
    for (const auto& [month_city, tax] : by_month) {
        if (tax == 0.0)
            continue;
        const std::string& month = month_city.first;
        const auto m = numbers::read_int(month.substr(5, 2));
        if (month.size() != 7 || !m || *m < 1 || *m > 12)
            continue; // a pay date not in YYYY-MM-DD form names no month
        const int mi = int(*m);
        const std::string& city = month_city.second;
        const auto [ms_d, me_d] = dates::month_bounds(year, mi);
        const auto method = saved.find(city_key(city));
        Also also;
        also.agency = city_agency(city);
        also.method = method == saved.end() ? std::string("electronic") : method->second;
        std::string note;
        if (text::lower(text::strip(city)) == "detroit") {
            note = "Detroit city tax is paid to Michigan Treasury online (MTO, " + mto_url +
                   "), or by check with Form 5323. File Form 5321 by the end of February.";
        } else {
            note = fmt::format("{} city tax is paid to the City of {}, not to Michigan Treasury: "
                               "check the city's own due dates and forms.",
                               city, city);
            also.kind_label = fmt::format("City of {} income tax withheld", city);
            also.agency_name = fmt::format("City of {} (income tax)", city);
        }
        // Pay before this program withheld for the city in the month: its earlier provider
        // paid that with its own payrolls, so the payment leaves it out.
        std::vector<std::string> notes{note};
        if (const auto e = earlier.find(month); e != earlier.end())
            if (const auto c = e->second.city.find(city);
                c != e->second.city.end() && std::abs(c->second) >= 0.005)
                notes.push_back(fmt::format(
                    "Pay before Tallyworth this month withheld {} of {} city tax, which this "
                    "payment leaves out: your earlier provider pays it with its own payrolls; if "
                    "it didn't, pay it with this one.",
                    money::dollars(rounding::r2(c->second)), city));
        const bool had_earlier = notes.size() > 1;
        // The month's tax is due by the rule for a pay date in it, the one date every page
        // gives for a city.
        add("city", fmt::format("{}-{:02d}-{}", year, mi, city),
            fmt::format("{} {} - {}", MONTHS[mi - 1], year, city), ms_d, me_d,
            taxes::city_withholding_due(ms_d, day, extra).date, {{"city", rounding::r2(tax)}}, tax,
            std::move(notes), std::move(also));
        out.back().earlier = had_earlier;
    }
}

// Michigan UIA is paid with the quarter's report: the contributions the UIA 1028 says are due,
// pay before this program included (an earlier provider has normally paid none of them), else,
// with no taxable wages, the paychecks' own UIA tax. What the earlier provider did pay is
// recorded as paid toward it. A year without pay before this program up to the quarter's end
// has the report's figure in the paychecks' wages themselves, read without the report's
// person-by-person reading.
void Year::uia(const std::map<std::string, std::string>& f) {
    const int day = due_day(f, "uia_due_day", 25);
    const double rate = db::suta_rate_for(conn, company, db::Value{std::int64_t{year}});
    // The first quarter holding pay before this program: its entered rows or old-program checks.
    // A month that can't be read counts from the first quarter.
    const auto quarter_of = [](const std::string& iso) {
        const auto m = iso.size() >= 7 ? numbers::read_int(iso.substr(5, 2)) : std::nullopt;
        return m && *m >= 1 && *m <= 12 ? int(*m + 2) / 3 : 1;
    };
    int first_earlier = earlier.empty() ? 5 : quarter_of(earlier.begin()->first);
    const auto [lo, hi] =
        schedule.paid(fmt::format("{}-01-01", year), fmt::format("{}-12-31", year));
    for (auto it = lo; it != hi; ++it)
        if (it->imported) {
            first_earlier = std::min(first_earlier, quarter_of(it->pay_date));
            break;
        }
    std::array<reports::UiaQuarterDue, 4> report{};
    if (first_earlier <= 4)
        report = reports::uia_quarters_due(conn, company, year, rate);
    for (int q = 1; q <= 4; ++q) {
        const auto [qs_d, qe_d] = dates::quarter_bounds(year, q);
        const std::string qs = dates::iso(qs_d), qe = dates::iso(qe_d);
        reports::UiaQuarterDue due = report[std::size_t(q - 1)];
        // The rate of the quarter as its report figures it.
        const double rate_q = db::suta_rate_held(conn, company, year, qe);
        if (q < first_earlier) {
            double wages = 0.0;
            for (auto it = days_of.lower_bound(qs); it != days_of.end() && it->first <= qe; ++it)
                wages += it->second.suta_wages;
            due.taxable = rounding::r2(wages);
            due.contributions = rounding::r2_times(due.taxable, rate_q);
        }
        const double amount = due.taxable != 0.0 ? due.contributions : sums(qs, qe).uia;
        std::vector<std::string> notes{
            "File the quarterly wage/tax report in MiUI too (paper reports aren't accepted)."};
        if (due.earlier)
            notes.push_back(fmt::format(
                "The quarter's report counts pay before Tallyworth with the paychecks: {} of "
                "taxable wages ({} of them paid before Tallyworth) at {:.2f}% is {} due. UIA is "
                "paid with the quarter's report, so an earlier provider has normally paid none of "
                "it; record on this payment's page what it did pay.",
                money::dollars(due.taxable), money::dollars(due.earlier_taxable), rate * 100,
                money::dollars(amount)));
        add("uia", fmt::format("{}-Q{}", year, q), fmt::format("Q{} {}", q, year), qs_d, qe_d,
            day_of_month_after(year, 3 * q, day), {{"uia", amount}}, amount, std::move(notes));
        out.back().earlier = due.earlier;
    }
}

} // namespace detail

std::optional<Date> own_periods_from(const std::optional<Date>& first_own,
                                     const std::optional<Date>& earlier_last, Date today) {
    if (first_own)
        return first_own;
    // A quarter's through date left blank is its last day, which may be still to come.
    if (earlier_last)
        return std::min(*earlier_last, today) + std::chrono::days{1};
    return std::nullopt;
}

std::vector<Obligation> obligations(Schedule& schedule, int year, std::optional<Date> today,
                                    const std::map<std::string, std::string>* f) {
    db::Connection& conn = schedule.conn();
    const std::map<std::string, std::string> own =
        f ? std::map<std::string, std::string>{} : facts(conn);
    const auto& details = f ? *f : own;
    const auto ex = details.find("extra_holidays");
    Year y(schedule, year, today.value_or(dates::local_today()),
           ex == details.end() ? std::string() : ex->second);
    const Thresholds th = schedule.thresholds(year);
    y.nd_note = "$100,000 next-day deposit rule: the tax built up since the last deposit reached " +
                money::whole_dollars(th.next_day) +
                ", so it is due the next business day, and you are a semiweekly depositor from "
                "now on (change it in Company Setup > Taxes).";
    y.read_earlier();
    y.form_941(th);
    y.form_940(th);
    y.michigan(details);
    y.cities(details);
    y.uia(details);

    settle(conn, schedule.company(), y.out);
    y.earlier_providers();
    y.earlier_checks();
    std::stable_sort(y.out.begin(), y.out.end(), [](const Obligation& a, const Obligation& b) {
        return std::tie(a.due_date, a.agency, a.kind) < std::tie(b.due_date, b.agency, b.kind);
    });
    return std::move(y.out);
}

std::vector<Obligation> obligations(db::Connection& conn, const db::Row& company, int year,
                                    std::optional<Date> today,
                                    const std::map<std::string, std::string>* f) {
    Schedule schedule(conn, company, today);
    return obligations(schedule, year, today, f);
}

} // namespace tw::taxpay

#include "taxes/taxcalc.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::taxcalc {
namespace {

using numbers::number_or_zero;
using numbers::to_number;
using numbers::truthy;

// The entry under `key`, or nullptr; compares lengths first, as these maps are read per paycheck.
const json *find(const json &rec, std::string_view key) {
    if (!rec.is_object())
        return nullptr;
    for (const auto &[k, v] : rec.get_ref<const json::object_t &>())
        if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0)
            return &v;
    return nullptr;
}

// A value of a loose record, null when the record lacks it.
const json &get(const json &rec, std::string_view key) {
    static const json null_value;
    const json *v = find(rec, key);
    return v ? *v : null_value;
}

// A required entry of the tax table; a missing one is an error that reaches the caller.
const json &req(const json &rec, std::string_view key) {
    if (const json *v = find(rec, key))
        return *v;
    throw std::out_of_range("tax table has no " + std::string(key));
}

// A table entry read as a number.
double tnum(const json &section, std::string_view key) {
    return to_number(req(section, key));
}

bool is_set(const json &rec, const char *key) {
    return truthy(get(rec, key));
}

// Appends a key known to be new, without searching the map for it.
template <class V> void put(json &obj, const char *key, V &&value) {
    obj.get_ref<json::object_t &>().emplace_back(key, json(std::forward<V>(value)));
}

void require_periods(int periods) {
    if (periods == 0)
        throw std::invalid_argument("pay periods per year must not be 0");
}

// Text value of a record entry; empty for null.
std::string text_of(const json &v) {
    if (v.is_null())
        return "";
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

std::pair<double, double> wage_base_tax(double subject, double ytd, double base, double rate) {
    double room = std::max(0.0, base - ytd);
    double wages = r2(std::min(subject, room));
    return {wages, r2(wages * rate)};
}

std::string fmt(const char *pattern, double a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, a);
    return buf;
}

bool parse_iso_date(const std::string &s, std::chrono::year_month_day &out) {
    if (s.size() < 10)
        return false;
    std::string d = s.substr(0, 10);
    for (int i = 0; i < 10; ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9'))
            return false;
    }
    int y = std::atoi(d.substr(0, 4).c_str());
    unsigned m = static_cast<unsigned>(std::atoi(d.substr(5, 2).c_str()));
    unsigned day = static_cast<unsigned>(std::atoi(d.substr(8, 2).c_str()));
    out = std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m},
                                      std::chrono::day{day}};
    return out.ok() && y >= 1;
}

} // namespace

double r2(double x) {
    return money::r2(x);
}
double r4(double x) {
    return money::r4(x);
}

double r2(const json &x) {
    if (x.is_string()) {
        std::string r = numbers::round_text_half_up(text::strip(x.get<std::string>()), 2);
        return std::strtod(r.c_str(), nullptr);
    }
    return r2(to_number(x));
}

double r4(const json &x) {
    if (x.is_string()) {
        std::string r = numbers::round_text_half_up(text::strip(x.get<std::string>()), 4);
        return std::strtod(r.c_str(), nullptr);
    }
    return r4(to_number(x));
}

std::pair<double, double> split_overtime(const json &weekly_hours, double threshold) {
    if (!weekly_hours.is_array())
        throw std::invalid_argument("weekly hours must be a list");
    double regular = 0.0, overtime = 0.0;
    for (const auto &w : weekly_hours) {
        double h = truthy(w) ? to_number(w) : 0.0;
        regular += std::min(h, threshold);
        overtime += std::max(0.0, h - threshold);
    }
    return {r4(regular), r4(overtime)};
}

json GrossPay::to_json() const {
    json out = json::object();
    out["reg_hours"] = reg_hours;
    out["ot_hours"] = ot_hours;
    out["reg_pay"] = reg_pay;
    out["ot_pay"] = ot_pay;
    out["ot_premium"] = ot_premium;
    out["sick_pay"] = sick_pay;
    out["vac_pay"] = vac_pay;
    out["holiday_pay"] = holiday_pay;
    out["bonus"] = bonus;
    out["gross"] = gross;
    return out;
}

GrossPay gross_pay(double rate, const json &weekly_hours, double sick_hours, double vac_hours,
                   double holiday_hours, const json &bonus, double threshold, double multiplier,
                   const std::optional<json> &ot_hours) {
    auto [regular, overtime] = split_overtime(weekly_hours, threshold);
    if (ot_hours) {
        double total = regular + overtime;
        overtime = r4(std::min(std::max(0.0, to_number(*ot_hours)), total));
        regular = r4(total - overtime);
    }
    GrossPay g;
    g.reg_hours = regular;
    g.ot_hours = overtime;
    g.reg_pay = r2(regular * rate);
    g.ot_pay = r2(overtime * rate * multiplier);
    g.ot_premium = r2(overtime * rate * (multiplier - 1));
    g.sick_pay = r2(sick_hours * rate);
    g.vac_pay = r2(vac_hours * rate);
    g.holiday_pay = r2(holiday_hours * rate);
    g.bonus = truthy(bonus) ? r2(to_number(bonus)) : 0.0;
    g.gross = r2(g.reg_pay + g.ot_pay + g.sick_pay + g.vac_pay + g.holiday_pay + g.bonus);
    return g;
}

std::string schedule_key(const json &filing_status) {
    std::string s = filing_status.is_string() ? filing_status.get<std::string>() : "";
    if (s == "married_jointly" || s == "mfj" || s == "married")
        return "married_jointly";
    if (s == "head_of_household" || s == "hoh")
        return "head_of_household";
    return "single";
}

long count(const json &v) {
    if (!truthy(v))
        return 0;
    auto d = numbers::read_number(v);
    if (!d || !std::isfinite(*d))
        return 0;
    double t = std::trunc(*d);
    if (t <= 0)
        return 0;
    return t > 1e15 ? static_cast<long>(1e15) : static_cast<long>(t);
}

double annual_tax_from_schedule(double amount, const json &rows) {
    const json *chosen = &rows.at(0);
    for (const auto &row : rows)
        if (to_number(row.at(0)) <= amount)
            chosen = &row;
    const json &c = *chosen;
    return to_number(c.at(1)) + (amount - to_number(c.at(0))) * to_number(c.at(2));
}

double nra_addition(const json &w4, int periods, const json &tt) {
    if (!is_set(w4, "nra"))
        return 0.0;
    const json &fed = req(tt, "federal");
    const json &raw = get(fed, "nra_addition");
    static const json empty = json::object();
    const json &t = truthy(raw) ? raw : empty;
    std::string version = truthy(get(w4, "w4_version")) ? text_of(get(w4, "w4_version")) : "2020";
    const char *key =
        version == "pre2020" && t.contains("annual_pre2020") ? "annual_pre2020" : "annual";
    if (!t.contains(key))
        return 0.0;
    require_periods(periods);
    return to_number(req(t, key)) / periods;
}

std::pair<double, json> w4_step3(const json &w4, const json &tt) {
    double single = number_or_zero(get(w4, "step3"));
    bool has_keys = w4.is_object() && (w4.contains("w4_children") || w4.contains("w4_other_deps") ||
                                       w4.contains("w4_other_credits"));
    bool counts_zero = count(get(w4, "w4_children")) == 0 && count(get(w4, "w4_other_deps")) == 0 &&
                       number_or_zero(get(w4, "w4_other_credits")) == 0.0;
    json parts = json::object();
    if (!has_keys || (single != 0.0 && counts_zero)) {
        put(parts, "children", 0);
        put(parts, "other_deps", 0);
        put(parts, "child_amount", 0);
        put(parts, "other_amount", 0);
        put(parts, "children_total", 0.0);
        put(parts, "other_total", 0.0);
        put(parts, "other_credits", single);
        put(parts, "total", single);
        return {single, parts};
    }
    const json &raw = get(req(tt, "federal"), "dependent_credits");
    double child_amount = 0.0, other_amount = 0.0;
    if (truthy(raw)) {
        if (raw.contains("child_under_17"))
            child_amount = to_number(req(raw, "child_under_17"));
        if (raw.contains("other_dependent"))
            other_amount = to_number(req(raw, "other_dependent"));
    }
    long children = count(get(w4, "w4_children"));
    long others = count(get(w4, "w4_other_deps"));
    double credits = std::max(0.0, number_or_zero(get(w4, "w4_other_credits")));
    put(parts, "children", children);
    put(parts, "other_deps", others);
    put(parts, "child_amount", child_amount);
    put(parts, "other_amount", other_amount);
    double children_total = r2(children * child_amount);
    double other_total = r2(others * other_amount);
    double other_credits = r2(credits);
    double total = r2(children_total + other_total + other_credits);
    put(parts, "children_total", children_total);
    put(parts, "other_total", other_total);
    put(parts, "other_credits", other_credits);
    put(parts, "total", total);
    return {total, parts};
}

namespace {

std::pair<double, json> federal_pre2020(double, int periods, const json &w4, const json &tt,
                                        json ws) {
    const json &fed = req(tt, "federal");
    std::string status =
        truthy(get(w4, "w4_old_status")) ? text_of(get(w4, "w4_old_status")) : "single";
    const char *key = status == "married" ? "married_jointly" : "single";
    const json &av = get(fed, "pre2020_allowance_value");
    double allowance = truthy(av) ? to_number(av) : 0.0;
    if (allowance == 0.0)
        allowance = PRE2020_ALLOWANCE;
    put(ws, "form", "2019 or earlier");
    double a1 = ws["1a"].get<double>();
    double c1 = (a1 + nra_addition(w4, periods, tt)) * periods;
    put(ws, "1c", c1);
    long j1 = count(get(w4, "w4_allowances"));
    double k1 = j1 * allowance;
    double l1 = std::max(0.0, c1 - k1);
    put(ws, "1j", j1);
    put(ws, "1k", k1);
    put(ws, "1l", l1);
    put(ws, "1i", l1);
    const json &rows = req(req(req(fed, "brackets"), "standard"), key);
    double annual = annual_tax_from_schedule(l1, rows);
    put(ws, "2g", r2(annual));
    double h2 = annual / periods;
    put(ws, "2h", h2);
    put(ws, "3a", 0.0);
    put(ws, "step3", json{{"total", 0.0}});
    put(ws, "3b", 0.0);
    put(ws, "3c", h2);
    double a4 = number_or_zero(get(w4, "step4c"));
    put(ws, "4a", a4);
    double b4 = r2(h2 + a4);
    put(ws, "4b", b4);
    return {b4, std::move(ws)};
}

} // namespace

std::pair<double, json> federal_withholding(double taxable_wages, int periods, const json &w4,
                                            const json &tt) {
    const json &fed = req(tt, "federal");
    json ws = json::object();
    ws.get_ref<json::object_t &>().reserve(20);
    double a1 = r2(taxable_wages);
    put(ws, "1a", a1);
    put(ws, "1b", periods);
    if (is_set(w4, "fit_exempt")) {
        put(ws, "exempt", true);
        return {0.0, std::move(ws)};
    }
    std::string version = truthy(get(w4, "w4_version")) ? text_of(get(w4, "w4_version")) : "2020";
    require_periods(periods);
    if (version == "pre2020")
        return federal_pre2020(taxable_wages, periods, w4, tt, std::move(ws));

    std::string key = schedule_key(get(w4, "filing_status"));
    double nra = nra_addition(w4, periods, tt);
    double c1 = (a1 + nra) * periods;
    put(ws, "1c", c1);
    if (c1 != a1 * periods)
        put(ws, "nra_add", nra);
    double d1 = number_or_zero(get(w4, "step4a"));
    double e1 = c1 + d1;
    put(ws, "1d", d1);
    put(ws, "1e", e1);
    double f1 = number_or_zero(get(w4, "step4b"));
    put(ws, "1f", f1);
    const json &adj = req(fed, "step2_unchecked_adjustment");
    bool step2 = is_set(w4, "step2");
    double g1 =
        step2 ? 0.0 : to_number(req(adj, key == "married_jointly" ? "married_jointly" : "other"));
    put(ws, "1g", g1);
    double h1 = f1 + g1;
    put(ws, "1h", h1);
    double i1 = std::max(0.0, e1 - h1);
    put(ws, "1i", i1);
    const json &rows = req(req(req(fed, "brackets"), step2 ? "step2" : "standard"), key);
    double annual = annual_tax_from_schedule(i1, rows);
    put(ws, "2g", r2(annual));
    double h2 = annual / periods;
    put(ws, "2h", h2);
    auto [total, parts] = w4_step3(w4, tt);
    put(ws, "3a", total);
    put(ws, "step3", std::move(parts));
    double b3 = total / periods;
    put(ws, "3b", b3);
    double c3 = std::max(0.0, h2 - b3);
    put(ws, "3c", c3);
    double a4 = number_or_zero(get(w4, "step4c"));
    put(ws, "4a", a4);
    double b4 = r2(c3 + a4);
    put(ws, "4b", b4);
    return {b4, std::move(ws)};
}

double percent_extra(const json &gross, const json &pct) {
    double p = number_or_zero(pct);
    if (p > 0)
        return r2(to_number(gross) * p / 100.0);
    return 0.0;
}

std::pair<double, double> social_security(double ss_subject_wages, double ytd_ss_wages,
                                          const json &tt) {
    const json &fica = req(tt, "fica");
    return wage_base_tax(ss_subject_wages, ytd_ss_wages, tnum(fica, "ss_wage_base"),
                         tnum(fica, "ss_rate"));
}

MedicareTax medicare(double med_wages, double ytd_med_wages, const json &tt) {
    const json &fica = req(tt, "fica");
    MedicareTax m;
    m.employee = r2(med_wages * tnum(fica, "medicare_rate"));
    double threshold = tnum(fica, "addl_medicare_threshold");
    double before = std::max(0.0, ytd_med_wages - threshold);
    double after = std::max(0.0, ytd_med_wages + med_wages - threshold);
    m.additional = r2((after - before) * tnum(fica, "addl_medicare_rate"));
    m.employer = m.employee;
    return m;
}

std::pair<double, double> futa(double futa_subject, double ytd_futa_subject, const json &tt) {
    const json &f = req(tt, "futa");
    return wage_base_tax(futa_subject, ytd_futa_subject, tnum(f, "wage_base"), tnum(f, "rate"));
}

std::pair<double, double> suta(double suta_subject, double ytd_suta_subject, double rate,
                               double wage_base) {
    return wage_base_tax(suta_subject, ytd_suta_subject, wage_base, rate);
}

double michigan_withholding(double state_wages, int periods, const json &exemptions,
                            const json &additional, const json &tt, bool exempt) {
    if (exempt)
        return 0.0;
    const json &mi = req(tt, "michigan");
    require_periods(periods);
    double n = std::trunc(number_or_zero(exemptions));
    double allowance = n * tnum(mi, "exemption_amount") / periods;
    double taxable = std::max(0.0, state_wages - allowance);
    return r2(taxable * tnum(mi, "rate") + number_or_zero(additional));
}

double city_withholding(double city_wages, int periods, const std::string &city_name, bool resident,
                        const json &exemptions, const json &tt) {
    if (city_name.empty())
        return 0.0;
    const json &city = get(tt, "city");
    const json &cities = get(city, "cities");
    if (!cities.is_object())
        return 0.0;
    auto it = cities.find(city_name);
    if (it == cities.end())
        return 0.0;
    const json &entry = *it;
    double rate = to_number(req(entry, resident ? "resident" : "nonresident"));
    const json &ex = get(entry, "exemption");
    double per = ex.is_null() ? 0.0 : number_or_zero(ex);
    require_periods(periods);
    double n = std::trunc(number_or_zero(exemptions));
    double allowance = n * per / periods;
    return r2(std::max(0.0, city_wages - allowance) * rate);
}

double sick_min_rate(const json &tt) {
    double per = tnum(req(tt, "sick"), "hours_worked_per_hour_accrued");
    return per == 0.0 ? 0.0 : 1.0 / per;
}

double sick_accrual(double hours_worked, const json &tt, const json &rate) {
    bool empty = rate.is_null() || (rate.is_string() && rate.get<std::string>().empty());
    double r = empty ? sick_min_rate(tt) : to_number(rate);
    if (r == 0.0)
        return 0.0;
    return r4(hours_worked * r);
}

SickCaps sick_caps(const json &employee_count, const json &tt, const json &override_size) {
    const json &s = req(tt, "sick");
    double size = truthy(override_size) ? to_number(override_size) : to_number(employee_count);
    SickCaps c;
    c.small_employer = size <= tnum(s, "small_employer_max_employees");
    c.usage_cap = tnum(s, c.small_employer ? "small_usage_cap" : "large_usage_cap");
    c.carryover_cap = tnum(s, c.small_employer ? "small_carryover_cap" : "large_carryover_cap");
    return c;
}

double spread_share(const json &annual, const json &checks_before, const json &periods) {
    double a = number_or_zero(annual);
    double n = std::trunc(number_or_zero(periods));
    if (n < 1)
        n = 1;
    double k = std::max(0.0, std::trunc(number_or_zero(checks_before)));
    auto target = [&](double c) { return r4(a * std::min(c, n) / n); };
    return r4(target(k + 1) - target(k));
}

double vacation_accrual(const std::string &method, const json &rate, double hours_worked,
                        double current_balance, const json &max_balance, bool first_check_of_year,
                        const json &checks_before, const json &periods) {
    double acc = 0.0;
    if (method == "per_hour")
        acc = hours_worked * number_or_zero(rate);
    else if (method == "per_period")
        acc = number_or_zero(rate);
    else if (method == "annual")
        acc = first_check_of_year ? number_or_zero(rate) : 0.0;
    else if (method == "annual_spread")
        acc = spread_share(rate, checks_before, periods);
    bool has_max = !(max_balance.is_null() ||
                     (max_balance.is_string() && max_balance.get<std::string>().empty()));
    if (has_max)
        acc = std::max(0.0, std::min(acc, to_number(max_balance) - current_balance));
    return r4(acc);
}

double carry_over(double balance, const json &cap) {
    bool has_cap = !(cap.is_null() || (cap.is_string() && cap.get<std::string>().empty()));
    if (!has_cap)
        return std::max(0.0, balance);
    return std::max(0.0, std::min(balance, to_number(cap)));
}

double ceil_tenth(double x) {
    return std::ceil(numbers::py_round(x * 10, 6)) / 10;
}

json frontload_grant(const json &full_hours, const json &hire_date, int year,
                     const std::string &midyear_mode, const std::string &prorate_method) {
    using namespace std::chrono;
    double full = number_or_zero(full_hours);
    json g = json::object();
    g["hours"] = full;
    g["basis"] = "full";
    g["num"] = nullptr;
    g["den"] = nullptr;
    g["unit"] = nullptr;
    g["warning"] = nullptr;
    g["full_hours"] = full;
    g["label"] = "";
    year_month_day hire{};
    bool valid = truthy(hire_date) && hire_date.is_string() &&
                 parse_iso_date(hire_date.get<std::string>(), hire);
    if (!valid) {
        g["basis"] = "full_no_hire_date";
        g["warning"] = fmt("No valid hire date: full sick frontload of %.1f hours granted. Enter "
                           "the hire date if this employee should be prorated.",
                           full);
    } else if (midyear_mode == "prorate" && int(hire.year()) == year &&
               sys_days(hire) > sys_days(std::chrono::year{year} / January / 1)) {
        long n, d;
        if (prorate_method == "months") {
            n = 13 - static_cast<long>(unsigned(hire.month()));
            d = 12;
            g["unit"] = "months";
        } else {
            sys_days first = std::chrono::year{year} / January / 1;
            sys_days last = std::chrono::year{year} / December / 31;
            n = (last - sys_days(hire)).count() + 1;
            d = (last - first).count() + 1;
            g["unit"] = "days";
        }
        g["num"] = n;
        g["den"] = d;
        g["hours"] = ceil_tenth(full * n / d);
        g["basis"] = "prorated";
    }
    char buf[256];
    double hours = g["hours"].get<double>();
    if (g["basis"] == "prorated")
        std::snprintf(buf, sizeof buf, "Sick frontload: %.1f hrs (%ld of %ld %s)", hours,
                      g["num"].get<long>(), g["den"].get<long>(),
                      g["unit"].get<std::string>().c_str());
    else
        std::snprintf(buf, sizeof buf, "Sick frontload: %.1f hrs", hours);
    g["label"] = buf;
    return g;
}

} // namespace tw::taxcalc

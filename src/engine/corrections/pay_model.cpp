/*
 * Prices the hours of one finished check so that a change of hours can be turned into money.
 * pay_model gathers the terms once: rates, overtime rules, and the reasons why some kinds of hours
 * can't be changed. pay_for then turns a set of hours into pay by type, and type_rate gives the
 * price of a single hour from the same model. check_reproduces runs pay_for on the check's own
 * hours and compares the result with the pay on the line, so it shows whether differences priced
 * by this model can be relied on. The pay type text (ptype) picks the branch in all of them, so a
 * new pay type needs a branch in each.
 */
#include "engine/corrections/pay_model.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/rules/benefits.hpp"
#include "engine/rules/benefits_salary.hpp"
#include "store/row_numbers.hpp"
#include "taxes/tables/store.hpp"

namespace tw::corrections {

using rounding::r2;
using rounding::r4;

namespace {

constexpr const char* EXEMPT_NO_OT =
    "A salaried exempt employee isn't paid overtime, so overtime hours can't be added. Their "
    "salary doesn't change with hours: moving hours between regular, sick, vacation and holiday "
    "is $0.";
constexpr const char* PRORATED =
    "This check's salary was prorated for part of the pay period, so Tallyworth can't refigure "
    "its hours worked safely. Use Void & correct on that payroll instead.";
constexpr const char* MANY_WEEKS =
    "This check covers more than one workweek, and a salaried non-exempt employee's overtime "
    "depends on each week's own hours, so Tallyworth can't refigure the hours worked safely. Use "
    "Void & correct on that payroll instead (sick, vacation and holiday hours can still be "
    "moved: they are within the salary).";
constexpr const char* TIPS_BY_WEEK =
    "This check's tips were typed by workweek, so the tip credit was checked week by week; "
    "Tallyworth can't refigure its hours worked safely. Use Void & correct instead.";
constexpr const char* HOLIDAY_PREMIUM =
    "This check paid a holiday premium, which is credited against overtime by workweek, so "
    "Tallyworth can't refigure its hours worked safely. Use Void & correct instead (sick, "
    "vacation and holiday hours can still be moved).";
constexpr const char* VACATION_WEEKS =
    "This employee's vacation is kept in weeks, so vacation hours can't be corrected here. Use a "
    "leave adjustment on the employee's page, or Void & correct.";
constexpr const char* SALARY_NOT_REPRODUCED =
    "Tallyworth can't refigure this check from its hours (some of its hours were on another "
    "payroll in the same workweek). Use Void & correct on that payroll instead.";
constexpr const char* PAY_NOT_REPRODUCED =
    "Tallyworth can't refigure this check from its hours and rates (its pay was figured in a way "
    "that can't be split by the hour). Use Void & correct on that payroll instead, or ask your "
    "accountant.";

// Two amounts a cent apart are the same pay; two cents are not.
constexpr double SAME_PAY = 0.011;

// Returns a reference, not a copy: either into obj, which must outlive it, or to one shared null
// value when obj is not an object or lacks the key. Callers can test the type at once without
// checking for the key first.
const json& member(const json& obj, const char* key) {
    static const json none;
    if (!obj.is_object())
        return none;
    const auto it = obj.find(key);
    return it != obj.end() ? *it : none;
}

// A missing key, a null and a text all read as 0, so callers treat 0 as "not recorded" and put
// their default in its place.
double num(const json& obj, const char* key) {
    const json& v = member(obj, key);
    return v.is_number() ? v.get<double>() : 0.0;
}

// True for true and for a number other than 0; null, text and a missing member count as not set.
bool is_set(const json& v) {
    return (v.is_boolean() && v.get<bool>()) || (v.is_number() && v.get<double>() != 0);
}

// Gives a copy, so the result may be kept after the parent is gone; anything but an object becomes
// an empty object.
json object_member(const json& obj, const char* key) {
    const json& v = member(obj, key);
    return v.is_object() ? v : json::object();
}

// An employees row holding only the salary terms the salary rules read.
db::Row salary_terms(double per_period, const std::string& method, double hours_week) {
    // The column names are built once and shared by every row made here. The values below must
    // stay in the same order as these names.
    static const auto names = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"salary_per_period", "salary_method", "salary_hours_week"});
    return db::Row(names, {db::Value{per_period}, db::Value{method}, db::Value{hours_week}});
}

} // namespace

json check_table(db::Connection& conn, const CheckLine& line) {
    // The table the check was figured with, so a table installed since can't change what an
    // hour of the check was worth.
    if (line.tax_table_id)
        if (const auto row = taxtables::get_table(conn, *line.tax_table_id)) {
            // The reference points into row, so it is used only inside this block; returning it
            // copies the table out. A stored table whose data is not an object is passed over for
            // the one of the pay date.
            const json& data = member(*row, "data");
            if (data.is_object())
                return data;
        }
    return taxtables::table_for_date(conn, line.pay_date).data;
}

// The order of steps matters: mult and rate are set before the tipped rates are figured from them,
// and ptype before the sick rate, which only hourly and tipped checks take. An employee without a
// pay type is priced as hourly.
PayModel pay_model(db::Connection& conn, const db::Row& company, const CheckLine& line) {
    const json& d = line.detail;
    const json tt = check_table(conn, line);
    const json ot = object_member(tt, "overtime");
    PayModel m;
    m.mult = num(ot, "multiplier") != 0 ? num(ot, "multiplier") : 1.5;
    m.threshold = num(ot, "weekly_threshold_hours") != 0 ? num(ot, "weekly_threshold_hours") : 40.0;
    const db::Row emp = employee_row(conn, line.employee_id).value_or(db::Row());
    m.rate = line.rate;
    std::string pay_type = db::column_text(emp, "pay_type");
    if (pay_type.empty())
        pay_type = "hourly";
    m.bonus_nd = line.bonus_nd;
    const json& week_hours = member(d, "week_hours");
    // Counts the entries of week_hours; without a list, or with an empty one, the check is taken
    // as one workweek.
    m.weeks =
        week_hours.is_array() && !week_hours.empty() ? static_cast<int>(week_hours.size()) : 1;
    m.tips_cash = line.tips_cash;
    m.tips_charged = line.tips_charged;

    if (pay_type == "salary_exempt") {
        m.ptype = "exempt";
        m.no_ot = EXEMPT_NO_OT;
    } else if (pay_type == "salary_nonexempt") {
        m.ptype = "sal_ne";
        m.sn = object_member(d, "salary_nonexempt");
        const json prorate = object_member(d, "salary_prorate");
        const int periods = static_cast<int>(num(d, "periods"));
        m.periods = periods != 0 ? periods : 52;
        // The full period salary, before any proration, is what the salary rules are given; a line
        // with no proration record has only its own salary figure to offer.
        m.full_salary = num(prorate, "full") != 0 ? num(prorate, "full") : num(m.sn, "salary");
        // The check paid the bare salary with nothing on top for hours, so taking worked hours
        // away leaves no extra pay to refigure.
        if (num(m.sn, "extra_straight") == 0 && num(m.sn, "ot_premium") == 0)
            m.flat_ok = "decrease";
        // A proration marked as overridden doesn't block worked hours; the check then falls to the
        // test of its number of weeks.
        if (!prorate.empty() && is_set(member(prorate, "prorated")) &&
            !is_set(member(prorate, "override"))) {
            m.prorated = true;
            m.no_worked = PRORATED;
        } else if (m.weeks != 1) {
            m.no_worked = MANY_WEEKS;
        }
    } else if (db::column_text(emp, "min_wage_class") == "tipped" &&
               db::number_or_zero(company, "feature_tips") != 0) {
        m.ptype = "tipped";
        m.tip = engine::tipped_rates_at(tt, emp, m.rate, line.pay_date, m.mult);
        // A missing or null setting counts as on; only a stored 0 turns the top-up off.
        m.topup_on = !company.has("tip_topup") || company.is_null("tip_topup") ||
                     company.integer("tip_topup") != 0;
        const auto tips =
            conn.query_one("SELECT week_tips FROM run_inputs WHERE run_id=? AND employee_id=?",
                           {line.run_id, line.employee_id});
        if (tips) {
            // Blank text and an empty list both mean that no tips were typed by week, so neither
            // blocks the correction.
            const std::string typed = text::strip(tips->text("week_tips"));
            if (!typed.empty() && typed != "[]")
                m.no_worked = TIPS_BY_WEEK;
        }
    } else {
        m.ptype = "hourly";
    }

    if (m.ptype == "hourly" || m.ptype == "tipped") {
        const double full = benefits::required_rate(tt, "regular", "", "", line.pay_date).full;
        const double kept = num(d, "sick_rate");
        // The sick rate kept on the line wins. Without one it is the higher of the required full
        // rate and the check's rate: with a required 12.00, a rate of 10.00 gives 12.00 and a rate
        // of 15.00 stays 15.00. The tiny margin keeps rounding noise in equal rates from counting
        // as a difference.
        m.sick_rate = kept != 0 ? kept : (full > m.rate + 0.000000001 ? full : m.rate);
        if (line.hol_premium_pay != 0 || line.ot_credit != 0) {
            // With a premium but no overtime credit, changes that bring in no overtime stay
            // possible; once a credit was taken, none do. The reason set below replaces the one
            // about weekly tips when both apply.
            m.flat_ok = line.ot_credit != 0 ? "" : "no_ot";
            m.no_worked = HOLIDAY_PREMIUM;
        }
    }
    const json& vac_unit = member(d, "vac_unit");
    if (vac_unit.is_string() && vac_unit.get<std::string>() == "weeks")
        m.no_vac = VACATION_WEEKS;
    return m;
}

// Works on totals for the whole check and leaves every figure it doesn't set at 0. The overtime
// raise from a bonus is kept in regrate and premium, not in the overtime pay, so adding premium to
// the pay would count money twice.
PayFigures pay_for(const PayModel& m, const Hours& h) {
    PayFigures f;
    const double R = h[REG], O = h[OT], W = R + O;
    if (m.ptype == "exempt")
        return f; // an exempt salary doesn't change with hours
    if (m.ptype == "sal_ne") {
        // Worked hours can't be split here, so the line's own figures come back whatever hours are
        // passed in, and ot_hours stays 0.
        if (m.weeks != 1 || m.prorated) {
            f.pay[REG] = r2(num(m.sn, "salary") + num(m.sn, "extra_straight"));
            f.pay[OT] = f.premium = num(m.sn, "ot_premium");
            return f;
        }
        const json& method = member(m.sn, "method");
        const std::string how = method.is_string() && !method.get<std::string>().empty()
                                    ? method.get<std::string>()
                                    : "fixed";
        const double fixed = num(m.sn, "fixed") != 0 ? num(m.sn, "fixed") : 40.0;
        // All worked hours go in as a single workweek, which holds because checks of several weeks
        // returned above.
        const auto s = benefits::salary_nonexempt(salary_terms(m.full_salary, how, fixed), {W},
                                                  m.periods, false, m.mult, m.threshold);
        // The base is the salary the line recorded, while the rules above were given the full
        // period salary; only the extras come from the rules.
        f.pay[REG] = r2(num(m.sn, "salary") + s.extra_straight);
        f.pay[OT] = f.premium = s.ot_premium;
        f.ot_hours = s.ot_hours;
        return f;
    }
    f.pay[REG] = rounding::r2_times(R, m.rate);
    if (m.ptype == "tipped") {
        f.pay[OT] = engine::tipped_ot_pay(O, m.tip);
        f.premium = engine::tipped_ot_premium(O, m.tip, m.mult);
        // The credit taken on all worked hours must be covered by tips. A credit of 5.00 over 30
        // hours is 150.00; with 120.00 of cash and charged tips the top-up is 30.00, and with
        // 150.00 or more it is 0.
        if (m.topup_on && m.tip.credit > 0 && W > 0)
            f.topup = r2(
                std::max(0.0, rounding::r2_times(m.tip.credit, W) - m.tips_cash - m.tips_charged));
    } else {
        f.pay[OT] = rounding::r2_times(O, m.rate, m.mult);
        // Only the part above straight time: 5 overtime hours at 20.00 and 1.5 pay 150.00, of
        // which 50.00 is premium.
        f.premium = rounding::r2_times(O, m.rate, m.mult - 1);
    }
    f.pay[SICK] = rounding::r2_times(h[SICK], m.sick_rate);
    f.pay[VAC] = rounding::r2_times(h[VAC], m.rate);
    f.pay[HOL] = rounding::r2_times(h[HOL], m.rate);
    // The bonus is spread over all worked hours and only the extra half is owed on the overtime
    // ones. A 90.00 bonus with 40 regular and 5 overtime hours at 1.5 gives 0.5 × 90 × 5 / 45 =
    // 5.00. The test of W also keeps the division from meeting 0.
    if (m.bonus_nd != 0 && O > 0 && W > 0)
        f.regrate = rounding::exact(2, {m.mult - 1, m.bonus_nd, O}, {W});
    f.premium = r2(f.premium + f.regrate);
    return f;
}

std::optional<double> type_rate(const PayModel& m, std::size_t type) {
    if (m.ptype == "exempt")
        return std::nullopt;
    if (m.ptype == "sal_ne") {
        const double regular = num(m.sn, "regular_rate");
        if (type == REG)
            return regular;
        // At a regular rate of 30.00 and a multiplier of 1.5, one more overtime hour adds 15.00.
        if (type == OT)
            return rounding::r4_times(regular, m.mult - 1); // the straight time is in the salary
        return std::nullopt;
    }
    if (type == OT)
        return m.ptype == "tipped" ? m.tip.ot_cash : rounding::r4_times(m.rate, m.mult);
    if (type == SICK)
        return m.sick_rate;
    return m.rate;
}

std::string check_reproduces(const PayModel& m, const CheckLine& line) {
    const PayFigures f = pay_for(m, line.hours);
    if (m.ptype == "exempt")
        return {};
    if (m.ptype == "sal_ne") {
        // With worked hours already blocked there is nothing to prove; sick, vacation and holiday
        // hours lie within the salary and can still be moved.
        if (!m.no_worked.empty())
            return {};
        // The tolerance sits just above a cent because a difference of exactly one cent can come
        // out slightly larger than 0.01 in binary.
        const bool same =
            std::fabs(f.pay[OT] - num(m.sn, "ot_premium")) <= SAME_PAY &&
            std::fabs(f.pay[REG] - r2(num(m.sn, "salary") + num(m.sn, "extra_straight"))) <=
                SAME_PAY;
        return same ? std::string() : SALARY_NOT_REPRODUCED;
    }
    // The bonus raise is compared by itself since pay_for leaves it out of the overtime pay. Every
    // type must match on its own, so errors that cancel out in the total still fail.
    bool same = std::fabs(f.regrate - line.ot_regrate_pay) <= SAME_PAY;
    for (std::size_t i = 0; i < TYPES.size(); ++i)
        same = same && std::fabs(f.pay[i] - line.pay[i]) <= SAME_PAY;
    if (m.ptype == "tipped")
        same = same && std::fabs(f.topup - line.tip_topup) <= SAME_PAY;
    return same ? std::string() : PAY_NOT_REPRODUCED;
}

} // namespace tw::corrections

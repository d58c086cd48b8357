/*
 * Turns the finished state of a pay line into its stored record: a PayLine of plain figures and a
 * JSON detail that explains them. assemble_line copies the figures, works out the few that depend
 * on several of them, such as balances and the tips' part of social-security wages, and then
 * builds the detail in a set order. A first block of names is put in every detail, with null where
 * there is no value, and later names appear just when they apply. It empties several lists of the
 * state as it goes, so it has to be the last step on that state.
 */
#include "engine/line/detail.hpp"

#include <algorithm>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "timekeeping/certified/overtime.hpp"
#include "timekeeping/certified/prevailing.hpp"

namespace tw::engine {
namespace {

using rounding::r2;
using rounding::r4;

double column_number(const db::Row& row, std::string_view column) {
    if (!row.has(column))
        return 0.0;
    return numbers::number_or_zero(db::value_json(row[column]));
}

// An absent value is written as null and not left out, so a reader can tell "none" from 0 and
// still finds the name.
json opt(const std::optional<double>& v) {
    return v ? json(*v) : json(nullptr);
}

json opt(const std::optional<json>& v) {
    return v ? *v : json(nullptr);
}

json leave_json(const LeaveSummary& s) {
    return json{{"carry_in", s.carry_in},
                {"adjustments", s.adjustments},
                {"accrued", s.accrued},
                {"used", s.used},
                {"balance", s.balance}};
}

// A table figure keeps the form the table wrote it in: 40 or 40.0.
json table_number(const TableFigure& f) {
    // A whole value is written as an integer unless the table had it as a decimal. A value with a
    // fraction, such as 40.5, fails the cast-and-compare test and stays a decimal whatever the
    // flag says.
    if (!f.written_as_float && f.value == static_cast<double>(static_cast<std::int64_t>(f.value)))
        return json(static_cast<std::int64_t>(f.value));
    return json(f.value);
}

double owed_left(const TipTaxKind& k) {
    double sum = 0;
    for (const auto& o : k.owed)
        sum += o.left;
    return sum;
}

// Tip tax of one kind still to withhold from later checks; absent when nothing was owed or held.
void tip_left(json& detail, const char* key, const TipTaxKind& k) {
    // With 12.00 and 3.00 owed, 5.00 carried into this check and 2.00 newly held, 12.00 is left.
    // The name is written even when the result is 0, so a debt just paid off shows as 0 and not as
    // missing.
    if (k.held != 0.0 || !k.owed.empty())
        detail[key] = r2(owed_left(k) - k.carried + k.held);
}

} // namespace

// These are the names assemble_line puts in every detail, in the same order. A name added to or
// dropped from that block must change here too, along with the array's size; a size larger than
// the list would leave null pointers at the end.
const std::array<const char*, 35> DETAIL_FIXED_KEYS = {"deductions",
                                                       "fit_worksheet",
                                                       "warnings",
                                                       "garnish",
                                                       "deposits",
                                                       "sick_before",
                                                       "vac_before",
                                                       "periods",
                                                       "city_resident",
                                                       "sick_frontload",
                                                       "sick_cap",
                                                       "sick_cap_label",
                                                       "sick_size_note",
                                                       "vac_unit",
                                                       "vac_avg",
                                                       "vac_calc",
                                                       "vac_weeks_used",
                                                       "vac_weeks_in_effect",
                                                       "vac_step_note",
                                                       "vac_entitled",
                                                       "vac_days_used",
                                                       "vac_day_hours",
                                                       "block",
                                                       "sick_calc",
                                                       "sick_days_used",
                                                       "sick_rate",
                                                       "pay_type",
                                                       "holiday_premium",
                                                       "float_balance",
                                                       "birthday_balance",
                                                       "typed_ot",
                                                       "ot_by_week",
                                                       "week_hours",
                                                       "tt_mismatch",
                                                       "extra_withholding"};

// Returns the first entry of that type and does not add up several, so by_type must hold one total
// for each type. A type with no entry gives 0.
double by_type_amount(const LineState& st, std::string_view type) {
    for (const auto& [t, amount] : st.by_type)
        if (t == type)
            return r2(amount);
    return 0.0;
}

// The deduction, garnishment and deposit lists, the worksheet, the warnings and the tip carry are
// moved out of `st`, so the caller must not read them from it afterwards. Everything else is
// copied and stays usable.
LineResult assemble_line(const LineArgs& args, LineState& st) {
    // The detail takes the round's lists rather than copies: the record is the round's last step.
    LineResult out;
    PayLine& l = out.line;
    // the gross-pay record first, as the gross steps left it
    l.reg_hours = st.gp.reg_hours;
    l.ot_hours = st.gp.ot_hours;
    l.reg_pay = st.gp.reg_pay;
    l.ot_pay = st.gp.ot_pay;
    l.ot_premium = st.gp.ot_premium;
    l.sick_pay = st.gp.sick_pay;
    l.vac_pay = st.gp.vac_pay;
    l.holiday_pay = st.gp.holiday_pay;
    l.bonus = st.gp.bonus;
    l.gross = st.gp.gross;
    l.hol_work_hours = st.prem.hours;
    l.hol_premium_pay = st.prem.premium;
    l.ot_credit = st.prem.credit;
    l.addl_med_wages = st.addl_w;
    l.ot_regrate_pay = st.ot_regrate;
    l.ded_skipped = st.skipped;
    l.bonus_nd = st.bonus_nd;

    l.rate = column_number(st.emp, "hourly_rate");
    // Sick and holiday hours are taken as entered on the line, but vacation hours come from the
    // state, where they are already the hours to be paid even when vacation is kept in weeks.
    l.sick_hours = column_number(st.inp, "sick_hours");
    l.vac_hours = st.vac_pay_hours;
    l.holiday_hours = column_number(st.inp, "holiday_hours");
    l.ded_401k = by_type_amount(st, "pretax_401k");
    l.ded_125 = by_type_amount(st, "pretax_125");
    l.ded_post = by_type_amount(st, "posttax");
    l.ded_403b = by_type_amount(st, "pretax_403b");
    l.ded_simple = by_type_amount(st, "simple_ira");
    l.ded_roth401k = by_type_amount(st, "roth_401k");
    l.ded_roth403b = by_type_amount(st, "roth_403b");
    l.ded_hsa = by_type_amount(st, "hsa_pretax");
    l.garnish = by_type_amount(st, "garnish");
    l.fit_wages = st.fit_wages;
    l.ss_wages = st.ss_w;
    l.med_wages = st.fica_subj;
    l.state_wages = st.state_wages;
    // Without a city name the wages are stored as 0, whatever figure the state still holds, so no
    // city wages are recorded that belong to no city.
    l.city_wages = st.city_name.empty() ? 0.0 : st.city_wages;
    l.futa_subject = st.futa_subj;
    l.futa_wages = st.futa_w;
    l.suta_subject = st.suta_subj;
    l.suta_wages = st.suta_w;
    l.fit = st.fit;
    l.ss = st.ss;
    l.medicare = st.med;
    l.addl_medicare = st.addl;
    l.mi_tax = st.mi;
    l.city_tax = st.city;
    l.total_taxes = st.total_taxes;
    l.total_deductions = st.total_ded;
    l.net = st.net;
    // The employer owes its own share on this check's social-security wages, whatever the
    // employee's year-end cent allowance or a year-to-date figure already at the maximum.
    l.er_ss = rounding::r2_times(st.ss_w, st.tt->fica.ss_rate);
    l.er_medicare = st.er_med;
    l.futa = st.futa;
    l.suta = st.suta;
    l.sick_accrued = st.sick_acc;
    l.sick_used = st.sick_used;
    // A correction's hours come off like hours used, and a negative one gives hours back. From 20
    // hours, accruing 1.5, using 8 and correcting 2 leaves 11.5. The vacation balance below
    // follows the same rule.
    l.sick_balance = r4(st.sick_before.balance + st.sick_acc - st.sick_used - st.corr_sick);
    l.vac_accrued = st.vac_acc;
    l.vac_used = st.vac_used;
    l.vac_balance = r4(st.vac_before.balance + st.vac_acc - st.vac_used - st.corr_vac);
    l.dd_amount = st.dd_amt;
    // A net of zero or less stores no check amount, whatever the state holds.
    l.check_amount = st.net > 0 ? st.check_amt : 0.0;
    l.er_hsa = st.er_hsa;
    l.tips_cash = st.tips_cash;
    l.tips_charged = st.tips_charged;
    l.tip_topup = st.tip_topup;
    const double tips_all = r2(st.tips_cash + st.tips_charged);
    // The tips' part of the social-security wages, in proportion to their part of all wages
    // subject to the tax. If 600 of 1,000 is still under the yearly maximum and 200 of the 1,000
    // is tips, 120 counts as tips. The test for zero keeps the share from dividing by nothing, and
    // the minimum keeps it from exceeding the tips themselves.
    l.ss_tips = tips_all != 0.0 && st.fica_subj != 0.0
                    ? std::min(tips_all, rounding::r2_share(st.ss_w, tips_all, st.fica_subj))
                    : 0.0;
    l.uncoll_ss_tips = st.uncoll_ss;
    l.uncoll_med_tips = st.uncoll_med;
    l.uncoll_addl_tips = st.uncoll_addl;
    l.tip_fit_held = st.tip_fit.held;
    l.tip_fit_carried = st.tip_fit.carried;
    l.tip_mi_held = st.tip_mi.held;
    l.tip_mi_carried = st.tip_mi.carried;
    l.tip_city_held = st.tip_city.held;
    l.tip_city_carried = st.tip_city.carried;
    l.corr_pay = st.corr_pay;
    l.overpay_recovery = st.recovery;
    l.corr_ot_premium = st.corr_prem;
    l.reimburse = st.reimb ? st.reimb->total : 0.0;
    // Without a time bank these fields keep the defaults of a new PayLine.
    if (st.tbank) {
        l.tb_in = st.tbank->in;
        l.tb_in_hours = st.tbank->in_hours;
        l.tb_in_rate = st.tbank->in_rate;
        l.tb_out = st.tbank->out;
        l.tb_out_hours = st.tbank->out_hours;
    }
    l.fam_fica_exempt = st.fam_fica;
    l.fam_futa_exempt = st.fam_futa;
    l.fam_suta_exempt = st.fam_suta;
    l.pw_pay = st.pw.pw_pay;
    l.pw_cash = st.pw.pw_cash;

    json& d = out.detail;
    // Each name below is put once, in this order, into a record that starts empty: appended
    // rather than looked for among the names before it, as d[name] would.
    d = json::object();
    // The reference is taken after `d` becomes an object; assigning to `d` again would leave it
    // pointing at storage that is gone.
    auto& members = d.get_ref<json::object_t&>();
    members.reserve(64);
    // Nothing checks for a name already there: putting one twice would store two entries instead
    // of replacing the first.
    const auto put = [&members](const char* key, json value) {
        members.emplace_back(key, std::move(value));
    };
    put("deductions", std::move(st.ded_lines));
    put("fit_worksheet", std::move(st.ws));
    put("warnings", json(std::move(st.warnings)));
    put("garnish", std::move(st.g_lines));
    put("deposits", std::move(st.deposits));
    put("sick_before", leave_json(st.sick_before));
    put("vac_before", leave_json(st.vac_before));
    put("periods", st.periods);
    // An employee row without this column gives null, which is kept apart from a stored yes or no.
    put("city_resident",
        st.emp.has("city_resident") ? db::value_json(st.emp["city_resident"]) : json(nullptr));
    put("sick_frontload", opt(st.frontload));
    put("sick_cap", table_number(args.sick_pol.usage_cap));
    put("sick_cap_label", st.sick_cap_label);
    put("sick_size_note", st.size_note);
    put("vac_unit", st.in_weeks ? "weeks" : "hours");
    put("vac_avg", opt(st.vac_avg));
    put("vac_calc", st.vac_calc);
    // The three week fields mean something just when vacation is kept in weeks. For vacation in
    // hours they are blanked here, so a figure left in the state can't be mistaken for one that
    // was used.
    put("vac_weeks_used", st.in_weeks ? opt(st.vac_weeks_used) : json(nullptr));
    put("vac_weeks_in_effect", st.in_weeks ? opt(st.vac_weeks_eff) : json(nullptr));
    put("vac_step_note", st.in_weeks ? st.step_note : std::string());
    put("vac_entitled", opt(st.vac_entitled));
    put("vac_days_used", opt(st.vac_days_used));
    put("vac_day_hours", opt(st.vac_day_hours));
    put("block", st.block);
    put("sick_calc", st.sick_calc);
    put("sick_days_used", opt(st.sick_days_used));
    put("sick_rate", opt(st.sick_rate));
    put("pay_type", st.pay_type);
    put("holiday_premium", st.prem.detail);
    put("float_balance", opt(st.float_balance));
    put("birthday_balance", opt(st.birthday_balance));
    put("typed_ot", opt(st.typed_ot));
    put("ot_by_week", opt(st.ot_by_week));
    put("week_hours", st.weeks);
    // True when the tax table used is not the one for the exact year.
    put("tt_mismatch", !args.tt_info.exact_year);
    put("extra_withholding", json{{"fit_pct", st.fit_pct},
                                  {"fit_pct_amount", st.fit_pct_amt},
                                  {"mi_pct", st.mi_pct},
                                  {"mi_pct_amount", st.mi_pct_amt},
                                  {"basis", "gross"},
                                  {"gross", st.gross},
                                  {"capped", st.extra_capped}});

    // From here on a name is left out when it doesn't apply, so readers must test for it instead
    // of expecting null.
    if (st.reimb)
        put("reimburse", json{{"miles", st.reimb->miles},
                              {"rate", st.reimb->rate},
                              {"mileage", st.reimb->mileage},
                              {"other", st.reimb->other},
                              {"total", st.reimb->total},
                              {"note", st.reimb->note}});
    if (st.below_min)
        put("below_minimum", json{{"rate", st.below_min->rate},
                                  {"minimum", st.below_min->minimum},
                                  {"hours", st.below_min->hours},
                                  {"short", st.below_min->short_by},
                                  {"why", st.below_min->why}});
    if (!st.fam.note.empty())
        put("family", st.fam.note);
    // The credits are stored together with the rows they belong to; without rows neither name
    // appears.
    if (!st.pw.rows.empty()) {
        put("prevailing", st.pw.rows);
        put(certpay::KEPT_CREDITS, st.pw.credits);
    }
    if (!st.weighted_weeks.empty())
        put(certpay::WEIGHTED_WEEKS, st.weighted_weeks);
    // what the week's later checks count of this one: a bonus's share of each week, and a tipped
    // employee's hours at the cash wage and tip credit together
    if (!st.bonus_weeks.empty())
        put("bonus_weeks", st.bonus_weeks);
    if (st.tip_regular > 0)
        put("tip_regular", st.tip_regular);
    if (st.tbank) {
        const TimeBank& t = *st.tbank;
        put("time_bank", json{{"in", t.in},
                              {"in_hours", t.in_hours},
                              {"in_rate", t.in_rate},
                              {"out", t.out},
                              {"out_hours", t.out_hours},
                              {"before", t.before},
                              {"before_hours", t.before_hours},
                              {"after", t.after},
                              {"after_hours", t.after_hours},
                              {"why", t.why}});
    }
    // One figure that isn't 0 is enough to store both. They are needed to retrace the balances:
    // the balance before, plus accrued, less used, differs from the stored balance by exactly this
    // correction, apart from rounding.
    if (st.corr_sick != 0.0 || st.corr_vac != 0.0) {
        put("corr_sick", st.corr_sick);
        put("corr_vac", st.corr_vac);
    }
    if (!st.tip_carry.empty())
        put("tip_tax_carry", std::move(st.tip_carry));
    // These go through a lookup by name and not through `put`, which works on the same object;
    // each adds its name at the end when that kind of tax has something owed or held.
    tip_left(d, "tip_tax_left", st.tip_fit);
    tip_left(d, "tip_tax_left_mi", st.tip_mi);
    tip_left(d, "tip_tax_left_city", st.tip_city);

    if (!st.city_fix.empty()) {
        json links = json::array();
        for (const auto& link : st.city_fix)
            links.push_back(json{{"label", link.label}, {"url", link.url}});
        put("fix_links", std::move(links));
    }
    // Holds "ticked" or "block" as hour_checks set it, and is left out when no leave overlapped a
    // paid holiday in a way that blocks.
    if (st.leave_over_holiday)
        put("leave_over_holiday", *st.leave_over_holiday);
    // a holiday premium that doesn't count toward overtime raises the week's regular rate
    if (st.prem.noncreditable > 0)
        put("hol_noncred", st.prem.noncreditable);
    if (st.pr) {
        const SalaryProration& p = *st.pr;
        put("salary_prorate", json{{"full", p.full},
                                   {"amount", p.amount},
                                   {"prorated", p.prorated},
                                   {"num", p.num},
                                   {"den", p.den},
                                   {"reason", p.reason},
                                   {"text", p.text},
                                   {"override", p.override_}});
        // The same sentence is stored inside salary_prorate and under its own name, so a change to
        // one has to reach the other.
        put("salary_calc", p.text);
    }
    if (st.sal_ne && st.sn_detail.is_object() && !st.sn_detail.empty()) {
        json sn = json::object();
        // Copies just the names listed, and of those just the ones present, so other working
        // figures in sn_detail don't reach the stored record. A new figure meant to be kept has to
        // be added to this list.
        for (const char* k : {"salary", "extra_straight", "ot_premium", "ot_hours", "regular_rate",
                              "method", "fixed"})
            if (st.sn_detail.contains(k))
                sn[k] = st.sn_detail[k];
        put("salary_nonexempt", std::move(sn));
    }
    // The city's name travels beside the line and the detail, as neither of them holds it here.
    out.city_name = st.city_name;
    return out;
}

} // namespace tw::engine

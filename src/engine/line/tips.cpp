/*
 * Puts tips into a check's gross, tops the pay up when tips fall short of the tip credit, then
 * adds correction pay. tips_and_correction_pay drives it: it reads the typed tips, measures the
 * shortfall by workweek when weekly tips can be matched to hours and over the whole period
 * otherwise, and has shortfall_message explain the result. It adds to st.gp.gross, so the pay for
 * the hours must be there first.
 */
#include "engine/line/tips.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/workweeks.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

// printf's %g: the multiplier in its shortest form (1.5, 2).
std::string shortest_g(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

} // namespace

// No value means there are no usable weekly tips, and the caller falls back to the whole period;
// an empty list is still a value. One unreadable entry rejects the whole list instead of being
// skipped, which would shift the later weeks.
std::optional<std::vector<double>> read_week_tips(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const json list = json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return std::nullopt;
    std::vector<double> out;
    for (const auto& v : list) {
        // A blank entry counts as zero so that later entries keep their week: [120, null, 80]
        // gives 120, 0, 80.
        if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) {
            out.push_back(0.0);
            continue;
        }
        std::optional<double> x = v.is_boolean() ? std::nullopt : numbers::read_number(v);
        if (!x || !std::isfinite(*x))
            return std::nullopt;
        out.push_back(*x);
    }
    return out;
}

// Checks each piece by itself, so a good week cannot cover a bad one; charged tips are spread by
// hours. Credit 5, hours 20 and 20, charged tips 40, weekly tips 30 and 150: week one is short 100
// − 30 − 20 = 50 and week two nothing, though over the whole period the tips would cover the
// credit. hours_tip must not be zero, which the caller checks.
TipShortfall workweek_shortfall(double credit, double tips_charged, double hours_tip,
                                const std::vector<double>& week_tips,
                                const std::vector<double>& piece_hours,
                                const std::vector<std::string>& labels) {
    TipShortfall out;
    double sum = 0.0;
    for (std::size_t i = 0; i < piece_hours.size(); ++i) {
        const double h = piece_hours[i];
        // Each part exact at eight places; the sum is taken on its first nine.
        const double charged = rounding::exact(8, {tips_charged, h}, {hours_tip});
        const double typed = i < week_tips.size() ? week_tips[i] : 0.0;
        const double piece_short = std::max(0.0, rounding::exact(8, {credit, h}) - typed - charged);
        if (piece_short > 0.004) {
            sum += piece_short;
            out.weeks.push_back(i < labels.size() ? labels[i] : fmt::format("week {}", i + 1));
        }
    }
    out.amount = rounding::exact(2, {sum});
    return out;
}

// Comes out negative when the tips exceed the credit; the caller acts only on amounts above 0.004.
double period_shortfall(double credit, double hours_tip, double tips_cash, double tips_charged) {
    return r2(rounding::r2_times(credit, hours_tip) - tips_cash - tips_charged);
}

// Shows up to four decimals but at least two: 12.5000 becomes 12.50 and 12.3450 becomes 12.345.
std::string overtime_rate_text(double ot_cash) {
    std::string s = fmt::format("{:.4f}", ot_cash);
    const std::size_t dot = s.find('.');
    while (s.size() > dot + 3 && s.back() == '0')
        s.pop_back();
    return s;
}

// Picks one of three texts: top-up switched off, short workweeks named, or the whole period.
// period_shortfall yields no week labels, so an empty s.weeks selects the period text with its
// full sum.
std::string shortfall_message(const TipShortfall& s, bool topup_on, const TippedRates& tip,
                              double tips_cash, double tips_charged, double hours_tip,
                              double ot_hours, double multiplier) {
    if (!topup_on)
        return fmt::format("Minimum wage: cash wage plus tips is {} short of the full minimum "
                           "wage (${:.2f} an hour). Top-up is off in Company settings.",
                           money::dollars(s.amount), tip.full);
    std::string ot_note;
    if (ot_hours != 0.0)
        ot_note = fmt::format(
            " Overtime is handled separately and is not part of this amount: the {:.2f} overtime "
            "hours are paid at ${} an hour ({}x the {} regular rate, minus the same tip "
            "credit, 29 CFR 531.60).",
            ot_hours, overtime_rate_text(tip.ot_cash), shortest_g(multiplier),
            money::dollars(tip.regular));
    if (!s.weeks.empty()) {
        std::string labels;
        for (const auto& w : s.weeks)
            labels += (labels.empty() ? "" : ", ") + w;
        return fmt::format("Tip credit top-up: {} added. Tips did not cover the tip credit of "
                           "${:.2f} an hour (full minimum wage {} minus the {} cash "
                           "wage) in the workweek{} {}; minimum wage is checked for each "
                           "workweek.{}",
                           money::dollars(s.amount), tip.credit, money::dollars(tip.full),
                           money::dollars(tip.cash), s.weeks.size() == 1 ? "" : "s", labels,
                           ot_note);
    }
    return fmt::format("Tip credit top-up: {} added. Tips of {} did not cover the tip "
                       "credit taken for the hours worked: ${:.2f} an hour (full minimum wage "
                       "{} minus the {} cash wage) x {:.2f} hours = {}; the top-up "
                       "is the difference.{}",
                       money::dollars(s.amount), money::dollars(tips_cash + tips_charged),
                       tip.credit, money::dollars(tip.full), money::dollars(tip.cash), hours_tip,
                       money::dollars(rounding::r2_times(tip.credit, hours_tip)), ot_note);
}

namespace {

using db::column_text;

// A switch of the company: on when it holds anything but empty or 0.
bool is_on(const db::Row& row, std::string_view column, bool absent) {
    // `absent` answers for a missing or null column; text that is no number counts as on at the
    // end.
    if (!row.has(column) || row.is_null(column))
        return absent;
    const json v = db::value_json(row[column]);
    if (v.is_string() && v.get<std::string>().empty())
        return false;
    const std::optional<double> x = numbers::read_number(v);
    return x ? *x != 0.0 : true;
}

// The top-up is made unless the company turned it off: a whole number 0.
bool topup_on(const db::Row& company) {
    if (!company.has("tip_topup"))
        return true;
    return numbers::whole_number(db::value_json(company["tip_topup"])) != 0;
}

} // namespace

// Expects a gross without tips, as a second run on the same st.gp would add them again. With the
// tips feature off the tip amounts are zero, but correction pay is still handled.
void tips_and_correction_pay(const LineArgs& a, const RoundArgs& round, LineState& st) {
    st.tips_cash = st.tips_charged = st.tip_topup = 0.0;
    const bool tips_on = is_on(a.company, "feature_tips", false);
    if (tips_on) {
        st.tips_cash = r2(std::max(0.0, line_figure(st.inp, "tips_cash")));
        st.tips_charged = r2(std::max(0.0, line_figure(st.inp, "tips_charged")));
        double hours_tip = 0.0;
        for (double h : st.weeks)
            hours_tip += h;
        const std::optional<std::vector<double>> week_tips =
            read_week_tips(column_text(st.inp, "week_tips"));
        if (st.tipped && !st.bonus_run && !st.exempt && hours_tip > 0) {
            const TippedRates tip = tipped_rates(*st.tt_doc, st.emp, st.pay_date, st.ot.multiplier);
            TipShortfall s;
            if (tip.credit > 0) {
                std::vector<Piece> ww;
                const Date ps = dates::parse_date(column_text(a.run, "period_start"));
                const Date pe = dates::parse_date(column_text(a.run, "period_end"));
                if (week_tips)
                    ww = workweek_pieces(a.conn, a.company, ps, pe);
                // The weekly tips are usable when their count equals the period's workweek pieces
                // or reaches the size of st.weeks. The first case wins and takes hours split by
                // piece; the second pairs the tips with st.weeks directly. With 3 pieces and 2
                // weeks, 3 tips go the first way, 2 the second, and 1 falls to the period check.
                if (week_tips &&
                    (week_tips->size() == ww.size() || week_tips->size() >= st.weeks.size())) {
                    std::vector<Piece> pieces;
                    std::vector<double> piece_hours;
                    if (week_tips->size() == ww.size()) {
                        pieces = ww;
                        piece_hours = hours_by_piece(a.conn, a.company, a.run, st.emp, st.weeks,
                                                     pieces, st.ot_wk, a.cache);
                    } else {
                        pieces = period_segments(a.conn, a.company, ps, pe);
                        piece_hours = st.weeks;
                    }
                    std::vector<std::string> labels;
                    for (const auto& [from, to] : pieces)
                        labels.push_back(segment_label(from, to));
                    s = workweek_shortfall(tip.credit, st.tips_charged, hours_tip, *week_tips,
                                           piece_hours, labels);
                } else {
                    s.amount =
                        period_shortfall(tip.credit, hours_tip, st.tips_cash, st.tips_charged);
                }
            }
            // The message is pushed even when the top-up is off; st.tip_topup then stays zero and
            // gross gets no top-up.
            if (s.amount > 0.004) {
                const bool on = topup_on(a.company);
                if (on)
                    st.tip_topup = s.amount;
                st.warnings.push_back(shortfall_message(s, on, tip, st.tips_cash, st.tips_charged,
                                                        hours_tip, st.gp.ot_hours,
                                                        st.ot.multiplier));
            }
        }
        // Cash tips are counted in gross here, which is why total_taxes_and_tip_tax subtracts them
        // again to find the money in the check.
        if (st.tips_cash != 0.0 || st.tips_charged != 0.0 || st.tip_topup != 0.0)
            st.gp.gross = r2(st.gp.gross + st.tips_cash + st.tips_charged + st.tip_topup);
    }
    st.corr_pay = st.corr_prem = 0.0;
    // A bonus run takes no correction. Only corr_pay goes into gross below; corr_prem is just
    // recorded.
    if (!st.bonus_run && round.corr) {
        st.corr_pay = r2(round.corr->pay);
        st.corr_prem = r2(round.corr->ot_premium);
    }
    if (st.corr_pay != 0.0)
        st.gp.gross = r2(st.gp.gross + st.corr_pay);
}

} // namespace tw::engine

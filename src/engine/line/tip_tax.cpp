/*
 * Fits the taxes of a check with cash tips into the money the check itself pays, as cash tips
 * count in gross but are not paid out by it. total_taxes_and_tip_tax lowers the income taxes
 * first, recorded as held, then social security and Medicare, recorded as uncollected.
 * earlier_tip_tax goes the other way and adds what earlier checks still owe to this check's taxes,
 * as far as its room allows. Both work on the shared LineState, and the second needs the
 * total_taxes that the first leaves there.
 */
#include "engine/line/tip_tax.hpp"

#include <algorithm>
#include <utility>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/line_format.hpp"
#include "engine/rules/tip_tax.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

using rounding::r2;
namespace lf = line_format;

double total_of(const LineState& st) {
    return r2(st.fit + st.ss + st.med + st.addl + st.mi + st.city);
}

// Ties an income tax's key to the LineState members it works on. The member pointers let one loop
// read and write the tax and its tip record for each kind.
struct Kind {
    const char* key;
    double LineState::*tax;
    TipTaxKind LineState::*tip;
};
// The order matters twice: the shortfall is cut from, and the room given to, fit first, then mi,
// then city; and HELD and NAMES below are matched to these entries by index.
constexpr Kind KINDS[] = {{"fit", &LineState::fit, &LineState::tip_fit},
                          {"mi", &LineState::mi, &LineState::tip_mi},
                          {"city", &LineState::city, &LineState::tip_city}};

// The tip message's name of an income tax, and the label a later check's stub shows for it.
const char* held_name(const std::string& key) {
    return key == "fit" ? "federal" : key == "mi" ? "Michigan" : "city";
}

} // namespace

void total_taxes_and_tip_tax(const LineArgs&, const RoundArgs&, LineState& st) {
    st.total_taxes = total_of(st);
    // Cleared before the early returns, so a check without cash tips or without a shortfall keeps
    // no amounts from an earlier pass.
    st.uncoll_ss = st.uncoll_med = st.uncoll_addl = 0.0;
    st.tip_fit.held = st.tip_mi.held = st.tip_city.held = 0.0;
    if (st.tips_cash == 0.0)
        return;
    // What the taxes and deductions need beyond the money in the check, which is gross without the
    // cash tips. With gross 300, cash tips 250, taxes 60 and no deductions it is 60 − 50 = 10.
    double cash_short = r2(st.total_taxes + st.total_ded - (st.gross - st.tips_cash));
    if (!(cash_short > 0.004))
        return; // the check covers its taxes
    const double tips_all = r2(st.tips_cash + st.tips_charged);
    std::vector<std::pair<std::string, double>> lowered;
    for (const Kind& k : KINDS) {
        // A reference into st, so the cut below changes the state itself. With tax 30, all tips
        // 250 and gross 300 the tips' share is 25, but a shortfall of 10 limits the cut to 10 and
        // leaves a tax of 20.
        double& tax = st.*k.tax;
        // the tips' share of the tax, tax × tips / gross, exact
        const double cut = std::min(
            st.gross == 0.0 ? 0.0 : rounding::r2_share(tax, tips_all, st.gross), cash_short);
        if (!(cut > 0))
            continue;
        tax = r2(tax - cut);
        lowered.emplace_back(k.key, cut);
        cash_short = r2(cash_short - cut);
    }
    // Runs after the income taxes because it takes only the shortfall they left. The pairs hold
    // pointers, so writing through them reaches st although each pair is a copy.
    for (auto [tax, uncoll] : {std::pair{&st.ss, &st.uncoll_ss},
                               {&st.med, &st.uncoll_med},
                               {&st.addl, &st.uncoll_addl}}) {
        // the tips' share of FICA wages passes 1 when pre-tax deductions lower those wages
        // below the tips; the tax itself is the most that can go uncollected
        const double part =
            st.fica_subj == 0.0 ? 0.0 : rounding::r2_share(*tax, tips_all, st.fica_subj);
        const double cut = std::min({part, *tax, cash_short});
        if (cut > 0) {
            *uncoll = cut;
            *tax = r2(*tax - cut);
            cash_short = r2(cash_short - cut);
        }
    }
    st.total_taxes = total_of(st);
    for (const auto& [key, cut] : lowered)
        for (const Kind& k : KINDS)
            if (key == k.key)
                (st.*k.tip).held = r2(cut);

    std::vector<std::string> said;
    if (!lowered.empty()) {
        double sum = 0.0;
        std::vector<std::string> each;
        for (const auto& [key, cut] : lowered) {
            sum += cut;
            each.push_back(lf::cformat("%s %s", held_name(key), money::dollars(cut).c_str()));
        }
        said.push_back(lf::cformat("Income tax on the tips was lowered by %s (%s).",
                                   money::dollars(sum).c_str(), text::join(each, ", ").c_str()));
    }
    static const std::pair<const char*, const char*> HELD[] = {{"federal", "Income tax on tips"},
                                                               {"Michigan", "Michigan tax on tips"},
                                                               {"city", "City tax on tips"}};
    std::vector<std::string> held_txt, labels;
    for (std::size_t i = 0; i < 3; ++i) {
        const double amount = (st.*KINDS[i].tip).held;
        if (amount != 0.0) {
            held_txt.push_back(lf::cformat("%s %s", HELD[i].first, money::dollars(amount).c_str()));
            labels.push_back(HELD[i].second);
        }
    }
    if (!held_txt.empty())
        said.push_back(lf::cformat(
            "The %s %s taken from the next paychecks in %s that have room (shown on the stub as "
            "%s from %s check); what isn't withheld by December 31 isn't collected, and the "
            "employee pays it with their tax return.",
            text::join(held_txt, " and the ").c_str(), held_txt.size() == 1 ? "is" : "are",
            st.pay_date.substr(0, 4).c_str(), text::join(labels, " / ").c_str(),
            mmdd(st.pay_date).c_str()));
    std::vector<std::string> parts;
    if (st.uncoll_ss != 0.0)
        parts.push_back(lf::cformat("social security %s (W-2 box 12 code A)",
                                    money::dollars(st.uncoll_ss).c_str()));
    if (st.uncoll_med != 0.0)
        parts.push_back(
            lf::cformat("Medicare %s (W-2 box 12 code B)", money::dollars(st.uncoll_med).c_str()));
    if (st.uncoll_addl != 0.0)
        parts.push_back(lf::cformat(
            "Additional Medicare %s (not on the W-2; the employee figures it on Form 8959)",
            money::dollars(st.uncoll_addl).c_str()));
    if (!parts.empty())
        said.push_back("Not collected: " + text::join(parts, ", ") +
                       ". Form 941 line 9 subtracts this, and the employee pays it with their "
                       "tax return.");
    else if (!lowered.empty())
        said.push_back("Social security and Medicare on the tips were withheld in full.");
    if (!said.empty())
        st.warnings.push_back("Tips: the check is too small to cover the tax on the cash tips. " +
                              text::join(said, " "));
    // total_withheld has to follow the lowered st.fit. The early returns above skip this, as
    // st.fit is unchanged there.
    if (!st.ws.is_object())
        st.ws = json::object();
    st.ws["total_withheld"] = st.fit;
}

// Asks `owed` for each kind, withholds what fits, then writes one message per kind that owes. It
// adds to st.fit, st.mi and st.city, so a second run on the same taxes would add the carried
// amounts twice. When nothing is owed it returns with only the tip records reset.
void earlier_tip_tax_from(const TipOwedLookup& owed, LineState& st) {
    st.tip_carry = json::array();
    for (const Kind& k : KINDS) {
        (st.*k.tip).carried = 0.0;
        (st.*k.tip).owed.clear();
    }
    // An exempt employee's kind is not looked up, so its list stays empty and it is neither
    // withheld nor mentioned.
    if (!db::flag(st.emp, "fit_exempt"))
        st.tip_fit.owed = owed("fit", "");
    if (!db::flag(st.emp, "mi_exempt"))
        st.tip_mi.owed = owed("mi", "");
    if (!st.city_name.empty())
        st.tip_city.owed = owed("city", st.city_name);
    if (st.tip_fit.owed.empty() && st.tip_mi.owed.empty() && st.tip_city.owed.empty())
        return;
    // the pay left after this check's own taxes and pre-tax deductions; court orders and
    // after-tax deductions come after the tax
    double room = r2(st.gross - st.tips_cash - st.total_taxes - st.total_ded);
    // Room is shared by the kinds and shrinks with each take. With room 40 and fit entries of 25
    // and 30, the first gives 25, the second 15, and mi and city get nothing.
    for (const Kind& k : KINDS) {
        TipTaxKind& tip = st.*k.tip;
        for (const TipOwed& o : tip.owed) {
            const double take = r2(std::min(o.left, std::max(0.0, room)));
            if (!(take > 0))
                break;
            // One record per earlier entry drawn on. A record without a kind means fit, which the
            // message loop below relies on.
            json rec = {{"run_id", o.run_id}, {"pay_date", o.pay_date}, {"amount", take}};
            if (std::string(k.key) != "fit")
                rec["kind"] = k.key;
            st.tip_carry.push_back(std::move(rec));
            tip.carried = r2(tip.carried + take);
            room = r2(room - take);
        }
    }
    if (st.tip_fit.carried != 0.0) {
        st.fit = r2(st.fit + st.tip_fit.carried);
        if (!st.ws.is_object())
            st.ws = json::object();
        st.ws["total_withheld"] = st.fit;
    }
    st.mi = r2(st.mi + st.tip_mi.carried);
    st.city = r2(st.city + st.tip_city.carried);
    st.total_taxes = total_of(st);
    static const char* const NAMES[] = {"Income tax", "Michigan income tax", "City income tax"};
    for (std::size_t i = 0; i < 3; ++i) {
        const TipTaxKind& tip = st.*KINDS[i].tip;
        if (tip.owed.empty())
            continue;
        std::vector<std::string> took;
        for (const auto& rec : st.tip_carry) {
            const std::string kind = rec.contains("kind") ? rec["kind"].get<std::string>() : "fit";
            if (kind == KINDS[i].key)
                took.push_back(lf::cformat("%s from the %s check withheld",
                                           money::dollars(rec["amount"].get<double>()).c_str(),
                                           mmdd(rec["pay_date"].get<std::string>()).c_str()));
        }
        // Owed minus taken: entries of 25 and 30 with 40 carried leave 15, which the message
        // announces for later checks.
        double sum_left = 0.0;
        for (const TipOwed& o : tip.owed)
            sum_left += o.left;
        const double left_owed = r2(sum_left - tip.carried);
        const std::string ending =
            left_owed > 0.004
                ? lf::cformat(". %s is still to withhold from later checks in %s.",
                              money::dollars(left_owed).c_str(), st.pay_date.substr(0, 4).c_str())
                : std::string(".");
        st.warnings.push_back(
            std::string(NAMES[i]) + " on tips held back on earlier checks: " +
            (took.empty() ? std::string("nothing withheld (this check has no room after its own "
                                        "taxes and deductions)")
                          : text::join(took, "; ")) +
            ending);
    }
}

void earlier_tip_tax(const LineArgs& a, const RoundArgs&, LineState& st) {
    const std::int64_t emp_id = lf::id_of(a.emp);
    std::optional<std::int64_t> run_id;
    if (a.run.has("id") && !a.run.is_null("id"))
        run_id = a.run.integer("id");
    // The set of holders read ahead holds only for the run and pay date it was read for. When both
    // match, an employee outside the set owes nothing and costs no query; when either differs, the
    // query is made.
    earlier_tip_tax_from(
        [&](const std::string& kind, const std::string& city) {
            // read once for the payroll: who held any back this year before it
            if (a.reads && run_id == a.reads->run_id && st.pay_date == a.reads->pay_date &&
                !a.reads->tip_tax_holders.contains(emp_id))
                return std::vector<TipOwed>{};
            return tip_tax_owed(a.conn, emp_id, st.pay_date, run_id, kind, city);
        },
        st);
}

} // namespace tw::engine

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/prior/prior.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"
#include "output/taxpay/obligations_year.hpp"
#include "output/taxpay/settle.hpp"
#include "output/taxpay/taxpay.hpp"

namespace tw::taxpay {

namespace detail {

// Says, on the last Form 941 payment of a quarter that holds pay before this program, how its
// return differs from the quarter's payments: they are the paychecks' tax alone, since an earlier
// provider deposits the tax of its own payrolls, while the return also counts that pay's tax and
// the deposits entered for it (line 13).
void Year::earlier_941_note(int q, std::size_t first_of_quarter) {
    if (out.size() <= first_of_quarter)
        return;
    // The last payment of the quarter that owes anything shows it, else the last one.
    std::size_t at = out.size() - 1;
    for (std::size_t i = out.size(); i-- > first_of_quarter;)
        if (out[i].amount > 0) {
            at = i;
            break;
        }
    const auto [qs, qe] = reports::quarter_range(year, q);
    const double tax = rounding::r2(earlier_between(qs, qe).liab);
    if (std::abs(tax) < 0.005)
        return;
    const double deposited = schedule.deposits_before(year, q, "941");
    const double gap = rounding::r2(tax - deposited);
    const std::string head =
        fmt::format("Q{} {}'s Form 941 also counts {} of tax on pay before Tallyworth", q, year,
                    money::dollars(tax));
    const std::string alone = "the quarter's payments here are Tallyworth's paychecks alone";
    std::string note;
    if (std::abs(gap) < 0.005)
        note = fmt::format("{}, and the {} your earlier provider deposited for it (entered with "
                           "pay before Tallyworth) on line 13, so {}.",
                           head, money::dollars(deposited), alone);
    else if (gap > 0)
        note = fmt::format("{}, but only {} of your earlier provider's deposits is entered with "
                           "pay before Tallyworth (line 13), so the return shows {} more due "
                           "than {}: enter what it deposited, or pay the rest if it wasn't "
                           "deposited.",
                           head, money::dollars(deposited), money::dollars(gap),
                           "these payments, which are Tallyworth's paychecks alone");
    else
        note = fmt::format("{}, and {} of your earlier provider's deposits is entered with pay "
                           "before Tallyworth (line 13), {} more than that tax, which counts as "
                           "paid toward the quarter's payments here: check the deposits entered.",
                           head, money::dollars(deposited), money::dollars(-gap));
    out[at].notes.push_back(std::move(note));
    out[at].earlier = true;
}

// Says how a Michigan withholding return of a period holding pay before this program differs
// from its payment: the payment is the paychecks' tax alone, since an earlier provider pays the
// tax of its own payrolls, while the return also counts that pay's tax and what the earlier
// provider is entered as having paid for it. A month whose earlier pay is known only as part of
// its quarter's total is compared as the quarter: its share was figured by calendar days, so no
// difference of its own is told.
void Year::earlier_mi_note(Obligation& o) {
    if (std::abs(rounding::r2(earlier_between(o.period_start, o.period_end).mi)) < 0.005)
        return;
    const bool annual = o.period_key.size() == 4;
    const bool by_quarter = o.period_key.find("-Q") != std::string::npos;
    const int month_q = annual || by_quarter ? 0 : dates::quarter_of(o.period_start);
    const bool as_quarter = month_q != 0 && mi_by_quarter.count(month_q) != 0;
    std::string first = o.period_start, last = o.period_end;
    // The periods the earlier provider's payments may be entered under, as the returns read them.
    std::vector<std::string> keys{o.period_key};
    std::vector<std::string> asked{o.period_key}; // the periods that must be entered
    if (annual) {
        keys.clear();
        asked.clear();
        for (int n = 1; n <= 4; ++n)
            asked.push_back(prior::mi_key(year, n, "quarter"));
        for (int m = 1; m <= 12; ++m)
            keys.push_back(prior::mi_key(year, m, "month"));
        keys.insert(keys.end(), asked.begin(), asked.end());
    } else if (by_quarter) {
        const int q = o.period_key.back() - '0';
        for (int m = 3 * q - 2; m <= 3 * q; ++m)
            keys.push_back(prior::mi_key(year, m, "month"));
    } else if (as_quarter) {
        keys = {prior::mi_key(year, month_q, "quarter")};
        asked.clear();
        for (int m = 3 * month_q - 2; m <= 3 * month_q; ++m) {
            keys.push_back(prior::mi_key(year, m, "month"));
            asked.push_back(keys.back());
        }
        const auto [qs, qe] = dates::quarter_bounds(year, month_q);
        first = dates::iso(qs);
        last = dates::iso(qe);
    }
    const double tax = rounding::r2(earlier_between(first, last).mi);
    double paid = 0;
    bool missing = false;
    for (const std::int64_t id : ids) {
        const auto& saved = mi_entered_of(id);
        double of_company = 0;
        for (const auto& k : keys)
            if (const auto at = saved.find(k); at != saved.end())
                of_company += at->second;
        paid += rounding::r2(of_company);
    }
    for (const auto& c : reports::group_companies(conn, ids))
        missing = missing || !prior::mi_paid_missing(conn, c, asked).empty();
    paid = rounding::r2(paid);
    const std::string form = annual ? "Form 5081" : "Form 5080";
    const std::string head =
        as_quarter
            ? fmt::format("Pay before Tallyworth was entered by quarter for Q{} {}, so its months "
                          "are known only together and are compared as the quarter: the Forms "
                          "5080 of {} to {} {} also count {} of Michigan tax withheld from it",
                          month_q, year, MONTHS[3 * month_q - 3], MONTHS[3 * month_q - 1], year,
                          money::dollars(tax))
            : fmt::format("The {} of {} also counts {} of Michigan tax withheld from pay before "
                          "Tallyworth",
                          form, o.period_label, money::dollars(tax));
    // The words of one return, or of the three months' returns of the quarter.
    const std::string alone = as_quarter
                                  ? "these months' payments, which are Tallyworth's paychecks alone"
                                  : "this payment, which is Tallyworth's paychecks alone";
    const std::string for_it = as_quarter ? "for those months" : "for it";
    const std::string also_for = as_quarter ? " for those months" : "";
    const std::string balance = as_quarter ? "the quarter's balance" : "the return's balance";
    const std::string shows = as_quarter ? "the quarter's returns show" : "the return shows";
    const std::string counts = as_quarter ? "the returns count" : "the return counts";
    const double gap = rounding::r2(tax - paid);
    std::string note;
    if (missing)
        note = fmt::format("{}, and what your earlier provider paid {} isn't entered yet, so {} "
                           "can't be told from {}: enter it with pay before Tallyworth, which {} "
                           "as paid.",
                           head, for_it, balance, alone, counts);
    else if (std::abs(gap) < 0.005)
        note = fmt::format("{}, and the {} your earlier provider paid {} (entered with pay before "
                           "Tallyworth) as paid, so {} is {}.",
                           head, money::dollars(paid), for_it, balance, alone);
    else if (gap > 0)
        note = fmt::format("{}, but only {} is entered as paid by your earlier provider{}, so {} "
                           "{} more due than {}: enter what it paid, or pay the rest if it wasn't "
                           "paid.",
                           head, money::dollars(paid), also_for, shows, money::dollars(gap), alone);
    else if (!annual && !as_quarter && prior::read_period_key(o.period_key))
        // The rest counts as paid toward this payment (earlier_checks), as the return counts it.
        note = fmt::format("{}, and {} is entered as paid by your earlier provider, {} more than "
                           "that tax, which counts as paid toward this payment: check what was "
                           "entered with pay before Tallyworth.",
                           head, money::dollars(paid), money::dollars(-gap));
    else
        note =
            fmt::format("{}, and {} is entered as paid by your earlier provider{}, {} more than "
                        "that tax, so {} that much less due than {}: check what was entered "
                        "with pay before Tallyworth.",
                        head, money::dollars(paid), also_for, money::dollars(-gap), shows, alone);
    o.notes.push_back(std::move(note));
    o.earlier = true;
}

// A period of a quarter that holds pay before this program and ends before its first paycheck
// is the earlier provider's: it files the quarter's returns and pays them, so nothing is owed
// here and no payment of it is overdue. Before that first paycheck, such a quarter is one that
// ended before the last payday of the pay before this program: the earlier provider's from the
// moment that pay is saved. The old program's checks kept as past payrolls say so too, in place
// of the words that its checks were deposited outside the program.
void Year::earlier_providers() {
    const std::optional<Date> first_own = schedule.first_own_day();
    const bool imported = schedule.any_imported();
    // Without pay before this program (its totals or the old program's checks) no period is
    // the earlier provider's.
    if (earlier.empty() && !imported)
        return;
    // The sub-query's companies come first in the text, then the year's.
    db::Params p = scope.params;
    p.insert(p.end(), scope.params.begin(), scope.params.end());
    p.emplace_back(std::int64_t{year});
    const auto row = conn.query_one(
        "SELECT MIN(CASE WHEN w.month BETWEEN 1 AND 12 THEN w.month ELSE w.quarter * 3 - 2 END) "
        "AS m, (SELECT MAX(substr(a.through_date,1,10)) FROM " +
            prior::earlier_sql() + " a WHERE a.company_id " + scope.sql + ") AS last FROM " +
            prior::earlier_sql() + " w WHERE w.company_id " + scope.sql +
            " AND w.year = ? AND w.quarter BETWEEN 1 AND 4",
        p);
    if (!row || row->is_null("m"))
        return;
    const auto month = db::value_number((*row)["m"]);
    if (!month || *month < 1 || *month > 12)
        return;
    const auto own_from = own_periods_from(
        first_own, dates::read_date(row->is_null("last") ? "" : row->text("last")), today);
    if (!own_from)
        return;
    const std::string from = fmt::format("{}-{:02d}-01", year, int(*month));
    const std::string until = dates::iso(*own_from);
    for (Obligation& o : out) {
        if (!dates::read_date(o.period_end) || o.period_end < from ||
            dates::iso(dates::quarter_bounds(year, dates::quarter_of(o.period_end)).second) >=
                until)
            continue;
        o.notes = {fmt::format("{} holds pay before Tallyworth and none of Tallyworth's own "
                               "paychecks: your earlier provider files and pays it, so nothing is "
                               "owed here.",
                               o.period_label)};
        o.earlier = true;
        o.remaining = 0.0;
        o.status = EARLIER_STATUS;
        if (o.outside && o.confirmation == OUTSIDE_NOTE)
            o.confirmation.clear();
    }
}

// A payment of a period that holds the old program's checks kept as past payrolls counts their
// tax: what the earlier provider may already have paid, which the payment says.
void Year::earlier_checks() {
    for (Obligation& o : out) {
        if (o.kind == "uia" || o.status == EARLIER_STATUS || o.outside || !(o.amount > 0))
            continue;
        const std::string city =
            o.kind == "city" && o.period_key.size() > 8 ? o.period_key.substr(8) : std::string();
        double tax = 0;
        std::vector<std::string> paid;
        const auto [lo, hi] = schedule.paid(o.period_start, o.period_end);
        for (auto it = lo; it != hi; ++it) {
            if (!it->imported)
                continue;
            const RunTax& t = *it->tax;
            double part = 0;
            if (o.kind == "941")
                part = t.ss + t.medicare + t.fitw;
            else if (o.kind == "940")
                part = t.futa;
            else if (o.kind == "mi_wh")
                part = t.mi;
            else if (o.kind == "city")
                for (const auto& [name, amount] : t.cities)
                    if (name == city)
                        part += amount;
            if (std::abs(part) < 0.0005)
                continue;
            tax += part;
            if (paid.empty() || paid.back() != it->pay_date)
                paid.push_back(it->pay_date);
        }
        tax = std::min(rounding::r2(tax), o.amount);
        if (!(tax >= 0.005))
            continue;
        o.earlier_checks = tax;
        o.earlier_paid = std::move(paid);
        o.earlier = true;
        // What the earlier provider is entered as having paid for the period, beyond the tax of
        // the pay before the program entered as totals (which no payment here counts), is paid
        // toward these checks' share, as the return counts it.
        if (const auto left = entered_for(o); left) {
            const double credit = rounding::r2(std::min({*left->second, tax, o.remaining}));
            if (credit >= 0.005) {
                *left->second = rounding::r2(*left->second - credit);
                o.earlier_entered = credit;
                o.paid_amount = rounding::r2(o.paid_amount + credit);
                o.remaining = std::max(0.0, rounding::r2(o.remaining - credit));
                if (o.remaining < 0.005)
                    o.status = "paid";
            }
        }
        o.notes.push_back(earlier_checks_words(o));
    }
    // What is entered beyond the tax of that provider's pay and checks is paid toward the
    // period's other payments in date order, as the return counts it: the payments asked and
    // the return's balance agree. A month of a quarter entered as a whole is left out: its share
    // of that pay is only figured.
    for (Obligation& o : out) {
        if ((o.kind != "941" && o.kind != "mi_wh") || o.status == EARLIER_STATUS || o.outside ||
            !(o.amount > 0) || o.remaining < 0.005)
            continue;
        if (o.kind == "mi_wh" && mi_by_quarter.count(dates::quarter_of(o.period_start)))
            continue;
        const auto left = entered_for(o);
        if (!left || *left->second < 0.005)
            continue;
        const double credit = rounding::r2(std::min(*left->second, o.remaining));
        *left->second = rounding::r2(*left->second - credit);
        o.paid_amount = rounding::r2(o.paid_amount + credit);
        o.remaining = std::max(0.0, rounding::r2(o.remaining - credit));
        if (o.remaining < 0.005)
            o.status = "paid";
        o.earlier = true;
        const std::string what =
            o.kind == "941"
                ? fmt::format("your earlier provider's 941 deposits for Q{} {}",
                              dates::quarter_of(o.period_start), year)
                : fmt::format("what your earlier provider paid of the Michigan withholding for {}",
                              o.period_label);
        o.notes.push_back(fmt::format(
            "{} of {} entered with pay before Tallyworth is more than the tax of its own pay and "
            "checks, and counts as paid toward this payment, as the return counts it{}.",
            money::dollars(credit), what, o.kind == "941" ? " (line 13)" : ""));
    }
}

// What is entered as paid by the earlier provider for the period of a Form 941 or Michigan
// payment and not yet counted, held per quarter (941) or return period (Michigan), beyond the
// tax of the pay before the program entered as totals; none for another kind.
const std::map<std::string, double>& Year::mi_entered_of(std::int64_t company_id) {
    auto it = mi_entered.find(company_id);
    if (it == mi_entered.end())
        it = mi_entered.emplace(company_id, prior::mi_paid_saved(conn, company_id)).first;
    return it->second;
}

std::optional<std::pair<std::string, double*>> Year::entered_for(const Obligation& o) {
    std::string key;
    double entered = 0, typed = 0;
    if (o.kind == "941") {
        const int q = dates::quarter_of(o.period_start);
        key = fmt::format("941|{}", q);
        if (!entered_left.count(key)) {
            const auto [qs, qe] = reports::quarter_range(year, q);
            entered = schedule.deposits_before(year, q, "941");
            typed = earlier_between(qs, qe).liab;
        }
    } else if (o.kind == "mi_wh" && prior::read_period_key(o.period_key)) {
        key = "mi|" + o.period_key;
        if (!entered_left.count(key)) {
            for (const std::int64_t id : ids) {
                const auto& saved = mi_entered_of(id);
                if (const auto at = saved.find(o.period_key); at != saved.end())
                    entered += rounding::r2(at->second);
            }
            typed = earlier_between(o.period_start, o.period_end).mi;
        }
    } else {
        return std::nullopt;
    }
    auto it = entered_left.find(key);
    if (it == entered_left.end())
        it = entered_left.emplace(key, std::max(0.0, rounding::r2(entered - typed))).first;
    return std::pair{key, &it->second};
}

} // namespace detail

bool earlier_paid_recorded_before(const Obligation& o) {
    return o.earlier_checks > 0 && (o.kind == "941" || o.kind == "940" || o.kind == "mi_wh");
}

std::string earlier_checks_words(const Obligation& o) {
    if (!(o.earlier_checks > 0))
        return "";
    std::vector<std::string> days;
    for (const auto& d : o.earlier_paid)
        if (const auto day = dates::read_date(d))
            days.push_back(dates::us(*day));
    const std::string checks =
        days.size() == 1 ? "check of " + days.front() : "checks of " + text::join(days, ", ");
    const std::string head = fmt::format(
        "{} of this is the tax of your earlier provider's {}, kept with your past payrolls",
        money::dollars(o.earlier_checks), checks);
    const std::string rest = money::dollars(rounding::r2(o.amount - o.earlier_checks));
    if (o.earlier_entered > 0) {
        const std::string counted =
            fmt::format("{}. Company totals before Tallyworth has {} of it as paid by that "
                        "provider, which counts as paid here",
                        head, money::dollars(o.earlier_entered));
        if (o.earlier_entered + 0.005 > o.earlier_checks)
            return counted + ".";
        return counted + ": if it paid more of it, enter that there too.";
    }
    const int q = dates::quarter_of(o.period_start);
    const std::string year = o.period_start.substr(0, 4);
    std::string where;
    if (o.kind == "941")
        where = fmt::format("its 941 deposits for Q{} {}", q, year);
    else if (o.kind == "940")
        where = fmt::format("its 940 deposits for Q{} {}", q, year);
    else if (o.kind == "mi_wh")
        where = fmt::format("the Michigan withholding it paid for {}", o.period_label);
    if (where.empty())
        return fmt::format("{}. If that provider paid it, pay only the rest here ({}).", head,
                           rest);
    return fmt::format("{}. If that provider paid it, enter {} under Company totals before "
                       "Tallyworth, where the return counts it, and pay only the rest here ({}).",
                       head, where, rest);
}

} // namespace tw::taxpay

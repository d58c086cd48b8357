/*
 * Turns the rows of tax_payments into paid, remaining and status values on a list of obligations.
 * settle() works by index: shares[i] collects the payments for items[i], first those whose kind
 * and key match exactly, then the loose ones spread over what is still open, and a last pass adds
 * the shares up. paid_period() and key_range() give the loose payments their days. The caller must
 * have filled the amounts, periods and days_left beforehand, since settle() only reads those.
 */
#include "output/taxpay/settle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "engine/prior/imported.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"

namespace tw::taxpay {

const char* const OUTSIDE_NOTE = "Old payroll program: deposited outside Tallyworth";

namespace {

using rounding::r2;

// What is still owed below this counts as nothing: amounts are to the cent.
constexpr double HALF_CENT = 0.004;
constexpr int DEFAULT_REMINDER_DAYS = 14;

bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One share of a payment applied to an obligation.
struct Share {
    double amount = 0;
    std::string paid_date, confirmation;
};

// A stored amount as dollars; an empty, unreadable or non-finite one counts as nothing.
double stored_amount(const db::Value& v) {
    const auto n = db::value_number(v);
    return n && std::isfinite(*n) ? *n : 0.0;
}

int reminder_days(const db::Row& company) {
    if (!company.has("taxpay_reminder_days"))
        return DEFAULT_REMINDER_DAYS;
    const auto n = db::value_number(company["taxpay_reminder_days"]);
    // An empty or 0 window means the usual two weeks; a negative one is no window at all.
    if (!n || !std::isfinite(*n) || *n < 1)
        return DEFAULT_REMINDER_DAYS;
    // The cap is applied before the cast so that a huge stored number still fits an int; a
    // fraction is cut, 14.9 giving 14.
    return static_cast<int>(std::min(*n, 3660.0));
}

// The earliest cut-off of the employer's companies, or none when any of them has no
// old-program payrolls (then nothing counts as paid outside).
std::optional<std::string> group_cutoff(db::Connection& conn,
                                        const std::vector<std::int64_t>& ids) {
    std::optional<std::string> cutoff;
    for (const std::int64_t id : ids) {
        auto c = imported::outside_cutoff(conn, id);
        if (!c)
            return std::nullopt;
        // Dates written YYYY-MM-DD sort the same as text and as days, so a plain string comparison
        // finds the earliest.
        if (!cutoff || *c < *cutoff)
            cutoff = std::move(c);
    }
    return cutoff;
}

} // namespace

// The shapes are told apart by length and by which places hold digits. "2026-02" gives 2026-02-01
// to 2026-02-28, while "2026-Q1" fails the month's digit test and falls through to the quarter.
std::optional<std::pair<std::string, std::string>> key_range(std::string_view key) {
    if (key.size() == 4 && digits(key))
        return std::pair{std::string(key) + "-01-01", std::string(key) + "-12-31"};
    if (key.size() < 7 || !digits(key.substr(0, 4)) || key[4] != '-')
        return std::nullopt;
    const std::string year(key.substr(0, 4));
    if (key.size() == 10 && digits(key.substr(5, 2)) && key[7] == '-' && digits(key.substr(8, 2)))
        return std::pair{std::string(key), std::string(key)};
    if ((key.size() == 7 || (key.size() == 10 && key.substr(7) == "-nd")) &&
        digits(key.substr(5, 2))) {
        const int m = (key[5] - '0') * 10 + (key[6] - '0');
        // The month is checked before month_bounds() is asked for its last day, so "2026-13"
        // covers nothing.
        if (m < 1 || m > 12)
            return std::nullopt;
        const int y = std::stoi(year);
        return std::pair{fmt::format("{}-{:02}-01", year, m),
                         dates::iso(dates::month_bounds(y, m).second)};
    }
    if (key.size() == 7 && key[5] == 'Q' && key[6] >= '1' && key[6] <= '4')
        return reports::quarter_range(std::stoi(year), key[6] - '0');
    return std::nullopt;
}

std::optional<PaidPeriod> paid_period(std::string_view kind, std::string_view key) {
    // A city's month is keyed by the month, then the city ("2026-03-Detroit").
    if (kind == "city") {
        // Nine characters are the least that can hold seven for the month, the hyphen and one
        // letter of a city.
        if (key.size() < 9 || key[7] != '-')
            return std::nullopt;
        const auto month = key_range(key.substr(0, 7));
        if (!month)
            return std::nullopt;
        return PaidPeriod{month->first, month->second, std::string(key.substr(8))};
    }
    const auto days = key_range(key);
    if (!days)
        return std::nullopt;
    return PaidPeriod{days->first, days->second, ""};
}

// Rewrites the items in place and keeps their order, because shares and periods refer to them by
// position.
void settle(db::Connection& conn, const db::Row& company, std::vector<Obligation>& items) {
    // Payments are read for all the company ids tax_ids() returns, so one logged under a sister
    // company counts here as well.
    const std::vector<std::int64_t> ids = employer::tax_ids(conn, company);
    const reports::InScope scope = reports::in(ids);

    std::vector<std::vector<Share>> shares(items.size());
    std::map<std::pair<std::string, std::string>, std::size_t> exact;
    for (std::size_t i = 0; i < items.size(); ++i)
        exact[{items[i].kind, items[i].period_key}] = i; // a later one of the same key wins

    // Oldest payments come first, those without a date before them, and the id breaks ties. Loose
    // payments use up the open amounts in this order, and confirmations are joined in it.
    const db::Rows log =
        conn.query("SELECT kind, period_key, amount, paid_date, confirmation FROM tax_payments "
                   "WHERE company_id " +
                       scope.sql + " ORDER BY COALESCE(paid_date,''), id",
                   scope.params);

    // These pointers refer to rows of log, which must stay unchanged until the loop over them
    // ends. Loose payments wait until every exact match is placed, because they may only fill the
    // room those leave.
    std::vector<const db::Row*> loose;
    for (const db::Row& row : log) {
        const auto it = exact.find({row.text("kind"), row.text("period_key")});
        if (it != exact.end())
            shares[it->second].push_back(
                {stored_amount(row["amount"]), row.text("paid_date"), row.text("confirmation")});
        else
            loose.push_back(&row);
    }

    // A payment keeps the days it paid for, whatever periods a setting changed since (the
    // deposit schedule, the Michigan filing frequency) cut the year into now.
    std::vector<std::optional<PaidPeriod>> periods(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        periods[i] = paid_period(items[i].kind, items[i].period_key);
    for (const db::Row* row : loose) {
        const std::string kind = row->text("kind");
        const auto paid = paid_period(kind, row->text("period_key"));
        if (!paid)
            continue;
        const std::string& first = paid->first;
        const std::string& last = paid->last;
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Obligation& o = items[i];
            // The city is compared only when the obligation's own key could be read; otherwise the
            // kind and the days decide.
            if (o.kind != kind || (periods[i] && periods[i]->city != paid->city))
                continue;
            // A payment for 2026-03-06 is held by a March obligation; a payment for "2026-03" has
            // the March payday obligations inside it. Periods that merely overlap match neither
            // way.
            const bool holds = o.period_start <= first && o.period_end >= last;
            const bool inside = o.period_start >= first && o.period_end <= last;
            if (holds || inside)
                candidates.push_back(i);
        }
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(items[a].period_start, items[a].period_end) <
                   std::tie(items[b].period_start, items[b].period_end);
        });
        double left = r2(stored_amount((*row)["amount"]));
        // With 500 to place on obligations of 200 and 250, the first takes 200 and the last takes
        // the remaining 300, so the surplus of 50 shows as paid there and isn't lost.
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const std::size_t i = candidates[k];
            double applied = 0;
            // Summed again for each payment, since earlier loose payments may have added shares to
            // the same obligation.
            for (const Share& s : shares[i])
                applied += s.amount;
            const double room = std::max(0.0, r2(items[i].amount - applied));
            const double take = k + 1 == candidates.size() ? left : std::min(left, room);
            if (take > HALF_CENT) {
                shares[i].push_back({take, row->text("paid_date"), row->text("confirmation")});
                left = r2(left - take);
            }
            if (left <= HALF_CENT)
                break;
        }
    }

    const std::optional<std::string> cutoff = group_cutoff(conn, ids);
    const int window = reminder_days(company);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Obligation& o = items[i];
        double paid = 0;
        // Cleared first so that settling the same list again doesn't append the confirmations
        // twice.
        o.paid_date.clear();
        o.confirmation.clear();
        for (const Share& s : shares[i]) {
            paid += s.amount;
            o.paid_date = std::max(o.paid_date, s.paid_date);
            if (!s.confirmation.empty())
                o.confirmation += (o.confirmation.empty() ? "" : ", ") + s.confirmation;
        }
        o.paid_amount = r2(paid);
        o.remaining = std::max(0.0, r2(o.amount - o.paid_amount));
        // An obligation without an end date gets a text that sorts after any real date, so it
        // never counts as paid by the old program.
        const std::string end = o.period_end.empty() ? "9999" : o.period_end;
        // Only a period that ended before the cut-off and still has something owed qualifies. With
        // 1,000 due and 400 logged, remaining drops from 600 to 0 while paid_amount stays 400.
        o.outside = cutoff && o.amount > 0 && end < *cutoff && o.remaining > HALF_CENT;
        if (o.outside) {
            o.remaining = 0.0;
            if (o.confirmation.empty())
                o.confirmation = OUTSIDE_NOTE;
        }
        // The order matters: nothing due is "none" even when its date has passed, and a period
        // paid outside has no remaining amount by now, so it reads "paid". With a window of 14,
        // days_left of -1 is overdue, 0 to 14 due soon and 15 upcoming.
        if (o.amount <= 0)
            o.status = "none";
        else if (o.remaining <= HALF_CENT)
            o.status = "paid";
        else if (o.days_left < 0)
            o.status = "overdue";
        else if (o.days_left <= window)
            o.status = "due_soon";
        else
            o.status = "upcoming";
    }
}

} // namespace tw::taxpay

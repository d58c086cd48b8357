/*
 * Records what a live tax file pays and works out later how much of that is still on its way.
 * carried_json writes the list kept in a file's row, and carried() reads such lists back, oldest
 * file first. pending() drops the file payments that the log already shows as paid and spreads the
 * others over the asked obligations. Its answer has one entry for each obligation, in the same
 * order, and callers rely on that shared index.
 */
#include "output/taxpay/carried.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "output/figures/scope.hpp"
#include "output/taxpay/log.hpp"
#include "output/taxpay/settle.hpp"
#include "store/row_numbers.hpp"

namespace tw::taxpay {

namespace {

using rounding::r2;

// Amounts are to the cent: less than half of one is nothing.
constexpr double HALF_CENT = 0.004;

// A missing key and a value that is not a string both give empty text, so a partly filled entry is
// still read.
std::string text_of(const stored_json::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The days a period covers: its own dates when given, else those its key says.
std::optional<std::pair<std::string, std::string>>
days_of(const std::string& start, const std::string& end, const std::string& key) {
    // Both dates are needed; with just one of them the key decides, and the result may be none.
    if (!start.empty() && !end.empty())
        return std::pair{start, end};
    return key_range(key);
}

bool holds_or_inside(const std::string& s1, const std::string& e1, const std::string& s2,
                     const std::string& e2) {
    // Dates written year first compare correctly as text. March lies inside January to March, so
    // those two match; March 15 to April 15 and the month of March merely overlap, so they don't.
    return (s1 <= s2 && e1 >= e2) || (s1 >= s2 && e1 <= e2);
}

} // namespace

// carried() reads these same key names back, so a name changed here must be changed there, and
// rows already stored still hold the old one.
std::string carried_json(const std::vector<Obligation>& paid) {
    stored_json::json list = stored_json::json::array();
    for (const Obligation& o : paid)
        list.push_back({{"kind", o.kind},
                        {"period_key", o.period_key},
                        {"period_start", o.period_start},
                        {"period_end", o.period_end},
                        {"amount", r2(o.remaining)}});
    return stored_json::dumps(list);
}

std::vector<Carried> carried(db::Connection& conn, const std::vector<std::int64_t>& company_ids) {
    const reports::InScope scope = reports::in(company_ids);
    std::vector<Carried> out;
    for (const db::Row& row :
         conn.query("SELECT id, file_name, created_at, items, paid FROM ach_files WHERE "
                    "company_id " +
                        scope.sql + " AND kind='tax' ORDER BY id",
                    scope.params)) {
        // The file's own details are filled in once and copied into each payment read from its
        // list.
        Carried base;
        base.file_id = row.integer("id");
        base.file_name = db::column_text(row, "file_name");
        base.made_at = db::column_text(row, "created_at");
        stored_json::json list;
        try {
            const std::string paid = db::column_text(row, "paid");
            // A file made before amounts were kept has its marks alone: "941|2026-03".
            list = stored_json::loads(paid.empty() ? db::column_text(row, "items") : paid);
        } catch (const std::exception&) {
            continue; // a damaged list is passed over; the other files still count
        }
        if (!list.is_array())
            continue;
        for (const auto& one : list) {
            Carried c = base;
            if (one.is_string()) {
                // The mark is cut at its first bar: "941|2026-03" gives kind "941" and key
                // "2026-03". No amount is set, which pending() takes as unknown.
                const std::string mark = one.get<std::string>();
                const auto bar = mark.find('|');
                if (bar == std::string::npos)
                    continue;
                c.kind = mark.substr(0, bar);
                c.period_key = mark.substr(bar + 1);
            } else if (one.is_object()) {
                c.kind = text_of(one, "kind");
                c.period_key = text_of(one, "period_key");
                c.period_start = text_of(one, "period_start");
                c.period_end = text_of(one, "period_end");
                const auto it = one.find("amount");
                // An entry without a finite number keeps its kind and period but has no amount, so
                // it is handled like a bare mark.
                if (it != one.end() && it->is_number() && std::isfinite(it->get<double>()))
                    c.amount = r2(it->get<double>());
            } else {
                continue;
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::vector<Pending> pending(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                             const std::vector<Obligation>& items) {
    std::vector<Pending> out(items.size());
    const std::vector<Carried> files = carried(conn, company_ids);
    if (files.empty())
        return out;

    // The log's payments, each able to show one file's payment paid; what an earlier provider
    // paid went in no file.
    const reports::InScope scope = reports::in(company_ids);
    db::Params params = scope.params;
    // COALESCE keeps payments with no method in the list; comparing NULL with <> would drop them.
    params.emplace_back(std::string(EARLIER_PROVIDER));
    const db::Rows log = conn.query("SELECT kind, period_key, amount, created_at FROM "
                                    "tax_payments WHERE company_id " +
                                        scope.sql + " AND COALESCE(method,'')<>? ORDER BY id",
                                    params);
    // Each logged payment can clear one file payment. When two files carry 100.00 each and 100.00
    // is logged once, the second file still counts.
    std::vector<bool> used(log.size(), false);
    // Tells whether the log shows this file payment as paid, and uses up the log row that does.
    // The amount must be set, as it is read without a check; the loop below deals with payments
    // lacking one first.
    auto logged = [&](const Carried& c) {
        const auto days = days_of(c.period_start, c.period_end, c.period_key);
        for (std::size_t i = 0; i < log.size(); ++i) {
            const db::Row& p = log[i];
            // A payment logged before the file was made can't be the one it carried; the same
            // second is accepted.
            if (used[i] || p.text("kind") != c.kind || p.text("created_at") < c.made_at)
                continue;
            if (std::abs(db::number_or_zero(p, "amount") - *c.amount) > HALF_CENT)
                continue;
            const std::string key = p.text("period_key");
            const auto theirs = key_range(key);
            // The period may be logged under another key, so one range holding the other is enough
            // when the kind and amount agree.
            const bool same = key == c.period_key || (days && theirs &&
                                                      holds_or_inside(theirs->first, theirs->second,
                                                                      days->first, days->second));
            if (!same)
                continue;
            used[i] = true;
            return true;
        }
        return false;
    };

    auto note_file = [](Pending& p, const Carried& c) {
        // The entry ends up naming the latest file that touched it, the one make_ach_file reports.
        if (c.file_id >= p.file_id) {
            p.file_id = c.file_id;
            p.file_name = c.file_name;
            p.made_at = c.made_at;
        }
    };

    for (const Carried& c : files) {
        // With no amount there is nothing to compare with the log or to share out, so the
        // obligation with the same kind and key is just marked unknown.
        if (!c.amount) {
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].kind == c.kind && items[i].period_key == c.period_key) {
                    out[i].unknown = true;
                    note_file(out[i], c);
                }
            continue;
        }
        // A payment found in the log is left out because `remaining` already allows for it. With
        // 500.00 due and 200.00 both filed and logged, 300.00 remains; counting the file as well
        // would wrongly leave 100.00.
        if (*c.amount <= HALF_CENT || logged(c))
            continue;
        // Its own period first, else the periods of its kind that hold it or lie inside it.
        std::vector<std::size_t> takers;
        // When the file recorded a start date it must match too, so two periods sharing a key are
        // kept apart.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == c.kind && items[i].period_key == c.period_key &&
                (c.period_start.empty() || items[i].period_start == c.period_start))
                takers.push_back(i);
        if (takers.empty()) {
            const auto days = days_of(c.period_start, c.period_end, c.period_key);
            for (std::size_t i = 0; days && i < items.size(); ++i)
                if (items[i].kind == c.kind && !items[i].period_start.empty() &&
                    holds_or_inside(items[i].period_start, items[i].period_end, days->first,
                                    days->second))
                    takers.push_back(i);
            // The earliest period is filled first; equal periods keep the order of `items`.
            std::stable_sort(takers.begin(), takers.end(), [&](std::size_t a, std::size_t b) {
                return std::tie(items[a].period_start, items[a].period_end) <
                       std::tie(items[b].period_start, items[b].period_end);
            });
        }
        double left = *c.amount;
        for (const std::size_t i : takers) {
            // What earlier files carry is taken off first, so the total never passes what is owed.
            // With 300.00 carried and two periods owing 200.00 and 150.00, the first takes 200.00
            // and the second 100.00.
            const double room = std::max(0.0, r2(items[i].remaining - out[i].amount));
            const double take = std::min(left, room);
            // The file is noted even when there is no room left; the amount then stays as it was,
            // and make_ach_file ignores an entry whose amount is zero and not unknown.
            note_file(out[i], c);
            if (take > HALF_CENT) {
                out[i].amount = r2(out[i].amount + take);
                left = r2(left - take);
            }
            // Whatever is still left after the last period is dropped, not added to any
            // obligation.
            if (left <= HALF_CENT)
                break;
        }
    }
    return out;
}

} // namespace tw::taxpay

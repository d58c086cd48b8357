// Two paid days off on one date: which holiday keeps it, what happens to the other, and the
// decisions that settle one collision.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "store/transaction.hpp"
#include "timekeeping/holidays/dates.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::holidays {

using dates::Date;

// An answer is keyed by the holiday key and the ISO text of the holiday's own date, so it settles
// that one occurrence and says nothing about the next year's. `resolve` looks it up by the same
// pair.
std::map<std::pair<std::string, std::string>, std::string> decisions(db::Connection& conn,
                                                                     std::int64_t company_id) {
    std::map<std::pair<std::string, std::string>, std::string> out;
    for (const auto& r :
         conn.query("SELECT hkey, actual, decision FROM holiday_decisions WHERE company_id=?",
                    {company_id}))
        out[{r.text("hkey"), r.text("actual")}] = r.text("decision");
    return out;
}

// Tries up to 30 dates before (step -1) or after (step +1) `d`, which is itself no candidate. If
// none is both a workday and free, as with an empty workday set, the thirtieth is returned as it
// stands.
Date next_workday(Date d, int step, const std::set<int>& workdays, const std::set<Date>& taken) {
    for (int i = 0; i < 30; ++i) {
        d += std::chrono::days{step};
        if (workdays.count(holiday_dates::weekday(d)) && !taken.count(d))
            return d;
    }
    return d;
}

// Changes `occ` in place and needs `observed` and `moved` already set by the weekend rule, since
// collisions are judged on observed dates. No element is added or removed here, so the indexes in
// `by_day` and the references taken below stay valid.
void resolve(db::Connection& conn, const db::Row& company, std::vector<Occurrence>& occ) {
    std::string setting = company.has("hol_collision") ? company.text("hol_collision") : "";
    if (setting.empty())
        setting = "ask";
    const auto decided = decisions(conn, company.integer("id"));
    const std::set<int> workdays = company_workdays(company);

    // An unpaid holiday, or one with no day off that year, never collides.
    std::map<Date, std::vector<std::size_t>> by_day;
    std::set<Date> taken;
    for (std::size_t i = 0; i < occ.size(); ++i)
        if (occ[i].paid && occ[i].observed) {
            by_day[*occ[i].observed].push_back(i);
            taken.insert(*occ[i].observed);
        }

    // Earliest dates first, so a day an earlier collision moved a holiday onto is taken when a
    // later one looks for a free day.
    for (auto& [day, group] : by_day) {
        if (group.size() < 2)
            continue;
        // The holiday the weekend rule moved onto the date keeps it; its own date's gives way.
        std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
            // Say Christmas falls on a Saturday and its weekend rule puts it on Friday, December
            // 24: it is marked moved and keeps that Friday, and Christmas Eve gives way. Holidays
            // alike in this are ranked by `order`, the lowest keeping the date.
            if (occ[a].moved != occ[b].moved)
                return occ[a].moved;
            return occ[a].order < occ[b].order;
        });
        Occurrence& keeper = occ[group.front()];
        for (std::size_t g = 1; g < group.size(); ++g) {
            Occurrence& o = occ[group[g]];
            std::optional<std::string> choice;
            // A stored answer for this occurrence beats the company-wide setting. With no answer
            // and the setting on "ask", `choice` stays empty and the holiday ends up unresolved.
            if (auto it = decided.find({o.key, dates::iso(o.actual)}); it != decided.end())
                choice = it->second;
            else if (setting == "prev" || setting == "next" || setting == "both")
                choice = setting;
            // Both free dates are recorded whatever the choice, and they must be found before this
            // holiday's own new date enters `taken`.
            Collision c{day,
                        keeper.name,
                        keeper.key,
                        choice,
                        next_workday(day, -1, workdays, taken),
                        next_workday(day, +1, workdays, taken),
                        setting};
            keeper.collides_with.push_back(o.name);
            if (choice == "prev" || choice == "next") {
                const Date to = *choice == "prev" ? c.prev : c.next;
                o.observed = to;
                // With three holidays on one date, this keeps the third from being moved onto the
                // day the second has just taken.
                taken.insert(to);
                o.moved = true;
                o.notes.push_back(fmt::format("Lands on {} ({}): moved to {}.",
                                              dates::with_weekday(day), keeper.name,
                                              dates::with_weekday(to)));
            } else if (choice == "both") {
                o.double_pay = true;
                o.notes.push_back(fmt::format("Same day as {}: both are paid (double holiday pay).",
                                              keeper.name));
            } else {
                // `observed` keeps the shared date here, and `open_collisions_for_run` relies on
                // that to place the open question in a pay period.
                o.unresolved = true;
                o.notes.push_back(fmt::format(
                    "Lands on {}, the same day as {}: decide what to do on the Holidays page.",
                    dates::with_weekday(day), keeper.name));
            }
            o.collision = std::move(c);
        }
    }
}

std::vector<Occurrence> collisions(db::Connection& conn, const db::Row& company, Date start,
                                   Date end) {
    std::vector<Occurrence> out;
    // A settled collision still carries its record, so it is listed along with the open ones.
    for (auto& o : occurrences(conn, company, start, end))
        if (o.collision)
            out.push_back(std::move(o));
    return out;
}

std::vector<Occurrence> upcoming_collisions(db::Connection& conn, const db::Row& company,
                                            std::optional<Date> today, double months) {
    const Date from = today.value_or(dates::local_today());
    // A month counts as 30.5 days and a part of a day is dropped: 3 months make 91.5, so 91 days.
    const auto days = static_cast<long long>(std::trunc(months * 30.5));
    return collisions(conn, company, from, from + std::chrono::days{days});
}

void decide(db::Connection& conn, const db::Row& company, const std::string& hkey,
            const std::string& actual, const std::string& decision) {
    if (decision != "prev" && decision != "next" && decision != "both" && decision != "ask")
        throw UserError("Pick what to do with the holiday.");
    const std::int64_t company_id = company.integer("id");
    db::Transaction tx(conn);
    // Going back to "ask" is stored as having no row, which lets the company-wide setting apply
    // again.
    if (decision == "ask")
        tx.execute("DELETE FROM holiday_decisions WHERE company_id=? AND hkey=? AND actual=?",
                   {company_id, hkey, actual});
    else // a new answer replaces the old, so decided_at is the time of the latest
        tx.execute("INSERT OR REPLACE INTO holiday_decisions (company_id, hkey, actual, decision) "
                   "VALUES (?, ?, ?, ?)",
                   {company_id, hkey, actual, decision});
    tx.commit();
}

std::vector<Occurrence> open_collisions_for_run(db::Connection& conn, const db::Row& company,
                                                const db::Row& run) {
    const std::string first = run.text("period_start"), last = run.text("period_end");
    std::vector<Occurrence> out;
    for (auto& o : occurrences(conn, company, dates::parse_date(first), dates::parse_date(last))) {
        if (!o.unresolved || !o.observed)
            continue;
        const std::string day = dates::iso(*o.observed);
        // Comparing text works because YYYY-MM-DD sorts in date order. Both ends belong to the
        // period.
        if (first <= day && day <= last)
            out.push_back(std::move(o));
    }
    return out;
}

} // namespace tw::holidays

/*
 * Picks from the settled lists that obligations() returns for a year, and words the lookback
 * result; nothing is kept between calls. find() and reminders() decide which years to load, and
 * reminders() passes each year through keep_reminders(). Both lookback_warning() overloads end in
 * lookback_note(), so the sentence is the same whether it starts from a company row or from a
 * Schedule.
 */
#include "output/taxpay/reminders.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/money.hpp"

namespace tw::taxpay {

std::optional<Obligation> find(db::Connection& conn, const db::Row& company,
                               const std::string& kind, const std::string& period_key,
                               std::optional<dates::Date> today) {
    if (period_key.size() < 4)
        return std::nullopt;
    int year = 0;
    // The year grows digit by digit (2, 20, 202, 2026), so a key such as "20x6" gives none here
    // instead of throwing.
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = period_key[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        year = year * 10 + (c - '0');
    }
    for (auto& o : obligations(conn, company, year, today))
        if (o.kind == kind && o.period_key == period_key)
            return std::move(o);
    return std::nullopt;
}

std::vector<Obligation> keep_reminders(const std::vector<Obligation>& list, dates::Date today) {
    std::vector<Obligation> out;
    for (const auto& o : list) {
        if (o.status != "overdue" && o.status != "due_soon")
            continue;
        const auto due = dates::read_date(o.due_date);
        // A due date that can't be read keeps the payment in the list. One due 2025-01-31 is kept
        // on 2026-03-06 (399 days) and dropped on 2026-03-07 (400).
        if (due && (today - *due).count() >= 400)
            continue;
        out.push_back(o);
    }
    return out;
}

std::vector<Obligation> reminders(db::Connection& conn, const db::Row& company,
                                  std::optional<dates::Date> today) {
    // The day is fixed once, so both years are judged by the same date even if midnight passes
    // between the two loads.
    const dates::Date day = today.value_or(dates::local_today());
    const int year = static_cast<int>(std::chrono::year_month_day(day).year());
    // Last year is loaded too because its fourth-quarter payments can fall due in January.
    std::vector<Obligation> out = keep_reminders(obligations(conn, company, year - 1, day), day);
    for (auto& o : keep_reminders(obligations(conn, company, year, day), day))
        out.push_back(std::move(o));
    return out;
}

std::string lookback_note(int year, double total, double threshold) {
    return fmt::format("Treated as a semiweekly depositor for {}: your lookback period (July 1, {} "
                       "to June 30, {}) totals {}, over {} (IRS Pub 15, section 11). Company "
                       "Setup still says monthly; change it there to match.",
                       year, year - 2, year - 1, money::dollars(total),
                       money::whole_dollars(threshold));
}

std::optional<std::string> lookback_warning(db::Connection& conn, const db::Row& company,
                                            int year) {
    const auto l = lookback_semiweekly(conn, company, year);
    if (!l)
        return std::nullopt;
    return lookback_note(year, l->total, l->threshold);
}

std::optional<std::string> lookback_warning(Schedule& schedule, int year) {
    const auto l = schedule.lookback_semiweekly(year);
    if (!l)
        return std::nullopt;
    return lookback_note(year, l->total, l->threshold);
}

} // namespace tw::taxpay

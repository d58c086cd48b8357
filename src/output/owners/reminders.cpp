#include "output/owners/reminders.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/log.hpp"

namespace tw::selfemp {

namespace {

// Half a cent or less still due is paid in full.
constexpr double PAID_IN_FULL = 0.004;

} // namespace

std::vector<Reminder> reminders(const Estimate& est, dates::Date today, int window_days) {
    std::vector<Reminder> out;
    for (const auto& row : est.schedule) {
        if (!row.needed || row.still_due <= PAID_IN_FULL)
            continue;
        // Calendar days, never time stamps: no clock change can shift a day.
        const int days = static_cast<int>((dates::parse_date(row.due) - today).count());
        if (days > window_days || days <= -REMINDED_OVERDUE_DAYS)
            continue;
        Reminder r;
        r.row = row;
        r.days = days;
        r.status = days < 0 ? "overdue" : "due_soon";
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Reminder> dashboard_reminders(db::Connection& conn, std::int64_t company_id,
                                          dates::Date today) {
    const int this_year = static_cast<int>(std::chrono::year_month_day{today}.year());
    std::vector<Reminder> out;
    for (const Owner& owner : list_owners(conn, company_id, true)) {
        if (owner.tax_year != this_year && owner.tax_year != this_year - 1)
            continue;
        std::vector<Reminder> mine;
        try {
            const Estimate est = estimate_for(conn, owner, today);
            mine = reminders(est, today,
                             owner.remind_days != 0 ? owner.remind_days : DEFAULT_REMIND_DAYS);
        } catch (const std::exception&) {
            // One owner's estimate that can't be figured costs only that owner's reminders.
            log_ignored("Working out an owner's estimated-tax reminders for the Dashboard");
            continue;
        }
        for (auto& r : mine) {
            r.owner_id = owner.id;
            r.owner_name = owner.owner_name;
            r.agency_label = std::string(label_of(AGENCIES, r.row.agency));
            out.push_back(std::move(r));
        }
    }
    // Stable: on one date the owners keep their list order, and one owner's rows their own.
    std::stable_sort(out.begin(), out.end(),
                     [](const Reminder& a, const Reminder& b) { return a.row.due < b.row.due; });
    return out;
}

} // namespace tw::selfemp

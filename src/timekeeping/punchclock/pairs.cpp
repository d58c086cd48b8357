/*
 * Groups a period's punches by person, walks each person's list once to join an In with the Out
 * after it, then files the shifts by the day they start on. pairs() reads one day more than the
 * period on both sides, so a shift crossing midnight keeps both punches; the filing at the end
 * cuts back to the period. Nothing here sorts the punches, so the pairing relies on punches()
 * handing over each person's in time order.
 */
#include "timekeeping/punchclock/pairs.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/punchclock/records.hpp"

namespace tw::punchclock {

namespace {

dates::Date period_day(std::string_view text) {
    const auto d = dates::read_date(text::strip_spaces(text));
    if (!d)
        throw ClockError("Type the pay period's first and last day as dates, for example "
                         "2026-11-23.");
    return *d;
}

// A given limit that is NaN, infinite, zero or negative is passed over, not refused, and the
// company's own is tried next.
double longest_shift(const db::Row& company, std::optional<double> given) {
    if (given && std::isfinite(*given) && *given > 0)
        return *given;
    const double own = db::number_or_zero(company, "tc_max_shift_hours");
    return own > 0 ? own : DEFAULT_MAX_SHIFT_HOURS;
}

// Whether the In, left open at the end of the punches read, is older than the longest shift;
// an In whose time can't be read is never taken for someone still at work.
bool forgotten(const std::string& in_at, std::chrono::system_clock::time_point now, double max) {
    const auto from = holidays::read_moment(in_at);
    if (!from)
        return true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - *from);
    // Strictly more: with a limit of 14, an In exactly 14 hours old still counts as at work, as
    // does one later than `now`.
    return static_cast<double>(elapsed.count()) / 1e6 / 3600.0 > max;
}

} // namespace

Paired pairs(db::Connection& conn, const db::Row& company, std::string_view period_start,
             std::string_view period_end, std::optional<std::chrono::system_clock::time_point> now,
             std::optional<double> max_shift_hours) {
    const dates::Date ps = period_day(period_start), pe = period_day(period_end);
    timeclock::company_zone(company); // an unknown zone fails before anything is read
    const auto at = now.value_or(tw::clock::now());
    const double max = longest_shift(company, max_shift_hours);
    const std::string first = dates::iso(ps), last = dates::iso(pe),
                      day_before = dates::iso(ps - std::chrono::days(1));

    std::vector<std::int64_t> people;
    std::map<std::int64_t, std::vector<Punch>> by_person;
    // For a period ending on the 15th, an In at 22:00 that day finds its Out at 06:00 only because
    // the 16th is read too.
    for (auto& p : punches(conn, company.integer("id"), ps - std::chrono::days(1),
                           pe + std::chrono::days(1))) {
        auto [it, fresh] = by_person.try_emplace(p.employee_id);
        if (fresh)
            people.push_back(p.employee_id);
        it->second.push_back(std::move(p));
    }

    std::vector<Shift> made;
    std::vector<StillIn> still_in;
    for (const auto emp : people) {
        const auto& list = by_person[emp];
        const std::string name = list.front().first_name + " " + list.front().last_name;
        std::optional<std::string> open;
        for (const auto& p : list) {
            if (p.kind == "in") {
                // A second In closes the first as a shift with no Out: In 08:00, In 13:00, Out
                // 17:00 gives 08:00 alone, then 13:00 to 17:00.
                if (open)
                    made.push_back({emp, name, open, std::nullopt});
                open = p.punch_at;
            } else {
                // With no In open, `open` is empty and the Out becomes a shift by itself.
                made.push_back({emp, name, open, p.punch_at});
                open.reset();
            }
        }
        if (open) {
            if (forgotten(*open, at, max))
                made.push_back({emp, name, open, std::nullopt});
            else
                still_in.push_back({emp, name, *open});
        }
    }

    Paired out;
    for (auto& s : made) {
        const std::string day = s.day();
        // Plain text comparison orders the days rightly because YYYY-MM-DD has fixed width and the
        // year first.
        if (first <= day && day <= last) {
            out.shifts.push_back(std::move(s));
        } else if (day == day_before && s.in_at && s.out_at) {
            const std::string out_day = s.out_at->substr(0, 10);
            if (first <= out_day && out_day <= last)
                out.before.push_back(std::move(s));
        }
    }
    const auto by_name_then_start = [](const Shift& a, const Shift& b) {
        if (a.name != b.name)
            return a.name < b.name;
        return a.start() < b.start();
    };
    std::stable_sort(out.shifts.begin(), out.shifts.end(), by_name_then_start);
    std::stable_sort(out.before.begin(), out.before.end(), by_name_then_start);
    for (auto& s : still_in) {
        const std::string day = s.in_at.substr(0, 10);
        if (first <= day && day <= last)
            out.still_in.push_back(std::move(s));
    }
    return out;
}

} // namespace tw::punchclock

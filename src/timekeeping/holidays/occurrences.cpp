// The chosen holidays and their dated occurrences.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "timekeeping/holidays/dates.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::holidays {

namespace {

using dates::Date;
constexpr std::chrono::days ONE_DAY{1};

// A column absent from the row and one holding empty text both give the fallback.
std::string setting(const db::Row& company, std::string_view column, std::string_view fallback) {
    std::string v = company.has(column) ? company.text(column) : "";
    return v.empty() ? std::string(fallback) : v;
}

int year_of(Date d) {
    return int(std::chrono::year_month_day{d}.year());
}

// The Easter Sundays, whose Friday before is Good Friday; no other always-Sunday holiday's is.
bool easter_sunday(const Entry& e) {
    return e.key == "easter" || e.key == "orthodox_easter";
}

// An unknown key gets the first rule in WEEKEND, so that table must not be empty and its order
// matters.
const WeekendRule& weekend_rule(std::string_view key) {
    for (const auto& r : WEEKEND)
        if (r.key == key)
            return r;
    return WEEKEND.front();
}

} // namespace

// Turns a stored custom day into a function from year to dates. The lambdas capture copies, so the
// function outlives the CustomDay. A rule other than "fixed" or "nth" is handled as a single date.
std::function<std::vector<Date>(int)> custom_rule(const CustomDay& c) {
    if (c.rule == "fixed")
        return [month = c.month.value_or(0), day = c.day.value_or(0)](int y) {
            auto d = holiday_dates::make_date(y, month, day);
            // Steps back one day only: February 29 becomes February 28 in 2026, while a date still
            // impossible after that gives an empty list.
            if (!d)
                d = holiday_dates::make_date(y, month, day - 1); // February 29 in other years
            return d ? std::vector<Date>{*d} : std::vector<Date>{};
        };
    if (c.rule == "nth")
        return [month = c.month.value_or(0), wd = c.weekday.value_or(0),
                n = c.nth.value_or(1)](int y) {
            auto d = holiday_dates::nth_weekday(y, month, wd, n);
            // A month without that nth weekday gives no date for the year.
            return d ? std::vector<Date>{*d} : std::vector<Date>{};
        };
    // The text is parsed once, when the rule is built; an unreadable date gives nothing in every
    // year.
    return [once = dates::read_date(c.once_date)](int y) {
        return once && year_of(*once) == y ? std::vector<Date>{*once} : std::vector<Date>{};
    };
}

// Gathers library holidays first and custom days after them, as entries that occurrences can treat
// alike.
std::vector<Entry> chosen(db::Connection& conn, const db::Row& company) {
    const std::int64_t company_id = company.integer("id");
    std::vector<Entry> out;
    const auto picked = choices(conn, company_id);
    const auto& catalog = holiday_dates::catalog();
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const holiday_dates::Holiday& h = catalog[i];
        auto it = picked.find(h.key);
        // A premium of 1 adds nothing to ordinary pay, so an unpaid holiday needs more than 1 to
        // be listed.
        if (it == picked.end() || !(it->second.paid || it->second.premium > 1))
            continue;
        const Choice& c = it->second;
        // The rule keeps a reference into the catalog, which must therefore outlive the entries.
        // The catalog index becomes the entry's sort order.
        out.push_back(Entry{h.key, h.name, h.group, [&h](int y) { return h.dates(y); }, c.paid,
                            c.premium, c.weekend, h.sunday, h.sundown, h.estimated, int(i),
                            h.note});
    }
    int i = 0;
    for (const auto& c : customs(conn, company_id)) {
        // The position advances before the filter, so turning one custom day off does not renumber
        // the rest. Starting at 1000 puts custom days after a catalog of up to 1000 holidays.
        const int position = i++;
        if (!(c.paid || c.premium > 1))
            continue;
        out.push_back(Entry{"custom:" + std::to_string(c.id), c.name, "custom", custom_rule(c),
                            c.paid, c.premium, c.weekend.empty() ? "company" : c.weekend, false,
                            false, false, 1000 + position, custom_rule_text(c)});
    }
    return out;
}

// Returns the day off, or nothing when there is none, with the sentence explaining it. The entry's
// own weekend rule is consulted first, and "company" hands the choice to the company's setting.
std::pair<std::optional<Date>, std::string> observe(const Entry& e, Date actual,
                                                    const db::Row& company) {
    const int wd = holiday_dates::weekday(actual);
    std::string rule = e.weekend.empty() ? "company" : e.weekend;
    const std::string company_rule = setting(company, "hol_weekend", "fri_mon");
    if (rule == "no_day_off")
        return {std::nullopt, "No day off (open as usual)."};
    if (e.sunday && wd == holiday_dates::SUN) {
        if (rule == "none")
            return {actual, "Stays on Sunday."};
        // Both branches give the Monday; only the explanation differs.
        if (company_rule == "fri_fri" && easter_sunday(e))
            return {actual + ONE_DAY,
                    "Always a Sunday: the Monday after is used, not the company's Sunday → "
                    "Friday rule (that Friday is Good Friday)."};
        return {actual + ONE_DAY, "Always a Sunday: observed the Monday after."};
    }
    // A date set by hand off a Sunday takes the company's rule like any other holiday.
    if (e.sunday)
        rule = "company";
    if (rule == "company")
        rule = company_rule;
    // Tested a second time because the company's rule may have been put in just above.
    if (rule == "no_day_off")
        return {std::nullopt, "No day off (open as usual)."};
    const WeekendRule& r = weekend_rule(rule);
    if (wd == holiday_dates::SAT) {
        // Independence Day 2026 is a Saturday, so this gives Friday, July 3.
        if (r.saturday == WeekendMove::friday)
            return {actual - ONE_DAY, "Saturday: observed Friday."};
        return {actual, "Saturday: no other day off."};
    }
    if (wd == holiday_dates::SUN) {
        if (r.sunday == WeekendMove::monday)
            return {actual + ONE_DAY, "Sunday: observed Monday."};
        // Two days back from a Sunday: July 4, 2027 gives Friday, July 2.
        if (r.sunday == WeekendMove::friday)
            return {actual - 2 * ONE_DAY, "Sunday: observed the Friday before."};
        return {actual, "Sunday: no other day off."};
    }
    // On a weekday the date stands, and the empty reason adds no note.
    return {actual, ""};
}

// Builds every dated occurrence for the years around the window, lets resolve settle collisions,
// then sets premium dates and finally drops what falls outside. Filtering has to come last,
// because a day off or premium date may lie in a different year from the holiday itself.
std::vector<Occurrence> occurrences(db::Connection& conn, const db::Row& company, Date start,
                                    Date end) {
    const auto corrections = overrides(conn, company.integer("id"));
    const bool eve = setting(company, "hol_jewish_day", "first_full_day") == "eve";
    std::vector<Occurrence> occ;
    for (const Entry& e : chosen(conn, company)) {
        // The years either side count too: a January 1 can be observed on December 31.
        for (int y = year_of(start) - 1; y <= year_of(end) + 1; ++y) {
            // Corrections are looked up by the year the rule ran for, not the year of the day off:
            // a New Year's Day 2028 observed on December 31, 2027 is corrected under 2028.
            auto fix = corrections.find({e.key, y});
            if (fix != corrections.end() && fix->second.skip)
                continue;
            std::vector<Date> days;
            std::vector<std::string> notes;
            bool estimated = e.estimated;
            // A date set by hand replaces the rule's dates entirely: it is not shifted for sundown
            // and no longer counts as estimated. The weekend rule still applies to it.
            if (fix != corrections.end() && !fix->second.odate.empty()) {
                if (auto d = dates::read_date(fix->second.odate))
                    days.push_back(*d);
                estimated = false;
                notes.push_back(fmt::format("Date set for {}{}.", y,
                                            fix->second.note.empty() ? std::string()
                                                                     : ": " + fix->second.note));
            } else {
                days = e.rule(y);
                // The shift happens before observe, so the weekend rule sees the eve: a holiday on
                // Sunday is judged as a Saturday.
                if (e.sundown && eve) {
                    for (Date& d : days)
                        d -= ONE_DAY;
                    notes.push_back("Paid on the day it begins at sundown.");
                } else if (e.sundown) {
                    notes.push_back("Begins at sundown the evening before.");
                }
            }
            for (Date actual : days) {
                auto [observed, reason] = observe(e, actual, company);
                Occurrence o;
                o.key = e.key;
                o.name = e.name;
                o.group = e.group;
                o.actual = actual;
                o.observed = observed;
                o.paid = e.paid;
                o.premium = e.premium;
                o.estimated = estimated;
                o.order = e.order;
                o.notes = notes;
                if (!reason.empty())
                    o.notes.push_back(reason);
                if (estimated)
                    o.notes.push_back("Estimated, confirm: lunar dates can shift by a day.");
                // Stays false when there is no day off, since nothing was moved.
                o.moved = observed && *observed != actual;
                occ.push_back(std::move(o));
            }
        }
    }

    // Collisions are settled over the whole window, before the premium follows the day off.
    resolve(conn, company, occ);

    const std::string premium_day = setting(company, "hol_premium_day", "observed");
    std::vector<Occurrence> kept;
    for (Occurrence& o : occ) {
        if (o.premium > 1) {
            // A holiday without a day off pays its premium on the actual date whatever the
            // setting; the branches below rely on this when they read o.observed.
            if (premium_day == "actual" || !o.observed)
                o.premium_dates = {o.actual};
            else if (premium_day == "observed")
                o.premium_dates = {*o.observed};
            else
                o.premium_dates = {std::min(o.actual, *o.observed),
                                   std::max(o.actual, *o.observed)};
            // The two dates are the same when the holiday did not move; without this step that
            // date would be listed twice.
            o.premium_dates.erase(std::unique(o.premium_dates.begin(), o.premium_dates.end()),
                                  o.premium_dates.end());
        }
        auto within = [&](Date d) { return start <= d && d <= end; };
        // The actual date alone does not count. January 1, 2028 observed on December 31, 2027 is
        // absent from a window starting January 1, unless a premium date falls inside.
        const bool counts = (o.paid && o.observed && within(*o.observed)) ||
                            std::any_of(o.premium_dates.begin(), o.premium_dates.end(), within);
        if (counts)
            kept.push_back(std::move(o));
    }
    // Sorted by day off, or by actual date where there is none; the entry order settles ties.
    std::stable_sort(kept.begin(), kept.end(), [](const Occurrence& a, const Occurrence& b) {
        const Date da = a.observed.value_or(a.actual), db_ = b.observed.value_or(b.actual);
        return da != db_ ? da < db_ : a.order < b.order;
    });
    return kept;
}

std::vector<Occurrence> year_list(db::Connection& conn, const db::Row& company, int year) {
    const auto first = holiday_dates::make_date(year, 1, 1);
    const auto last = holiday_dates::make_date(year, 12, 31);
    // A year for which no date can be made gives an empty list.
    if (!first || !last)
        return {};
    return occurrences(conn, company, *first, *last);
}

// Covers the whole catalog, chosen or not, without corrections or weekend rules. A null company is
// allowed and simply means no shift to the eve.
std::map<std::string, std::vector<Date>> library_dates(int year, const db::Row* company) {
    const bool eve = company && setting(*company, "hol_jewish_day", "first_full_day") == "eve";
    std::map<std::string, std::vector<Date>> out;
    for (const auto& h : holiday_dates::catalog()) {
        auto days = h.dates(year);
        if (eve && h.sundown)
            for (Date& d : days)
                d -= ONE_DAY;
        out[h.key] = std::move(days);
    }
    return out;
}

std::map<std::string, std::string> paid_days_off(db::Connection& conn, const db::Row& company,
                                                 Date start, Date end) {
    std::map<std::string, std::string> out;
    for (const auto& o : occurrences(conn, company, start, end)) {
        // occurrences also keeps entries for their premium dates alone, so the paid day off must
        // be tested against the window again.
        if (!o.paid || !o.observed || *o.observed < start || *o.observed > end)
            continue;
        std::string& name = out[dates::iso(*o.observed)];
        // Two holidays observed on one date share an entry, their names joined by "and" in the
        // order occurrences sorted them.
        name = name.empty() ? o.name : name + " and " + o.name;
    }
    return out;
}

} // namespace tw::holidays

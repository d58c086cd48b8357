#include "timekeeping/holidays/choices.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"
#include "timekeeping/holidays/dates.hpp"

namespace tw::holidays {

namespace {

std::string field(const Form& form, std::string_view name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

std::optional<int> stored_int(const db::Row& r, std::string_view column) {
    if (r.is_null(column) || r.text(column).empty())
        return std::nullopt;
    return static_cast<int>(r.integer(column));
}

// A stored premium: empty (or 0) reads as 1.0, as a row written by hand may hold.
double stored_premium(const db::Row& r) {
    const double p = r.is_null("premium") ? 1.0 : r.real("premium", 1.0);
    return p == 0 ? 1.0 : p;
}

db::Value int_or_null(const std::optional<int>& v) {
    return v ? db::Value(std::int64_t(*v)) : db::Value{};
}

db::Value text_or_null(const std::string& v) {
    return v.empty() ? db::Value{} : db::Value(v);
}

template <std::size_t N> bool is_key(const std::array<Option, N>& table, std::string_view key) {
    return std::any_of(table.begin(), table.end(), [&](const Option& o) { return o.key == key; });
}

// The number in a form field: a whole number, or `empty` when the field is blank.
int whole(const std::string& text, int empty, const std::string& failure) {
    if (text.empty())
        return empty;
    auto n = numbers::read_typed_whole(text, true);
    if (!n || *n < -1000000 || *n > 1000000)
        throw UserError(failure);
    return static_cast<int>(*n);
}

} // namespace

std::map<std::string, Choice> choices(db::Connection& conn, std::int64_t company_id) {
    std::map<std::string, Choice> out;
    for (const auto& r :
         conn.query("SELECT * FROM company_holidays WHERE company_id=?", {company_id}))
        out[r.text("hkey")] =
            Choice{r.text("hkey"), r.integer("paid") != 0, stored_premium(r), r.text("weekend")};
    return out;
}

std::vector<CustomDay> customs(db::Connection& conn, std::int64_t company_id) {
    std::vector<CustomDay> out;
    for (const auto& r :
         conn.query("SELECT * FROM custom_holidays WHERE company_id=? ORDER BY id", {company_id})) {
        CustomDay c;
        c.id = r.integer("id");
        c.name = r.text("name");
        c.rule = r.text("rule");
        c.month = stored_int(r, "month");
        c.day = stored_int(r, "day");
        c.nth = stored_int(r, "nth");
        c.weekday = stored_int(r, "weekday");
        c.once_date = r.text("once_date");
        c.paid = r.integer("paid") != 0;
        c.premium = stored_premium(r);
        c.weekend = r.text("weekend");
        out.push_back(std::move(c));
    }
    return out;
}

std::map<std::pair<std::string, int>, Override> overrides(db::Connection& conn,
                                                          std::int64_t company_id) {
    std::map<std::pair<std::string, int>, Override> out;
    for (const auto& r :
         conn.query("SELECT * FROM holiday_overrides WHERE company_id=?", {company_id})) {
        Override o{r.text("hkey"), static_cast<int>(r.integer("year")), r.text("odate"),
                   r.integer("skip") != 0, r.text("note")};
        out[{o.hkey, o.year}] = std::move(o);
    }
    return out;
}

double read_premium(std::string_view raw) {
    if (raw.empty())
        return 1.0;
    if (const auto x = numbers::read_typed(raw))
        for (double v : PREMIUM_VALUES)
            if (*x == v)
                return v;
    throw UserError("The premium must be one of 1.0, 1.5, 2.0, 2.5 or 3.0.");
}

void save_library(db::Connection& conn, std::int64_t company_id, const Form& form,
                  const std::vector<std::string>& preset) {
    struct Kept {
        std::string key;
        bool paid;
        double premium;
        std::string weekend;
    };
    std::vector<Kept> rows;
    const auto& catalog = holiday_dates::catalog();
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const auto& h = catalog[i];
        const bool paid = !field(form, fmt::format("hol_paid_{}", i)).empty() ||
                          std::find(preset.begin(), preset.end(), h.key) != preset.end();
        const std::string prem = field(form, fmt::format("hol_premium_{}", i));
        const double premium = prem.empty() ? 1.0 : read_premium(prem);
        std::string weekend = field(form, fmt::format("hol_rule_{}", i));
        const bool allowed =
            h.sunday ? is_key(SUNDAY_LABELS, weekend) : is_key(HOLIDAY_WEEKEND_LABELS, weekend);
        if (!allowed)
            weekend = h.sunday ? SUNDAY_LABELS.front().key : HOLIDAY_WEEKEND_LABELS.front().key;
        // A holiday left at every default needs no row.
        if (paid || premium != 1.0 || (weekend != "company" && weekend != "monday"))
            rows.push_back({h.key, paid, premium, weekend});
    }
    db::Transaction tx(conn);
    tx.execute("DELETE FROM company_holidays WHERE company_id=?", {company_id});
    for (const auto& r : rows)
        tx.execute("INSERT INTO company_holidays (company_id, hkey, paid, premium, weekend) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {company_id, r.key, std::int64_t(r.paid ? 1 : 0), r.premium, r.weekend});
    tx.commit();
}

std::string custom_rule_text(const CustomDay& c) {
    auto month_name = [&] {
        const int m = c.month.value_or(1);
        return MONTHS[(m >= 1 && m <= 12) ? m - 1 : 0];
    };
    if (c.rule == "fixed")
        return fmt::format("{} {} every year", month_name(), c.day.value_or(1));
    if (c.rule == "nth") {
        std::string_view ordinal = NTH.front().label;
        for (const auto& o : NTH)
            if (c.nth && o.n == *c.nth)
                ordinal = o.label;
        const int wd = c.weekday.value_or(0);
        return fmt::format("{} {} of {}", ordinal, WEEKDAYS[(wd >= 0 && wd <= 6) ? wd : 0],
                           month_name());
    }
    return fmt::format("{} only", c.once_date.empty() ? std::string("?") : c.once_date);
}

std::optional<CustomDay> custom_from(const Form& form, std::string_view i) {
    auto box = [&](std::string_view base) { return fmt::format("{}_{}", base, i); };
    auto get = [&](std::string_view base) { return text::strip(field(form, box(base))); };
    // A refusal is about one box of the row, and said beside it.
    auto refused = [&](std::string_view base, const std::string& sentence) {
        return CustomRefused({{box(base), sentence}});
    };
    const std::string name = get("cust_name");
    if (name.empty())
        return std::nullopt;
    CustomDay c;
    c.rule = get("cust_rule");
    if (c.rule.empty())
        c.rule = "fixed";
    if (!is_key(CUSTOM_RULES, c.rule))
        throw refused("cust_rule", fmt::format("{}: pick how the date is set.", name));
    c.name = text::truncate(name, 80);
    c.paid = !get("cust_paid").empty();
    const std::string prem = get("cust_premium");
    try {
        c.premium = prem.empty() ? 1.0 : read_premium(prem);
    } catch (const UserError& e) {
        throw refused("cust_premium", e.what());
    }
    c.weekend = get("cust_weekend");
    if (c.weekend.empty() || !is_key(HOLIDAY_WEEKEND_LABELS, c.weekend))
        c.weekend = "company";

    const std::string bad = fmt::format(
        "{}: the date isn't complete or doesn't exist (check the month, day, weekday or date).",
        name);
    // The number of one box: a whole number, or `empty` when blank; refused beside the box.
    auto number = [&](std::string_view base, int empty) {
        try {
            return whole(get(base), empty, bad);
        } catch (const UserError&) {
            throw refused(base, bad);
        }
    };
    if (c.rule == "fixed" || c.rule == "nth") {
        c.month = number("cust_month", 0);
        if (*c.month < 1 || *c.month > 12)
            throw refused("cust_month", bad);
    }
    if (c.rule == "fixed") {
        c.day = number("cust_day", 0);
        // Checked against a leap year, so February 29 is kept (it falls on the 28th in others).
        if (!holiday_dates::make_date(2028, *c.month, *c.day))
            throw refused("cust_day", bad);
    } else if (c.rule == "nth") {
        c.nth = number("cust_nth", 1);
        c.weekday = number("cust_weekday", 0);
        const bool known_nth =
            std::any_of(NTH.begin(), NTH.end(), [&](const NthOption& o) { return o.n == *c.nth; });
        if (!known_nth)
            throw refused("cust_nth", bad);
        if (*c.weekday < 0 || *c.weekday > 6)
            throw refused("cust_weekday", bad);
    } else {
        // A day the Holidays page's years show, or no page would list it.
        const auto d = dates::read_typed(get("cust_date"), dates::LISTED_YEARS);
        if (!d)
            throw refused("cust_date", dates::typed_refusal(fmt::format("{}: the date", name),
                                                            get("cust_date"), dates::LISTED_YEARS));
        c.once_date = dates::iso(*d);
    }
    return c;
}

CustomsSaved save_customs(db::Connection& conn, std::int64_t company_id, const Form& form) {
    static constexpr std::string_view NAME = "cust_name_";
    std::vector<std::string> suffixes;
    for (const auto& [name, value] : form)
        if (name.starts_with(NAME)) {
            std::string suffix = name.substr(name.rfind('_') + 1);
            if (std::find(suffixes.begin(), suffixes.end(), suffix) == suffixes.end())
                suffixes.push_back(std::move(suffix));
        }
    // Rows go by their number, compared as digits so that no suffix is too long to read; a
    // suffix that isn't a number counts as row 0.
    auto number = [](const std::string& s) {
        const bool digits =
            std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        const auto first = s.find_first_not_of('0');
        const std::string n = digits && first != std::string::npos ? s.substr(first) : "";
        return std::pair(n.size(), n);
    };
    std::stable_sort(
        suffixes.begin(), suffixes.end(),
        [&](const std::string& a, const std::string& b) { return number(a) < number(b); });

    struct Posted {
        std::string id, del;
        std::optional<CustomDay> day;
    };
    std::vector<Posted> rows;
    CustomsSaved out;
    for (const auto& i : suffixes) {
        // Read with blanks removed like the other fields, so a delete box of " " is not ticked.
        Posted p{text::strip(field(form, "cust_id_" + i)),
                 text::strip(field(form, "cust_delete_" + i)), std::nullopt};
        try {
            p.day = custom_from(form, i);
        } catch (const CustomRefused& e) {
            out.errors.push_back(e.what());
            out.boxes.push_back(e.boxes().front().box);
            continue;
        }
        rows.push_back(std::move(p));
    }
    if (!out.errors.empty())
        return out;

    db::Transaction tx(conn);
    std::set<std::int64_t> own;
    for (const auto& c : customs(conn, company_id))
        own.insert(c.id);
    for (const auto& p : rows) {
        // The id is read as a number, so "7 " is holiday 7 and not a second copy of it.
        const auto id = numbers::read_id(text::strip(p.id));
        const bool blank = !p.day;
        if (id && own.count(*id)) {
            if (!p.del.empty() || blank) {
                out.deleted += tx.execute("DELETE FROM custom_holidays WHERE id=? AND company_id=?",
                                          {*id, company_id});
                continue;
            }
            const CustomDay& c = *p.day;
            const db::Params values{c.name,
                                    c.rule,
                                    int_or_null(c.month),
                                    int_or_null(c.day),
                                    int_or_null(c.nth),
                                    int_or_null(c.weekday),
                                    text_or_null(c.once_date),
                                    std::int64_t(c.paid ? 1 : 0),
                                    c.premium,
                                    c.weekend};
            db::Params params = values;
            params.insert(params.end(), {*id, company_id});
            params.insert(params.end(), values.begin(), values.end());
            // A day saved as it was is not a change: only rows whose values differ count.
            out.updated += tx.execute(
                "UPDATE custom_holidays SET name=?, rule=?, month=?, day=?, nth=?, weekday=?, "
                "once_date=?, paid=?, premium=?, weekend=? WHERE id=? AND company_id=? AND "
                "(name, rule, month, day, nth, weekday, once_date, paid, premium, weekend) IS NOT "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                params);
        } else if (!blank && p.del.empty()) {
            const CustomDay& c = *p.day;
            out.added += tx.execute(
                "INSERT INTO custom_holidays (company_id, name, rule, month, day, nth, weekday, "
                "once_date, paid, premium, weekend) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {company_id, c.name, c.rule, int_or_null(c.month), int_or_null(c.day),
                 int_or_null(c.nth), int_or_null(c.weekday), text_or_null(c.once_date),
                 std::int64_t(c.paid ? 1 : 0), c.premium, c.weekend});
        }
    }
    tx.commit();
    return out;
}

void save_override(db::Connection& conn, std::int64_t company_id, const std::string& hkey, int year,
                   const std::string& odate, bool skip, const std::string& note) {
    std::string day;
    if (!odate.empty()) {
        const auto d = dates::read_typed(odate);
        if (!d)
            throw UserError(dates::typed_refusal("Real date", odate));
        const int y = int(std::chrono::year_month_day{*d}.year());
        if (y < year - 1 || y > year + 1)
            throw UserError(fmt::format("The date should be in or next to {}.", year));
        day = dates::iso(*d);
    }
    db::Transaction tx(conn);
    if (day.empty() && !skip)
        tx.execute("DELETE FROM holiday_overrides WHERE company_id=? AND hkey=? AND year=?",
                   {company_id, hkey, std::int64_t(year)});
    else
        tx.execute("INSERT OR REPLACE INTO holiday_overrides (company_id, hkey, year, odate, "
                   "skip, note) VALUES (?, ?, ?, ?, ?, ?)",
                   {company_id, hkey, std::int64_t(year), day, std::int64_t(skip ? 1 : 0),
                    text::truncate(note, 200)});
    tx.commit();
}

} // namespace tw::holidays

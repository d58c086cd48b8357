// The one pass over an earlier-pay file's data rows: each usable row becomes a record (who,
// which period, its amounts); rows left out are counted in notes or reported by line.
#include <fmt/format.h>

#include <chrono>

#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/text.hpp"
#include "files/fileread_internal.hpp"
#include "files/prior_import.hpp"

namespace tw::prior_import {

namespace {

// A cell as a line problem shows it: never an SSN whole.
std::string shown(const std::string& cell) {
    return quoted_cell(cell);
}

// Why a cell with a decimal comma is refused, and what to do: the whole file was likely saved
// that way, and reading it any other way would turn its cents into dollars.
std::string comma_hint(const InputError& e) {
    if (std::string_view(e.what()) != DECIMAL_COMMA)
        return "";
    return ": a comma may only separate thousands (1,234.56), so save the file with a point "
           "before the cents";
}

int year_of(const std::string& iso) {
    return std::stoi(iso.substr(0, 4));
}
int month_of(const std::string& iso) {
    return std::stoi(iso.substr(5, 2));
}

// The amount keys in the order of the field list (fica_combined after ss_wages).
const std::vector<std::string>& numeric_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const Field& f : fields())
            if (is_numeric(f.key))
                out.push_back(f.key);
        return out;
    }();
    return keys;
}

} // namespace

ReadResult read_rows(const fileread::Grid& rows, const Mapping& mapping, std::string_view layout,
                     const dates::Date& today, const std::optional<std::string>& first_app,
                     std::optional<int> ytd_year, std::optional<int> ytd_quarter, bool any_year) {
    using namespace std::chrono;
    // Also the year two-digit years pivot on, so a row reads the same as the day it is judged by.
    const int this_year = int(year_month_day{today}.year());
    const int last_year = this_year - 1;
    const std::string today_iso = dates::iso(today);
    // A chosen year or quarter the calendar can't hold is no choice at all.
    if (ytd_year && (*ytd_year < 1 || *ytd_year > 9999))
        ytd_year.reset();
    if (ytd_quarter && (*ytd_quarter < 1 || *ytd_quarter > 4))
        ytd_quarter.reset();

    ReadResult out;
    long earlier = 0, later = 0, nobody = 0;
    int line = 1;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ++line;
        std::map<std::string, std::string> raw;
        for (const auto& [i, key] : mapping)
            raw[key] = i >= 0 && std::size_t(i) < rows.width(r)
                           ? fileread::detail::strip_utf8(rows.cell(r, std::size_t(i)))
                           : std::string();
        auto text_of = [&](const std::string& key) {
            const auto it = raw.find(key);
            return it == raw.end() ? std::string() : it->second;
        };

        Person who_ = person(raw);
        std::vector<std::string> bad;

        Record rec;
        rec.line = line;
        for (const std::string& key : numeric_keys()) {
            const std::string t = text_of(key);
            if (t.empty())
                continue;
            try {
                const auto read = money(t);
                // Dollars and cents as the file holds them: more places are refused, never
                // rounded; a spreadsheet's 2.6800000000000002 is 2.68.
                const auto x = read ? cents::file_cents(*read) : std::nullopt;
                if (read && !x) {
                    // The line's problems are joined and closed by one point of their own.
                    std::string why = cents::finer_sentence(label(key));
                    why.pop_back();
                    bad.push_back(std::move(why));
                    continue;
                }
                rec.amounts[key] = x;
            } catch (const InputError& e) {
                bad.push_back(fmt::format("{} \u201c{}\u201d isn't an amount{}", label(key),
                                          shown(t), comma_hint(e)));
            }
        }
        for (std::string_view k : PAYCHECK_KEYS) {
            const std::string key(k);
            const std::string t = text_of(key);
            if (t.empty())
                continue;
            try {
                // A cell of nothing but "$" and "," holds no number: as if blank.
                if (const auto v = money(t))
                    rec.extra[key] = *v;
            } catch (const InputError& e) {
                bad.push_back(fmt::format("{} \u201c{}\u201d isn't a number{}", label(key),
                                          shown(t), comma_hint(e)));
            }
        }
        const bool has_amount =
            std::any_of(rec.amounts.begin(), rec.amounts.end(),
                        [](const auto& a) { return a.second.has_value() && *a.second != 0.0; });
        if (!has_amount && bad.empty())
            continue;
        if (!who_.key) {
            ++nobody;
            continue;
        }

        if (const std::string t = text_of("pay_date"); !t.empty()) {
            try {
                rec.date = parse_date(t, this_year);
            } catch (const InputError&) {
                bad.push_back(
                    fmt::format("{} \u201c{}\u201d isn't a date", label("pay_date"), shown(t)));
            }
        }

        // The period the check paid, as the file gives it.
        for (const auto& [key, into] : {std::pair{"period_start", &rec.period_start},
                                        std::pair{"period_end", &rec.period_end}})
            if (const std::string t = text_of(key); !t.empty()) {
                try {
                    *into = parse_date(t, this_year);
                } catch (const InputError&) {
                    bad.push_back(
                        fmt::format("{} \u201c{}\u201d isn't a date", label(key), shown(t)));
                }
            }
        if (!rec.period_start.empty() && !rec.period_end.empty() &&
            rec.period_start > rec.period_end)
            bad.push_back(fmt::format("the pay period starts ({}) after it ends ({})",
                                      us_date(rec.period_start), us_date(rec.period_end)));

        std::optional<int> year, quarter, month;
        if (layout == "paycheck") {
            if (rec.date.empty() && bad.empty())
                bad.push_back("no pay date");
            if (!rec.date.empty()) {
                year = year_of(rec.date);
                month = month_of(rec.date);
            }
        } else if (layout == "period") {
            try {
                if (const std::string t = text_of("year"); !t.empty())
                    year = cell_year(t, this_year);
                else if (!rec.date.empty())
                    year = year_of(rec.date);
                else
                    year = ytd_year;
                if (const std::string t = text_of("month"); !t.empty())
                    month = cell_month(t, this_year);
                if (const std::string t = text_of("quarter"); !t.empty())
                    quarter = cell_quarter(t, this_year);
                if (!month && !quarter && !rec.date.empty())
                    quarter = dates::quarter_of(rec.date);
                if (!month && !quarter)
                    bad.push_back("no quarter or month");
            } catch (const InputError&) {
                bad.push_back("the year, quarter or month can't be read");
            }
        } else {
            year = ytd_year
                       ? ytd_year
                       : (!rec.date.empty() ? std::optional<int>(year_of(rec.date)) : this_year);
            quarter = ytd_quarter;
        }
        if (month)
            quarter = (*month - 1) / 3 + 1;

        if (!bad.empty()) {
            out.problems.push_back({line, who_.ident, text::join(bad, "; ")});
            continue;
        }
        if (!year || !quarter) {
            out.problems.push_back({line, who_.ident, "no year or quarter"});
            continue;
        }
        if (*year != last_year && *year != this_year && !(any_year && *year < last_year)) {
            ++(*year < last_year ? earlier : later);
            continue;
        }
        if (!rec.date.empty() && rec.date > today_iso) {
            out.problems.push_back(
                {line, who_.ident,
                 fmt::format("the pay date {} is after today; left out", us_date(rec.date))});
            continue;
        }
        if (first_app) {
            const std::string when = !rec.date.empty()
                                         ? rec.date
                                         : dates::iso(dates::quarter_bounds(*year, *quarter).first);
            if (when >= *first_app) {
                out.problems.push_back(
                    {line, who_.ident,
                     fmt::format("paid on or after your first Tallyworth payday ({}), which "
                                 "Tallyworth already has; left out",
                                 us_date(*first_app))});
                continue;
            }
        }

        rec.key = *who_.key;
        rec.ident = who_.ident;
        rec.year = *year;
        rec.quarter = *quarter;
        rec.month = month;
        rec.city = text_of("city_name");
        rec.check_no = text_of("check_no");
        out.records.push_back(std::move(rec));
    }

    if (earlier)
        out.notes.push_back(fmt::format(
            "{} from before {} {} left out: only {} and {} are entered as pay before Tallyworth.",
            text::counted(earlier, "row"), last_year, earlier == 1 ? "was" : "were", last_year,
            this_year));
    if (later)
        out.notes.push_back(
            fmt::format("{} dated after {} left out.", text::counted(later, "row"), this_year));
    if (nobody)
        out.notes.push_back(
            fmt::format("{} with amounts but no employee number, SSN or name left out.",
                        text::counted(nobody, "row")));
    return out;
}

} // namespace tw::prior_import

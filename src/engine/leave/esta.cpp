/*
 * Decides whether a company counts as a small or a large employer for Michigan sick time, and so
 * which use and carryover caps apply, and words that answer for the user. Recounting keeps one
 * esta_weeks row for each workweek in which someone was paid; the status reads those rows back and
 * weighs them with the present headcount, the company's settings and the tax table. A refresh then
 * stores the date of a switch on the company and notes large years in esta_years, and later
 * statuses read that date as their memory. A payroll's weeks must be recounted before a refresh
 * can take them into account.
 */
#include "engine/leave/esta.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/id_lists.hpp"
#include "store/standing_state.hpp"
#include "store/tables_seen.hpp"
#include "store/transaction.hpp"
#include "taxes/formulas/tax_table.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;
using std::chrono::days;

// A column the row does not carry reads as null, so a record fetched with fewer columns behaves as
// if the setting were empty rather than failing.
json column(const db::Row& row, const char* name) {
    return row.has(name) ? db::value_json(row[name]) : json(nullptr);
}

std::string text_column(const db::Row& row, const char* name) {
    return row.has(name) ? db::value_text(row[name]) : std::string();
}

bool is_empty(const json& v) {
    return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// A whole-number setting: empty counts as 0 and a fraction is cut toward zero.
std::int64_t whole_setting(const db::Row& row, const char* name) {
    const json v = column(row, name);
    if (is_empty(v))
        return 0;
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // The bound keeps the cast to a 64-bit integer within range. 3.9 gives 3 and -3.9 gives
        // -3, while an infinite, NaN or huge value falls through to the throw at the end.
        const double d = v.get<double>();
        if (std::isfinite(d) && std::fabs(d) < 1e15)
            return static_cast<std::int64_t>(std::trunc(d));
    }
    if (v.is_string())
        if (auto n = numbers::read_int(v.get_ref<const std::string&>()))
            return *n;
    throw std::invalid_argument(std::string(name) + " is not a whole number");
}

// The bound of one billion leaves room to add two clamped counts, as the status does with active
// and additional people: their sum is at most 2,000,000,000, which still fits a 32-bit int.
int clamp_int(std::int64_t n) {
    return static_cast<int>(std::clamp<std::int64_t>(n, -1000000000, 1000000000));
}

int year_of(Date d) {
    return static_cast<int>(std::chrono::year_month_day{d}.year());
}

Date jan1(int y) {
    return Date{std::chrono::year{y} / 1 / 1};
}

Date dec31(int y) {
    return Date{std::chrono::year{y} / 12 / 31};
}

// The year's bounds as ISO text, compared in SQL with stored week starts. ISO dates of equal
// length sort as text in date order, so no date functions are needed.
std::string year_from(int y) {
    return fmt::format("{}-01-01", y);
}

std::string year_to(int y) {
    return fmt::format("{}-12-31", y);
}

// Returns a reference into the tax table itself, so it is valid only as long as `tt` is. A missing
// figure throws, because there is no default cap or limit to fall back on.
const json& sick_figure(const json& tt, const char* key) {
    const json* v = json_value::member_at(tt, {"sick", key});
    if (!v)
        throw taxtables::TaxTableError(std::string("The tax table is missing sick.") + key + ".");
    return *v;
}

// Unlike the employee limit below, a cap must be a JSON number; numeric text is refused. Whether
// it was written as a float is kept beside the value so that text() can show it in the same style.
TableFigure table_figure(const json& tt, const char* key) {
    const json& v = sick_figure(tt, key);
    if (!numbers::is_number(v))
        throw taxtables::TaxTableError(std::string("The tax table's sick.") + key +
                                       " is not a number.");
    return {v.get<double>(), v.is_number_float()};
}

// The most workers of a small employer, cut to a whole number.
int table_limit(const json& tt) {
    const char* key = "small_employer_max_employees";
    const json& v = sick_figure(tt, key);
    if (v.is_number_integer())
        return clamp_int(v.get<std::int64_t>());
    // The double is clamped before the cast because converting an out-of-range double to an
    // integer is undefined in C++. A limit of 10.9 becomes 10.
    if (v.is_number_float() && std::isfinite(v.get<double>()))
        return clamp_int(
            static_cast<std::int64_t>(std::trunc(std::clamp(v.get<double>(), -1e9, 1e9))));
    if (v.is_string())
        if (auto n = numbers::read_int(v.get_ref<const std::string&>()))
            return clamp_int(*n);
    throw taxtables::TaxTableError(std::string("The tax table's sick.") + key +
                                   " is not a number.");
}

// A stored date as a long date; text that is no date is shown as stored.
std::string long_date_of(const std::string& stored) {
    if (stored.empty())
        return "";
    // Only the first ten characters are read, so a stored time after the date does not matter.
    if (auto d = dates::read_date(stored.substr(0, 10)))
        return long_date(*d);
    return stored;
}

// What `read` answers of the data, kept under `what` while the data stands (db::standing_state):
// every page that tells the sick-time policy counts the employer's people and workweeks again.
// The tables it read are told again to a recorder on a hit, as a form figured on them reads the
// same. Inside a write it is read afresh.
template <class T, class Read>
T kept_while_standing(db::Connection& conn, const std::string& what, Read&& read) {
    const auto state = db::standing_state(conn);
    // With no standing state there is nothing to tie an answer to, so it is read directly and not
    // kept.
    if (!state)
        return read();
    struct Kept {
        std::set<std::string> tables;
        T value;
    };
    // The statics belong to one instantiation, and `Read` is a different lambda type at each call
    // site, so each caller has its own mutex, map and limit of 64 answers. `what` therefore needs
    // to be unique only within one call site, but it must name every input the answer depends on.
    static std::mutex mutex;
    static std::string kept_state;
    static std::map<std::string, Kept> kept;
    constexpr std::size_t KEPT = 64;
    {
        std::lock_guard lock(mutex);
        if (kept_state == *state)
            if (const auto it = kept.find(what); it != kept.end()) {
                db::note_tables_read(conn, it->second.tables);
                return it->second.value;
            }
    }
    // The read runs without the mutex, so a slow query does not hold up other threads. Two threads
    // may then work out the same answer; the second emplace finds the key taken and leaves the
    // first in place.
    Kept made;
    {
        // The inner scope ends the recorder before `made` is moved into the map, since the
        // recorder was given a reference to made.tables.
        const db::TablesRead seen(conn, made.tables);
        made.value = read();
    }
    // The copy has to be taken before the move below empties `made`.
    T out = made.value;
    std::lock_guard lock(mutex);
    // Answers are filed under the state taken before the read. A different state makes all the
    // kept ones useless, and a full map is simply emptied instead of evicting single entries.
    if (kept_state != *state || kept.size() >= KEPT) {
        kept.clear();
        kept_state = *state;
    }
    kept.emplace(what, std::move(made));
    return out;
}

// The comma after each id keeps lists apart: 1 and 23 give "1,23," while 12 and 3 give "12,3,".
// The order of the ids is part of the key, so the same ids in another order are just read again.
std::string ids_key(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (const std::int64_t id : ids)
        out += fmt::format("{},", id);
    return out;
}

// The latest recorded workweek start of year `y` among the companies, if any.
std::optional<std::string> latest_week(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                       int y) {
    std::optional<std::string> latest;
    db::for_id_chunks(conn,
                      "SELECT MAX(week_start) AS ws FROM esta_weeks WHERE company_id IN (%IDS%) "
                      "AND week_start >= ? AND week_start <= ?",
                      ids, {}, {year_from(y), year_to(y)}, [&](const db::Row& r) {
                          // The query can run once for each chunk of ids, so the largest of the
                          // chunk maxima is taken here. MAX over no rows yields a NULL row, which
                          // is skipped and leaves the result empty.
                          if (!r.is_null("ws") && (!latest || r.text("ws") > *latest))
                              latest = r.text("ws");
                      });
    return latest;
}

// A copy of `row` with the columns set to the texts, added when the row lacks them.
db::Row with_texts(const db::Row& row,
                   const std::vector<std::pair<std::string, std::string>>& set) {
    // Columns and values are copied into new vectors, so the row passed in keeps its old texts.
    // Both lists must grow together, because a value is found by the position of its column name.
    auto columns = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < row.size(); ++i) {
        columns->push_back(row.columns()[i]);
        values.push_back(row[i]);
    }
    for (const auto& [name, value] : set) {
        if (row.has(name)) {
            for (std::size_t i = 0; i < columns->size(); ++i)
                if (text::lower((*columns)[i]) == text::lower(name)) {
                    values[i] = value;
                    break;
                }
        } else {
            columns->push_back(name);
            values.emplace_back(value);
        }
    }
    return db::Row(std::move(columns), std::move(values));
}

} // namespace

// A figure written as a whole number prints without a decimal part. The cast loses nothing for
// figures from table_figure, since whatever is not flagged as a float there was an integer.
std::string TableFigure::text() const {
    if (written_as_float)
        return stored_json::float_repr(value);
    return fmt::format("{}", static_cast<long long>(value));
}

// Goes back to the latest day, `d` included, that falls on `start_day`. The remainder must lie
// between 0 and 6: for weekday 1 and start day 5, -4 becomes 3, so the week began three days
// earlier. The plain C++ remainder would stay at -4 and move the date forward.
Date week_start(Date d, int start_day) {
    return d - days{numbers::pymod(weekday(d) - start_day, 7)};
}

// Counts active employees across all companies that share the tax id, plus the additional workers
// entered on `company` itself. The sister companies' own additional figures are not added.
EstaHeadcount esta_headcount(db::Connection& conn, const db::Row& company) {
    EstaHeadcount out;
    const auto ids = employer::tax_ids(conn, company);
    if (ids.size() > 1) {
        out.active = kept_while_standing<int>(conn, "active people " + ids_key(ids), [&] {
            const auto people = employer::shared_person_map(conn, ids);
            const auto& persons = *people;
            std::set<std::int64_t> seen;
            db::for_id_chunks(conn,
                              "SELECT id FROM employees WHERE company_id IN (%IDS%) AND active = 1",
                              ids, {}, {}, [&](const db::Row& r) {
                                  // Someone employed by two of the companies has two employee ids
                                  // but one person id, and the set counts that person once. An
                                  // employee absent from the map counts under their own id.
                                  const std::int64_t id = r.integer("id");
                                  auto it = persons.find(id);
                                  seen.insert(it == persons.end() ? id : it->second);
                              });
            return clamp_int(static_cast<std::int64_t>(seen.size()));
        });
    } else {
        out.active = clamp_int(employee_count(conn, company.integer("id")));
    }
    // A negative setting counts as zero, so it can never lower the headcount.
    out.additional =
        clamp_int(std::max<std::int64_t>(0, whole_setting(company, "esta_additional_employees")));
    return out;
}

// Weeks over the limit that were entered by hand rather than recorded from payrolls. The two
// figures hang on one stored year: with 2025 stored, 2025 uses the `cur` column, 2024 the `prev`
// column, and any other year gets 0. Year 0, which is also what an empty setting gives, means
// nothing was entered.
int preapp_weeks(const db::Row& company, int year) {
    const std::int64_t pre_year = whole_setting(company, "esta_preapp_year");
    if (pre_year == 0)
        return 0;
    if (year == pre_year)
        return clamp_int(whole_setting(company, "esta_preapp_weeks_cur"));
    if (year == pre_year - 1)
        return clamp_int(whole_setting(company, "esta_preapp_weeks_prev"));
    return 0;
}

namespace {

// Lists the starts of the year's workweeks with more than `limit` workers, oldest first. One
// company can rely on the stored headcount; several must be added up week by week, since each may
// be under the limit while together they are over it.
std::vector<Date> read_over_weeks(db::Connection& conn,
                                  const std::vector<std::int64_t>& company_ids, int year,
                                  int limit) {
    std::vector<std::string> starts;
    if (company_ids.size() == 1) {
        for (const auto& r : conn.query(
                 "SELECT week_start FROM esta_weeks WHERE company_id = ? AND week_start >= ? "
                 "AND week_start <= ? AND headcount > ? ORDER BY week_start",
                 {company_ids[0], year_from(year), year_to(year), std::int64_t{limit}}))
            starts.push_back(r.text("week_start"));
    } else {
        // Everyone paid in any of the companies counts; the additional people count once.
        struct Week {
            std::int64_t paid = 0, additional = 0;
        };
        std::map<std::string, Week> weeks;
        db::for_id_chunks(conn,
                          "SELECT week_start, headcount, paid, additional FROM esta_weeks "
                          "WHERE company_id IN (%IDS%) AND week_start >= ? AND week_start <= ?",
                          company_ids, {}, {year_from(year), year_to(year)}, [&](const db::Row& r) {
                              Week& w = weeks[r.text("week_start")];
                              const std::int64_t paid = r.integer("paid");
                              const std::int64_t add = r.integer("additional");
                              // A row with both parts at zero carries only a total, so its
                              // headcount stands in for the paid people.
                              w.paid += (paid == 0 && add == 0) ? r.integer("headcount") : paid;
                              w.additional = std::max(w.additional, add);
                          });
        // The map is ordered by ISO text, so the weeks come out in date order just as the
        // single-company query sorts them; rule_passed picks a week by its position. With 6 paid
        // and 3 additional in one company and 4 paid and 2 additional in the other, the week
        // counts 10 + 3 = 13.
        for (const auto& [ws, w] : weeks)
            if (w.paid + w.additional > limit)
                starts.push_back(ws);
    }
    std::vector<Date> out;
    out.reserve(starts.size());
    for (const auto& s : starts)
        out.push_back(dates::parse_date(s.substr(0, 10)));
    return out;
}

} // namespace

std::vector<Date> over_weeks(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                             int year, int limit) {
    // Ids, year and limit all change the answer, so all three are in the key.
    return kept_while_standing<std::vector<Date>>(
        conn, fmt::format("weeks {}|{}|{}", ids_key(company_ids), year, limit),
        [&] { return read_over_weeks(conn, company_ids, year, limit); });
}

// Adds the weeks entered by hand to the recorded ones and finds the last day of the week that
// completed the rule. passed_on stays empty when the rule is not met, and also when the entered
// weeks alone meet it, because their dates are unknown.
EstaRuleYear rule_passed(db::Connection& conn, const db::Row& company, int year, int limit) {
    const int pre = preapp_weeks(company, year);
    const auto weeks = over_weeks(conn, employer::tax_ids(conn, company), year, limit);
    EstaRuleYear out;
    out.weeks = pre + static_cast<int>(weeks.size());
    // Entered weeks are taken to come before the recorded ones. With a rule of 20 and 5 entered
    // weeks, the 15th recorded week completes it, at index 14. The total having reached the rule
    // guarantees that this index exists, and six days after its start is the week's last day.
    const int need = WEEKS_RULE - pre;
    if (out.weeks >= WEEKS_RULE && need > 0)
        out.passed_on = weeks[static_cast<std::size_t>(need - 1)] + days{6};
    return out;
}

std::string weeks_text(const EstaStatus& st) {
    return fmt::format("Weeks over {} workers: {} of {} this year ({} last year)", st.limit,
                       st.weeks_over_current, WEEKS_RULE, st.weeks_over_prior);
}

// Works out the full status for one date without writing anything. The fields are filled in order:
// the choice of size needs the counts and the weeks, the caps and labels need the size, and the
// countdown at the end reads the partly filled `st`.
EstaStatus esta_status(db::Connection& conn, const db::Row& company, const json& tt,
                       std::optional<Date> as_of_in) {
    EstaStatus st;
    const Date as_of = as_of_in.value_or(dates::local_today());
    st.limit = table_limit(tt);
    const TableFigure small_use = table_figure(tt, "small_usage_cap");
    const TableFigure large_use = table_figure(tt, "large_usage_cap");
    const TableFigure small_carry = table_figure(tt, "small_carryover_cap");
    const TableFigure large_carry = table_figure(tt, "large_carryover_cap");

    const EstaHeadcount hc = esta_headcount(conn, company);
    st.active = hc.active;
    st.additional = hc.additional;
    st.count = hc.active + hc.additional;
    st.over = st.count > st.limit;

    const int y = year_of(as_of);
    const EstaRuleYear cur = rule_passed(conn, company, y, st.limit);
    const EstaRuleYear prev = rule_passed(conn, company, y - 1, st.limit);
    st.weeks_over_current = cur.weeks;
    st.weeks_over_prior = prev.weeks;
    // Meeting the rule in one year makes the company large for the rest of that year and all of
    // the next, so either year's count is enough.
    st.law_large = cur.weeks >= WEEKS_RULE || prev.weeks >= WEEKS_RULE;
    // The rule takes effect only after the workweek in which it was met has ended.
    if (cur.weeks >= WEEKS_RULE && prev.weeks < WEEKS_RULE && cur.passed_on &&
        as_of <= *cur.passed_on)
        st.law_large = false;

    const std::string timing = text_column(company, "esta_increase_timing");
    st.timing = timing.empty() ? "law" : timing;
    const std::string decrease = text_column(company, "esta_decrease_policy");
    // An empty policy means keep: the company stays large until the user chooses otherwise.
    st.keep = decrease.empty() || decrease == "keep";
    st.large_since = text_column(company, "esta_large_since");
    st.reduced_on = text_column(company, "esta_reduced_on");

    // The first match wins, and `source` records why. The owner's own choice comes before the law,
    // the law before today's count, and the count only matters when the timing is "immediate". A
    // company once switched to large stays so under the keep policy even after its count falls;
    // without that policy it drops to small here.
    if (numbers::truthy(column(company, "esta_force_large"))) {
        st.large = true;
        st.source = "manual";
    } else if (st.law_large) {
        st.large = true;
        st.source = "law";
    } else if (st.over && st.timing == "immediate") {
        st.large = true;
        st.source = "count";
    } else if (!st.large_since.empty() && st.keep) {
        st.large = true;
        st.source = "kept";
    } else {
        st.large = false;
        st.source = "count";
    }
    st.small_employer = !st.large;

    // This year is tested first because it gives the later dates. Met in 2025, the rule lasts
    // through December 31, 2026, and small rules can return on January 1, 2027; seen from 2026,
    // the second branch gives the same two dates. They are also set while the deciding week is
    // still running and law_large is false, which the countdown relies on.
    if (cur.weeks >= WEEKS_RULE) {
        st.small_allowed_from = jan1(y + 2);
        st.passed_on = cur.passed_on;
        st.large_until = dec31(y + 1);
    } else if (prev.weeks >= WEEKS_RULE) {
        st.small_allowed_from = jan1(y + 1);
        st.passed_on = prev.passed_on;
        st.large_until = dec31(y);
    }

    if (st.source == "manual")
        st.label = "large employer: your choice";
    else if (st.source == "law")
        st.label =
            fmt::format("large employer: over {} workers in {}+ workweeks", st.limit, WEEKS_RULE);
    else if (st.source == "kept")
        st.label = fmt::format("large employer: kept after having {}+ workers", st.limit + 1);
    else
        st.label = fmt::format("{} employer: {}", st.large ? "large" : "small",
                               text::counted(st.count, "employee"));
    st.classification = st.large ? "Large employer" : "Small employer";
    st.preapp_current = preapp_weeks(company, y);
    st.preapp_prior = preapp_weeks(company, y - 1);
    // No warning once the law applies, since the switch it would announce has already happened.
    st.warn = !st.law_large && st.weeks_over_current >= WEEKS_WARN;
    st.year = y;
    st.as_of = as_of;
    // This looks only at the law and the count, not at the chosen policy, so it can be true while
    // the company is still treated as large.
    st.can_reduce_now = !st.law_large && !st.over;
    st.usage_cap = st.large ? large_use : small_use;
    st.carryover_cap = st.large ? large_carry : small_carry;
    st.frontload_min = st.usage_cap.value;
    st.weeks_text = weeks_text(st);

    const EstaCountdown cd = esta_countdown(conn, company, st, as_of);
    st.weeks_needed = cd.weeks_needed;
    st.projected_week = cd.projected_week;
    st.weeks_left_in_year = cd.weeks_left_in_year;
    st.countdown_text = cd.countdown_text;
    return st;
}

// Tells how many more weeks over the limit would meet the rule, and when, if every coming week
// were over it. It reads year, limit, over, large, law_large, weeks_over_current and passed_on
// from `st`, so those must be set before the call. A company that is already large gets an empty
// result.
EstaCountdown esta_countdown(db::Connection& conn, const db::Row& company, const EstaStatus& st,
                             Date as_of) {
    EstaCountdown out;
    if (st.large || st.law_large)
        return out;
    const int y = st.year;
    const int need = std::max(0, WEEKS_RULE - st.weeks_over_current);
    // The weeks to come start after the last workweek a finished payroll recorded this year.
    Date first{};
    // Weeks already recorded must not be counted again as weeks to come. With nothing recorded
    // this year, the count starts from the workweek that contains `as_of`.
    if (auto latest = latest_week(conn, employer::tax_ids(conn, company), y))
        first = dates::parse_date(latest->substr(0, 10)) + days{7};
    else
        first = week_start(as_of, workweek_day(conn, company.integer("id")));
    int left = 0;
    // A workweek belongs to the year in which it starts. Early in January the first week may have
    // begun in December; it is stepped over without being counted.
    for (Date d = first; year_of(d) <= y; d += days{7})
        if (year_of(d) == y)
            ++left;
    // The first coming week is itself one of those needed, hence the minus one: with 3 needed and
    // a first week of June 1, the projected week starts on June 15. No date is given when the year
    // has too few weeks left.
    if (need > 0 && need <= left)
        out.projected_week = first + days{7 * (need - 1)};
    out.weeks_needed = need;
    out.weeks_left_in_year = left;
    // The figures are returned, but with nobody over the limit now and no week counted this year
    // there is nothing worth telling the user.
    if (!st.over && st.weeks_over_current == 0)
        return out;

    if (out.projected_week) {
        out.countdown_text = fmt::format(
            "After {} over {} workers this year, the 72-hour caps start. If you "
            "stay over {}, the {}th is the week of {}, so the first payroll after {} would switch "
            "everyone to 72 hours.",
            text::counted(need, "more workweek"), st.limit, st.limit, WEEKS_RULE,
            long_date(*out.projected_week), long_date(*out.projected_week + days{6}));
    } else if (need > left) {
        out.countdown_text = fmt::format(
            "{} over {} workers are needed, and only {} {} left this "
            "year, so the 20-workweek rule can't be met this year: the count starts over on "
            "January 1, {}.",
            text::counted(need, "more workweek"), st.limit, text::counted(left, "workweek"),
            left == 1 ? "is" : "are", y + 1);
    } else if (need == 0 && st.passed_on) {
        // The 20th workweek is recorded but has not ended on the date asked for.
        out.countdown_text = fmt::format(
            "The {}th workweek over {} workers this year ends on {}, so the first payroll after "
            "that day switches everyone to 72 hours.",
            WEEKS_RULE, st.limit, long_date(*st.passed_on));
    }
    return out;
}

// Turns a finished status into the message for the user, one branch for each `source`. A small
// employer gets only the parts that apply, which can leave the text empty. No status also gives
// empty text.
std::string esta_notice(const std::optional<EstaStatus>& status) {
    if (!status)
        return "";
    const EstaStatus& st = *status;
    if (st.source == "manual")
        return "You chose to treat this company as a large employer, so every employee gets the "
               "72-hour sick time caps (and a 72-hour frontload if you frontload).";
    if (!st.large) {
        std::string out;
        if (!st.reduced_on.empty())
            out += fmt::format(
                "Small-employer rules (40-hour caps) apply again since {}, as you chose in "
                "Company Setup. Hours employees already earned were not taken away; hours earned "
                "while you were a large employer still carry over up to 72. ",
                long_date_of(st.reduced_on));
        if (st.weeks_over_current >= WEEKS_WARN)
            out += fmt::format(
                "Early warning: {} of {} workweeks this year had more than {} workers. At {}, "
                "every employee moves to the large-employer 72-hour rules on the next payroll. ",
                st.weeks_over_current, WEEKS_RULE, st.limit, WEEKS_RULE);
        // The sentence embeds countdown_text, so the status must have been through the countdown
        // first. With the "immediate" timing this case cannot arise, as being over the limit
        // already makes the company large.
        if (st.over && st.timing == "law")
            out += fmt::format(
                "You count {} workers now. Tallyworth is waiting for the 20-workweek rule: {} of "
                "{} workweeks this year had more than {} workers. {} To switch now (the cautious "
                "reading of 'any week over {}'), choose '72-hour caps at the next payroll' in "
                "Company Setup.",
                st.count, st.weeks_over_current, WEEKS_RULE, st.limit, st.countdown_text, st.limit);
        return text::strip(out);
    }
    if (st.source == "kept") {
        std::string when;
        // A kept company is large by policy alone, so this tells what the law itself would permit:
        // now, from a known date, or only after the count falls.
        if (st.can_reduce_now)
            when = "now";
        else if (st.small_allowed_from)
            when = fmt::format("from {} ({})", long_date(*st.small_allowed_from),
                               time_until(*st.small_allowed_from, st.as_of));
        else
            when = fmt::format("once you have {} or fewer", st.limit);
        return fmt::format(
            "You count {} workers now {}, but Tallyworth keeps the large-employer 72-hour caps "
            "for all employees, as set in Company Setup. Michigan would let you return to 40-hour "
            "caps {}; hours already earned are never taken away.",
            st.count,
            st.over ? std::string("(the 20-workweek rule is not met)")
                    : fmt::format("({} or fewer)", st.limit),
            when);
    }
    const std::string rules = fmt::format(
        "Michigan's large-employer sick time rules apply to all employees{}: 72-hour use and "
        "carryover caps, and 72 hours if you frontload (employees who already got a smaller "
        "frontload this year get the difference on their next paycheck). ",
        st.large_since.empty() ? std::string() : " since " + long_date_of(st.large_since));
    if (st.source == "count") {
        std::string lowered = rules;
        lowered[0] = 'm';
        return fmt::format("You now count {} workers ({} in Tallyworth + {} others), more than {}, "
                           "so ",
                           st.count, st.active, st.additional, st.limit) +
               lowered +
               fmt::format("This started with the first payroll after the count went over {}.",
                           st.limit);
    }
    if (st.source == "law") {
        // Without a passing date the rule was met by entered weeks alone, so the text says it
        // happened earlier instead of naming a day.
        std::string out = fmt::format(
            "Your company passed {} workweeks over {} workers {} ({}). ", WEEKS_RULE, st.limit,
            st.passed_on ? "on " + long_date(*st.passed_on)
                         : std::string("before you started Tallyworth"),
            st.weeks_over_current >= WEEKS_RULE ? "this year" : "last year");
        out += rules;
        out += fmt::format("Large-employer status lasts through {}.", long_date(st.large_until));
        if (st.small_allowed_from) {
            const std::string opening = st.over
                                            ? fmt::format("If you drop to {} or fewer,", st.limit)
                                            : fmt::format("You count {} workers now:", st.count);
            // The year named is the one just before the possible return, since passing the rule
            // again in that year would extend the large status. For a return on January 1, 2027
            // that is 2026.
            out += fmt::format(" {} the 40-hour caps can return on {}, {}, but only if fewer "
                               "than {} workweeks in {} have more than {} workers.",
                               opening, long_date(*st.small_allowed_from),
                               time_until(*st.small_allowed_from, st.as_of), WEEKS_RULE,
                               year_of(*st.small_allowed_from) - 1, st.limit);
            if (st.keep)
                out += " Tallyworth then keeps the 72-hour caps unless you choose 'Return to "
                       "40-hour caps when allowed' in Company Setup.";
        }
        return out;
    }
    return rules;
}

// Lists every workweek that touches the period, so the first may start before it and the last may
// end after it. With weeks starting on Sunday, January 1 to 14, 2025 touches three: December 29,
// January 5 and January 12.
std::vector<Date> period_weeks(db::Connection& conn, std::int64_t company_id, Date period_start,
                               Date period_end) {
    std::vector<Date> out;
    for (Date ws = week_start(period_start, workweek_day(conn, company_id)); ws <= period_end;
         ws += days{7})
        out.push_back(ws);
    return out;
}

// Rebuilds the weekly rows a period touches from the payroll lines as they stand now, so it gives
// the right rows both after a payroll is finished and after one is voided. Running it twice
// changes nothing further.
void esta_recount_weeks(db::Connection& conn, const db::Row& company, Date period_start,
                        Date period_end) {
    const std::int64_t company_id = company.integer("id");
    const auto weeks = period_weeks(conn, company_id, period_start, period_end);
    // A savepoint inside the caller's transaction: a failure part way leaves no week half
    // recounted, and the caller's commit carries the rows.
    db::Transaction tx(conn);
    std::optional<std::int64_t> current_additional;
    for (const Date ws : weeks) {
        const std::string start = dates::iso(ws);
        const std::string end = dates::iso(ws + days{6});
        // Two spans overlap when each starts no later than the other ends, so the run's start is
        // compared with the week's end and its end with the week's start. A person paid in several
        // runs counts once, and lines without positive gross do not count.
        const auto paid_row = conn.query_one(
            // An old program's check kept as a past payroll with no period counts in the week
            // it was paid.
            "SELECT COUNT(DISTINCT pl.employee_id) AS n FROM pay_lines pl "
            "JOIN payroll_runs r ON r.id = pl.run_id WHERE r.company_id = ? AND r.status = "
            "'final' AND COALESCE(NULLIF(r.period_start, ''), r.pay_date) <= ? AND "
            "COALESCE(NULLIF(r.period_end, ''), r.pay_date) >= ? AND pl.gross > 0",
            {company_id, end, start});
        const std::int64_t paid = paid_row ? paid_row->integer("n") : 0;
        const auto existing = conn.query_one(
            "SELECT additional FROM esta_weeks WHERE company_id = ? AND week_start = ?",
            {company_id, start});
        // A week that no longer has anyone paid loses its row; otherwise it would go on counting
        // toward the rule after its payroll was voided.
        if (paid == 0) {
            if (existing)
                tx.execute("DELETE FROM esta_weeks WHERE company_id = ? AND week_start = ?",
                           {company_id, start});
            continue;
        }
        // A week already recorded keeps the additional workers it was saved with, so changing the
        // setting today does not rewrite past weeks. Only a new week takes the present setting,
        // which is looked up at most once per call.
        std::int64_t additional = 0;
        if (existing) {
            additional = existing->integer("additional");
        } else {
            if (!current_additional)
                current_additional = esta_headcount(conn, company).additional;
            additional = *current_additional;
        }
        // headcount must stay the sum of the other two, because the single-company reading of
        // weeks over the limit uses it alone.
        tx.execute("INSERT OR REPLACE INTO esta_weeks (company_id, week_start, headcount, paid, "
                   "additional) VALUES (?, ?, ?, ?, ?)",
                   {company_id, start, paid + additional, paid, additional});
    }
    tx.commit();
}

namespace {

// What a refresh finds and would record: the status, the record with the switch applied, and
// the writes it needs.
struct RefreshPlan {
    EstaStatus status;
    db::Row record;
    std::string since, reduced;                                // as stored before any change
    std::optional<std::pair<std::string, std::string>> change; // new (since, reduced on)
    bool year_missing = false; // large, and the year is not yet noted
};

// Works out what a refresh would record without writing, so the same steps serve a dry run, a
// first look and the look under the write lock.
RefreshPlan plan_refresh(db::Connection& conn, const db::Row& company, const json& tt, Date as_of) {
    RefreshPlan p;
    const std::int64_t company_id = company.integer("id");
    // The switch as stored now: the caller's record may predate another refresh.
    const auto stored = conn.query_one(
        "SELECT esta_large_since, esta_reduced_on FROM companies WHERE id = ?", {company_id});
    if (!stored)
        throw std::runtime_error("The company no longer exists.");
    p.since = stored->text("esta_large_since");
    p.reduced = stored->text("esta_reduced_on");
    // The stored dates go into a copy of the caller's record, whose other settings are used as
    // passed in.
    p.record = with_texts(company, {{"esta_large_since", p.since}, {"esta_reduced_on", p.reduced}});
    p.status = esta_status(conn, p.record, tt, as_of);

    // A refresh for a date before the last recorded switch (a void of an old payroll, a pay
    // date ahead of today) answers for that date but never moves the memory back: otherwise the
    // next refresh in date order would record the switch again under a new date, and the
    // original one would be lost.
    const std::string day = dates::iso(as_of);
    // An empty text sorts before any date, so a company that never switched always passes. With a
    // switch stored on 2025-03-07, a refresh for 2025-02-21 proposes no change.
    if (day >= std::max(p.since, p.reduced)) {
        const EstaStatus& st = p.status;
        // A manual choice is left out, so clearing it later does not leave the company held as
        // large by a remembered date. At most one of the two dates is filled: becoming large
        // clears the reduction date, and becoming small clears the large one.
        if (st.large && (st.source == "count" || st.source == "law") && p.since.empty())
            p.change.emplace(day, "");
        else if (!st.large && !p.since.empty())
            p.change.emplace("", day);
    }
    if (p.change) {
        p.record = with_texts(p.record, {{"esta_large_since", p.change->first},
                                         {"esta_reduced_on", p.change->second}});
        // The status carries both dates into its notices, so it is worked out again on the record
        // as it will be stored.
        p.status = esta_status(conn, p.record, tt, as_of);
    }
    // Uses the final status, so it comes after any change. A year already noted as large needs no
    // second write.
    p.year_missing =
        p.status.large &&
        !conn.query_one("SELECT 1 FROM esta_years WHERE company_id = ? AND year = ? AND large = 1",
                        {company_id, std::int64_t{p.status.year}});
    return p;
}

} // namespace

// Brings the stored memory up to date for the given date and returns the status. `company` is
// replaced by the updated record only after the commit, so an exception leaves the caller's row as
// it was.
EstaStatus esta_refresh(db::Connection& conn, db::Row& company, const json& tt,
                        std::optional<Date> as_of_in) {
    const Date as_of = as_of_in.value_or(dates::local_today());
    RefreshPlan p = plan_refresh(conn, company, tt, as_of);
    // In the usual case nothing has changed, and no transaction is opened at all.
    if (p.change || p.year_missing) {
        // Inside a caller's transaction this is a savepoint: the caller's work is never
        // committed here, and the caller's commit or rollback carries what is recorded. Alone,
        // it takes the write lock and looks again before writing.
        db::Transaction tx(conn);
        p = plan_refresh(conn, company, tt, as_of);
        const std::int64_t company_id = company.integer("id");
        // The update matches only while both dates are still those the plan was based on, with
        // NULL treated as empty text. Any other number of changed rows means the plan no longer
        // fits, and the throw comes before the commit.
        if (p.change &&
            tx.execute("UPDATE companies SET esta_large_since = ?, esta_reduced_on = ? "
                       "WHERE id = ? AND COALESCE(esta_large_since, '') = ? "
                       "AND COALESCE(esta_reduced_on, '') = ?",
                       {p.change->first, p.change->second, company_id, p.since, p.reduced}) != 1)
            throw std::runtime_error("The company's sick-time size changed while it was saved.");
        if (p.year_missing)
            tx.execute(
                "INSERT OR REPLACE INTO esta_years (company_id, year, large) VALUES (?, ?, 1)",
                {company_id, std::int64_t{p.status.year}});
        tx.commit();
    }
    company = p.record;
    return p.status;
}

// Gives the same status and the same updated `company` as a refresh would, but writes nothing, so
// it suits previews; the switch it shows is not remembered.
EstaStatus esta_as_refreshed(db::Connection& conn, db::Row& company, const json& tt,
                             std::optional<Date> as_of) {
    // The large year a refresh would record is counted large by the status itself already.
    RefreshPlan p = plan_refresh(conn, company, tt, as_of.value_or(dates::local_today()));
    company = p.record;
    return p.status;
}

} // namespace tw::engine

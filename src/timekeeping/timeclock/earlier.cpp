#include "timekeeping/timeclock/earlier.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "timekeeping/holidays/hours.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::timeclock {

namespace {

// A file's clock: its layout name and file name, trimmed and lower-cased.
std::pair<std::string, std::string> clock_of(std::string_view source, std::string_view file) {
    return {text::lower(text::strip_spaces(source)), text::lower(text::strip_spaces(file))};
}

bool same_clock(const std::pair<std::string, std::string>& a,
                const std::pair<std::string, std::string>& b) {
    if (!a.first.empty() || !b.first.empty())
        return a.first == b.first;
    return a.second == b.second;
}

// How two days' spans meet: a real overlap of punches, only a row of total hours (which might
// be anything), or not at all. Spans that only touch don't overlap.
enum class Meet { punches, blank, none };

Meet meet(const std::vector<Span>& a, const std::vector<Span>& b) {
    for (const auto& x : a)
        for (const auto& y : b)
            if (x && y && x->first < y->second && y->first < x->second)
                return Meet::punches;
    for (const auto& s : a)
        if (!s)
            return Meet::blank;
    for (const auto& s : b)
        if (!s)
            return Meet::blank;
    return Meet::none;
}

// A day either file has a row of total hours on: those hours can't be told apart from the other
// file's, whatever clock each came from.
bool has_blank(const std::vector<Span>& a, const std::vector<Span>& b) {
    for (const auto* list : {&a, &b})
        for (const auto& s : *list)
            if (!s)
                return true;
    return false;
}

// "A", "A and B", "A, B and C".
std::string and_list(const std::vector<std::string>& items) {
    if (items.size() <= 1)
        return items.empty() ? std::string() : items[0];
    std::vector<std::string> head(items.begin(), items.end() - 1);
    return text::join(head, ", ") + " and " + items.back();
}

// What two files share, as the question names it: "Ann Lee on 2026-03-02 and 2026-03-03; Bob Ray
// on 2026-03-02". A long list is cut short with how many more there are.
std::string shared_text(db::Connection& conn,
                        const std::map<std::int64_t, std::set<std::string>>& days_of) {
    constexpr std::size_t MAX_PEOPLE = 4, MAX_DAYS = 5;
    std::vector<std::pair<std::string, std::string>> people; // name, its days
    for (const auto& [emp, days] : days_of) {
        const auto r =
            conn.query_one("SELECT first_name, last_name FROM employees WHERE id = ?", {emp});
        std::string name =
            r ? text::strip_spaces(r->text("first_name") + " " + r->text("last_name"))
              : std::string();
        if (name.empty())
            name = fmt::format("employee #{}", emp);
        std::vector<std::string> shown;
        for (const auto& d : days) {
            if (shown.size() == MAX_DAYS)
                break;
            shown.push_back(d);
        }
        if (days.size() > shown.size())
            shown.push_back(
                text::counted(static_cast<long long>(days.size() - shown.size()), "more day"));
        people.emplace_back(std::move(name), and_list(shown));
    }
    std::stable_sort(people.begin(), people.end());
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < people.size() && i < MAX_PEOPLE; ++i)
        parts.push_back(people[i].first + " on " + people[i].second);
    if (people.size() > MAX_PEOPLE)
        parts.push_back(
            text::counted(static_cast<long long>(people.size() - MAX_PEOPLE), "more employee"));
    return text::join(parts, "; ");
}

// The payroll's hours from these imports, each stretch of time counted once, inside the period.
double hours_of(db::Connection& conn, const Import& imp, const std::vector<std::int64_t>& ids) {
    double sum = 0.0;
    for (const auto& t :
         totals(imp.period_start.value_or(""), imp.period_end.value_or(""), run_entries(conn, ids)))
        sum += t.wk1 + t.wk2;
    return sum;
}

// The hours the payroll keeps with each answer to the question: the earlier files asked about
// replaced by the new one, or the new one added beside them.
std::string keeps_text(db::Connection& conn, const Import& imp, std::int64_t run_id,
                       const EarlierFiles& files) {
    std::set<std::int64_t> going;
    for (const auto* list : {&files.replace, &files.ask})
        for (const auto& r : *list)
            going.insert(r.integer("id"));
    std::vector<std::int64_t> replaced{imp.id};
    for (const auto id : run_imports(conn, run_id))
        if (id != imp.id && !going.contains(id))
            replaced.push_back(id);
    std::vector<std::int64_t> added = replaced;
    for (const auto& r : files.ask)
        added.push_back(r.integer("id"));
    return fmt::format("Replacing keeps {:.2f} hours in this payroll; adding keeps {:.2f}, the "
                       "time both files hold counted once.",
                       hours_of(conn, imp, replaced), hours_of(conn, imp, added));
}

} // namespace

std::set<std::int64_t> emps_of(db::Connection& conn, std::int64_t iid) {
    std::set<std::int64_t> out;
    for (const auto& r :
         conn.query("SELECT DISTINCT employee_id FROM time_entries WHERE import_id = ? AND "
                    "employee_id IS NOT NULL AND COALESCE(excluded, 0) = 0",
                    {iid}))
        out.insert(r.integer("employee_id"));
    return out;
}

PunchMap punches(db::Connection& conn, std::int64_t iid) {
    PunchMap out;
    for (const auto& r :
         conn.query("SELECT employee_id, work_date, start_at, end_at FROM time_entries WHERE "
                    "import_id = ? AND employee_id IS NOT NULL AND COALESCE(excluded, 0) = 0 AND "
                    "COALESCE(work_date, '') <> '' ORDER BY id",
                    {iid})) {
        Span span;
        const std::string from = r.text("start_at"), to = r.text("end_at");
        if (!from.empty() && !to.empty()) {
            const auto a = holidays::read_moment(from), b = holidays::read_moment(to);
            if (a && b)
                span = std::make_pair(*a, *b);
        }
        out[r.integer("employee_id")][r.text("work_date")].push_back(span);
    }
    return out;
}

EarlierFiles earlier_imports(db::Connection& conn, std::int64_t company_id, const Import& imp,
                             std::int64_t run_id) {
    const auto clock = clock_of(imp.source_name, imp.file_name);
    const std::set<std::int64_t> mine = emps_of(conn, imp.id);
    std::optional<PunchMap> my_punches; // read only when some earlier file needs it
    EarlierFiles out;
    const db::Rows rows = conn.query(
        "SELECT id, company_id, mapping_id, source_name, file_name, run_id, period_start, "
        "period_end, status, approvals, applied_at, created_at FROM time_imports WHERE "
        "company_id = ? AND run_id = ? AND id <> ? AND status = 'applied' ORDER BY id",
        {company_id, run_id, imp.id});
    for (const auto& row : rows) {
        const bool clock_alike =
            same_clock(clock, clock_of(row.text("source_name"), row.text("file_name")));
        const std::set<std::int64_t> theirs = emps_of(conn, row.integer("id"));
        std::vector<std::int64_t> shared;
        for (const auto e : theirs)
            if (mine.contains(e))
                shared.push_back(e);
        if (shared.empty())
            continue;
        if (!my_punches)
            my_punches = punches(conn, imp.id);
        const PunchMap earlier = punches(conn, row.integer("id"));
        bool any_day = false, every_day = true, any_punches = false, any_blank = false;
        bool drops = false, adds = false; // days only the earlier file has, only the new one has
        std::map<std::int64_t, std::set<std::string>> days_of; // what the question names
        for (const auto e : shared) {
            const auto a = earlier.find(e);
            const auto b = std::as_const(*my_punches).find(e);
            if (a == earlier.end() || b == my_punches->cend())
                continue;
            for (const auto& [day, spans] : b->second)
                adds = adds || !a->second.contains(day);
            for (const auto& [day, spans] : a->second) {
                const auto other = b->second.find(day);
                if (other == b->second.end()) {
                    drops = true;
                    continue;
                }
                any_day = true;
                const Meet m = meet(spans, other->second);
                every_day = every_day && m != Meet::none;
                any_punches = any_punches || m == Meet::punches;
                const bool blank = has_blank(spans, other->second);
                any_blank = any_blank || blank;
                if (clock_alike || blank)
                    days_of[e].insert(day);
            }
        }
        if (!any_day)
            continue;
        if (!clock_alike) {
            // Punches of another clock are counted once when the hours are added up; rows of
            // total hours have no times to count once, so the same hours under another clock's
            // name would be paid twice without a word.
            if (!any_blank)
                continue;
            out.ask.push_back(row);
            out.shared.push_back(shared_text(conn, days_of));
            continue;
        }
        const bool has_all = theirs.size() == shared.size();
        // Total hours alone can't show the file is the same one sent again: ask. Nor can a file
        // that leaves out days of the earlier one and brings days of its own: it may be a later
        // stretch of the same clock, and replacing would drop the earlier days' hours.
        if (has_all && every_day && any_punches && !(drops && adds)) {
            out.replace.push_back(row);
        } else {
            out.ask.push_back(row);
            out.shared.push_back(shared_text(conn, days_of));
        }
    }
    if (!out.ask.empty())
        out.keeps = keeps_text(conn, imp, run_id, out);
    return out;
}

} // namespace tw::timeclock

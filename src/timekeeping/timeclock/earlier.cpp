#include "timekeeping/timeclock/earlier.hpp"

#include <utility>

#include "core/text.hpp"
#include "timekeeping/holidays/hours.hpp"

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
        if (!same_clock(clock, clock_of(row.text("source_name"), row.text("file_name"))))
            continue;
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
        bool any_day = false, every_day = true, any_punches = false;
        for (const auto e : shared) {
            const auto a = earlier.find(e);
            const auto b = std::as_const(*my_punches).find(e);
            if (a == earlier.end() || b == my_punches->cend())
                continue;
            for (const auto& [day, spans] : a->second) {
                const auto other = b->second.find(day);
                if (other == b->second.end())
                    continue;
                any_day = true;
                const Meet m = meet(spans, other->second);
                every_day = every_day && m != Meet::none;
                any_punches = any_punches || m == Meet::punches;
            }
        }
        if (!any_day)
            continue;
        const bool has_all = theirs.size() == shared.size();
        // Total hours alone can't show the file is the same one sent again: ask.
        if (has_all && every_day && any_punches)
            out.replace.push_back(row);
        else
            out.ask.push_back(row);
    }
    return out;
}

} // namespace tw::timeclock

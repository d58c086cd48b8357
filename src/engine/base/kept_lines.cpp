#include "engine/base/kept_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>

#include <sys/stat.h>

#include "core/digest.hpp"
#include "store/commits.hpp"
#include "store/read_only.hpp"

namespace tw::engine {

namespace {

// The figures read from the lines' index of person and payroll (ix_lines_year), then those past
// the table's 63rd column, read from the partial index of the few lines holding one.
constexpr std::array<std::string_view, 19> INDEXED{
    "sick_accrued", "sick_used",    "vac_accrued", "vac_used",     "gross",
    "net",          "fit_wages",    "ss_wages",    "med_wages",    "state_wages",
    "city_wages",   "futa_subject", "futa_wages",  "suta_subject", "suta_wages",
    "ss",           "ded_401k",     "ded_403b",    "ded_simple"};
constexpr std::array<std::string_view, 4> LATE{"ded_roth401k", "ded_roth403b", "ded_hsa", "er_hsa"};
constexpr std::string_view LATE_HELD =
    "(pl.ded_roth401k <> 0 OR pl.ded_roth403b <> 0 OR pl.ded_hsa <> 0 OR pl.er_hsa <> 0)";

std::string columns_of(const auto& names) {
    std::string out;
    for (std::string_view n : names)
        out += fmt::format(", pl.{}", n);
    return out;
}

// "?1,?2,...": the ids of a statement that names them twice.
std::string numbered(std::size_t n) {
    std::string out;
    for (std::size_t i = 1; i <= n; ++i)
        out += (i > 1 ? ",?" : "?") + std::to_string(i);
    return out;
}

// The lines of the payrolls `run_ids`, in a few statements for all of them.
std::map<std::int64_t, KeptRunLines> read_runs_lines(db::Connection& conn,
                                                     const std::vector<std::int64_t>& run_ids) {
    std::map<std::int64_t, KeptRunLines> out;
    const std::size_t width = kept_line_figures().size();
    constexpr std::size_t CHUNK = 400; // SQLite takes 999 values
    for (std::size_t from = 0; from < run_ids.size(); from += CHUNK) {
        const db::Params ids(
            run_ids.begin() + static_cast<std::ptrdiff_t>(from),
            run_ids.begin() + static_cast<std::ptrdiff_t>(std::min(run_ids.size(), from + CHUNK)));
        const std::string in = numbered(ids.size());
        // Each of the payrolls' people's lines found through the index of person and payroll,
        // which carries every figure but the late ones.
        std::map<std::int64_t, std::pair<KeptRunLines*, std::size_t>> line_at;
        for (const auto& row :
             conn.query("SELECT pl.run_id, pl.employee_id, pl.id" + columns_of(INDEXED) +
                            " FROM pay_lines pl WHERE pl.run_id IN (" + in +
                            ") AND pl.employee_id IN (SELECT x.employee_id FROM pay_lines x WHERE "
                            "x.run_id IN (" +
                            in + ")) ORDER BY pl.run_id, pl.employee_id, pl.id",
                        ids)) {
            KeptRunLines& run = out[row.integer("run_id")];
            const std::int64_t emp = row.integer("employee_id");
            if (!run.employees.empty() && run.employees.back() == emp) {
                run.summable = false; // two lines of one person: summed from the lines as before
                continue;
            }
            run.employees.push_back(emp);
            line_at.emplace(row.integer("id"), std::pair{&run, run.employees.size() - 1});
            run.figures.resize(run.figures.size() + width, 0.0);
            double* at = &run.figures[run.figures.size() - width];
            for (std::size_t i = 0; i < INDEXED.size(); ++i)
                if (!db::summed_figure(row[3 + i], at[i]))
                    run.summable = false;
        }
        for (const auto& row : conn.query("SELECT pl.id" + columns_of(LATE) +
                                              " FROM pay_lines pl WHERE pl.run_id IN (" + in +
                                              ") AND " + std::string(LATE_HELD),
                                          ids)) {
            const auto found = line_at.find(row.integer("id"));
            if (found == line_at.end())
                continue; // a second line of one person: not summable already
            auto& [run, place] = found->second;
            double* at = &run->figures[place * width + INDEXED.size()];
            for (std::size_t i = 0; i < LATE.size(); ++i)
                if (!db::summed_figure(row[1 + i], at[i]))
                    run->summable = false;
        }
    }
    return out;
}

// The kept lines by payroll and its lines' ends, bounded by the people they hold.
KeptOfPayrolls<KeptRunLines>& memo() {
    static KeptOfPayrolls<KeptRunLines> m;
    return m;
}
constexpr std::size_t PEOPLE_LIMIT = 250000;

thread_local bool read_afresh = false;

// A write's own statements see what a rollback can undo under the same line ids: one that has
// changed a pay line reads them for itself alone.
bool written_here(db::Connection& conn) {
    return conn.in_transaction() && !db::read_only::held(conn.handle()) &&
           db::pay_lines_written_in_transaction(conn.handle());
}

// Another file at the path, or a line changed where it stands, changes every key; none while such
// a change is still open (what is read then is read for the reader alone).
std::optional<std::string> file_state(db::Connection& conn) {
    const auto settled = db::pay_lines_settled();
    if (!settled)
        return std::nullopt;
    return fmt::format("{}|{}", data_file_identity(conn), *settled);
}

// The count of lines changed where they stand that a key's state was taken at.
std::optional<std::uint64_t> count_of(std::string_view key) {
    const std::string_view state = key.substr(0, key.find('\n'));
    const std::size_t bar = state.rfind('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : state.substr(bar + 1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n;
}

std::string run_key(const std::string& file, std::int64_t run_id, const db::Value& first_line,
                    const db::Value& last_line) {
    return fmt::format("{}\n{}\n{}:{}", file, run_id, db::value_text(first_line),
                       db::value_text(last_line));
}

} // namespace

std::optional<std::string> kept_lines_state(db::Connection& conn) {
    if (read_afresh || written_here(conn))
        return std::nullopt;
    return file_state(conn);
}

std::optional<std::string> kept_run_key(db::Connection& conn, std::int64_t run_id,
                                        const db::Value& first_line, const db::Value& last_line) {
    const auto file = kept_lines_state(conn);
    if (!file)
        return std::nullopt;
    return kept_run_key(conn, *file, run_id, first_line, last_line);
}

std::optional<std::string> kept_run_key(db::Connection& conn, const std::string& state,
                                        std::int64_t run_id, const db::Value& first_line,
                                        const db::Value& last_line) {
    // A payroll this write claimed, finished, voided or put back is read for it alone: its
    // status, and with it whether its lines may still change, is not yet everyone's.
    if (conn.in_transaction() && db::payroll_changed_in_transaction(conn.handle(), run_id))
        return std::nullopt;
    return run_key(state, run_id, first_line, last_line);
}

bool may_keep(std::string_view key) {
    const auto count = count_of(key);
    return count && *count == db::pay_lines_changed();
}

std::string data_file_identity(db::Connection& conn) {
    std::string out = conn.path();
    struct stat st {};
    if (::stat(conn.path().c_str(), &st) == 0)
        out += fmt::format("|{}:{}", st.st_dev, st.st_ino);
    // The salt is read again only when the file was written since: a page asks for every
    // payroll's sums.
    static std::mutex mutex;
    static std::string last_seen, last_identity;
    const std::string seen = fmt::format("{}|{}.{}", out, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    {
        std::lock_guard lock(mutex);
        if (seen == last_seen)
            return last_identity;
    }
    std::ifstream head(conn.path(), std::ios::binary);
    char salt[16] = {};
    head.read(salt, sizeof salt);
    out += "|" + digest::sha256_hex(std::string(salt, static_cast<std::size_t>(head.gcount())));
    std::lock_guard lock(mutex);
    last_seen = seen;
    last_identity = out;
    return out;
}

const std::vector<std::string>& kept_line_figures() {
    static const std::vector<std::string> figures = [] {
        std::vector<std::string> out(INDEXED.begin(), INDEXED.end());
        out.insert(out.end(), LATE.begin(), LATE.end());
        return out;
    }();
    return figures;
}

std::optional<std::size_t> kept_figure_at(std::string_view figure) {
    const auto& all = kept_line_figures();
    const auto it = std::find(all.begin(), all.end(), figure);
    if (it == all.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - all.begin());
}

const double* KeptRunLines::of(std::int64_t employee_id) const {
    const auto it = std::lower_bound(employees.begin(), employees.end(), employee_id);
    if (it == employees.end() || *it != employee_id)
        return nullptr;
    return &figures[static_cast<std::size_t>(it - employees.begin()) * kept_line_figures().size()];
}

std::optional<std::vector<KeptRun>> kept_runs(db::Connection& conn, const std::string& start,
                                              const std::string& end, bool include_end,
                                              std::int64_t exclude_run_id) {
    if (read_afresh)
        return std::nullopt;
    std::vector<KeptRun> out;
    std::vector<std::string> keys;
    const std::optional<std::string> state = kept_lines_state(conn);
    const bool afresh = !state;
    const std::string file = state.value_or("");
    for (const auto& run : conn.query(
             std::string("SELECT r.id, r.pay_date, COALESCE(NULLIF(r.run_type, ''), 'regular'), "
                         "(SELECT MIN(x.id) FROM pay_lines x WHERE x.run_id = r.id), "
                         "(SELECT MAX(x.id) FROM pay_lines x WHERE x.run_id = r.id) "
                         "FROM payroll_runs r WHERE r.status = 'final' AND r.pay_date >= ? AND "
                         "r.pay_date ") +
                 (include_end ? "<=" : "<") + " ? AND r.id <> ? ORDER BY r.id",
             {start, end, exclude_run_id})) {
        if (std::holds_alternative<std::monostate>(run[3]))
            continue; // a payroll without lines adds nothing
        KeptRun k;
        k.run_id = run.integer("id");
        k.pay_date = db::value_text(run[1]);
        k.run_type = db::value_text(run[2]);
        // An empty key: read for the caller alone.
        keys.push_back(afresh ? ""
                              : kept_run_key(conn, file, k.run_id, run[3], run[4]).value_or(""));
        out.push_back(std::move(k));
    }
    std::vector<std::size_t> missing;
    if (!afresh) {
        std::lock_guard lock(memo().mutex);
        for (std::size_t i = 0; i < out.size(); ++i)
            if (auto found = keys[i].empty() ? nullptr : memo().find(keys[i])) {
                out[i].lines = std::move(found);
                out[i].key = keys[i];
            } else {
                missing.push_back(i);
            }
    } else {
        for (std::size_t i = 0; i < out.size(); ++i)
            missing.push_back(i);
    }
    std::vector<std::int64_t> unread;
    for (const std::size_t i : missing)
        unread.push_back(out[i].run_id);
    auto read = read_runs_lines(conn, unread);
    // A change to a line where it stands begun while they were read: kept for nobody.
    const bool keep = !afresh && may_keep(file);
    std::lock_guard lock(memo().mutex);
    for (const std::size_t i : missing) {
        auto made = std::make_shared<const KeptRunLines>(std::move(read[out[i].run_id]));
        if (keep && !keys[i].empty()) {
            memo().put(keys[i], made, made->employees.size(), PEOPLE_LIMIT);
            out[i].key = keys[i];
        }
        out[i].lines = std::move(made);
    }
    for (const auto& k : out)
        if (!k.lines->summable)
            return std::nullopt;
    return out;
}

testing::LinesReadAfresh::LinesReadAfresh() : was_(read_afresh) {
    read_afresh = true;
}
testing::LinesReadAfresh::~LinesReadAfresh() {
    read_afresh = was_;
}

namespace {

// The sums by year, under the keys of their payrolls' lines and the figures summed, bounded by
// the employees they hold.
KeptOfPayrolls<KeptSumsByYear>& sums_memo() {
    static KeptOfPayrolls<KeptSumsByYear> m;
    return m;
}
constexpr std::size_t SUMS_LIMIT = 50000;

std::shared_ptr<const KeptSumsByYear> sum_by_year(const std::vector<KeptRun>& runs,
                                                  const std::vector<std::size_t>& at) {
    auto out = std::make_shared<KeptSumsByYear>();
    out->width = at.size();
    for (const KeptRun& run : runs) {
        int year = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = i < run.pay_date.size() ? run.pay_date[i] : '\0';
            if (c < '0' || c > '9')
                return nullptr;
            year = year * 10 + (c - '0');
        }
        if (year < 1)
            return nullptr;
        const KeptRunLines& lines = *run.lines;
        const std::size_t width = kept_line_figures().size();
        // The payrolls are walked in order, each employee's years added to as each is met: the
        // same additions, in the same order, as walking the payrolls for each employee.
        for (std::size_t e = 0; e < lines.employees.size(); ++e) {
            auto& sums = out->by_employee[lines.employees[e]]
                             .try_emplace(year, std::vector<double>(at.size(), 0.0))
                             .first->second;
            const double* figures = &lines.figures[e * width];
            for (std::size_t i = 0; i < at.size(); ++i)
                sums[i] += figures[at[i]];
        }
    }
    return out;
}

} // namespace

std::shared_ptr<const KeptSumsByYear> kept_sums_by_year(const std::vector<KeptRun>& runs,
                                                        const std::vector<std::size_t>& at) {
    // Kept only when every payroll's lines are: the key is theirs, in order, with the year each
    // is summed into and the figures.
    std::string key;
    for (const KeptRun& run : runs) {
        if (run.key.empty())
            return sum_by_year(runs, at);
        key += fmt::format("{}{}\n{}", key.empty() ? "" : "\n", run.key, run.pay_date.substr(0, 4));
    }
    if (key.empty())
        return sum_by_year(runs, at);
    key += "\n";
    for (const std::size_t i : at)
        key += fmt::format("{},", i);
    {
        std::lock_guard lock(sums_memo().mutex);
        if (auto found = sums_memo().find(key))
            return found;
    }
    auto made = sum_by_year(runs, at);
    if (made) {
        std::lock_guard lock(sums_memo().mutex);
        sums_memo().put(key, made, made->by_employee.size() + 1, SUMS_LIMIT);
    }
    return made;
}

void forget_kept_lines() {
    {
        std::lock_guard lock(sums_memo().mutex);
        sums_memo().clear();
    }
    std::lock_guard lock(memo().mutex);
    memo().clear();
}

} // namespace tw::engine

// The figures of each finished payroll's lines that a later payroll sums (its year to date, its
// sick and vacation hours), read once and kept for the life of the process while those lines
// stand: a payroll late in the year adds up what is kept of the payrolls before it instead of
// reading a year of lines again. A finished payroll's lines are only ever replaced all at once, by
// new ones with higher ids, so its first and last line ids, the count of lines changed where they
// stand (store/commits) and the file's own identity tell whether what is kept still holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::engine {

// The database file itself: its path, its place on the disk and the random salt its first bytes
// hold, so another file put at the same path (a new one, a restore) never answers for it.
std::string data_file_identity(db::Connection& conn);

// The pay-line figures kept of each finished payroll, in this order.
const std::vector<std::string>& kept_line_figures();
// Where `figure` is among them; none when it is not kept.
std::optional<std::size_t> kept_figure_at(std::string_view figure);

// One finished payroll's lines: each employee's one line, by employee ascending, with the kept
// figures of each (a NULL as 0, which adds nothing to a sum). `summable` is false when an
// employee has more than one line or a figure is stored as text: its sums are then read from the
// lines as before, never added up from these.
struct KeptRunLines {
    std::vector<std::int64_t> employees;
    std::vector<double> figures; // employees.size() rows of kept_line_figures().size()
    bool summable = true;

    // The employee's figures (kept_line_figures().size() of them); nullptr when he has no line.
    const double* of(std::int64_t employee_id) const;
};

// A finished payroll of a span with its kept lines, in payroll id order (the order SQLite reads
// them when it sums the year's lines: each figure is added in the same order, so to the same
// double).
struct KeptRun {
    std::int64_t run_id = 0;
    std::string pay_date;
    std::string run_type; // "regular" for an empty one
    std::shared_ptr<const KeptRunLines> lines;
    std::string key; // what its lines are kept under; empty when they were read for the caller
};

// The finished payrolls (every company, every run type) paid from `start` through `end`
// (`include_end` false: before it), payroll `exclude_run_id` left out, with their kept lines; a
// payroll without lines is left out. Inside a write that has changed a pay line, the lines are
// read for it alone and kept for nobody. None when one of them is not summable (and under a
// testing::LinesReadAfresh).
std::optional<std::vector<KeptRun>> kept_runs(db::Connection& conn, const std::string& start,
                                              const std::string& end, bool include_end,
                                              std::int64_t exclude_run_id);

namespace testing {
// While one lives, the calling thread's readers sum the lines afresh, as they would without what
// is kept: what they add up from the kept lines is compared with that.
class LinesReadAfresh {
public:
    LinesReadAfresh();
    ~LinesReadAfresh();
    LinesReadAfresh(const LinesReadAfresh&) = delete;
    LinesReadAfresh& operator=(const LinesReadAfresh&) = delete;

private:
    bool was_;
};
} // namespace testing

// The state of the data every key of what is kept of the finished payrolls' lines begins with:
// the file's identity and the settled count of lines changed where they stand. None when what is
// read is for the caller alone: while such a change is open anywhere, inside a write that has
// changed a pay line (a rollback can undo it under the same line ids), and under a
// testing::LinesReadAfresh. Whatever is kept of the lines is keyed under it, then a line of its
// own (the payroll and its lines' ends, or whatever else it hangs on), and kept only while
// may_keep says so once it is read.
std::optional<std::string> kept_lines_state(db::Connection& conn);

// The key under which what is kept of finished payroll `run_id`, whose lines' ids run from
// `first_line` to `last_line`, holds; none when it is read for the caller alone (inside a write
// that has changed a pay line or the payroll's own row, and under a testing::LinesReadAfresh).
// Another file at the path, or a line changed where it stands, changes every key.
std::optional<std::string> kept_run_key(db::Connection& conn, std::int64_t run_id,
                                        const db::Value& first_line, const db::Value& last_line);

// The same key made under a state kept_lines_state gave (one state for a list of payrolls).
std::optional<std::string> kept_run_key(db::Connection& conn, const std::string& state,
                                        std::int64_t run_id, const db::Value& first_line,
                                        const db::Value& last_line);

// Whether what was read under `key` (one beginning with kept_lines_state's line) may be kept: no
// change to a line where it stands began while it was read.
bool may_keep(std::string_view key);

// What kept_runs answers for every finished payroll from the first through a payroll's pay date,
// that payroll left out: listed once for the readers of the year's sums and of the leave tallies.
using KeptRuns = std::optional<std::vector<KeptRun>>;

// What is kept of finished payrolls, each under its key (kept_run_key's), all of one state of
// the data: the first key of another state, or passing `limit` in size, puts out everything kept
// before, which is never asked for again. The caller holds `mutex` around `find` and `put`.
template <class T> struct KeptOfPayrolls {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const T>, std::less<>> by_key;
    std::size_t size = 0;
    std::string state;

    std::shared_ptr<const T> find(const std::string& key) const {
        const auto it = by_key.find(key);
        return it == by_key.end() ? nullptr : it->second;
    }
    void put(const std::string& key, std::shared_ptr<const T> value, std::size_t value_size,
             std::size_t limit) {
        const std::string_view of = std::string_view(key).substr(0, key.find('\n'));
        if (state != of || size + value_size > limit)
            clear(of);
        size += value_size;
        by_key[key] = std::move(value);
    }
    void clear(std::string_view of = {}) {
        by_key.clear();
        size = 0;
        state = std::string(of);
    }
};

// Every employee's sums of some kept figures over a list of finished payrolls, by the calendar
// year of each payroll's pay date (its first four characters): each sum is added in the list's
// order (payroll id, as kept_runs lists them), so to the same double as the employee's own walk of
// the list. Only the years in which he has a line are there.
struct KeptSumsByYear {
    std::size_t width = 0; // the figures summed
    std::map<std::int64_t, std::map<int, std::vector<double>>> by_employee;
};

// The sums of the figures at `at` (as kept_figure_at places them) of every employee over `runs`
// (as kept_runs answers them), kept while every one of those payrolls' lines is: each view of a
// page late in the year asks for the same sums again, and then reads them for its people alone
// instead of walking the year's payrolls for each. Null when a pay date has no year (the caller
// walks the payrolls itself and says why).
std::shared_ptr<const KeptSumsByYear> kept_sums_by_year(const std::vector<KeptRun>& runs,
                                                        const std::vector<std::size_t>& at);

// Forgets every payroll's kept lines (tests, and whatever puts another file in the data's place
// without the file's identity changing).
void forget_kept_lines();

} // namespace tw::engine

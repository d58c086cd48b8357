#include "views/runs/draft_reads.hpp"

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/holiday_overlap.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/prior/imported.hpp"
#include "engine/rules/reimburse.hpp"
#include "engine/run/checks.hpp"
#include "engine/run/delete_final.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/review.hpp"
#include "engine/run/timesheet.hpp"
#include "output/ach/bank_files.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/standing_state.hpp"
#include "store/tables_seen.hpp"
#include "store/vault.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidaypay/rows.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timeoff/runs.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "views/runs/actions.hpp"
#include "views/runs/boxes.hpp"
#include "views/runs/funding.hpp"
#include "views/runs/new.hpp"
#include "views/runs/next_steps.hpp"
#include "views/runs/notes.hpp"
#include "views/runs/ops.hpp"
#include "views/runs/paid_with.hpp"
#include "views/runs/ready.hpp"
#include "views/runs/rows_html.hpp"
#include "views/runs/w2_change.hpp"
#include "views/shared/acctsend_buttons.hpp"
#include "views/shared/kept_latest.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/runs_sig.hpp"
#include "views/shared/typed_form.hpp"
#include "web/security.hpp"
#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace tw::views::runs {

namespace {

// The employee's columns read beside each line's boxes: what the page shows and what the
// "Check this" list reads.
constexpr std::array<std::string_view, 18> INPUT_EMPLOYEE_COLUMNS{"first_name",
                                                                  "last_name",
                                                                  "employee_number",
                                                                  "hourly_rate",
                                                                  "vac_method",
                                                                  "scheduled_hours_day",
                                                                  "scheduled_hours_week",
                                                                  "scheduled_days_week",
                                                                  "pay_type",
                                                                  "salary_per_period",
                                                                  "work_days",
                                                                  "week_schedule",
                                                                  "tb_mode",
                                                                  "tb_per_check",
                                                                  "tb_consent_date",
                                                                  "hire_date",
                                                                  "term_date",
                                                                  "timeclock_id"};

// Two values in the order SQLite's ORDER BY puts them by the binary collation: NULL first, then
// numbers by their value, then texts, then blobs, each by its bytes.
int sql_order(const db::Value& a, const db::Value& b) {
    const auto rank = [](const db::Value& v) {
        switch (v.index()) {
        case 0:
            return 0;
        case 1:
        case 2:
            return 1;
        case 3:
            return 2;
        default:
            return 3;
        }
    };
    if (const int ra = rank(a), rb = rank(b); ra != rb)
        return ra < rb ? -1 : 1;
    if (rank(a) == 0)
        return 0;
    if (rank(a) == 1) {
        const auto* ia = std::get_if<std::int64_t>(&a);
        const auto* ib = std::get_if<std::int64_t>(&b);
        if (ia && ib)
            return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
        const long double da = ia ? static_cast<long double>(*ia) : std::get<double>(a);
        const long double db_ = ib ? static_cast<long double>(*ib) : std::get<double>(b);
        return da < db_ ? -1 : da > db_ ? 1 : 0;
    }
    const std::string_view sa = rank(a) == 2 ? std::string_view(std::get<std::string>(a))
                                             : std::string_view(std::get<db::Blob>(a).bytes);
    const std::string_view sb = rank(b) == 2 ? std::string_view(std::get<std::string>(b))
                                             : std::string_view(std::get<db::Blob>(b).bytes);
    const int c = sa.compare(sb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Whether two rows hold the same columns and values.
bool same_row(const db::Row& a, const db::Row& b) {
    if (a.size() != b.size() || a.columns() != b.columns())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

// Each line's boxes (every column of run_inputs, first) with its employee's columns, by name, in
// the order of the employees' last and first names. With the employees the page read already
// (every one of the payroll's, by id), their columns come from those rows: the boxes are read
// alone, in the order of their key, and put in the names' order here, as SQLite's sort put them
// (a tie keeps the order of the employees' ids).
db::Rows read_inputs(db::Connection& conn, std::int64_t run_id, const db::Rows* employees) {
    const auto joined = [&] {
        std::string sql = "SELECT ri.*";
        for (auto c : INPUT_EMPLOYEE_COLUMNS) {
            sql += ", e.";
            sql += c;
        }
        sql += " FROM run_inputs ri JOIN employees e ON e.id = ri.employee_id WHERE ri.run_id = "
               "? ORDER BY e.last_name, e.first_name";
        return conn.query(sql, {run_id});
    };
    if (!employees)
        return joined();
    // The boxes come with room for their employee's columns, filled in here.
    std::string sql = "SELECT *";
    for (auto c : INPUT_EMPLOYEE_COLUMNS) {
        sql += ", NULL AS ";
        sql += c;
    }
    sql += " FROM run_inputs WHERE run_id = ?";
    db::Rows boxes = conn.query(sql, {run_id});
    if (boxes.empty() || employees->empty())
        return {};
    const auto& cols = boxes.front().columns();
    const std::size_t width = cols.size() - INPUT_EMPLOYEE_COLUMNS.size();
    const auto emp_at = db::first_column(cols, "employee_id");
    const auto& emp_cols = employees->front().columns();
    const auto id_at = db::first_column(emp_cols, "id");
    std::array<std::size_t, INPUT_EMPLOYEE_COLUMNS.size()> from{};
    for (std::size_t i = 0; i < INPUT_EMPLOYEE_COLUMNS.size(); ++i) {
        const auto at = db::first_column(emp_cols, INPUT_EMPLOYEE_COLUMNS[i]);
        // A box of the same name would be the one read by that name: then SQLite joins them.
        if (!at || !emp_at || !id_at ||
            db::first_column(cols, INPUT_EMPLOYEE_COLUMNS[i]) !=
                std::optional<std::size_t>(width + i))
            return joined();
        from[i] = *at;
    }
    std::map<std::int64_t, const db::Row*> by_id;
    for (const auto& e : *employees)
        if (const auto* id = std::get_if<std::int64_t>(&e[*id_at]))
            by_id.emplace(*id, &e);
    struct Keyed {
        std::int64_t id;
        db::Row* box;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(boxes.size());
    for (auto& b : boxes) {
        const auto* id = std::get_if<std::int64_t>(&b[*emp_at]);
        const auto e = id ? by_id.find(*id) : by_id.end();
        if (e == by_id.end())
            continue; // the employee is gone: the join leaves the box out
        for (std::size_t i = 0; i < from.size(); ++i)
            b.at(INPUT_EMPLOYEE_COLUMNS[i]) = (*e->second)[from[i]];
        keyed.push_back({*id, &b});
    }
    // SQLite walks the boxes by their key, the payroll and then the employee's id, and its sort
    // keeps that order among equal names.
    static_assert(INPUT_EMPLOYEE_COLUMNS[0] == "first_name" &&
                  INPUT_EMPLOYEE_COLUMNS[1] == "last_name");
    const std::size_t first = width, last = width + 1;
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (const int c = sql_order((*a.box)[last], (*b.box)[last]); c != 0)
            return c < 0;
        if (const int c = sql_order((*a.box)[first], (*b.box)[first]); c != 0)
            return c < 0;
        return a.id < b.id;
    });
    db::Rows out;
    out.reserve(keyed.size());
    for (const auto& k : keyed)
        out.push_back(std::move(*k.box));
    return out;
}

// A draft's boxes with their employees' columns (read_inputs), kept while the data stands
// (db::standing_state) for the employees' rows they were put beside (kept_sig_employees keeps
// one object for one state): the page drawn again reads them once. The tables they were read from
// are told again to a recorder on a hit. Inside a write they are read afresh.
std::shared_ptr<const db::Rows> kept_inputs(db::Connection& conn, std::int64_t run_id,
                                            const std::shared_ptr<const SigEmployees>& employees) {
    const auto read = [&] {
        return std::make_shared<const db::Rows>(read_inputs(conn, run_id, &employees->rows));
    };
    // The state is read before the boxes: a commit meanwhile leaves them under a state gone.
    const auto state = db::standing_state(conn);
    if (!state)
        return read();
    struct Kept {
        std::string state;
        std::int64_t run_id;
        std::weak_ptr<const crypto::Fernet> cipher;
        std::shared_ptr<const SigEmployees> employees; // held, so no other object takes its place
        std::set<std::string> tables;
        std::shared_ptr<const db::Rows> inputs;
    };
    return KeptLatest<Kept>::one().find_or_make(
        conn,
        [&](const Kept& k) {
            return k.state == *state && k.run_id == run_id && k.employees == employees &&
                   k.cipher.lock() == conn.cipher();
        },
        [](const Kept& k) { return k.inputs; },
        Kept{*state, run_id, conn.cipher(), employees, {}, nullptr},
        [&](Kept& k) { k.inputs = read(); });
}

// The leave each of the draft's people can use, kept while the data stands (db::standing_state):
// every view of the draft would add up each one's year of paychecks and adjustments again. Kept
// for the company's and the payroll's rows as read, the people and the employees' rows they were
// figured from (kept_sig_employees keeps one object for one state); the tables it read are told
// again to a recorder on a hit. Inside a write it is figured afresh.
std::shared_ptr<const LeaveOf> kept_leave(db::Connection& conn, const db::Row& company,
                                          const db::Row& run, const std::vector<std::int64_t>& ids,
                                          const std::shared_ptr<const SigEmployees>& employees,
                                          const std::map<std::int64_t, const db::Row*>& rows) {
    const auto figure = [&] {
        return std::make_shared<const LeaveOf>(
            engine::leave_available(conn, company, run, ids, rows));
    };
    // The state is read before anything is figured: a commit meanwhile leaves it under a state
    // gone.
    const auto state = db::standing_state(conn);
    if (!state)
        return figure();
    struct Kept {
        std::string state;
        std::weak_ptr<const crypto::Fernet> cipher;
        db::Row company, run;
        std::vector<std::int64_t> ids;
        std::shared_ptr<const SigEmployees> employees; // held, so no other object takes its place
        std::set<std::string> tables;
        std::shared_ptr<const LeaveOf> leave;
    };
    static std::mutex mutex;
    static std::vector<Kept> latest_first;
    constexpr std::size_t KEPT = 4;
    {
        std::lock_guard lock(mutex);
        for (auto it = latest_first.begin(); it != latest_first.end(); ++it)
            if (it->state == *state && it->cipher.lock() == conn.cipher() &&
                it->employees == employees && it->ids == ids && same_row(it->run, run) &&
                same_row(it->company, company)) {
                std::rotate(latest_first.begin(), it, it + 1);
                db::note_tables_read(conn, latest_first.front().tables);
                return latest_first.front().leave;
            }
    }
    Kept made{*state, conn.cipher(), company, run, ids, employees, {}, nullptr};
    {
        const db::TablesRead seen(conn, made.tables);
        made.leave = figure();
    }
    auto leave = made.leave;
    std::lock_guard lock(mutex);
    latest_first.insert(latest_first.begin(), std::move(made));
    if (latest_first.size() > KEPT)
        latest_first.resize(KEPT);
    return leave;
}

// The fingerprint of a draft as its page drew it (preview_sig_from), kept while the data stands
// (db::standing_state) for the kept boxes, employees and lines it was figured from and the
// payroll's row as read: the page drawn again digests nothing. The tables it read are told again
// to a recorder on a hit. Inside a write it is figured afresh.
std::string kept_drawn_sig(db::Connection& conn, const db::Row& run,
                           const std::shared_ptr<const db::Rows>& inputs,
                           const std::shared_ptr<const SigEmployees>& employees,
                           const std::shared_ptr<const std::vector<engine::RunLine>>& lines,
                           bool all_lines) {
    const std::int64_t run_id = run.integer("id");
    const auto figure = [&] {
        return preview_sig_from(conn, run_id, *inputs,
                                inputs->front().size() - INPUT_EMPLOYEE_COLUMNS.size(), *employees,
                                *lines, SigReads{&run, all_lines});
    };
    // The state is read before anything is figured: a commit meanwhile leaves it under a state
    // gone.
    const auto state = db::standing_state(conn);
    if (!state)
        return figure();
    struct Kept {
        std::string state;
        std::weak_ptr<const crypto::Fernet> cipher;
        db::Row run;
        bool all_lines;
        // held, so no other object takes their places
        std::shared_ptr<const db::Rows> inputs;
        std::shared_ptr<const SigEmployees> employees;
        std::shared_ptr<const std::vector<engine::RunLine>> lines;
        std::set<std::string> tables;
        std::string sig;
    };
    return KeptLatest<Kept>::one().find_or_make(
        conn,
        [&](const Kept& k) {
            return k.state == *state && k.cipher.lock() == conn.cipher() && k.inputs == inputs &&
                   k.employees == employees && k.lines == lines && k.all_lines == all_lines &&
                   same_row(k.run, run);
        },
        [](const Kept& k) { return k.sig; },
        Kept{*state, conn.cipher(), run, all_lines, inputs, employees, lines, {}, {}},
        [&](Kept& k) { k.sig = figure(); });
}

} // namespace tw::views::runs

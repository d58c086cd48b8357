#include "engine/run/compute.hpp"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/printed.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/corrections/paid_with.hpp"
#include "engine/leave/esta.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/line/corrections.hpp"
#include "engine/line/line.hpp"
#include "engine/line/pay_line.hpp"
#include "engine/line/prefill.hpp"
#include "engine/line/run_reads.hpp"
#include "engine/rules/deposit_split.hpp"
#include "engine/rules/garnish.hpp"
#include "engine/run/payable.hpp"
#include "store/commits.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::engine {
namespace {

const char* const NOT_DRAFT = "Only draft payrolls can be recalculated.";

// The payroll's status a computation accepts: a draft, or the claimed run when finalizing.
void require_status(const std::optional<db::Row>& run, bool finalizing) {
    if (!run || run->text("status") != (finalizing ? "finalizing" : "draft"))
        throw UserError(NOT_DRAFT);
}

// A correction pays each check again with what it was paid with, not with the employee's record
// of today: the terms saved on the draft's line (from the voided check, or as the owner changed
// them) go in place of the record's.
void put_paid_with(db::Row& rec) {
    if (!rec.has("paid_with"))
        return;
    std::optional<paid_with::Terms> terms;
    try {
        terms = paid_with::from_stored(rec.text("paid_with"));
    } catch (const std::invalid_argument&) {
        throw UserError("What " + rec.text("first_name") + " " + rec.text("last_name") +
                        "'s corrected check was paid with can't be read. Save it again under "
                        "\"What each check was paid with\" on this payroll.");
    }
    if (terms)
        paid_with::put_on(rec, *terms);
}

// Rows of a query over the included employees, grouped by employee_id (the query's order kept).
std::map<std::int64_t, db::Rows> by_employee(db::Rows rows) {
    std::map<std::int64_t, db::Rows> out;
    for (auto& r : rows)
        out[r.integer("employee_id")].push_back(std::move(r));
    return out;
}

// A line figured by compute_run, waiting to be stored, with its court orders and corrections.
struct FiguredLine {
    PayLineRow row;
    std::unique_ptr<nlohmann::ordered_json> garnish, corrections; // none when the line has none
};

// The payroll's stored lines as (line id, employee id), in the order of their ids.
std::vector<std::pair<std::int64_t, std::int64_t>> stored_lines(db::Connection& conn,
                                                                std::int64_t run_id) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const db::Row& r :
         conn.query("SELECT id, employee_id FROM pay_lines WHERE run_id=? ORDER BY id", {run_id}))
        out.emplace_back(r.integer("id"), r.integer("employee_id"));
    return out;
}

// Writes a figured line over its stored row unless the row already holds exactly what it would
// hold (SQLite compares: text for text, each figure the same number, NULL only with NULL), and
// only while the payroll is still in `status`. Answers the rows changed: 0 when the row holds the
// line already or the payroll left that status.
int update_pay_line(db::Transaction& tx, const PayLineRow& line, const std::string& status) {
    static const std::string sql = [] {
        const std::vector<std::string> columns = [] {
            std::vector<std::string> out{"city_name", "tax_table_id", "tax_table_version",
                                         "detail",    "paid_with",    "printed"};
            out.insert(out.end(), db::PAY_LINE_NUM_FIELDS.begin(), db::PAY_LINE_NUM_FIELDS.end());
            return out;
        }();
        std::string set, same;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string mark = "?" + std::to_string(i + 1);
            set += (i ? ", " : "") + columns[i] + "=" + mark;
            same += (i ? " AND " : "") + columns[i] + " IS " + mark;
        }
        const std::size_t n = columns.size();
        return "UPDATE pay_lines SET " + set + " WHERE id=?" + std::to_string(n + 1) +
               " AND run_id=?" + std::to_string(n + 2) +
               " AND EXISTS (SELECT 1 FROM payroll_runs WHERE id=?" + std::to_string(n + 2) +
               " AND status=?" + std::to_string(n + 3) + ") AND NOT (" + same + ")";
    }();
    db::Params params{line.city_name,
                      line.tax_table_id ? db::Value(*line.tax_table_id) : db::Value(),
                      line.tax_table_version ? db::Value(*line.tax_table_version) : db::Value(),
                      line.detail,
                      line.paid_with,
                      line.printed};
    params.reserve(params.size() + PAY_LINE_MEMBERS.size() + 3);
    for (auto member : PAY_LINE_MEMBERS)
        params.emplace_back(line.figures.*member);
    params.insert(params.end(), {line.id, line.run_id, status});
    return tx.execute(sql, params);
}

// Stores the figured lines in place of the stored ones. When the same employees' lines are
// stored in the same order (the order of the payroll's names), each keeps its row and only a
// line that changed is written, re-checking that the payroll is still in the status figured;
// otherwise every line is stored anew in that order, as the lines' ids give their order.
void save_lines(db::Transaction& tx, db::Connection& conn, const db::Row& run,
                const std::vector<std::pair<std::int64_t, std::int64_t>>& stored,
                std::vector<FiguredLine>& figured) {
    const std::int64_t run_id = run.integer("id");
    const std::string status = run.text("status");
    bool in_place = stored.size() == figured.size();
    for (std::size_t i = 0; in_place && i < stored.size(); ++i)
        in_place = stored[i].second == figured[i].row.employee_id;
    if (in_place) {
        // What deleting a line would take with it goes as before: its deposits and checks.
        tx.execute("DELETE FROM pay_deposits WHERE line_id IN "
                   "(SELECT id FROM pay_lines WHERE run_id=?)",
                   {run_id});
        tx.execute("DELETE FROM checks WHERE line_id IN (SELECT id FROM pay_lines WHERE run_id=?)",
                   {run_id});
        bool status_seen = false;
        // The payroll's own lines, each change re-checking its status: nothing kept of the
        // finished payrolls is one of them.
        const db::UnfinishedLinesChanged unfinished;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            figured[i].row.id = stored[i].first;
            if (update_pay_line(tx, figured[i].row, status) == 1 || status_seen)
                continue;
            // Nothing written: the row held the line already, or the payroll left its status.
            require_status(conn.query_one("SELECT status FROM payroll_runs WHERE id=?", {run_id}),
                           status == "finalizing");
            status_seen = true;
        }
    } else {
        // The payroll's own lines, its status read again in this transaction by compute_run.
        const db::UnfinishedLinesChanged unfinished;
        tx.execute("DELETE FROM pay_lines WHERE run_id=?", {run_id});
        for (auto& f : figured)
            f.row.id = insert_pay_line(conn, f.row);
    }
    for (const auto& f : figured) {
        if (f.garnish)
            garnish::save_lines(conn, f.row.id, *f.garnish);
        if (f.corrections)
            corrections::save_lines(conn, f.row.id, run_id, f.row.employee_id, *f.corrections);
    }
}

} // namespace

void compute_run(db::Connection& conn, std::int64_t run_id, bool finalizing) {
    auto run = get_run(conn, run_id);
    require_status(run, finalizing);
    const std::string pay_date = run->text("pay_date");

    // A correction is figured with the holiday settings of the payroll it corrects.
    db::Row company = holidays::settings_for_run(paygroups::company_for_run(conn, *run), *run);
    const bool own_frequency =
        !paygroups::run_group(*run) && paygroups::has_groups(conn, run->integer("company_id"));
    std::map<std::int64_t, db::Row> group_companies;

    if (!finalizing)
        reflow_schedule(conn, company, run_id);

    const taxtables::TableRecord tt = taxtables::table_for_date(conn, pay_date);
    const dates::Date as_of = dates::parse_date(pay_date.substr(0, 10));
    esta_refresh(conn, company, tt.data, as_of);
    const SickPolicy policy = sick_policy(conn, company, tt.data, as_of);

    // From here every line is replaced together, under the write lock: another window's claim
    // or Calculate either happened before (and is seen by the status read again here) or waits.
    db::Transaction tx(conn);
    run = get_run(conn, run_id);
    require_status(run, finalizing);
    // What every line asks of the employer's companies and people and of the company's workweek
    // is read once for the whole payroll: nothing written below changes it.
    const employer::ReadMemo employer_reads(conn);
    const timeclock::WorkweekMemo workweek_reads(conn);
    const RunReads reads = read_run(conn, *run, company);

    tx.execute("DELETE FROM garnish_lines WHERE pay_line_id IN "
               "(SELECT id FROM pay_lines WHERE run_id=?)",
               {run_id});
    tx.execute("DELETE FROM garnish_lines WHERE pay_line_id NOT IN (SELECT id FROM pay_lines)");
    tx.execute("DELETE FROM correction_lines WHERE run_id=?", {run_id});
    tx.execute("DELETE FROM correction_lines WHERE pay_line_id NOT IN (SELECT id FROM pay_lines)");
    // The lines stored now stay until the new ones are known: a line figured again the same is
    // not written again. No step of a line reads this payroll's own lines.
    const auto stored = stored_lines(conn, run_id);
    KeptSeals kept_seals(conn);
    for (const auto& r : conn.query_stored("SELECT detail FROM pay_lines WHERE run_id=? AND "
                                           "instr(detail, '\"fv1:') > 0",
                                           {run_id}))
        kept_seals.take(db::value_text(r[0]));
    // The holiday settings these lines are figured with stay with the payroll (written only
    // when they changed: a payroll figured again unchanged writes nothing).
    tx.execute("UPDATE payroll_runs SET hol_settings=?1 WHERE id=?2 AND "
               "COALESCE(replaces_run_id, 0)=0 AND hol_settings IS NOT ?1",
               {holidays::settings_snapshot(company), run_id});

    db::Rows inputs = conn.query("SELECT ri.*, e.* FROM run_inputs ri "
                                 "JOIN employees e ON e.id=ri.employee_id "
                                 "WHERE ri.run_id=? AND ri.include=1 "
                                 "ORDER BY e.last_name, e.first_name, e.id",
                                 {run_id});
    // Every included employee's deductions and bank accounts, read once for the whole payroll.
    auto deductions = by_employee(conn.query("SELECT d.* FROM deductions d "
                                             "JOIN run_inputs ri ON ri.employee_id=d.employee_id "
                                             "WHERE ri.run_id=? AND ri.include=1 "
                                             "ORDER BY d.employee_id, d.id",
                                             {run_id}));
    auto banks = by_employee(conn.query("SELECT b.* FROM bank_accounts b "
                                        "JOIN run_inputs ri ON ri.employee_id=b.employee_id "
                                        "WHERE ri.run_id=? AND ri.include=1 "
                                        "ORDER BY b.employee_id, b.priority, b.id",
                                        {run_id}));
    const db::Rows none;

    const bool correction = db::number_or_zero(*run, "replaces_run_id") != 0;
    LineCache cache;
    std::vector<FiguredLine> figured;
    figured.reserve(inputs.size());
    for (db::Row& rec : inputs) {
        const std::int64_t emp_id = rec.integer("employee_id");
        rec.at("id") = emp_id;
        if (correction)
            put_paid_with(rec);
        const auto d = deductions.find(emp_id);
        const auto b = banks.find(emp_id);
        // the company row is wide: a line of the main group takes it as it is, uncopied
        std::optional<db::Row> group_company;
        if (own_frequency)
            group_company = paygroups::company_for_employee(conn, company, rec, group_companies);
        const db::Row& line_company = group_company ? *group_company : company;
        const LineArgs args{conn,
                            line_company,
                            rec,
                            rec,
                            *run,
                            tt,
                            policy,
                            d == deductions.end() ? none : d->second,
                            b == banks.end() ? none : b->second,
                            &cache,
                            false,
                            &reads};
        const LineResult result = payable_line(rec.text("first_name") + " " + rec.text("last_name"),
                                               [&] { return compute_line(args); });

        PayLineRow row;
        row.run_id = run_id;
        row.employee_id = emp_id;
        row.city_name = result.city_name;
        row.tax_table_id = tt.id;
        row.tax_table_version = tt.version;
        row.detail = stored_json::dumps(result.detail);
        row.figures = result.line;
        // What this check is paid with, for a correction of it later.
        row.paid_with = paid_with::to_stored(paid_with::of_employee(rec));
        // What its stub and the register print, as they stand when it is figured.
        row.printed = to_stored(printed_of(rec, company));
        FiguredLine f{std::move(row), nullptr, nullptr};
        if (const auto g = result.detail.find("garnish");
            g != result.detail.end() && g->is_array() && !g->empty())
            f.garnish = std::make_unique<nlohmann::ordered_json>(*g);
        if (const auto c = result.detail.find("corrections");
            c != result.detail.end() && c->is_array() && !c->empty())
            f.corrections = std::make_unique<nlohmann::ordered_json>(*c);
        figured.push_back(std::move(f));
    }
    save_lines(tx, conn, *run, stored, figured);
    tx.commit();
}

EmpExtras emp_extras(db::Connection& conn, std::int64_t emp_id) {
    return {conn.query("SELECT * FROM deductions WHERE employee_id=? ORDER BY id", {emp_id}),
            conn.query("SELECT * FROM bank_accounts WHERE employee_id=? ORDER BY priority, id",
                       {emp_id})};
}

std::string after_commit(std::int64_t run_id, const std::function<void()>& work,
                         std::string_view after, std::string_view unexpected) {
    try {
        work();
        return "";
    } catch (const UserError& e) {
        return e.what();
    } catch (const taxtables::NoTaxTable& e) {
        return e.what();
    } catch (const std::exception& e) {
        log_line("Figuring draft payroll #" + std::to_string(run_id) + " after " +
                 std::string(after) + " stopped: " + e.what());
        return std::string(unexpected);
    }
}

std::string compute_after_commit(db::Connection& conn, std::int64_t run_id,
                                 std::string_view after) {
    return after_commit(
        run_id, [&] { compute_run(conn, run_id); }, after);
}

Recomputed recompute_drafts(db::Connection& conn, std::int64_t emp_id) {
    Recomputed out;
    const auto runs = conn.query("SELECT DISTINCT r.id FROM payroll_runs r "
                                 "JOIN pay_lines l ON l.run_id = r.id "
                                 "WHERE r.status = 'draft' AND l.employee_id = ? ORDER BY r.id",
                                 {emp_id});
    for (const auto& r : runs) {
        ++out.found;
        try {
            compute_run(conn, r.integer("id"));
        } catch (const std::exception&) {
            // The draft stays as it was; the caller tells the user some drafts weren't figured.
            ++out.failed;
            log_ignored("Figuring draft payroll " + std::to_string(r.integer("id")) + " again");
        }
    }
    return out;
}

std::string unfigured_warning(int failed) {
    if (failed <= 0)
        return "";
    const bool one = failed == 1;
    return text::counted(failed, "draft payroll") + " could not be figured again. Open " +
           (one ? "it" : "them") + " and press Calculate to see why.";
}

} // namespace tw::engine

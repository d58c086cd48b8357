#include "engine/run/finalize.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/stored_detail.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/esta.hpp"
#include "engine/rules/timebank.hpp"
#include "engine/run/checks.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/payable.hpp"
#include "engine/run/review.hpp"
#include "engine/run/timesheet.hpp"
#include "engine/run/week_pay.hpp"
#include "store/fieldcrypt.hpp"
#include "store/json_column.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

const char* const CHANGED =
    "This payroll changed while it was being finalized - nothing was saved.";

// `pattern` with each "%s" replaced by the next value.
std::string fill(std::string pattern, std::initializer_list<std::string> values) {
    std::size_t at = 0;
    for (const auto& v : values) {
        at = pattern.find("%s", at);
        if (at == std::string::npos)
            break;
        pattern.replace(at, 2, v);
        at += v.size();
    }
    return pattern;
}

// A company switch: stored values read as the program has always read them.
bool column_on(const db::Row& row, const char* column) {
    return row.has(column) && numbers::truthy(db::value_json(row[column]));
}

std::string full_name(const db::Row& line) {
    return line.text("first_name") + " " + line.text("last_name");
}

// A time bank payout the bank no longer holds: the payroll is figured again after it goes back
// to draft, so the page shows what can be paid.
class BankChanged : public UserError {
public:
    using UserError::UserError;
};

// A line being finished: its row and the members of its detail finishing reads (as reading the
// whole detail finds them), never the rest of the detail parsed and copied.
struct ClaimedLine {
    db::Row row;
    std::optional<json> block, tt_mismatch, deposits;
};

std::vector<ClaimedLine> claimed_lines(db::Connection& conn, std::int64_t run_id) {
    std::vector<ClaimedLine> out;
    db::Rows rows = run_line_rows(conn, run_id);
    out.reserve(rows.size());
    for (auto& row : rows) {
        const std::string text = row.text("detail");
        ClaimedLine l{std::move(row), {}, {}, {}};
        if (!text.empty()) {
            l.block = detail_member(text, "block");
            l.tt_mismatch = detail_member(text, "tt_mismatch");
            l.deposits = detail_member(text, "deposits");
        }
        out.push_back(std::move(l));
    }
    return out;
}

// Under the write lock, so another payroll finished, voided or deleted meanwhile is seen: each
// payout must still be in the bank as the paycheck counts it (as of its pay date, and over every
// finished payroll whatever its pay date).
void refuse_spent_bank(db::Connection& conn, std::int64_t run_id, const std::string& pay_date,
                       const std::vector<ClaimedLine>& lines) {
    for (const auto& l : lines) {
        const double out = l.row.real("tb_out");
        if (out <= 0.004)
            continue;
        const double held =
            timebank::usable(conn, l.row.integer("employee_id"), pay_date, run_id).amount;
        if (out - held > 0.004)
            throw BankChanged("Not finalized: " + full_name(l.row) +
                              "'s time bank changed while this payroll was being finalized and "
                              "now holds " +
                              money::dollars(held) + ", less than the " + money::dollars(out) +
                              " this payroll would pay out of it; the payroll was figured again, "
                              "so review it and click Finalize again.");
    }
}

// The blocking texts of the lines, one "First Last - why" item each, in line order.
void refuse_blocked_lines(const std::vector<ClaimedLine>& lines) {
    std::vector<std::string> items;
    for (const auto& l : lines) {
        const auto& b = l.block;
        if (b && b->is_string() && !b->get_ref<const std::string&>().empty())
            items.push_back(full_name(l.row) + " - " + b->get<std::string>());
    }
    if (!items.empty())
        throw UserError("Cannot finalize: " + text::join(items, "; "));
}

bool any_table_mismatch(const std::vector<RunLine>& lines) {
    for (const auto& l : lines)
        if (const auto m = l.detail.find("tt_mismatch"); m != l.detail.end() && numbers::truthy(*m))
            return true;
    return false;
}

// A number kept in a line's detail as text for the seal (old details may hold plain numbers).
db::Value deposit_text(const json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return db::Value();
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    return it->dump();
}

db::Value deposit_value(const json& entry, const char* key) {
    const auto it = entry.find(key);
    return it == entry.end() ? db::Value() : db::json_column(*it);
}

} // namespace

std::string paid_twice(db::Connection& conn, const db::Row& run) {
    const std::string type = run.text("run_type").empty() ? "regular" : run.text("run_type");
    if (type == "imported")
        return {};
    // The few finished payrolls of the same days first, then their lines of this payroll's
    // people (CROSS JOIN keeps that order): never every earlier line of each person.
    std::string sql =
        "SELECT o.id, o.pay_date, o.period_start, o.period_end, e.first_name, e.last_name "
        "FROM payroll_runs o CROSS JOIN pay_lines theirs ON theirs.run_id=o.id "
        "CROSS JOIN pay_lines mine ON mine.employee_id=theirs.employee_id "
        "JOIN employees e ON e.id=mine.employee_id "
        "WHERE mine.run_id=? AND (mine.gross>0 OR mine.net>0) "
        "AND (theirs.gross>0 OR theirs.net>0) "
        "AND o.company_id=? AND o.status='final' AND o.id<>? "
        "AND COALESCE(NULLIF(o.run_type,''),'regular')=? ";
    db::Params params{run.integer("id"), run.integer("company_id"), run.integer("id"), type};
    const auto group = paygroups::run_group(run);
    if (type == "bonus") {
        sql += "AND o.pay_date=? ";
        params.push_back(run.text("pay_date"));
        // A bonus for every employee meets a bonus of any group.
        if (group) {
            sql += "AND (o.pay_group_id IS NULL OR o.pay_group_id='' OR "
                   "COALESCE(NULLIF(o.pay_group_id,''),0)=?) ";
            params.push_back(*group);
        }
    } else {
        sql += "AND o.period_start<=? AND o.period_end>=? "
               "AND COALESCE(NULLIF(o.pay_group_id,''),0)=? ";
        params.push_back(run.text("period_end"));
        params.push_back(run.text("period_start"));
        params.push_back(group.value_or(paygroups::MAIN));
    }
    sql += "ORDER BY e.last_name, e.first_name, e.id, o.pay_date, o.id";
    const db::Rows rows = conn.query(sql, params);
    if (rows.empty())
        return {};
    const db::Row& first = rows.front();
    std::vector<std::string> names;
    for (const auto& r : rows) {
        std::string n = full_name(r);
        if (std::find(names.begin(), names.end(), n) == names.end())
            names.push_back(std::move(n));
    }
    const std::string who = names.size() == 1
                                ? names[0]
                                : names[0] + " and " + std::to_string(names.size() - 1) + " more";
    const std::string leave = names.size() == 1 ? names[0] : "them";
    const std::string tail = ". Leave " + leave +
                             " out of this payroll (untick Pay?), or delete this payroll if it "
                             "was started twice.";
    if (type == "bonus")
        return "bonus payroll #" + first.text("id") + " already paid " + who + " on " +
               first.text("pay_date") + tail;
    return "payroll #" + first.text("id") + " (pay date " + first.text("pay_date") +
           ") already paid " + who + " for " + first.text("period_start") + " to " +
           first.text("period_end") + tail;
}

namespace {

// The refusal of a payroll some line of which was figured with another year's table; `first` is
// its first line.
std::string table_refusal(db::Connection& conn, const db::Row& run, const db::Row& first) {
    const std::string pay_date = run.text("pay_date");
    const auto tt = taxtables::table_for_date(conn, pay_date);
    const std::string pay_year = pay_date.substr(0, 4), table_year = std::to_string(tt.year);
    std::string version = db::column_text(first, "tax_table_version");
    if (version.empty())
        version = tt.version;
    return fill("Not finalized: there is no %s tax table, so this payroll was figured with the %s "
                "rates and wage limits. Install the %s tax table on Setup > Tax tables, then "
                "press Finalize again; to pay with the %s figures, tick \"%s\" beside the "
                "Finalize button.",
                {pay_year, table_year, pay_year, table_year, older_table_tick(version)});
}

bool any_table_mismatch(const std::vector<ClaimedLine>& lines) {
    for (const auto& l : lines)
        if (l.tt_mismatch && numbers::truthy(*l.tt_mismatch))
            return true;
    return false;
}

} // namespace

std::string older_table_refusal(db::Connection& conn, const db::Row& run,
                                const std::vector<RunLine>& lines, bool confirm_table) {
    if (confirm_table || !run.text("tt_confirmed").empty() || !any_table_mismatch(lines))
        return "";
    return table_refusal(conn, run, lines.front().row);
}

std::string older_table_refusal(db::Connection& conn, const db::Row& run, bool confirm_table) {
    if (confirm_table || !run.text("tt_confirmed").empty())
        return "";
    bool mismatch = false;
    for (const auto& r :
         conn.query("SELECT detail FROM pay_lines WHERE run_id=?", {run.integer("id")})) {
        const auto m = detail_member(r.text("detail"), "tt_mismatch");
        if (m && numbers::truthy(*m)) {
            mismatch = true;
            break;
        }
    }
    return mismatch ? table_refusal(conn, run, run_line_rows(conn, run.integer("id")).front()) : "";
}

namespace {

// Everything after the figuring, inside the finalize's write transaction: the refusals read
// under the lock, then the deposits, checks, final status, workweek day and sick-time weeks.
// Answers how many of the company's finished payrolls are paid later than this one.
std::int64_t finish_claimed(db::Transaction& tx, db::Connection& conn, std::int64_t run_id,
                            bool confirm_table) {
    const std::vector<ClaimedLine> lines = claimed_lines(conn, run_id);
    refuse_blocked_lines(lines);
    for (const auto& l : lines)
        refuse_unpayable(full_name(l.row), l.row);

    auto run = get_run(conn, run_id);
    if (!run || run->text("status") != "finalizing")
        throw AlreadyFinalizing(CHANGED);
    const std::string pay_date = run->text("pay_date");

    const bool mismatch = any_table_mismatch(lines);
    if (!confirm_table && run->text("tt_confirmed").empty() && mismatch)
        throw UserError(table_refusal(conn, *run, lines.front().row));
    if (confirm_table && mismatch)
        tx.execute("UPDATE payroll_runs SET tt_confirmed=? WHERE id=?",
                   {local_time::now("%Y-%m-%dT%H:%M:%S"), run_id});

    if (const std::string twice = paid_twice(conn, *run); !twice.empty())
        throw UserError("Not finalized: " + twice);
    // Days another pay group already paid, still in Timesheet boxes: refused, never paid again.
    if (const std::string twice = timesheet_paid_twice(conn, run_id); !twice.empty())
        throw UserError(twice);
    refuse_spent_bank(conn, run_id, pay_date, lines);

    const std::int64_t company_id = run->integer("company_id");
    auto company = db::get_company(conn, company_id);
    if (!company)
        throw AlreadyFinalizing(CHANGED);
    const std::int64_t later = conn.query_one("SELECT COUNT(*) AS n FROM payroll_runs "
                                              "WHERE company_id=? AND status='final' "
                                              "AND pay_date>?",
                                              {company_id, pay_date})
                                   ->integer("n");

    const std::string method =
        company->text("check_method").empty() ? "printed" : company->text("check_method");
    const bool print_checks = column_on(*company, "feature_checks") && method != "handwritten";
    for (const auto& line : lines) {
        const auto& deps = line.deposits;
        if (deps && deps->is_array())
            for (const auto& d : *deps) {
                if (!d.is_object())
                    continue;
                // Opened, then sealed again: a number an older detail kept plain is sealed too.
                tx.execute(
                    "INSERT INTO pay_deposits (line_id, run_id, bank_account_id, routing, "
                    "account, acct_type, amount) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    {line.row.integer("id"), run_id, deposit_value(d, "bank_account_id"),
                     fieldcrypt::seal(conn, fieldcrypt::open_(conn, deposit_text(d, "routing"))),
                     fieldcrypt::seal(conn, fieldcrypt::open_(conn, deposit_text(d, "account"))),
                     deposit_value(d, "acct_type"), deposit_value(d, "amount")});
            }
        if (print_checks && line.row.real("check_amount") > 0)
            issue_check(conn, company_id, run_id, line.row, pay_date);
    }

    // What each check paid in each workweek, kept as it is now: later reckonings read only this.
    store_week_pay(conn, run_id);
    if (tx.execute("UPDATE payroll_runs SET status='final', finalized_at=datetime('now') "
                   "WHERE id=? AND status='finalizing'",
                   {run_id}) != 1)
        throw AlreadyFinalizing(CHANGED);

    if (tx.execute("UPDATE companies SET workweek_start_day=? WHERE id=? AND "
                   "(workweek_start_day IS NULL OR workweek_start_day='')",
                   {std::int64_t{workweek_day(conn, company_id)}, company_id}) > 0)
        company = db::get_company(conn, company_id);

    esta_recount_weeks(conn, *company, dates::parse_date(run->text("period_start").substr(0, 10)),
                       dates::parse_date(run->text("period_end").substr(0, 10)));
    return later;
}

// The claim: of any number of windows finalizing this draft, one changes the row. It is never
// committed on its own, so no other window ever sees a payroll half-way to final.
void claim(db::Transaction& tx, db::Connection& conn, std::int64_t run_id) {
    if (tx.execute("UPDATE payroll_runs SET status='finalizing', finalized_at=datetime('now') "
                   "WHERE id=? AND status='draft'",
                   {run_id}) == 1)
        return;
    const auto run = get_run(conn, run_id);
    const std::string status = run ? run->text("status") : "";
    throw AlreadyFinalizing(fill("This payroll is already %s.",
                                 {status == "final"        ? "finalized"
                                  : status == "finalizing" ? "being finalized (another window "
                                                             "or click)"
                                                           : "not a draft"}));
}

} // namespace

std::int64_t finalize_run(db::Connection& conn, std::int64_t run_id, bool confirm_table,
                          const AfterFiguring& after_figuring) {
    // A check that left its own writes pending has them committed now; the payroll's own work
    // then is a whole transaction of its own.
    if (conn.in_transaction())
        conn.commit();
    std::int64_t later = 0;
    try {
        // One write transaction from the claim to the final status: the figures are read and
        // figured under the lock that makes them final, so every payroll finished before this
        // one counts in its year-to-date limits and balances, and a crash leaves the draft.
        db::Transaction tx(conn);
        claim(tx, conn, run_id);
        apply_timesheet_claimed(conn, run_id);
        compute_run(conn, run_id, true);
        if (after_figuring)
            after_figuring(conn);
        later = finish_claimed(tx, conn, run_id, confirm_table);
        tx.commit();
    } catch (const BankChanged&) {
        // Rolled back: figured again as a draft, so the page shows what can be paid.
        try {
            compute_run(conn, run_id);
        } catch (const std::exception&) {
            log_ignored("Figuring a payroll again after its time bank changed");
            try {
                if (conn.in_transaction())
                    conn.rollback();
            } catch (const std::exception&) {
                log_ignored("Rolling back a failed figuring");
            }
        }
        throw;
    }

    // What the next payrolls sum of this one's lines, and what their reviews compare with, is
    // kept now, once: a payroll later in the year reads none of the year's lines again. A failure
    // here is no failure of finalizing.
    try {
        if (const auto run = get_run(conn, run_id)) {
            const std::string pay_date = run->text("pay_date");
            (void)kept_runs(conn, pay_date, pay_date, true, -1);
            keep_review_history(conn, run_id);
        }
    } catch (const std::exception&) {
        log_ignored("Keeping a finished payroll's sums");
    }

    // The payroll is final and committed: the sick-time employer size is brought up to date
    // on its own, and a failure here is no failure of finalizing.
    try {
        const auto run = get_run(conn, run_id);
        auto company = db::get_company(conn, run->integer("company_id"));
        const std::string pay_date = run->text("pay_date");
        const auto tt = taxtables::table_for_date(conn, pay_date);
        esta_refresh(conn, *company, tt.data, dates::parse_date(pay_date.substr(0, 10)));
    } catch (const std::exception&) {
        log_ignored("Updating the sick-time employer size after finalizing");
        try {
            if (conn.in_transaction())
                conn.rollback();
        } catch (const std::exception&) {
            log_ignored("Rolling back the sick-time employer size update");
        }
    }
    return later;
}

} // namespace tw::engine

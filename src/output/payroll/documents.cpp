/*
 * Builds a payroll's printable papers as PDF bytes (pay stubs, checks with direct deposit advices,
 * and the slip for checks written by hand) and counts the handwritten checks still pending. Each
 * PDF function first loads the payroll through run_of, so a wrong id throws before any figures are
 * gathered. The figures then come from stub_data, one entry per pay line, and are matched to rows
 * of the checks table by line id. The one write made here is the print count, raised after the
 * check PDF has been built.
 */
#include "output/payroll/documents.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/base/printed.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/run/checks.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/payroll/stub_data.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::services {

namespace {

// Decides who gets an advice or a slip entry: a line whose amount counts as zero is skipped.
bool shows(double v) {
    return !money::is_zero(v);
}

// Stripping removes the joining space when one name is empty: "" and "Lee" give "Lee".
std::string name_of(const stubs::StubData& s) {
    return text::strip(s.employee.first_name + " " + s.employee.last_name);
}

// Where the employee of each line of the payroll lived when it was figured, printed under the
// payee's name.
std::map<std::int64_t, checks::Address> addresses_of(db::Connection& conn, std::int64_t run_id) {
    std::map<std::int64_t, checks::Address> out;
    for (const auto& [line_id, p] : engine::printed_lines(conn, run_id)) {
        const engine::Printed::Employee& who = p.employee;
        out[line_id] = {text::strip(who.address), text::strip(who.city), text::strip(who.state),
                        text::strip(who.zip)};
    }
    return out;
}

// The payroll of the company, or out_of_range.
db::Row run_of(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    // The company is part of the lookup, so another company's payroll is refused just like an id
    // that doesn't exist.
    auto run = conn.query_one("SELECT * FROM payroll_runs WHERE id=? AND company_id=?",
                              {run_id, company.integer("id")});
    if (!run)
        throw std::out_of_range("no such payroll");
    return *run;
}

// The payroll's checks that aren't void, by line, the latest first.
std::map<std::int64_t, db::Row> latest_checks(db::Connection& conn, std::int64_t run_id) {
    std::map<std::int64_t, db::Row> out;
    // emplace keeps the first row it sees for a line, so the descending order decides the result:
    // with checks 7 and 9 on one line, 9 is kept and 7 ignored.
    for (auto& c : conn.query("SELECT * FROM checks WHERE run_id=? AND status='issued' ORDER BY "
                              "id DESC",
                              {run_id}))
        out.emplace(c.integer("line_id"), c);
    return out;
}

bool demo_of(const db::Row& company) {
    return company.integer("is_demo") != 0;
}

// Any status other than "final", an empty one included, counts as a draft.
bool draft_of(const db::Row& run) {
    return run.text("status") != "final";
}

// Taken by value so each stub can be moved out; the order stays and the line ids are dropped.
std::vector<stubs::StubData> data_of(std::vector<LineStub> gathered) {
    std::vector<stubs::StubData> out;
    out.reserve(gathered.size());
    for (auto& g : gathered)
        out.push_back(std::move(g.stub));
    return out;
}

// Called for checks and the slip but not for run_stubs_pdf, which doesn't turn imported payrolls
// away itself.
void refuse_imported(const db::Row& run) {
    if (run.text("run_type") == "imported")
        throw UserError(engine::IMPORTED_NO);
}

} // namespace

std::string run_stubs_pdf(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                          std::optional<std::int64_t> line_id, pdf::DateStyle dates) {
    const auto run = run_of(conn, company, run_id);
    return stubs::stubs_pdf(data_of(stub_data(conn, company, run, line_id)), demo_of(company),
                            draft_of(run), dates);
}

std::string run_checks_pdf(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                           bool include_dd_advice,
                           const std::optional<std::vector<std::int64_t>>& check_ids,
                           pdf::DateStyle dates) {
    const auto run = run_of(conn, company, run_id);
    refuse_imported(run);
    const auto lines = stub_data(conn, company, run);
    // Points into `lines`, which must stay alive and unchanged while the map is in use.
    std::map<std::int64_t, const stubs::StubData*> by_line;
    for (const auto& l : lines)
        by_line.emplace(l.line_id, &l.stub);
    auto address = addresses_of(conn, run_id);

    std::vector<checks::Check> printed;
    std::vector<std::int64_t> printed_ids;
    for (const auto& c : conn.query("SELECT * FROM checks WHERE run_id=? AND company_id=? AND "
                                    "status='issued' ORDER BY check_number, id",
                                    {run_id, company.integer("id")})) {
        // Without a list every issued check prints; an empty list prints none. Listed ids that are
        // void or belong to another payroll never reach this test, as the query leaves them out.
        if (check_ids &&
            std::find(check_ids->begin(), check_ids->end(), c.integer("id")) == check_ids->end())
            continue;
        checks::Check k;
        k.number = c.integer("check_number");
        k.date = c.text("issue_date");
        k.payee = c.text("payee");
        k.memo = c.text("memo");
        k.amount = money::r2(c.real("amount"));
        // A check whose line has no stub still prints with its own number, payee and amount, but
        // gets no stub figures or address.
        if (auto it = by_line.find(c.integer("line_id")); it != by_line.end()) {
            k.stub = *it->second;
            k.address = address[c.integer("line_id")];
            if (k.payee.empty())
                k.payee = name_of(*it->second);
        }
        printed.push_back(std::move(k));
        printed_ids.push_back(c.integer("id"));
    }
    std::vector<checks::Advice> advices;
    const bool preprinted = company.integer("check_preprinted") != 0;
    // Advices go only with a full print on blank stock: picking single checks or using preprinted
    // stock leaves them out.
    if (include_dd_advice && !check_ids && !preprinted)
        for (const auto& l : lines)
            if (shows(l.stub.line.dd_amount))
                advices.push_back({run.text("pay_date"), name_of(l.stub),
                                   money::r2(l.stub.line.dd_amount), l.stub, address[l.line_id]});
    const std::string empty =
        preprinted ? "No checks. Direct deposit advices print on plain paper: use Pay stubs (PDF)."
                   : "No checks.";
    std::string bytes = checks::checks_pdf(checks::stock_of(company), printed, advices, empty,
                                           demo_of(company), dates);
    // Counted only once the PDF exists, so a failure while building it leaves the counts alone.
    // Advices aren't counted.
    if (!printed_ids.empty()) {
        // each print counts, however often the same checks are opened
        db::Transaction tx(conn);
        // COALESCE matters because NULL + 1 stays NULL in SQL; a check never counted before goes
        // to 1.
        for (auto id : printed_ids)
            conn.execute("UPDATE checks SET print_count = COALESCE(print_count, 0) + 1 WHERE id=?",
                         {id});
        tx.commit();
    }
    return bytes;
}

std::string checkwriting_slip(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                              pdf::DateStyle dates) {
    const auto run = run_of(conn, company, run_id);
    refuse_imported(run);
    const auto latest = latest_checks(conn, run_id);
    std::vector<checks::SlipEntry> entries;
    auto stubs = stub_data(conn, company, run);
    // The company as the payroll's stubs print it.
    const std::string firm =
        stubs.empty() ? db::column_text(company, "name") : stubs.front().stub.company.name;
    // The loop moves the stubs out, so anything needed from them, like the firm name above, must
    // be copied first.
    for (auto& gathered : stubs) {
        if (!shows(gathered.stub.line.check_amount))
            continue;
        // Starts as not recorded with check number 0, and stays so when the line has no issued
        // check.
        checks::SlipEntry e{std::move(gathered.stub), false, 0, run.text("pay_date"),
                            "Payroll " + run.text("period_start") + " to " +
                                run.text("period_end")};
        if (auto it = latest.find(gathered.line_id); it != latest.end()) {
            e.recorded = true;
            e.check_number = it->second.integer("check_number");
            e.issue_date = it->second.text("issue_date");
            e.memo = it->second.text("memo");
        }
        entries.push_back(std::move(e));
    }
    const checks::SlipRun slip_run{run_id, run.text("period_start"), run.text("period_end"),
                                   run.text("pay_date"), run.text("status")};
    return checks::slip_pdf(firm, slip_run, entries, demo_of(company), dates);
}

std::vector<Reminder> handwritten_reminders(db::Connection& conn, const db::Row& company) {
    std::vector<Reminder> out;
    // The empty row is tested first, so no column is read from it.
    if (company.size() == 0 || db::number_or_zero(company, "feature_checks") == 0.0 ||
        db::column_text(company, "check_method") != "handwritten")
        return out;
    // The pending lines come by pay date and payroll, so each payroll's lines are together.
    for (const auto& p : engine::handwritten_pending(conn, company.integer("id"))) {
        const std::int64_t run_id = p.row.integer("run_id");
        // Only the last entry is compared, which relies on that order: lines of payrolls 4, 4, 7
        // give counts of 2 and 1. The pay date comes from a payroll's first line.
        if (out.empty() || out.back().run_id != run_id)
            out.push_back({run_id, db::column_text(p.row, "pay_date"), 0});
        ++out.back().count;
    }
    return out;
}

} // namespace tw::services

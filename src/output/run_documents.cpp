/*
 * Builds three PDFs of one payroll from its database rows: pay stubs, checks with direct deposit
 * advices, and a check-writing slip. Each public function first fetches the run through run_of,
 * which ties it to the company, then reads its pay lines and issued checks and turns the lines
 * into stubs with stub_of. Checks and the slip refuse an imported payroll, while stubs are still
 * made for one. Only the check printing writes to the database: it raises the print counts once
 * the PDF exists.
 */
#include "output/run_documents.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/rules/timebank.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::services {

namespace {

// The strings are column names of a pay line. A null `hours` marks a kind of pay that has no
// hours, which stub_of must test before reading the column.
struct Earning {
    const char* label;
    const char* hours;
    const char* amount;
};
// The stub lists its earnings in this order, and a row whose amount is zero is left out even if it
// has hours.
constexpr Earning EARNINGS[] = {
    {"Regular", "reg_hours", "reg_pay"},
    {"Overtime", "ot_hours", "ot_pay"},
    {"Sick", "sick_hours", "sick_pay"},
    {"Vacation", "vac_hours", "vac_pay"},
    {"Holiday", "holiday_hours", "holiday_pay"},
    {"Holiday premium", nullptr, "hol_premium_pay"},
    {"Bonus", nullptr, "bonus"},
    {"Tips (cash)", nullptr, "tips_cash"},
    {"Tips (charged)", nullptr, "tips_charged"},
    {"Reimbursement", nullptr, "reimburse"},
};
constexpr std::pair<const char*, const char*> TAXES[] = {
    {"Federal income tax", "fit"},     {"Social Security", "ss"},
    {"Medicare", "medicare"},          {"Additional Medicare", "addl_medicare"},
    {"Michigan income tax", "mi_tax"}, {"City income tax", "city_tax"},
};
constexpr std::pair<const char*, const char*> DEDUCTIONS[] = {
    {"401(k)", "ded_401k"},          {"403(b)", "ded_403b"},
    {"SIMPLE IRA", "ded_simple"},    {"Roth 401(k)", "ded_roth401k"},
    {"Roth 403(b)", "ded_roth403b"}, {"HSA", "ded_hsa"},
    {"Section 125", "ded_125"},      {"After-tax deductions", "ded_post"},
    {"Garnishment", "garnish"},
};

// The one test of whether a figure gets a row, a payment line or an advice. It sees the stored
// value, before rounding to cents.
bool shows(double v) {
    return !money::is_zero(v);
}

// The strip takes away the blank that is left over when either name is empty.
std::string name_of(const db::Row& line) {
    return text::strip(line.text("first_name") + " " + line.text("last_name"));
}

// Where the employee of a line lives, printed under the payee's name.
checks::Address address_of(const db::Row& line) {
    // The e_ columns exist only as aliases in the query of lines_of, so the row must come from
    // there.
    return {text::strip(db::column_text(line, "e_address")),
            text::strip(db::column_text(line, "e_city")),
            text::strip(db::column_text(line, "e_state")),
            text::strip(db::column_text(line, "e_zip"))};
}

// The payroll of the company, or out_of_range.
db::Row run_of(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    // Asking for the company too means the id of another company's payroll ends the same way as an
    // id that doesn't exist.
    auto run = conn.query_one("SELECT * FROM payroll_runs WHERE id=? AND company_id=?",
                              {run_id, company.integer("id")});
    if (!run)
        throw std::out_of_range("no such payroll");
    return *run;
}

// The join is an inner one, so a line comes back only with its employee. The line id settles the
// order of people with the same name, which keeps the pages in one order from print to print.
db::Rows lines_of(db::Connection& conn, std::int64_t run_id) {
    return conn.query(
        "SELECT l.*, e.first_name, e.last_name, e.address AS e_address, e.city AS "
        "e_city, e.state AS e_state, e.zip AS e_zip FROM pay_lines l JOIN employees e "
        "ON e.id = l.employee_id WHERE l.run_id=? ORDER BY e.last_name, "
        "e.first_name, l.id",
        {run_id});
}

// The payroll's checks that aren't void, by line, the latest first.
std::map<std::int64_t, db::Row> latest_checks(db::Connection& conn, std::int64_t run_id) {
    std::map<std::int64_t, db::Row> out;
    for (auto& c : conn.query("SELECT * FROM checks WHERE run_id=? AND status='issued' ORDER BY "
                              "id DESC",
                              {run_id}))
        out.emplace(c.integer("line_id"), c);
    return out;
}

// Turns one pay line into a stub, the same way for all three documents. `checks` must be keyed by
// line id, as latest_checks returns it.
stubs::Stub stub_of(const db::Row& company, const db::Row& run, const db::Row& line,
                    const std::map<std::int64_t, db::Row>& checks) {
    stubs::Stub s;
    s.company = company.text("name");
    s.employee = name_of(line);
    s.period_start = run.text("period_start");
    s.period_end = run.text("period_end");
    s.pay_date = run.text("pay_date");
    for (const auto& e : EARNINGS) {
        const double amount = line.real(e.amount);
        // Hours of -1.0 stand for "no hours" here, since 0.0 could be a real figure.
        if (shows(amount))
            s.earnings.push_back({e.label, money::r2(amount), e.hours ? line.real(e.hours) : -1.0});
    }
    for (const auto& [label, field] : TAXES)
        if (shows(line.real(field)))
            s.taxes.push_back({label, money::r2(line.real(field))});
    for (const auto& [label, field] : DEDUCTIONS)
        if (shows(line.real(field)))
            s.deductions.push_back({label, money::r2(line.real(field))});
    // the deposit is one of the line's deductions; the payout is the employee's own money back
    if (shows(line.real("tb_in")))
        s.deductions.push_back({"Time bank (after tax)", money::r2(line.real("tb_in"))});
    if (shows(line.real("tb_out")))
        s.added.push_back({"Time bank paid out", money::r2(line.real("tb_out"))});
    if (std::string bank = timebank::stub_text(engine::line_detail(line)); !bank.empty())
        s.notes.push_back(std::move(bank));
    s.gross = money::r2(line.real("gross"));
    s.net = money::r2(line.real("net"));
    const double check = line.real("check_amount");
    if (shows(check)) {
        // A line may be due a check before one is issued. Then the text is just "Check" and the
        // amount; with check 1042 issued it is "Check #1042" and the amount.
        auto it = checks.find(line.integer("id"));
        s.paid_by.push_back((it == checks.end()
                                 ? std::string("Check")
                                 : "Check #" + std::to_string(it->second.integer("check_number"))) +
                            " $" + pdf::money(check));
    }
    // Not an else: a line paid partly by check and partly by deposit lists both.
    if (shows(line.real("dd_amount")))
        s.paid_by.push_back("Direct deposit $" + pdf::money(line.real("dd_amount")));
    return s;
}

// The draft mark needs both the caller's wish and a payroll that isn't final; the demo mark
// depends on the company alone. A demo company's draft carries both, and the text is empty when
// neither applies.
std::string mark_of(const db::Row& company, const db::Row& run, bool draft_mark) {
    std::vector<std::string> marks;
    if (draft_mark && run.text("status") != "final")
        marks.push_back(DRAFT_MARK);
    if (company.integer("is_demo") != 0)
        marks.push_back(DEMO_MARK);
    return text::join(marks, "  |  ");
}

void refuse_imported(const db::Row& run) {
    if (run.text("run_type") == "imported")
        throw UserError(engine::IMPORTED_NO);
}

} // namespace

// Without a `line_id` every line gets a stub. An id that isn't in this payroll matches nothing,
// and stubs_pdf then receives an empty list.
std::string run_stubs_pdf(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                          std::optional<std::int64_t> line_id) {
    const auto run = run_of(conn, company, run_id);
    const auto checks = latest_checks(conn, run_id);
    std::vector<stubs::Stub> out;
    for (const auto& line : lines_of(conn, run_id))
        if (!line_id || line.integer("id") == *line_id)
            out.push_back(stub_of(company, run, line, checks));
    return stubs::stubs_pdf(out, mark_of(company, run, true));
}

// No `check_ids` means every issued check of the payroll; a list that is present but empty means
// none.
std::string run_checks_pdf(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                           bool include_dd_advice,
                           const std::optional<std::vector<std::int64_t>>& check_ids) {
    const auto run = run_of(conn, company, run_id);
    refuse_imported(run);
    std::map<std::int64_t, db::Row> by_line;
    const auto lines = lines_of(conn, run_id);
    for (const auto& l : lines)
        by_line.emplace(l.integer("id"), l);
    const auto latest = latest_checks(conn, run_id);

    std::vector<checks::Check> printed;
    std::vector<std::int64_t> printed_ids;
    for (const auto& c : conn.query("SELECT * FROM checks WHERE run_id=? AND company_id=? AND "
                                    "status='issued' ORDER BY check_number, id",
                                    {run_id, company.integer("id")})) {
        // The list only narrows what the query found, so the id of a void check, or of another
        // payroll's check, is passed over without an error.
        if (check_ids &&
            std::find(check_ids->begin(), check_ids->end(), c.integer("id")) == check_ids->end())
            continue;
        checks::Check k;
        k.number = c.integer("check_number");
        k.date = c.text("issue_date");
        k.payee = c.text("payee");
        k.memo = c.text("memo");
        k.amount = money::r2(c.real("amount"));
        // A check whose line isn't among the payroll's lines still prints, with an empty stub and
        // address. The payee stored on the check wins; the employee's name only fills an empty
        // one.
        if (auto it = by_line.find(c.integer("line_id")); it != by_line.end()) {
            k.stub = stub_of(company, run, it->second, latest);
            k.address = address_of(it->second);
            if (k.payee.empty())
                k.payee = name_of(it->second);
        }
        printed.push_back(std::move(k));
        printed_ids.push_back(c.integer("id"));
    }
    std::vector<checks::Advice> advices;
    const bool preprinted = company.integer("check_preprinted") != 0;
    // Advices go out only with a full print on plain stock. Picking single checks, or using
    // preprinted stock, leaves them out.
    if (include_dd_advice && !check_ids && !preprinted)
        for (const auto& l : lines)
            if (shows(l.real("dd_amount")))
                advices.push_back({run.text("pay_date"), name_of(l), money::r2(l.real("dd_amount")),
                                   stub_of(company, run, l, latest), address_of(l)});
    const std::string empty =
        preprinted ? "No checks. Direct deposit advices print on plain paper: use Pay stubs (PDF)."
                   : "No checks.";
    // The PDF is made before anything is counted: if this throws, no print count has changed.
    std::string bytes = checks::checks_pdf(checks::stock_of(company), printed, advices, empty,
                                           mark_of(company, run, false));
    if (!printed_ids.empty()) {
        // each print counts, however often the same checks are opened
        db::Transaction tx(conn);
        // COALESCE matters because NULL + 1 is NULL in SQL, so a check with no count yet would
        // never get one.
        for (auto id : printed_ids)
            conn.execute("UPDATE checks SET print_count = COALESCE(print_count, 0) + 1 WHERE id=?",
                         {id});
        tx.commit();
    }
    return bytes;
}

// Every line adds a stub, but only lines with a check amount add an entry to the slip.
std::string checkwriting_slip(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    const auto run = run_of(conn, company, run_id);
    refuse_imported(run);
    const auto latest = latest_checks(conn, run_id);
    std::vector<checks::SlipEntry> entries;
    std::vector<stubs::Stub> all;
    for (const auto& l : lines_of(conn, run_id)) {
        all.push_back(stub_of(company, run, l, latest));
        const double amount = l.real("check_amount");
        if (!shows(amount))
            continue;
        // These are the values for a line with no issued check yet, with 0 as its number. An
        // issued check replaces the number, date, memo and amount below, so the slip agrees with
        // the check record.
        checks::SlipEntry e{name_of(l), 0, run.text("pay_date"),
                            "Payroll " + run.text("period_start") + " to " + run.text("period_end"),
                            money::r2(amount)};
        if (auto it = latest.find(l.integer("id")); it != latest.end()) {
            e.number = it->second.integer("check_number");
            e.date = it->second.text("issue_date");
            e.memo = it->second.text("memo");
            e.amount = money::r2(it->second.real("amount"));
        }
        entries.push_back(std::move(e));
    }
    return checks::slip_pdf(company.text("name"), entries, all, mark_of(company, run, true));
}

} // namespace tw::services

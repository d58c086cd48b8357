// The garnishment report: withheld and balance left per order (the balance over every finished
// payroll, later ones included), the payment detail with the lines that withheld nothing, masked
// SSNs, and the where-to-send notes by the kinds the company has.
#include <gtest/gtest.h>

#include "output/reports/garnish.hpp"
#include "report_cells.hpp"
#include "report_golden.hpp"
#include "support/golden.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::reports {
namespace {

using testing::amount;
using testing::text_of;

const char* const MISDU_NOTE =
    "Send each support payment to MiSDU, PO Box 30350, Lansing, MI 48909-7850, within 3 days of "
    "the withholding, with the Remittance ID (Michigan DHS Pub 95). Tallyworth does not send "
    "garnishment payments.";
const char* const LEVY_NOTE =
    "IRS levy (Form 668-W): pay the IRS the amount withheld on each payday, to the address and in "
    "the way the levy notice gives, until the IRS sends a release.";
const char* const CREDITOR_NOTE =
    "Creditor garnishment (court order): send each payment to the person named on the order "
    "within the time the order or writ gives, with the case number.";

class Garnishments : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    std::int64_t novak = 0, ortiz = 0, park = 0;
    std::int64_t creditor = 0, support = 0, levy = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Lakeshore Bakery')");
        cid = conn_.last_insert_rowid();
    }

    std::int64_t person(std::int64_t company, const char* first, const char* last,
                        const char* ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                      "?, ?, ?)",
                      {company, std::string(first), std::string(last), std::string(ssn)});
        return conn_.last_insert_rowid();
    }
    std::int64_t order(std::int64_t employee, const char* kind, const char* name,
                       const char* case_number, const char* payee, db::Value balance, int active) {
        conn_.execute("INSERT INTO garnishments (employee_id, kind, name, case_number, payee, "
                      "balance, active) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {employee, std::string(kind), std::string(name), std::string(case_number),
                       std::string(payee), balance, std::int64_t{active}});
        return conn_.last_insert_rowid();
    }
    std::int64_t payroll(const char* pay_date, const char* status) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, ?)",
                      {cid, std::string(pay_date), std::string(pay_date), std::string(pay_date),
                       std::string(status)});
        return conn_.last_insert_rowid();
    }
    // One paycheck of `employee` on payroll `run` with its line for order `g`.
    void withheld(std::int64_t run, std::int64_t employee, std::int64_t g, double disposable,
                  double wanted, double taken, const char* note = "") {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES (?, ?, 0, 0)",
                      {run, employee});
        const std::int64_t line = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO garnish_lines (pay_line_id, garnishment_id, wanted, amount, "
                      "disposable, note) VALUES (?, ?, ?, ?, ?, ?)",
                      {line, g, wanted, taken, disposable, std::string(note)});
    }

    // Novak's creditor order of 1,000.00: 250.00 withheld in December 2025, 100.00 and 50.00 in
    // January, nothing on 02-06 (200.00 wanted), nothing after the quarter; a draft and a void
    // payroll that count nowhere. Ortiz's support order without a balance, 230.77 a check, one
    // of them in April. Park's levy, stopped, never withheld anything.
    void orders() {
        novak = person(cid, "Ann", "Novak", "123-45-6701");
        ortiz = person(cid, "Ben", "Ortiz", "123456702");
        park = person(cid, "Cara", "Park", "123-45-6703");
        creditor = order(novak, "creditor", "Capital Finance judgment", "24-1234-GC",
                         "Mayer & Roth PLLC", 1000.0, 1);
        support =
            order(ortiz, "support", "Child support", "2019-55512-DM", "MiSDU", db::Value(), 1);
        levy = order(park, "levy", "IRS levy 2024", "", "", 0.0, 0);
        const std::int64_t dec = payroll("2025-12-12", "final"),
                           jan9 = payroll("2026-01-09", "final"),
                           jan23 = payroll("2026-01-23", "final"),
                           feb6 = payroll("2026-02-06", "final"),
                           draft = payroll("2026-02-20", "draft"),
                           voided = payroll("2026-03-06", "void"),
                           apr = payroll("2026-04-03", "final");
        withheld(dec, novak, creditor, 1600.00, 250.00, 250.00);
        withheld(jan9, novak, creditor, 1500.00, 100.00, 100.00);
        withheld(jan9, ortiz, support, 1800.00, 230.77, 230.77);
        withheld(jan23, novak, creditor, 1300.004, 200.00, 50.00,
                 "limited to 25% of disposable pay");
        withheld(jan23, ortiz, support, 1800.00, 230.77, 230.77);
        withheld(feb6, novak, creditor, 900.00, 200.00, 0.0, "nothing above the protected amount");
        withheld(draft, novak, creditor, 1500.00, 75.00, 75.00);
        withheld(voided, novak, creditor, 1500.00, 60.00, 60.00);
        withheld(apr, ortiz, support, 1800.00, 230.77, 230.77);
        // Another company's order is not this report's.
        conn_.execute("INSERT INTO companies (name) VALUES ('Harbor Deli')");
        order(person(conn_.last_insert_rowid(), "Zed", "Stranger", "123-45-6799"), "other",
              "Bankruptcy plan", "", "", 500.0, 1);
    }

    // Built from committed rows in a read state of its own, as a page builds it.
    Report period(const char* start, const char* end, const char* label) {
        conn_.commit();
        Report r = garnish_report(conn_, *db::get_company(conn_, cid), start, end, label);
        EXPECT_FALSE(conn_.in_transaction());
        return r;
    }
    Report quarter() { return period("2026-01-01", "2026-03-31", "Q1 2026"); }
};

// Q1 2026, worked by hand: Novak Paychecks 2 (the 0.00 line doesn't count), Withheld
// 100 + 50 = 150.00, Balance left 1,000 - 150 - 250 = 600.00; Ortiz 2, 461.54, none left (no
// balance); Park 0, 0.0, none left (balance 0), Stopped. TOTAL 4 paychecks, 611.54.
TEST_F(Garnishments, TheQuartersOrdersBalancesDetailAndNotes) {
    taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    orders();
    Report r = quarter();
    EXPECT_EQ(r.title, "Garnishments");
    EXPECT_EQ(r.subtitle, "Q1 2026");
    ASSERT_EQ(r.sections.size(), 2u);
    const Section& list = r.sections[0];
    EXPECT_EQ(list.heading, "Orders");
    ASSERT_EQ(list.rows.size(), 3u);
    struct Want {
        const char* employee;
        const char* ssn;
        const char* kind;
        std::int64_t checks;
        double withheld;
        double left; // < 0: none
        const char* status;
    };
    const Want want[] = {
        {"Novak, Ann", "XXX-XX-6701", "Creditor garnishment (court order)", 2, 150.00, 600.00,
         "Active"},
        {"Ortiz, Ben", "XXX-XX-6702", "Child or spousal support", 2, 461.54, -1, "Active"},
        {"Park, Cara", "XXX-XX-6703", "Federal tax levy (IRS Form 668-W)", 0, 0.0, -1, "Stopped"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const CellRow& row = list.rows[i];
        EXPECT_EQ(text_of(row[0]), want[i].employee);
        EXPECT_EQ(text_of(row[1]), want[i].ssn);
        EXPECT_EQ(text_of(row[2]), want[i].kind);
        EXPECT_EQ(std::get<std::int64_t>(row[6]), want[i].checks) << want[i].employee;
        EXPECT_NEAR(amount(row[7]), want[i].withheld, 0.001) << want[i].employee;
        if (want[i].left < 0)
            EXPECT_EQ(text_of(row[8]), "") << want[i].employee;
        else
            EXPECT_NEAR(amount(row[8]), want[i].left, 0.001) << want[i].employee;
        EXPECT_EQ(text_of(row[9]), want[i].status);
    }
    ASSERT_TRUE(list.totals);
    EXPECT_EQ(std::get<std::int64_t>((*list.totals)[6]), 4);
    EXPECT_NEAR(amount((*list.totals)[7]), 611.54, 0.001);

    const Section& detail = r.sections[1];
    EXPECT_EQ(detail.heading, "Payment detail (send with each payment)");
    EXPECT_FALSE(detail.totals);
    ASSERT_EQ(detail.rows.size(), 5u);
    EXPECT_EQ(text_of(detail.rows[2][0]), "2026-01-23");
    EXPECT_EQ(text_of(detail.rows[2][1]), "Novak, Ann");
    EXPECT_NEAR(amount(detail.rows[2][6]), 1300.00, 1e-9); // disposable pay to the cent
    const CellRow& nothing = detail.rows[4];
    EXPECT_EQ(text_of(nothing[0]), "2026-02-06");
    EXPECT_NEAR(amount(nothing[7]), 200.00, 0.001);
    EXPECT_NEAR(amount(nothing[8]), 0.00, 0.001);

    // The support order brings the table's disbursement unit first; the levy stopped and the
    // creditor order bring theirs after the MiSDU note.
    ASSERT_EQ(r.notes.size(), 4u);
    EXPECT_EQ(r.notes[0].rfind("Child support: send to Michigan State Disbursement Unit (MiSDU), "
                               "PO Box 30350, Lansing, MI 48909-7850 "
                               "(https://www.michigan.gov/misdu). Send support with",
                               0),
              0u)
        << r.notes[0];
    EXPECT_EQ(r.notes[1], MISDU_NOTE);
    EXPECT_EQ(r.notes[2], LEVY_NOTE);
    EXPECT_EQ(r.notes[3], CREDITOR_NOTE);
    const std::string made = testing::golden_text(r);
    EXPECT_EQ(made.find("6701\""), made.find("XXX-XX-6701\"") + 7); // no SSN whole anywhere
    EXPECT_EQ(made.find("123-45"), std::string::npos);
    EXPECT_EQ(made.find("123456702"), std::string::npos);
    testing::expect_golden(made, TW_TEST_DATA_DIR "/reports/garnish-q1-2026.json");
}

// Withheld after the period lowers the balance left too: the balance is of every finished
// payroll so far.
TEST_F(Garnishments, BalanceLeftCountsPayrollsAfterThePeriod) {
    taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    orders();
    withheld(payroll("2026-05-01", "final"), novak, creditor, 1500.00, 100.00, 100.00);
    const Report r = garnish_report(conn_, *db::get_company(conn_, cid), "2026-01-01", "2026-01-31",
                                    "January 2026");
    // 1,000 - (250 + 100 + 50 + 0 + 100) = 500.00; January alone withheld 150.00 on 2 checks.
    EXPECT_NEAR(amount(r.sections[0].rows[0][8]), 500.00, 0.001);
    EXPECT_NEAR(amount(r.sections[0].rows[0][7]), 150.00, 0.001);
    EXPECT_EQ(r.sections[1].rows.size(), 4u);
}

// No orders: an empty table with its TOTAL row, no detail, and the two notes; no tax table is
// needed without a support order.
TEST_F(Garnishments, ACompanyWithoutOrders) {
    const Report r = quarter();
    const Section& list = r.sections.at(0);
    EXPECT_TRUE(list.rows.empty());
    const CellRow want_total{std::string("TOTAL"), "",  "", "", "", "",
                             std::int64_t{0},      0.0, "", ""};
    EXPECT_EQ(*list.totals, want_total);
    EXPECT_TRUE(r.sections.at(1).rows.empty());
    EXPECT_EQ(r.notes,
              (std::vector<std::string>{
                  MISDU_NOTE, "No garnishments entered. Add them on the employee's page."}));
}

// A support order needs the table of the start date's year for its agency note: without one
// the lookup's own error stops the report, and a start that is no date fails too.
TEST_F(Garnishments, ASupportOrderNeedsATaxTable) {
    orders();
    EXPECT_THROW(quarter(), taxtables::NoTaxTable);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_THROW(period("Q1", "2026-03-31", "x"), std::invalid_argument);
}

} // namespace
} // namespace tw::reports

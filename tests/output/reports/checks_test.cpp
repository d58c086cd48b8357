// The check register: every status of a range's checks in number order, "Replaces #", a check
// left by a deleted payroll, the outstanding total and voided count, and the note on check-paid
// paychecks never recorded, which goes by pay date while the list goes by issue date.
#include <gtest/gtest.h>

#include "output/reports/checks.hpp"
#include "report_cells.hpp"
#include "report_golden.hpp"
#include "support/golden.hpp"
#include "support/test_db.hpp"

namespace tw::reports {
namespace {

using testing::text_of;

class CheckRegister : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0, other = 0;
    std::int64_t novak = 0, ortiz = 0, park = 0, quinn = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Bakery', "
                      "'38-1234567')");
        cid = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name, ein) VALUES ('Harbor Deli', '38-1234567')");
        other = conn_.last_insert_rowid();
        novak = person("Ann", "Novak");
        ortiz = person("Ben", "Ortiz");
        park = person("Cara", "Park");
        quinn = person("Dee", "Quinn");
        // Payrolls by id: 9 and 12 finished in 2026, 13 the old program's, 14 paid in 2025,
        // 15 a draft.
        payroll(9, "2026-02-06", "final", "regular");
        payroll(12, "2026-03-20", "final", "regular");
        payroll(13, "2026-01-02", "final", "imported");
        payroll(14, "2025-12-26", "final", "regular");
        payroll(15, "2026-04-03", "draft", "regular");
        const std::int64_t n9 = line(9, novak, 1531.58), o9 = line(9, ortiz, 1820.91);
        line(9, park, 4288.79); // never recorded
        line(12, novak, 1531.58);
        line(12, ortiz, 1820.91);
        const std::int64_t p12 = line(12, park, 4288.79), q12 = line(12, quinn, 568.02);
        line(13, novak, 900.00);
        const std::int64_t n14 = line(14, novak, 1531.58);
        line(14, ortiz, 1820.91); // unrecorded, but paid in 2025
        line(15, novak, 1531.58);

        check(cid, 1001, "2026-02-06", "Ann Novak", 1531.58, "issued", "", 9, n9, 0);
        const std::int64_t torn =
            check(cid, 1002, "2026-02-06", "Ben Ortiz", 1820.91, "void", "torn", 9, o9, 0);
        const std::int64_t again =
            check(cid, 1003, "2026-02-09", "Ben Ortiz", 1820.91, "issued", "", 9, o9, 0);
        conn_.execute("UPDATE checks SET reprint_of=? WHERE id=?", {torn, again});
        check(cid, 1004, "2026-03-20", "Cara Park", 4288.79, "deleted",
              "deleted with payroll #11: wrong dates", 0, 0, 0);
        check(cid, 1005, "2026-03-20", "Dee Quinn", 568.02, "void", "lost in the mail", 12, q12, 0);
        // Written by hand in January for the paycheck of a 2025 payroll: listed by its date.
        check(cid, 1006, "2026-01-02", "Ann Novak", 1531.58, "issued", "", 14, n14, 1);
        // Dated in 2027 for a paycheck of a 2026 payroll: not listed, yet it records that line.
        check(cid, 1010, "2027-01-04", "Cara Park", 4288.79, "issued", "", 12, p12, 0);
        check(other, 1001, "2026-02-06", "Someone Else", 99.00, "issued", "", 0, 0, 0);
    }

    std::int64_t person(const char* first, const char* last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {cid, std::string(first), std::string(last)});
        return conn_.last_insert_rowid();
    }
    void payroll(std::int64_t id, const char* pay_date, const char* status, const char* type) {
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status, run_type) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {id, cid, std::string(pay_date), std::string(pay_date), std::string(pay_date),
                       std::string(status), std::string(type)});
    }
    std::int64_t line(std::int64_t run, std::int64_t employee, double by_check) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) "
                      "VALUES (?, ?, ?, ?, ?)",
                      {run, employee, by_check, by_check, by_check});
        return conn_.last_insert_rowid();
    }
    std::int64_t check(std::int64_t company, std::int64_t number, const char* date,
                       const char* payee, double amount, const char* status, const char* reason,
                       std::int64_t run, std::int64_t line_id, int handwritten) {
        conn_.execute(
            "INSERT INTO checks (company_id, run_id, line_id, check_number, amount, payee, "
            "handwritten, issue_date, status, void_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {company, run ? db::Value(run) : db::Value(),
             line_id ? db::Value(line_id) : db::Value(), number, amount, std::string(payee),
             std::int64_t{handwritten}, std::string(date), std::string(status),
             std::string(reason)});
        return conn_.last_insert_rowid();
    }
    // Built from committed rows in a read state of its own, as a page builds it.
    Report range(const char* start, const char* end) {
        conn_.commit();
        Report r = check_register(conn_, *db::get_company(conn_, cid), start, end);
        EXPECT_FALSE(conn_.in_transaction());
        return r;
    }
};

// 2026: checks 1001 to 1006 of this company (1010 is dated 2027, the other company's 1001 is
// not ours). Outstanding 1001 + 1003 + 1006 = 1,531.58 + 1,820.91 + 1,531.58 = 4,884.07; voided
// 1002 and 1005; the deleted payroll's 1004 in neither. Unrecorded paychecks paid in 2026:
// payroll 9 Park; payroll 12 Novak, Ortiz and Quinn (whose only check is void), not Park
// (recorded by 1010); the old program's 13, the 2025 payroll 14 and the draft 15 not at all.
TEST_F(CheckRegister, TheYearsChecksTotalsAndUnrecordedNote) {
    Report r = range("2026-01-01", "2026-12-31");
    EXPECT_EQ(r.title, "Check Register");
    EXPECT_EQ(r.subtitle, "2026-01-01 to 2026-12-31");
    ASSERT_EQ(r.sections.size(), 2u);
    const Section& list = r.sections[0];
    EXPECT_EQ(list.heading, "Checks");
    EXPECT_FALSE(list.totals);
    struct Want {
        const char* number;
        const char* status;
        const char* reason;
        const char* replaces;
        const char* payroll;
        const char* method;
    };
    const Want want[] = {
        {"1001", "ISSUED", "", "", "#9", "Printed"},
        {"1002", "VOID", "torn", "", "#9", "Printed"},
        {"1003", "ISSUED", "", "1002", "#9", "Printed"},
        {"1004", "DELETED", "deleted with payroll #11: wrong dates", "", "deleted", "Printed"},
        {"1005", "VOID", "lost in the mail", "", "#12", "Printed"},
        {"1006", "ISSUED", "", "", "#14", "Handwritten"},
    };
    ASSERT_EQ(list.rows.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const CellRow& row = list.rows[i];
        EXPECT_EQ(text_of(row[0]), want[i].number);
        EXPECT_EQ(text_of(row[4]), want[i].status) << want[i].number;
        EXPECT_EQ(text_of(row[5]), want[i].reason) << want[i].number;
        EXPECT_EQ(text_of(row[6]), want[i].replaces) << want[i].number;
        EXPECT_EQ(text_of(row[7]), want[i].payroll) << want[i].number;
        EXPECT_EQ(text_of(row[8]), want[i].method) << want[i].number;
    }
    EXPECT_NEAR(std::get<double>(list.rows[1][3]), 1820.91, 1e-9); // as stored
    const Section& totals = r.sections[1];
    EXPECT_EQ(totals.kind, SectionKind::kv);
    ASSERT_EQ(totals.rows.size(), 2u);
    EXPECT_EQ(text_of(totals.rows[0][0]), "Outstanding / issued checks total");
    EXPECT_NEAR(std::get<double>(totals.rows[0][1]), 4884.07, 0.001);
    EXPECT_EQ(text_of(totals.rows[1][0]), "Voided checks");
    EXPECT_EQ(text_of(totals.rows[1][1]), "2");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "Not yet recorded: 4 handwritten checks on payrolls #9, #12. Record "
                          "the check numbers (Checks & Deposits) so this register is complete.");
    testing::expect_golden(testing::golden_text(r),
                           TW_TEST_DATA_DIR "/reports/checks-year-2026.json");
}

// The note goes by pay date: March holds payroll 12's three, and no check of payroll 9 (paid in
// February) however its checks are dated. A range without checks still has both totals rows.
TEST_F(CheckRegister, TheNoteGoesByPayDateAndAnEmptyRangeHasZeroTotals) {
    struct Case {
        const char* start;
        const char* end;
        std::size_t checks;
        double outstanding;
        const char* voided;
        const char* note;
    };
    const Case cases[] = {
        {"2026-03-01", "2026-03-31", 2, 0.0, "1",
         "Not yet recorded: 3 handwritten checks on payroll #12. Record the check numbers "
         "(Checks & Deposits) so this register is complete."},
        {"2026-02-09", "2026-02-28", 1, 1820.91, "0", nullptr},
        {"2024-01-01", "2024-12-31", 0, 0.0, "0", nullptr},
    };
    for (const auto& c : cases) {
        const Report r = range(c.start, c.end);
        EXPECT_EQ(r.sections[0].rows.size(), c.checks) << c.start;
        EXPECT_NEAR(std::get<double>(r.sections[1].rows[0][1]), c.outstanding, 0.001) << c.start;
        EXPECT_EQ(text_of(r.sections[1].rows[1][1]), c.voided) << c.start;
        if (c.note) {
            ASSERT_EQ(r.notes.size(), 1u) << c.start;
            EXPECT_EQ(r.notes[0], c.note);
        } else {
            EXPECT_TRUE(r.notes.empty()) << c.start;
        }
    }
}

// Recording the last unrecorded paychecks takes the note away.
TEST_F(CheckRegister, AnIssuedCheckTakesItsPaycheckOutOfTheNote) {
    conn_.execute("INSERT INTO checks (company_id, run_id, line_id, check_number, amount, "
                  "issue_date, status) SELECT ?, pl.run_id, pl.id, 2000 + pl.id, pl.check_amount, "
                  "'2026-04-01', 'issued' FROM pay_lines pl WHERE pl.run_id IN (9, 12) AND NOT "
                  "EXISTS (SELECT 1 FROM checks c WHERE c.line_id=pl.id AND c.status='issued')",
                  {cid});
    const Report r = range("2026-01-01", "2026-12-31");
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.sections[0].rows.size(), 10u);
}

} // namespace
} // namespace tw::reports

// The electronic W-2 consent record: whether a consent is in force, its words for the employee
// page, recording and withdrawing with one history row each, and the consent form's text.
#include <gtest/gtest.h>

#include "output/w2/mail.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/pdf_text.hpp"
#include "support/test_db.hpp"

namespace tw::w2mail {
namespace {

class W2Mail : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, emp_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Ann', 'Able')",
                      {company_});
        emp_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // An employee record with the consent columns and termination date given.
    db::Row record(const std::string& date, const std::string& how, const std::string& by,
                   const std::string& withdrawn, const std::string& term) {
        return *conn_.query_one("SELECT ? AS w2_consent_date, ? AS w2_consent_how, ? AS "
                                "w2_consent_by, ? AS w2_consent_withdrawn, ? AS term_date",
                                {date, how, by, withdrawn, term});
    }
    db::Row emp() { return *conn_.query_one("SELECT * FROM employees WHERE id=?", {emp_}); }
    std::vector<std::string> history() {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT entity, entity_id, employee_id, field, "
                                         "old_value, new_value, note FROM change_log WHERE "
                                         "kind='w2email' ORDER BY id"))
            out.push_back(r.text("entity") + "|" + std::to_string(r.integer("entity_id")) + "|" +
                          std::to_string(r.integer("employee_id")) + "|" + r.text("field") + "|" +
                          r.text("old_value") + "|" + r.text("new_value") + "|" + r.text("note"));
        return out;
    }
};

TEST_F(W2Mail, TheConsentStateInWords) {
    const std::string today = "2026-06-15";
    struct Case {
        std::string date, how, by, withdrawn, term;
        bool in_force;
        std::string ended, words;
    };
    const std::vector<Case> cases = {
        {"", "", "", "", "", false, "", "No consent: paper W-2"},
        {"   ", "email_test", "ann", "", "", false, "", "No consent: paper W-2"},
        {"2026-01-05", "email_test", "pam", "", "", true, "",
         "Agreed on 2026-01-05 (By email, after opening a test PDF we sent; recorded by pam)"},
        {"2026-01-05", "fax", "", "", "", true, "",
         "Agreed on 2026-01-05 (fax; recorded by Tallyworth)"},
        {"2026-01-05", "", "owner", "  ", "", true, "",
         "Agreed on 2026-01-05 (how not recorded; recorded by owner)"},
        // a termination of tomorrow doesn't end it yet; today's does; one before the consent
        // (a rehire) doesn't
        {"2026-01-05", "email_test", "pam", "", "2026-06-16", true, "",
         "Agreed on 2026-01-05 (By email, after opening a test PDF we sent; recorded by pam)"},
        {"2026-01-05", "email_test", "pam", "", " 2026-06-15 ", true, "2026-06-15",
         "Agreed on 2026-01-05; ended with employment on 2026-06-15: paper W-2"},
        {"2026-01-05", "email_test", "pam", "", "2026-01-04", true, "",
         "Agreed on 2026-01-05 (By email, after opening a test PDF we sent; recorded by pam)"},
        {"2026-01-05", "email_test", "pam", "2026-03-01", "2026-04-01", false, "2026-04-01",
         "Withdrawn on 2026-03-01: paper W-2"},
    };
    for (const auto& c : cases) {
        const auto r = record(c.date, c.how, c.by, c.withdrawn, c.term);
        EXPECT_EQ(has_consent(r), c.in_force) << c.words;
        EXPECT_EQ(employment_ended(r, today), c.ended) << c.words;
        EXPECT_EQ(consent_text(r, today), c.words);
    }
    // a record without the columns has no consent
    EXPECT_EQ(consent_text(*conn_.query_one("SELECT 1 AS id"), today), "No consent: paper W-2");
}

TEST_F(W2Mail, RecordingAndWithdrawingWriteOneHistoryRowEach) {
    record_consent(conn_, company_, emp(), "2026-01-05", "email_test");
    auto e = emp();
    EXPECT_EQ(e.text("w2_consent_date"), "2026-01-05");
    EXPECT_EQ(e.text("w2_consent_how"), "email_test");
    EXPECT_EQ(e.text("w2_consent_by"), "program"); // outside a page request
    EXPECT_TRUE(has_consent(e));

    EXPECT_TRUE(withdraw_consent(conn_, company_, e, "2026-02-01"));
    EXPECT_EQ(emp().text("w2_consent_withdrawn"), "2026-02-01");
    EXPECT_EQ(emp().text("w2_consent_date"), "2026-01-05");
    // nothing in force: nothing written
    EXPECT_FALSE(withdraw_consent(conn_, company_, emp(), "2026-02-02"));
    EXPECT_EQ(emp().text("w2_consent_withdrawn"), "2026-02-01");

    record_consent(conn_, company_, emp(), "2026-03-01", "unknown_way");
    EXPECT_EQ(emp().text("w2_consent_withdrawn"), "");
    const std::string id = std::to_string(emp_);
    EXPECT_EQ(history(),
              (std::vector<std::string>{
                  "employee|" + id + "|" + id +
                      "|w2_consent||2026-01-05|Electronic W-2 consent recorded: By email, after "
                      "opening a test PDF we sent",
                  "employee|" + id + "|" + id +
                      "|w2_consent|2026-01-05||Electronic W-2 consent withdrawn on 2026-02-01",
                  "employee|" + id + "|" + id +
                      "|w2_consent||2026-03-01|Electronic W-2 consent recorded: unknown_way"}));
    // each change is committed with its row
    auto other = db::connect(db_path_, testing::TEST_DB_KEY);
    EXPECT_EQ(other.query_one("SELECT w2_consent_date FROM employees WHERE id=?", {emp_})
                  ->text("w2_consent_date"),
              "2026-03-01");
}

TEST_F(W2Mail, TheFormOfLongNamesPrintsNoWordOverAnother) {
    conn_.execute("UPDATE companies SET name='Great Lakes Precision Tool & Die Manufacturing "
                  "Company of Greater Detroit, LLC' WHERE id=?",
                  {company_});
    conn_.execute("UPDATE employees SET first_name='Maximiliana Alexandrovna', "
                  "last_name='Konstantinopoulou-Vanderwhitfield' WHERE id=?",
                  {emp_});
    conn_.commit();
    const auto company = *conn_.query_one("SELECT * FROM companies WHERE id=?", {company_});
    const auto found =
        testing::overlapping_words(consent_form_pdf(company, emp(), "Ledger Office"), "w2-consent");
    EXPECT_TRUE(found.empty()) << testing::joined(found);
}

TEST_F(W2Mail, TheFormNamesBothPartiesAsWritten) {
    conn_.execute("UPDATE companies SET name='A&amp; <B> Tools' WHERE id=?", {company_});
    conn_.execute("UPDATE employees SET first_name='' WHERE id=?", {emp_});
    const auto company = *conn_.query_one("SELECT * FROM companies WHERE id=?", {company_});
    const std::string pdf = consent_form_pdf(company, emp(), "Ledger Office");
    ASSERT_TRUE(pdf.starts_with("%PDF-"));
    const std::string drawn = testing::drawn_text(pdf);
    for (const std::string& shown : std::vector<std::string>{
             "Consent to receive Form W-2 electronically\n",
             "Employer:\nA&amp; <B> Tools\xa0\xa0\nEmployee:\nAble\n", "1. If you don't consent,\n",
             "8. Deadline:\n", "Email: " + std::string(44, '_') + "\n", "Withdrawal\n"})
        EXPECT_NE(drawn.find(shown), std::string::npos) << shown;
    EXPECT_NE(pdf.find("Ledger Office"), std::string::npos);
    // the employer is named in every place the form names it
    std::size_t tools = 0;
    for (auto at = drawn.find("Tools"); at != std::string::npos; at = drawn.find("Tools", at + 1))
        ++tools;
    EXPECT_EQ(tools, 9u);
}

} // namespace
} // namespace tw::w2mail

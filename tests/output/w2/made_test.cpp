// Which W-2s of a year were made, and which of them a payroll not yet finished would change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "output/w2/made.hpp"
#include "support/test_db.hpp"

namespace tw::w2forms {
namespace {

// The members are public because the cases below hold functions that reach them through a W2Made
// reference.
class W2Made : public testing::EncryptedDb {
public:
    std::int64_t company_ = 0, ann_ = 0, bob_ = 0, cy_ = 0;
    // The base class has to set up first, since fresh() writes through conn_.
    void SetUp() override {
        EncryptedDb::SetUp();
        fresh();
    }
    // A company of its own, as the change history is only ever added to.
    void fresh() {
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        ann_ = employee("Ann", "Able");
        bob_ = employee("Bob", "Best");
        cy_ = employee("Cy", "Cole");
        conn_.commit();
    }
    // Adds an employee to the current company, so company_ must be set before the call.
    std::int64_t employee(const std::string& first, const std::string& last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {company_, first, last});
        return conn_.last_insert_rowid();
    }
    // A payroll paid on `pay_date`: Ann and Bob paid, Cy on it with nothing.
    std::int64_t payroll(const std::string& pay_date, const std::string& status = "draft") {
        // The period starts and ends on the pay date, so the run lies within one year whichever
        // date is looked at.
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status) VALUES (?, ?, ?, ?, ?)",
                      {company_, pay_date, pay_date, pay_date, status});
        const std::int64_t run = conn_.last_insert_rowid();
        // The third employee has a pay line too, with a gross of zero, so that being on a payroll
        // can be told from being paid by it.
        for (const auto& [emp, gross] : {std::pair{ann_, 1392.0}, {bob_, 800.0}, {cy_, 0.0}})
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, ?)",
                          {run, emp, gross});
        return run;
    }
    // Writes one line of the change history, dated 01/25/2027, the date the expected texts show.
    // With no employee given the column is null, which stands for copies made for everyone.
    void history(const std::string& kind, const std::string& note, db::Value employee_id = {}) {
        conn_.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, "
                      "employee_id, note) VALUES ('2027-01-25 15:00:00', ?, ?, 'company', ?, ?, ?)",
                      {company_, kind, company_, employee_id, note});
    }
    // Logs an e-mailed W-2 for 2026, with a date other than history()'s, so that the two sources
    // can be told apart in the result.
    void mailed(std::int64_t emp, const std::string& status) {
        conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, status, sent_at) "
                      "VALUES (?, 2026, ?, ?, '2027-01-28 10:00:00')",
                      {company_, emp, status});
    }
};

// run_change() must find W-2s made in any of these ways and name only the employees who both had
// one made and are paid by the run.
TEST_F(W2Made, APayrollChangesTheW2sMadeOfThoseItPays) {
    struct Case {
        const char* what;
        std::function<void(W2Made&)> made;
        std::vector<std::string> names; // empty: no W-2 made that it changes
        std::vector<std::string> said;
    };
    // The notes are matched as text: the last case differs from the second only in the year within
    // its note, and that alone makes it find nothing. A failed e-mail doesn't count as a W-2 made.
    // When one employee's copies were made, the others on the payroll aren't named.
    const std::vector<Case> cases = {
        {"nothing made", [](W2Made&) {}, {}, {}},
        {"copies of everyone",
         [](W2Made& t) { t.history("w2", "W-2 copies for 2026"); },
         {"Ann Able", "Bob Best"},
         {"W-2 copies on 01/25/2027"}},
        {"copies with whole SSNs, written down before",
         [](W2Made& t) { t.history("viewed", "W-2 copies with full SSNs for 2026"); },
         {"Ann Able", "Bob Best"},
         {"W-2 copies on 01/25/2027"}},
        {"the W-2 file",
         [](W2Made& t) { t.history("viewed", "EFW2 file for 2026"); },
         {"Ann Able", "Bob Best"},
         {"the W-2 file on 01/25/2027"}},
        {"Bob's copies alone",
         [](W2Made& t) { t.history("w2", "W-2 copies for 2026", t.bob_); },
         {"Bob Best"},
         {"an employee's W-2 copies on 01/25/2027"}},
        {"Cy's copies alone: he is paid nothing",
         [](W2Made& t) { t.history("w2", "W-2 copies for 2026", t.cy_); },
         {},
         {}},
        {"Ann's W-2 e-mailed",
         [](W2Made& t) { t.mailed(t.ann_, "sent"); },
         {"Ann Able"},
         {"W-2s e-mailed on 01/28/2027"}},
        {"Ann's e-mail failed", [](W2Made& t) { t.mailed(t.ann_, "failed"); }, {}, {}},
        {"copies of another year",
         [](W2Made& t) { t.history("w2", "W-2 copies for 2025"); },
         {},
         {}},
    };
    for (const auto& c : cases) {
        // A new company for each case keeps the history of the earlier cases out of its result.
        fresh();
        c.made(*this);
        const std::int64_t run = payroll("2026-05-08");
        const auto change = run_change(conn_, company_, run);
        // An empty list of names means that no change at all is expected, and there is then
        // nothing to read from the result.
        if (c.names.empty()) {
            EXPECT_FALSE(change) << c.what;
            continue;
        }
        // This has to be an ASSERT: the lines below read through the optional, which must hold a
        // value.
        ASSERT_TRUE(change) << c.what;
        // The year is that of the pay date in May 2026, not of 2027, when the copies were made.
        EXPECT_EQ(change->year, 2026) << c.what;
        EXPECT_EQ(change->names, c.names) << c.what;
        EXPECT_EQ(change->made, c.said) << c.what;
    }
}

// The history stays the same for all four calls, so what differs is the run's status, its year or
// the company asked about.
TEST_F(W2Made, OnlyADraftOfTheCompanyIsAsked) {
    history("w2", "W-2 copies for 2026");
    EXPECT_TRUE(run_change(conn_, company_, payroll("2026-05-08")));
    // A final payroll gives no warning, though its date and pay are those of the draft above.
    EXPECT_FALSE(run_change(conn_, company_, payroll("2026-05-08", "final")));
    // A pay date in 2027 belongs to the W-2s of 2027, and none of those were made.
    EXPECT_FALSE(run_change(conn_, company_, payroll("2027-02-05")));
    // The run belongs to company_, so asking for it under another id finds nothing.
    EXPECT_FALSE(run_change(conn_, company_ + 1, payroll("2026-05-08")));
}

} // namespace
} // namespace tw::w2forms

// Time-off requests as a payroll shows them: the call-in notes of the payroll and the requests
// touching its period.
#include <gtest/gtest.h>

#include "support/test_db.hpp"
#include "timekeeping/timeoff/runs.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {
namespace {

// Sets up one company, two employees and one payroll for each test. Requests are added by the
// tests themselves, since their dates, status and applied amounts are what is being tested.
class RunTimeOff : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, ann_ = 0, bo_ = 0, run_ = 0;
    void SetUp() override {
        // The base class goes first because the inserts below need its open connection.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
        // Only Ann gets weekly hours. They let 0.2 weeks of vacation be shown as hours: 0.2 x 40 =
        // 8.
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "scheduled_hours_week) VALUES (?, 'Ann', 'Able', 40)",
                      {company_});
        ann_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bo', "
                      "'Baker')",
                      {company_});
        bo_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                      "VALUES (?, '2026-11-01', '2026-11-14', '2026-11-20')",
                      {company_});
        run_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Stores a request and, when applied is given, the amount this payroll holds for it. Passing
    // {} writes no applied row at all, which differs from an applied amount of 0.
    std::int64_t request(std::int64_t emp, const std::string& kind, const std::string& start,
                         const std::string& end, double amount, const std::string& unit,
                         const std::string& status, const std::string& source,
                         std::optional<double> applied) {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit, status, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {company_, emp, kind, start, end, amount, unit, status, source});
        // Read before the next insert, which would replace the connection's last row id.
        const auto id = conn_.last_insert_rowid();
        if (applied)
            conn_.execute("INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (?, "
                          "?, ?)",
                          {id, run_, *applied});
        conn_.commit();
        return id;
    }
    db::Row run() { return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_}); }
    db::Row company() { return *db::get_company(conn_, company_); }
};

// Ann's vacation is stored before her sick day but dated after it, so the expected order can only
// come from the dates.
TEST_F(RunTimeOff, CallInNotesInTheOrderOfTheirDays) {
    request(ann_, "vacation", "2026-11-04", "2026-11-04", 0.2, "weeks", "approved", "callin", 0.2);
    request(ann_, "sick", "2026-11-03", "2026-11-03", 10, "hours", "approved", "callin", 10);
    // Cancelled, yet still noted, because the payroll holds an applied amount for it. 7.125 is
    // shown as 7.12: the tie goes to the even digit.
    request(bo_, "sick", "2026-11-05", "2026-11-05", 7.125, "hours", "cancelled", "callin", 7.125);
    request(bo_, "sick", "2026-11-06", "2026-11-06", 8, "hours", "approved", "", 8); // a request
    // An unpaid call-in with nothing applied to the payroll gives no note.
    request(bo_, "unpaid", "2026-11-09", "2026-11-09", 8, "hours", "approved", "callin", {});
    const auto notes = callin_notes(conn_, run());
    EXPECT_EQ(notes, (std::map<std::int64_t, std::vector<std::string>>{
                         {ann_, {"Called in sick Tue 11/3 (10 h)", "Vacation day Wed 11/4 (8 h)"}},
                         {bo_, {"Called in sick Thu 11/5 (7.12 h)"}}}));
}

// The period is 11/1 to 11/14. Bo's request began before it and Ann's pending one starts on its
// last day, so both touch it. The denied one is left out, and so is the one starting on 11/15, a
// day too late.
TEST_F(RunTimeOff, RequestsTouchingThePeriodWithWhatThePayrollHolds) {
    request(bo_, "vacation", "2026-10-30", "2026-11-02", 16, "hours", "approved", "", 8.00004);
    request(ann_, "sick", "2026-11-14", "2026-11-20", 8, "hours", "pending", "", {});
    request(ann_, "vacation", "2026-11-03", "2026-11-03", 8, "hours", "denied", "", {});
    request(ann_, "vacation", "2026-11-15", "2026-11-16", 8, "hours", "approved", "", {});
    const auto got = for_run(conn_, company(), run());
    // Stops here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(got.size(), 2u);
    // Ann comes first although Bo's request was stored earlier and starts earlier.
    EXPECT_EQ(got[0].first_name, "Ann");
    EXPECT_EQ(got[0].status, "pending");
    // A request with no applied row reports zero.
    EXPECT_EQ(got[0].in_run, 0.0);
    EXPECT_EQ(got[1].first_name, "Bo");
    // The stored 8.00004 comes back rounded; the comparison allows only a few units in the last
    // place, far less than 0.00004.
    EXPECT_DOUBLE_EQ(got[1].in_run, 8.0);
    ASSERT_EQ(KINDS.size(), 5u);
    EXPECT_EQ(kind_label("floating"), "Personal day");
    // A kind without a label of its own is shown as it stands.
    EXPECT_EQ(kind_label("other"), "other");
    EXPECT_EQ(status_label("pending"), "Waiting");
    EXPECT_EQ(callin_label("sick"), "Called in sick");
}

} // namespace
} // namespace tw::timeoff

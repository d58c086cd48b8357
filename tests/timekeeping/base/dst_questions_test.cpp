// The daylight-saving questions of a payroll's time clock imports that stop it being finished:
// which imports and rows count, which are answered, their order and their sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace {

using tw::timeclock::open_dst_for_run;

// Every test starts from a database with two companies, two employees of company 1 and one payroll
// run, number 5, for 2026-10-25 to 2026-11-07. The helpers add imports and rows to it and return
// their ids, which the expected question keys are built from.
class DstQuestions : public tw::testing::EncryptedDb {
protected:
    // The base set-up runs first because the inserts need its connection. Zed gets the lower id
    // (7) and Able the higher (8), so a list sorted by employee id would differ from one sorted by
    // name.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme'), (2, 'Other')");
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) VALUES "
                      "(7, 1, 'Zoe', 'Zed'), (8, 1, 'Abe', 'Able')");
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date) VALUES (5, 1, '2026-10-25', '2026-11-07', '2026-11-13')");
    }
    // The run is a database value, not a number, so a test can pass null for an import tied to no
    // run. The period's end is the same for each import; only the start tells periods apart.
    std::int64_t import_for(std::int64_t company, const tw::db::Value& run,
                            const std::string& start, const std::string& status,
                            const std::string& approvals = "{}") {
        conn_.execute("INSERT INTO time_imports (company_id, run_id, period_start, period_end, "
                      "status, approvals) VALUES (?, ?, ?, '2026-11-07', ?, ?)",
                      {company, run, start, status, approvals});
        return conn_.last_insert_rowid();
    }
    // Each row is dated 2026-11-01, inside the run's period. The employee may be null, and hours
    // are null where the times alone can't settle them.
    std::int64_t entry(std::int64_t import_id, const tw::db::Value& emp, std::int64_t row_no,
                       const std::string& in, const std::string& out, const tw::db::Value& hours,
                       const std::string& problem, const std::string& dst = "",
                       const std::string& hours_alt = "", std::int64_t excluded = 0) {
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, row_no, work_date, "
                      "time_in, time_out, hours, problem, dst, hours_alt, excluded) VALUES "
                      "(?, ?, ?, '2026-11-01', ?, ?, ?, ?, ?, ?, ?)",
                      {import_id, emp, row_no, in, out, hours, problem, dst, hours_alt, excluded});
        return conn_.last_insert_rowid();
    }
    // Company 1 and run 5 are read without a check, so both must exist, as SetUp ensures.
    std::vector<tw::timeclock::DstQuestion> questions() {
        return open_dst_for_run(conn_, *tw::db::get_company(conn_, 1),
                                *tw::engine::get_run(conn_, 5));
    }
};

TEST_F(DstQuestions, OpenQuestionsOfThePayrollsImportsUnderReview) {
    const tw::db::Value none;
    const auto tied = import_for(1, std::int64_t(5), "2026-10-25", "review");
    const auto same_period = import_for(1, none, "2026-10-25", "review", "");
    // Imports that don't count: applied, another period, another company.
    const auto applied = import_for(1, std::int64_t(5), "2026-10-25", "applied");
    const auto other_period = import_for(1, none, "2026-10-11", "review");
    // This import names run 5 but belongs to company 2, so the run's number alone must not let it
    // in.
    const auto other_company = import_for(2, std::int64_t(5), "2026-10-25", "review");
    // Each of these gets a row that would be a question in an import that counts, so its absence
    // below is due to the import and not the row.
    for (auto id : {applied, other_period, other_company})
        entry(id, std::int64_t(7), 1, "02:30", "08:00", none, "dst_invalid");

    const std::string readings =
        "[{\"hours\": 7, \"label\": \"7 hours (in 01:30 EST, out 08:30 EST)\"}, "
        "{\"hours\": 8, \"label\": \"8 hours (in 01:30 EDT, out 08:30 EST)\"}]";
    // Zed's row goes in before Able's, so insertion order can't produce the expected order either.
    const auto zed_invalid = entry(tied, std::int64_t(7), 2, "02:30", "08:00", none, "dst_invalid");
    const auto able_twice =
        entry(tied, std::int64_t(8), 9, "01:30", "08:30", none, "dst_ambiguous", "", readings);
    entry(tied, std::int64_t(8), 10, "01:00", "05:00", 4.0, "", "chosen");             // answered
    entry(tied, std::int64_t(7), 3, "02:30", "08:00", none, "dst_invalid", "", "", 1); // left out
    // Row number 0 is worded as "added row" in the sentence. This row has no problem set: its
    // "crosses" mark alone raises the question, and having no employee puts it last.
    const auto crossing = entry(same_period, none, 0, "22:00", "06:00", 9.0, "", "crosses");
    const auto confirmed = entry(same_period, none, 4, "23:00", "07:00", 9.0, "", "crosses");
    // The approval's key holds the row's id, so it can only be written once the row exists. It
    // silences that row and leaves the other crossing row of the same import open.
    conn_.execute(
        "UPDATE time_imports SET approvals=? WHERE id=?",
        {R"({"dstc:)" + std::to_string(confirmed) + R"(": {"note": "ok"}})", same_period});

    const auto q = questions();
    // A wrong count must stop the test here, since the lines below index three questions.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].key, "dsta:" + std::to_string(able_twice)); // Able before Zed
    EXPECT_EQ(q[0].kind, "dst_ambiguous");
    EXPECT_EQ(q[0].detail,
              "2026-11-01 row 9: 01:30 to 08:30 - a time in this shift happened twice that night, "
              "because the clocks were moved back. The shift is 7 hours (in 01:30 EST, out 08:30 "
              "EST) or 8 hours (in 01:30 EDT, out 08:30 EST); pick the one that was worked.");
    EXPECT_EQ(q[1].key, "dsti:" + std::to_string(zed_invalid));
    EXPECT_EQ(q[1].detail,
              "2026-11-01 row 2: 02:30 to 08:00 - a time in this shift never happened that night, "
              "because the clocks were moved forward for daylight saving time. Type the real time "
              "(or the hours).");
    EXPECT_EQ(q[2].key, "dstc:" + std::to_string(crossing));
    EXPECT_EQ(q[2].kind, "dst_change");
    // From 22:00 to 06:00 the wall clock shows 8 hours, while the row stores 9 because one hour
    // was repeated.
    EXPECT_EQ(q[2].detail, "2026-11-01 added row: 22:00 to 06:00 crosses a daylight saving time "
                           "change: 9 hours were actually worked (the clock on the wall shows 8). "
                           "Confirm the hours.");

    // The rows are untouched; changing the status of both imports is enough to close their
    // questions.
    conn_.execute("UPDATE time_imports SET status='applied' WHERE id IN (?, ?)",
                  {tied, same_period});
    EXPECT_TRUE(questions().empty());
}

// Exactly 1 takes "hour was"; 1.5 keeps the plural. The opening words and the wall clock's hours
// are put in as given.
TEST(DstSentences, OneHourIsCountedAsOne) {
    using tw::timeclock::dst_change_detail;
    EXPECT_EQ(dst_change_detail("2026-03-08 row 4: 01:30 to 03:30", 1.0, "2"),
              "2026-03-08 row 4: 01:30 to 03:30 crosses a daylight saving time change: 1 hour was "
              "actually worked (the clock on the wall shows 2). Confirm the hours.");
    EXPECT_EQ(dst_change_detail("row 5", 1.5, "0.5"),
              "row 5 crosses a daylight saving time change: 1.5 hours were actually worked (the "
              "clock on the wall shows 0.5). Confirm the hours.");
}

TEST_F(DstQuestions, HoursAreWrittenShort) {
    using tw::timeclock::short_hours;
    EXPECT_EQ(short_hours(8.5), "8.5");
    EXPECT_EQ(short_hours(8.0), "8");
    EXPECT_EQ(short_hours(7.25), "7.25");
    // 7.125 is exact in binary, so this is a true tie, and it goes to the even digit: 7.12, not
    // 7.13.
    EXPECT_EQ(short_hours(7.125), "7.12");
    // Zeros are dropped only after the decimal point, so 40 must not shrink to 4.
    EXPECT_EQ(short_hours(40.0), "40");
    EXPECT_EQ(short_hours(1.0 / 3.0), "0.33");
    EXPECT_EQ(short_hours(-1.5), "-1.5");
    EXPECT_EQ(short_hours(0.0), "0");
}

} // namespace

// The company's time-off requests as the time-off page lists them: which are listed, in what
// order, and what each row carries (in payrolls, overlaps, approved in part, the balance of a
// waiting one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/timeoff/list.hpp"
#include "payroll_fixture.hpp"

namespace to = tw::timeoff;
using namespace payroll_test;
using Ids = std::vector<std::int64_t>;

namespace {

// Every test starts with one company and one employee, Ann. The helpers write rows straight into
// the tables, so a test can give a request whatever status, amount and dates it needs, then read
// the result back through list().
class TimeOffList : public PayrollDb {
protected:
    std::int64_t co = 0, ann = 0;
    // The order matters: the base SetUp comes before anything that uses the database, and co must
    // be set before emp(), which files the new employee under it.
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        ann = emp("Ann");
    }
    // Read afresh on each call, so a test that updates the companies row sees the new settings at
    // its next list().
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
    // Columns in more win over the defaults here, which is how Ned gets a vac_method of "none".
    // The 8-hour day is what turns 8 hours into "1 day" and 16 into "2 days" in the texts checked
    // below.
    std::int64_t emp(const char* first, const Cols& more = {}) {
        return employee(co,
                        with(hourly(first, "Able"),
                             with({{"vac_method", "accrue"}, {"scheduled_hours_day", 8.0}}, more)));
    }
    // Dated today: the list takes waiting requests' balances on today's date.
    void leave(std::int64_t id, const char* kind, double hours) {
        insert("leave_adjustments", {{"employee_id", id},
                                     {"kind", kind},
                                     {"adj_date", tw::dates::iso(tw::dates::local_today())},
                                     {"hours", hours}});
    }
    // Returns the new request's id. The amount is taken as given and not worked out from the
    // dates, so a request of several days still carries 8 hours unless the test says otherwise.
    std::int64_t request(std::int64_t e, const char* start, const char* end,
                         const char* status = "pending", double amount = 8,
                         const char* kind = "vacation", const Cols& more = {}) {
        return insert("time_off_requests", with({{"company_id", co},
                                                 {"employee_id", e},
                                                 {"kind", kind},
                                                 {"start_date", start},
                                                 {"end_date", end},
                                                 {"amount", amount},
                                                 {"status", status}},
                                                more));
    }
    std::vector<to::ListedRequest> list(const std::string& status = "",
                                        std::optional<std::int64_t> emp_id = std::nullopt,
                                        std::optional<int> year = std::nullopt) {
        return to::requests(conn_, co_row(), status, emp_id, year);
    }
    // Keeps the order of the rows, so comparing the result with an Ids checks the sorting as well
    // as which requests are listed.
    Ids ids(const std::vector<to::ListedRequest>& rows) {
        Ids out;
        for (const auto& r : rows)
            out.push_back(r.row.integer("id"));
        return out;
    }
    // The reference points into rows, so the caller must keep that vector in a variable and look
    // the request up again after assigning a new list to it. An id that isn't listed throws, which
    // fails the test.
    const to::ListedRequest& find(const std::vector<to::ListedRequest>& rows, std::int64_t id) {
        for (const auto& r : rows)
            if (r.row.integer("id") == id)
                return r;
        throw std::out_of_range("request not listed");
    }
};

TEST_F(TimeOffList, WaitingFirstThenApprovedThenTheRestNewestFirst) {
    // Created in an order unlike the expected one, so insertion order can't pass for sorting. The
    // approved request has the earliest start of all yet comes before the cancelled one of May, as
    // status outranks date. On equal dates the higher id leads: wait_b before wait_a,
    // cancelled_same before denied.
    const auto denied = request(ann, "2026-03-02", "2026-03-02", "denied");
    const auto old_wait = request(ann, "2026-02-02", "2026-02-02");
    const auto wait_a = request(ann, "2026-04-06", "2026-04-06");
    const auto wait_b = request(ann, "2026-04-06", "2026-04-06");
    const auto approved = request(ann, "2026-01-05", "2026-01-05", "approved");
    const auto cancelled = request(ann, "2026-05-04", "2026-05-04", "cancelled");
    const auto cancelled_same = request(ann, "2026-03-02", "2026-03-02", "cancelled");
    EXPECT_EQ(ids(list()),
              (Ids{wait_b, wait_a, old_wait, approved, cancelled, cancelled_same, denied}));
}

TEST_F(TimeOffList, CallInsAreNeverListedAndEachFilterNarrows) {
    const auto bob = emp("Bob");
    const auto blank =
        request(ann, "2026-06-01", "2026-06-01", "approved", 8, "sick", {{"source", ""}});
    // NULL needs its own row beside the blank source: in SQL a plain "not equal to callin" test
    // isn't true for NULL and would drop this request.
    const auto null_source = request(ann, "2026-06-02", "2026-06-02", "approved", 8, "sick",
                                     {{"source", tw::db::Value()}});
    // The id isn't kept because no case below expects this request.
    request(ann, "2026-06-03", "2026-06-03", "approved", 8, "sick", {{"source", "callin"}});
    // Starts in 2025 and ends in 2026, so it must turn up under both years.
    const auto across = request(bob, "2025-12-29", "2026-01-02");
    const auto last_year = request(bob, "2025-07-01", "2025-07-03", "denied");
    const auto next_year = request(ann, "2027-02-01", "2027-02-01", "denied");
    // A call-in in another company is not this company's anyway.
    const auto other = company();
    insert("time_off_requests", {{"company_id", other},
                                 {"employee_id", employee(other, hourly("Cy", "Other"))},
                                 {"kind", "sick"},
                                 {"start_date", "2026-06-01"},
                                 {"end_date", "2026-06-01"},
                                 {"amount", 8.0}});
    struct Case {
        const char* what;
        std::string status;
        std::optional<std::int64_t> emp;
        std::optional<int> year;
        Ids want;
    };
    // Each want is in list order too: the pending request first, then the approved ones, then the
    // denied ones, later starts first within each. An employee or year of 0 acts like no filter at
    // all. In "all three", Bob's other request of 2025 drops out because it is denied.
    const Case cases[] = {
        {"everything",
         "",
         std::nullopt,
         std::nullopt,
         {across, null_source, blank, next_year, last_year}},
        {"zeros filter nothing", "", 0, 0, {across, null_source, blank, next_year, last_year}},
        {"approved", "approved", std::nullopt, std::nullopt, {null_source, blank}},
        {"Bob's", "", bob, std::nullopt, {across, last_year}},
        {"2026 takes in the request from 2025",
         "",
         std::nullopt,
         2026,
         {across, null_source, blank}},
        {"2025 too", "", std::nullopt, 2025, {across, last_year}},
        {"2027", "", std::nullopt, 2027, {next_year}},
        {"all three", "pending", bob, 2025, {across}},
        {"nothing in 2024", "", std::nullopt, 2024, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(list(c.status, c.emp, c.year)), c.want) << c.what;
}

TEST_F(TimeOffList, ApprovedInPartShowsWhatWasAskedFor) {
    struct Case {
        const char* what;
        tw::db::Value asked;
        bool partial;
    };
    // Partial means that more was asked for than given, by more than a rounding difference.
    // Against the 8 hours given, 16 counts, while 8.0000000001, 4, 0 and NULL don't.
    const Case cases[] = {
        {"asked 16, given 8", 16.0, true},
        {"nothing asked", tw::db::Value(), false},
        {"asked 0", 0.0, false},
        {"asked what was given", 8.0, false},
        {"within a billionth", 8.0 + 1e-10, false},
        {"asked less", 4.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's request, so that rows[0] is the one under test.
        exec("DELETE FROM time_off_requests");
        request(ann, "2026-06-01", "2026-06-02", "approved", 8, "vacation",
                {{"requested_amount", c.asked}});
        const auto rows = list();
        // Stops here if the list is empty, since rows[0] would then be out of bounds.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].partial, c.partial);
        EXPECT_EQ(rows[0].amount_text, "1 day (8 hrs)");
        if (c.partial)
            EXPECT_EQ(rows[0].requested_text, "2 days (16 hrs)");
        else
            EXPECT_FALSE(rows[0].requested_text);
    }
}

TEST_F(TimeOffList, OnlyWaitingAndApprovedRequestsOverlap) {
    // Shares only June 5 with the waiting request, so first and last days both count. The denied
    // and cancelled requests fall on the same days and still aren't flagged.
    const auto approved = request(ann, "2026-06-01", "2026-06-05", "approved", 40);
    const auto denied = request(ann, "2026-06-01", "2026-06-05", "denied", 40);
    const auto cancelled = request(ann, "2026-06-03", "2026-06-03", "cancelled");
    const auto waiting = request(ann, "2026-06-05", "2026-06-08");
    const auto alone = request(ann, "2026-07-01", "2026-07-01");
    // Not listed itself, but it still makes the waiting request on the same day an overlap.
    request(ann, "2026-07-10", "2026-07-10", "approved", 8, "sick", {{"source", "callin"}});
    const auto on_callin = request(ann, "2026-07-10", "2026-07-10");
    // Another employee's request over the same days is no overlap.
    const auto bob = request(emp("Bob"), "2026-07-01", "2026-07-01");
    const auto rows = list();
    struct Case {
        std::int64_t id;
        bool overlap;
    };
    for (const Case& c :
         {Case{approved, true}, Case{denied, false}, Case{cancelled, false}, Case{waiting, true},
          Case{alone, false}, Case{on_callin, true}, Case{bob, false}})
        EXPECT_EQ(find(rows, c.id).overlap, c.overlap) << c.id;
}

TEST_F(TimeOffList, AWaitingRequestCarriesTheBalanceOthersCarryNone) {
    leave(ann, "vacation", 40);
    // Five decimals, so that the four-place rounding shows in the figures below.
    request(ann, "2026-05-04", "2026-05-04", "approved", 12.33333);
    const auto approved = request(ann, "2026-06-01", "2026-06-02", "approved", 16);
    const auto run = insert("payroll_runs", {{"company_id", co},
                                             {"period_start", "2026-06-01"},
                                             {"period_end", "2026-06-14"},
                                             {"pay_date", "2026-06-19"}});
    // Half of the 16 hours is applied in the run, yet the full 16 still counts in the other figure
    // below.
    insert("time_off_applied", {{"request_id", approved}, {"run_id", run}, {"amount", 8.0}});
    exec("UPDATE companies SET vac_allow_negative = 1 WHERE id = ?", {co});
    const auto fits = request(ann, "2026-08-03", "2026-08-03", "pending", 8);
    const auto over = request(ann, "2026-08-10", "2026-08-10", "pending", 24);
    const auto denied = request(ann, "2026-08-17", "2026-08-17", "denied", 8);
    auto rows = list();

    const auto& a = find(rows, approved);
    EXPECT_EQ(a.applied, 8.0); // a draft's part counts as applied
    EXPECT_FALSE(a.pending);
    EXPECT_FALSE(find(rows, denied).pending);

    // 40 less 12.33333 and 16 approved; the later waiting request isn't held against this one.
    const auto& f = find(rows, fits);
    ASSERT_TRUE(f.pending);
    EXPECT_EQ(f.pending->balance, 40.0);
    // 12.33333 + 16 = 28.33333, rounded to 28.3333. The exact comparison holds only because the
    // list rounds its figures.
    EXPECT_EQ(f.pending->other, 28.3333);
    EXPECT_EQ(f.pending->free, 11.6667);
    EXPECT_FALSE(f.pending->over);
    // Follows the company's setting and not this request's size: it is true even though 8 hours
    // fit in the 11.6667 free.
    EXPECT_TRUE(f.pending->over_allowed);
    EXPECT_EQ(f.applied, 0.0);

    // The earlier waiting request is held against this one: what is free never goes below 0.
    const auto& o = find(rows, over);
    ASSERT_TRUE(o.pending);
    // 28.33333 plus the 8 of the earlier waiting request. That leaves 3.66667 of the 40, too
    // little for the 24 asked.
    EXPECT_EQ(o.pending->other, 36.3333);
    EXPECT_EQ(o.pending->free, 3.6667);
    EXPECT_TRUE(o.pending->over);
    // Now 12.33333 + 30 + 8 = 50.33333 is held against a balance of 40, which would leave
    // -10.33333 without the floor at 0.
    exec("UPDATE time_off_requests SET amount = 30 WHERE id = ?", {approved});
    rows = list();
    EXPECT_EQ(find(rows, over).pending->free, 0.0);

    // Free is rounded to four places: 40 less 12.33333.
    exec("DELETE FROM time_off_requests WHERE id IN (?, ?)", {approved, fits});
    rows = list();
    EXPECT_EQ(find(rows, over).pending->free, 27.6667);

    // A kind not tracked for the employee: no balance, nothing free, never over.
    const auto ned = emp("Ned", {{"vac_method", "none"}});
    // 800 hours would exceed any balance in this test, so over staying false shows that no
    // comparison is made without one.
    const auto untracked = request(ned, "2026-08-03", "2026-08-03", "pending", 800);
    // Sick time follows the time-off setting, which is off.
    const auto sick = request(ann, "2026-08-04", "2026-08-04", "pending", 8, "sick");
    // Replaces the vector again, so the earlier references a, f and o must not be used from here
    // on.
    rows = list();
    const auto& u = find(rows, untracked);
    ASSERT_TRUE(u.pending);
    EXPECT_FALSE(u.pending->balance);
    EXPECT_FALSE(u.pending->free);
    EXPECT_FALSE(u.pending->over);
    EXPECT_TRUE(u.pending->over_allowed);
    EXPECT_FALSE(find(rows, sick).pending->over_allowed);
}

} // namespace

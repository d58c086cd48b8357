// The second looks a saved time-off request gets: other requests over its days, more hours than
// the schedule, a paid holiday inside, the balance and the sick-time law, in that order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/timeoff/warnings.hpp"
#include "payroll_fixture.hpp"

namespace to = tw::timeoff;
using namespace payroll_test;
using Lines = std::vector<std::string>;

namespace {

const std::string ESTA = "Michigan's Earned Sick Time Act limits when sick time can be refused; "
                         "check before denying it.";
const std::string UNTRACKED = "Vacation isn't tracked for this employee (the Vacation part of "
                              "their page, or Company Setup > Vacation and new-employee W-4 "
                              "defaults), so there is no balance to check.";

std::string overlap(std::int64_t id, const std::string& what) {
    return "This overlaps request #" + std::to_string(id) + " (" + what +
           "). Cancel or deny one of them if it is a duplicate.";
}

class TimeOffWarnings : public PayrollDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
        // Thanksgiving 2026 is Thursday 11/26.
        insert("company_holidays", {{"company_id", co}, {"hkey", "thanksgiving"}, {"paid", 1}});
    }
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
    tw::db::Row emp_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    // An employee on 8 hours a day, hired long ago, with 80 hours of sick time and vacation.
    std::int64_t emp(const Cols& more = {}) {
        const auto id = employee(co, with(hourly("Ann", "Able"), with({{"vac_method", "accrue"},
                                                                       {"scheduled_hours_day", 8.0},
                                                                       {"hire_date", "2020-01-06"}},
                                                                      more)));
        leave(id, "sick", 80);
        leave(id, "vacation", 80);
        return id;
    }
    // Dated today: warnings take the balance on today's date.
    void leave(std::int64_t id, const char* kind, double hours) {
        insert("leave_adjustments", {{"employee_id", id},
                                     {"kind", kind},
                                     {"adj_date", tw::dates::iso(tw::dates::local_today())},
                                     {"hours", hours}});
    }
    std::int64_t request(std::int64_t e, const char* kind, const char* start, const char* end,
                         double amount, const char* status = "pending", const char* source = "") {
        return insert("time_off_requests", {{"company_id", co},
                                            {"employee_id", e},
                                            {"kind", kind},
                                            {"start_date", start},
                                            {"end_date", end},
                                            {"amount", amount},
                                            {"status", status},
                                            {"source", source}});
    }
    Lines warn(std::int64_t e, const char* kind, double amount, std::int64_t rid,
               to::Reader reader = to::Reader::employer) {
        return to::warnings(conn_, co_row(), emp_row(e), kind, amount, rid, reader,
                            tw::places::Audience::office);
    }
};

TEST_F(TimeOffWarnings, EachWaitingOrApprovedRequestOverTheSameDaysIsNamed) {
    const auto ann = emp();
    const auto sick = request(ann, "sick", "2026-10-06", "2026-10-06", 8, "approved");
    const auto vac = request(ann, "vacation", "2026-10-08", "2026-10-12", 24);
    const auto callin = request(ann, "unpaid", "2026-10-07", "2026-10-07", 8, "approved", "callin");
    request(ann, "vacation", "2026-10-05", "2026-10-09", 8, "denied");
    request(ann, "sick", "2026-10-05", "2026-10-09", 8, "cancelled");
    request(ann, "sick", "2026-10-02", "2026-10-02", 8, "approved"); // the day before
    request(emp(), "sick", "2026-10-06", "2026-10-06", 8, "approved");
    const auto saved = request(ann, "unpaid", "2026-10-05", "2026-10-09", 8);
    EXPECT_EQ(warn(ann, "unpaid", 8, saved),
              (Lines{overlap(sick, "sick time, 2026-10-06, approved"),
                     overlap(callin, "unpaid absence, 2026-10-07, approved"),
                     overlap(vac, "vacation, 2026-10-08 to 2026-10-12, waiting")}));

    // The search itself: the request named, or none (absent or 0) left out, by first day.
    auto ids = [&](std::optional<std::int64_t> exclude) {
        std::vector<std::int64_t> out;
        for (const auto& r : to::overlaps(conn_, co, ann, "2026-10-05", "2026-10-09", exclude))
            out.push_back(r.integer("id"));
        return out;
    };
    EXPECT_EQ(ids(saved), (std::vector<std::int64_t>{sick, callin, vac}));
    EXPECT_EQ(ids(std::nullopt), (std::vector<std::int64_t>{saved, sick, callin, vac}));
    EXPECT_EQ(ids(0), ids(std::nullopt));
    // Another company's number finds nothing.
    EXPECT_TRUE(to::overlaps(conn_, co + 1, ann, "2026-10-05", "2026-10-09").empty());

    // A kind the program doesn't know is named as stored.
    const auto odd = request(ann, "comp", "2026-10-20", "2026-10-20", 8);
    const auto later = request(ann, "unpaid", "2026-10-20", "2026-10-20", 8);
    EXPECT_EQ(warn(ann, "unpaid", 8, later), (Lines{overlap(odd, "comp, 2026-10-20, waiting")}));
}

TEST_F(TimeOffWarnings, HoursOverHalfAgainTheScheduleAreQuestioned) {
    const auto ann = emp();
    const auto day = request(ann, "unpaid", "2026-10-06", "2026-10-06", 0);
    const auto holiday = request(ann, "unpaid", "2026-11-26", "2026-11-26", 0);
    const auto pat = emp();
    const std::string over =
        "12.02 hours is more than the scheduled 8 hours for those dates; check "
        "the amount.";
    struct Case {
        std::int64_t rid;
        double amount;
        Lines want;
    };
    const Case cases[] = {
        {day, 12.01, {}},
        {day, 12.02, {over}},
        {holiday, 40, {}}, // nothing scheduled: no comparison
    };
    for (const auto& c : cases)
        EXPECT_EQ(warn(ann, "unpaid", c.amount, c.rid), c.want) << c.amount;

    // Amounts kept in weeks or days are never compared with hours.
    const auto weeks = emp({{"vac_method", "weeks_avg"}, {"scheduled_days_week", 5.0}});
    const auto wk = request(weeks, "vacation", "2026-11-23", "2026-11-27", 3);
    EXPECT_EQ(warn(weeks, "vacation", 3, wk), Lines{});
    exec("UPDATE companies SET float_days = 5 WHERE id = ?", {co});
    const auto pd = request(pat, "floating", "2026-11-26", "2026-11-26", 1);
    EXPECT_EQ(warn(pat, "floating", 1, pd), Lines{});
}

TEST_F(TimeOffWarnings, APaidHolidayInsideIsNamedWhenPaidAnyway) {
    const auto ann = emp();
    const auto week = request(ann, "vacation", "2026-11-23", "2026-11-27", 40);
    EXPECT_EQ(warn(ann, "vacation", 40, week),
              (Lines{"Includes Thanksgiving Day (Thu 11/26), which is already paid as a holiday. "
                     "Leave the amount blank to use the scheduled 32 hours without it."}));
    // Within a hundredth of the schedule without the holiday: nothing to say.
    EXPECT_EQ(warn(ann, "vacation", 32.01, week), Lines{});
    // Unpaid absence over the holiday is never questioned.
    const auto ben = emp();
    const auto unpaid = request(ben, "unpaid", "2026-11-23", "2026-11-27", 40);
    EXPECT_EQ(warn(ben, "unpaid", 40, unpaid), Lines{});

    // Two holidays: the schedule is also exceeded by half, and that comes first.
    insert("company_holidays",
           {{"company_id", co}, {"hkey", "day_after_thanksgiving"}, {"paid", 1}});
    EXPECT_EQ(warn(ann, "vacation", 40, week),
              (Lines{"40 hours is more than the scheduled 24 hours for those dates; check the "
                     "amount.",
                     "Includes Thanksgiving Day (Thu 11/26), Day after Thanksgiving (Fri 11/27), "
                     "which are already paid as a holiday. Leave the amount blank to use the "
                     "scheduled 24 hours without them."}));
    // Sick time gets the holiday sentence, then the law's.
    const auto cal = emp();
    const auto sick = request(cal, "sick", "2026-11-26", "2026-11-27", 16);
    EXPECT_EQ(warn(cal, "sick", 16, sick),
              (Lines{"Includes Thanksgiving Day (Thu 11/26), Day after Thanksgiving (Fri 11/27), "
                     "which are already paid as a holiday. Leave the amount blank to use the "
                     "scheduled 0 hours without them.",
                     ESTA}));
}

// The balance sentence writes each amount in its unit, the unit's word in the number it needs.
TEST_F(TimeOffWarnings, TheBalanceSentenceNamesTheUnitInTheNumberEachAmountNeeds) {
    const auto low = employee(
        co, with(hourly("Lou", "Low"), {{"vac_method", "accrue"}, {"scheduled_hours_day", 8.0}}));
    leave(low, "vacation", 1);
    const auto earlier = request(low, "vacation", "2026-10-05", "2026-10-05", 0.5);
    const auto rid = request(low, "vacation", "2026-10-06", "2026-10-06", 8);
    EXPECT_EQ(warn(low, "vacation", 8, rid),
              (Lines{"More than the vacation balance: 1 hour available now, 0.5 hours already "
                     "requested."}));
    // The earlier waiting request doesn't see the later one.
    EXPECT_EQ(warn(low, "vacation", 0.5, earlier), Lines{});

    const auto ann = emp();
    const auto none = employee(
        co, with(hourly("Ned", "None"), {{"vac_method", "none"}, {"hire_date", "2020-01-06"}}));
    const auto within = request(ann, "sick", "2026-10-06", "2026-10-06", 8);
    const auto untracked = request(none, "vacation", "2026-10-06", "2026-10-06", 8);
    const auto unpaid = request(none, "unpaid", "2026-10-07", "2026-10-07", 8);
    EXPECT_EQ(warn(ann, "sick", 8, within), Lines{ESTA});
    EXPECT_EQ(warn(none, "vacation", 8, untracked), Lines{UNTRACKED});
    EXPECT_EQ(warn(none, "unpaid", 8, unpaid), Lines{});
    // Over the sick balance: the balance sentence, then the law's.
    EXPECT_EQ(warn(ann, "sick", 81, within),
              (Lines{"81 hours is more than the scheduled 8 hours for those dates; check the "
                     "amount.",
                     "More than the sick time balance: 80 hours available now, 0 hours already "
                     "requested.",
                     ESTA}));
    // Without a tax table sick time has no balance: only the law's sentence.
    exec("DELETE FROM tax_tables");
    EXPECT_EQ(warn(ann, "sick", 500, within),
              (Lines{"500 hours is more than the scheduled 8 hours for those dates; check the "
                     "amount.",
                     ESTA}));
    // A request that can't be found still gets the balance and the law.
    EXPECT_EQ(warn(ann, "sick", 8, 99999), Lines{ESTA});
    EXPECT_EQ(warn(none, "vacation", 8, 99999), Lines{UNTRACKED});
}

// The employee who asked reads what concerns them: the overlap (theirs to cancel, not to deny),
// the schedule, the holiday and the balance; never the law's limits on refusing sick time or
// where the employer keeps the vacation policy.
TEST_F(TimeOffWarnings, TheEmployeeReadsOnlyWhatConcernsThem) {
    const auto ann = emp();
    const auto none = employee(
        co, with(hourly("Ned", "None"), {{"vac_method", "none"}, {"hire_date", "2020-01-06"}}));
    const auto first = request(ann, "sick", "2026-10-06", "2026-10-06", 8);
    const auto again = request(ann, "sick", "2026-10-06", "2026-10-06", 81);
    const auto untracked = request(none, "vacation", "2026-10-06", "2026-10-06", 8);
    const std::string over_schedule =
        "81 hours is more than the scheduled 8 hours for those dates; check the amount.";
    const std::string over_balance = "More than the sick time balance: 80 hours available now, "
                                     "8 hours already requested.";
    struct Case {
        const char* who;
        to::Reader reader;
        Lines sick, vacation;
    } cases[] = {
        {"employer",
         to::Reader::employer,
         {overlap(first, "sick time, 2026-10-06, waiting"), over_schedule, over_balance, ESTA},
         {UNTRACKED}},
        {"employee",
         to::Reader::employee,
         {"This overlaps your request #" + std::to_string(first) +
              " (sick time, 2026-10-06, waiting). Cancel one of them if it is a duplicate.",
          over_schedule, over_balance},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(warn(ann, "sick", 81, again, c.reader), c.sick) << c.who;
        EXPECT_EQ(warn(none, "vacation", 8, untracked, c.reader), c.vacation) << c.who;
    }
}

} // namespace

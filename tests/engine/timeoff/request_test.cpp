// Saving a time-off request: the checks in their order with their exact sentences, what a save
// writes and what a change keeps, and a change that loses the race to a decision.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/errors.hpp"
#include "engine/timeoff/request.hpp"
#include "requests_fixture.hpp"
#include "store/transaction.hpp"
#include "support/source_dir.hpp"
#include "support/test_thread.hpp"

namespace {

using namespace timeoff_test;
namespace to = tw::timeoff;
using tw::dates::parse_date;

// The day the requests below are typed on.
const tw::dates::Date TODAY = parse_date("2026-11-20");

class SaveRequest : public TimeOffDb {
protected:
    std::int64_t fay = 0, val = 0, allvar = 0, ten = 0, wes = 0, nia = 0, ned = 0, north = 0,
                 stranger = 0, elsewhere = 0;

    void SetUp() override {
        TimeOffDb::SetUp();
        fay = person("Fay", {{"scheduled_hours_day", 8.0}});
        val = person("Val", {{"week_schedule", MON_WED_VARIABLE}});
        allvar = person("Avery", {{"week_schedule", ALL_VARIABLE}});
        ten = person("Ten", {{"week_schedule", FOUR_TENS}});
        wes = person("Wes", {{"vac_method", "weeks_avg"},
                             {"scheduled_days_week", 5.0},
                             {"scheduled_hours_week", 40.0}});
        nia = person("Nia");
        ned = person("Ned", {{"scheduled_hours_day", 8.0}, {"float_days_own", 0.0}});
        north = person("Nora", {{"scheduled_hours_day", 8.0}, {"location", " North "}});
        elsewhere = company();
        stranger = employee(elsewhere, hourly("Sid", "Other"));
        insert("app_users", {{"username", "sam"}, {"role", "supervisor"}, {"locations", "South"}});
        // Two finished payrolls of another pay group that hold a line for Fay alone: her days
        // in them are paid, nobody else's.
        for (auto [s, e] : {std::pair{"2026-11-01", "2026-11-14"}, {"2026-11-22", "2026-11-28"}}) {
            const auto run = payroll(co, {{"period_start", s},
                                          {"period_end", e},
                                          {"pay_date", e},
                                          {"status", "final"},
                                          {"pay_group_id", std::int64_t{7}}});
            input(run, fay);
        }
    }

    Form form(std::int64_t emp, const char* kind, const char* start, const char* end,
              const char* amount) {
        return {{"tor_employee", std::to_string(emp)},
                {"tor_kind", kind},
                {"tor_start", start},
                {"tor_end", end},
                {"tor_amount", amount}};
    }
    static Form set(Form f, const std::string& name, const std::string& value) {
        for (auto& [k, v] : f)
            if (k == name) {
                v = value;
                return f;
            }
        f.emplace_back(name, value);
        return f;
    }
    static Form drop(Form f, const std::string& name) {
        std::erase_if(f, [&](const auto& p) { return p.first == name; });
        return f;
    }
    // The refusal's sentence, or "saved #<id>".
    std::string outcome(const Form& f, std::optional<std::int64_t> rid = std::nullopt,
                        const std::optional<tw::users::SignedIn>& who = tw::users::SignedIn{}) {
        try {
            return "saved #" +
                   std::to_string(to::save_request(conn_, co_row(), f, rid, who, TODAY).first);
        } catch (const tw::UserError& e) {
            return e.what();
        }
    }
    std::int64_t requests() { return count("SELECT COUNT(*) AS n FROM time_off_requests"); }
};

const std::string WHOLE_YEAR = "A request can cover at most one year.";
// Each date box is read as every date box is, of the years around today's.
const std::string START_FORMS = "First day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                                "years 2024 to 2030.";
const std::string END_FORMS = "Last day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                              "years 2024 to 2030.";
const std::string NOT_A_NUMBER = "Amount must be a number, e.g. 16 or 1.5.";
// A typed amount is read as every box of hours is.
const std::string HOURS_WHY = "Amount: type a number of hours from 0 to 8,784.";
const std::string KIND = "Pick vacation, sick time, a personal day or the birthday holiday.";
const std::string START_DAY = "First day is not a day on the calendar; check the month and day.";
const std::string END_DAY = "Last day is not a day on the calendar; check the month and day.";
const std::string PAID_TEXT = " already paid in a finalized payroll, so ";
const std::string ADJUST = "Record a leave adjustment on the employee's page, or correct that "
                           "payroll.";

TEST_F(SaveRequest, EachCheckRefusesInItsOrderWithItsSentence) {
    const Form base = form(ann, "vacation", "2026-11-16", "2026-11-17", "16");
    struct Case {
        const char* what;
        Form f;
        std::string want;
    };
    const Case cases[] = {
        // 1. the employee, only of this company
        {"letters", set(base, "tor_employee", "abc"), "Pick the employee."},
        {"zero", set(base, "tor_employee", "0"), "Pick the employee."},
        {"empty", set(base, "tor_employee", ""), "Pick the employee."},
        {"missing", drop(base, "tor_employee"), "Pick the employee."},
        {"another company's", set(base, "tor_employee", std::to_string(stranger)),
         "Pick the employee."},
        {"no employee before a bad kind", set(set(base, "tor_employee", "x"), "tor_kind", "x"),
         "Pick the employee."},
        // 3. the kind
        {"unknown kind", set(base, "tor_kind", "holiday"), KIND},
        {"kind in capitals", set(base, "tor_kind", "Vacation"), KIND},
        {"no kind", drop(base, "tor_kind"), KIND},
        {"bad kind before bad dates", set(set(base, "tor_kind", ""), "tor_start", ""), KIND},
        // 4-6. the dates
        {"no first day", set(base, "tor_start", ""), START_FORMS},
        {"a week date", set(base, "tor_start", "2026-W48-1"), START_FORMS},
        {"no dashes", set(base, "tor_end", "20261117"), END_FORMS},
        {"no such day", set(base, "tor_end", "2026-02-30"), END_DAY},
        {"month 13", set(base, "tor_end", "2026-13-01"), END_DAY},
        {"last before first", set(base, "tor_end", "2026-11-15"),
         "The last day is before the first day."},
        {"a day no one means", form(ann, "vacation", "9999-12-31", "", "8"), START_FORMS},
        {"a year before the window", form(ann, "sick", "2023-12-31", "", "8"), START_FORMS},
        {"ending past the window", form(ann, "vacation", "2030-12-31", "2031-01-01", "8"),
         END_FORMS},
        {"the window's last day is taken to the amount",
         form(ann, "vacation", "2030-12-31", "", "abc"), HOURS_WHY},
        {"367 days apart", form(ann, "vacation", "2026-01-01", "2027-01-03", "16"), WHOLE_YEAR},
        // 366 days apart passes to the amount, which is read next
        {"366 days apart", form(ann, "vacation", "2026-01-01", "2027-01-02", "abc"), HOURS_WHY},
        // 7. days a finished payroll paid
        {"a paid Saturday alone", form(fay, "vacation", "2026-11-28", "", "8"),
         "Sat 11/28 is" + PAID_TEXT + "it can't be requested. " + ADJUST},
        {"only counted weekdays of a range", form(fay, "vacation", "2026-11-27", "2026-11-30", "8"),
         "Fri 11/27 is" + PAID_TEXT + "it can't be requested. " + ADJUST},
        {"two days", form(fay, "sick", "2026-11-23", "2026-11-24", "8"),
         "Mon 11/23, Tue 11/24 are" + PAID_TEXT + "they can't be requested. " + ADJUST},
        {"exactly six days", form(fay, "vacation", "2026-11-02", "2026-11-09", "8"),
         "Mon 11/2, Tue 11/3, Wed 11/4, Thu 11/5, Fri 11/6, Mon 11/9 are" + PAID_TEXT +
             "they can't be requested. " + ADJUST},
        {"ten days", form(fay, "vacation", "2026-11-02", "2026-11-13", "8"),
         "Mon 11/2, Tue 11/3, Wed 11/4, Thu 11/5, Fri 11/6, Mon 11/9… are" + PAID_TEXT +
             "they can't be requested. " + ADJUST},
        // 9. a suggestion needs set hours
        {"two variable days", form(val, "vacation", "2026-11-23", "2026-11-25", ""),
         "Those dates include Mon 11/23, Wed 11/25 for Val: type the hours. They have no set "
         "hours (variable days)."},
        {"one variable day", form(val, "sick", "2026-11-23", "", " "),
         "Those dates include Mon 11/23 for Val: type the hours. It has no set hours (variable "
         "day)."},
        {"ten variable days", form(allvar, "vacation", "2026-11-02", "2026-11-13", ""),
         "Those dates include Mon 11/2, Tue 11/3, Wed 11/4, Thu 11/5, Fri 11/6, Mon 11/9… for "
         "Avery: type the hours. They have no set hours (variable days)."},
        {"typed hours skip the schedule", form(val, "vacation", "2026-11-23", "2026-11-25", "x"),
         HOURS_WHY},
        {"no set hours at all", form(ten, "vacation", "2026-11-20", "", ""),
         "Ten has no scheduled hours on those dates; type the hours."},
        // 10-12. the amount
        {"letters", set(base, "tor_amount", "abc"), HOURS_WHY},
        // "12,5" and "8E0" once got "Amount must be a number, e.g. 16 or 1.5." alone
        {"a decimal comma", set(base, "tor_amount", "12,5"),
         HOURS_WHY + " A comma may only separate thousands: type a decimal point, like 1,234.50."},
        {"an exponent", set(base, "tor_amount", "8E0"), HOURS_WHY},
        {"not a number", set(base, "tor_amount", "nan"), HOURS_WHY},
        {"infinity", set(base, "tor_amount", "inf"), HOURS_WHY},
        {"minus infinity", set(base, "tor_amount", "-Infinity"), HOURS_WHY},
        {"zero", set(base, "tor_amount", "0"), "Amount must be more than 0."},
        {"negative", set(base, "tor_amount", "-3"), HOURS_WHY},
        {"a suggestion of 0 on the holiday", form(ann, "sick", "2026-11-26", "", ""),
         "Amount must be more than 0."},
        // 14-15. more than the dates hold
        {"over 24 hours a calendar day", form(ann, "sick", "2026-11-16", "2026-11-18", "72.5"),
         "That's more hours than the days requested have."},
        {"more weeks than the dates", form(wes, "vacation", "2026-11-16", "2026-11-17", "0.41"),
         "Wes's vacation is kept in weeks. The dates you picked are 2 workdays, which is 0.4 "
         "weeks at most. Type the amount in weeks (for example 0.2 for one day of a 5-day week), "
         "or leave it blank to use 0.4 weeks."},
        // 16. personal days and the birthday holiday
        {"no personal days", form(ned, "floating", "2026-11-16", "", "1"),
         "Ned gets no personal days. Set the number of personal days a year under Holidays > "
         "Holiday rules > Personal days, or on the employee's page."},
        {"hours not allowed",
         set(form(ann, "floating", "2026-11-16", "", "4"), "tor_float_unit", "hours"),
         "Personal days are taken in whole or half days here. To allow hours, tick 'Personal "
         "time can be taken by the hour' (Holidays > Holiday rules > Personal days)."},
        {"two days on one day", form(ann, "floating", "2026-11-16", "", "2"),
         "That's more days than the dates requested have."},
        {"four days typed as days",
         set(form(ann, "floating", "2026-11-16", "", "4"), "tor_float_unit", "days"),
         "That's more days than the dates requested have."},
        {"a part that isn't a half", form(ann, "floating", "2026-11-16", "", "0.3"),
         "Personal days are taken in whole or half days. To allow hours, tick 'Personal time "
         "can be taken by the hour' (Holidays > Holiday rules > Personal days)."},
        {"over New Year", form(ann, "floating", "2026-12-31", "2027-01-01", "2"),
         "Personal days must be in one calendar year."},
        {"the birthday holiday off", form(ann, "birthday", "2026-11-16", "", "1"),
         "The birthday holiday is turned off (Holidays > Holiday list > Birthday holiday)."},
        // 17. a paid holiday paid twice
        {"a week with Thanksgiving", form(ann, "vacation", "2026-11-23", "2026-11-27", "40"),
         "Mon 11/23 to Fri 11/27 include Thanksgiving Day (Thu 11/26), already paid as a "
         "holiday. Leave Amount blank to use 32 hours, or tick 'Pay it anyway when a paid holiday "
         "is in the dates' if the employee is really owed both."},
        {"the holiday alone", form(ann, "sick", "2026-11-26", "", "8"),
         "Thu 11/26 is Thanksgiving Day, already paid as a holiday. Tick 'Pay it anyway when a "
         "paid holiday is in the dates' if the employee is really owed both."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.f), c.want) << c.what;

    // A supervisor reaches only the employees of their locations.
    const tw::users::SignedIn sam{"sam", "supervisor"};
    EXPECT_EQ(outcome(form(north, "vacation", "2026-11-16", "", "8"), std::nullopt, sam),
              "That employee isn't at your location, so you can't change their time.");
    EXPECT_EQ(requests(), 0);

    // With hours allowed, typed hours become a part of the employee's usual day.
    exec("UPDATE companies SET float_by_hour = 1 WHERE id = ?", {co});
    const auto by_hour = [&](std::int64_t emp, const char* hours) {
        return set(form(emp, "floating", "2026-11-16", "", hours), "tor_float_unit", "hours");
    };
    EXPECT_EQ(outcome(by_hour(ann, "9")),
              "That's more hours than Ann usually works on those days (8 hours a day).");
    EXPECT_EQ(outcome(by_hour(nia, "4")),
              "Personal time for Nia can't be turned into part of a day: no hours: set the Weekly "
              "schedule on the employee's page. Set the usual hours on the employee's page.");
    EXPECT_EQ(requests(), 0);
}

TEST_F(SaveRequest, TheHolidayRefusalTellsWhatTheDatesTakeWithoutTheHoliday) {
    const Row emp = emp_row(ann);
    const auto refusal = [&](const char* kind, double amount, const char* s, const char* e) {
        return to::holiday_refusal(conn_, co_row(), emp, kind, amount, parse_date(s),
                                   parse_date(e));
    };
    const auto week = refusal("vacation", 40, "2026-11-23", "2026-11-27");
    EXPECT_EQ(week.text, "Mon 11/23 to Fri 11/27 include Thanksgiving Day (Thu 11/26), already "
                         "paid as a holiday.");
    EXPECT_EQ(week.sug, 32.0);
    EXPECT_EQ(week.sug_text, "32 hours");
    EXPECT_TRUE(refusal("vacation", 32.01, "2026-11-23", "2026-11-27").empty());
    EXPECT_FALSE(refusal("vacation", 32.02, "2026-11-23", "2026-11-27").empty());
    const auto day = refusal("sick", 8, "2026-11-26", "2026-11-26");
    EXPECT_EQ(day.text, "Thu 11/26 is Thanksgiving Day, already paid as a holiday.");
    EXPECT_EQ(day.sug, 0.0);
    EXPECT_EQ(day.sug_text, "0 hours");
    // Only sick and vacation hours pay a holiday twice.
    for (const char* kind : {"unpaid", "floating", "birthday"})
        EXPECT_TRUE(refusal(kind, 40, "2026-11-23", "2026-11-27").empty()) << kind;
    EXPECT_TRUE(to::holiday_refusal(conn_, co_row(), emp_row(wes), "vacation", 1,
                                    parse_date("2026-11-23"), parse_date("2026-11-27"))
                    .empty());
    EXPECT_TRUE(refusal("vacation", 40, "2026-11-16", "2026-11-20").empty());
}

TEST_F(SaveRequest, ASaveWritesTheFormAsTheRequestWaitingForADecision) {
    struct Case {
        const char* what;
        Form f;
        double amount;
        const char* unit;
        const char* end;
        std::int64_t typed, pay_anyway;
    };
    const auto tick = [&](Form f) { return set(std::move(f), "tor_pay_anyway", "on"); };
    exec("UPDATE companies SET float_by_hour = 1 WHERE id = ?", {co});
    const Case cases[] = {
        {"one day without a last day", form(ann, "vacation", "2026-11-16", "", " 16 "), 16, "hours",
         "2026-11-16", 1, 0},
        {"72 hours over 3 days", form(ann, "sick", "2026-11-16", "2026-11-18", "72"), 72, "hours",
         "2026-11-18", 1, 0},
        {"the suggestion without the holiday",
         form(ann, "vacation", "2026-11-23", "2026-11-27", ""), 32, "hours", "2026-11-27", 0, 0},
        {"just over the suggestion", form(ann, "vacation", "2026-11-23", "2026-11-27", "32.01"),
         32.01, "hours", "2026-11-27", 1, 0},
        {"paid anyway", tick(form(ann, "vacation", "2026-11-23", "2026-11-27", "40")), 40, "hours",
         "2026-11-27", 1, 1},
        {"unpaid over the holiday", form(ann, "unpaid", "2026-11-23", "2026-11-27", "40"), 40,
         "hours", "2026-11-27", 1, 0},
        {"a personal day on the holiday", form(ann, "floating", "2026-11-26", "", "1"), 1, "days",
         "2026-11-26", 1, 0},
        {"four hours of a personal day",
         set(form(ann, "floating", "2026-11-16", "", "4"), "tor_float_unit", "hours"), 0.5, "days",
         "2026-11-16", 1, 0},
        {"weeks within the dates", form(wes, "vacation", "2026-11-16", "2026-11-17", "0.4001"),
         0.4001, "weeks", "2026-11-17", 1, 0},
        {"weeks suggested", form(wes, "vacation", "2026-11-16", "2026-11-17", ""), 0.4, "weeks",
         "2026-11-17", 0, 0},
        {"a whole year", form(ann, "unpaid", "2026-01-01", "2027-01-02", "8"), 8, "hours",
         "2027-01-02", 1, 0},
    };
    for (const Case& c : cases) {
        const std::string got = outcome(c.f);
        ASSERT_EQ(got.rfind("saved #", 0), 0u) << c.what << ": " << got;
        const Row r = req(std::stoll(got.substr(7)));
        EXPECT_EQ(r.integer("company_id"), co) << c.what;
        EXPECT_EQ(r.text("status"), "pending") << c.what;
        EXPECT_DOUBLE_EQ(r.real("amount"), c.amount) << c.what;
        EXPECT_EQ(r.text("unit"), c.unit) << c.what;
        EXPECT_EQ(r.text("end_date"), c.end) << c.what;
        EXPECT_EQ(r.integer("hours_typed"), c.typed) << c.what;
        EXPECT_EQ(r.integer("pay_anyway"), c.pay_anyway) << c.what;
        EXPECT_TRUE(r.is_null("requested_amount")) << c.what;
        EXPECT_TRUE(r.is_null("decided_at")) << c.what;
        EXPECT_EQ(r.text("source"), "") << c.what;
    }
    EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(SaveRequest, TheNoteIsTrimmedAndCutAndTheWarningsComeBack) {
    const auto saved = to::save_request(
        conn_, co_row(),
        set(form(ann, "sick", "2026-11-16", "", "8"), "tor_note", "  " + std::string(301, 'n')),
        std::nullopt, owner, TODAY);
    EXPECT_EQ(req(saved.first).text("note"), std::string(300, 'n'));
    ASSERT_FALSE(saved.second.empty());
    EXPECT_EQ(saved.second.back(), "Michigan's Earned Sick Time Act limits when sick time can be "
                                   "refused; check before denying it.");
    const auto blank = to::save_request(
        conn_, co_row(), set(form(ann, "unpaid", "2026-11-17", "", "8"), "tor_note", "   "),
        std::nullopt, owner, TODAY);
    EXPECT_EQ(req(blank.first).text("note"), "");
    EXPECT_TRUE(blank.second.empty());
}

TEST_F(SaveRequest, ANewRequestStoresWhereItCameFromInTheSameWrite) {
    // My pay's request is marked as the employee's own by the save itself, so no later write can
    // leave it unmarked.
    const auto mine = to::save_request(conn_, co_row(), form(ann, "sick", "2026-11-16", "", "8"),
                                       std::nullopt, owner, TODAY, {"employee", "ann"});
    EXPECT_EQ(req(mine.first).text("source"), "employee");
    EXPECT_EQ(req(mine.first).text("recorded_by"), "ann");
    // A change from the time-off page keeps what the request was first stored with.
    to::save_request(conn_, co_row(), form(ann, "sick", "2026-11-17", "", "8"), mine.first, owner,
                     TODAY, {"", "boss"});
    EXPECT_EQ(req(mine.first).text("source"), "employee");
    EXPECT_EQ(req(mine.first).text("recorded_by"), "ann");
    EXPECT_EQ(req(mine.first).text("start_date"), "2026-11-17");
    const auto page = to::save_request(conn_, co_row(), form(ann, "sick", "2026-11-18", "", "8"),
                                       std::nullopt, owner, TODAY, {"", "boss"});
    EXPECT_EQ(req(page.first).text("source"), "");
    EXPECT_EQ(req(page.first).text("recorded_by"), "boss");
}

TEST_F(SaveRequest, AChangeRewritesTheFormAndKeepsTheRest) {
    const auto id = request(ann, "vacation", "2026-11-16", "2026-11-16", 8,
                            {{"source", "employee"},
                             {"recorded_by", "ann"},
                             {"pay_anyway", std::int64_t{1}},
                             {"created_at", "2026-10-01 09:00:00"}});
    EXPECT_EQ(outcome(form(fay, "sick", "2026-11-17", "2026-11-18", ""), id),
              "saved #" + std::to_string(id));
    const Row r = req(id);
    EXPECT_EQ(r.integer("employee_id"), fay);
    EXPECT_EQ(r.text("kind"), "sick");
    EXPECT_EQ(r.text("start_date"), "2026-11-17");
    EXPECT_EQ(r.text("end_date"), "2026-11-18");
    EXPECT_DOUBLE_EQ(r.real("amount"), 16);
    EXPECT_EQ(r.integer("hours_typed"), 0);
    EXPECT_EQ(r.integer("pay_anyway"), 0);
    EXPECT_EQ(r.text("status"), "pending");
    EXPECT_EQ(r.text("source"), "employee");
    EXPECT_EQ(r.text("recorded_by"), "ann");
    EXPECT_EQ(r.text("created_at"), "2026-10-01 09:00:00");
    EXPECT_EQ(requests(), 1);

    // A decided request, or one of another company, is never changed; a bad value is told first.
    exec("UPDATE time_off_requests SET status = 'approved' WHERE id = ?", {id});
    const Form good = form(ann, "vacation", "2026-11-16", "", "8");
    EXPECT_EQ(outcome(good, id), "Only a waiting request can be changed.");
    EXPECT_EQ(outcome(set(good, "tor_start", "2026-11-31"), id), START_DAY);
    const auto theirs = insert("time_off_requests", {{"company_id", elsewhere},
                                                     {"employee_id", stranger},
                                                     {"kind", "sick"},
                                                     {"start_date", "2026-11-16"},
                                                     {"end_date", "2026-11-16"},
                                                     {"amount", 8.0}});
    EXPECT_EQ(outcome(good, theirs), "Only a waiting request can be changed.");
    EXPECT_EQ(outcome(good, 9999), "Only a waiting request can be changed.");
    EXPECT_EQ(req(id).integer("employee_id"), fay);
    EXPECT_EQ(req(theirs).integer("employee_id"), stranger);
    // No id, or 0, makes a new request.
    EXPECT_NE(outcome(good, 0), outcome(good, std::nullopt));
    EXPECT_EQ(requests(), 4);
}

TEST_F(SaveRequest, AChangeThatLosesTheRaceToAnApprovalChangesNothing) {
    const auto id = request(ann, "vacation", "2026-11-16", "2026-11-16", 8);
    // Another window holds the write lock while it approves the request; the change's checks
    // still read it as waiting, and its write waits for the lock.
    auto other = tw::db::connect(db_path_, tw::testing::TEST_DB_KEY);
    tw::db::Transaction deciding(other);
    deciding.execute("UPDATE time_off_requests SET status = 'approved' WHERE id = ?", {id});
    tw::testing::TestThread approving([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        deciding.commit();
    });
    EXPECT_EQ(outcome(form(ann, "vacation", "2026-11-16", "2026-11-17", "16"), id),
              "Only a waiting request can be changed.");
    approving.join();
    other.close();
    const Row r = req(id);
    EXPECT_EQ(r.text("status"), "approved");
    EXPECT_EQ(r.text("end_date"), "2026-11-16");
    EXPECT_DOUBLE_EQ(r.real("amount"), 8);
}

// The refusals quote the tick in the words the request form shows beside it.
TEST(TimeOffRequestTick, TheRefusalsNameTheTickAsTheFormShowsIt) {
    std::ifstream in(tw::testing::source_path("/payroll_app/templates/timeoff.html"));
    std::stringstream page;
    page << in.rdbuf();
    EXPECT_NE(page.str().find(std::string(">") + to::PAY_ANYWAY_TICK + "</label>"),
              std::string::npos);
}

} // namespace

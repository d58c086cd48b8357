// Prevailing wage pay: what one row's job hours must be paid, and what one paycheck owes for all
// of the worker's job hours in its pay period, checked against a worked week figured by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "timekeeping/certified/hours.hpp"
#include "timekeeping/certified/prevailing.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {
namespace {

using dates::parse_date;
using I = std::int64_t;

// The eight figures of a row in their order.
struct Want {
    double rate_st, rate_ot, cash_hr, fringe_credit, cash, gross, pw_pay, pw_cash;
};

void expect_row(const json& got, const Want& w) {
    EXPECT_EQ(got["rate_st"], w.rate_st);
    EXPECT_EQ(got["rate_ot"], w.rate_ot);
    EXPECT_EQ(got["cash_hr"], w.cash_hr);
    EXPECT_EQ(got["fringe_credit"], w.fringe_credit);
    EXPECT_EQ(got["cash"], w.cash);
    EXPECT_EQ(got["gross"], w.gross);
    EXPECT_EQ(got["pw_pay"], w.pw_pay);
    EXPECT_EQ(got["pw_cash"], w.pw_cash);
}

// The worked week's three rows, figured by hand: Dana (own 32.00, credits 6.40 + 8.20 = 14.60)
// as Electrician (38.50, fringe 21.15) and Laborer (24.10, fringe 15.40), Lee (own 40.00, no
// credits) as Electrician.
TEST(CertRowPay, WorkedWeekRows) {
    struct Case {
        const char* name;
        double base, fringe, own, credit, st, ot;
        Want want;
    } cases[] = {
        // cash 38.50 + 21.15 - 14.60 - 38.50 = 6.55 an hour; 32 x (38.50 - 32) = 208.00
        {"Dana, Electrician",
         38.50,
         21.15,
         32,
         14.60,
         32,
         0,
         {38.5, 57.75, 6.55, 467.20, 209.60, 1441.60, 208.00, 209.60}},
        // her own rate is above the basic rate: 24.10 + 15.40 - 14.60 - 32 is below 0
        {"Dana, Laborer",
         24.10,
         15.40,
         32,
         14.60,
         8,
         2,
         {32.0, 48.0, 0.0, 146.00, 0.0, 352.00, 0.0, 0.0}},
        // 38.50 + 21.15 - 40 = 19.65 an hour in cash over 44 hours
        {"Lee, Electrician",
         38.50,
         21.15,
         40,
         0,
         40,
         4,
         {40.0, 60.0, 19.65, 0.0, 864.60, 2704.60, 0.0, 864.60}},
        // an hourly worker whose rate is empty: the whole basic rate, 1.5 times for overtime
        {"own rate 0", 25.00, 0, 0, 0, 10, 2, {25.0, 37.5, 0.0, 0.0, 0.0, 325.00, 325.00, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_row(row_pay(c.base, c.fringe, c.own, c.credit, c.st, c.ot).to_json(), c.want);
    }
}

TEST(CertRowPay, RatesKeepFourPlacesTiesToEvenOnTheBinaryValue) {
    // 0.03125 is an exact tie and goes to the even digit; 10.00005 lies a hair below its half
    // on the binary value and 20.00025 a hair above, whatever their decimal text says
    EXPECT_EQ(row_pay(0.03125, 0, 0, 0, 1, 0).rate_st, 0.0312);
    EXPECT_EQ(row_pay(10.00005, 0, 0, 0, 1, 0).rate_st, 10.0);
    EXPECT_EQ(row_pay(20.00025, 0, 0, 0, 1, 0).rate_st, 20.0003);
    EXPECT_EQ(row_pay(31.37, 0, 25, 0, 1, 0).rate_ot, 47.055);
}

class CertPay : public testing::EncryptedDb {
protected:
    I co_ = 0, other_co_ = 0, dana_ = 0, lee_ = 0, salaried_ = 0, blank_rate_ = 0;
    I bridge_ = 0, elec_ = 0, lab_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        // The workweek starts on Sunday: the week ending Saturday 2026-03-14 is 03-08 .. 03-14.
        conn_.execute("INSERT INTO companies (name, workweek_start_day) VALUES ('Acme', 6)");
        co_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name, workweek_start_day) VALUES ('Other', 6)");
        other_co_ = conn_.last_insert_rowid();
        dana_ = employee("Dana", "Kowalski", "hourly", 32.0);
        lee_ = employee("Lee", "Ortiz", "hourly", 40.0);
        salaried_ = employee("Sam", "Ward", "salary_exempt", 30.0);
        blank_rate_ = employee("Bo", "Chen", "", std::nullopt);
        bridge_ = save_project(conn_, co_, {{"name", "Main St Bridge"}, {"wage_det", "MI2026"}});
        elec_ = save_class(conn_, bridge_, "Electrician", "38.50", "21.15");
        lab_ = save_class(conn_, bridge_, "Laborer", "24.10", "15.40");
        const I health = save_plan(conn_, co_, "Health", "Health", "", true);
        const I pension = save_plan(conn_, co_, "Pension", "Pension", "", true);
        set_credit(conn_, health, dana_, "6.40");
        set_credit(conn_, pension, dana_, "8.20");
    }
    I employee(const std::string& first, const std::string& last, const std::string& pay_type,
               std::optional<double> rate) {
        conn_.execute(
            "INSERT INTO employees (company_id, first_name, last_name, pay_type, "
            "hourly_rate) VALUES (?, ?, ?, ?, ?)",
            {co_, first, last, pay_type, rate ? db::Value(*rate) : db::Value(std::string())});
        const I id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    db::Row company() { return *db::get_company(conn_, co_); }
    db::Row emp(I id) { return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id}); }
    // One worker's straight-time and overtime hours day by day from `first`, through the
    // week's save.
    void days(I pid, I emp_id, I cls, const char* first, const std::vector<double>& st,
              const std::vector<double>& ot) {
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            dates::Date day = parse_date(first);
            for (std::size_t i = 0; i < st.size(); ++i, day += std::chrono::days{1})
                if (st[i] != 0 || ot[i] != 0)
                    save_hours(conn_, company(), pid, emp_id, cls, day, std::to_string(st[i]),
                               std::to_string(ot[i]));
        });
    }
    // The worked week: Dana 8 hours Monday to Thursday as Electrician, 8 on Friday and 2
    // overtime on Saturday as Laborer; Lee 10 hours Monday to Thursday and 4 overtime on Friday
    // as Electrician.
    void worked_week() {
        days(bridge_, dana_, elec_, "2026-03-08", {0, 8, 8, 8, 8, 0, 0}, {0, 0, 0, 0, 0, 0, 0});
        days(bridge_, dana_, lab_, "2026-03-08", {0, 0, 0, 0, 0, 8, 0}, {0, 0, 0, 0, 0, 0, 2});
        days(bridge_, lee_, elec_, "2026-03-08", {0, 10, 10, 10, 10, 0, 0}, {0, 0, 0, 0, 0, 4, 0});
    }
    RequiredPay pay(I emp_id, const char* start = "2026-03-08", const char* end = "2026-03-14") {
        return required_pay(conn_, company(), emp(emp_id), start, end);
    }
};

TEST_F(CertPay, WorkedWeekToTheCent) {
    worked_week();
    const RequiredPay dana = pay(dana_);
    EXPECT_EQ(dana.pw_pay, 208.00);
    EXPECT_EQ(dana.pw_cash, 209.60);
    EXPECT_EQ(dana.hours, 42.00);
    EXPECT_FALSE(dana.salaried);
    ASSERT_EQ(dana.rows.size(), 2u);
    expect_row(dana.rows[0], {38.5, 57.75, 6.55, 467.20, 209.60, 1441.60, 208.00, 209.60});
    EXPECT_EQ(dana.rows[0]["project"], "Main St Bridge");
    EXPECT_EQ(dana.rows[0]["cls"], "Electrician");
    EXPECT_EQ(dana.rows[0]["st"], 32.0);
    EXPECT_EQ(dana.rows[0]["ot"], 0.0);
    expect_row(dana.rows[1], {32.0, 48.0, 0.0, 146.00, 0.0, 352.00, 0.0, 0.0});
    EXPECT_EQ(dana.rows[1]["cls"], "Laborer");
    EXPECT_EQ(dana.rows[1]["st"], 8.0);
    EXPECT_EQ(dana.rows[1]["ot"], 2.0);

    const RequiredPay lee = pay(lee_);
    EXPECT_EQ(lee.pw_pay, 0.0);
    EXPECT_EQ(lee.pw_cash, 864.60);
    EXPECT_EQ(lee.hours, 44.00);
    ASSERT_EQ(lee.rows.size(), 1u);
    expect_row(lee.rows[0], {40.0, 60.0, 19.65, 0.0, 864.60, 2704.60, 0.0, 864.60});

    // the same week given as dates
    const RequiredPay by_date = required_pay(conn_, company(), emp(dana_), parse_date("2026-03-08"),
                                             parse_date("2026-03-14"));
    EXPECT_EQ(by_date.pw_pay, 208.00);
    EXPECT_EQ(by_date.pw_cash, 209.60);
    EXPECT_EQ(by_date.rows, dana.rows);
}

TEST_F(CertPay, BothEndsOfThePeriodCountAndNothingOutside) {
    worked_week();
    // Monday to Friday: Saturday's 2 Laborer overtime hours drop out
    const RequiredPay five = pay(dana_, "2026-03-09", "2026-03-13");
    EXPECT_EQ(five.hours, 40.00);
    ASSERT_EQ(five.rows.size(), 2u);
    EXPECT_EQ(five.rows[1]["ot"], 0.0);
    // Saturday alone: 2 overtime hours at her own rate, above the basic rate
    const RequiredPay last = pay(dana_, "2026-03-14", "2026-03-14");
    EXPECT_EQ(last.hours, 2.00);
    EXPECT_EQ(last.pw_pay + last.pw_cash, 0.0);
    ASSERT_EQ(last.rows.size(), 1u);
    // Monday alone: 8 Electrician hours
    const RequiredPay first = pay(dana_, "2026-03-09", "2026-03-09");
    EXPECT_EQ(first.pw_pay, 52.00);  // 8 x 6.50
    EXPECT_EQ(first.pw_cash, 52.40); // 8 x 6.55
    // the week before and after: nothing, and the starting values
    const RequiredPay none = pay(dana_, "2026-03-01", "2026-03-07");
    EXPECT_EQ(none.pw_pay + none.pw_cash + none.hours, 0.0);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_FALSE(none.salaried);
}

TEST_F(CertPay, EveryJobOfTheCompanyFinishedOnesTooButNoOtherCompanys) {
    worked_week();
    // a second job, finished since (saved with the active box unticked)
    const I school = save_project(conn_, co_, {{"name", "Alpha School"}, {"wage_det", "MI2026-2"}});
    save_project(conn_, co_, {{"name", "Alpha School"}, {"wage_det", "MI2026-2"}}, school);
    ASSERT_FALSE(project(conn_, co_, school)->active);
    const I painter = save_class(conn_, school, "Painter", "35.00", "5.00");
    days(school, dana_, painter, "2026-03-08", {4, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0});
    // another company's job with the same worker's id in its hours
    const I theirs = save_project(conn_, other_co_, {{"name", "Theirs"}, {"wage_det", "X1"}});
    const I welder = save_class(conn_, theirs, "Welder", "90.00", "30.00");
    conn_.execute("INSERT INTO cp_hours (project_id, employee_id, class_id, work_date, st, ot) "
                  "VALUES (?, ?, ?, '2026-03-10', 8, 0)",
                  {theirs, dana_, welder});
    conn_.commit();

    const RequiredPay p = pay(dana_);
    ASSERT_EQ(p.rows.size(), 3u); // by job, then classification, in id order
    EXPECT_EQ(p.rows[0]["cls"], "Electrician");
    EXPECT_EQ(p.rows[1]["cls"], "Laborer");
    EXPECT_EQ(p.rows[2]["project"], "Alpha School");
    // Painter: 4 x (35 - 32) = 12.00; cash 35 + 5 - 14.60 - 35 is below 0
    expect_row(p.rows[2], {35.0, 52.5, 0.0, 58.40, 0.0, 140.00, 12.00, 0.0});
    EXPECT_EQ(p.pw_pay, 220.00);
    EXPECT_EQ(p.pw_cash, 209.60);
    EXPECT_EQ(p.hours, 46.00);
}

TEST_F(CertPay, EachRowInCentsBeforeTheTotal) {
    // 1 hour at 0.3333 above the own rate in each of two classifications: 0.33 + 0.33, not
    // 0.6666 rounded once
    const I a = save_class(conn_, bridge_, "Operator A", "32.3333", "0");
    const I b = save_class(conn_, bridge_, "Operator B", "32.3333", "0");
    const I kim = employee("Kim", "Park", "hourly", 32.0);
    days(bridge_, kim, a, "2026-03-09", {1}, {0});
    days(bridge_, kim, b, "2026-03-10", {1}, {0});
    const RequiredPay p = pay(kim);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0]["pw_pay"], 0.33);
    EXPECT_EQ(p.pw_pay, 0.66);
    EXPECT_EQ(p.hours, 2.00);
}

TEST_F(CertPay, CreditsOfPlansInUseOnlyAndNoMoreThanTheFringe) {
    // Lee gets 25.00 an hour of credits, more than the 21.15 fringe: no cash, the whole credit
    // shown as met
    const I big = save_plan(conn_, co_, "Vacation", "Vacation", "", false);
    set_credit(conn_, big, lee_, "25");
    days(bridge_, lee_, elec_, "2026-03-09", {8}, {0});
    RequiredPay p = pay(lee_);
    expect_row(p.rows[0], {40.0, 60.0, 0.0, 200.00, 0.0, 320.00, 0.0, 0.0});
    // a plan no longer in use gives no credit
    conn_.execute("UPDATE cp_plans SET active = 0 WHERE id = ?", {big});
    conn_.commit();
    p = pay(lee_);
    EXPECT_EQ(p.pw_cash, 157.20); // 8 x 19.65
}

TEST_F(CertPay, SalariedWorkersGetNothingFigured) {
    // no job hours: the starting values, not salaried
    const RequiredPay idle = pay(salaried_);
    EXPECT_FALSE(idle.salaried);
    EXPECT_TRUE(idle.rows.empty());
    days(bridge_, salaried_, elec_, "2026-03-09", {8}, {0});
    const RequiredPay p = pay(salaried_);
    EXPECT_TRUE(p.salaried);
    EXPECT_EQ(p.pw_pay + p.pw_cash + p.hours, 0.0);
    EXPECT_TRUE(p.rows.empty());
}

TEST_F(CertPay, AnHourlyWorkerWithoutARateIsOwedTheWholeBasicRate) {
    // an empty pay type is hourly and an empty rate is 0: 8 x 38.50 + 2 x 57.75, and the whole
    // fringe in cash
    days(bridge_, blank_rate_, elec_, "2026-03-09", {8, 0}, {0, 2});
    const RequiredPay p = pay(blank_rate_);
    EXPECT_FALSE(p.salaried);
    EXPECT_EQ(p.pw_pay, 423.50);
    EXPECT_EQ(p.pw_cash, 211.50); // 10 x 21.15
}

TEST(CertOwnRate, ByPayType) {
    struct Case {
        const char* pay_type;
        db::Value rate;
        std::optional<double> want;
    } cases[] = {
        {"hourly", db::Value(27.5), 27.5},
        {"", db::Value(18.0), 18.0},
        {"hourly", db::Value(std::string()), 0.0},
        {"hourly", db::Value(), 0.0},
        {"salary_exempt", db::Value(30.0), std::nullopt},
        {"salary_nonexempt", db::Value(30.0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pay_type);
        auto columns = std::make_shared<std::vector<std::string>>(
            std::vector<std::string>{"pay_type", "hourly_rate"});
        const db::Row r(columns, {db::Value(std::string(c.pay_type)), c.rate});
        EXPECT_EQ(own_rate(r), c.want);
    }
}

} // namespace
} // namespace tw::certpay

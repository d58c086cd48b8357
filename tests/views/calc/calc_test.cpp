// The Paycheck calculator page: numbers read from the query, a paycheck's rows, and the page
// through the real handler (the employee list, the boxes, both calculators and their refusals).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "views/calc/calc.hpp"
#include "web/request.hpp"

namespace tw::views::calc_views {
namespace {

using json = nlohmann::ordered_json;
using dates::Date;
using testing_views::escaped;
using testing_views::has;
using testing_views::main_of;

// Each box reads through the one reader of its kind: hours as the payroll page reads them,
// dollars as every box of dollars, the rate to four places; blank gives the box's default.
TEST(CalcReadBox, EachBoxReadsAsEveryBoxOfItsKindOrSaysWhy) {
    const std::string digits400(400, '9');
    const std::string arabic = "\u0661\u0662\u0663"; // Arabic-Indic 123
    const CalcBox hours{BoxKind::hours, "Hours worked 03/08-03/14", 168};
    const CalcBox extra{BoxKind::dollars, "Extra federal withholding per check"};
    const CalcBox rate{BoxKind::rate, "New hourly rate"};
    const std::string hours_why = "Hours worked 03/08-03/14: type a number of hours from 0 to 168.";
    const std::string comma_rule =
        " A comma may only separate thousands: type a decimal point, like 1,234.50.";
    const std::string x = "Extra federal withholding per check";
    const std::string nr = "New hourly rate";
    struct Case {
        std::string typed;
        const CalcBox& box;
        std::optional<double> value;
        std::string error;
    };
    const std::optional<double> dflt = 7.0;
    const std::vector<Case> cases = {
        {"", hours, dflt, ""},
        {"  ", extra, dflt, ""},
        {"38", hours, 38.0, ""},
        {"+5", hours, 5.0, ""}, // the hours boxes take a sign, as the payroll page's do
        {"-0", hours, 0.0, ""},
        {"1.5E+3", hours, std::nullopt, hours_why}, // once figured as 1,500 hours
        {"1e3", hours, std::nullopt, hours_why},
        {"12,50", hours, std::nullopt, hours_why + comma_rule},
        {arabic, hours, std::nullopt, hours_why},
        {digits400, hours, std::nullopt, hours_why},
        {"$1,000", hours, std::nullopt, hours_why},
        {"1,000.50", hours, std::nullopt, hours_why},
        {"2.675", hours, 2.675, ""},
        {"$1,000", extra, 1000.0, ""},
        {"1,000.50", extra, 1000.5, ""},
        {"$ 12.5", extra, 12.5, ""},
        {"-5", extra, std::nullopt, x + " must be 0 or more, without a minus sign."}, // once $0.00
        {"-0", extra, std::nullopt, x + " must be 0 or more, without a minus sign."},
        {"2.675", extra, std::nullopt,
         x + " must be in dollars and cents, at most two places after the point, like 2.68."},
        {"12,50", extra, std::nullopt, x + " must be an amount in dollars and cents." + comma_rule},
        {"1e3", extra, std::nullopt,
         x + " must be written out in digits, like 1500.00, without an exponent."},
        {"1.5E+3", extra, std::nullopt,
         x + " must be written out in digits, like 1500.00, without an exponent."},
        {"+500", extra, std::nullopt, x + " must be typed without a plus sign."},
        {arabic, extra, std::nullopt, x + " must be typed with the digits 0 to 9, like 1,234.50."},
        {digits400, extra, std::nullopt, x + " has more digits than any amount."},
        {"10000000", extra, std::nullopt, x + " must be at most $9,999,999.99."},
        {"$22.50", rate, 22.5, ""},
        {"1,000.50", rate, 1000.5, ""},
        {"22.1234", rate, 22.1234, ""},
        {"22.12345", rate, std::nullopt, nr + " can have at most 4 decimal places (like 15.1250)."},
        {"+500", rate, std::nullopt, nr + " must be typed without a plus sign."},
        {"-0", rate, std::nullopt, nr + " must be 0 or more, without a minus sign."},
        {"1.5E+3", rate, std::nullopt,
         nr + " must be written out in digits, like 1500.00, without an exponent."},
        {arabic, rate, std::nullopt, nr + " must be typed with the digits 0 to 9, like 18.50."},
        {digits400, rate, std::nullopt, nr + " has more digits than any amount."},
        {"12,50", rate, std::nullopt, nr + " must be a rate in dollars an hour." + comma_rule},
    };
    for (const auto& c : cases) {
        const BoxRead r =
            read_box(web::parse_query("x=" + web::url_quote(c.typed)), "x", c.box, dflt);
        EXPECT_EQ(r.value, c.value) << c.typed;
        EXPECT_EQ(r.error, c.error) << c.typed;
    }
    EXPECT_EQ(read_box(web::parse_query("y=3"), "x", extra, dflt).value, dflt) << "absent";
}

TEST(CalcRows, PaycheckRowsInOrderWithOptionalTaxesAndDeductions) {
    engine::PayLine line;
    line.gross = 1500;
    line.fit = 120.5;
    line.ss = 93;
    line.medicare = 21.75;
    line.mi_tax = 55.1;
    line.net = 1192.15;
    const json detail = {{"deductions",
                          {{{"name", "Dental"}, {"amount", 12.5}},
                           {{"name", ""}, {"amount", 5}},
                           {{"name", "Union"}, {"amount", 0}}}}};
    const std::vector<PaycheckRow> want = {{"Gross pay", 1500, "gross"},
                                           {"Federal income tax", -120.5, "tax"},
                                           {"Social Security", -93, "tax"},
                                           {"Medicare", -21.75, "tax"},
                                           {"Michigan income tax", -55.1, "tax"},
                                           {"Dental", -12.5, "ded"},
                                           {"Deduction", -5, "ded"},
                                           {"Take-home pay", 1192.15, "net"}};
    EXPECT_EQ(rows(line, detail), want);

    // Additional Medicare and city tax show when there are any; zero taxes still show.
    engine::PayLine high;
    high.gross = 300000;
    high.addl_medicare = 900;
    high.city_tax = 12.34;
    high.net = 1;
    const auto r = rows(high, json::object());
    std::vector<std::string> labels;
    for (const auto& x : r)
        labels.push_back(x.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Gross pay", "Federal income tax", "Social Security",
                                        "Medicare", "Additional Medicare", "Michigan income tax",
                                        "City income tax", "Take-home pay"}));
    EXPECT_EQ(r[4].amount, -900);
    EXPECT_EQ(r[6].amount, -12.34);
    EXPECT_EQ(r[1].amount, 0);
}

TEST(CalcWarnings, FirstSixLeavingOutTheMissingTableOfThePayDatesYear) {
    const Date pay = dates::parse_date("2027-01-08");
    json w = json::array({"No 2027 tax table is installed; the 2026 table was used."});
    for (int i = 1; i <= 9; ++i)
        w.push_back("Warning " + std::to_string(i));
    w.push_back("No 2026 tax table: another year's words stay.");
    EXPECT_EQ(shown_warnings({{"warnings", w}}, pay),
              (std::vector<std::string>{"Warning 1", "Warning 2", "Warning 3", "Warning 4",
                                        "Warning 5", "Warning 6"}));
    // What would stop the check on a payroll shows first, however many come before it.
    json many = w;
    many.push_back("Net pay would be -$1.00: the taxes are more than the pay.");
    const json stopped = {{"warnings", many},
                          {"block", "Net pay would be -$1.00: the taxes are more than the pay."}};
    EXPECT_EQ(shown_warnings(stopped, pay),
              (std::vector<std::string>{"Net pay would be -$1.00: the taxes are more than the pay.",
                                        "Warning 1", "Warning 2", "Warning 3", "Warning 4",
                                        "Warning 5"}));
    const json three = {{"warnings", {"No 2026 tax table here", "a", "No 2027 tax table"}}};
    EXPECT_EQ(shown_warnings(three, pay),
              (std::vector<std::string>{"No 2026 tax table here", "a"}));
    EXPECT_TRUE(shown_warnings(json::object(), pay).empty());
}

// ---------------------------------------------------------------------------------------------
// The page through the real handler.

class CalcPage : public ::testing::Test {
protected:
    testing_views::RealApp app;
    std::int64_t company = 0, ann = 0, bo = 0, cy = 0, di = 0, stranger = 0;

    void SetUp() override {
        const std::string today = local_time::now("%Y-%m-%d");
        const std::string yesterday = dates::iso(dates::parse_date(today) - std::chrono::days{1});
        auto c = db::connect(app.db_path);
        c.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day) VALUES "
                  "('Acme Bakery', 'biweekly', 6)");
        company = c.last_insert_rowid();
        c.execute("INSERT INTO companies (name) VALUES ('Other Co')");
        const std::int64_t other = c.last_insert_rowid();
        c.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                  {std::string(setting_keys::CURRENT_COMPANY_ID), std::to_string(company)});
        ann = insert(c, company, "Ann", "Able", "", {});
        bo = insert(c, company, "Bo", "Zane", "", {});
        cy = insert(c, company, "Cy", "Cole", today, {});
        di = insert(c, company, "Di", "Dunn", "", {{"active", std::int64_t{0}}});
        insert(c, company, "Ed", "Early", yesterday, {});
        insert(c, company, "Flo", "Fern", "2020-01-01", {});
        stranger = insert(c, other, "Sam", "Stone", "", {});
        (void)bo;
        // The last payroll fixes the next period whatever today is: March 1 - 14, paid March 20.
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "pay_group_id) VALUES (?, '2026-02-15', '2026-02-28', '2026-03-06', 0)",
                  {company});
        c.commit();
    }

    // An employee paid 20.00 an hour, 40 hours a week, single, one Michigan exemption.
    static std::int64_t insert(db::Connection& c, std::int64_t co, const char* first,
                               const char* last, const std::string& term,
                               std::vector<std::pair<std::string, db::Value>> more) {
        std::string cols = "company_id, first_name, last_name, ssn, pay_type, hourly_rate, "
                           "w4_version, filing_status, mi_exemptions, scheduled_hours_week, "
                           "term_date";
        std::string marks = "?, ?, ?, ?, 'hourly', 20, '2020', 'single', 1, 40, ?";
        db::Params p{co, std::string(first), std::string(last),
                     fieldcrypt::seal(c, db::Value(std::string("123-45-6789"))), term};
        for (auto& [k, v] : more) {
            cols += ", " + k;
            marks += ", ?";
            p.push_back(v);
        }
        c.execute("INSERT INTO employees (" + cols + ") VALUES (" + marks + ")", p);
        return c.last_insert_rowid();
    }

    testing_frame::Reply get(const std::string& query) {
        auto b = app.as();
        auto r = b.get("/calculator/" + query);
        EXPECT_EQ(r.status, 200) << query << "\n" << r.body.substr(0, 3000);
        EXPECT_TRUE(app.flashes(b).empty()) << query;
        return r;
    }
    std::string id(std::int64_t x) { return std::to_string(x); }
};

TEST_F(CalcPage, ListsTodaysEmployeesAndOpensTheFirstWithUsualHours) {
    const std::string body = get("").body;
    // Active and not terminated before today, by last name: Able, Cole (terminated today), Zane.
    const auto a = body.find(">Ann Able<"), c = body.find(">Cy Cole<"), z = body.find(">Bo Zane<");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(a, c);
    EXPECT_LT(c, z);
    EXPECT_FALSE(has(body, "Dunn"));
    EXPECT_FALSE(has(body, "Early"));
    EXPECT_FALSE(has(body, "Fern"));
    EXPECT_FALSE(has(body, "Stone"));
    EXPECT_TRUE(has(body, "value=\"" + id(ann) + "\" selected"));
    // Two boxes for a biweekly period, each with the usual 40 hours.
    EXPECT_TRUE(has(body, "name=\"wk_0\" value=\"40\""));
    EXPECT_TRUE(has(body, "name=\"wk_1\" value=\"40\""));
    EXPECT_FALSE(has(body, "name=\"wk_2\""));
    EXPECT_TRUE(has(body, "03/01-03/07"));
    EXPECT_TRUE(has(body, "03/08-03/14"));
    EXPECT_FALSE(has(body, "id=\"calc-result\""));
    EXPECT_FALSE(has(body, "123-45-6789"));
}

TEST_F(CalcPage, WhatIfPaycheckWithARaiseSideBySide) {
    // Worked by hand: 40 + 38 hours at 20.00 = 1,560.00: federal 103.35, social security 96.72,
    // Medicare 22.62, Michigan 56.82, take-home 1,280.49. At 22.50 = 1,755.00: federal 126.75,
    // social security 108.81, Medicare 25.45, Michigan 65.11, take-home 1,428.88.
    const std::string body =
        get("?emp=" + id(ann) + "&go=check&wk_0=40&wk_1=38&new_rate=%2422.50").body;
    for (const char* figure :
         {"$1,560.00", "-$103.35", "-$96.72", "-$22.62", "-$56.82", "$1,280.49", "$1,755.00",
          "-$126.75", "-$108.81", "-$25.45", "-$65.11", "$1,428.88", "Hourly rate $22.50"})
        EXPECT_TRUE(has(body, figure)) << figure;
    EXPECT_FALSE(has(body, "Additional Medicare"));
    EXPECT_FALSE(has(body, "City income tax"));
    // What was typed stays in the boxes.
    EXPECT_TRUE(has(body, "name=\"wk_1\" value=\"38\""));
    EXPECT_TRUE(has(body, "name=\"new_rate\" value=\"$22.50\""));
}

TEST_F(CalcPage, BlankBoxTakesTheUsualHoursAndZeroStaysZero) {
    const std::string body = get("?emp=" + id(ann) + "&go=check&wk_0=&wk_1=0").body;
    // 40 hours at 20.00 = 800.00 (week 2 typed as 0); no change asked: one paycheck.
    EXPECT_TRUE(has(body, "$800.00"));
    EXPECT_TRUE(has(body, "name=\"wk_0\" value=\"40\""));
    EXPECT_TRUE(has(body, "name=\"wk_1\" value=\"0\""));
    EXPECT_EQ(body.find("<caption>With"), std::string::npos);
}

TEST_F(CalcPage, BonusCalculatorRefusalsShowOnThePage) {
    const std::string refusal = "Type the take-home amount you want the employee to get (more "
                                "than $0).";
    for (const char* th : {"", "0"}) {
        const std::string body =
            get("?emp=" + id(ann) + "&mode=bonus&go=bonus&take_home=" + th).body;
        EXPECT_TRUE(has(body, escaped(refusal))) << th;
        EXPECT_FALSE(has(body, "id=\"calc-bonus\"")) << th;
        // The rest of the page shows as usual.
        EXPECT_TRUE(has(body, "name=\"take_home\"")) << th;
    }
}

// A box that doesn't read, or reads more than its box holds, is refused beside itself with what
// was typed, saying why; the other boxes keep theirs and nothing is figured.
TEST_F(CalcPage, AnUnreadableBoxIsRefusedBesideItAndNothingIsFigured) {
    struct Case {
        std::string query, box, typed, sentence;
    };
    const std::vector<Case> cases = {
        {"&wk_1=abc&bonus=100", "wk_1", "abc",
         "Hours worked 03/08-03/14: type a number of hours from 0 to 168."},
        // once figured as 1,500 hours, $50,175.00 gross, without a word
        {"&wk_1=1.5E%2B3&bonus=100", "wk_1", "1.5E+3",
         "Hours worked 03/08-03/14: type a number of hours from 0 to 168."},
        {"&wk_1=38&sick=8h&bonus=100", "sick", "8h",
         "Sick hours used: type a number of hours from 0 to 8,784."},
        {"&wk_1=38&vacation=1e7&bonus=100", "vacation", "1e7",
         "Vacation hours used: type a number of hours from 0 to 8,784."},
        {"&wk_1=38&bonus=10%2C000%2C000", "bonus", "10,000,000",
         "Bonus must be at most $9,999,999.99."},
        {"&wk_1=38&new_rate=22%2C5&bonus=100", "new_rate", "22,5",
         "New hourly rate must be a rate in dollars an hour. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50."},
        {"&wk_1=38&new_extra_fit=lots&bonus=100", "new_extra_fit", "lots",
         "Extra federal withholding per check must be an amount in dollars and cents, like "
         "1,234.50."},
        // once figured as $0.00 without a word
        {"&wk_1=38&new_extra_fit=-5&bonus=100", "new_extra_fit", "-5",
         "Extra federal withholding per check must be 0 or more, without a minus sign."},
    };
    for (const auto& c : cases) {
        const std::string body = get("?emp=" + id(ann) + "&go=check&wk_0=40" + c.query).body;
        const std::string said = escaped(c.sentence);
        const auto box = body.find("name=\"" + c.box + "\" value=\"" + escaped(c.typed) + "\"");
        const auto at = body.find("<small class=\"field-error\" id=\"e_" + c.box + "\">" + said);
        ASSERT_NE(box, std::string::npos) << c.query << " keeps what was typed";
        ASSERT_NE(at, std::string::npos) << c.query;
        EXPECT_LT(box, at) << "the sentence right after its box";
        EXPECT_GT(body.find("<input", box), at) << "no other box between";
        EXPECT_TRUE(has(body, "aria-describedby=\"e_" + c.box + "\"")) << c.query;
        EXPECT_EQ(body.find("field-error"), body.rfind("field-error")) << "one sentence";
        EXPECT_FALSE(has(body, "id=\"calc-result\"")) << c.query << " figures nothing";
        EXPECT_TRUE(has(body, "name=\"wk_0\" value=\"40\"")) << c.query;
        if (c.box != "bonus") {
            EXPECT_TRUE(has(body, "name=\"bonus\" value=\"100\"")) << c.query;
        }
    }
    const std::string body = get("?emp=" + id(ann) + "&mode=bonus&go=bonus&take_home=abc").body;
    EXPECT_TRUE(has(body, escaped("Take-home pay you want them to get must be an amount in "
                                  "dollars and cents, like 1,234.50.")));
    EXPECT_TRUE(has(body, "name=\"take_home\" value=\"abc\""));
    EXPECT_FALSE(has(body, "id=\"calc-bonus\""));
}

// A take-home pay below zero is said in words that fit the check, as the payroll says it:
// Gus, single, 20.00 an hour, with 72,000.00 of other income on his W-4's Step 4(a), works 2.5
// hours. Worked by hand (every two weeks, 26 a year): 50.00 x 26 = 1,300.00 + 72,000.00 -
// 8,600.00 = 64,700.00; 5,800.00 + 22% x 6,800.00 = 7,296.00 a year, 280.62 a check; social
// security 3.10, Medicare 0.73, Michigan 0.00 (the 223.08 exemption is more than the pay): take-
// home 50.00 - 284.45 = -234.45 (once shown without a word that named the check). At 40 + 40
// hours the check is 797.46 (federal 621.62, social security 99.20, Medicare 23.20, Michigan
// 4.25% x 1,376.92 = 58.52); the changed rate of 0.50 makes it 40.00: federal 64,440.00 a year,
// 5,800.00 + 22% x 6,540.00 = 7,238.80, 278.42 a check; 2.48 and 0.58: -241.48, said beside it.
TEST_F(CalcPage, ATakeHomePayBelowZeroIsSaidForTheCheckItIs) {
    auto c = db::connect(app.db_path);
    const std::int64_t gus = insert(c, company, "Gus", "Gray", "", {{"step4a", 72000.0}});
    c.commit();
    const std::string short_now = "Net pay would be -$234.45: the taxes are more than the pay. "
                                  "Lower the W-4's Step 4(a) other income ($72,000.00) for this "
                                  "employee.";
    std::string body = get("?emp=" + id(gus) + "&go=check&wk_0=2.5&wk_1=0").body;
    for (const char* figure : {"$50.00", "-$280.62", "-$3.10", "-$0.73", "-$234.45"})
        EXPECT_TRUE(has(body, figure)) << figure;
    EXPECT_TRUE(has(body, "<li>" + escaped(short_now) + "</li>")) << body;
    EXPECT_FALSE(has(body, "401(k)"));
    EXPECT_FALSE(has(body, "before finishing"));

    body = get("?emp=" + id(gus) + "&go=check&wk_0=40&wk_1=40&new_rate=0.50").body;
    for (const char* figure : {"$797.46", "-$621.62", "-$58.52", "$40.00", "-$278.42", "-$241.48"})
        EXPECT_TRUE(has(body, figure)) << figure;
    EXPECT_TRUE(has(body, "<li>" +
                              escaped("With the changes: Net pay would be -$241.48: the taxes "
                                      "are more than the pay. Lower the W-4's Step 4(a) other "
                                      "income ($72,000.00) for this employee.") +
                              "</li>"))
        << body;
}

TEST_F(CalcPage, BonusForATakeHomeAmount) {
    const std::string body = get("?emp=" + id(ann) + "&mode=bonus&go=bonus&take_home=500").body;
    EXPECT_TRUE(has(body, "id=\"calc-bonus\""));
    EXPECT_TRUE(has(body, "Bonus of $"));
    EXPECT_TRUE(has(body, "Take-home pay"));
    EXPECT_TRUE(has(body, "$500.0")); // the net: 500.00 or a cent or so above it
}

TEST_F(CalcPage, ModeBonusWithoutGoOpensTheBonusFormOnly) {
    const std::string body = get("?emp=" + id(ann) + "&mode=bonus").body;
    EXPECT_TRUE(has(body, "name=\"take_home\""));
    EXPECT_FALSE(has(body, "name=\"wk_0\""));
    EXPECT_FALSE(has(body, "id=\"calc-bonus\""));
}

TEST_F(CalcPage, EmployeeOutsideTheListChoosesNobody) {
    for (std::int64_t who : {di, stranger, std::int64_t{99999}}) {
        const std::string body = get("?emp=" + id(who) + "&go=check&wk_0=40").body;
        EXPECT_FALSE(has(body, "name=\"wk_0\"")) << who;
        EXPECT_FALSE(has(body, "id=\"calc-result\"")) << who;
        EXPECT_FALSE(has(main_of(body), " selected")) << who;
    }
    // 0 or text that is no whole number chooses the first of the list.
    for (const char* e : {"0", "abc", "1.5"})
        EXPECT_TRUE(has(get(std::string("?emp=") + e).body, "value=\"" + id(ann) + "\" selected"))
            << e;
    // Terminated today: still listed and chosen.
    EXPECT_TRUE(has(get("?emp=" + id(cy)).body, "value=\"" + id(cy) + "\" selected"));
}

TEST_F(CalcPage, BoxesFollowThePayGroupsScheduleAndThePayType) {
    std::int64_t wes = 0, sue = 0, eve = 0;
    {
        auto c = db::connect(app.db_path);
        c.execute("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, 'Shop', "
                  "'weekly')",
                  {company});
        const std::int64_t weekly = c.last_insert_rowid();
        c.execute("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, 'Office', "
                  "'semimonthly')",
                  {company});
        const std::int64_t semi = c.last_insert_rowid();
        wes = insert(c, company, "Wes", "West", "", {{"pay_group_id", weekly}});
        sue = insert(c, company, "Sue", "Semple", "", {{"pay_group_id", semi}});
        eve = insert(c, company, "Eve", "Exley", "", {});
        c.execute("UPDATE employees SET pay_type='salary_exempt', salary_per_period=2500 WHERE "
                  "id=?",
                  {eve});
        // The office's last payroll: its next is March 1 - 15, cut at Sundays into 3 pieces.
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "pay_group_id) VALUES (?, '2026-02-16', '2026-02-28', '2026-03-05', ?)",
                  {company, semi});
        c.commit();
    }
    // Weekly: one box; a second one sent is not read (10 hours at 20.00).
    std::string body = get("?emp=" + id(wes) + "&go=check&wk_0=10&wk_1=30").body;
    EXPECT_TRUE(has(body, "name=\"wk_0\" value=\"10\""));
    EXPECT_FALSE(has(body, "name=\"wk_1\""));
    EXPECT_TRUE(has(body, "Gross pay</td><td class=\"money\">$200.00"));

    // Semimonthly: a box per workweek piece, the usual 40 hours on the weekdays of each.
    body = get("?emp=" + id(sue)).body;
    EXPECT_TRUE(has(body, "03/01-03/07"));
    EXPECT_TRUE(has(body, "03/08-03/14"));
    EXPECT_TRUE(has(body, "<span class=\"box-label\">03/15</span>"));
    EXPECT_TRUE(has(body, "name=\"wk_0\" value=\"40\""));
    EXPECT_TRUE(has(body, "name=\"wk_1\" value=\"40\""));
    EXPECT_TRUE(has(body, "name=\"wk_2\" value=\"0\""));
    // 40 + 40 + 16.5 hours at 20.00.
    body = get("?emp=" + id(sue) + "&go=check&wk_2=16.5").body;
    EXPECT_TRUE(has(body, "Gross pay</td><td class=\"money\">$1,930.00")) << body;

    // Salaried exempt: no usual hours, and a new salary in place of a new rate.
    body = get("?emp=" + id(eve) + "&go=check&new_salary=2%2C600").body;
    EXPECT_TRUE(has(body, "name=\"wk_0\" value=\"0\""));
    EXPECT_TRUE(has(body, "name=\"new_salary\""));
    EXPECT_FALSE(has(body, "name=\"new_rate\""));
    EXPECT_TRUE(has(body, "Gross pay</td><td class=\"money\">$2,500.00"));
    EXPECT_TRUE(has(body, "Gross pay</td><td class=\"money\">$2,600.00"));
    EXPECT_TRUE(has(body, "Salary per paycheck $2,600.00"));
}

TEST_F(CalcPage, WithoutACompanyTheCompaniesPageIsNext) {
    {
        auto c = db::connect(app.db_path);
        c.execute("DELETE FROM companies");
        c.commit();
    }
    auto b = app.as();
    const auto r = b.get("/calculator/");
    EXPECT_EQ(r.status, 302);
    const auto f = app.flashes(b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "Create a company first.");
    EXPECT_EQ(f[0].second, "warning");
}

} // namespace
} // namespace tw::views::calc_views

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/clock.hpp"
#include "engine/base/bank_days.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/vocabulary.hpp"
#include "rows.hpp"
#include "support/test_db.hpp"
#include "taxes/formulas/w4.hpp"

using json = nlohmann::ordered_json;
namespace en = tw::engine;
using en::Date;
using en::iso;
using en::parse_date;

namespace {

en::Company company(const char* text) {
    return en::read_company(row(text));
}

std::optional<en::LastRun> last_run(const char* text) {
    if (std::string(text) == "null")
        return std::nullopt;
    return en::read_last_run(row(text));
}

std::string period_text(const std::tuple<Date, Date, Date>& p) {
    return iso(std::get<0>(p)) + " " + iso(std::get<1>(p)) + " " + iso(std::get<2>(p));
}

std::string pieces_text(const std::vector<en::Piece>& ps) {
    std::string out;
    for (const auto& [a, b] : ps)
        out += (out.empty() ? "" : ",") + iso(a).substr(5) + "/" + iso(b).substr(5);
    return out;
}

} // namespace

TEST(EngineVocabulary, FrequenciesAndLists) {
    ASSERT_EQ(en::FREQUENCIES.size(), 4u);
    EXPECT_STREQ(en::FREQUENCIES[1].key, "biweekly");
    EXPECT_EQ(en::FREQ_PERIODS().at("weekly"), 52);
    EXPECT_EQ(en::FREQ_PERIODS().at("semimonthly"), 24);
    EXPECT_EQ(en::FREQ_LABELS().at("monthly"), "Once a month (12 a year)");
    EXPECT_EQ(en::FREQ_LABEL().at("biweekly"), "Biweekly");
    EXPECT_EQ(en::RUN_TYPES.size(), 2u);
    EXPECT_EQ(en::YTD_FIELDS.size(), 10u);
    EXPECT_EQ(en::WAGE_LIMIT_FIELDS[1], "ss");
    EXPECT_EQ(json::parse(en::EXPIRED_W4).size(), 11u);
    // the W-4 used after an exemption expires: a 2020 form, single, nothing claimed
    auto expired = tw::taxcalc::read_w4(json::parse(en::EXPIRED_W4));
    EXPECT_EQ(expired.form, tw::taxcalc::W4Form::y2020);
    EXPECT_EQ(expired.filing_status, tw::taxtables::FilingStatus::single);
    EXPECT_EQ(expired.children, 0);
    EXPECT_FALSE(expired.fit_exempt);
    EXPECT_EQ(expired.fit_extra_pct, 0.0);
    EXPECT_THROW(throw en::AlreadyFinalizing("This payroll is already finalized."), tw::UserError);
}

TEST(PaySchedule, MonthEndsAndLeapYears) {
    EXPECT_EQ(iso(en::month_end(parse_date("2028-02-10"))), "2028-02-29");
    EXPECT_EQ(iso(en::month_end(parse_date("2026-02-01"))), "2026-02-28");
    EXPECT_EQ(iso(en::month_end(parse_date("2000-02-29"))), "2000-02-29");
    EXPECT_EQ(iso(en::month_end(parse_date("2100-02-03"))), "2100-02-28");
    EXPECT_EQ(iso(en::month_end(parse_date("2026-04-30"))), "2026-04-30");
    EXPECT_EQ(iso(en::month_end(parse_date("2026-12-05"))), "2026-12-31");
    EXPECT_THROW(parse_date("2026-02-29"), std::invalid_argument);
    EXPECT_THROW(parse_date("2026-2-1"), std::invalid_argument);
    EXPECT_EQ(en::weekday(parse_date("2026-11-16")), 0);
    EXPECT_EQ(en::weekday(parse_date("2026-11-15")), 6);
}

TEST(PaySchedule, PeriodPaidOnAPayday) {
    struct Case {
        const char* company;
        const char* payday;
        const char* freq;
        const char* want;
    };
    const Case cases[] = {
        {R"({"workweek_start_day": 0})", "2026-11-16", "weekly", "2026-11-09 2026-11-15"},
        {R"({"workweek_start_day": 0, "pay_in_arrears": 1})", "2026-11-16", "weekly",
         "2026-11-02 2026-11-08"},
        {R"({"workweek_start_day": 6})", "2026-11-13", "biweekly", "2026-10-25 2026-11-07"},
        {R"({"workweek_start_day": 6})", "2026-02-28", "weekly", "2026-02-22 2026-02-28"},
        {R"({"workweek_start_day": ""})", "2026-03-06", "weekly", "2026-02-23 2026-03-01"},
        // across the leap day and a month end
        {R"({"workweek_start_day": 0})", "2028-03-03", "biweekly", "2028-02-14 2028-02-27"},
        // across the start and the end of daylight-saving time (2026-03-08, 2026-11-01)
        {R"({"workweek_start_day": 6})", "2026-03-13", "weekly", "2026-03-01 2026-03-07"},
        {R"({"workweek_start_day": 6})", "2026-03-20", "weekly", "2026-03-08 2026-03-14"},
        {R"({"workweek_start_day": 3})", "2026-11-05", "biweekly", "2026-10-22 2026-11-04"},
    };
    for (const auto& c : cases) {
        auto p =
            en::period_for_payday(company(c.company), parse_date(c.payday), std::string(c.freq));
        ASSERT_TRUE(p) << c.payday;
        EXPECT_EQ(iso(p->first) + " " + iso(p->second), c.want) << c.company << " " << c.payday;
        EXPECT_EQ((p->second - p->first).count() + 1, std::string(c.freq) == "weekly" ? 7 : 14);
    }
    EXPECT_FALSE(en::period_for_payday(company(R"({"pay_frequency": "semimonthly"})"),
                                       parse_date("2026-03-05")));
    EXPECT_FALSE(
        en::period_for_payday(company("{}"), parse_date("2026-03-05"), std::string("monthly")));
    EXPECT_TRUE(
        en::period_for_payday(company(R"({"pay_frequency": ""})"), parse_date("2026-03-05")));
    // a weekday stored as something other than a whole number is a fault of the data
    EXPECT_THROW(company(R"({"workweek_start_day": "x"})"), std::invalid_argument);
    EXPECT_THROW(company(R"({"payday_day": 2.5})"), std::invalid_argument);
    EXPECT_EQ(company(R"({"payday_day": "4"})").payday_day, 4);
    EXPECT_FALSE(company(R"({"payday_day": null, "workweek_start_day": ""})").workweek_start_day);
    EXPECT_THROW(company(R"({"workweek_start_day": "99999999999"})"), std::invalid_argument);
    EXPECT_THROW(company(R"({"workweek_start_day": "99999999999999999999999"})"),
                 std::invalid_argument);
}

TEST(PaySchedule, NextPayday) {
    Date fri = parse_date("2026-01-09");
    EXPECT_EQ(iso(en::next_payday(company(R"({"payday_day": 0})"), fri, std::string("weekly"))),
              "2026-01-12");
    EXPECT_EQ(iso(en::next_payday(company(R"({"payday_day": 0})"), fri, std::string("biweekly"))),
              "2026-01-19");
    EXPECT_EQ(iso(en::next_payday(company(R"({"payday_day": ""})"), fri, std::string("biweekly"))),
              "2026-01-23");
    EXPECT_EQ(iso(en::next_payday(company("{}"), fri)), "2026-01-16");
    EXPECT_EQ(iso(en::next_payday(company("{}"), parse_date("2028-02-25"))), "2028-03-03");
    EXPECT_EQ(iso(en::next_payday(company(R"({"payday_day": 4})"), parse_date("2026-12-25"),
                                  std::string("biweekly"))),
              "2027-01-08");
}

TEST(PaySchedule, NextPeriodForEveryFrequency) {
    struct Case {
        const char* company;
        const char* last;
        const char* today;
        const char* want;
    };
    const Case cases[] = {
        {R"({"pay_frequency": "weekly", "payday_day": 2, "workweek_start_day": 6})", "null",
         "2026-03-04", "2026-02-22 2026-02-28 2026-03-04"},
        {R"({"pay_frequency": "biweekly", "payday_day": 4, "workweek_start_day": 6, "pay_in_arrears": 1})",
         "null", "2026-03-04", "2026-02-01 2026-02-14 2026-03-06"},
        {R"({"pay_frequency": "weekly", "payday_day": null, "workweek_start_day": ""})", "null",
         "2026-03-04", "2026-02-23 2026-03-01 2026-03-06"},
        {R"({"pay_frequency": "biweekly", "workweek_start_day": 6})", "null", "2026-03-04",
         "2026-02-22 2026-03-07 2026-03-12"},
        {R"({"pay_frequency": "semimonthly"})", "null", "2026-02-10",
         "2026-01-16 2026-01-31 2026-02-05"},
        {R"({"pay_frequency": "semimonthly"})", "null", "2026-02-15",
         "2026-01-16 2026-01-31 2026-02-05"},
        {R"({"pay_frequency": "semimonthly"})", "null", "2026-02-16",
         "2026-02-01 2026-02-15 2026-02-20"},
        {R"({"pay_frequency": "semimonthly"})", "null", "2026-01-03",
         "2025-12-16 2025-12-31 2026-01-05"},
        {R"({"pay_frequency": "semimonthly"})",
         R"({"period_end": "2026-02-15", "pay_date": "2026-02-20"})", "2026-03-30",
         "2026-02-16 2026-02-28 2026-03-05"},
        {R"({"pay_frequency": "semimonthly"})",
         R"({"period_end": "2026-02-28", "pay_date": "2026-03-05"})", "2026-03-30",
         "2026-03-01 2026-03-15 2026-03-20"},
        {R"({"pay_frequency": "semimonthly"})",
         R"({"period_end": "2028-02-15", "pay_date": "2028-02-15"})", "2026-03-30",
         "2028-02-16 2028-02-29 2028-02-29"},
        {R"({"pay_frequency": "semimonthly"})",
         R"({"period_end": "2026-02-10", "pay_date": "2026-02-12"})", "2026-03-30",
         "2026-02-11 2026-02-15 2026-02-17"},
        {R"({"pay_frequency": "monthly"})", "null", "2026-03-01",
         "2026-02-01 2026-02-28 2026-03-05"},
        {R"({"pay_frequency": "monthly"})", "null", "2026-01-20",
         "2025-12-01 2025-12-31 2026-01-05"},
        {R"({"pay_frequency": "monthly"})",
         R"({"period_end": "2028-01-31", "pay_date": "2028-01-30"})", "2026-03-30",
         "2028-02-01 2028-02-29 2028-02-29"},
        {R"({"pay_frequency": "quarterly"})", "null", "2026-03-01",
         "2026-02-01 2026-02-28 2026-03-05"},
        {R"({"pay_frequency": "weekly", "workweek_start_day": 6})",
         R"({"period_end": "2026-03-07", "pay_date": "2026-03-13"})", "2026-03-30",
         "2026-03-08 2026-03-14 2026-03-20"},
        {R"({"pay_frequency": "biweekly", "workweek_start_day": 6})",
         R"({"period_end": "2026-10-31", "pay_date": "2026-11-06"})", "2026-03-30",
         "2026-11-01 2026-11-14 2026-11-20"},
    };
    for (const auto& c : cases) {
        auto p = en::next_period(company(c.company), last_run(c.last), parse_date(c.today));
        EXPECT_EQ(period_text(p), c.want) << c.company << " " << c.last << " " << c.today;
    }
}

TEST(PaySchedule, TodayIsTheLocalCalendarDateWhateverTheZone) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    for (const char* zone : {"America/Detroit", "UTC", "Pacific/Kiritimati"}) {
        setenv("TZ", zone, 1);
        tzset();
        std::time_t now = tw::clock::seconds_now();
        std::tm tm{};
        localtime_r(&now, &tm);
        char buf[16];
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
        EXPECT_EQ(iso(en::local_today()), buf) << zone;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(WorkweekPieces, SegmentsByFrequency) {
    auto weekly = company(R"({"pay_frequency": "weekly"})");
    auto biweekly = company(R"({"pay_frequency": "biweekly"})");
    auto semi = company(R"({"pay_frequency": "semimonthly"})");
    auto monthly = company(R"({"pay_frequency": "monthly"})");
    auto seg = [](const en::Company& c, const char* a, const char* b, int start) {
        return pieces_text(en::period_segments(c, parse_date(a), parse_date(b), start));
    };
    EXPECT_EQ(seg(weekly, "2026-02-02", "2026-02-08", 6), "02-02/02-08");
    EXPECT_EQ(seg(biweekly, "2026-02-02", "2026-02-15", 6), "02-02/02-08,02-09/02-15");
    EXPECT_EQ(seg(biweekly, "2026-02-02", "2026-02-06", 6), "02-02/02-06");
    EXPECT_EQ(seg(semi, "2026-02-01", "2026-02-15", 6), "02-01/02-07,02-08/02-14,02-15/02-15");
    EXPECT_EQ(seg(semi, "2026-02-16", "2026-02-28", 6), "02-16/02-21,02-22/02-28");
    EXPECT_EQ(seg(monthly, "2026-02-01", "2026-02-28", 0),
              "02-01/02-01,02-02/02-08,02-09/02-15,02-16/02-22,02-23/02-28");
    // leap February, and March across the daylight-saving change on Sunday 2026-03-08
    EXPECT_EQ(seg(semi, "2028-02-16", "2028-02-29", 0), "02-16/02-20,02-21/02-27,02-28/02-29");
    EXPECT_EQ(seg(semi, "2026-03-01", "2026-03-15", 6), "03-01/03-07,03-08/03-14,03-15/03-15");
    EXPECT_EQ(seg(monthly, "2026-02-10", "2026-02-01", 0), "02-10/02-01");
    EXPECT_EQ(seg(company("{}"), "2026-02-01", "2026-02-15", 0), "02-01/02-15");
}

TEST(WorkweekPieces, HoursShareByWorkdays) {
    const std::set<int> mon_fri{0, 1, 2, 3, 4};
    auto wp = [&](const char* c, const char* a, const char* b, double per_week, int start,
                  std::optional<Date> lo = std::nullopt, std::optional<Date> hi = std::nullopt,
                  std::set<int> days = {0, 1, 2, 3, 4}) {
        return en::week_pieces(company(c), days, parse_date(a), parse_date(b), per_week, start, lo,
                               hi);
    };
    using V = std::vector<double>;
    EXPECT_EQ(wp(R"({"pay_frequency": "weekly"})", "2026-02-02", "2026-02-08", 40, 6), V{40.0});
    EXPECT_EQ(wp(R"({"pay_frequency": "weekly"})", "2026-02-02", "2026-02-08", 40, 6,
                 parse_date("2026-02-04")),
              V{24.0});
    EXPECT_EQ(wp(R"({"pay_frequency": "biweekly"})", "2026-02-02", "2026-02-15", 40, 6,
                 std::nullopt, parse_date("2026-02-10")),
              (V{40.0, 16.0}));
    EXPECT_EQ(wp(R"({"pay_frequency": "semimonthly"})", "2026-02-01", "2026-02-15", 40, 6),
              (V{40.0, 40.0, 0.0}));
    EXPECT_EQ(wp(R"({"pay_frequency": "semimonthly"})", "2026-02-16", "2026-02-28", 40, 6),
              (V{40.0, 40.0}));
    EXPECT_EQ(wp(R"({"pay_frequency": "monthly"})", "2026-02-01", "2026-02-28", 25, 0, std::nullopt,
                 std::nullopt, {0, 1, 2}),
              (V{0.0, 25.0, 25.0, 25.0, 25.0}));
    EXPECT_EQ(wp(R"({"pay_frequency": "semimonthly"})", "2026-02-01", "2026-02-15", 40, 6,
                 std::nullopt, std::nullopt, {}),
              (V{40.0, 40.0, 0.0}));
    EXPECT_EQ(wp(R"({"pay_frequency": "weekly"})", "2026-02-02", "2026-02-08", 0, 6), V{0.0});
    // 37.5 / 5 = 7.5 a day: Wed 02-16 to Sun 02-20 has 3 workdays -> 22.5; a full week -> 37.5;
    // the leap-day piece Mon 02-28 and Tue 02-29 -> 15.0
    EXPECT_EQ(wp(R"({"pay_frequency": "semimonthly"})", "2028-02-16", "2028-02-29", 37.5, 0),
              (V{22.5, 37.5, 15.0}));
    // 32 hours over 3 workdays = 10.6667 a day; one workday in the piece rounds to 10.67
    EXPECT_EQ(wp(R"({"pay_frequency": "semimonthly"})", "2026-02-16", "2026-02-28", 32, 6,
                 parse_date("2026-02-20"), std::nullopt, {0, 2, 4}),
              (V{10.67, 32.0}));
    // a weekly period typed longer than 7 days is one piece with the full week
    EXPECT_EQ(wp(R"({"pay_frequency": "weekly"})", "2026-02-02", "2026-02-10", 40, 6), V{40.0});
}

TEST(WorkweekPieces, InputWeeksOfALine) {
    auto semi = company(R"({"pay_frequency": "semimonthly"})");
    auto iw = [](const en::Company& c, const char* input) {
        return json(en::input_weeks(c, en::read_run_input(row(input)))).dump();
    };
    EXPECT_EQ(iw(semi, R"({"week_hours": "[40, \"\", 12.5]", "hours_wk1": 1})"), "[40.0,0.0,12.5]");
    EXPECT_EQ(iw(semi, R"({"week_hours": "[]", "hours_wk1": 30, "hours_wk2": ""})"), "[30.0]");
    EXPECT_EQ(iw(semi, R"({"week_hours": "not json", "hours_wk1": 30, "hours_wk2": 10})"),
              "[40.0]");
    // an entry that is not a number falls back to week 1 + week 2, never stopping the line
    EXPECT_EQ(iw(semi, R"({"week_hours": "[8, \"x\"]", "hours_wk1": 6, "hours_wk2": 2})"), "[8.0]");
    EXPECT_EQ(iw(semi, R"({"week_hours": "[8, [1]]", "hours_wk1": 3})"), "[3.0]");
    EXPECT_EQ(iw(company(R"({"pay_frequency": "monthly"})"),
                 R"({"week_hours": "[8, \"\", 40]", "hours_wk1": 1})"),
              "[8.0,0.0,40.0]");
    // an empty stored week reads as 0 hours
    EXPECT_EQ(
        iw(company(R"({"pay_frequency": "biweekly"})"), R"({"hours_wk1": 30, "hours_wk2": ""})"),
        "[30.0,0.0]");
    EXPECT_EQ(iw(company(R"({"pay_frequency": ""})"), R"({"hours_wk1": 30, "hours_wk2": 5})"),
              "[30.0]");
}

namespace {

// A weekly company without payrolls, for what the schedule learns from the stored ones.
class PayScheduleDb : public tw::testing::EncryptedDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, pay_frequency, workweek_start_day) VALUES "
                      "('Acme', 'weekly', 0)");
        conn_.commit();
        co = conn_.last_insert_rowid();
    }
};

} // namespace

TEST_F(PayScheduleDb, WorkweekDayIsLearnedFromTheFirstFinishedPayroll) {
    auto add = [&](const char* start, const char* status, const char* type) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {co, start, start, start, status, type});
        conn_.commit();
    };
    add("2025-12-31", "final", "imported");
    EXPECT_EQ(en::workweek_day(conn_, co), 0);
    add("2026-03-08", "final", "regular"); // a Sunday
    add("2026-03-01", "draft", "regular");
    EXPECT_EQ(en::workweek_day(conn_, co), 6);
}

namespace {

std::string proposal_text(const en::Proposal& p) {
    return iso(p.period_start) + " " + iso(p.period_end) + " " + iso(p.pay_date);
}

} // namespace

TEST(ProposedPayroll, PeriodsAndPayDatesWorkedByHand) {
    // Weekday numbers: 0 Monday to 6 Sunday. 2027-01-01 is a Friday and a bank holiday;
    // Thanksgiving 2026 is Thursday November 26; Christmas 2027 is a Saturday (the Federal
    // Reserve stays open the Friday before), Christmas 2022 a Sunday (closed Monday the 26th).
    struct Case {
        const char* what;
        const char* company;
        const char* last; // "null": the first payroll
        const char* today;
        const char* want; // period start, period end, pay date
        const char* note;
    };
    const std::vector<Case> cases = {
        {"first weekly, payday Friday January 1: moved to the day before",
         R"({"pay_frequency": "weekly", "payday_day": 4, "workweek_start_day": 6})", "null",
         "2026-12-28", "2026-12-20 2026-12-26 2026-12-31",
         "January 1, 2027 is a bank holiday (New Year's Day), so the pay date is moved to the "
         "business day before: December 31, 2026."},
        {"the same with the business day after",
         R"({"pay_frequency": "weekly", "payday_day": 4, "workweek_start_day": 6,
             "payday_closed_rule": "later"})",
         "null", "2026-12-28", "2026-12-20 2026-12-26 2027-01-04",
         "January 1, 2027 is a bank holiday (New Year's Day), so the pay date is moved to the "
         "business day after: January 4, 2027."},
        {"the same, keeping the date",
         R"({"pay_frequency": "weekly", "payday_day": 4, "workweek_start_day": 6,
             "payday_closed_rule": "keep"})",
         "null", "2026-12-28", "2026-12-20 2026-12-26 2027-01-01",
         "January 1, 2027 is a bank holiday (New Year's Day). The pay date stays, as Company "
         "Setup says, but banks move no money that day, so direct deposits may arrive the next "
         "business day."},
        {"after that payroll paid on the moved date: the week after it, paid the next Friday",
         R"({"pay_frequency": "weekly", "payday_day": 4, "workweek_start_day": 6})",
         R"({"period_end": "2026-12-26", "pay_date": "2026-12-31"})", "2026-12-31",
         "2026-12-27 2027-01-02 2027-01-08", ""},
        // Thursday December 31 may be a Friday payday moved off New Year's Day or a Thursday
        // payday: with no payroll before it to tell, the pay date stands as paid.
        {"no payday set, nothing before it: the weekday it was paid",
         R"({"pay_frequency": "weekly", "workweek_start_day": 6})",
         R"({"period_end": "2026-12-26", "pay_date": "2026-12-31"})", "2026-12-31",
         "2026-12-27 2027-01-02 2027-01-07", ""},
        {"no payday set, a Wednesday the user chose: Wednesdays on",
         R"({"pay_frequency": "weekly", "workweek_start_day": 6})",
         R"({"period_end": "2026-12-26", "pay_date": "2026-12-30"})", "2026-12-31",
         "2026-12-27 2027-01-02 2027-01-06", ""},
        {"biweekly after a moved pay date",
         R"({"pay_frequency": "biweekly", "payday_day": 4, "workweek_start_day": 6})",
         R"({"period_end": "2026-12-26", "pay_date": "2026-12-31"})", "2026-12-31",
         "2026-12-27 2027-01-09 2027-01-15", ""},
        {"biweekly paid a period late",
         R"({"pay_frequency": "biweekly", "payday_day": 4, "workweek_start_day": 6,
             "pay_in_arrears": 1})",
         R"({"period_end": "2026-11-07", "pay_date": "2026-11-27"})", "2026-11-20",
         "2026-11-08 2026-11-21 2026-12-11", ""},
        {"weekly Thursday payday on Thanksgiving",
         R"({"pay_frequency": "weekly", "payday_day": 3, "workweek_start_day": 6})",
         R"({"period_end": "2026-11-14", "pay_date": "2026-11-19"})", "2026-11-20",
         "2026-11-15 2026-11-21 2026-11-25",
         "November 26, 2026 is a bank holiday (Thanksgiving Day), so the pay date is moved to "
         "the business day before: November 25, 2026."},
        {"Thanksgiving, the business day after",
         R"({"pay_frequency": "weekly", "payday_day": 3, "workweek_start_day": 6,
             "payday_closed_rule": "later"})",
         R"({"period_end": "2026-11-14", "pay_date": "2026-11-19"})", "2026-11-20",
         "2026-11-15 2026-11-21 2026-11-27", ""},
        {"Christmas on a Saturday: the Friday before is a business day",
         R"({"pay_frequency": "weekly", "payday_day": 5, "workweek_start_day": 0})", "null",
         "2027-12-20", "2027-12-13 2027-12-19 2027-12-24",
         "December 25, 2027 is a Saturday, so the pay date is moved to the business day before: "
         "December 24, 2027."},
        {"Christmas on a Saturday, the business day after",
         R"({"pay_frequency": "weekly", "payday_day": 5, "workweek_start_day": 0,
             "payday_closed_rule": "later"})",
         "null", "2027-12-20", "2027-12-13 2027-12-19 2027-12-27", ""},
        {"Christmas on a Sunday: closed the Monday after",
         R"({"pay_frequency": "weekly", "payday_day": 0, "workweek_start_day": 0})", "null",
         "2022-12-20", "2022-12-19 2022-12-25 2022-12-23",
         "December 26, 2022 is a bank holiday (Christmas Day, observed), so the pay date is moved "
         "to the business day before: December 23, 2022."},
        {"Christmas on a Sunday, the business day after",
         R"({"pay_frequency": "weekly", "payday_day": 0, "workweek_start_day": 0,
             "payday_closed_rule": "later"})",
         "null", "2022-12-20", "2022-12-19 2022-12-25 2022-12-27", ""},
        {"Monday payday on Martin Luther King Day",
         R"({"pay_frequency": "weekly", "payday_day": 0, "workweek_start_day": 0})",
         R"({"period_end": "2027-01-10", "pay_date": "2027-01-11"})", "2027-01-12",
         "2027-01-11 2027-01-17 2027-01-15", ""},
        {"first semimonthly, nothing closed", R"({"pay_frequency": "semimonthly"})", "null",
         "2026-02-16", "2026-02-01 2026-02-15 2026-02-20", ""},
        {"semimonthly: the lag after the period end stays, a Sunday moved",
         R"({"pay_frequency": "semimonthly"})",
         R"({"period_end": "2026-03-15", "pay_date": "2026-03-20"})", "2026-03-20",
         "2026-03-16 2026-03-31 2026-04-03",
         "April 5, 2026 is a Sunday, so the pay date is moved to the business day before: April "
         "3, 2026."},
        {"monthly on Labor Day", R"({"pay_frequency": "monthly"})",
         R"({"period_end": "2026-07-31", "pay_date": "2026-08-07"})", "2026-08-10",
         "2026-08-01 2026-08-31 2026-09-04", ""},
        {"monthly, kept on a weekend",
         R"({"pay_frequency": "monthly", "payday_closed_rule": "keep"})",
         R"({"period_end": "2026-03-31", "pay_date": "2026-04-04"})", "2026-04-10",
         "2026-04-01 2026-04-30 2026-05-04", ""},
        {"first monthly", R"({"pay_frequency": "monthly"})", "null", "2026-03-01",
         "2026-02-01 2026-02-28 2026-03-05", ""},
    };
    for (const auto& c : cases) {
        const en::Proposal p =
            en::propose_payroll(company(c.company), last_run(c.last), parse_date(c.today));
        EXPECT_EQ(proposal_text(p), c.want) << c.what;
        if (*c.note) {
            EXPECT_EQ(en::pay_date_note(p), c.note) << c.what;
        }
    }
}

TEST(ProposedPayroll, ThePayrollsBeforeTellAMovedPayDateFromOnePaidAsScheduled) {
    const auto weekly = company(R"({"pay_frequency": "weekly", "workweek_start_day": 6})");
    const Date today = parse_date("2026-12-31");
    // Fridays: December 18, then Christmas moved to Thursday December 24, then New Year's Day
    // moved to Thursday December 31. The next is Friday January 8.
    en::LastRun fridays{parse_date("2026-12-26"), parse_date("2026-12-31")};
    fridays.before = {{parse_date("2026-12-19"), parse_date("2026-12-24")},
                      {parse_date("2026-12-12"), parse_date("2026-12-18")}};
    EXPECT_EQ(proposal_text(en::propose_payroll(weekly, fridays, today)),
              "2026-12-27 2027-01-02 2027-01-08");
    // Thursdays all along (December 17, 24 and 31): the holiday after the last moves nothing.
    en::LastRun thursdays{parse_date("2026-12-26"), parse_date("2026-12-31")};
    thursdays.before = {{parse_date("2026-12-19"), parse_date("2026-12-24")},
                        {parse_date("2026-12-12"), parse_date("2026-12-17")}};
    EXPECT_EQ(proposal_text(en::propose_payroll(weekly, thursdays, today)),
              "2026-12-27 2027-01-02 2027-01-07");
    // Semimonthly on the period end, moved earlier: paid Tuesday December 15 and Thursday
    // December 31, 2026. New Year's Day after it moves nothing: January 15, 2027 is paid on the
    // 15th itself, not a day later moved back.
    const auto semi = company(R"({"pay_frequency": "semimonthly"})");
    en::LastRun month_end{parse_date("2026-12-31"), parse_date("2026-12-31")};
    month_end.before = {{parse_date("2026-12-15"), parse_date("2026-12-15")}};
    const en::Proposal p = en::propose_payroll(semi, month_end, today);
    EXPECT_EQ(proposal_text(p), "2027-01-01 2027-01-15 2027-01-15");
    EXPECT_EQ(iso(p.scheduled), "2027-01-15");
    // Five days after, the last moved off Sunday April 5, 2026 to Friday April 3: the payroll
    // before it (March 20, five days after March 15) says so.
    en::LastRun five{parse_date("2026-03-31"), parse_date("2026-04-03")};
    five.before = {{parse_date("2026-03-15"), parse_date("2026-03-20")}};
    EXPECT_EQ(proposal_text(en::propose_payroll(semi, five, today)),
              "2026-04-01 2026-04-15 2026-04-20");
}

TEST(ProposedPayroll, AMovedPayDateDoesNotShiftThePayrollsAfterIt) {
    // Semimonthly paid five days after each period: April 5, 2026 (a Sunday) is moved to
    // Friday April 3, but the payroll after it is paid April 20, five days after April 15.
    const auto co = company(R"({"pay_frequency": "semimonthly"})");
    const Date today = parse_date("2026-03-20");
    auto p = en::propose_payroll(
        co, en::LastRun{parse_date("2026-03-15"), parse_date("2026-03-20")}, today);
    EXPECT_EQ(proposal_text(p), "2026-03-16 2026-03-31 2026-04-03");
    p = en::propose_payroll(co, en::as_last(p), today);
    EXPECT_EQ(proposal_text(p), "2026-04-01 2026-04-15 2026-04-20");
    EXPECT_EQ(en::pay_date_note(p), "");
}

TEST(ProposedPayroll, TheProposalThatHoldsAWeek) {
    const auto co = company(R"({"pay_frequency": "biweekly", "payday_day": 4,
                                "workweek_start_day": 6})");
    const en::LastRun last{parse_date("2026-12-26"), parse_date("2026-12-31")};
    const Date today = parse_date("2026-12-31");
    struct Case {
        const char* week;
        const char* want; // "" none
    };
    for (const auto& c : std::vector<Case>{{"2026-12-27", "2026-12-27 2027-01-09 2027-01-15"},
                                           {"2027-01-03", "2026-12-27 2027-01-09 2027-01-15"},
                                           {"2027-01-10", "2027-01-10 2027-01-23 2027-01-29"},
                                           {"2026-12-20", ""},
                                           {"2027-01-06", ""}}) {
        const Date first = parse_date(c.week);
        const auto p = en::proposal_holding(co, last, today, first, first + std::chrono::days{6});
        EXPECT_EQ(p ? proposal_text(*p) : "", c.want) << c.week;
    }
}

TEST(ProposedPayroll, NoProposalOverlapsAFinishedPeriod) {
    // Every schedule, each payroll finished on the proposed dates or with its pay date moved by
    // the user a few days either way: the next proposal always starts the day after the last
    // period, so none holds a day already paid.
    const char* freqs[] = {"weekly", "biweekly", "semimonthly", "monthly"};
    const char* paydays[] = {"null", "0", "3", "4", "6"};
    const char* rules[] = {"earlier", "later", "keep"};
    const int moves[] = {0, -1, 1, -3, 4, 2};
    for (const char* f : freqs)
        for (const char* pd : paydays)
            for (const char* rule : rules)
                for (int arrears = 0; arrears < 2; ++arrears) {
                    const std::string text =
                        std::string(R"({"pay_frequency": ")") + f + R"(", "payday_day": )" + pd +
                        R"(, "workweek_start_day": 6, "pay_in_arrears": )" +
                        std::to_string(arrears) + R"(, "payday_closed_rule": ")" + rule + R"("})";
                    const auto co = company(text.c_str());
                    Date today = parse_date("2026-12-28");
                    std::optional<en::LastRun> last;
                    Date paid_through = parse_date("1900-01-01");
                    for (int i = 0; i < 40; ++i) {
                        const en::Proposal p = en::propose_payroll(co, last, today);
                        ASSERT_GT(iso(p.period_start), iso(paid_through))
                            << text << " payroll " << i;
                        ASSERT_GE(p.period_end, p.period_start) << text;
                        const Date paid = p.pay_date + std::chrono::days{moves[i % 6]};
                        last = en::LastRun{p.period_end, paid};
                        paid_through = p.period_end;
                        today = paid;
                    }
                }
}

TEST(ProposedPayroll, AProposedPayDateIsABusinessDayUnlessKept) {
    for (const char* rule : {"earlier", "later"}) {
        const std::string text =
            std::string(R"({"pay_frequency": "weekly", "payday_day": 0, "payday_closed_rule": ")") +
            rule + R"("})";
        const auto co = company(text.c_str());
        std::optional<en::LastRun> last;
        const Date today = parse_date("2026-01-01");
        for (int i = 0; i < 160; ++i) {
            const en::Proposal p = en::propose_payroll(co, last, today);
            EXPECT_TRUE(tw::engine::bank_days::is_business_day(p.pay_date)) << iso(p.pay_date);
            last = en::as_last(p);
        }
    }
}

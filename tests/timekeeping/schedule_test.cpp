#include <gtest/gtest.h>

#include "../engine/rows.hpp"
#include "timekeeping/schedule.hpp"

namespace sc = tw::schedule;
using tw::dates::parse_date;

namespace {
sc::Day fixed(double h) {
    return {sc::FIXED, h};
}
const sc::Day off{sc::OFF, std::nullopt};
const sc::Day variable{sc::VARIABLE, std::nullopt};
} // namespace

TEST(Schedule, StoredTextReadsLeniently) {
    for (const char* none : {"", "{}", "[]", "not json", R"({"Mon": {"kind": "fixed"}})"})
        EXPECT_FALSE(sc::parse(none)) << none;
    auto w = sc::parse(R"({"wed": {"kind": "fixed", "hours": 8}})");
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[2], fixed(8));
    for (int i : {0, 1, 3, 4, 5, 6})
        EXPECT_EQ((*w)[i], off);
    // hours as text, rounding, and the bounds that turn a fixed day variable
    struct Case {
        const char* hours;
        sc::Day want;
    } cases[] = {{R"("7.5")", fixed(7.5)}, {"7.125", fixed(7.12)}, {"0.004", variable},
                 {"0", variable},          {"-3", variable},       {"24.01", variable},
                 {R"("x")", variable},     {"null", variable},     {"24.004", fixed(24)},
                 {R"("nan")", variable}};
    for (const auto& c : cases) {
        std::string text = std::string(R"({"mon": {"kind": "fixed", "hours": )") + c.hours + "}}";
        EXPECT_EQ((*sc::parse(text))[0], c.want) << c.hours;
    }
    for (const char* kind : {R"("Fixed")", R"("")", "5"})
        EXPECT_EQ((*sc::parse(std::string(R"({"mon": {"kind": )") + kind + "}}"))[0], off);
    EXPECT_EQ((*sc::parse(R"({"mon": {"kind": "variable", "hours": 8}})"))[0], variable);
}

TEST(Schedule, OlderColumnsMakeTheWeek) {
    // work days with blanks and an empty piece
    EXPECT_EQ(sc::legacy_workdays(row(R"({"work_days": "0, 2,,4"})")), (std::set<int>{0, 2, 4}));
    EXPECT_EQ(sc::legacy_workdays(row(R"({"work_days": "mon,tue"})")),
              (std::set<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(sc::legacy_workdays(row(R"({"work_days": "1.5"})")), (std::set<int>{0, 1, 2, 3, 4}));
    auto company = row(R"({"hol_workdays": "1,2,3,4,5"})");
    EXPECT_EQ(sc::legacy_workdays(row(R"({"work_days": ""})"), &company),
              (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(sc::legacy_workdays(row(R"({"work_days": ""})")), (std::set<int>{0, 1, 2, 3, 4}));

    // 8 a day, 5 days a week, but Monday to Thursday ticked: variable days, yet 8 a day
    auto disagree = row(R"({"work_days": "0,1,2,3", "scheduled_hours_day": 8,
                            "scheduled_days_week": 5})");
    auto w = sc::week(disagree);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w[i], variable);
    EXPECT_EQ(w[4], off);
    EXPECT_EQ(sc::per_day(disagree), 8.0);
    EXPECT_TRUE(sc::has_schedule(disagree));

    // 40 a week over 3 days: 13.3333 a day for time off, 13.33 set hours
    auto three = row(R"({"work_days": "0,2,4", "scheduled_hours_week": 40,
                         "scheduled_days_week": 3})");
    EXPECT_EQ(sc::per_day(three), 13.3333);
    EXPECT_EQ(sc::week(three)[2], fixed(13.33));

    // work days but no hours: variable, no schedule
    auto none = row(R"({"work_days": "0,1,2,3,4", "first_name": "Ann", "last_name": ""})");
    EXPECT_FALSE(sc::per_day(none));
    EXPECT_FALSE(sc::has_schedule(none));
    EXPECT_EQ(sc::days_message(none),
              "No schedule is set for Ann, so days can't be turned into hours. Enter hours, or "
              "set the schedule on the employee's page.");
}

TEST(Schedule, SavedWeekAnswers) {
    auto mixed = row(R"({"week_schedule": "{\"mon\": {\"kind\": \"fixed\", \"hours\": 10}, )"
                     R"(\"tue\": {\"kind\": \"fixed\", \"hours\": 10}, )"
                     R"(\"wed\": {\"kind\": \"fixed\", \"hours\": 10}, )"
                     R"(\"thu\": {\"kind\": \"fixed\", \"hours\": 10}, )"
                     R"(\"fri\": {\"kind\": \"fixed\", \"hours\": 6}}"})");
    EXPECT_FALSE(sc::per_day(mixed));
    EXPECT_TRUE(sc::ambiguous(mixed));
    EXPECT_EQ(sc::per_week(mixed), 46.0);
    EXPECT_EQ(sc::days_message(mixed), "Hours differ by day for this employee. Enter hours, or "
                                       "record the days on the call-in calendar.");
    // Friday 2027-01-01 and Monday 2027-01-04
    EXPECT_EQ(sc::hours_on(mixed, parse_date("2027-01-01")), 6.0);
    EXPECT_EQ(sc::hours_on(mixed, parse_date("2027-01-04")), 10.0);
    EXPECT_EQ(sc::hours_on(mixed, parse_date("2027-01-02")), 0.0);

    auto with_variable =
        row(R"({"scheduled_hours_week": 32, "week_schedule": "{\"mon\": {\"kind\": )"
            R"(\"variable\"}, \"tue\": {\"kind\": \"fixed\", \"hours\": 8}}"})");
    EXPECT_EQ(sc::per_week(with_variable), 32.0);
    EXPECT_EQ(sc::hours_on(with_variable, parse_date("2027-01-04")), 0.0);
    EXPECT_EQ(sc::workdays(with_variable), (std::set<int>{0, 1}));
    EXPECT_TRUE(sc::has_variable(sc::week(with_variable)));

    auto all_off = row(R"({"week_schedule": "{\"mon\": {\"kind\": \"off\"}}"})");
    EXPECT_EQ(sc::per_week(all_off), 0.0);
    EXPECT_FALSE(sc::per_day(all_off));
    EXPECT_FALSE(sc::has_schedule(all_off));
    EXPECT_TRUE(sc::workdays(all_off).empty());
    EXPECT_EQ(sc::fixed_total(sc::week(all_off)), 0.0);
}

TEST(Schedule, OlderColumnsGiveTheExactWeekOrNone) {
    using json = nlohmann::ordered_json;
    const std::string eights =
        "{\"fri\": {\"hours\": 8.0, \"kind\": \"fixed\"}, \"mon\": {\"hours\": 8.0, \"kind\": "
        "\"fixed\"}, \"sat\": {\"kind\": \"off\"}, \"sun\": {\"kind\": \"off\"}, \"thu\": "
        "{\"hours\": 8.0, \"kind\": \"fixed\"}, \"tue\": {\"hours\": 8.0, \"kind\": \"fixed\"}, "
        "\"wed\": {\"hours\": 8.0, \"kind\": \"fixed\"}}";
    struct Case {
        std::string what;
        json rec;
        std::optional<std::string> week;
    };
    const std::vector<Case> cases = {
        {"five eights",
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_hours_day", 8.0},
          {"scheduled_hours_week", 40.0},
          {"scheduled_days_week", 5.0}},
         eights},
        {"hours a week that don't match",
         {{"work_days", "0,1,2,3,4"}, {"scheduled_hours_day", 8.0}, {"scheduled_hours_week", 41.0}},
         std::nullopt},
        {"workdays a week that don't match",
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_hours_day", 8.0},
          {"scheduled_hours_week", 40.0},
          {"scheduled_days_week", 4.0}},
         std::nullopt},
        {"three decimals",
         {{"work_days", "0"}, {"scheduled_hours_day", 7.125}, {"scheduled_hours_week", 7.125}},
         std::nullopt},
        {"no hours: every workday varies",
         {{"work_days", "5,6"}, {"scheduled_hours_day", nullptr}, {"scheduled_hours_week", 0.0}},
         "{\"fri\": {\"kind\": \"off\"}, \"mon\": {\"kind\": \"off\"}, \"sat\": {\"kind\": "
         "\"variable\"}, \"sun\": {\"kind\": \"variable\"}, \"thu\": {\"kind\": \"off\"}, "
         "\"tue\": {\"kind\": \"off\"}, \"wed\": {\"kind\": \"off\"}}"},
        {"no workdays", {{"work_days", ""}, {"scheduled_hours_week", 0.0}}, std::nullopt},
        {"a day that is no weekday",
         {{"work_days", "0,7"}, {"scheduled_hours_week", 0.0}},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sc::from_legacy_exact(c.rec), c.week) << c.what;

    // A week saved day by day, written to the older columns and read back, is the same week.
    sc::Week week;
    week[0] = week[2] = week[4] = fixed(7.5);
    json cols = sc::derived_columns(week);
    EXPECT_EQ(cols["work_days"], "0,2,4");
    EXPECT_EQ(cols["scheduled_hours_week"], 22.5);
    EXPECT_EQ(sc::from_legacy_exact(cols), sc::dumps(week));
}

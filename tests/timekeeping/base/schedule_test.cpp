#include <gtest/gtest.h>

#include "../engine/rows.hpp"
#include "core/numbers.hpp"
#include "timekeeping/base/schedule.hpp"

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

// The stored text is one fixed form: sorted keys, ", " and ": ", whole hours with ".0".
TEST(Schedule, StoredTextIsWrittenInItsOneForm) {
    sc::Week four_tens;
    for (int i = 0; i < 4; ++i)
        four_tens[i] = fixed(10);
    four_tens[4] = variable;
    EXPECT_EQ(sc::dumps(four_tens),
              R"({"fri": {"kind": "variable"}, "mon": {"hours": 10.0, "kind": "fixed"}, )"
              R"("sat": {"kind": "off"}, "sun": {"kind": "off"}, "thu": {"hours": 10.0, )"
              R"("kind": "fixed"}, "tue": {"hours": 10.0, "kind": "fixed"}, "wed": {"hours": )"
              R"(10.0, "kind": "fixed"}})");
    sc::Week odd;
    odd[1] = fixed(7.5);
    odd[2] = fixed(8.25);
    odd[6] = variable;
    const std::string text = sc::dumps(odd);
    EXPECT_NE(text.find(R"("tue": {"hours": 7.5, "kind": "fixed"})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("wed": {"hours": 8.25, "kind": "fixed"})"), std::string::npos) << text;
    EXPECT_EQ(sc::parse(text), odd);
}

namespace {
// A week in short: each day's set hours, "var" or "off", Monday first.
std::string short_week(const sc::Week& w) {
    std::string out;
    for (const auto& d : w) {
        if (!out.empty())
            out += ' ';
        if (d.kind == sc::FIXED)
            out += tw::numbers::shortest_text(d.hours.value_or(-1));
        else
            out += d.kind == sc::VARIABLE ? "var" : "off";
    }
    return out;
}
} // namespace

// Only older columns that say exactly one week give it; anything else stays on them (none).
TEST(Schedule, OlderColumnsGiveTheExactWeekOrNone) {
    using json = nlohmann::ordered_json;
    const json blank = nullptr;
    struct Case {
        json work_days, per_day, per_week, days_week;
        const char* week; // nullptr: no exact week
    };
    const Case cases[] = {
        {"0,1,2,3,4", 8, 40, 5, "8 8 8 8 8 off off"},
        {"0,1,2,3,4", blank, 40, 5, "8 8 8 8 8 off off"}, // 40 / 5
        {"0,1,2,3,4", "", 40, 5, "8 8 8 8 8 off off"},
        {"0, 2 ,4,", 8, 24, 3, "8 off 8 off 8 off off"},
        {"0,1,x", 8, 24, 3, nullptr},
        {"7,8", 8, 16, 2, nullptr},
        {"0,9", 8, 8, blank, "8 off off off off off off"},
        {"0,1,2,3,4", 8, blank, 5, nullptr},
        {"0,1,2,3,4", 8, 40.004, 5, "8 8 8 8 8 off off"},
        {"0,1,2,3,4", 8, 40.006, 5, nullptr},
        {"0,1,2", 7.333, 21.999, 3, nullptr},
        {"0", 25, 25, 1, nullptr},
        {"0,1,2,3,4", 8, 40, 4, nullptr},
        {"0,1,2,3,4", 8, 40, blank, "8 8 8 8 8 off off"},
        {"0,1,2,3,4", blank, blank, blank, "var var var var var off off"},
        {"0,1,2,3,4", blank, 40, blank, nullptr},
        {blank, 8, 40, 5, nullptr},
        {"", 8, 40, 5, nullptr},
        // a day that is no weekday is dropped, not refused
        {"0,7", blank, 0, blank, "var off off off off off off"},
        // hours a day that are not above 0 are no hours a day
        {"0,1", -3, 0, 2, "var var off off off off off"},
        {"0,1", 0, 0, 2, "var var off off off off off"},
        {"0,1", -3, 16, 2, "8 8 off off off off off"}, // 16 / 2
        // hours a week over workdays a week must come out in two decimals
        {"0,2,4", blank, 40, 3, nullptr}, // 13.3333
        {"0,1,2,3,4", blank, 37.5, 5, "7.5 7.5 7.5 7.5 7.5 off off"},
        {"0", 7.125, 7.125, 1, nullptr},
        // set hours are stored rounded to two places
        {"0,1,2,3,4", 7.5000000001, 37.5, 5, "7.5 7.5 7.5 7.5 7.5 off off"},
        {"5,6", blank, 0, blank, "off off off off off var var"},
        {"5,6", blank, "abc", "abc", "off off off off off var var"},
    };
    for (const auto& c : cases) {
        const json rec = {{"work_days", c.work_days},
                          {"scheduled_hours_day", c.per_day},
                          {"scheduled_hours_week", c.per_week},
                          {"scheduled_days_week", c.days_week}};
        const auto got = sc::from_legacy_exact(rec);
        const std::string what = rec.dump();
        if (!c.week) {
            EXPECT_FALSE(got) << what << " gave " << got.value_or("");
            continue;
        }
        ASSERT_TRUE(got) << what;
        EXPECT_EQ(*got, sc::dumps(*sc::parse(*got))) << what; // written in the stored form
        EXPECT_EQ(short_week(*sc::parse(*got)), c.week) << what;
        // The week read from a database row is the same.
        EXPECT_EQ(sc::from_legacy_exact(row(what.c_str())), got) << what;
    }
    EXPECT_FALSE(sc::from_legacy_exact(json(nullptr)));
    EXPECT_FALSE(sc::from_legacy_exact(json::object()));
    EXPECT_FALSE(sc::from_legacy_exact(row("{}")));

    // A week saved day by day, written to the older columns and read back, is the same week.
    sc::Week week;
    week[0] = week[2] = week[4] = fixed(7.5);
    json cols = sc::derived_columns(week);
    EXPECT_EQ(cols["work_days"], "0,2,4");
    EXPECT_EQ(cols["scheduled_hours_week"], 22.5);
    EXPECT_EQ(sc::from_legacy_exact(cols), sc::dumps(week));
}

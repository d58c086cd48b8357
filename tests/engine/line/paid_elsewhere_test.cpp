/*
 * Checks the lookup of days an employee was already paid for in another group's payroll, and the
 * English built from it. The text tests fill in ranges and records by hand, so their wording is
 * pinned without a database. The database tests store payrolls, pass the draft's row to the lookup
 * and check the employee and record pairs it returns. One of them feeds its record on to the head
 * text, which joins the two halves: covered days, run and group come out of the lookup and go into
 * the sentence.
 */
#include <gtest/gtest.h>

#include "engine/base/pay_schedule.hpp"
#include "engine/line/paid_elsewhere.hpp"
#include "paid_elsewhere_fixture.hpp"

namespace en = tw::engine;
using en::parse_date;
using namespace paid_elsewhere_test;

// A range that starts and ends on the same day is written as one date, not "x to x". Commas
// separate the ranges except before the last, which gets "and"; no ranges give an empty text.
TEST(PaidElsewhereText, RangesInWords) {
    struct Case {
        std::vector<en::Piece> ranges;
        const char* text;
    } cases[] = {
        {{range("2026-11-02", "2026-11-15")}, "2026-11-02 to 2026-11-15"},
        {{range("2026-11-03", "2026-11-03")}, "2026-11-03"},
        {{range("2026-11-03", "2026-11-03"), range("2026-11-05", "2026-11-05")},
         "2026-11-03 and 2026-11-05"},
        {{range("2026-10-26", "2026-10-31"), range("2026-11-03", "2026-11-03"),
          range("2026-11-05", "2026-11-06")},
         "2026-10-26 to 2026-10-31, 2026-11-03 and 2026-11-05 to 2026-11-06"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::ranges_text(c.ranges), c.text);
}

// The prefix flag picks the wording. When set, the head gives the through date; when not, it
// spells out the covered days as ranges.
TEST(PaidElsewhereText, TheHeadSaysThroughOrFor) {
    en::PaidElsewhere p;
    p.covered = {parse_date("2026-11-01")};
    p.prefix = true;
    p.through = parse_date("2026-11-01");
    p.run_id = 12;
    p.group = "Weekly staff";
    EXPECT_EQ(en::paid_elsewhere_head("Jane Roe", p),
              "Jane Roe was already paid through 2026-11-01 in payroll #12 (Weekly staff)");

    // Covered days that miss the first day: named run by run, not "through".
    en::PaidElsewhere q;
    // Seven consecutive days must be joined into the single range 2026-11-09 to 2026-11-15.
    for (const char* d : {"2026-11-09", "2026-11-10", "2026-11-11", "2026-11-12", "2026-11-13",
                          "2026-11-14", "2026-11-15"})
        q.covered.push_back(parse_date(d));
    // Later than the last covered day on purpose: the expected text ends at 2026-11-15, so this
    // date must not leak into the "for" wording.
    q.through = parse_date("2026-11-22");
    q.run_id = 40;
    q.group = "Main pay schedule";
    EXPECT_EQ(en::paid_elsewhere_head("Al Bo", q),
              "Al Bo was already paid for 2026-11-09 to 2026-11-15 in payroll #40 "
              "(Main pay schedule)");
}

// Singular or plural follows the number of days, not of ranges: 2026-11-02 to 2026-11-15 is one
// range but takes "are" and "those days", while 2026-11-04 alone takes "is" and "that day". With
// filled or still missing hours, the salaried flag adds a closing sentence about prorating.
TEST(PaidElsewhereText, EveryEndingOfTheNote) {
    const std::string head = "Jane Roe was already paid through 2026-11-01 in payroll #12 "
                             "(Weekly staff)";
    const std::vector<en::Piece> rest = {range("2026-11-02", "2026-11-15")};
    const std::vector<en::Piece> one = {range("2026-11-04", "2026-11-04")};
    const std::vector<en::Piece> two = {range("2026-11-03", "2026-11-03"),
                                        range("2026-11-05", "2026-11-05")};
    using C = en::PaidCase;
    struct Case {
        C how;
        std::vector<en::Piece> unpaid;
        bool salaried;
        const char* ending;
    } cases[] = {
        {C::hours_filled, rest, false, "; only 2026-11-02 to 2026-11-15 are filled in."},
        {C::all_paid, {}, false, "; left out of this payroll."},
        {C::hours_to_enter, one, false,
         "; only 2026-11-04 is still to be paid: enter the hours for those days only."},
        {C::hours_to_enter, two, true,
         "; only 2026-11-03 and 2026-11-05 are still to be paid: enter the hours for those days "
         "only. The salary is prorated to those days."},
        {C::hours_filled, one, true,
         "; only 2026-11-04 is filled in. The salary is prorated to "
         "that day."},
        {C::salary_exempt, one, true,
         "; only 2026-11-04 is still to be paid: the salary is prorated to that day."},
        {C::salary_exempt, rest, true,
         "; only 2026-11-02 to 2026-11-15 are still to be paid: the salary is prorated to those "
         "days."},
        {C::salary_full, rest, true,
         "; only 2026-11-02 to 2026-11-15 are still to be paid, but a salary isn't split by days: "
         "see the warning about Jane's salary."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::paid_note(head, c.how, c.unpaid, "Jane", c.salaried), head + c.ending);
}

TEST_F(PaidElsewhereDb, TheLatestPayrollNamesTheHead) {
    const auto bo = employee(co_, "Bo", "Ray");
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, bo, {{"hours_wk1", 10.0}});
    // Two payrolls ending the same day: the higher id is the latest. The covered days stop at
    // this period's end, but "through" is the other payroll's own end.
    paid_weekly(bo, "2026-11-09", "2026-11-22");
    // Overlaps the payroll above on November 12 to 15. Those days count once, so the draft's
    // covered days are November 9 to 15, seven in all, and November 1 to 8 stay unpaid.
    const auto later = paid_weekly(bo, "2026-11-12", "2026-11-22");
    auto found = en::paid_in_other_groups(conn_, run_row(draft));
    ASSERT_EQ(found.size(), 1u);
    const auto& p = found[0].second;
    EXPECT_EQ(p.run_id, later);
    EXPECT_EQ(en::iso(p.through), "2026-11-22");
    // November 1, the draft's first day, is not covered, so the head below says "for" and not
    // "through".
    EXPECT_FALSE(p.prefix);
    EXPECT_EQ(p.covered.size(), 7u);
    EXPECT_EQ(en::iso(p.covered.back()), "2026-11-15");
    EXPECT_EQ(p.unpaid, (std::vector<en::Piece>{range("2026-11-01", "2026-11-08")}));
    EXPECT_EQ(en::paid_elsewhere_head("Bo Ray", p),
              "Bo Ray was already paid for 2026-11-09 to 2026-11-15 in payroll #" +
                  std::to_string(later) + " (Weekly staff)");
}

TEST_F(PaidElsewhereDb, LongListsOfEmployeesAreAskedInParts) {
    const auto ann = employee(co_, "Ann", "Ash");
    // Starts before the draft's period: only November 1, 2 and 3 fall inside it, hence three
    // covered days.
    paid_weekly(ann, "2026-10-26", "2026-11-03");
    const auto draft = run(co_, "2026-11-01", "2026-11-15", {{"pay_group_id", 0}});
    input(draft, ann);
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 100000; i < 101500; ++i)
        ids.push_back(i);
    // Ann comes last, after 1,500 ids that yield no result, so a lookup that dropped the final
    // part of the list would not find her.
    ids.push_back(ann);
    const auto found = en::paid_in_other_groups(conn_, run_row(draft), ids);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, ann);
    EXPECT_EQ(found[0].second.covered.size(), 3u);
}

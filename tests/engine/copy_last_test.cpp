/*
 * Checks the helpers that carry hours, time off and tips from an earlier payroll into a new one.
 * seg_shape reduces a period to its workweek pieces so that two periods can be compared;
 * split_like_schedule divides worked hours over the pieces, and split_note words that split for
 * the user. A Copied record is written as JSON text and read back from a row's copied field, where
 * unreadable text gives no record instead of an error.
 */
#include <gtest/gtest.h>

#include "engine/copy_last.hpp"
#include "rows.hpp"

namespace en = tw::engine;
using en::parse_date;
using V = std::vector<double>;

TEST(CopyLastText, TimeOffInWords) {
    // The other kinds share one closing word, time; unpaid stands apart with its own phrase, so it
    // doesn't read as paid time.
    struct Case {
        std::vector<std::string> kinds;
        const char* words;
    } cases[] = {
        {{"sick"}, "sick time"},
        {{"vacation", "holiday"}, "vacation and holiday time"},
        {{"sick", "vacation", "holiday"}, "sick, vacation and holiday time"},
        {{"sick", "unpaid"}, "sick time and unpaid time off"},
        {{"unpaid"}, "unpaid time off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(en::time_off_words(c.kinds), c.words);
}

TEST(CopyLastText, TheSplitNoteCountsDaysAndPieces) {
    // The arguments are the payroll's id, its days and pieces, this period's days and pieces, then
    // the hours.
    EXPECT_EQ(en::split_note(31, 7, 1, 15, 3, 40),
              "Payroll #31 had different workweeks (7 days in 1 piece; this one 15 in 3), so its "
              "40.00 hours worked were split over this period's workweeks like the schedule. "
              "Check them.");
    EXPECT_EQ(en::split_note(5, 1, 1, 16, 4, 7.5).substr(0, 53),
              "Payroll #5 had different workweeks (1 day in 1 piece;");
    EXPECT_NE(en::split_note(5, 16, 3, 15, 3, 80).find("(16 days in 3 pieces; this one 15 in 3)"),
              std::string::npos);
}

TEST(CopyLastShape, DaysAndFirstWeekdayOfEachPiece) {
    // 2027-01-01 is a Friday; cut at Monday: 1-3, 4-10, 11-15.
    std::vector<en::Piece> jan =
        en::workweek_pieces(parse_date("2027-01-01"), parse_date("2027-01-15"), 0);
    // Each pair is the days in a piece and its first weekday, Monday being 0: January 1-3 is three
    // days from a Friday, {3, 4}.
    EXPECT_EQ(en::seg_shape(jan), (std::vector<std::pair<int, int>>{{3, 4}, {7, 0}, {5, 0}}));
    // 2027-03-01 is a Monday: 1-7, 8-14, 15; a different shape.
    std::vector<en::Piece> mar =
        en::workweek_pieces(parse_date("2027-03-01"), parse_date("2027-03-15"), 0);
    // Also 15 days in 3 pieces, so only the pairs tell it from January.
    EXPECT_EQ(en::seg_shape(mar), (std::vector<std::pair<int, int>>{{7, 0}, {7, 0}, {1, 0}}));
    EXPECT_NE(en::seg_shape(jan), en::seg_shape(mar));
    // Two weekly periods starting on the same weekday have one shape.
    EXPECT_EQ(en::seg_shape({{parse_date("2026-11-02"), parse_date("2026-11-08")}}),
              en::seg_shape({{parse_date("2026-11-09"), parse_date("2026-11-15")}}));
}

TEST(CopyLastSplit, LikeTheScheduleTheLastPieceTakingTheRemainder) {
    // An all-zero schedule counts as none, so full_time decides; if that is all zero too, the
    // shares are equal, as with 9 hours over 3 pieces.
    struct Case {
        double total;
        V schedule, full_time;
        std::size_t pieces;
        V want;
    } cases[] = {
        // 80 hours over pieces scheduled 24/40/40: 18.46, 30.77 and the remainder 30.77.
        {80, {24, 40, 40}, {}, 3, {18.46, 30.77, 30.77}},
        // 10 over thirds: 3.33, 3.33, then 10 - 6.66 = 3.34.
        {10, {1, 1, 1}, {}, 3, {3.33, 3.33, 3.34}},
        // No schedule: the full-time week shared by workdays.
        {40, {0, 0}, {16, 24}, 2, {16, 24}},
        // Nothing at all: equal shares.
        {9, {}, {0, 0, 0}, 3, {3, 3, 3}},
        {40, {40}, {}, 1, {40}},
    };
    for (const auto& c : cases) {
        V got = en::split_like_schedule(c.total, c.schedule, c.full_time, c.pieces);
        ASSERT_EQ(got.size(), c.want.size());
        double sum = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i], c.want[i]) << c.total << " piece " << i;
            sum += got[i];
        }
        // Rounding each piece alone could lose or add a cent (3.33 three times is 9.99); the
        // remainder in the last piece keeps the total.
        EXPECT_NEAR(sum, c.total, 1e-9);
    }
}

TEST(CopyLastRecord, WrittenInOrderAndReadBackTolerantly) {
    en::Copied c;
    c.run = 31;
    c.pay_date = "2026-11-06";
    c.hours = V{40.0, 32.5};
    c.off = en::CopiedOff{8.0, {"sick"}};
    c.tips_cash = 12.5;
    // Zero is still written, while the unset note leaves no key: absent and zero are different
    // answers.
    c.tips_charged = 0.0;
    const std::string text = en::copied_text(c);
    EXPECT_EQ(text, R"({"run": 31, "pay_date": "2026-11-06", "hours": [40.0, 32.5], )"
                    R"("off": {"hours": 8.0, "kinds": ["sick"]}, "tips_cash": 12.5, )"
                    R"("tips_charged": 0.0})");
    // The record is text inside the row's JSON, so it is parsed separately from the row; dump
    // escapes its inner quotes.
    auto back = en::copied_info(row(nlohmann::ordered_json{{"copied", text}}.dump().c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->run, 31);
    EXPECT_EQ(back->pay_date, "2026-11-06");
    EXPECT_FALSE(back->note);
    EXPECT_EQ(back->hours, (V{40.0, 32.5}));
    ASSERT_TRUE(back->off);
    EXPECT_EQ(back->off->hours, 8.0);
    EXPECT_EQ(back->off->kinds, std::vector<std::string>{"sick"});
    EXPECT_EQ(back->tips_cash, 12.5);

    // Nothing copied, or nothing readable: no record, never an error.
    for (const char* r :
         {R"({})", R"({"copied": ""})", R"({"copied": null})", R"({"copied": "not json"})",
          R"({"copied": "[1, 2]"})", R"({"copied": "{\"run\": NaN}"})"})
        EXPECT_FALSE(en::copied_info(row(r))) << r;
    // A field of the wrong kind reads as absent; the rest stays.
    auto odd = en::copied_info(
        row(R"({"copied": "{\"run\": 4, \"hours\": [\"x\"], \"tips_cash\": \"5\"}"})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->run, 4);
    // One bad element drops the whole list, not just that element.
    EXPECT_FALSE(odd->hours);
    EXPECT_FALSE(odd->tips_cash);
}

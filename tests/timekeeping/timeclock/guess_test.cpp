/*
 * Checks how a clock's file is turned into a column layout, with small tables of made-up rows and
 * no database. guess_mapping reads the headings and a sample of the cells below them and picks the
 * columns; where an Hours column stands beside overtime it leaves both unset, hours_ot_question
 * then reports the pair, and apply_hours_ot_answer puts the owner's answer into a copy of the
 * layout. The list of columns offered for picking by hand is checked too.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "timekeeping/timeclock/guess.hpp"

namespace tc = tw::timeclock;
using Rows = tc::FileRows;

namespace {

// The columns a layout picks, by key, and its two choices the guess makes.
struct Picked {
    // Holds only the columns that are set. Maps are compared whole, so a column picked by mistake
    // fails a case just as a missing one does.
    std::map<std::string, std::int64_t> cols;
    // The defaults are what the guess gives for a file with a heading and punches, so most cases
    // name only their columns.
    bool header = true;
    std::string layout = "punches";
};

// Pairs each position in the layout with the field name at the same index. An unset column is left
// out and not given as 0, because 0 is the file's first column.
std::map<std::string, std::int64_t> picked_columns(const tc::Mapping& m) {
    std::map<std::string, std::int64_t> out;
    for (std::size_t i = 0; i < tc::COLUMN_COUNT; ++i)
        if (m.columns[i])
            out[tc::COLUMN_FIELDS[i]] = *m.columns[i];
    return out;
}

// Failures in here are reported at these lines, so callers add the name of their case with
// SCOPED_TRACE.
void expect_layout(const tc::Mapping& m, const Picked& want) {
    EXPECT_EQ(picked_columns(m), want.cols);
    EXPECT_EQ(m.header, want.header);
    EXPECT_EQ(m.layout, want.layout);
    // The guess never touches these.
    EXPECT_EQ(m.date_format, "auto");
    EXPECT_EQ(m.name_format, "auto");
    EXPECT_EQ(m.skip_rows, 0);
}

// A heading row over a few rows of data.
Rows file(std::vector<std::string> head, std::vector<std::vector<std::string>> data = {}) {
    // The head becomes the first row. Without data the file is a heading alone, which tests the
    // guess with no cells to sample.
    Rows rows{std::move(head)};
    for (auto& r : data)
        rows.push_back(std::move(r));
    return rows;
}

TEST(ClockGuess, NormalisedHeadings) {
    // Letters become small, and runs of spaces, dashes, slashes, colons and underscores become one
    // space, with none left at the ends. "#" and "." stay, so "emp #" and "o.t." can be told apart
    // as headings. Bytes outside ASCII act as spaces, which splits the French word in two. Its
    // literal is in two pieces because the "e" after \xA9 would be read as one more hex digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Emp #", "emp #"},
        {"Employee_ID", "employee id"},
        {"Clock-In", "clock in"},
        {"10/14/2026", "10 14 2026"},
        {"  Total\tHours\r\n", "total hours"},
        {"O.T.", "o.t."},
        {"Heures travaill\xC3\xA9"
         "es",
         "heures travaill es"},
        {"\xC2\xA0Name\xE2\x80\xAF", "name"},
        {"", ""},
        {"--//::", ""},
    };
    for (const auto& [raw, want] : cases)
        EXPECT_EQ(tc::normalise(raw), want) << raw;
}

TEST(ClockGuess, HeadingsOfSeveralClocks) {
    const std::vector<std::string> day = {"10/14/2026"};
    struct Case {
        const char* what;
        Rows rows;
        Picked want;
    };
    // Cells can overrule a heading: a column of numbers called Employee, Name or Emp is taken as
    // the ID, and numbers under First are no first name. The layout is "hours" when an hours
    // column is found without both punches. Overtime is kept only beside regular hours: with 40, 2
    // and a total of 42, the total already holds the 2, so it is used alone. A plain Hours column
    // beside overtime could mean either, so neither is picked.
    const std::vector<Case> cases = {
        {"punches with an ID and a name",
         file({"Employee ID", "Employee Name", "Date", "Time In", "Time Out", "Hours"},
              {{"1001", "Ann Lee", "10/14/2026", "8:00 AM", "4:30 PM", "8.5"}}),
         {{{"col_emp_id", 0},
           {"col_name", 1},
           {"col_date", 2},
           {"col_in", 3},
           {"col_out", 4},
           {"col_hours", 5}}}},
        {"badge, last and first names, punch date",
         file({"Badge", "Last Name", "First Name", "Punch Date", "Clock In", "Clock Out",
               "Total Hours"},
              {{"77", "Lee", "Ann", "2026-10-14", "08:00", "16:30", "8.5"}}),
         {{{"col_emp_id", 0},
           {"col_last", 1},
           {"col_first", 2},
           {"col_date", 3},
           {"col_in", 4},
           {"col_out", 5},
           {"col_hours", 6}}}},
        {"name, clock-in, clock-out, total",
         file({"Name", "Clock-In", "Clock-Out", "Total"},
              {{"Lee, Ann", "10/14/2026 8:00", "10/14/2026 16:30", "8.5"}}),
         {{{"col_name", 0}, {"col_in", 1}, {"col_out", 2}, {"col_hours", 3}}}},
        {"an overtime column without an hours column is dropped",
         file({"ID", "Employee", "Date", "Start", "End", "O.T."},
              {{"E1", "Ann Lee", "10/14/2026", "8:00", "18:00", "2"}}),
         {{{"col_emp_id", 0}, {"col_name", 1}, {"col_date", 2}, {"col_in", 3}, {"col_out", 4}}}},
        {"payroll ID, in and out punches, regular and overtime hours",
         file({"Payroll ID", "Work Date", "In Punch", "Out Punch", "Regular Hrs.", "Overtime Hrs."},
              {{"1001", "10/14/2026", "7:00", "18:00", "8", "2.5"}}),
         {{{"col_emp_id", 0},
           {"col_date", 1},
           {"col_in", 2},
           {"col_out", 3},
           {"col_hours", 4},
           {"col_ot_hours", 5}}}},
        {"file number, surname, first, shift date, duration",
         file({"File #", "Surname", "First", "Shift Date", "Duration"},
              {{"12", "Lee", "Ann", "10/14/2026", "8:30"}}),
         {{{"col_emp_id", 0}, {"col_last", 1}, {"col_first", 2}, {"col_date", 3}, {"col_hours", 4}},
          true,
          "hours"}},
        {"staff, day, start and end times, hours worked",
         file({"Staff", "Day", "Start Time", "End Time", "Hrs Worked"},
              {{"Ann Lee", "Tue 10/14", "8:00a", "4:30p", "8.5"}}),
         {{{"col_name", 0}, {"col_date", 1}, {"col_in", 2}, {"col_out", 3}, {"col_hours", 4}}}},
        {"a numbered Employee column is the ID, the named one the name",
         file({"Employee", "Employee Name"}, {{"1001", "Ann Lee"}, {"1002", "Bo Park"}}),
         {{{"col_emp_id", 0}, {"col_name", 1}}}},
        {"a numbered Name column is the ID",
         file({"Name", "Date", "Hours"}, {{"1001", "10/14/2026", "8"}}),
         {{{"col_emp_id", 0}, {"col_date", 1}, {"col_hours", 2}}, true, "hours"}},
        {"a numbered Emp column is the ID",
         file({"Emp", "Clocked In", "Clocked Out"}, {{" 1001 ", "8:00", "16:00"}}),
         {{{"col_emp_id", 0}, {"col_in", 1}, {"col_out", 2}}}},
        {"Full Name wins over Employee",
         file({"Employee", "Full Name"}, {{"Ann Lee", "Ann Lee"}}),
         {{{"col_name", 1}}}},
        {"an ID of codes still found by its heading",
         file({"Employee ID", "Name"}, {{"E100", "Ann Lee"}}),
         {{{"col_emp_id", 0}, {"col_name", 1}}}},
        {"an ID with number signs",
         file({"Emp #", "Name"}, {{"#1001", "Ann Lee"}}),
         {{{"col_emp_id", 0}, {"col_name", 1}}}},
        {"numbers under a first-name heading are not a first name",
         file({"First", "Last", "Emp No."}, {{"1", "Lee", "1001"}}),
         {{{"col_last", 1}, {"col_emp_id", 2}}}},
        {"in, out, hours stays punches",
         file({"In", "Out", "Hours"}, {{"8:00", "16:00", "8"}}),
         {{{"col_in", 0}, {"col_out", 1}, {"col_hours", 2}}}},
        {"date and hours",
         file({"Date", "Hours"}, {{"10/14/2026", "8"}}),
         {{{"col_date", 0}, {"col_hours", 1}}, true, "hours"}},
        {"hours beside overtime is the owner's question",
         file({"Hours", "OT Hours"}, {{"40", "2"}}),
         {{}}},
        {"a total beside overtime already holds it",
         file({"Total Hours", "OT Hours"}, {{"42", "2"}}),
         {{{"col_hours", 0}}, true, "hours"}},
        {"regular beside overtime",
         file({"Reg Hours", "OT Hours"}, {{"40", "2"}}),
         {{{"col_hours", 0}, {"col_ot_hours", 1}}, true, "hours"}},
        {"regular, overtime and a total",
         file({"Reg Hours", "OT Hours", "Total"}, {{"40", "2", "42"}}),
         {{{"col_hours", 2}}, true, "hours"}},
        {"a plain Hours column, overtime and a total",
         file({"Hours", "Overtime", "Total Hrs"}),
         {{{"col_hours", 2}}, true, "hours"}},
        {"nothing recognised", file({"Foo", "Bar"}, {{"1", "2"}}), {{}}},
        {"a one-row file drops no name column for its numbers",
         file({"Name"}),
         {{{"col_name", 0}}}},
        {"a header shorter than its rows",
         file({"ID"}, {{"1001", "10/14/2026", "8"}}),
         {{{"col_emp_id", 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_layout(tc::guess_mapping(c.rows), c.want);
    }
}

TEST(ClockGuess, AFirstRowOfDataIsNoHeader) {
    // A first row counts as data when its cells are only numbers, dates, plain times, blanks or
    // separators. One other cell makes it a heading, and the "AM" in "8:00 AM" or a lone "#" is
    // enough.
    struct Case {
        std::vector<std::string> first;
        bool header;
    };
    const std::vector<Case> cases = {
        {{"1001", "10/14/2026", "8:00", "16:30"}, false},
        {{"1001", "10/14/2026", "8:00 AM", "16:30"}, true},
        {{"", " ", ""}, false},
        {{"--", "//", "::"}, false},
        {{}, false},
        {{"8.5", "", "2026-10-14"}, false},
        {{"#", "8"}, true},
        {{"1001", "Ann Lee"}, true},
    };
    for (const auto& c : cases) {
        const auto m = tc::guess_mapping(Rows{c.first, {"1001", "Ann"}});
        EXPECT_EQ(m.header, c.header) << testing::PrintToString(c.first);
        if (!c.header) {
            // Without headings there is nothing to name the columns by, so none is guessed from
            // the data alone.
            EXPECT_EQ(picked_columns(m), (std::map<std::string, std::int64_t>{}));
        }
    }
}

TEST(ClockGuess, NoRowsGiveTheDefaults) {
    // No rows at all keeps the default of a heading, unlike a first row that is there but empty,
    // which turns it off.
    const auto m = tc::guess_mapping({});
    EXPECT_TRUE(m.header);
    EXPECT_EQ(m.layout, "punches");
    EXPECT_EQ(picked_columns(m), (std::map<std::string, std::int64_t>{}));
    EXPECT_TRUE(tc::columns({}).empty());
    EXPECT_FALSE(tc::hours_ot_question({}, tc::MAPPING_DEFAULTS));
}

TEST(ClockGuess, TheSampleIsTheFiftyRowsUnderTheHeading) {
    // Rows 2 to 51 hold numbers (blank ones among them); a name on row 52 is never read.
    Rows rows{{"Employee", "Date"}};
    // Every seventh row is blank, starting with r = 3, to show that blank cells don't stop a
    // column from counting as numbers.
    for (int r = 0; r < 50; ++r)
        rows.push_back(r % 7 == 3 ? std::vector<std::string>{" ", ""}
                                  : std::vector<std::string>{std::to_string(1000 + r), "10/14"});
    rows.push_back({"Ann Lee", "10/14"});
    EXPECT_EQ(picked_columns(tc::guess_mapping(rows)),
              (std::map<std::string, std::int64_t>{{"col_emp_id", 0}, {"col_date", 1}}));
    // One name within the 50 makes it the name column.
    rows[50][0] = "Ann Lee";
    EXPECT_EQ(picked_columns(tc::guess_mapping(rows)),
              (std::map<std::string, std::int64_t>{{"col_name", 0}, {"col_date", 1}}));
    // Only blank rows below: no column is numeric.
    const Rows blanks{{"Employee"}, {""}, {"  "}};
    // Blank cells alone don't prove numbers, so Employee keeps its usual meaning, a name.
    EXPECT_EQ(picked_columns(tc::guess_mapping(blanks)),
              (std::map<std::string, std::int64_t>{{"col_name", 0}}));
}

TEST(ClockGuess, HugeCellsAreReadWithoutHarm) {
    const std::string huge(50000, 'o');
    const std::string digits(50000, '7');
    // The long heading matches nothing and its column is left unpicked, while the headings beside
    // it are still recognised.
    auto m = tc::guess_mapping(Rows{{huge, "Date", "In", "Out"}, {digits, "10/14", "8", "9"}});
    EXPECT_EQ(picked_columns(m), (std::map<std::string, std::int64_t>{
                                     {"col_date", 1}, {"col_in", 2}, {"col_out", 3}}));
    EXPECT_TRUE(m.header);
    m = tc::guess_mapping(Rows{{digits, "8:00"}});
    EXPECT_FALSE(m.header);
    EXPECT_TRUE(tc::hours_ot_question(Rows{{huge, "Hours", "OT"}}, tc::MAPPING_DEFAULTS));
    // A file far wider than any clock writes: only the first columns are offered.
    Rows wide{std::vector<std::string>(5000, "x")};
    wide[0][4999] = "Date";
    EXPECT_EQ(picked_columns(tc::guess_mapping(wide)), (std::map<std::string, std::int64_t>{}));
    EXPECT_EQ(tc::columns(wide).size(), tc::MAX_SELECT_COLUMNS);
}

TEST(ClockGuess, ColumnChoices) {
    // Joins each choice into one text, the value sent back and then the label shown, so a whole
    // list can be compared at once. Values count from 0.
    auto labels = [](const std::vector<tc::ColumnChoice>& cs) {
        std::vector<std::string> out;
        for (const auto& c : cs)
            out.push_back(c.value + "=" + c.label);
        return out;
    };
    // The second row is wider than the heading, so a fifth column must be offered with no heading
    // of its own. A blank heading falls back to "Column C", and " In " keeps its spaces in the
    // label.
    const Rows rows{{"Name", "Date", "", " In "}, {"Ann", "10/14", "x", "8:00", "16:00"}};
    EXPECT_EQ(labels(tc::columns(rows)),
              (std::vector<std::string>{"0=A: Name", "1=B: Date", "2=Column C", "3=D:  In ",
                                        "4=Column E"}));
    EXPECT_EQ(labels(tc::columns(rows, false)),
              (std::vector<std::string>{"0=Column A", "1=Column B", "2=Column C", "3=Column D",
                                        "4=Column E"}));

    // A to Z cover columns 0 to 25, so column 26 is the first with two letters.
    const auto wide = tc::columns(Rows{std::vector<std::string>(28, "h")});
    ASSERT_EQ(wide.size(), 28u);
    EXPECT_EQ(wide[26].label, "AA: h");
    EXPECT_EQ(wide[27].label, "AB: h");

    // Skipping two rows: labels from the third row, width from the third to the 52nd.
    Rows skipped{{"Report", "of", "hours", "x", "x", "x", "x"}, {"Printed"}, {"ID", "Hours"}};
    for (int r = 0; r < 48; ++r)
        skipped.push_back({"1", "8", "z"});
    skipped.push_back({"1", "8", "z", "w"});           // the 52nd row
    skipped.push_back({"1", "8", "z", "w", "v", "u"}); // the 53rd: not measured
    EXPECT_EQ(labels(tc::columns(skipped, true, 2)),
              (std::vector<std::string>{"0=A: ID", "1=B: Hours", "2=Column C", "3=Column D"}));
    // Skipping 60 rows of a 53-row file leaves nothing to read, which gives an empty list and no
    // error.
    EXPECT_TRUE(tc::columns(skipped, true, 60).empty());
}

TEST(ClockGuess, HoursOrOvertimeQuestion) {
    // The spaces around the heading check that the label in the question is trimmed.
    const Rows hours_ot{{" Hours ", "OT Hours"}, {"40", "2"}};
    auto guessed = tc::guess_mapping(hours_ot);
    auto q = tc::hours_ot_question(hours_ot, guessed);
    // Stops the test here if there is no question, since the lines below read through q.
    ASSERT_TRUE(q);
    EXPECT_EQ(q->hours, 0);
    EXPECT_EQ(q->ot, 1);
    EXPECT_EQ(q->hours_label, "Hours");
    EXPECT_EQ(q->ot_label, "OT Hours");

    // No question: a Total column, only one of the two, no header, a skip past the file, a box
    // already picked.
    EXPECT_FALSE(tc::hours_ot_question(Rows{{"Hours", "OT", "Total"}}, tc::MAPPING_DEFAULTS));
    EXPECT_FALSE(tc::hours_ot_question(Rows{{"Hours", "Date"}}, tc::MAPPING_DEFAULTS));
    EXPECT_FALSE(tc::hours_ot_question(Rows{{"Date", "Overtime"}}, tc::MAPPING_DEFAULTS));
    tc::Mapping m = tc::MAPPING_DEFAULTS;
    m.header = false;
    EXPECT_FALSE(tc::hours_ot_question(hours_ot, m));
    // Starts again from the defaults, so that the header choice just tested doesn't hide the
    // effect of the skip. Skipping 2 goes past this two-row file.
    m = tc::MAPPING_DEFAULTS;
    m.skip_rows = 2;
    EXPECT_FALSE(tc::hours_ot_question(hours_ot, m));
    m.skip_rows = 1;
    EXPECT_FALSE(tc::hours_ot_question(hours_ot, m)); // the second row holds numbers
    // With the title row skipped, the headings are read from the second row, and "Hrs" and "O T"
    // are recognised as well.
    EXPECT_TRUE(tc::hours_ot_question(Rows{{"Weekly report"}, {"ID", "Hrs", "O T"}}, m));
    m = tc::MAPPING_DEFAULTS;
    // Position 7 is the hours box and 8 the overtime box. Once either is filled, the owner has
    // already answered and is not asked again.
    m.columns[7] = 0;
    EXPECT_FALSE(tc::hours_ot_question(hours_ot, m));
    m = tc::MAPPING_DEFAULTS;
    m.columns[8] = 1;
    EXPECT_FALSE(tc::hours_ot_question(hours_ot, m));
    // Columns picked for other things still count.
    const auto q2 =
        tc::hours_ot_question(Rows{{"Name", "Overtime", "Hours", "OT"}}, tc::MAPPING_DEFAULTS);
    ASSERT_TRUE(q2);
    EXPECT_EQ(q2->hours, 2);
    EXPECT_EQ(q2->ot, 1);
}

TEST(ClockGuess, TheAnswerGoesIntoTheLayout) {
    const Rows rows{{"Name", "Date", "Hours", "OT Hours"}, {"Ann", "10/14", "40", "2"}};
    const tc::Mapping guessed = tc::guess_mapping(rows);
    const auto q = tc::hours_ot_question(rows, guessed);
    ASSERT_TRUE(q);
    struct Case {
        std::string answer;
        std::map<std::string, std::int64_t> cols;
        std::string layout;
    };
    // "regular" means the 2 overtime hours come on top of the 40, so both columns are set; "total"
    // means the 40 already holds them, so only Hours is. An answer must match exactly: "Total"
    // with a capital changes nothing, just like an empty one.
    const std::vector<Case> cases = {
        {"regular",
         {{"col_name", 0}, {"col_date", 1}, {"col_hours", 2}, {"col_ot_hours", 3}},
         "hours"},
        {"total", {{"col_name", 0}, {"col_date", 1}, {"col_hours", 2}}, "hours"},
        {"", {{"col_name", 0}, {"col_date", 1}}, "punches"},
        {"Total", {{"col_name", 0}, {"col_date", 1}}, "punches"},
    };
    for (const auto& c : cases) {
        const tc::Mapping out = tc::apply_hours_ot_answer(guessed, q, c.answer);
        EXPECT_EQ(picked_columns(out), c.cols) << c.answer;
        EXPECT_EQ(out.layout, c.layout) << c.answer;
    }
    // The layout handed in is never changed.
    EXPECT_EQ(picked_columns(guessed),
              (std::map<std::string, std::int64_t>{{"col_name", 0}, {"col_date", 1}}));
    // A box picked by hand wins over the answer; no question changes nothing.
    tc::Mapping by_hand = guessed;
    // Points the hours box at another column than the question's, so an answer that overwrote it
    // would show.
    by_hand.columns[7] = 3;
    EXPECT_EQ(picked_columns(tc::apply_hours_ot_answer(by_hand, q, "regular")),
              picked_columns(by_hand));
    EXPECT_EQ(picked_columns(tc::apply_hours_ot_answer(guessed, std::nullopt, "regular")),
              picked_columns(guessed));
    // With both punches picked the layout stays punches.
    tc::Mapping punches = guessed;
    // The file has no columns 4 and 5. Only whether both punch boxes are set matters here, so the
    // "hours" layout is chosen again as soon as one of them is cleared.
    punches.columns[5] = 4;
    punches.columns[6] = 5;
    EXPECT_EQ(tc::apply_hours_ot_answer(punches, q, "total").layout, "punches");
    punches.columns[6].reset();
    EXPECT_EQ(tc::apply_hours_ot_answer(punches, q, "total").layout, "hours");
}

} // namespace

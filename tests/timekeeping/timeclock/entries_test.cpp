/*
 * Tests how the rows of a time clock file become stored time entries: which rows are kept, what
 * hours and problem code they get, and what a repeated or failed build leaves behind. A test
 * stores raw rows as an import, hands build_entries a column mapping, then reads time_entries back
 * by row number. Numbers count from 1 at the top of the file, skipped and header rows included, so
 * the first row under a lone header is row 2. The fixture sets up a company and two employees
 * beforehand, because the build links rows to people by their clock IDs.
 */
#include <gtest/gtest.h>

#include "support/test_db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/imports.hpp"

namespace tc = tw::timeclock;
namespace db = tw::db;

namespace {

// Columns: ID, name, date, in, out, hours, overtime.
tc::Mapping punch_layout(bool hours = true) {
    tc::Mapping m;
    // A slot's position says what it is and its value says which cell of the row holds it: slot 4
    // is the date, 5 and 6 are the in and out punches. An empty slot means the file has no such
    // column.
    m.columns = {0, 1, std::nullopt, std::nullopt, 2, 3, 4, std::nullopt, std::nullopt};
    // Slots 7 and 8 are the clock's own hours and overtime. With false they stay empty, which
    // suits files of five cells where the hours have to come from the punches.
    if (hours) {
        m.columns[7] = 5;
        m.columns[8] = 6;
    }
    return m;
}

// Ann has clock ID 101 and Bob 102. No employee has 999, so a row with that ID stays without one.
class BuildEntries : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        // Read before the next insert, because last_insert_rowid reports only the latest one.
        co_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "timeclock_id) "
                      "VALUES (?, 'Ann', 'Lee', '101')",
                      {co_});
        ann_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "timeclock_id) "
                      "VALUES (?, 'Bob', 'Ray', '102')",
                      {co_});
        bob_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Read afresh on each call, so a build sees a setting the test has just changed, such as
    // tz_name. The result is dereferenced unchecked: co_ must name a stored company.
    db::Row company() { return *db::get_company(conn_, co_); }
    std::int64_t import(const std::vector<tc::FileRow>& rows) {
        return tc::create_import(conn_, co_, "clock.csv", rows);
    }
    // The map gives lookup by row number and ascending iteration. Two entries with one number
    // would collapse into the first, because emplace never overwrites.
    std::map<std::int64_t, db::Row> by_row(std::int64_t iid) {
        std::map<std::int64_t, db::Row> out;
        for (auto& r : conn_.query("SELECT * FROM time_entries WHERE import_id = ?", {iid}))
            out.emplace(r.integer("row_no"), r);
        return out;
    }
    std::int64_t co_ = 0, ann_ = 0, bob_ = 0;
};

// Empty hours stand for a NULL column, which is not the same as 0 hours. For the date and the
// punches an empty string matches NULL and empty text alike, since text_or_empty folds the two.
struct Want {
    std::int64_t row_no;
    std::optional<double> hours;
    const char* problem;
    const char* work_date; // "" for none
    const char* time_in;
    const char* time_out;
    const char* src;
    const char* dst;
};

std::string text_or_empty(const db::Row& r, const char* col) {
    return r.is_null(col) ? "" : r.text(col);
}

} // namespace

TEST_F(BuildEntries, RowsBecomeEntriesWithTheirProblems) {
    // The 19 data rows give 17 entries. Row 3 names nobody and row 13 is a total line, yet both
    // use up their number, so the rows after them keep their place in the file.
    const std::vector<tc::FileRow> rows = {
        {"ID", "Name", "Date", "In", "Out", "Hours", "OT"},
        {"101", "Ann Lee", "2026-10-31", "22:00", "06:00", "", ""},    // 2
        {"", "", "2026-10-31", "", "", "", ""},                        // 3: no one
        {"101", "Ann Lee", "2026-11-01", "01:30", "08:30", "", ""},    // 4
        {"102", "Bob Ray", "2026-03-09", "8:00", "16:30", "8", ""},    // 5
        {"102", "Bob Ray", "2026-03-10", "8:00", "16:30", "8.45", ""}, // 6
        {"102", "Bob Ray", "2026-03-11", "8:00", "", "8", ""},         // 7
        {"102", "Bob Ray", "2026-03-12", "8:00", "", "", ""},          // 8
        {"102", "Bob Ray", "2026-03-13", "8:00", "16:00", "n/a", ""},  // 9
        {"102", "Bob Ray", "2026-03-14", "8:00", "", "n/a", ""},       // 10
        {"102", "Bob Ray", "junk", "soon", "16:00", "", ""},           // 11
        {"102", "Bob Ray", "", "2026-03-16 08:00", "16:00", "", ""},   // 12
        {"", "TOTALS:", "", "", "", "80", ""},                         // 13: a total
        {"999", "Stranger", "2026-03-17", "8:00", "12:00", "", ""},    // 14
        {"102", "Bob Ray", "", "8:00", "16:00", "", ""},               // 15
        {"101", "Ann Lee", "2026-11-01", "2026-11-01T01:30:00-04:00",  // 16
         "2026-11-01T01:10:00-05:00", "", ""},
        {"101", "Ann Lee", "2026-11-02", "2026-11-01T22:00:00-05:00", "06:00", "", ""},   // 17
        {"102", "Bob Ray", "2026-03-20", "2026-03-20 22:00", "2026-03-19 23:00", "", ""}, // 18
        {"102", "Bob Ray", "2026-03-21", "", "", "7:30", "1"},                            // 19
        {"102", "Bob Ray", "2026-03-22", "", "", "", ""},                                 // 20
    };
    const auto iid = import(rows);
    tc::build_entries(conn_, company(), iid, punch_layout());
    const auto got = by_row(iid);

    // Row 2 runs from 22:00 EDT to 06:00 EST, 9 real hours where the wall clock shows 8. Row 4
    // starts at 01:30, which comes twice that night, so its hours stay empty. Row 9 falls back
    // from an unreadable total to its punches, 8 hours; row 10 has no out punch to fall back on
    // and becomes bad_hours. Row 18's dated out punch lies before its in punch, so it gets no
    // hours.
    const Want want[] = {
        {2, 9.0, "", "2026-10-31", "22:00", "06:00", "local", "crosses"},
        {4, std::nullopt, "dst_ambiguous", "2026-11-01", "01:30", "08:30", "local", ""},
        // The clock's own total wins; more than 0.1 h off the punches is a
        // mismatch.
        {5, 8.0, "clock_mismatch", "2026-03-09", "08:00", "16:30", "hours", ""},
        {6, 8.45, "", "2026-03-10", "08:00", "16:30", "hours", ""},
        {7, 8.0, "", "2026-03-11", "08:00", "", "hours", ""},
        {8, std::nullopt, "missed_punch", "2026-03-12", "08:00", "", "", ""},
        {9, 8.0, "bad_cell", "2026-03-13", "08:00", "16:00", "local", ""},
        {10, std::nullopt, "bad_hours", "2026-03-14", "08:00", "", "", ""},
        {11, std::nullopt, "bad_time", "", "", "16:00", "", ""},
        {12, 8.0, "", "2026-03-16", "08:00", "16:00", "local", ""},
        {14, 4.0, "", "2026-03-17", "08:00", "12:00", "local", ""},
        {15, std::nullopt, "bad_date", "", "08:00", "16:00", "", ""},
        // 01:30 at -04:00 to 01:10 at -05:00: 40 real minutes.
        {16, 0.6667, "", "2026-11-01", "01:30", "01:10", "offset", "crosses"},
        // The in punch's own date and offset make the work date.
        {17, 8.0, "", "2026-11-01", "22:00", "06:00", "offset", ""},
        {18, std::nullopt, "bad_time", "2026-03-20", "22:00", "23:00", "local", ""},
        {19, 8.5, "", "2026-03-21", "", "", "hours", ""},
        {20, std::nullopt, "missed_punch", "2026-03-22", "", "", "", ""},
    };
    // The loop looks up wanted rows only, so an entry too many would go unseen without this count.
    ASSERT_EQ(got.size(), std::size(want));
    for (const auto& w : want) {
        SCOPED_TRACE(w.row_no);
        ASSERT_TRUE(got.count(w.row_no));
        const db::Row& r = got.at(w.row_no);
        // Compared exactly, so row 16 shows that hours are stored rounded to four places: 40
        // minutes are 0.6667, not 2/3.
        EXPECT_EQ(r.is_null("hours") ? std::nullopt : std::optional<double>(r.real("hours")),
                  w.hours);
        // An entry holds one code. Row 11 has an unreadable date and an unreadable in punch, and
        // bad_time is the one kept. Row 5's total is 0.5 h off its punches (8 against 8.5) and is
        // flagged; row 6's is 0.05 h off and passes.
        EXPECT_EQ(r.text("problem"), w.problem);
        EXPECT_EQ(text_or_empty(r, "work_date"), w.work_date);
        EXPECT_EQ(text_or_empty(r, "time_in"), w.time_in);
        EXPECT_EQ(text_or_empty(r, "time_out"), w.time_out);
        EXPECT_EQ(r.text("src"), w.src);
        EXPECT_EQ(r.text("dst"), w.dst);
    }
    // 22:00 at UTC-4 is 02:00 UTC on the next day and 06:00 at UTC-5 is 11:00 UTC, which gives the
    // 9 hours.
    EXPECT_EQ(got.at(2).text("start_at"), "2026-11-01T02:00:00+00:00");
    EXPECT_EQ(got.at(2).text("end_at"), "2026-11-01T11:00:00+00:00");
    // Row 5 takes its hours from the clock's total, so it has no start moment although its punches
    // can be read.
    EXPECT_TRUE(got.at(5).is_null("start_at"));
    // The readings of row 4 are kept as choices: 01:30 EDT is 05:30 UTC and 08:30 EST is 13:30
    // UTC, 8 hours apart.
    EXPECT_NE(got.at(4).text("hours_alt").find("8 hours (in 01:30 EDT, out 08:30 EST)"),
              std::string::npos);
    EXPECT_EQ(got.at(9).text("note"), "Unreadable Hours/OT cell: n/a");
    EXPECT_EQ(got.at(2).integer("employee_id"), ann_);
    EXPECT_EQ(got.at(5).integer("employee_id"), bob_);
    // An unknown ID costs the row its employee, not its 4 hours.
    EXPECT_TRUE(got.at(14).is_null("employee_id"));
    // Blank cells keep their separators, so the two empty totals at the end still show.
    EXPECT_EQ(got.at(2).text("raw_text"), "101 | Ann Lee | 2026-10-31 | 22:00 | 06:00 |  | ");
    for (const auto& [n, r] : got) {
        EXPECT_EQ(r.integer("excluded"), 0);
        EXPECT_EQ(r.integer("fixed"), 0);
    }
    const auto im = tc::get_import(conn_, co_, iid);
    EXPECT_EQ(im->status, "review");
    // 9 + 8 + 8.45 + 8 + 8 + 8 + 4 + 8 + 8.5: the rows that have hours, row 16's 40 minutes
    // lying inside row 2's night and counted once, as the payroll counts them.
    const auto list = tc::imports(conn_, co_, 30);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].n, 17);
    EXPECT_NEAR(list[0].total, 69.95, 1e-9);
}

TEST_F(BuildEntries, TotalLinesAreSkipped) {
    // The total word has to open the text, with at most "grand" and one blank before it, and has
    // to end there: a letter such as é or an underscore right behind it makes it another word.
    struct {
        const char* name;
        bool total;
    } cases[] = {{"total", true},         {"totals:", true},
                 {"grand total", true},   {"subtotals - week 1", true},
                 {"grand  total", false}, {"totally", false},
                 {"jo total", false},     {"total\xc3\xa9", false},
                 {"totals_x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(tc::total_line(c.name), c.total) << c.name;

    // The name cell first, then the ID: a last name alone is never a total line.
    tc::Mapping m = punch_layout();
    m.columns[3] = 7; // a last-name column
    // Row 2 is dropped for its ID, as its name is blank. Row 3 has "Total" only as a last name and
    // row 4 has it behind a first name, so both stay.
    const auto iid = import({{"ID", "Name", "Date", "In", "Out", "Hours", "OT", "Last"},
                             {"Total", "", "2026-03-02", "8:00", "16:00", "", "", ""},
                             {"", "", "2026-03-02", "8:00", "16:00", "", "", "Total"},
                             {"", "Jo Total", "2026-03-02", "8:00", "16:00", "", "", ""}});
    tc::build_entries(conn_, company(), iid, m);
    std::vector<std::int64_t> rows;
    for (const auto& [n, r] : by_row(iid))
        rows.push_back(n);
    EXPECT_EQ(rows, (std::vector<std::int64_t>{3, 4}));
}

TEST_F(BuildEntries, TotalHoursLayout) {
    // Hours and overtime are added, and one blank cell counts as nothing: a blank with 2 gives 2.
    // Two blanks, a negative number, nan or text in either cell spoil the whole row, since this
    // layout has no punches to fall back on.
    struct {
        const char* hours;
        const char* ot;
        std::optional<double> want;
        const char* problem;
    } cases[] = {{"8", "", 8.0, ""},
                 {"8", "2", 10.0, ""},
                 {"", "2", 2.0, ""},
                 {"7:30", "", 7.5, ""},
                 {"", "", std::nullopt, "bad_hours"},
                 {"x", "", std::nullopt, "bad_hours"},
                 {"8", "x", std::nullopt, "bad_hours"},
                 {"-1", "", std::nullopt, "bad_hours"},
                 {"nan", "", std::nullopt, "bad_hours"},
                 // Past the most a row's cell holds: the row is unreadable, never a huge shift.
                 {"99999999999999999999:00", "", std::nullopt, "bad_hours"},
                 {"xl:1e300", "", std::nullopt, "bad_hours"},
                 {"8", "xl:3", std::nullopt, "bad_hours"}};
    std::vector<tc::FileRow> rows = {{"ID", "Name", "Date", "In", "Out", "Hours", "OT"}};
    for (const auto& c : cases)
        rows.push_back({"101", "Ann Lee", "2026-03-02", "", "", c.hours, c.ot});
    tc::Mapping m = punch_layout();
    m.layout = "hours";
    const auto iid = import(rows);
    tc::build_entries(conn_, company(), iid, m);
    const auto got = by_row(iid);
    std::int64_t n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hours) + "/" + c.ot);
        // For the first case this reads entry 2 and leaves n at 3, so n - 2 below is index 1, the
        // same row in the zero-based vector behind its header.
        const db::Row& r = got.at(n++);
        EXPECT_EQ(r.is_null("hours") ? std::nullopt : std::optional<double>(r.real("hours")),
                  c.want);
        EXPECT_EQ(r.text("problem"), c.problem);
        EXPECT_EQ(r.text("src"), "hours");
        EXPECT_TRUE(r.is_null("time_in"));
        // Reading the raw row directly has to agree with what the build stored.
        const auto g = tc::given_hours(rows[std::size_t(n - 2)], m);
        EXPECT_EQ(g.hours, c.want);
    }
}

TEST_F(BuildEntries, RowNumbersCountSkippedAndHeaderRows) {
    const tc::FileRow data = {"101", "Ann Lee", "2026-03-02", "8:00", "16:00", "", ""};
    for (bool header : {true, false}) {
        tc::Mapping m = punch_layout();
        m.header = header;
        m.skip_rows = 2;
        const auto iid = import({{"Report"}, {""}, {"ID"}, data});
        tc::build_entries(conn_, company(), iid, m);
        std::vector<std::int64_t> rows;
        for (const auto& [n, r] : by_row(iid))
            rows.push_back(n);
        // Rows 1 and 2 are skipped and row 3 is the header, which leaves row 4. Without a header
        // row 3 is data too, and its ID cell alone is enough to make an entry.
        EXPECT_EQ(rows, (header ? std::vector<std::int64_t>{4} : std::vector<std::int64_t>{3, 4}));
    }
    tc::Mapping m = punch_layout();
    // The skipped rows and the header use up the whole file. That is no error: the import is in
    // review with no entries.
    m.skip_rows = 2;
    const auto iid = import({{"Report"}, {""}, {"ID"}});
    tc::build_entries(conn_, company(), iid, m);
    EXPECT_TRUE(by_row(iid).empty());
    EXPECT_EQ(tc::get_import(conn_, co_, iid)->status, "review");

    // A hand-made stored layout: far past the end leaves nothing, below 0 skips nothing.
    for (auto [skip, want] : {std::pair<std::int64_t, std::size_t>{INT64_MAX, 0}, {-3, 1}}) {
        tc::Mapping odd = punch_layout();
        // INT64_MAX leaves no room to add even the header row to the count. With -3 row 1 is still
        // the header and row 2 the one entry.
        odd.skip_rows = skip;
        const auto again = import({{"ID"}, data});
        tc::build_entries(conn_, company(), again, odd);
        EXPECT_EQ(by_row(again).size(), want) << skip;
    }
}

TEST_F(BuildEntries, LongRowsKeepTheirFirst300Characters) {
    const std::string long_name(400, 'x');
    const auto iid = import({{"ID"}, {"101", long_name, "2026-03-02", "8:00", "16:00"}});
    tc::build_entries(conn_, company(), iid, punch_layout(false));
    const auto r = by_row(iid).at(2);
    // "101 | " takes 6 characters, so 294 of the name's 400 fit and the date and punches are cut
    // off.
    EXPECT_EQ(r.text("raw_text"), "101 | " + std::string(294, 'x'));
}

TEST_F(BuildEntries, BuildingAgainDropsFixesAddedRowsAndApprovals) {
    const auto iid = import({{"ID"}, {"101", "Ann Lee", "2026-03-02", "8:00", "16:00"}});
    tc::build_entries(conn_, company(), iid, punch_layout(false));
    // These values can't come from the file, so finding any of them after the second build would
    // mean an old row survived.
    conn_.execute("UPDATE time_entries SET excluded = 1, fixed = 1, note = 'x' "
                  "WHERE import_id = ?",
                  {iid});
    // Row number 0 marks a row added by hand. If it were kept, it would show up as a second key in
    // the map.
    conn_.execute("INSERT INTO time_entries (import_id, row_no, employee_id, raw_employee, "
                  "hours, fixed) VALUES (?, 0, ?, 'added by hand', 3, 1)",
                  {iid, ann_});
    conn_.execute("UPDATE time_imports SET approvals = '{\"long:1\": {}}' WHERE id = ?", {iid});
    conn_.commit();
    tc::build_entries(conn_, company(), iid, punch_layout(false));
    const auto got = by_row(iid);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.at(2).integer("excluded"), 0);
    EXPECT_EQ(got.at(2).integer("fixed"), 0);
    EXPECT_EQ(got.at(2).text("note"), "");
    EXPECT_EQ(tc::get_import(conn_, co_, iid)->approvals_map.size(), 0u);
}

TEST_F(BuildEntries, AFailedBuildLeavesTheFormerEntries) {
    const auto iid = import({{"ID"}, {"101", "Ann Lee", "2026-03-02", "8:00", "16:00"}});
    tc::build_entries(conn_, company(), iid, punch_layout(false));
    // The id of the entry from the one good build, compared again after each refused one.
    const auto before = by_row(iid).at(2).integer("id");
    // A zone name that doesn't exist makes the build throw. The change is committed first, so the
    // transaction check below speaks for the build alone.
    conn_.execute("UPDATE companies SET tz_name = 'Mars/Olympus' WHERE id = ?", {co_});
    conn_.commit();
    EXPECT_THROW(tc::build_entries(conn_, company(), iid, punch_layout(false)), tc::ImportError_);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(by_row(iid).at(2).integer("id"), before);

    // An import already in a payroll is never built again.
    conn_.execute("UPDATE companies SET tz_name = NULL WHERE id = ?", {co_});
    for (const char* status : {"applied", "superseded"}) {
        conn_.execute("UPDATE time_imports SET status = ? WHERE id = ?",
                      {std::string(status), iid});
        conn_.commit();
        try {
            tc::build_entries(conn_, company(), iid, punch_layout(false));
            FAIL() << status;
        } catch (const tw::UserError& e) {
            EXPECT_STREQ(e.what(), tc::IMPORT_LOCKED);
        }
        EXPECT_EQ(by_row(iid).at(2).integer("id"), before);
    }
    // Another company's import is refused before anything is deleted.
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    conn_.commit();
    EXPECT_THROW(tc::build_entries(conn_, *db::get_company(conn_, conn_.last_insert_rowid()), iid,
                                   punch_layout(false)),
                 tw::UserError);
    EXPECT_EQ(by_row(iid).size(), 1u);
}

TEST_F(BuildEntries, UnicodeSpacesInCellsAreBlanks) {
    // A no-break space after the ID, and the narrow one clocks put before AM and PM.
    const auto iid = import({{"ID"},
                             {"101\xc2\xa0",
                              "\xc2\xa0"
                              "Ann Lee",
                              "2026-03-02",
                              "8:00\xe2\x80\xaf"
                              "AM",
                              "4:30\xe2\x80\xaf"
                              "PM"}});
    tc::build_entries(conn_, company(), iid, punch_layout(false));
    const auto r = by_row(iid).at(2);
    EXPECT_EQ(r.integer("employee_id"), ann_);
    EXPECT_DOUBLE_EQ(r.real("hours"), 8.5);
    EXPECT_EQ(r.text("time_in"), "08:00");
    EXPECT_EQ(r.text("time_out"), "16:30");
    EXPECT_EQ(r.text("problem"), "");
}

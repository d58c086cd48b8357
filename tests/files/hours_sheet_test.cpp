// The location hours sheet: the day-column names, the sheet made from the Timesheet, the workbook,
// and reading a filled-in sheet back onto the Timesheet (matching rows to employees, cells,
// refusals, the one commit and the drafts brought up to date).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "core/zip_memory.hpp"
#include "files/fileread.hpp"
#include "files/hours_sheet.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tw::hours_sheet {
namespace {

using dates::parse_date;

const std::optional<users::SignedIn> OWNER = users::SignedIn{};

// A week of the company's (Monday) workweek.
const char* MON = "2026-11-16";

std::vector<dates::Date> week(const char* first = MON) {
    std::vector<dates::Date> out;
    for (int i = 0; i < 7; ++i)
        out.push_back(parse_date(first) + std::chrono::days{i});
    return out;
}

std::string csv_field(const Cell& c) {
    std::string s = std::holds_alternative<double>(c) ? numbers::shortest_text(std::get<double>(c))
                                                      : std::get<std::string>(c);
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char ch : s)
        q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
}

std::string csv(const std::vector<SheetRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        for (std::size_t i = 0; i < r.size(); ++i)
            out += (i ? "," : "") + csv_field(r[i]);
        out += "\r\n";
    }
    return out;
}

// A sheet typed by hand: every cell text.
std::string typed(const std::vector<std::vector<std::string>>& rows) {
    std::vector<SheetRow> cells;
    for (const auto& r : rows)
        cells.emplace_back(r.begin(), r.end());
    return csv(cells);
}

class HoursSheet : public testing::EncryptedDb {
protected:
    std::int64_t co_ = 0, pat_ = 0, ann_ = 0, cy_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, workweek_start_day) VALUES ('Acme', 0)");
        co_ = conn_.last_insert_rowid();
        pat_ = employee("Pat", "Lee", "employee_number='P7', location=' North '");
        ann_ = employee("Ann", "Able", "employee_number='A1', location='south'");
        cy_ = employee("Cy", "Cole", "location=''");
        conn_.commit();
    }
    std::int64_t employee(const std::string& first, const std::string& last,
                          const std::string& set = "") {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {co_, first, last});
        const auto id = conn_.last_insert_rowid();
        if (!set.empty())
            conn_.execute("UPDATE employees SET " + set + " WHERE id=?", {id});
        return id;
    }
    db::Row company() { return *db::get_company(conn_, co_); }
    void day(std::int64_t e, const char* d, timesheet::Typed t) {
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            timesheet::save_day(conn_, company(), OWNER, e, parse_date(d), t);
        });
    }
    // worked/sick/vacation of a day as text ("8/0/0"), "-" without a row.
    std::string stored(std::int64_t e, const char* d) {
        auto r = conn_.query_one("SELECT * FROM timesheet_days WHERE employee_id=? AND "
                                 "work_date=?",
                                 {e, d});
        if (!r)
            return "-";
        return numbers::shortest_text(r->real("worked")) + "/" +
               numbers::shortest_text(r->real("sick")) + "/" +
               numbers::shortest_text(r->real("vacation"));
    }
    std::string all_days() {
        std::string out;
        for (const auto& r : conn_.query("SELECT employee_id, work_date, worked, sick, vacation "
                                         "FROM timesheet_days ORDER BY employee_id, work_date"))
            out += std::to_string(r.integer("employee_id")) + " " + r.text("work_date") + " " +
                   numbers::shortest_text(r.real("worked")) + "/" +
                   numbers::shortest_text(r.real("sick")) + "/" +
                   numbers::shortest_text(r.real("vacation")) + "\n";
        return out;
    }
    std::int64_t payroll(const std::string& status, const char* start, const char* end,
                         std::vector<std::int64_t> paid) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
                      {co_, start, end, end, status});
        const auto id = conn_.last_insert_rowid();
        for (auto e : paid) {
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {id, e});
            conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {id, e});
        }
        conn_.commit();
        return id;
    }
    Imported import(const std::string& data, const std::string& name = "hours.csv",
                    const std::optional<users::SignedIn>& who = OWNER) {
        return import_sheet(conn_, company(), who, name, data);
    }
    std::string refusal(const std::string& data, const std::string& name = "hours.csv") {
        try {
            import(data, name);
        } catch (const UserError& e) {
            return e.what();
        }
        return "(no refusal)";
    }
};

const std::string NOT_A_SHEET =
    "This isn't a Tallyworth hours sheet: no columns like '2026-11-16 Worked'. Make the sheet "
    "with Download the hours sheet, fill it in and import that file.";

TEST(HoursSheetColumns, DayColumnNames) {
    struct Case {
        const char* name;
        const char* date; // empty: no day column
        const char* kind;
    } cases[] = {
        {"2026-11-16 Worked", "2026-11-16", "worked"},
        {" 2026-11-16   SICK ", "2026-11-16", "sick"},
        {"2026-11-16\tvAcAtIoN", "2026-11-16", "vacation"},
        {"2026-13-01 Worked", "2026-13-01", "worked"}, // a day column; its date is refused later
        {"2026-11-16Worked", "", ""},
        {"11/16/2026 Worked", "", ""},
        {"2026/11/16 Worked", "", ""},
        {"2026-11-16 Overtime", "", ""},
        {"2026-11-16 Worked hours", "", ""},
        {"2026-11-16 Work", "", ""},
        {"2026-1-16 Worked", "", ""},
        {"Date 2026-11-16 Worked", "", ""},
        {"2026-11-16\xc2\xa0Worked", "", ""}, // a no-break space is no blank here
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto got = day_column(c.name);
        if (!*c.date) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->date, c.date) << c.name;
        EXPECT_EQ(got->kind, c.kind) << c.name;
    }
}

TEST_F(HoursSheet, RefusesAFileThatIsNoHoursSheetBeforeSavingAnything) {
    struct Case {
        std::vector<std::string> header;
        std::string refused;
    } cases[] = {
        {{"Employee", "11/16/2026 Worked", "2026-11-16Sick", "2026-11-16 Overtime"}, NOT_A_SHEET},
        {{"Employee", "Hours"}, NOT_A_SHEET},
        // The bad date is refused even after a good column that would have saved.
        {{"Employee", "2026-11-16 Worked", "2026-13-01 Worked"},
         "The column '2026-13-01 Worked' has a date that doesn't exist (2026-13-01)."},
        {{"Employee", " 2026-02-30  sick "},
         "The column '2026-02-30  sick' has a date that doesn't exist (2026-02-30)."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> row(c.header.size(), "8");
        row[0] = "Pat Lee";
        EXPECT_EQ(refusal(typed({c.header, row})), c.refused) << c.header.back();
        EXPECT_EQ(all_days(), "");
    }
}

TEST_F(HoursSheet, TheFileReadersRefusalsPassThrough) {
    const std::string head = "Employee,2026-11-16 Worked\r\n";
    std::string many = head;
    for (int i = 0; i < 2001; ++i)
        many += "Pat Lee,1\r\n";
    std::string big = head + "Pat Lee,1\r\n" + std::string(2097152, ' ');
    struct Case {
        std::string data;
        std::string refused;
    } cases[] = {
        {many, "The file has more than 2,000 rows, more than Tallyworth reads at once."},
        {big, "The file is larger than 2 MB."},
        {"", "The file is empty."},
        {head, "The file needs a header row (the column names) and at least one row below it."},
    };
    for (const auto& c : cases) {
        try {
            import(c.data);
            ADD_FAILURE() << c.refused << ": not refused";
        } catch (const fileread::FileReadError& e) {
            EXPECT_EQ(e.what(), c.refused);
        }
        EXPECT_EQ(all_days(), "");
    }
    // At the limits the file is read.
    std::string at_limit = head;
    for (int i = 0; i < 2000; ++i)
        at_limit += "Pat Lee,1\r\n";
    EXPECT_EQ(import(at_limit).saved, 2000);
}

TEST_F(HoursSheet, TheSheetHoldsTheWeeksTimesheet) {
    employee("Di", "Dunn", "pay_type='salary_exempt', location='North'"); // never on the sheet
    employee("Ed", "Eve", "active=0, location='North'");
    conn_.commit();
    day(pat_, "2026-11-16", {"8", "0", "0"});
    day(pat_, "2026-11-22", {"7.5", "0.5", "1"});
    day(ann_, "2026-11-17", {{}, "4", {}});
    day(ann_, "2026-11-23", {"9", {}, {}}); // the next week: not on this sheet

    const auto rows = sheet_rows(conn_, company(), week());
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rows[0].size(), 24u);
    const std::vector<std::string> head_start = {"Employee number",  "Employee",
                                                 "Location",         "2026-11-16 Worked",
                                                 "2026-11-16 Sick",  "2026-11-16 Vacation",
                                                 "2026-11-17 Worked"};
    for (std::size_t i = 0; i < head_start.size(); ++i)
        EXPECT_EQ(std::get<std::string>(rows[0][i]), head_start[i]);
    EXPECT_EQ(std::get<std::string>(rows[0][23]), "2026-11-22 Vacation");

    // By last name, then first; the location as stored; a zero or a missing day is empty.
    auto person = [](const char* number, const char* name, const char* location,
                     std::vector<std::pair<int, double>> hours) {
        SheetRow r(24, std::string());
        r[0] = std::string(number);
        r[1] = std::string(name);
        r[2] = std::string(location);
        for (const auto& [col, h] : hours)
            r[col] = h;
        return r;
    };
    EXPECT_EQ(rows[1], person("A1", "Ann Able", "south", {{7, 4.0}}));
    EXPECT_EQ(rows[2], person("", "Cy Cole", "", {}));
    EXPECT_EQ(rows[3],
              person("P7", "Pat Lee", " North ", {{3, 8.0}, {21, 7.5}, {22, 0.5}, {23, 1.0}}));

    // One location, trimmed and capitals ignored; everyone when none is chosen.
    struct Case {
        const char* location;
        std::vector<std::string> names;
    } cases[] = {{"north", {"Pat Lee"}},
                 {"  NORTH ", {"Pat Lee"}},
                 {"South", {"Ann Able"}},
                 {"", {"Ann Able", "Cy Cole", "Pat Lee"}},
                 {"East", {}}};
    for (const auto& c : cases) {
        const auto got = sheet_rows(conn_, company(), week(), c.location);
        std::vector<std::string> names;
        for (std::size_t i = 1; i < got.size(); ++i)
            names.push_back(std::get<std::string>(got[i][1]));
        EXPECT_EQ(names, c.names) << c.location;
        EXPECT_EQ(got[0], rows[0]);
    }
}

TEST_F(HoursSheet, ASheetForALocationWithNoEmployeesIsRefusedOnImport) {
    const auto rows = sheet_rows(conn_, company(), week(), "East");
    ASSERT_EQ(rows.size(), 1u);
    const std::string refused =
        "The file needs a header row (the column names) and at least one row below it.";
    EXPECT_EQ(refusal(csv(rows)), refused);
    EXPECT_EQ(refusal(workbook(conn_, company(), week(), "East"), "hours.xlsx"), refused);
}

TEST_F(HoursSheet, TheWorkbookReadsBackWithItsNameAndNumberCells) {
    day(pat_, "2026-11-16", {"7.5", {}, {}});
    const std::string book = workbook(conn_, company(), week(), "North");
    auto rows = fileread::read_xlsx(book);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 24u);
    EXPECT_EQ(rows[0][0], "Employee number");
    EXPECT_EQ(rows[0][3], "2026-11-16 Worked");
    rows[1].resize(24);
    // The reader trims what it reads; the cell holds the location as stored (below).
    EXPECT_EQ(rows[1],
              (fileread::Row{"P7", "Pat Lee", "North", "7.5", "", "", "", "", "", "", "", "",
                             "",   "",        "",      "",    "", "", "", "", "", "", "", ""}));

    zip_memory::Reader zip(book);
    const std::string wb = zip.read("xl/workbook.xml", 1 << 20).value_or("");
    EXPECT_NE(wb.find("<sheet name=\"Hours 2026-11-16\""), std::string::npos) << wb;
    const std::string sheet = zip.read("xl/worksheets/sheet1.xml", 1 << 20).value_or("");
    // D2 is a number cell (no type attribute), the name a text cell.
    EXPECT_TRUE(std::regex_search(sheet, std::regex("<c r=\"D2\" s=\"[0-9]+\"><v>7.5</v></c>")))
        << sheet;
    EXPECT_NE(sheet.find("<c r=\"B2\" s=\"0\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Pat "
                         "Lee</t></is></c>"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("> North <"), std::string::npos) << sheet;
    const std::string styles = zip.read("xl/styles.xml", 1 << 20).value_or("");
    EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos) << styles;
}

TEST_F(HoursSheet, AnUnchangedSheetSavesTheSameDaysAgainAndPaidDaysComeBackAsProblems) {
    day(pat_, "2026-11-16", {"8", {}, {}});
    day(pat_, "2026-11-17", {"6", "2", {}});
    day(pat_, "2026-11-20", {"7.25", {}, {}});
    day(ann_, "2026-11-16", {{}, {}, "8"});
    day(cy_, "2026-11-22", {"3.5", {}, {}});
    // Paid Pat up to the Tuesday.
    const auto run = payroll("final", "2026-11-09", "2026-11-17", {pat_});
    const std::string before = all_days();
    const std::string paid = " in payroll #" + std::to_string(run) +
                             ", so that day can't be changed here. Use the Corrections page to fix "
                             "a paycheck.";

    struct Case {
        const char* format;
        std::string name, data;
    } cases[] = {
        {"csv", "hours.csv", csv(sheet_rows(conn_, company(), week()))},
        {"xlsx", "hours.xlsx", workbook(conn_, company(), week())},
    };
    for (const auto& c : cases) {
        const auto got = import(c.data, c.name);
        EXPECT_EQ(got.saved, 3) << c.format;
        EXPECT_EQ(got.problems,
                  (std::vector<std::string>{
                      "Pat Lee, 2026-11-16: Pat Lee was already paid for Mon 11/16/2026" + paid,
                      "Pat Lee, 2026-11-17: Pat Lee was already paid for Tue 11/17/2026" + paid}))
            << c.format;
        EXPECT_EQ(all_days(), before) << c.format;
    }
}

TEST_F(HoursSheet, RowsAreMatchedByNumberThenByName) {
    const auto twin1 = employee("Sam", "Roe", "employee_number='S1'");
    employee("Sam", "Roe", "active=0"); // inactive: still a Sam Roe
    const auto old = employee("Old", "Timer", "active=0, term_date='2020-01-31'");
    const auto nia = employee("Nia", "One", "employee_number=' 42 '");
    employee("Noa", "Two", "employee_number='42'");
    conn_.commit();
    struct Case {
        std::string number, name;
        std::int64_t saved_for; // 0: nobody
        std::string problem;
    } cases[] = {
        {"P7", "Someone Else", pat_, ""}, // the number wins whatever the name says
        {" p7 ", "", 0, "p7: not found in this company (skipped)."}, // numbers are exact
        {"  P7 ", "", pat_, ""},
        {"Z9", "ann able", ann_, ""}, // a number matching no one falls back to the name
        {"", "  CY COLE ", cy_, ""},
        {"", "Cole, Cy", 0, "Cole, Cy: not found in this company (skipped)."},
        {"", "Cole Cy", 0, "Cole Cy: not found in this company (skipped)."},
        {"", "Cy  Cole", 0, "Cy  Cole: not found in this company (skipped)."},
        {"Z9", "", 0, "Z9: not found in this company (skipped)."},
        {"", "Sam Roe", 0, "Sam Roe: two employees have that name; add the employee number."},
        {"S1", "Sam Roe", twin1, ""},
        {"Z9", "sam roe", 0, "sam roe: two employees have that name; add the employee number."},
        {"", "Old Timer", old, ""}, // inactive and long gone, still matched
        {"42", "Nia One", 0,
         "42: two employees have that number; fix the numbers, or leave the number out and give "
         "the name."},
        {"", "Nia One", nia, ""},
        {"", "", 0, ""}, // passed over without a line
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM timesheet_days");
        conn_.commit();
        const auto got = import(typed({{"Employee number", "Employee", "2026-11-18 Worked"},
                                       {c.number, c.name, "5"},
                                       {"", "", ""},
                                       {"", "", "3"}}));
        EXPECT_EQ(got.saved, c.saved_for ? 1 : 0) << c.number << "|" << c.name;
        EXPECT_EQ(got.problems, c.problem.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.problem})
            << c.number << "|" << c.name;
        EXPECT_EQ(all_days(),
                  c.saved_for ? std::to_string(c.saved_for) + " 2026-11-18 5/0/0\n" : "")
            << c.number << "|" << c.name;
    }
}

TEST_F(HoursSheet, IdentityColumnsAreFoundByNameWhateverTheirCapitals) {
    struct Case {
        const char* number_col;
        const char* name_col;
        int saved;
    } cases[] = {
        {" EMPLOYEE NUMBER ", "x", 1}, {"employee number", "Name", 1},
        {"x", "  eMpLoYeE", 1},        {"Employee No.", "Employee name", 0},
        {"Emp #", "Emp", 0},           {"Employee_number", "", 0},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM timesheet_days");
        conn_.commit();
        // Columns in any order; the Location column and others are ignored.
        const auto got =
            import(typed({{"2026-11-19 Sick", "Location", c.name_col, "Notes", c.number_col},
                          {"2", "Nowhere", "Pat Lee", "x", "P7"}}));
        EXPECT_EQ(got.saved, c.saved) << c.number_col << "|" << c.name_col;
        EXPECT_TRUE(got.problems.empty()) << c.number_col << "|" << c.name_col;
        EXPECT_EQ(stored(pat_, "2026-11-19"), c.saved ? "0/2/0" : "-");
    }
}

TEST_F(HoursSheet, CellsChangeOnlyWhatTheyHold) {
    day(pat_, "2026-11-16", {"8", "1", {}});
    day(pat_, "2026-11-17", {"8", {}, {}});
    day(pat_, "2026-11-18", {"8", {}, {}});
    day(ann_, "2026-11-16", {"4", {}, {}});
    const std::vector<std::string> head = {
        "Employee",          "2026-11-16 Worked",   "2026-11-16 Sick",
        "2026-11-17 Worked", "2026-11-18 Worked",   "2026-11-19 Worked",
        "2026-11-19 Worked", "2026-11-20 Vacation", "2026-11-20 Vacation"};
    const auto got = import(typed({head,
                                   // empty keeps, 0 zeroes; the rightmost non-empty of a pair wins
                                   {"Pat Lee", "", "0", "0", "abc", "6", "", "2", "3"},
                                   // the same employee again: its values win for what it gives
                                   {"Pat Lee", "7", "", "", "", "", "5", "", ""},
                                   {"Ann Able", "25", "", "", "", "", "", "", ""}}));
    EXPECT_EQ(stored(pat_, "2026-11-16"), "7/0/0");
    EXPECT_EQ(stored(pat_, "2026-11-17"), "-"); // nothing left in it: the row goes
    EXPECT_EQ(stored(pat_, "2026-11-18"), "8/0/0");
    EXPECT_EQ(stored(pat_, "2026-11-19"), "5/0/0");
    EXPECT_EQ(stored(pat_, "2026-11-20"), "0/0/3");
    EXPECT_EQ(stored(ann_, "2026-11-16"), "4/0/0");
    // One per employee, date and row: 16, 17, 19, 20 on the first row; 16 and 19 on the second.
    EXPECT_EQ(got.saved, 6);
    EXPECT_EQ(got.problems,
              (std::vector<std::string>{"Pat Lee, 2026-11-18: Type hours as a number, like 7.5.",
                                        "Ann Able, 2026-11-16: Type hours from 0 to 24 for one "
                                        "day."}));
}

// A supervisor's sheet is matched among the employees of their locations alone: one elsewhere
// is not found, in the words of one who doesn't exist, and is never named back; a number shared
// with someone elsewhere is no shared number to them. The owner sees everyone.
TEST_F(HoursSheet, EmployeesOutsideTheSignedInPersonsLocationsAreNotFound) {
    conn_.execute("INSERT INTO app_users (username, role, locations) VALUES ('sam', "
                  "'supervisor', 'north')");
    // Bo at North shares Ann's number (Ann is at South).
    const auto bo = employee("Bo", "Bright", "employee_number='A1', location='North'");
    conn_.commit();
    const std::optional<users::SignedIn> sam = users::SignedIn{"sam", "supervisor"};
    struct Case {
        std::optional<users::SignedIn> who;
        std::string number, name;
        std::int64_t saved_for; // 0: nobody
        std::string problem;
    } cases[] = {
        {sam, "", "Ann Able", 0, "Ann Able: not found in this company (skipped)."},
        {sam, "", "Zed Nobody", 0, "Zed Nobody: not found in this company (skipped)."},
        {sam, "", "ann able", 0, "ann able: not found in this company (skipped)."},
        {sam, "Z9", "Ann Able", 0, "Ann Able: not found in this company (skipped)."},
        {sam, "P7", "", pat_, ""},
        {sam, "A1", "", bo, ""}, // Ann's number is Bo's alone to sam
        {OWNER, "A1", "", 0,
         "A1: two employees have that number; fix the numbers, or leave the number out and give "
         "the name."},
        {OWNER, "", "Ann Able", ann_, ""},
    };
    for (const auto& c : cases) {
        conn_.execute("DELETE FROM timesheet_days");
        conn_.commit();
        const std::string trace =
            c.number + "|" + c.name + "|" + (c.who && !c.who->role.empty() ? "sam" : "owner");
        const auto got = import(
            typed({{"Employee number", "Employee", "2026-11-16 Worked"}, {c.number, c.name, "8"}}),
            "hours.csv", c.who);
        EXPECT_EQ(got.saved, c.saved_for ? 1 : 0) << trace;
        EXPECT_EQ(got.problems, c.problem.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.problem})
            << trace;
        EXPECT_EQ(all_days(),
                  c.saved_for ? std::to_string(c.saved_for) + " 2026-11-16 8/0/0\n" : "")
            << trace;
    }
}

TEST_F(HoursSheet, ADatabaseFailureSavesNothing) {
    day(pat_, "2026-11-16", {"1", {}, {}});
    conn_.execute("CREATE TRIGGER no_cy BEFORE INSERT ON timesheet_days WHEN NEW.employee_id=" +
                  std::to_string(cy_) + " BEGIN SELECT RAISE(ABORT, 'broken'); END");
    conn_.commit();
    const auto draft = payroll("draft", "2026-11-16", "2026-11-22", {pat_});
    const std::string before = all_days();
    EXPECT_THROW(
        import(typed({{"Employee", "2026-11-16 Worked"}, {"Pat Lee", "8"}, {"Cy Cole", "8"}})),
        db::DatabaseError);
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_EQ(all_days(), before);
    EXPECT_EQ(conn_.query_one("SELECT ts_used FROM run_inputs WHERE run_id=?", {draft})
                  ->integer("ts_used"),
              0);
}

TEST_F(HoursSheet, RefusesToRunInsideAnOpenTransaction) {
    db::Transaction tx(conn_);
    EXPECT_THROW(import(typed({{"Employee", "2026-11-16 Worked"}, {"Pat Lee", "8"}})),
                 std::logic_error);
}

TEST_F(HoursSheet, DraftsOfAllTheSheetsDaysTakeTheNewHours) {
    // Cy's days of the second week were typed before this payroll was last brought up to date.
    const auto wk1 = payroll("draft", "2026-11-16", "2026-11-22", {pat_, cy_});
    const auto wk2 = payroll("draft", "2026-11-23", "2026-11-29", {cy_});
    const auto wk3 = payroll("draft", "2026-11-30", "2026-12-06", {cy_});
    const auto done = payroll("final", "2026-11-16", "2026-11-22", {ann_});
    day(cy_, "2026-11-24", {"6", {}, {}});
    day(cy_, "2026-12-01", {"6", {}, {}});
    auto ts_used = [&](std::int64_t run, std::int64_t e) {
        return conn_
            .query_one("SELECT ts_used FROM run_inputs WHERE run_id=? AND employee_id=?", {run, e})
            ->integer("ts_used");
    };
    auto hours = [&](std::int64_t run, std::int64_t e) {
        return conn_
            .query_one("SELECT hours_wk1 FROM run_inputs WHERE run_id=? AND employee_id=?",
                       {run, e})
            ->real("hours_wk1");
    };

    // Nothing saved: no draft is touched.
    const std::vector<std::string> head = {"Employee", "2026-11-25 Sick", "2026-11-17 Worked"};
    auto got = import(typed({head, {"Nobody Here", "1", "1"}}));
    EXPECT_EQ(got.saved, 0);
    EXPECT_EQ(ts_used(wk2, cy_), 0);

    // A day saved in the first week: every draft from the first to the last day column.
    got = import(typed({head, {"Pat Lee", "", "7.5"}, {"Ann Able", "", "8"}}));
    EXPECT_EQ(got.saved, 1);
    EXPECT_EQ(ts_used(wk1, pat_), 1);
    EXPECT_DOUBLE_EQ(hours(wk1, pat_), 7.5);
    EXPECT_EQ(ts_used(wk2, cy_), 1);
    EXPECT_DOUBLE_EQ(hours(wk2, cy_), 6);
    EXPECT_EQ(ts_used(wk3, cy_), 0); // after the sheet's last day
    EXPECT_EQ(ts_used(done, ann_), 0);
}

} // namespace
} // namespace tw::hours_sheet

// The time clock pages through the real application: uploading a clock's CSV or workbook for a
// draft payroll or a typed pay period, the refusals and what they keep, the columns page and
// its save, the saved columns used at once for the next file, another company's import, who
// may open the pages, and the review page's counts and hours.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clock_pages.hpp"
#include "output/xlsx/report_workbook.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/outside_tools.hpp"
#include "support/real_app.hpp"
#include "support/temp_folder.hpp"
#include "web/request.hpp"
#include "web/templates.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// These tests drive the time clock pages as a browser would: a file is uploaded, the redirect, the
// flash messages and the page are checked, and then the database is read to see what was stored.
// An import moves from status "mapping", where its columns are still to be chosen, to "review"
// once its rows are read, and "applied" locks it. The columns saved for one source become a
// mapping that a later upload can name to skip the columns page. Reading a browser's flashes
// empties them, so a test that counts messages has to collect or discard the earlier ones first.
TEST_F(TimeClockPages, AFileWithoutSavedColumnsIsStoredAndOpensTheColumnsPage) {
    const auto up = upload("clock.csv", CLOCK_CSV, for_run());
    ASSERT_EQ(up.status, 302);
    const auto imp = newest();
    ASSERT_TRUE(imp);
    EXPECT_EQ(up.location(), path_of(imp->integer("id"), "/columns"));
    EXPECT_TRUE(real.flashes(owner).empty());
    EXPECT_EQ(imp->text("status"), "mapping");
    // No mapping is linked while the import waits for its columns; saving the columns page, or
    // uploading with a saved source, fills this in.
    EXPECT_TRUE(imp->is_null("mapping_id"));
    EXPECT_EQ(imp->text("source_name"), "");
    // The draft payroll's own period, whatever the boxes hold.
    EXPECT_EQ(imp->integer("run_id"), run);
    EXPECT_EQ(imp->text("period_start"), "2026-03-01");
    EXPECT_EQ(imp->text("period_end"), "2026-03-14");
    EXPECT_EQ(imp->text("file_name"), "clock.csv");

    const auto page = owner.get(path_of(imp->integer("id"), "/columns"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Zed Quill"));
    EXPECT_TRUE(has(page.body, "A: ID"));
    // The first layout is guessed from the headings.
    EXPECT_TRUE(has(page.body, "<option value=\"2\" selected>C: Date</option>")) << page.body;
    // The date orders keep their examples on a page that shows dates in US order: the
    // year-first one is not made a US date.
    EXPECT_TRUE(has(page.body, "<option value=\"ymd\">Year-Month-Day (2026\u201110\u201114)"))
        << page.body;
    EXPECT_FALSE(has(page.body, "Year-Month-Day (10/14/2026)"));
}

// Three uploads share one source. The first goes through the columns page and creates the mapping;
// the other two pass its id in the form and land on the review page without that step.
TEST_F(TimeClockPages, SavingTheColumnsReadsTheRowsAndTheNextFileUsesThemAtOnce) {
    const auto iid = reviewed();
    auto c = db::connect(real.db_path);
    const auto imp = c.query_one("SELECT * FROM time_imports WHERE id = ?", {iid});
    EXPECT_EQ(imp->text("status"), "review");
    EXPECT_EQ(imp->text("source_name"), "Acme Clock");
    // The import holds only the id of its mapping. The name typed on the columns page is kept both
    // on the import, as source_name, and on the mapping row.
    const auto mid = imp->integer("mapping_id");
    EXPECT_EQ(c.query_one("SELECT name FROM time_mappings WHERE id = ?", {mid})->text("name"),
              "Acme Clock");
    // The file has five rows, but the heading row makes no entry, so 5 - 1 = 4 are stored.
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM time_entries WHERE import_id = " + std::to_string(iid)),
        4);

    // The next file from that clock goes straight to the review page.
    const auto up = upload("clock2.csv", CLOCK_CSV, for_run(std::to_string(mid)));
    const auto next = newest();
    // The first import also has status "review" and the same mapping id, so without this check the
    // ones below could pass on the old row when no new import was stored.
    ASSERT_NE(next->integer("id"), iid);
    EXPECT_EQ(up.location(), path_of(next->integer("id")));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u) << flash_list(f);
    // Five rows: the header row counts.
    EXPECT_EQ(f[0],
              std::make_pair(std::string("Read 5 rows with the saved columns for Acme Clock."),
                             std::string("success")));
    EXPECT_EQ(next->text("status"), "review");
    EXPECT_EQ(next->integer("mapping_id"), mid);

    // A file whose header row differs: the warning follows, the review opens all the same.
    std::string renamed = CLOCK_CSV;
    // This overwrites the two characters of the first heading, "ID", with "Badge". The data rows
    // and the column positions stay the same, so the saved columns still fit and only the heading
    // comparison can object.
    renamed.replace(0, 2, "Badge");
    const auto up2 = upload("clock3.csv", renamed, for_run(std::to_string(mid)));
    EXPECT_EQ(up2.location(), path_of(newest()->integer("id")));
    const auto f2 = real.flashes(owner);
    // The messages come in a fixed order: the count of rows read first, then the warning about the
    // headings.
    ASSERT_EQ(f2.size(), 2u) << flash_list(f2);
    EXPECT_EQ(f2[1].second, "warning");
}

// The workbook is built in memory and sent through the same upload and columns form as the CSV.
// Each cell is written as text, so this covers dates and times typed as text, not Excel's own date
// numbers.
TEST_F(TimeClockPages, AWorkbookIsReadLikeTheCsv) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    rows.push_back({"ID", "Name", "Date", "In", "Out"});
    rows.push_back({"101", "Ann Lee", "2026-03-02", "08:00", "16:00"});
    rows.push_back({"102", "Bob Ray", "2026-03-03", "09:00", "13:00"});
    const std::string book = xlsx::report_workbook({{"title", "Punches"}, {"raw_rows", rows}});
    const auto up = upload("clock.xlsx", book, for_run());
    const auto imp = newest();
    ASSERT_TRUE(imp) << flash_list(real.flashes(owner));
    const auto iid = imp->integer("id");
    EXPECT_EQ(up.location(), path_of(iid, "/columns"));
    const auto saved = owner.post(path_of(iid, "/columns"), body_of(columns("Book Clock")));
    EXPECT_EQ(saved.location(), path_of(iid));
    const auto f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    // The count takes in the heading row: one heading and two people make 3.
    EXPECT_EQ(f[0].first, "Columns saved for Book Clock; 3 rows read.");
    const auto page = owner.get(path_of(iid));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Bob Ray"));
    EXPECT_TRUE(has(page.body, "09:00"));
}

// An old Excel workbook LibreOffice saved, with a note cell cleared to an empty text, is read
// through the upload reader like the .xlsx.
TEST_F(TimeClockPages, AnOldExcelWorkbookWithAnEmptyTextCellIsRead) {
    // The folder object has to outlive the conversion and the reading of its result, as both the
    // source and the converted workbook are made through it.
    tw::testing::TempDir dir("tw-clock-xls-");
    const std::string source = dir.file("clock.fods");
    tw::testing::write_file(
        source,
        tw::testing::fods_of_texts({{"ID", "Name", "Date", "In", "Out", "Note"},
                                    {"101", "Ann Lee", "2026-03-02", "08:00", "16:00", ""},
                                    {"102", "Bob Ray", "2026-03-03", "09:00", "13:00", "late"}}));
    std::string error;
    const std::string made = tw::testing::calc_convert(dir, source, "xls", error);
    // An empty path means the conversion failed. Stopping here shows the converter's own error
    // instead of a puzzling refusal of the upload further down.
    ASSERT_FALSE(made.empty()) << error;
    const auto up = upload("clock.xls", tw::testing::read_file(made), for_run());
    const auto imp = newest();
    ASSERT_TRUE(imp) << flash_list(real.flashes(owner));
    const auto iid = imp->integer("id");
    EXPECT_EQ(up.location(), path_of(iid, "/columns"));
    const auto saved = owner.post(path_of(iid, "/columns"), body_of(columns("Old Book Clock")));
    EXPECT_EQ(saved.location(), path_of(iid));
    const auto f = real.flashes(owner);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].first, "Columns saved for Old Book Clock; 3 rows read.");
}

// One upload and the answer expected for it. The run, start and end are the raw form texts, so an
// empty run means no payroll was picked. An empty start_said or end_said doesn't just skip a
// check: it demands that the box is not marked as wrong.
struct PeriodCase {
    const char* what;
    std::string run, start, end;
    const char* refusal; // nullptr: accepted
    // The sentences beside the first and the last day's boxes, where they didn't read.
    std::string start_said = "", end_said = "";
};

// A usable draft payroll decides the period and the boxes are ignored. Without one, both boxes
// must read as dates before the length is looked at, which is why a blank or bad date gets the
// "Pick the draft payroll" refusal and not the one about 31 days. The length counts both ends:
// January 1 to January 31 is 31 days, to February 1 is 32, the same day twice is 1, and January 2
// back to January 1 is 0.
TEST_F(TimeClockPages, ThePeriodIsTheDraftsOrOneOfOneTo31Days) {
    const char* none = "Pick the draft payroll, or enter the pay period's first and last day.";
    const char* bad = "The pay period must be 1 to 31 days long.";
    const std::string forms =
        " must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    const std::string first_forms = "Pay period first day" + forms, last_forms = "Last day" + forms;
    // Two kinds of bad date get different sentences. 2026-02-30 has the right form but is no real
    // day, so the calendar is blamed; 2026-W01-1 has the wrong form and 9999-01-31 lies past the
    // year 2100, so both get the sentence about forms and years. A payroll that can't be used
    // leaves two blank boxes, and each is then marked.
    const std::vector<PeriodCase> cases = {
        {"a draft payroll, boxes of nonsense", std::to_string(run), "soon", "", nullptr},
        {"one day", "", "2026-01-01", "2026-01-01", nullptr},
        {"31 days", "", "2026-01-01", "2026-01-31", nullptr},
        {"32 days", "", "2026-01-01", "2026-02-01", bad},
        {"the last day before the first", "", "2026-01-02", "2026-01-01", bad},
        {"a blank box", "", "", "2026-01-31", none,
         "Pay period first day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "
         "1900 to 2100."},
        {"not a date", "", "2026-02-30", "2026-03-01", none,
         "Pay period first day is not a day on the calendar; check the month and day."},
        {"a week date, a year mistyped", "", "2026-W01-1", "9999-01-31", none,
         "Pay period first day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years "
         "1900 to 2100.",
         "Last day must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {"a bonus payroll counts as none", std::to_string(bonus), "", "", none, first_forms,
         last_forms},
        {"another company's draft counts as none", "999", "", "", none, first_forms, last_forms},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The count is taken anew for each case, because the accepted ones leave their imports in
        // the same database.
        const auto before = imports();
        const auto up = upload("clock.csv", CLOCK_CSV,
                               {{"time_run", k.run},
                                {"time_period_start", k.start},
                                {"time_period_end", k.end},
                                {"time_source", "0"}});
        if (!k.refusal) {
            EXPECT_EQ(up.status, 302);
            EXPECT_EQ(imports(), before + 1);
            continue;
        }
        // Shown again at once with what was typed; nothing stored.
        EXPECT_EQ(up.status, 200);
        EXPECT_EQ(imports(), before);
        // The refusal may hold an apostrophe, as in "period's", so it is compared in the escaped
        // form the page carries.
        EXPECT_TRUE(has(up.body, web::escape_html(k.refusal))) << up.body;
        EXPECT_TRUE(has(up.body, "name=\"time_period_start\" value=\"" + k.start + "\""));
        EXPECT_TRUE(has(up.body, "name=\"time_period_end\" value=\"" + k.end + "\""));
        // A browser won't let a page fill in a file box again, so the form shown after a refusal
        // has to ask for the file once more.
        EXPECT_TRUE(has(up.body, "(pick it again)"));
        // Each box is checked both ways: it points to an error sentence exactly when one is
        // expected. A good date beside a bad one, such as 2026-01-31 next to a blank first day,
        // must stay unmarked.
        for (const auto& [box, said] : {std::pair{"time_period_start", k.start_said},
                                        std::pair{"time_period_end", k.end_said}}) {
            const std::string marked = std::string("aria-describedby=\"err-") + box + "\"";
            EXPECT_EQ(has(up.body, marked), !said.empty()) << box;
            if (!said.empty()) {
                // The closing "<" makes the whole sentence match, so extra words after the
                // expected text would fail too.
                EXPECT_TRUE(has(up.body, std::string("id=\"err-") + box + "\">" + said + "<"))
                    << box;
            }
        }
    }
    // A one-day period is stored as typed, with no payroll.
    auto c = db::connect(real.db_path);
    // Only the "one day" case stores this period. The draft payroll case stored the payroll's own
    // dates instead.
    const auto one = c.query_one("SELECT * FROM time_imports WHERE period_start = '2026-01-01' "
                                 "AND period_end = '2026-01-01'");
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->is_null("run_id"));
}

TEST_F(TimeClockPages, FilesThatCantBeTakenStoreNothing) {
    // An empty file name is how a form sent without a chosen file arrives, so the content passed
    // along with it must not count.
    const auto none = upload("", CLOCK_CSV, for_run());
    EXPECT_EQ(none.location(), "/timeclock/");
    auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "Choose the file you exported from your time clock (CSV or Excel).");

    const auto old = upload(
        "clock.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'),
        for_run());
    EXPECT_EQ(old.location(), "/timeclock/");
    f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    // Only the kind of message is checked here, not its wording, so the sentence can change
    // without breaking the test.
    EXPECT_EQ(f[0].second, "error");

    // One byte past the reader's 8 MB.
    const auto big = upload("big.csv", std::string(8388609, 'a'), for_run());
    EXPECT_EQ(big.location(), "/timeclock/");
    f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    // 8 MB is 8 x 1,048,576 = 8,388,608 bytes and the upload has 8,388,609, the smallest size that
    // must be refused.
    EXPECT_EQ(f[0].first, "The file is larger than 8 MB. Export a shorter date range.");
    // This one count covers the three refusals above, so it has to come before the next upload,
    // which does store an import.
    EXPECT_EQ(imports(), 0);

    // A long name keeps its first 120 characters.
    upload(std::string(200, 'n') + ".csv", CLOCK_CSV, for_run());
    // The name sent has 204 characters. The stored one is cut to 120 and so loses its ".csv", yet
    // the file itself is still taken.
    EXPECT_EQ(newest()->text("file_name"), std::string(120, 'n'));
}

TEST_F(TimeClockPages, ColumnsThatCantBeUsedAreRefusedWithTheChoicesKept) {
    upload("clock.csv", CLOCK_CSV, for_run());
    const auto iid = newest()->integer("id");
    // The fields are changed by their position in the list columns() returns, so a new or moved
    // field there shifts what is edited here. Position 13 has to be the number of rows to skip.
    auto f = columns("");
    f[0].second = ""; // no employee column
    f[1].second = "";
    f[13].second = "fifty";
    const auto r = owner.post(path_of(iid, "/columns"), body_of(f));
    EXPECT_EQ(r.status, 200);
    // Both sentences come from one post: the form reports its problems together, not one at a
    // time.
    EXPECT_TRUE(has(r.body, "Rows to skip at the top: type a whole number from 0 to 50."));
    EXPECT_TRUE(has(r.body, web::escape_html("Give this time clock (source) a name, so these "
                                             "columns can be used again next time.")));
    // The choices posted stay chosen.
    EXPECT_TRUE(has(r.body, "<option value=\"2\" selected>C: Date</option>")) << r.body;
    // A refused save leaves the import waiting for its columns and creates no mapping, so the user
    // can correct the form and post it again.
    EXPECT_EQ(newest()->text("status"), "mapping");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_mappings"), 0);

    // A preview says nothing and saves nothing.
    auto p = columns("Acme Clock");
    // The same valid form would be saved without this field. With it the page is shown again with
    // status 200 instead of a redirect, and no mapping is made.
    p.emplace_back("action", "preview");
    const auto pr = owner.post(path_of(iid, "/columns"), body_of(p));
    EXPECT_EQ(pr.status, 200);
    EXPECT_TRUE(real.flashes(owner).empty());
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_mappings"), 0);
}

TEST_F(TimeClockPages, AnHoursColumnBesideOvertimeIsAskedAboutBeforeSaving) {
    upload("hours.csv", "ID,Name,Date,Hours,OT\n101,Ann Lee,2026-03-02,8,2\n", for_run());
    const auto iid = newest()->integer("id");
    // The form leaves out map_hours_ot, the answer to the question. That alone makes the
    // difference below: the first post is asked about it, and the second, with the answer added,
    // is saved.
    Fields f = {{"col_emp_id", "0"},         {"col_name", "1"},       {"col_date", "2"},
                {"map_header", "1"},         {"map_layout", "hours"}, {"map_date_format", "auto"},
                {"map_name_format", "auto"}, {"map_skip_rows", "0"},  {"map_source_name", "Hrs"}};
    const auto r = owner.post(path_of(iid, "/columns"), body_of(f));
    EXPECT_EQ(r.status, 200);
    const std::string ask = "Answer the question about the Hours column: is it the whole day, or "
                            "only the regular hours (with overtime in the OT column)?";
    real.flashes(owner);
    EXPECT_TRUE(has(r.body, ask)) << r.body;
    EXPECT_EQ(newest()->text("status"), "mapping");
    // "regular" adds the overtime column to the hours: 8 + 2.
    f.emplace_back("map_hours_ot", "regular");
    EXPECT_EQ(owner.post(path_of(iid, "/columns"), body_of(f)).location(), path_of(iid));
    // The total is compared in whole hundredths of an hour, since the helper returns an integer:
    // 10 hours gives 1000. Had the overtime been dropped, the 8 hours would give 800.
    EXPECT_EQ(real.count("SELECT CAST(ROUND(SUM(hours) * 100) AS INTEGER) FROM time_entries"),
              1000);
}

TEST_F(TimeClockPages, SavingAgainAfterAFixAsksForTheConfirmTick) {
    const auto iid = reviewed();
    // The helper runs any statement with its parameters, an UPDATE here. It marks one row as
    // corrected by hand, which is what a rebuild would lose.
    real.insert("UPDATE time_entries SET fixed = 1 WHERE import_id = ? AND row_no = 2", {iid});
    const auto r = owner.post(path_of(iid, "/columns"), body_of(columns("Acme Clock")));
    // Unlike a form with unusable choices, which is shown again with status 200, this refusal is a
    // redirect back to the columns page with a flash.
    EXPECT_EQ(r.location(), path_of(iid, "/columns"));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this checks how the message
    // begins and leaves the rest free.
    EXPECT_EQ(f[0].first.rfind("Saving columns again rebuilds every row", 0), 0u);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_entries WHERE fixed = 1"), 1);
    auto ticked = columns("Acme Clock");
    ticked.emplace_back("confirm_remap", "on");
    EXPECT_EQ(owner.post(path_of(iid, "/columns"), body_of(ticked)).location(), path_of(iid));
    // The ticked save rebuilds the rows from the file, and the correction made by hand goes with
    // the old ones.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_entries WHERE fixed = 1"), 0);
    // The message from the successful save is thrown away here, so the count of one below belongs
    // to the refusal alone.
    real.flashes(owner);

    // An applied import keeps its columns.
    real.insert("UPDATE time_imports SET status = 'applied' WHERE id = ?", {iid});
    // The confirm tick is still in this form, so it doesn't override the applied status. The
    // redirect is the same as after a successful save, and only the flash tells the two apart.
    EXPECT_EQ(owner.post(path_of(iid, "/columns"), body_of(ticked)).location(), path_of(iid));
    const auto g = real.flashes(owner);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].first.rfind("This import was already sent to a payroll", 0), 0u);
}

TEST_F(TimeClockPages, AnotherCompanysImportIsNotFound) {
    auto c = db::connect(real.db_path);
    // The row is written straight to the database for the other company, since an upload by this
    // owner would belong to the owner's company.
    const std::int64_t theirs = real.insert(
        "INSERT INTO time_imports (company_id, status, raw) VALUES (?, 'review', '[]')", {other});
    for (const auto& tail : {std::string(""), std::string("/columns")}) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(owner.get(path_of(theirs, tail)).status, 404);
        // An id that doesn't exist gets the same 404 as another company's import, so the answer
        // doesn't tell which ids are in use.
        EXPECT_EQ(owner.get(path_of(theirs + 1000, tail)).status, 404);
    }
    // The save is checked as well as the pages: a posted form must neither reach the import nor
    // leave a mapping behind.
    EXPECT_EQ(owner.post(path_of(theirs, "/columns"), body_of(columns("Mine"))).status, 404);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_mappings"), 0);
    EXPECT_EQ(owner.get("/timeclock/abc").status, 404);
}

// Each role visits the import page, the review page and the columns page, and then tries an
// upload. A refused role is redirected with a warning, and its upload must store nothing.
TEST_F(TimeClockPages, OnlyTheOwnerAndThePayrollRoleOpenThePages) {
    const auto iid = reviewed();
    struct RoleCase {
        std::string role;
        bool opens;
    };
    for (const auto& k : std::vector<RoleCase>{
             {"owner", true}, {"payroll", true}, {"supervisor", false}, {"employee", false}}) {
        SCOPED_TRACE(k.role);
        const std::string user = k.role == "owner" ? "owner" : "user-" + k.role;
        // The owner already exists in the test application; the other roles need a person added
        // before they can sign in.
        if (k.role != "owner")
            real.add_person(user, k.role, "a long enough password 1", false);
        Browser b = real.with_token(real.as(user, k.role), "token-" + k.role);
        for (const auto& path :
             {std::string("/timeclock/"), path_of(iid), path_of(iid, "/columns")}) {
            const auto r = b.get(path);
            EXPECT_EQ(r.status, k.opens ? 200 : 302) << path << " " << r.location();
            if (!k.opens) {
                // Reading the flashes on each path empties them, so every refused page must raise
                // its own warning.
                const auto f = real.flashes(b);
                ASSERT_FALSE(f.empty());
                EXPECT_EQ(f[0].second, "warning");
            }
        }
        const auto before = imports();
        upload(b, "clock.csv", CLOCK_CSV, for_run());
        // The count is compared with the one taken just before this role's upload, as the
        // permitted roles each add an import.
        EXPECT_EQ(imports(), before + (k.opens ? 1 : 0));
    }
}

TEST_F(TimeClockPages, TheReviewPageCountsExceptionsByKindAndHoursByWeek) {
    const auto iid = reviewed();
    const auto page = owner.get(path_of(iid));
    ASSERT_EQ(page.status, 200);
    // Zed Quill matches nobody: one open exception of that kind.
    EXPECT_TRUE(has(page.body, "<tr data-kind=\"unknown_employee\"><td>Unknown employee</td><td "
                               "class=\"num\">1</td><td class=\"num\">0</td><td></td></tr>"))
        << page.body;
    // Ann: 8 hours on the period's 2nd day, 4.5 on its 10th; Bob 4 in the first week. By last name.
    const auto ann = page.body.find("<tr><td>Ann Lee</td><td class=\"num\">8.00</td><td "
                                    "class=\"num\">4.50</td><td class=\"num\">12.50</td></tr>");
    const auto bob = page.body.find("<tr><td>Bob Ray</td><td class=\"num\">4.00</td><td "
                                    "class=\"num\">0.00</td><td class=\"num\">4.00</td></tr>");
    // Both rows must be found before their order means anything: a missing row gives npos, the
    // largest value, and the comparison below would pass if only Bob's were missing.
    EXPECT_NE(ann, std::string::npos);
    EXPECT_NE(bob, std::string::npos);
    EXPECT_LT(ann, bob);
    EXPECT_TRUE(has(page.body, "starts Monday 12:00 a.m. (America/Detroit)")) << page.body;
    // Nothing of an employee's row but the names reaches the page.
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    // The last four digits are looked for on their own too, which catches a page that shows a
    // shortened number.
    EXPECT_FALSE(has(page.body, "6789"));

    // An approved one moves to the second count.
    auto c = db::connect(real.db_path);
    // The row is found by the name as it stood in the file, because it was matched to no employee.
    const auto zed = c.query_one("SELECT id FROM time_entries WHERE raw_employee LIKE '%Zed%'");
    ASSERT_TRUE(zed);
    // Leaving the row out takes its exception away.
    c.execute("UPDATE time_entries SET excluded = 1 WHERE id = ?", {zed->integer("id")});
    // Until it is committed, the change can't be seen outside this connection, and the page
    // requested next would still show the exception.
    c.commit();
    const auto again = owner.get(path_of(iid));
    EXPECT_FALSE(has(again.body, "data-kind=\"unknown_employee\""));

    // An import still waiting for its columns goes to the columns page.
    c.execute("UPDATE time_imports SET status = 'mapping' WHERE id = ?", {iid});
    c.commit();
    EXPECT_EQ(owner.get(path_of(iid)).location(), path_of(iid, "/columns"));
}

// A salary doesn't come from hours, so a salaried person without punches is no exception; an
// hourly one is told what to do.
TEST_F(TimeClockPages, NoHoursNamesOnlyHourlyPeopleAndSaysToTypeTheirHours) {
    real.insert("INSERT INTO employees (company_id, first_name, last_name, active, timeclock_id, "
                "pay_type, salary_per_year) VALUES (?, 'Sal', 'Ary', 1, '103', 'salary_exempt', "
                "52000)",
                {co});
    real.insert("INSERT INTO employees (company_id, first_name, last_name, active, timeclock_id, "
                "pay_type, salary_per_year) VALUES (?, 'Sue', 'Over', 1, '104', "
                "'salary_nonexempt', 41600)",
                {co});
    // No pay_type is given, so the column's default applies, and the page treats Hal as hourly.
    // Sal and Sue are both salaried, one exempt and one not, and neither may be named.
    real.insert("INSERT INTO employees (company_id, first_name, last_name, active, timeclock_id, "
                "hourly_rate) VALUES (?, 'Hal', 'Our', 1, '105', 18)",
                {co});
    const auto page = owner.get(path_of(reviewed()));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<tr data-kind=\"no_hours\"><td>No hours</td><td "
                               "class=\"num\">1</td>"))
        << page.body;
    // March 1 to March 14 is 14 days with both ends counted, which the message gives as 2 weeks.
    EXPECT_TRUE(has(page.body, "Hal Our has no punches in this file for 03/01/2026 to 03/14/2026 "
                               "(2 weeks): type their hours on the payroll."))
        << page.body;
    EXPECT_FALSE(has(page.body, "Sal Ary has no"));
    EXPECT_FALSE(has(page.body, "Sue Over has no"));
    EXPECT_FALSE(has(page.body, "No hours in this file"));
}

// The Time clock pages share one menu: importing a clock's file, the built-in clock and the time
// settings, the page shown marked; the built-in clock's switch says what ticking it does.
TEST_F(TimeClockPages, TheTimeClockMenuLeadsToTheBuiltInClockAndItsSwitchSaysWhatItDoes) {
    const std::string menu = "<nav class=\"tc-menu\" aria-label=\"Time clock\">";
    struct Case {
        std::string path, here;
    } cases[] = {
        {"/timeclock/", "Import a clock's file"},
        {"/timeclock/builtin", "Built-in time clock"},
        {"/timeclock/settings", "Time settings"},
    };
    for (const auto& c : cases) {
        const auto page = owner.get(c.path);
        ASSERT_EQ(page.status, 200) << c.path;
        const auto at = page.body.find(menu);
        ASSERT_NE(at, std::string::npos) << c.path;
        // The menu is cut out from its opening tag to the first closing one after it, so a link
        // elsewhere on the page can't satisfy the checks below.
        const std::string nav = page.body.substr(at, page.body.find("</nav>", at) - at);
        EXPECT_TRUE(has(nav, "<a href=\"/timeclock/\"")) << c.path;
        EXPECT_TRUE(has(nav, "<a href=\"/timeclock/builtin\"")) << c.path;
        EXPECT_TRUE(has(nav, "<a href=\"/timeclock/settings\"")) << c.path;
        // The attribute must stand last in the tag, directly before the label. The label is
        // escaped because "clock's" holds an apostrophe.
        EXPECT_TRUE(has(nav, "aria-current=\"page\">" + web::escape_html(c.here) + "</a>"))
            << c.path << "\n"
            << nav;
        // The first and the last place found are the same only when the text occurs once; the
        // check above has already shown that it occurs.
        EXPECT_EQ(nav.find("aria-current"), nav.rfind("aria-current")) << c.path << ": one marked";
    }

    const auto off = owner.get("/timeclock/builtin").body;
    EXPECT_TRUE(has(off, "<label for=\"f_clock_on\">Turn the time clock on</label>")) << off;
    EXPECT_FALSE(has(off, "The built-in time clock is on for"));
    EXPECT_TRUE(has(off, "<strong>The clock is off</strong>"));
    auto c = db::connect(real.db_path);
    c.execute("UPDATE companies SET clock_on = 1 WHERE id = ?", {co});
    c.commit();
    const auto on = owner.get("/timeclock/builtin").body;
    // The label reads the same whether the clock is on or off, as it names what ticking does. The
    // state is told by the checked box and the line in bold.
    EXPECT_TRUE(has(on, "<label for=\"f_clock_on\">Turn the time clock on</label>"));
    EXPECT_TRUE(has(on, "id=\"f_clock_on\" name=\"clock_on\" value=\"1\" checked"));
    EXPECT_TRUE(has(on, "<strong>The clock is on</strong>"));
}

TEST_F(TimeClockPages, TheImportPagePresetsTheNextPeriodAndTheChosenPayroll) {
    const auto page = owner.get("/timeclock/?run=" + std::to_string(run));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<option value=\"" + std::to_string(run) + "\" selected>"));
    // The bonus payroll is no choice (of the payroll's list: the header's company switch has
    // options of its own).
    const auto list_at = page.body.find("id=\"f_time_run\"");
    ASSERT_NE(list_at, std::string::npos);
    // Only the text from the payroll list's id to its closing tag is searched.
    const std::string list =
        page.body.substr(list_at, page.body.find("</select>", list_at) - list_at);
    EXPECT_FALSE(has(list, "<option value=\"" + std::to_string(bonus) + "\""));
    // A run that is not a number doesn't stop the page from opening; it just leaves no payroll
    // chosen, so no selected option has a label beginning with 2026.
    const auto plain = owner.get("/timeclock/?run=x");
    EXPECT_EQ(plain.status, 200);
    EXPECT_FALSE(has(plain.body, "\" selected>2026"));
}

} // namespace

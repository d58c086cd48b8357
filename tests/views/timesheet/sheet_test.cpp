// The Timesheet's hours sheet pages through the real application: the download's file name,
// headers and the supervisor's limit; the upload's messages and where it goes back to; and the
// draft payrolls an upload changed, figured again.
#include <httplib.h>

#include "core/text.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/setup.hpp"
#include "fixture.hpp"
#include "support/real_app.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Sends hand-made sheets through the real upload route and reads back the messages, the place it
// returns to and the saved days.
class HoursSheetPages : public TimesheetPages {
protected:
    // Posts the upload form as a browser does (multipart); no file when `filename` is empty.
    Posted upload(Browser& b, const std::string& filename, const std::string& content,
                  const std::string& week = "2026-11-18", const std::string& location = "") {
        // The request is handed to the application without a socket, so what httplib would have
        // filled in from the wire is set by hand: method, target, path, address and headers.
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = "/timesheet/import";
        req.remote_addr = b.remote;
        req.headers.emplace("Host", b.host);
        // The session cookie says who is signed in, and the csrf_token field below has to come
        // from the same browser.
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=x");
        // Only a filler: the parts are put into req.files directly, so no multipart text is ever
        // parsed.
        req.body = "multipart";
        // Plain fields go in as parts without a file name or type, as httplib stores them.
        for (const auto& [k, v] : {std::pair<std::string, std::string>{"csrf_token", b.csrf()},
                                   {"week", week},
                                   {"location", location}})
            req.files.emplace(k, httplib::MultipartFormData{k, v, "", ""});
        // This part is sent even when no file was chosen, then with an empty name and no content.
        req.files.emplace("hours_file", httplib::MultipartFormData{"hours_file", content, filename,
                                                                   "application/octet-stream"});
        httplib::Response res;
        b.app->handle(req, res);
        // Takes the text between the first = and the first semicolon, so "ledgerbay_session=abc;
        // Path=/" gives abc; with no semicolon the rest of the header is taken. It runs before
        // real.flashes(b), so that the messages are read with the session as this answer left it.
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& c = it->second;
            const auto eq = c.find('='), semi = c.find(';');
            b.cookie = c.substr(eq + 1, semi - eq - 1);
        }
        return {res.status, res.get_header_value("Location"), real.flashes(b)};
    }
    // A missing header gives an empty string, so the comparison fails with a readable message
    // instead of reading past the end.
    static std::string header_of(const Reply& r, const std::string& name) {
        auto it = r.headers.find(name);
        return it == r.headers.end() ? "" : it->second;
    }
    // A sheet of the week of 2026-11-16 with Monday's and Tuesday's columns.
    static std::string csv(const std::vector<std::string>& rows) {
        // Six columns, so each row needs five commas: ",Ann Able,,7.5,," is 7.5 worked hours on
        // Monday and ",Ben Baker,,,,6" is 6 on Tuesday. Nothing is quoted, so a value must not
        // hold a comma.
        std::string out = "Employee number,Employee,Location,2026-11-16 Worked,2026-11-16 Sick,"
                          "2026-11-17 Worked\n";
        for (const auto& r : rows)
            out += r + "\n";
        return out;
    }
};

TEST_F(HoursSheetPages, TheDownloadIsNamedAfterTheWeekAndTheLocation) {
    // Worked out from the company's own week start and today's date, because two cases below fall
    // back to the current week.
    const std::string this_week = dates::iso(timesheet::week_start(
        rows("SELECT * FROM companies WHERE id=?", {co})[0], dates::local_today()));
    struct Case {
        std::string query, file;
    };
    // Wednesday the 18th and Sunday the 22nd both belong to the week of Monday the 16th. Signs
    // such as # and brackets are dropped from the location, and when nothing is left the dash goes
    // too. The long name keeps its 39 letters and loses both BCD and the space before it. Month 13
    // is no date, so the current week is used.
    const std::vector<Case> cases = {
        {"?week=2026-11-18T09:00&location=Plant%20%234%20(East)",
         "Hours 2026-11-16 - Plant 4 East.xlsx"},
        {"?week=2026-11-16&location=%23%23%23", "Hours 2026-11-16.xlsx"},
        {"?week=2026-11-22", "Hours 2026-11-16.xlsx"},
        {"?week=2026-11-16&location=" + std::string(39, 'A') + "%20BCD",
         "Hours 2026-11-16 - " + std::string(39, 'A') + ".xlsx"},
        {"?week=2026-13-45", "Hours " + this_week + ".xlsx"},
        {"", "Hours " + this_week + ".xlsx"},
    };
    for (const auto& c : cases) {
        const auto r = owner.get("/timesheet/sheet" + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(header_of(r, "Content-Disposition"), "attachment; filename=\"" + c.file + "\"")
            << c.query;
        EXPECT_EQ(header_of(r, "Content-Type"),
                  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        // Tells browsers and proxies to keep no copy of the employees' hours.
        EXPECT_EQ(header_of(r, "Cache-Control"), "no-store");
        EXPECT_EQ(r.body.substr(0, 2), "PK") << "a zip package";
    }
}

TEST_F(HoursSheetPages, ASupervisorDownloadsOnlyTheirOwnLocations) {
    // Only North is given an employee here; South is still allowed below, since the supervisor's
    // own list decides.
    employee({.location = "North"});
    Browser sam = supervisor("sam", "North, South");
    struct Case {
        std::string location;
        bool given;
    };
    // Capital letters and spaces around the name make no difference, but a location off the list
    // is refused.
    for (const auto& c : std::vector<Case>{
             {"north", true}, {"SOUTH", true}, {" North ", true}, {"West", false}, {"", false}}) {
        const auto r =
            sam.get("/timesheet/sheet?week=2026-11-18&location=" + web::url_quote(c.location));
        if (c.given) {
            EXPECT_EQ(r.status, 200) << c.location;
            // The name keeps the letters as they were asked for, so SOUTH stays in capitals, while
            // the spaces around North are gone.
            EXPECT_EQ(header_of(r, "Content-Disposition"),
                      "attachment; filename=\"Hours 2026-11-16 - " + text::strip(c.location) +
                          ".xlsx\"");
        } else {
            // A refusal sends the supervisor back to the Timesheet with the week moved to its
            // Monday, from the 18th to the 16th.
            EXPECT_EQ(r.status, 302) << c.location;
            EXPECT_EQ(r.location(), "/timesheet/?week=2026-11-16") << c.location;
            EXPECT_EQ(real.flashes(sam), (Flashes{{"Choose one of your locations.", "error"}}));
        }
    }
    // Anyone else gets any location, and everyone.
    EXPECT_EQ(owner.get("/timesheet/sheet?location=West").status, 200);
    EXPECT_EQ(owner.get("/timesheet/sheet").status, 200);
}

TEST_F(HoursSheetPages, TheUploadSaysWhatItPutOnTheTimesheet) {
    const auto ann = employee();
    const auto ben = employee({.first = "Ben", .last = "Baker"});
    // Fifteen rows that match no employee, so each one brings exactly one problem line.
    std::vector<std::string> nobody;
    for (int i = 1; i <= 15; ++i)
        nobody.push_back(",Nobody " + std::to_string(i) + ",,8,,");
    // The upload goes back with the week just as it was sent, the 18th, and not moved to Monday as
    // the refused download does.
    const std::string back = "/timesheet/?week=2026-11-18&location=North";
    struct Case {
        std::string name, filename, content;
        Flashes flashes;
    };
    // Fifteen problem lines less the 12 shown leave 3.
    const std::string twelve_more = "... and 3 more lines that weren't used.";
    // The summary comes first and the problems follow in the order of the rows. It turns from
    // success to warning when no day was saved, and 25 hours is over the limit of 24 for one day.
    // A file that can't be used at all gets a single error and no summary.
    const std::vector<Case> cases = {
        {"no file", "", "", {{"Choose the hours sheet file first.", "error"}}},
        {"one day",
         "hours.csv",
         csv({",Ann Able,,7.5,,"}),
         {{"Hours sheet imported: 1 day put on the Timesheet.", "success"}}},
        {"two days",
         "hours.csv",
         csv({",Ann Able,,7.5,,", ",Ben Baker,,,,6"}),
         {{"Hours sheet imported: 2 days put on the Timesheet.", "success"}}},
        {"no day saved",
         "hours.csv",
         csv({",Zed Nobody,,8,,", ",Ann Able,,25,,"}),
         {{"Hours sheet imported: 0 days put on the Timesheet.", "warning"},
          {"Zed Nobody: not found in this company (skipped).", "warning"},
          {"Ann Able, 2026-11-16: Type hours from 0 to 24 for one day.", "warning"}}},
        {"not an hours sheet",
         "hours.csv",
         "Employee,Hours\nAnn Able,8\n",
         {{"This isn't a Tallyworth hours sheet: no columns like '2026-11-16 Worked'. Make the "
           "sheet with Download the hours sheet, fill it in and import that file.",
           "error"}}},
    };
    for (const auto& c : cases) {
        // Emptied before each case, so that the days a message counts never rest on what an
        // earlier case saved.
        real.insert("DELETE FROM timesheet_days");
        const auto r = upload(owner, c.filename, c.content, "2026-11-18", "North");
        EXPECT_EQ(r.status, 302) << c.name;
        EXPECT_EQ(r.location, back) << c.name;
        EXPECT_EQ(r.flashes, c.flashes) << c.name;
    }

    // At most 12 problem lines one by one.
    for (const std::size_t lines : {12u, 15u}) {
        const auto r =
            upload(owner, "hours.csv",
                   csv({nobody.begin(), nobody.begin() + static_cast<long>(lines)}), "", "");
        EXPECT_EQ(r.location, "/timesheet/");
        // One summary and 12 problems make 13; with 15 bad rows the closing line makes 14. The
        // summary is flash 0, so flash 12 is the twelfth problem. The size is asserted first
        // because the indexes below depend on it.
        ASSERT_EQ(r.flashes.size(), lines == 12 ? 13u : 14u);
        EXPECT_EQ(r.flashes[12],
                  (Flash{"Nobody 12: not found in this company (skipped).", "warning"}));
        if (lines == 15) {
            EXPECT_EQ(r.flashes[13], (Flash{twelve_more, "warning"}));
        }
    }
    // A file the reader can't read.
    const auto r = upload(owner, "hours.xlsx", "not a workbook at all");
    ASSERT_EQ(r.flashes.size(), 1u);
    EXPECT_EQ(r.flashes[0].second, "error");
    // The table was last emptied in the loop above and no upload since then had a usable row, so 0
    // shows that bad files leave nothing behind.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM timesheet_days"), 0);
    // What a sheet put on the Timesheet.
    upload(owner, "hours.csv", cases[2].content);
    // Worked hours come first and sick hours second, as in the sheet's columns.
    EXPECT_EQ(saved(ann, "2026-11-16"), (std::vector<double>{7.5, 0, 0}));
    EXPECT_EQ(saved(ben, "2026-11-17"), (std::vector<double>{6, 0, 0}));
}

TEST_F(HoursSheetPages, ASupervisorsUploadSavesOnlyTheirLocations) {
    const auto north = employee({.first = "Nora", .last = "North", .location = "North"});
    const auto south = employee({.first = "Sid", .last = "South", .location = "South"});
    Browser sam = supervisor("sam", "North");
    // Both rows are equally good, so only the employee's location can decide which one is saved.
    const auto r = upload(sam, "hours.csv", csv({",Nora North,,8,,", ",Sid South,,8,,"}));
    EXPECT_EQ(r.flashes, (Flashes{{"Hours sheet imported: 1 day put on the Timesheet.", "success"},
                                  // Sid is elsewhere: not found, as someone who doesn't exist.
                                  {"Sid South: not found in this company (skipped).", "warning"}}));
    EXPECT_EQ(day_count(north), 1);
    EXPECT_EQ(day_count(south), 0);
}

// Ann at $20.00: 8 hours on Monday and 7.5 on Tuesday = 15.5 hours = $310.00.
TEST_F(HoursSheetPages, AnUploadFiguresTheDraftsItChangedAgain) {
    const auto ann = employee({.rate = 20.0});
    // A second connection to the application's own database file, so the draft made here is the
    // one the upload finds.
    auto c = db::connect(real.db_path);
    engine::NewRun run;
    run.company_id = co;
    run.period_start = "2026-11-16";
    run.period_end = "2026-11-22";
    run.pay_date = "2026-11-27";
    const auto id = engine::create_run(c, run);
    // Figured once before any hours exist, so the gross checked later can only come from the
    // upload figuring it again. The uploaded days lie inside the draft's period.
    engine::compute_run(c, id);
    const auto r = upload(owner, "hours.csv", csv({",Ann Able,,8,,7.5"}));
    EXPECT_EQ(r.flashes,
              (Flashes{{"Hours sheet imported: 2 days put on the Timesheet.", "success"}}));
    const auto line = rows("SELECT gross FROM pay_lines WHERE run_id=?", {id});
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].real("gross"), 310.00);

    // When figuring fails the upload still stands, and the payroll is named.
    real.insert("DELETE FROM tax_tables");
    // Tuesday goes from 7.5 to 8 hours, which would make 16 hours and $320.00 if the payroll could
    // be figured.
    const auto failed = upload(owner, "hours.csv", csv({",Ann Able,,8,,8"}));
    EXPECT_EQ(failed.flashes,
              (Flashes{{"Hours sheet imported: 2 days put on the Timesheet.", "success"},
                       {"Payroll #" + std::to_string(id) +
                            " took the new hours but could not be figured again: No tax tables "
                            "installed. Go to Tax Tables and import one. Open it and click "
                            "Calculate before you finalize it.",
                        "warning"}}));
    // Still the old $310.00: the failed attempt left the earlier pay line as it was, while the new
    // hours below are saved.
    EXPECT_EQ(rows("SELECT gross FROM pay_lines WHERE run_id=?", {id})[0].real("gross"), 310.00);
    EXPECT_EQ(saved(ann, "2026-11-17"), (std::vector<double>{8, 0, 0}));
}

TEST_F(HoursSheetPages, ADownloadedSheetReadsBackAsItWas) {
    const auto ann = employee({.location = "North"});
    const auto ben = employee({.first = "Ben", .last = "Baker", .location = "South"});
    // Quarter and half hours are exact as doubles, so they can be compared for equality after the
    // trip through the file.
    day(ann, "2026-11-16", 7.25, 0.5);
    day(ann, "2026-11-20", 0, 0, 8);
    day(ben, "2026-11-17", 6);
    const auto sheet = owner.get("/timesheet/sheet?week=2026-11-16&location=North");
    ASSERT_EQ(sheet.status, 200);
    // Cleared so that the days found afterwards can only have come from the file.
    real.insert("DELETE FROM timesheet_days");
    // The downloaded bytes go back unchanged. The two days counted are Ann's Monday and Friday.
    const auto r = upload(owner, "Hours 2026-11-16 - North.xlsx", sheet.body);
    EXPECT_EQ(r.flashes,
              (Flashes{{"Hours sheet imported: 2 days put on the Timesheet.", "success"}}));
    EXPECT_EQ(saved(ann, "2026-11-16"), (std::vector<double>{7.25, 0.5, 0}));
    EXPECT_EQ(saved(ann, "2026-11-20"), (std::vector<double>{0, 0, 8}));
    EXPECT_EQ(day_count(ben), 0) << "South isn't on North's sheet";
}

} // namespace

/*
 * Runs the changes an owner makes to an import's rows (fixing, leaving out, adding by hand,
 * approving) against a real test database, and checks both the sentence returned and the rows
 * stored. The fixture sets up one company, two employees and one import in review; a test puts
 * rows in by plain SQL or builds them from a small file, makes the change, then reads the row
 * again. Refusals are compared as text, and most are paired with a snapshot taken before and after
 * to prove that nothing was written. The last test adds further connections and a thread, so that
 * changes meet an import while it is being applied.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/fixes.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timeclock/match.hpp"

namespace tc = tw::timeclock;
namespace db = tw::db;

namespace {

// The tests share the ids kept here, and a change made through fix() goes to the import in iid_.
// Tests that build an import of their own call tc::fix_entry directly with that import's id.
class FixEntries : public tw::testing::EncryptedDb {
protected:
    // The base set-up comes first because the inserts need the open connection. Each id is read
    // straight after its insert, since last_insert_rowid() only remembers the latest one. The
    // company must exist before employee() is called, as that uses co_. The last commit lets other
    // connections see the import.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        co_ = conn_.last_insert_rowid();
        ann_ = employee("Ann", "Lee", "101");
        bob_ = employee("Bob", "Ray", "102");
        conn_.execute("INSERT INTO time_imports (company_id, status) VALUES (?, 'review')", {co_});
        iid_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Commits on its own, along with anything still pending on conn_. Reading the id after the
    // commit works because a commit doesn't change the connection's last inserted rowid.
    std::int64_t employee(const char* first, const char* last, const char* clock) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, "
                      "timeclock_id) "
                      "VALUES (?, ?, ?, ?)",
                      {co_, std::string(first), std::string(last), std::string(clock)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // A built row: employee, label, date, times, hours, problem.
    std::int64_t row(std::int64_t row_no, db::Value emp, const char* label, db::Value day,
                     db::Value in, db::Value out, db::Value hours, const char* problem = "",
                     int excluded = 0, const char* note = "") {
        // Written straight to the table, so hours, times and problem need not agree with each
        // other, which lets a test set up any starting state. No start_at or end_at is given: a
        // test that checks those must first send the row through a fix or a build.
        conn_.execute("INSERT INTO time_entries (import_id, row_no, employee_id, "
                      "raw_employee, "
                      "work_date, time_in, time_out, hours, problem, excluded, note, src) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'local')",
                      {iid_, row_no, emp, std::string(label), day, in, out, hours,
                       std::string(problem), std::int64_t(excluded), std::string(note)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // Read afresh on each call, so a setting changed by SQL during a test, such as the rounding
    // minutes, reaches the next fix. The company must exist, as the result is dereferenced
    // unchecked.
    db::Row company() { return *db::get_company(conn_, co_); }
    // A file of one shift from 01:30 on the night the clocks go back, built: its import and row.
    std::pair<std::int64_t, std::int64_t> fall_back_night(const char* out) {
        // The heading counts as row 1 of the file, so the only shift is row 2, the number that the
        // messages about it show.
        const auto iid = tc::create_import(
            conn_, co_, "night.csv",
            {{"ID", "Name", "Date", "In", "Out"}, {"101", "Ann Lee", "2026-11-01", "01:30", out}});
        // The positions are fields of the layout and the values are columns of the file: the ID
        // comes from column 0, the name from 1, the date from 2, and the two times from 3 and 4.
        // The empty ones are fields this file has no column for, the hours and overtime boxes at
        // the end among them.
        tc::Mapping m;
        m.columns = {0, 1, std::nullopt, std::nullopt, 2, 3, 4, std::nullopt, std::nullopt};
        tc::build_entries(conn_, company(), iid, m);
        return {iid, conn_.query_one("SELECT id FROM time_entries WHERE import_id = ?", {iid})
                         ->integer("id")};
    }
    // Returns the row as stored now. A copy taken before a fix doesn't follow it, so tests call
    // this again after each change. The id must exist.
    db::Row get(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM time_entries WHERE id = ?", {id});
    }
    std::string fix(std::int64_t id, tc::FixForm form) {
        return tc::fix_entry(conn_, company(), iid_, id, form);
    }
    // Gives the refusal's text, or "(done)" when the change went through, so a fix wrongly
    // accepted shows up as a plain text mismatch. Only UserError is caught: any other exception
    // still fails the test as an error.
    std::string refusal(std::int64_t id, tc::FixForm form) {
        try {
            fix(id, std::move(form));
        } catch (const tw::UserError& e) {
            return e.what();
        }
        return "(done)";
    }
    // Every column of every entry and the import's status and approvals, to show
    // nothing moved.
    std::string state() {
        // Ordering by id keeps two snapshots comparable. The entries are those of all imports, so
        // a write to the wrong import shows too, while the status and approvals are only those of
        // iid_.
        std::string s;
        for (const auto& r : conn_.query("SELECT * FROM time_entries ORDER BY id"))
            for (std::size_t i = 0; i < r.size(); ++i)
                s += db::value_json(r[i]).dump() + ",";
        const auto im =
            conn_.query_one("SELECT status, approvals FROM time_imports WHERE id = ?", {iid_});
        return s + im->text("status") + im->text("approvals");
    }
    // Replaces the whole approvals text without going through tc::approve, so a test can store
    // keys for exceptions that its rows don't have.
    void approvals(const std::string& json) {
        conn_.execute("UPDATE time_imports SET approvals = ? WHERE id = ?", {json, iid_});
        conn_.commit();
    }
    // Zero until SetUp fills them in.
    std::int64_t co_ = 0, ann_ = 0, bob_ = 0, iid_ = 0;
};

} // namespace

TEST_F(FixEntries, LeaveOutAndPutBackRecordWhoAndWhen) {
    // The employee cell is empty and the row number is 12, so the message must come from row_no
    // and not from the database id.
    const auto id = row(12, ann_, "", "2026-03-02", "08:00", "16:00", 8.0);
    EXPECT_EQ(fix(id, {{"action", "exclude"}}), "Row 12 left out.");
    auto r = get(id);
    EXPECT_EQ(r.integer("excluded"), 1);
    // Leaving a row out sets excluded and the who and when, but doesn't count as a fix of its
    // contents.
    EXPECT_EQ(r.integer("fixed"), 0);
    EXPECT_EQ(r.text("fixed_by"),
              "program"); // no page request: the program did it
    // 19 characters is the length of a date and time to the second, such as 2026-03-02 08:00:00.
    // The length is checked because the moment itself differs on each run.
    EXPECT_EQ(r.text("fixed_at").size(), 19u);
    EXPECT_EQ(fix(id, {{"action", "include"}}), "Row 12 put back.");
    EXPECT_EQ(get(id).integer("excluded"), 0);
}

TEST_F(FixEntries, LeaveOutEveryRowOfAnEmployee) {
    std::vector<std::int64_t> ids;
    // Rows 2 to 6 are Ann's, and the last one (i == 4) starts out excluded. That leaves four for
    // the action to change, which is the number the message must give.
    for (int i = 0; i < 5; ++i)
        ids.push_back(row(2 + i, ann_, "", "2026-03-02", "08:00", "16:00", 8.0, "", i == 4));
    // Bob's row has the same date and times as Ann's, so only the employee can tell them apart.
    const auto other = row(9, bob_, "", "2026-03-02", "08:00", "16:00", 8.0);
    EXPECT_EQ(fix(ids[0], {{"action", "exclude_employee"}}), "4 rows left out.");
    for (auto id : ids)
        EXPECT_EQ(get(id).integer("excluded"), 1);
    EXPECT_EQ(get(ids[0]).text("fixed_by"), "program");
    EXPECT_EQ(get(ids[4]).text("fixed_by"),
              ""); // was left out already: untouched
    EXPECT_EQ(get(other).integer("excluded"), 0);
    // A second run finds nothing still in, so it counts 0 and is not refused. The count is of rows
    // changed, not of rows the employee has.
    EXPECT_EQ(fix(ids[0], {{"action", "exclude_employee"}}), "0 rows left out.");
    EXPECT_EQ(fix(other, {{"action", "exclude_employee"}}), "1 row left out.");
}

TEST_F(FixEntries, LeavingOutAnUnmatchedPersonLeavesOutTheirRows) {
    // With no employee to go by, rows belong together by the label from the file: a and b share
    // "Clerk (1234)" and go together, while c is just as unmatched but has another label and
    // stays.
    const auto a = row(2, {}, "Clerk (1234)", "2026-03-02", "08:00", "16:00", 8.0);
    const auto b = row(3, {}, "Clerk (1234)", "2026-03-03", "08:00", "16:00", 8.0);
    const auto c = row(4, {}, "Temp (77)", "2026-03-03", "08:00", "16:00", 8.0);
    EXPECT_EQ(fix(a, {{"action", "exclude_employee"}}), "2 rows left out.");
    EXPECT_EQ(get(a).integer("excluded"), 1);
    EXPECT_EQ(get(a).integer("fixed"), 0); // not a fix: nothing else changed
    EXPECT_EQ(get(b).integer("excluded"), 1);
    EXPECT_EQ(get(c).integer("excluded"), 0);
}

TEST_F(FixEntries, RefusalsChangeNothing) {
    // An employee who exists, but in another company. A check that only looked for the id in the
    // employees table would accept this one.
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    const auto other_co = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) "
                  "VALUES (?, 'X', 'Y')",
                  {other_co});
    const auto stranger = conn_.last_insert_rowid();
    conn_.commit();
    const auto id = row(5, ann_, "", "2026-03-02", "08:00", "16:00", 8.0);
    // No date, times or hours: an empty form gives this row nothing to work with, so it is refused
    // for what the row itself lacks.
    const auto undated = row(6, ann_, "", {}, {}, {}, {}, "bad_date");
    // A second import of the same company, so the row put in it below fails on the import and not
    // on the company.
    conn_.execute("INSERT INTO time_imports (company_id, status) VALUES (?, 'review')", {co_});
    const auto other_import = conn_.last_insert_rowid();
    conn_.commit();
    // Called on the spot, so that the insert, the commit and the reading of the id yield one const
    // value.
    const auto elsewhere = [&] {
        conn_.execute("INSERT INTO time_entries (import_id, row_no) VALUES (?, 1)", {other_import});
        conn_.commit();
        return conn_.last_insert_rowid();
    }();
    // Each case is a row, the form sent for it and the exact refusal. Together they cover an
    // employee who can't be picked, dates and times that can't be read, one time without the
    // other, hours out of range or badly written, an answer to a clock-change question the row
    // doesn't have, and rows not found. A row of another import and an id that doesn't exist get
    // the same sentence.
    struct {
        std::int64_t id;
        tc::FixForm form;
        const char* want;
    } cases[] = {
        {id, {{"fix_employee", "abc"}}, "Pick an employee."},
        {id, {{"fix_employee", std::to_string(stranger)}}, "Pick an employee."},
        {id,
         {{"fix_date", ""}},
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {id,
         {{"fix_date", "someday"}},
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {id,
         {{"fix_date", "46371"}},
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {id,
         {{"fix_in", "8:00"}, {"fix_out", ""}},
         "Enter both times, e.g. 8:00 and 16:30 (or 4:30 PM)."},
        {id,
         {{"fix_in", "8:00"}, {"fix_out", "later"}},
         "Enter both times, e.g. 8:00 and 16:30 (or 4:30 PM)."},
        {id,
         {{"fix_hours", "lots"}},
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30."},
        {id,
         {{"fix_hours", "-2"}},
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30."},
        // A typed box is read as every box of hours is, never as a clock's file spells hours.
        {id,
         {{"fix_hours", "1e1"}},
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30."},
        {id,
         {{"fix_hours", "7h 30m"}},
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30."},
        {id,
         {{"fix_hours", "12,5"}},
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30. A comma may "
         "only separate thousands: type a decimal point, like 1,234.50."},
        {id,
         {{"action", "dst_choose"}, {"dst_hours", "8"}},
         "Pick one of the two possible lengths of this shift."},
        {undated, {}, "Enter the date and either both times or the hours."},
        {elsewhere, {}, "That row is no longer in this import."},
        {id + 1000, {{"action", "exclude"}}, "That row is no longer in this import."},
    };
    // The snapshot is taken again for each case, so a case that did write something fails alone
    // and doesn't upset the ones after it.
    for (const auto& c : cases) {
        const std::string before = state();
        EXPECT_EQ(refusal(c.id, c.form), c.want);
        EXPECT_EQ(state(), before) << c.want;
    }
    // Another company can't reach this import's rows.
    EXPECT_THROW(
        tc::fix_entry(conn_, *db::get_company(conn_, other_co), iid_, id, {{"action", "exclude"}}),
        tw::UserError);
}

TEST_F(FixEntries, DatesTimesAndHours) {
    // Set before the fix because hours are worked out from the company's settings at that time.
    conn_.execute("UPDATE companies SET tc_round_minutes = 15, tc_break_minutes "
                  "= 30 WHERE id = ?",
                  {co_});
    conn_.commit();
    // Starts with everything wrong at once: no times, a problem, left out, and a note from the
    // import. One good fix has to clear the lot, and put the row back in without a separate
    // include.
    const auto id = row(7, ann_, "", "2026-03-02", {}, {}, {}, "missed_punch", 1,
                        "Unreadable Hours/OT cell: n/a");
    // 08:00 to 16:30, quarter-hour rounding, a 30-minute break: 8 h.
    EXPECT_EQ(fix(id, {{"fix_date", "10/14/2026"}, {"fix_in", "8:00"}, {"fix_out", "4:30 PM"}}),
              "Row 7 fixed.");
    auto r = get(id);
    EXPECT_EQ(r.text("work_date"), "2026-10-14");
    EXPECT_EQ(r.text("time_in"), "08:00");
    EXPECT_EQ(r.text("time_out"), "16:30");
    EXPECT_DOUBLE_EQ(r.real("hours"), 8.0);
    EXPECT_EQ(r.text("problem"), "");
    EXPECT_EQ(r.integer("fixed"), 1);
    EXPECT_EQ(r.integer("excluded"), 0);
    EXPECT_EQ(r.text("note"), ""); // a fix without a note clears the note
    // 08:00 in October is daylight time, four hours behind UTC, so the shift starts at 12:00 UTC.
    EXPECT_EQ(r.text("start_at"), "2026-10-14T12:00:00+00:00");

    // Typed hours are taken as they are: 7:30 becomes 7.5, and the 30-minute break is not taken
    // off again. The times and start_at from the fix before stay on the row, and src tells that
    // the hours no longer come from them. The note loses its outer spaces.
    EXPECT_EQ(fix(id, {{"fix_hours", "7:30"}, {"fix_note", "  forgot lunch  "}}), "Row 7 fixed.");
    r = get(id);
    EXPECT_DOUBLE_EQ(r.real("hours"), 7.5);
    EXPECT_EQ(r.text("src"), "typed");
    EXPECT_EQ(r.text("time_in"), "08:00");
    EXPECT_EQ(r.text("start_at"), "2026-10-14T12:00:00+00:00");
    EXPECT_EQ(r.text("note"), "forgot lunch");
}

TEST_F(FixEntries, AnHourChosenIsOneHour) {
    // 01:30 happens twice that night. From the first one (05:30 UTC) to 02:30 EST (07:30 UTC) is 2
    // hours; from the second (06:30 UTC) it is 1. Choosing the shorter also checks that the
    // message says "1 hour" and not "1 hours".
    const auto [iid, id] = fall_back_night("02:30");
    EXPECT_EQ(get(id).text("problem"), "dst_ambiguous");
    EXPECT_EQ(
        tc::fix_entry(conn_, company(), iid, id, {{"action", "dst_choose"}, {"dst_hours", "1"}}),
        "Row 2: 1 hour used.");
}

TEST_F(FixEntries, RepeatedHourIsKeptOpenUntilOneReadingIsChosen) {
    // The two readings are 8 hours from 01:30 EDT (05:30 UTC to 13:30 UTC) and 7 hours from 01:30
    // EST (06:30 UTC to 13:30 UTC).
    const auto [iid, id] = fall_back_night("08:30");
    const auto fix_it = [&](tc::FixForm f) { return tc::fix_entry(conn_, company(), iid, id, f); };
    // Typing the same times again doesn't say which 01:30 was meant, so the row is saved with its
    // problem still open, and hours_alt is filled for the choice that follows.
    EXPECT_EQ(fix_it({{"fix_in", "01:30"}, {"fix_out", "08:30"}}),
              "Row 2 saved; pick which of the repeated times was meant.");
    EXPECT_EQ(get(id).text("problem"), "dst_ambiguous");
    EXPECT_NE(get(id).text("hours_alt"), "");
    // The number sent back only has to be close to one of the readings. The row then gets the
    // reading itself, 8.0, and not the number typed.
    EXPECT_EQ(fix_it({{"action", "dst_choose"}, {"dst_hours", "8.0000001"}}),
              "Row 2: 8 hours used.");
    const auto r = get(id);
    EXPECT_DOUBLE_EQ(r.real("hours"), 8.0);
    EXPECT_EQ(r.text("problem"), "");
    EXPECT_EQ(r.text("dst"), "chosen");
    EXPECT_EQ(r.text("note"), "Chose: 8 hours (in 01:30 EDT, out 08:30 EST)");
    // The choice settles the moments as well as the length: 05:30 UTC is the first 01:30, still in
    // daylight time, and 13:30 UTC is 08:30 in standard time.
    EXPECT_EQ(r.text("start_at"), "2026-11-01T05:30:00+00:00");
    EXPECT_EQ(r.text("end_at"), "2026-11-01T13:30:00+00:00");
    EXPECT_EQ(r.integer("fixed"), 1);

    // Times in the skipped spring hour stay a question the owner must answer.
    EXPECT_EQ(fix_it({{"fix_date", "2026-03-08"}, {"fix_in", "2:30"}, {"fix_out", "8:00"}}),
              "Row 2 saved, but a time still doesn't exist that night; type the "
              "real time or the "
              "hours.");
    EXPECT_EQ(get(id).text("problem"), "dst_invalid");
    EXPECT_TRUE(get(id).is_null("hours"));
}

TEST_F(FixEntries, RememberedLabelGoesToTheOtherRowsAndLaterFiles) {
    const auto a = row(2, {}, "Clerk (1234)", "2026-03-02", "08:00", "16:00", 8.0);
    const auto b = row(3, {}, "Clerk (1234)", "2026-03-03", "08:00", "16:00", 8.0);
    const auto c = row(4, {}, "Temp (77)", "2026-03-03", "08:00", "16:00", 8.0);
    // The spaces around the id check that the field is trimmed before it is read as a number.
    EXPECT_EQ(fix(a, {{"fix_employee", " " + std::to_string(bob_) + " "}, {"fix_remember", "1"}}),
              "Row 2 fixed.");
    // Row b was never named in the form: it gets Bob because it has the same label as row a. Row c
    // has another label and stays unmatched.
    EXPECT_EQ(get(a).integer("employee_id"), bob_);
    EXPECT_EQ(get(b).integer("employee_id"), bob_);
    EXPECT_TRUE(get(c).is_null("employee_id"));
    // Built after the fix, so that it holds the remembered label. Bob's own clock number is 102,
    // so a match on "1234" and "Clerk" can only come from what was remembered.
    const auto index = tc::employee_index(conn_, co_);
    EXPECT_EQ(tc::match_employee(index, "1234", "Clerk", "", "", "auto"), bob_);
}

TEST_F(FixEntries, AChangedRowLosesTheApprovalsOfItsExceptions) {
    // Two identical 15-hour rows, so that an approval can name either one alone or both together.
    const auto id = row(2, ann_, "", "2026-03-02", "08:00", "23:00", 15.0);
    const auto twin = row(3, ann_, "", "2026-03-02", "08:00", "23:00", 15.0);
    const std::string mine = std::to_string(id), other = std::to_string(twin);
    // Five keys: this row alone, its twin alone, the pair, Ann's overtime, and this row's id with
    // a 0 added. If the id is 1, the last key is "long:10", which a search for text starting with
    // "long:1" would wrongly remove.
    const std::string all = "{\"long:" + mine +
                            "\": {\"note\": \"\", \"at\": \"x\"}, \"long:" + other +
                            "\": {\"note\": \"\", \"at\": \"x\"}, \"dup:" + mine + ":" + other +
                            "\": {\"note\": \"\", \"at\": \"x\"}, \"ot:" + std::to_string(ann_) +
                            ":2026-03-01\": {\"note\": \"\", \"at\": \"x\"}, \"long:" + mine +
                            "0\": {\"note\": \"\", \"at\": \"x\"}}";
    approvals(all);
    // A note alone changes no hours: the approvals stand.
    fix(id, {{"fix_note", "checked"}});
    EXPECT_EQ(tc::get_import(conn_, co_, iid_)->approvals_map.size(), 5u);
    // Longer hours: what was approved is not what the row says any more.
    fix(id, {{"fix_in", "08:00"}, {"fix_out", "07:00"}});
    EXPECT_DOUBLE_EQ(get(id).real("hours"), 23.0);
    const auto map = tc::get_import(conn_, co_, iid_)->approvals_map;
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.push_back(it.key());
    // Both keys that name the row are gone, the pair included, as the twin's approval was given
    // for a row that has now changed. The overtime key stays because its number is an employee's,
    // even if an entry has the same one. The order is that of the stored text, so the map must
    // keep it.
    EXPECT_EQ(keys, (std::vector<std::string>{"long:" + other,
                                              "ot:" + std::to_string(ann_) + ":2026-03-01",
                                              "long:" + mine + "0"}));
    // The entry may stand second in a pair's key. The number after "highd:" doesn't count as an
    // entry, even when it is equal to the id.
    EXPECT_TRUE(tc::key_names_entry("dup:4:" + mine, id));
    EXPECT_FALSE(tc::key_names_entry("highd:" + mine + ":2026-03-02", id));
}

// 9999-12-31 was taken for a row of an import of one pay period: a date typed for a row (a fix
// or a row added by hand) is a day of the import's period, or of the typed years for an import
// without one; the file's own date outside the period stays, flagged by its exception.
TEST_F(FixEntries, ATypedDateIsADayOfTheImportsPayPeriod) {
    // Does for add_entry what refusal() does for fixes: the refusal's text, or "(done)" if the row
    // was added.
    const auto add_refusal = [&](const char* day) {
        try {
            tc::add_entry(conn_, company(), iid_, ann_, day, 4.0);
        } catch (const tw::UserError& e) {
            return std::string(e.what());
        }
        return std::string("(done)");
    };
    // Without a period only the typed years bound it.
    EXPECT_EQ(add_refusal("9999-12-31"), "Date must be a day of the years 1900 to 2100.");
    // Dated the 20th, which falls outside the period set below. It is put in first, as a file may
    // hold such a date.
    const auto own = row(3, ann_, "", "2026-03-20", "08:00", "12:00", 4.0);
    EXPECT_EQ(refusal(own, {{"fix_date", "9999-12-31"}, {"fix_hours", "4"}}),
              "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.");

    conn_.execute("UPDATE time_imports SET period_start = '2026-03-02', period_end = "
                  "'2026-03-15' WHERE id = ?",
                  {iid_});
    conn_.commit();
    const std::string outside = "Date must be a day of this import's pay period, 2026-03-02 to "
                                "2026-03-15.";
    const std::string before = state();
    // A date past the typed years, the days just after and just before the period, and the day
    // after it again, written with slashes.
    for (const char* day : {"9999-12-31", "2026-03-16", "2026-03-01", "03/16/2026"}) {
        // A fix reads the text first, so 9999-12-31 fails as a typed date before the period is
        // looked at. The other three are readable dates and fail on the period.
        EXPECT_EQ(
            refusal(own, {{"fix_date", day}, {"fix_hours", "4"}}),
            std::string(day) == "9999-12-31"
                ? "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."
                : outside)
            << day;
        // add_entry takes only the year-first form, so the date with slashes (found by its third
        // character) is refused for its look. Here 9999-12-31 does get the period's message.
        EXPECT_EQ(add_refusal(day), day[2] == '/' ? "Date must look like 2026-10-14." : outside)
            << day;
    }
    EXPECT_EQ(state(), before);
    // The file's own date, outside the period, stays while its hours are put right.
    EXPECT_EQ(fix(own, {{"fix_date", "2026-03-20"}, {"fix_hours", "3.5"}}), "Row 3 fixed.");
    EXPECT_EQ(get(own).text("work_date"), "2026-03-20");
    // The period's first and last days are taken.
    EXPECT_EQ(fix(own, {{"fix_date", "03/15/2026"}, {"fix_hours", "3.5"}}), "Row 3 fixed.");
    EXPECT_EQ(get(own).text("work_date"), "2026-03-15");
    EXPECT_EQ(add_refusal("2026-03-02"), "(done)");
}

TEST_F(FixEntries, AddedRowsAndAnAppliedImport) {
    tc::add_entry(conn_, company(), iid_, ann_, "2026-03-04", 6.5, "typed from paper");
    // The import has no other row yet, so this query can only find the added one.
    const auto r = *conn_.query_one("SELECT * FROM time_entries WHERE import_id = ?", {iid_});
    // Row number 0 marks a row that is on no line of the file. It counts as fixed from the start.
    EXPECT_EQ(r.integer("row_no"), 0);
    EXPECT_EQ(r.text("raw_employee"), "added by hand");
    EXPECT_EQ(r.integer("fixed"), 1);
    EXPECT_DOUBLE_EQ(r.real("hours"), 6.5);
    EXPECT_EQ(r.text("src"), "");
    EXPECT_EQ(fix(r.integer("id"), {{"action", "exclude"}}), "Row 0 left out.");
    // NaN needs its own case because every comparison with it is false, so a test like "below 0 or
    // above 24" would let it in.
    for (double bad : {-1.0, std::nan(""), HUGE_VAL})
        EXPECT_THROW(tc::add_entry(conn_, company(), iid_, ann_, "2026-03-04", bad), tw::UserError);

    conn_.execute("UPDATE time_imports SET status = 'applied' WHERE id = ?", {iid_});
    conn_.commit();
    const std::string before = state();
    // Each kind of change must be refused with the same sentence, even putting back a row and the
    // remembered employee, which would otherwise reach beyond this one row.
    for (const tc::FixForm& f :
         std::vector<tc::FixForm>{{{"action", "exclude"}},
                                  {{"action", "include"}},
                                  {{"action", "exclude_employee"}},
                                  {{"fix_hours", "3"}},
                                  {{"fix_employee", std::to_string(bob_)}, {"fix_remember", "1"}}})
        EXPECT_EQ(refusal(r.integer("id"), f), tc::IMPORT_LOCKED);
    EXPECT_THROW(tc::add_entry(conn_, company(), iid_, ann_, "2026-03-04", 1.0), tw::UserError);
    EXPECT_EQ(state(), before);
}

// A file replaced in its payroll by a later one pays nothing: it can still be put right,
// added to and approved, and sent again.
TEST_F(FixEntries, AReplacedImportCanStillBeFixed) {
    tc::add_entry(conn_, company(), iid_, ann_, "2026-03-04", 6.5);
    // Looked up while the added row is the import's only one; a second is added further down.
    const auto id =
        conn_.query_one("SELECT id FROM time_entries WHERE import_id = ? AND row_no = 0", {iid_})
            ->integer("id");
    conn_.execute("UPDATE time_imports SET status = 'superseded' WHERE id = ?", {iid_});
    conn_.commit();
    EXPECT_EQ(fix(id, {{"fix_hours", "3"}}), "Row 0 fixed.");
    EXPECT_DOUBLE_EQ(get(id).real("hours"), 3.0);
    EXPECT_EQ(fix(id, {{"action", "exclude"}}), "Row 0 left out.");
    tc::add_entry(conn_, company(), iid_, ann_, "2026-03-05", 2.0);
    tc::approve(conn_, co_, iid_, {"long:" + std::to_string(id)}, "ok");
    EXPECT_EQ(tc::get_import(conn_, co_, iid_)->approvals_map.size(), 1u);
    // None of these changes moves the import back to review: its status stays as it was.
    EXPECT_EQ(
        conn_.query_one("SELECT status FROM time_imports WHERE id = ?", {iid_})->text("status"),
        "superseded");
}

// An import being applied on another connection while a fix, a build or an
// approval waits for the write lock: once it is applied, the waiting change is
// refused and writes nothing.
TEST_F(FixEntries, ChangesWaitingWhileTheImportIsAppliedAreRefused) {
    // Built from a file and not by plain SQL, so that the "build" case has cells to build from
    // again.
    const auto iid = tc::create_import(
        conn_, co_, "f.csv",
        {{"ID", "Name", "Date", "In", "Out"}, {"101", "Ann Lee", "2026-03-02", "8:00", "16:00"}});
    tc::Mapping m;
    m.columns = {0, 1, std::nullopt, std::nullopt, 2, 3, 4, std::nullopt, std::nullopt};
    tc::build_entries(conn_, company(), iid, m);
    const auto id =
        conn_.query_one("SELECT id FROM time_entries WHERE import_id = ?", {iid})->integer("id");
    using Work = std::function<void(db::Connection&, const db::Row&)>;
    // Each change gets the connection as an argument because it runs on the thread's own one.
    // "build" would replace the rows if it got through; being refused, it leaves id valid for the
    // "approve" case after it.
    const std::pair<const char*, Work> cases[] = {
        {"fix",
         [&](db::Connection& c, const db::Row& co) {
             tc::fix_entry(c, co, iid, id, {{"fix_hours", "3"}});
         }},
        {"exclude",
         [&](db::Connection& c, const db::Row& co) {
             tc::fix_entry(c, co, iid, id, {{"action", "exclude"}});
         }},
        {"build", [&](db::Connection& c, const db::Row& co) { tc::build_entries(c, co, iid, m); }},
        {"approve",
         [&](db::Connection& c, const db::Row& co) {
             tc::approve(c, co.integer("id"), iid, {"long:" + std::to_string(id)});
         }},
    };
    // Like state(), but for this test's own import. The status is left out, since the test itself
    // changes it between the two snapshots.
    auto entries_now = [&] {
        std::string s;
        for (const auto& r : conn_.query("SELECT * FROM time_entries WHERE import_id = ?", {iid}))
            for (std::size_t i = 0; i < r.size(); ++i)
                s += db::value_json(r[i]).dump() + ",";
        return s + conn_.query_one("SELECT approvals FROM time_imports WHERE id = ?", {iid})
                       ->text("approvals");
    };
    for (const auto& [what, work] : cases) {
        // The case before left the import applied, so it is put back in review. Otherwise the
        // change would be refused at once and never be tried against the lock.
        conn_.execute("UPDATE time_imports SET status = 'review' WHERE id = ?", {iid});
        conn_.commit();
        const std::string before = entries_now();
        auto applying = db::connect(db_path_, tw::testing::TEST_DB_KEY);
        // Written only by the thread and read only after join(), so it needs no lock of its own.
        std::string outcome = "(not run)";
        {
            db::Transaction tx(applying); // holds the write lock, as applying the import does
            tw::testing::TestThread changing([&] {
                // The thread opens its own connection, so it competes for the write lock as
                // another user of the database would.
                auto mine = db::connect(db_path_, tw::testing::TEST_DB_KEY);
                try {
                    work(mine, *db::get_company(mine, co_));
                    outcome = "(done)";
                } catch (const tw::UserError& e) {
                    outcome = e.what();
                }
                mine.close();
            });
            // Gives the thread time to reach the lock while the import still reads as in review. A
            // change that checked the status before it had the lock would see "review" here and go
            // on to write. If the thread is slow it meets an import already applied, and the
            // result is the same.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            tx.execute("UPDATE time_imports SET status = 'applied' WHERE id = ?", {iid});
            tx.commit();
            // Must come after the commit: the thread may be waiting for the lock this transaction
            // holds, and joining sooner would leave each waiting for the other.
            changing.join();
        }
        applying.close();
        EXPECT_EQ(outcome, tc::IMPORT_LOCKED) << what;
        EXPECT_EQ(entries_now(), before) << what;
    }
}

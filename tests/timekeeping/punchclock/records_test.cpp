// The punch record: reading a company's punches by local date, adding a missed punch at a wall
// time of the company's zone, removing a wrong one (kept, marked), who is clocked in now, and the
// change-history rows of both changes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/row_numbers.hpp"
#include "support/test_db.hpp"
#include "timekeeping/punchclock/records.hpp"

namespace pc = tw::punchclock;
namespace db = tw::db;

namespace {

// The day the office adds missed punches on.
const tw::dates::Date TODAY = tw::dates::parse_date("2026-11-30");

std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const pc::ClockError& e) {
        return e.what();
    }
    return "";
}

// A moment given as UTC text.
std::chrono::system_clock::time_point utc(const char* day, int h, int m, int s = 0) {
    return std::chrono::sys_days(tw::dates::parse_date(day)) + std::chrono::hours(h) +
           std::chrono::minutes(m) + std::chrono::seconds(s);
}

class PunchRecords : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        co = add_company("Acme", "America/Detroit");
        ann = employee(co, "Ann", "Baker");
        bob = employee(co, "Bob", "Cole");
    }
    std::int64_t add_company(const char* name, const char* tz) {
        conn_.execute("INSERT INTO companies (name, tz_name) VALUES (?, ?)",
                      {std::string(name), std::string(tz)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    std::int64_t employee(std::int64_t company, const char* first, const char* last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {company, std::string(first), std::string(last)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // A punch taken in from the clock.
    std::int64_t punch(std::int64_t emp, const char* at, const char* kind, int removed = 0,
                       std::int64_t company = 0) {
        conn_.execute("INSERT INTO clock_punches (company_id, employee_id, punch_at, kind, "
                      "removed, device) VALUES (?, ?, ?, ?, ?, 'Front desk')",
                      {company ? company : co, emp, std::string(at), std::string(kind),
                       std::int64_t(removed)});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    db::Row company() { return *db::get_company(conn_, co); }
    std::vector<std::string> ats(const std::vector<pc::Punch>& list) {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(p.punch_at);
        return out;
    }
    std::int64_t history_rows() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM change_log")->integer("n");
    }
    std::int64_t co = 0, ann = 0, bob = 0;
};

TEST_F(PunchRecords, ReadByLocalDateBothEndsIncludedInTextOrder) {
    punch(ann, "2026-11-23T23:59:59-05:00", "in"); // the day before
    const auto first = punch(ann, "2026-11-24T08:00:00-05:00", "in");
    punch(ann, "2026-11-26T17:00:00-05:00", "out");
    punch(ann, "2026-11-27T00:00:00-05:00", "in"); // the day after
    // The repeated hour of the fall: the second pass (01:15 -05:00) is earlier text than the
    // first pass's 01:30 -04:00, and the list follows the text.
    punch(bob, "2026-11-01T01:30:00-04:00", "in");
    punch(bob, "2026-11-01T01:15:00-05:00", "out");
    const auto same_a = punch(bob, "2026-11-25T09:00:00-05:00", "in");
    const auto same_b = punch(bob, "2026-11-25T09:00:00-05:00", "in");

    const auto list = pc::punches(conn_, co, "2026-11-24", "2026-11-26");
    EXPECT_EQ(ats(list),
              (std::vector<std::string>{"2026-11-24T08:00:00-05:00", "2026-11-25T09:00:00-05:00",
                                        "2026-11-25T09:00:00-05:00", "2026-11-26T17:00:00-05:00"}));
    EXPECT_EQ(list[0].id, first);
    EXPECT_EQ(list[0].first_name, "Ann");
    EXPECT_EQ(list[0].last_name, "Baker");
    EXPECT_EQ(list[0].device, "Front desk");
    EXPECT_EQ(list[0].source, "clock");
    EXPECT_EQ(list[1].id, same_a);
    EXPECT_EQ(list[2].id, same_b);

    EXPECT_EQ(ats(pc::punches(conn_, co, "2026-11-01", "2026-11-01")),
              (std::vector<std::string>{"2026-11-01T01:15:00-05:00", "2026-11-01T01:30:00-04:00"}));
    EXPECT_TRUE(pc::punches(conn_, co, "2026-11-26", "2026-11-24").empty()); // start after end
    EXPECT_EQ(pc::punches(conn_, co, "2026-11-24", "2026-11-26", ann).size(), 2u);
    EXPECT_EQ(pc::punches(conn_, co, "2026-11-24", "2026-11-26", 0).size(), 4u); // 0: everyone
    // Another company's punches are never listed.
    const auto other = add_company("Other", "America/Detroit");
    punch(employee(other, "Cy", "Dunn"), "2026-11-24T08:00:00-05:00", "in", 0, other);
    EXPECT_EQ(pc::punches(conn_, co, "2026-11-24", "2026-11-26").size(), 4u);
}

TEST_F(PunchRecords, RemovedPunchesOnlyWhenAsked) {
    punch(ann, "2026-11-24T08:00:00-05:00", "in");
    punch(ann, "2026-11-24T08:01:00-05:00", "in", 1);
    EXPECT_EQ(pc::punches(conn_, co, "2026-11-24", "2026-11-24").size(), 1u);
    const auto all = pc::punches(conn_, co, "2026-11-24", "2026-11-24", std::nullopt, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(all[0].removed);
    EXPECT_TRUE(all[1].removed);
}

// Typed in Detroit: the wall time stays as typed and takes the zone's offset at that moment.
TEST_F(PunchRecords, AddedPunchTakesTheCompanyZoneOffset) {
    struct Case {
        const char *day, *time, *stored;
    };
    const Case cases[] = {
        {"2026-11-24", "08:00", "2026-11-24T08:00:00-05:00"},
        {"2026-07-14", "08:00", "2026-07-14T08:00:00-04:00"},
        // happens twice: the first time, in daylight time
        {"2026-11-01", "01:30", "2026-11-01T01:30:00-04:00"},
        // never happens: the offset before the jump, the typed time kept
        {"2026-03-08", "02:30", "2026-03-08T02:30:00-05:00"},
        {"2026-11-24", "08:00:00.5", "2026-11-24T08:00:00.500000-05:00"},
        {"2026-11-24", "17:45:09", "2026-11-24T17:45:09-05:00"},
        // an offset typed with the time is ignored
        {"2026-11-24", "08:00+02:00", "2026-11-24T08:00:00-05:00"},
        {"2026-11-24", "08:00Z", "2026-11-24T08:00:00-05:00"},
        {" 2026-11-24 ", " 08:00 ", "2026-11-24T08:00:00-05:00"},
        // the first and the last day a missed punch may have
        {"2024-01-01", "08:00", "2024-01-01T08:00:00-05:00"},
        {"2026-11-30", "23:59", "2026-11-30T23:59:00-05:00"},
    };
    for (const auto& c : cases) {
        const auto id =
            pc::add_punch(conn_, company(), ann, c.day, c.time, "in", "forgot", "owner", TODAY);
        const auto row = conn_.query_one("SELECT * FROM clock_punches WHERE id = ?", {id});
        EXPECT_EQ(row->text("punch_at"), c.stored) << c.day << " " << c.time;
    }
}

TEST_F(PunchRecords, AddedPunchIsStoredWithItsHistoryRow) {
    const std::string long_reason(250, 'r');
    const auto id = pc::add_punch(conn_, company(), ann, "2026-11-24", "08:00", "in",
                                  "  " + long_reason + "  ", "Dana", TODAY);
    const auto row = conn_.query_one("SELECT * FROM clock_punches WHERE id = ?", {id});
    EXPECT_EQ(row->integer("company_id"), co);
    EXPECT_EQ(row->integer("employee_id"), ann);
    EXPECT_EQ(row->text("kind"), "in");
    EXPECT_EQ(row->text("source"), "added");
    EXPECT_EQ(row->text("note"), std::string(200, 'r'));
    EXPECT_EQ(row->text("added_by"), "Dana");
    EXPECT_TRUE(row->is_null("line_hash"));
    EXPECT_EQ(row->integer("removed"), 0);
    EXPECT_EQ(row->text("device"), "");

    const auto log = conn_.query_one("SELECT * FROM change_log ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->text("kind"), "time");
    EXPECT_EQ(log->integer("company_id"), co);
    EXPECT_EQ(log->text("entity"), "clock_punch");
    EXPECT_EQ(log->integer("entity_id"), id);
    EXPECT_EQ(log->integer("employee_id"), ann);
    EXPECT_EQ(log->text("field"), "added");
    EXPECT_EQ(db::column_text(*log, "old_value"), "");
    EXPECT_EQ(log->text("new_value"), "in 2026-11-24T08:00:00-05:00");
    EXPECT_EQ(log->text("note"), std::string(200, 'r'));
    EXPECT_FALSE(conn_.in_transaction()); // committed
}

TEST_F(PunchRecords, AddRefusalsInTheirOrderWriteNothing) {
    const auto other = add_company("Other", "America/Detroit");
    const auto stranger = employee(other, "Cy", "Dunn");
    struct Case {
        std::int64_t emp;
        const char *day, *time, *kind, *note, *want;
    };
    const char* when = "Type the date and time, for example 2026-11-24 and 08:00.";
    const char* why =
        "Say why the punch is added (for example: forgot to clock in, started at 8:00).";
    const char* window = "Pick a day from 2024-01-01 to today (2026-11-30): a missed punch is of "
                         "a day already worked.";
    const Case cases[] = {
        {ann, "2026-11-24", "08:00", "In", "x", "Choose In or Out."},
        {ann, "2026-11-24", "08:00", "", "x", "Choose In or Out."},
        {stranger, "2026-11-24", "08:00", "in", "x", "Pick the employee."},
        {0, "2026-11-24", "08:00", "in", "x", "Pick the employee."},
        {stranger, "bad", "bad", "in", "", "Pick the employee."}, // the employee comes first
        {ann, "2026-11-24", "8:00", "in", "x", when},             // one-digit hour
        {ann, "2026-11-24", "24:00", "in", "x", when},
        {ann, "2026-11-24", "08:60", "in", "x", when},
        {ann, "2026-11-24", "08:00:61", "in", "x", when},
        {ann, "2026-11-24", "08:00 AM", "in", "x", when},
        {ann, "2026-11-24", "08:00:00.1234567", "in", "x", when},
        {ann, "11/24/2026", "08:00", "in", "x", when},
        {ann, "2026-02-30", "08:00", "in", "x", when},
        {ann, "", "", "in", "x", when},
        {ann, "bad", "08:00", "in", "", when}, // the date and time come before the reason
        // a day no one means, one not yet come, one of long ago
        {ann, "9999-12-31", "08:00", "in", "x", window},
        {ann, "2026-12-01", "08:00", "in", "x", window},
        {ann, "2023-12-31", "08:00", "in", "x", window},
        {ann, "9999-12-31", "bad", "in", "", window}, // the day comes before the time
        {ann, "2026-11-24", "08:00", "in", "", why},
        {ann, "2026-11-24", "08:00", "in", " \t\xe2\x80\x83 ", why}, // blanks only
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] {
                      pc::add_punch(conn_, company(), c.emp, c.day, c.time, c.kind, c.note, "o",
                                    TODAY);
                  }),
                  c.want)
            << c.day << " " << c.time << " " << c.kind;
    EXPECT_EQ(conn_.query_one("SELECT COUNT(*) AS n FROM clock_punches")->integer("n"), 0);
    EXPECT_EQ(history_rows(), 0);
    EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(PunchRecords, RemovedPunchStaysMarkedWithItsReason) {
    const auto id = punch(ann, "2026-11-24T08:00:00-05:00", "in");
    pc::remove_punch(conn_, company(), id, " clocked in twice ", "Dana");
    auto row = conn_.query_one("SELECT * FROM clock_punches WHERE id = ?", {id});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("removed"), 1);
    EXPECT_EQ(row->text("note"), "clocked in twice");
    EXPECT_EQ(row->text("removed_by"), "Dana");
    EXPECT_EQ(row->text("source"), "clock");
    const auto log = conn_.query_one("SELECT * FROM change_log ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(log->text("kind"), "time");
    EXPECT_EQ(log->text("entity"), "clock_punch");
    EXPECT_EQ(log->integer("entity_id"), id);
    EXPECT_EQ(log->integer("employee_id"), ann);
    EXPECT_EQ(log->text("field"), "removed");
    EXPECT_EQ(log->text("old_value"), "in 2026-11-24T08:00:00-05:00");
    EXPECT_EQ(db::column_text(*log, "new_value"), "");
    EXPECT_EQ(log->text("note"), "clocked in twice");

    // Removed again: the reason and who are overwritten, one more history row.
    pc::remove_punch(conn_, company(), id, "wrong person", "Eve");
    row = conn_.query_one("SELECT * FROM clock_punches WHERE id = ?", {id});
    EXPECT_EQ(row->text("note"), "wrong person");
    EXPECT_EQ(row->text("removed_by"), "Eve");
    EXPECT_EQ(history_rows(), 2);
}

TEST_F(PunchRecords, RemoveRefusalsWriteNothing) {
    const auto other = add_company("Other", "America/Detroit");
    const auto theirs =
        punch(employee(other, "Cy", "Dunn"), "2026-11-24T08:00:00-05:00", "in", 0, other);
    const auto mine = punch(ann, "2026-11-24T08:00:00-05:00", "in");
    EXPECT_EQ(refusal([&] { pc::remove_punch(conn_, company(), theirs, "x", "o"); }),
              "Punch not found.");
    EXPECT_EQ(refusal([&] { pc::remove_punch(conn_, company(), mine + 100, "x", "o"); }),
              "Punch not found.");
    EXPECT_EQ(refusal([&] { pc::remove_punch(conn_, company(), theirs, "", "o"); }),
              "Punch not found."); // the punch is looked for first
    EXPECT_EQ(refusal([&] { pc::remove_punch(conn_, company(), mine, "  ", "o"); }),
              "Say why the punch is removed (for example: clocked in twice).");
    EXPECT_EQ(
        conn_.query_one("SELECT COUNT(*) AS n FROM clock_punches WHERE removed = 1")->integer("n"),
        0);
    EXPECT_EQ(history_rows(), 0);
}

TEST_F(PunchRecords, ClockedInNowLooksBackThreeDays) {
    const auto cy = employee(co, "Cy", "Dunn");
    const auto dee = employee(co, "Dee", "Earl");
    // Now: Thursday 2026-11-26 15:00 in Detroit (20:00 UTC); the four days are 23 to 26.
    const auto now = utc("2026-11-26", 20, 0);
    punch(bob, "2026-11-23T08:00:00-05:00", "in"); // Bob: In, Out -> out
    punch(ann, "2026-11-24T08:00:00-05:00", "in"); // Ann: In, Out, In -> in since the last
    punch(ann, "2026-11-24T16:00:00-05:00", "out");
    punch(bob, "2026-11-24T16:00:00-05:00", "out");
    const auto ann_in = punch(ann, "2026-11-26T07:00:00-05:00", "in");
    punch(cy, "2026-11-21T08:00:00-05:00", "in");  // Cy: only In five days ago -> not listed
    punch(dee, "2026-11-25T08:00:00-05:00", "in"); // Dee: In, then a removed Out -> in
    punch(dee, "2026-11-25T16:00:00-05:00", "out", 1);
    const auto in = pc::clocked_in_now(conn_, company(), now);
    ASSERT_EQ(in.size(), 2u);
    // The order of each person's first punch of the four days: Ann (24th) before Dee (25th).
    EXPECT_EQ(in[0].id, ann_in);
    EXPECT_EQ(in[0].punch_at, "2026-11-26T07:00:00-05:00");
    EXPECT_EQ(in[1].employee_id, dee);
    EXPECT_EQ(in[1].punch_at, "2026-11-25T08:00:00-05:00");
    // Today is the company's date: at 03:00 UTC on the 27th it is still the 26th in Detroit, so
    // the 23rd is still looked at.
    EXPECT_EQ(pc::clocked_in_now(conn_, company(), utc("2026-11-27", 3, 0)).size(), 2u);
}

} // namespace

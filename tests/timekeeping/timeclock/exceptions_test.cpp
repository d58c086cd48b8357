/*
 * Tests the list of things a person has to settle before the hours of an imported time clock file
 * go to payroll, and the approvals that settle them. A test writes an import and its rows straight
 * into the tables, or builds them from raw rows, then compares the kinds, keys and sentences that
 * come back, order included. The fixture's iid_ names the current import: rows added and lists
 * read afterwards belong to it, so a new import gives a clean start within one test. A key joins a
 * short prefix to the ids, and for days and weeks the date, that an exception is about. Approvals
 * are stored under these keys, so an approval lasts as long as its key does.
 */
#include <gtest/gtest.h>

#include "../kept_weeks.hpp"

#include <map>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "engine/base/paygroups.hpp"
#include "support/test_db.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/apply.hpp"
#include "timekeeping/timeclock/entries.hpp"
#include "timekeeping/timeclock/exceptions.hpp"
#include "timekeeping/timeclock/fixes.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timeclock/layouts.hpp"

namespace tc = tw::timeclock;
namespace db = tw::db;

namespace {

// The company and its two employees are there from the start. Bob often has no rows, which matters
// once an import has a period: he then gets a no_hours line at the end of the list.
class Exceptions : public tw::testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        // Sunday workweeks from midnight, in the default zone (America/Detroit).
        conn_.execute("INSERT INTO companies (name, workweek_start_day) VALUES ('Acme', 6)");
        co_ = conn_.last_insert_rowid();
        ann_ = employee("Ann", "Lee", "101");
        bob_ = employee("Bob", "Ray", "102");
        conn_.commit();
    }
    // The defaults give an active employee without a pay group and with 0 scheduled hours, for
    // whom no week is ever too short. Tests of short weeks pass scheduled hours, and those of
    // groups pass the group's id.
    std::int64_t employee(const char* first, const char* last, const char* clock,
                          double scheduled = 0, int active = 1, db::Value group = {}) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, timeclock_id, "
                      "scheduled_hours_week, active, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {co_, std::string(first), std::string(last), std::string(clock), scheduled,
                       std::int64_t(active), group});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // Moves iid_ to the new import. Left without dates, the import has no pay period, and the
    // checks that need one (rows outside it, people without hours) raise nothing.
    std::int64_t import(db::Value ps = {}, db::Value pe = {}, db::Value run = {}) {
        conn_.execute("INSERT INTO time_imports (company_id, status, period_start, period_end, "
                      "run_id) VALUES (?, 'review', ?, ?, ?)",
                      {co_, ps, pe, run});
        conn_.commit();
        iid_ = conn_.last_insert_rowid();
        return iid_;
    }
    // The defaults describe a plain punched row that raises no problem. A field left alone in day,
    // in, out, hours, emp, start_at or end_at is stored as NULL. Row number 0 stands for a row
    // added by hand, which the sentences show as "+".
    struct Row {
        std::int64_t row_no = 1;
        db::Value emp;
        const char* label = "";
        db::Value day, in, out, hours;
        const char* problem = "";
        const char* dst = "";
        const char* src = "local";
        const char* hours_alt = "";
        const char* note = "";
        const char* raw_text = "";
        int excluded = 0;
        db::Value start_at, end_at;
    };
    // Writes the row as given, with no build in between, so a test can store combinations such as
    // hours that disagree with the punches. Returns the entry's id, which the expected keys are
    // made from.
    std::int64_t add(const Row& r) {
        conn_.execute(
            "INSERT INTO time_entries (import_id, row_no, employee_id, raw_employee, work_date, "
            "time_in, time_out, hours, problem, dst, src, hours_alt, note, raw_text, excluded, "
            "start_at, end_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {iid_, r.row_no, r.emp, std::string(r.label), r.day, r.in, r.out, r.hours,
             std::string(r.problem), std::string(r.dst), std::string(r.src),
             std::string(r.hours_alt), std::string(r.note), std::string(r.raw_text),
             std::int64_t(r.excluded), r.start_at, r.end_at});
        conn_.commit();
        kept_weeks::keep_weeks(conn_);
        return conn_.last_insert_rowid();
    }
    // A punched shift of Ann's with its real moments (EST, before 8 March 2026).
    std::int64_t shift(std::int64_t row_no, const char* day, const char* in, const char* out,
                       double hours, db::Value emp = {}) {
        const std::string d = day;
        auto moment = [&](const char* t) {
            // Adding 5 turns the Eastern hour into UTC and can pass midnight: 20:00 becomes 25,
            // which is 01:00 on the next date.
            int h = std::stoi(std::string(t).substr(0, 2)) + 5; // EST is UTC-5
            std::string date = d;
            if (h >= 24) {
                h -= 24;
                date = tw::dates::iso(tw::dates::parse_date(d) + std::chrono::days(1));
            }
            // The finished text is 25 characters long, so the buffer has room to spare.
            char buf[40];
            std::snprintf(buf, sizeof buf, "%sT%02d:%s:00+00:00", date.c_str(), h,
                          std::string(t).substr(3, 2).c_str());
            return std::string(buf);
        };
        Row r;
        r.row_no = row_no;
        // A default argument can't name a member of the object, so an empty value stands for Ann
        // and is replaced here.
        r.emp = std::holds_alternative<std::monostate>(emp) ? db::Value{ann_} : emp;
        r.day = d;
        r.in = std::string(in);
        r.out = std::string(out);
        // The hours are taken as passed and not worked out from the punches; the caller keeps the
        // two in step or lets them differ.
        r.hours = hours;
        r.start_at = moment(in);
        r.end_at = moment(out);
        return add(r);
    }
    db::Row company() { return *db::get_company(conn_, co_); }
    // Reads the import and the company again on each call, so settings, rows and approvals changed
    // since the last call count. The import is dereferenced unchecked, so import() or an
    // assignment to iid_ has to come first.
    std::vector<tc::ImportException> found() {
        const auto imp = tc::get_import(conn_, co_, iid_, false);
        const db::Row co = company();
        // exceptions() gets the names of pay groups through this callback, by group id. It holds
        // co by reference and so may be used during the call only.
        return tc::exceptions(conn_, co, *imp, [&](std::int64_t gid) {
            return tw::paygroups::group_name(conn_, co, gid);
        });
    }
    // "kind key | sentence" lines, in order.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& x : found())
            out.push_back(x.kind + " " + x.key + " | " + x.detail);
        return out;
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const auto& x : found())
            out.push_back(x.kind);
        return out;
    }
    void set(const char* column, db::Value v) {
        // A column name can't be bound as a parameter, so it is joined into the statement. Callers
        // pass fixed names from this file; the value itself is bound.
        conn_.execute(std::string("UPDATE companies SET ") + column + " = ? WHERE id = ?",
                      {v, co_});
        conn_.commit();
    }
    std::int64_t co_ = 0, ann_ = 0, bob_ = 0, iid_ = 0;
};

using Lines = std::vector<std::string>;

// When a row changes, the approvals that name it have to go. key_names_entry decides that from the
// key's text, and this test ties it to the level given for each kind in KIND_LABELS, so a new row
// kind can't be listed there and forgotten here.
TEST(ExceptionKeys, TheFixesTakeBackExactlyTheRowKindsOfTheOneList) {
    for (const auto& k : tc::KIND_LABELS) {
        const std::string key = std::string(k.key) + ":7";
        const bool row = k.level == tc::KeyLevel::row;
        EXPECT_EQ(tc::key_names_entry(key, 7), row) << k.kind;
        // The whole number has to match: an entry 70 must not lose its approval because entry 7
        // was changed.
        EXPECT_FALSE(tc::key_names_entry(key, 70)) << k.kind;
    }
    // A duplicate key names two entries, and either one is enough. The ids are compared one by
    // one, so 7 and 9 never read as 79.
    EXPECT_TRUE(tc::key_names_entry("dup:7:9", 7));
    EXPECT_TRUE(tc::key_names_entry("dup:7:9", 9));
    EXPECT_FALSE(tc::key_names_entry("dup:7:9", 79));
    // In overtime and long-day keys the number is an employee's id. An entry that happens to have
    // the same number must leave them alone.
    EXPECT_FALSE(tc::key_names_entry("ot:7:2026-03-01", 7));
    EXPECT_FALSE(tc::key_names_entry("highd:7:2026-03-02", 7));
    // the row prefixes as the fixes have always dropped them
    std::vector<std::string> rows;
    for (const auto& k : tc::KIND_LABELS)
        if (k.level == tc::KeyLevel::row)
            rows.push_back(k.key);
    // Order counts too, so moving a row kind within KIND_LABELS shows up here.
    EXPECT_EQ(rows, (std::vector<std::string>{"emp", "bad", "miss", "long", "out", "lowd", "dstc",
                                              "dsta", "dsti", "cmis", "honly", "bcell"}));
}

TEST_F(Exceptions, SettingsThatAreEmptyOrZeroTakeTheirFallbacks) {
    // One value goes into all six columns, followed by the limit expected from each.
    struct Case {
        db::Value v;
        double max_shift, low_day, high_day, ot_week, high_week, low_pct;
    };
    // NULL, zero, empty text and a zero with blanks around it all mean "not set". The longest
    // shift then falls back to 14, the long day to 24 and weekly overtime to 40, while the other
    // three become 0, which switches their checks off. Numbers stored as text are read as numbers.
    const Case cases[] = {
        {db::Value{}, 14, 0, 24, 40, 0, 0},
        {db::Value{0.0}, 14, 0, 24, 40, 0, 0},
        {db::Value{std::string("")}, 14, 0, 24, 40, 0, 0},
        {db::Value{std::string(" 0 ")}, 14, 0, 24, 40, 0, 0},
        {db::Value{7.5}, 7.5, 7.5, 7.5, 7.5, 7.5, 7.5},
        {db::Value{std::string("9")}, 9, 9, 9, 9, 9, 9},
    };
    for (const auto& c : cases) {
        for (const char* col : {"tc_max_shift_hours", "tc_low_day_hours", "tc_high_day_hours",
                                "tc_ot_week_hours", "tc_high_week_hours", "tc_low_week_pct"})
            set(col, c.v);
        const auto l = tc::exception_limits(company());
        EXPECT_EQ(l.max_shift, c.max_shift);
        EXPECT_EQ(l.low_day, c.low_day);
        EXPECT_EQ(l.high_day, c.high_day);
        EXPECT_EQ(l.ot_week, c.ot_week);
        EXPECT_EQ(l.high_week, c.high_week);
        EXPECT_EQ(l.low_week_pct, c.low_pct);
    }
    // the column defaults
    conn_.execute("INSERT INTO companies (name) VALUES ('Fresh')");
    // A new company starts from the defaults of the columns, which differ from the fallbacks: a
    // short day is 1 hour here, but 0 once the field has been cleared.
    const auto fresh = tc::exception_limits(*db::get_company(conn_, conn_.last_insert_rowid()));
    EXPECT_EQ(fresh.max_shift, 14);
    EXPECT_EQ(fresh.low_day, 1);
    EXPECT_EQ(fresh.high_day, 12);
    EXPECT_EQ(fresh.ot_week, 40);
    EXPECT_EQ(fresh.high_week, 50);
    EXPECT_EQ(fresh.low_week_pct, 50);
    set("tc_max_shift_hours", std::string("lots"));
    // Text that is neither empty nor a number is refused instead of falling back, so a mistyped
    // limit can't quietly become 14.
    EXPECT_THROW(tc::exception_limits(company()), std::invalid_argument);
}

TEST_F(Exceptions, ShiftsLongAndShortFireOnlyPastTheirBounds) {
    set("tc_high_day_hours", 24.0); // a 14-hour day is over the default 12
    struct Case {
        double hours;
        const char* in;
        const char* out;
        Lines want;
    };
    // Both bounds are exclusive. With the defaults of 14 and 1, a shift of exactly 14.0 or 1.0
    // hours passes, while 14.25 and 0.75 are flagged.
    const Case cases[] = {
        {14.0, "06:00", "20:00", {}},
        {14.25,
         "06:00",
         "20:15",
         {"long_shift long:ID | 2026-02-02: 06:00 to 20:15 is 14.25 hours."}},
        {1.0, "08:00", "09:00", {}},
        {0.75,
         "08:00",
         "08:45",
         {"low_day lowd:ID | 2026-02-02: 08:00 to 08:45 is only 0.75 hours."}},
    };
    for (const auto& c : cases) {
        import();
        // A new import per case keeps the earlier shifts out of the list. It has no period, so
        // Bob's missing hours add no line.
        const auto id = shift(2, "2026-02-02", c.in, c.out, c.hours);
        Lines want;
        // The entry's id is known only after the insert, so the expected text holds "ID" in its
        // place. The line is copied because replace changes it; a line without "ID" would make
        // replace throw.
        for (std::string w : c.want)
            want.push_back(w.replace(w.find("ID"), 2, std::to_string(id)));
        EXPECT_EQ(lines(), want) << c.hours;
    }
    // the short-shift check off, and the longest shift at 0 acting as 14
    set("tc_low_day_hours", 0.0);
    set("tc_max_shift_hours", 0.0);
    import();
    shift(2, "2026-02-02", "08:00", "08:45", 0.75);
    // Exactly the 14 hours that a longest shift of 0 falls back to, so still not long. The
    // 45-minute shift above stays quiet because its check is off.
    shift(3, "2026-02-03", "06:00", "20:00", 14.0);
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(Exceptions, LongDaysCountEveryShiftButNotOneLongShiftTwice) {
    import();
    shift(2, "2026-02-02", "05:00", "13:00", 8);
    shift(3, "2026-02-02", "14:00", "18:00", 4); // 12.00: not over
    // Neither shift is long by itself, but 8 + 6 = 14 hours pass the default of 12 for one day.
    const auto a = shift(4, "2026-02-03", "05:00", "13:00", 8);
    const auto b = shift(5, "2026-02-03", "14:00", "20:00", 6);
    // One shift of 15 hours makes the day long as well. It is reported once, as the shift, so that
    // one cause doesn't need two approvals.
    const auto c = shift(6, "2026-02-04", "05:00", "20:00", 15); // long_shift only
    EXPECT_EQ(lines(), (Lines{"long_shift long:" + std::to_string(c) +
                                  " | 2026-02-04: 05:00 to 20:00 is 15.00 hours.",
                              "high_day highd:" + std::to_string(ann_) +
                                  ":2026-02-03 | 2026-02-03: 14.00 hours in one day."}));
    // A long day names the rows it adds up, here both of the 3rd. It comes second because row
    // exceptions are listed ahead of those about whole days.
    EXPECT_EQ(found()[1].entries, (std::vector<std::int64_t>{a, b}));
    set("tc_high_day_hours", 0.0); // acts as 24
    // The 14-hour day is now under the limit of 24, and the long shift, which has a limit of its
    // own, is all that is left.
    EXPECT_EQ(kinds(), Lines{"long_shift"});
}

TEST_F(Exceptions, DuplicatesAreSameRowsAndOverlapsOfOneDay) {
    import();
    // No day in this test goes over 12 hours (the longest is 8 + 3 = 11), so duplicates are the
    // only kind that can appear.
    const auto s1 = shift(3, "2026-02-02", "08:00", "12:00", 4);
    const auto s2 = shift(4, "2026-02-02", "08:00", "12:00", 4);
    const auto o1 = shift(5, "2026-02-03", "09:00", "13:00", 4);
    const auto o2 = shift(6, "2026-02-03", "12:00", "17:00", 5);
    shift(7, "2026-02-04", "08:00", "12:00", 4); // touching: nothing
    shift(8, "2026-02-04", "12:00", "16:00", 4);
    // The out times lie before the in times, so comparing the bare clock times would find no
    // overlap. Taken up to midnight, 22:00 and 23:00 both cover the last hour of the day.
    const auto n1 = shift(9, "2026-02-05", "22:00", "06:00", 8);   // both run to midnight
    const auto n2 = shift(0, "2026-02-05", "23:00", "02:00", 3);   // added by hand
    shift(10, "2026-02-06", "08:00", "12:00", 4, db::Value{bob_}); // another employee
    // The entry with the lower id stands first in each pair the test expects.
    auto key = [](std::int64_t a, std::int64_t b) {
        return "dup:" + std::to_string(a) + ":" + std::to_string(b);
    };
    EXPECT_EQ(lines(),
              (Lines{"duplicate " + key(s1, s2) + " | 2026-02-02: rows 3 and 4 are the same.",
                     "duplicate " + key(o1, o2) +
                         " | 2026-02-03: rows 5 and 6 overlap (09:00-13:00 and 12:00-17:00).",
                     "duplicate " + key(n1, n2) +
                         " | 2026-02-05: rows 9 and + overlap (22:00-06:00 and 23:00-02:00)."}));
    // three rows that all overlap give one per pair
    import();
    shift(1, "2026-02-02", "08:00", "12:00", 4);
    shift(2, "2026-02-02", "09:00", "13:00", 4);
    // 10:00 to 14:00 still shares two hours with the first shift, so all three pairs overlap. The
    // day adds up to exactly 12 hours and raises nothing itself.
    shift(3, "2026-02-02", "10:00", "14:00", 4);
    EXPECT_EQ(kinds(), (Lines{"duplicate", "duplicate", "duplicate"}));
}

TEST_F(Exceptions, RowProblemsInTheirOrder) {
    set("tc_low_day_hours", 0.0);
    import();
    // No employee and an unreadable date are two separate faults, so this one row gives two
    // exceptions, listed next to each other.
    Row unknown;
    unknown.row_no = 2;
    unknown.label = "Zed";
    unknown.problem = "bad_date";
    unknown.raw_text = "Zed, 13/45/2026, 08:00, 16:00";
    const auto u = add(unknown);
    Row miss;
    miss.row_no = 3;
    miss.emp = ann_;
    miss.day = std::string("2026-02-02");
    miss.in = std::string("08:00");
    miss.problem = "missed_punch";
    const auto m = add(miss);
    // The clocks jump from 02:00 to 03:00 on this date, so 02:30 never happened. No hours are
    // stored for the row.
    Row inv;
    inv.row_no = 4;
    inv.emp = ann_;
    inv.day = std::string("2026-03-08");
    inv.in = std::string("02:30");
    inv.out = std::string("08:00");
    inv.problem = "dst_invalid";
    const auto i = add(inv);
    // 01:30 happens twice on this date, and the row carries both readings for the reviewer to pick
    // from.
    Row amb;
    amb.row_no = 5;
    amb.emp = ann_;
    amb.day = std::string("2026-11-01");
    amb.in = std::string("01:30");
    amb.out = std::string("08:30");
    amb.problem = "dst_ambiguous";
    // The raw strings need the delimiter j because the labels contain a closing parenthesis
    // followed by a quote, which would end a plain raw string early. The readings are 06:30 to
    // 13:30 UTC, 7 hours, and 05:30 to 13:30 UTC, 8 hours.
    amb.hours_alt = R"j([{"hours": 7.0, "label": "7 hours (in 01:30 EST, out 08:30 EST)", )j"
                    R"j("start_at": "2026-11-01T06:30:00+00:00", "end_at": )j"
                    R"j("2026-11-01T13:30:00+00:00"}, {"hours": 8.0, "label": "8 hours (in )j"
                    R"j(01:30 EDT, out 08:30 EST)", "start_at": "2026-11-01T05:30:00+00:00", )j"
                    R"j("end_at": "2026-11-01T13:30:00+00:00"}])j";
    const auto a = add(amb);
    // The hours here are known, 7 real ones, but they differ from the 8 on the wall clock, so the
    // row asks for a confirmation and not for a correction.
    Row cross;
    cross.row_no = 6;
    cross.emp = ann_;
    cross.day = std::string("2026-03-07");
    cross.in = std::string("22:00");
    cross.out = std::string("06:00");
    cross.hours = 7.0;
    cross.dst = "crosses";
    const auto c = add(cross);
    // Also a night with a clock change, but "chosen" says the hours are settled, so it must not
    // ask again.
    Row chosen = cross;
    chosen.row_no = 7;
    chosen.day = std::string("2026-10-31");
    chosen.dst = "chosen";
    add(chosen);
    Row left = cross; // left out: nothing
    left.row_no = 8;
    left.excluded = 1;
    add(left);
    const std::string U = std::to_string(u), M = std::to_string(m), I = std::to_string(i),
                      A = std::to_string(a), C = std::to_string(c);
    // the rows come in review order: by last name ("Lee" before "Zed"), then date
    EXPECT_EQ(
        lines(),
        (Lines{"missed_punch miss:" + M + " | 2026-02-02 row 3: only one punch (in 08:00, out -).",
               "dst_change dstc:" + C +
                   " | 2026-03-07 row 6: 22:00 to 06:00 crosses a daylight saving time change: 7 "
                   "hours were actually worked (the clock on the wall shows 8). Confirm the hours.",
               "dst_invalid dsti:" + I +
                   " | 2026-03-08 row 4: 02:30 to 08:00 - a time in this shift never happened "
                   "that night, because the clocks were moved forward for daylight saving time. "
                   "Type the real time (or the hours).",
               "dst_ambiguous dsta:" + A +
                   " | 2026-11-01 row 5: 01:30 to 08:30 - a time in this shift happened twice "
                   "that night, because the clocks were moved back. The shift is 7 hours (in 01:30 "
                   "EST, out 08:30 EST) or 8 hours (in 01:30 EDT, out 08:30 EST); pick the one "
                   "that was worked.",
               "unknown_employee emp:" + U + " | row 2: 'Zed' doesn't match an employee.",
               "bad_row bad:" + U +
                   " | row 2: the date can't be read (Zed, 13/45/2026, 08:00, "
                   "16:00)."}));
    const auto all = found();
    // Without an employee there is no id to give, and the label from the file stands in for the
    // name.
    EXPECT_FALSE(all[4].employee_id);
    EXPECT_EQ(all[4].name, "Zed");
    EXPECT_EQ(all[5].name, "Zed");
    EXPECT_EQ(all[0].name, "Ann Lee");
    EXPECT_EQ(all[0].entries, (std::vector<std::int64_t>{m}));
    // Row exceptions carry no week. Other tests use an empty week to tell them from the weekly
    // ones.
    EXPECT_EQ(all[0].week, "");
}

TEST_F(Exceptions, ClockTotalsBadCellsAndHoursWithoutPunches) {
    set("tc_low_day_hours", 0.0);
    import();
    Row mis;
    mis.row_no = 2;
    mis.emp = ann_;
    mis.day = std::string("2026-02-02");
    mis.in = std::string("08:00");
    mis.out = std::string("16:30");
    // The stored 7.0 is the clock's total, while 08:00 to 16:30 makes 8.5.
    mis.hours = 7.0;
    mis.problem = "clock_mismatch";
    const auto m = add(mis);
    // The same punches with a total that can't be read: the hours are those of the punches, and
    // the text of the cell reaches the sentence through the note.
    Row cellr = mis;
    cellr.row_no = 3;
    cellr.day = std::string("2026-02-03");
    cellr.hours = 8.5;
    cellr.problem = "bad_cell";
    cellr.note = "Unreadable Hours/OT cell: 8..5";
    const auto b = add(cellr);
    const auto all = found();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].key, "cmis:" + std::to_string(m));
    EXPECT_EQ(all[0].detail,
              "2026-02-02 row 2: Clock total differs from the punches (7.00 vs 8.50): check which "
              "is right before sending hours. Use the punches, use the clock's total, or fix the "
              "row.");
    // Both figures are handed over as numbers too, so the two sides of the mismatch needn't be
    // read out of the sentence.
    EXPECT_EQ(all[0].clock_hours, 7.0);
    EXPECT_EQ(all[0].punch_hours, 8.5);
    EXPECT_EQ(all[1].key, "bcell:" + std::to_string(b));
    EXPECT_EQ(all[1].detail, "Hours/OT cell on 2026-02-03 couldn't be read (8..5); Tallyworth "
                             "used the punches (8.50 h). Approve to use the punches.");

    // a clock total whose punches can't be figured shows "?"
    import();
    Row odd = mis;
    odd.out = std::string("25:00");
    add(odd);
    // The first 69 characters end just behind the "?"; the rest of the sentence is checked above.
    EXPECT_EQ(found()[0].detail.substr(0, 69),
              "2026-02-02 row 2: Clock total differs from the punches (7.00 vs ?): c");
    // Figures that can't be worked out are left empty, not given as 0.
    EXPECT_FALSE(found()[0].punch_hours);

    // total-hours rows in a file with a punch (even a left-out one)
    import("2026-06-28", "2026-07-11");
    Row total;
    total.row_no = 4;
    total.emp = ann_;
    total.day = std::string("2026-07-03");
    total.hours = 8.0;
    total.src = "hours";
    const auto h = add(total);
    // A single punch shows that the file comes from a clock that records them, which makes a bare
    // total stand out. Leaving the row out doesn't change what kind of file it is.
    Row punched = mis;
    punched.row_no = 5;
    punched.day = std::string("2026-07-06");
    punched.problem = "";
    punched.excluded = 1;
    add(punched);
    // A copy of the flagged row that differs in its number alone, so the 0 is what keeps it off
    // the list.
    Row by_hand = total; // added by hand: never
    by_hand.row_no = 0;
    add(by_hand);
    std::vector<std::string> only;
    for (const auto& x : found())
        if (x.kind == "hours_only")
            only.push_back(x.key + " | " + x.detail);
    EXPECT_EQ(only, Lines{"honly:" + std::to_string(h) +
                          " | Hours without punches on 2026-07-03 (row 4, 8 hours): is this time "
                          "worked, or paid leave (holiday/PTO/sick)? Approve only if it was "
                          "worked; otherwise leave the row out and record the leave in "
                          "Tallyworth."});
}

TEST_F(Exceptions, InAFileOfTotalsOnlyAPaidHolidayIsHoursWithoutPunches) {
    // 4 July 2026 is a Saturday, and with this choice the paid day is Friday the 3rd.
    conn_.execute("INSERT INTO company_holidays (company_id, hkey, paid, premium, weekend) VALUES "
                  "(?, 'independence', 1, 1.0, 'company')",
                  {co_});
    conn_.commit();
    // Stops the test here if the holiday falls on another date, so that a changed holiday rule
    // isn't mistaken for a fault in the exceptions.
    ASSERT_EQ(tc::paid_holidays(conn_, company(), "2026-06-28", "2026-07-11").count("2026-07-03"),
              1u)
        << "the holiday choice is not read as this test expects";
    import("2026-06-28", "2026-07-11");
    Row total;
    total.row_no = 4;
    total.emp = ann_;
    total.day = std::string("2026-07-03");
    total.hours = 8.0;
    total.src = "hours";
    add(total);
    // An ordinary Monday with the same kind of total. A file of nothing but totals is normal, so
    // this row isn't flagged and the holiday is the one exception left.
    Row plain = total;
    plain.row_no = 5;
    plain.day = std::string("2026-07-06");
    add(plain);
    std::vector<std::string> only;
    for (const auto& x : found())
        if (x.kind == "hours_only")
            only.push_back(x.detail);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].substr(0, 110), "2026-07-03 is a paid holiday (Independence Day). Hours "
                                      "without punches on 2026-07-03 (row 4, 8 hours): is this");
}

TEST_F(Exceptions, AnImportWithoutAPeriodHasNoPeriodChecks) {
    import();
    // Six years lie between the two rows, and without a period neither can be outside it.
    shift(2, "2020-01-06", "08:00", "16:00", 8);
    shift(3, "2026-02-02", "08:00", "16:00", 8);
    EXPECT_EQ(lines(), Lines{});
    // with a period: the first and last day are inside
    import("2026-02-01", "2026-02-07");
    // One day before the start, and row 5 is one day after the end. Rows 3 and 4 lie on the first
    // and the last day and have to pass.
    const auto early = shift(2, "2026-01-31", "08:00", "16:00", 8);
    shift(3, "2026-02-01", "08:00", "16:00", 8);
    shift(4, "2026-02-07", "08:00", "16:00", 8);
    const auto late = shift(5, "2026-02-08", "08:00", "16:00", 8);
    std::vector<std::string> out;
    // Picked by kind, because an import with a period also reports Bob, who has no rows.
    for (const auto& x : found())
        if (x.kind == "outside_period")
            out.push_back(x.key + " | " + x.detail);
    EXPECT_EQ(
        out,
        (Lines{"out:" + std::to_string(early) +
                   " | 2026-01-31 row 2 is outside the pay period 2026-02-01 to 2026-02-07.",
               "out:" + std::to_string(late) +
                   " | 2026-02-08 row 5 is outside the pay period 2026-02-01 to 2026-02-07."}));
}

TEST_F(Exceptions, ApprovalsShowOnTheirExceptionOnlyForKindsThatCanBeApproved) {
    import();
    const auto l = shift(2, "2026-02-02", "05:00", "20:00", 15);
    Row mis;
    mis.row_no = 3;
    mis.emp = ann_;
    mis.day = std::string("2026-02-03");
    mis.in = std::string("08:00");
    mis.out = std::string("16:00");
    mis.hours = 7.0;
    mis.problem = "clock_mismatch";
    const auto m = add(mis);
    tc::approve(conn_, co_, iid_, {"long:" + std::to_string(l)}, "  checked with Ann  ");
    // The store takes a key of any kind. Whether the approval counts is decided when the list is
    // made, as the next checks show.
    tc::approve(conn_, co_, iid_, {"cmis:" + std::to_string(m)}, "not approvable");
    const auto all = found();
    ASSERT_EQ(all.size(), 2u); // in review order: Monday's long shift first
    EXPECT_EQ(all[1].kind, "clock_mismatch");
    EXPECT_FALSE(all[1].approved);
    EXPECT_FALSE(all[1].approvable);
    // The note is shown although the approval has no effect, so what the person wrote isn't lost.
    EXPECT_EQ(all[1].approved_note, "not approvable");
    EXPECT_EQ(all[0].kind, "long_shift");
    EXPECT_TRUE(all[0].approved);
    EXPECT_TRUE(all[0].approvable);
    // The blanks around the note are taken off before it is stored.
    EXPECT_EQ(all[0].approved_note, "checked with Ann");
    EXPECT_EQ(all[0].label, "Very long shift (missed punch?)");
    // The last argument takes an approval back. The exception opens again and its note goes with
    // it.
    tc::approve(conn_, co_, iid_, {"long:" + std::to_string(l)}, "", true);
    EXPECT_FALSE(found()[0].approved);
    EXPECT_EQ(found()[0].approved_note, "");
}

TEST_F(Exceptions, WeeksOfTheSpringChangeGiveTheirOvertime) {
    // Monday to Friday 2026-03-02..06 08:00-17:00 (9 h), then Saturday 22:00 to Sunday 06:00
    // across the spring change: 7 real hours, 2 of them before the Sunday workweek start.
    // Week of 03-01: 45 + 2 = 47 h, 7 over 40; week of 03-08: 5 h.
    set("tc_low_day_hours", 0.0);
    import("2026-03-01", "2026-03-14");
    for (const char* d : {"02", "03", "04", "05", "06"})
        shift(std::stoi(d), (std::string("2026-03-") + d).c_str(), "08:00", "17:00", 9);
    Row night;
    night.row_no = 7;
    night.emp = ann_;
    night.day = std::string("2026-03-07");
    night.in = std::string("22:00");
    night.out = std::string("06:00");
    night.hours = 7.0;
    night.dst = "crosses";
    // Written by hand because shift() reckons with EST throughout. 22:00 EST is 03:00 UTC, and
    // 06:00 on Sunday is already EDT, so 10:00 UTC: 7 hours. The workweek starts at midnight EST,
    // 05:00 UTC, which puts 2 hours in the old week and 5 in the new.
    night.start_at = std::string("2026-03-08T03:00:00+00:00");
    night.end_at = std::string("2026-03-08T10:00:00+00:00");
    add(night);
    std::vector<std::string> weeks;
    for (const auto& x : found())
        if (x.week != "")
            weeks.push_back(x.kind + " " + x.key + " | " + x.detail);
    const std::string A = std::to_string(ann_);
    EXPECT_EQ(weeks, (Lines{"overtime ot:" + A +
                            ":2026-03-01 | workweek Sun 2026-03-01 to Sat 2026-03-07: 47.00 "
                            "hours, 7.00 overtime in this payroll."}));
    // Bob has nothing in the file: 14 days are 2 weeks
    const auto all = found();
    // People without hours come after the weeks, so Bob's line is the last.
    EXPECT_EQ(all.back().key, "noh:" + std::to_string(bob_));
    EXPECT_EQ(all.back().detail,
              "Bob Ray has no punches in this file for 2026-03-01 to 2026-03-14 (2 weeks): type "
              "their hours on the payroll. Approving takes off schedule hours pre-filled there and "
              "keeps hours typed there or from the Timesheet.");
}

TEST_F(Exceptions, EarlierHoursShowInTheOvertimeSentence) {
    // An earlier payroll's applied file has 38 hours on Monday to Wednesday 03-02..04; this
    // file adds 5 on Thursday 03-05: 43 in the workweek of 03-01, 3 of them overtime.
    set("tc_low_day_hours", 0.0);
    // The earlier payroll ends on Wednesday, in the middle of the workweek that began on Sunday
    // 03-01, so that week is shared by two payrolls.
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date, "
                  "status) VALUES (11, ?, '2026-02-19', '2026-03-04', '2026-03-06', 'final')",
                  {co_});
    conn_.execute("INSERT INTO time_imports (company_id, status, period_start, period_end, run_id) "
                  "VALUES (?, 'applied', '2026-02-19', '2026-03-04', 11)",
                  {co_});
    // This import is inserted directly because it has to be an applied one. Setting iid_ makes the
    // three shifts below go into it; the next import() then moves on to the file under review.
    iid_ = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (11, ?)", {ann_});
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    shift(1, "2026-03-02", "06:00", "18:30", 12.5);
    shift(2, "2026-03-03", "06:00", "18:30", 12.5);
    // 12.5 + 12.5 + 13 = 38 hours, all in the earlier payroll and under 40, so no overtime was due
    // there.
    shift(3, "2026-03-04", "06:00", "19:00", 13);
    import("2026-03-05", "2026-03-18");
    shift(1, "2026-03-05", "08:00", "13:00", 5);
    // The review names whose the 38 hours are and where they came from, and one payroll as one.
    const auto all = found();
    // Two entries are read by index below, so a shorter list has to stop the test here.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].kind, "typed_prior");
    EXPECT_EQ(all[0].detail,
              "workweek Sun 2026-03-01 to Sat 2026-03-07: finished payroll #11 (paid 2026-03-06, "
              "an earlier pay period): 38.00 hours from its time clock rows, none paid as "
              "overtime. These hours count toward this workweek's overtime with this file's 5.00 "
              "hours: the week holds 43.00 hours, so this payroll pays the 3.00 overtime hours "
              "the week still owes. They are counted on the days they were worked. Approving "
              "sends this file's hours with that overtime; check it first.");
    EXPECT_EQ(all[1].kind, "overtime");
    EXPECT_EQ(all[1].detail, "workweek Sun 2026-03-01 to Sat 2026-03-07: 43.00 hours (38.00 on "
                             "another payroll), 3.00 overtime in this payroll.");
    // The key date of a week is its first day, the Sunday, not the day of a shift.
    EXPECT_EQ(all[1].week, "2026-03-01");
}

TEST_F(Exceptions, WeekFlagsFireOnlyPastTheirBounds) {
    set("tc_low_day_hours", 0.0);
    set("tc_high_day_hours", 0.0);
    set("tc_max_shift_hours", 24.0);
    // Half of Carl's 40 scheduled hours is 20, and half of Dee's 37.5 is 18.75. Ann has none
    // scheduled, so no total of hers is a short week.
    const auto carl = employee("Carl", "Dunn", "103", 40);
    const auto dee = employee("Dee", "Eck", "104", 37.5);
    struct Case {
        double total;
        const char* setting;
        double value;
        std::int64_t who;
        Lines want; // week kinds
    };
    // The bounds are exclusive here as well: 40.0 and 50.0 pass, 40.25 and 50.25 don't, and a
    // short week starts below 20, not at it. A setting of 0 brings overtime back to 40 and
    // switches the other two checks off.
    const Case cases[] = {
        {40.0, "tc_ot_week_hours", 40, ann_, {}},
        {40.25, "tc_ot_week_hours", 40, ann_, {"overtime"}},
        // flagged at 35 while the threshold stays 40: 0.00 overtime shown
        {38.0, "tc_ot_week_hours", 35, ann_, {"overtime"}},
        {38.0, "tc_ot_week_hours", 0, ann_, {}},
        {50.0, "tc_high_week_hours", 50, ann_, {"overtime"}},
        {50.25, "tc_high_week_hours", 50, ann_, {"overtime", "high_week"}},
        {50.25, "tc_high_week_hours", 0, ann_, {"overtime"}},
        {19.5, "tc_low_week_pct", 50, carl, {"low_week"}},
        {20.0, "tc_low_week_pct", 50, carl, {}},
        {19.5, "tc_low_week_pct", 0, carl, {}},
        {18.5, "tc_low_week_pct", 50, dee, {"low_week"}},
    };
    // All three settings are put back before the one under test is set. The other way round, the
    // reset would wipe out the value of the case.
    for (const auto& c : cases) {
        set("tc_ot_week_hours", 40.0);
        set("tc_high_week_hours", 50.0);
        set("tc_low_week_pct", 50.0);
        set(c.setting, c.value);
        import("2026-02-01", "2026-02-07");
        // the week's hours over Monday to Wednesday
        const double each = c.total / 3;
        // The equal punches are fillers: the week adds up the stored hours. Even 50.25 / 3 = 16.75
        // stays under the raised limits for shifts and days, so only weekly kinds can show.
        for (const char* d : {"02", "03", "04"})
            shift(std::stoi(d), (std::string("2026-02-") + d).c_str(), "00:00", "00:00", each,
                  db::Value{c.who});
        Lines got;
        std::string detail;
        for (const auto& x : found())
            if (!x.week.empty()) {
                got.push_back(x.kind);
                // Keeps the last sentence. With 50.25 hours that is the high week, which follows
                // the overtime.
                detail = x.detail;
            }
        EXPECT_EQ(got, c.want) << c.total << " " << c.setting << " " << c.value;
        // The setting decides when a week is reported, not what is paid: 38 hours pass the 35 set
        // here, but overtime still starts at 40.
        if (c.total == 38.0 && c.value == 35) {
            EXPECT_EQ(detail, "workweek Sun 2026-02-01 to Sat 2026-02-07: 38.00 hours, 0.00 "
                              "overtime in this payroll.");
        }
        if (c.total == 50.25 && c.value == 50) {
            EXPECT_EQ(detail, "workweek Sun 2026-02-01 to Sat 2026-02-07: 50.25 hours (more "
                              "than 50).");
        }
        if (c.who == carl && !got.empty()) {
            EXPECT_EQ(detail, "workweek Sun 2026-02-01 to Sat 2026-02-07: 19.50 hours; "
                              "scheduled 40 a week.");
        }
        if (c.who == dee) {
            EXPECT_EQ(detail, "workweek Sun 2026-02-01 to Sat 2026-02-07: 18.50 hours; "
                              "scheduled 37.5 a week.");
        }
    }
    // the same short week cut by the period's start is partial: nothing
    import("2026-02-03", "2026-02-16");
    // The period starts on a Tuesday, so it leaves out part of the week of 02-01. Carl's 8 hours
    // are far below 20, but hours from before the start may be missing, so he isn't reported.
    for (const char* d : {"03", "04"})
        shift(std::stoi(d), (std::string("2026-02-") + d).c_str(), "08:00", "12:00", 4,
              db::Value{carl});
    for (const auto& x : found())
        EXPECT_NE(x.kind, "low_week");
}

TEST_F(Exceptions, PeriodWeeksRoundUp) {
    // Both end dates count: 03-01 to 03-07 is 7 days and one week, the 15th day opens a third
    // week, and 31 days make 5. A single day is still one week.
    EXPECT_EQ(tc::period_weeks("2026-03-01", "2026-03-07"), 1);
    EXPECT_EQ(tc::period_weeks("2026-03-01", "2026-03-14"), 2);
    EXPECT_EQ(tc::period_weeks("2026-03-01", "2026-03-15"), 3);
    EXPECT_EQ(tc::period_weeks("2026-03-01", "2026-03-16"), 3);
    EXPECT_EQ(tc::period_weeks("2026-03-01", "2026-03-31"), 5);
    EXPECT_EQ(tc::period_weeks("2026-03-01", "2026-03-01"), 1);
}

// Starts with a blank because the tests put the name in front of it.
const std::string NO_PUNCHES_FEB =
    " has no punches in this file for 2026-02-01 to 2026-02-07: type their hours on the payroll. "
    "Approving takes off schedule hours pre-filled there and keeps hours typed there or from the "
    "Timesheet.";

TEST_F(Exceptions, EmployeesWithoutHoursInactiveOnesAndOtherGroups) {
    set("tc_low_day_hours", 0.0);
    conn_.execute("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, 'Drivers', "
                  "'weekly')",
                  {co_});
    const auto drivers = conn_.last_insert_rowid();
    // The payroll has no pay group and so belongs to the main one. Its id is fixed so that the
    // import can refer to it.
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date) "
                  "VALUES (21, ?, '2026-02-01', '2026-02-07', '2026-02-10')",
                  {co_});
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    const auto abe = employee("Abe", "Ray", "105");        // same last name as Bob
    const auto old = employee("Olga", "Old", "106", 0, 0); // inactive, main group
    const auto dan = employee("Dan", "Drive", "107", 0, 1, drivers);
    // Inactive and in another group: the group is the one thing reported, since her rows don't
    // belong on this payroll at all.
    const auto ivy = employee("Ivy", "Gone", "108", 0, 0, drivers); // inactive, other group
    const auto zoe = employee("Zoe", "Able", "109");
    import("2026-02-01", "2026-02-07", db::Value{std::int64_t(21)});
    // The two rows add up to the 8.50 hours in Olga's sentence.
    shift(2, "2026-02-02", "08:00", "12:00", 4, db::Value{old});
    shift(3, "2026-02-03", "08:00", "12:30", 4.5, db::Value{old});
    const auto d1 = shift(4, "2026-02-02", "08:00", "12:00", 4, db::Value{dan});
    const auto i1 = shift(5, "2026-02-02", "08:00", "12:00", 4, db::Value{ivy});
    // Having no hours means having no rows. An unreadable row is already an exception of its own,
    // and a second line would tell the reviewer that Ann is missing from the file.
    Row unreadable; // Ann's only row can't be read: she still has something in the file
    unreadable.row_no = 6;
    unreadable.emp = ann_;
    unreadable.problem = "bad_time";
    unreadable.raw_text = "101, 2026-02-02, 8, x";
    add(unreadable);
    (void)zoe;
    Lines got;
    // Ann's bad row is left out of the comparison. It comes first in the full list, which is why
    // the checks of entries below start at index 1.
    for (const auto& x : found())
        if (x.kind != "bad_row")
            got.push_back(x.kind + " " + x.key + " | " + x.detail);
    const auto s = [](std::int64_t v) { return std::to_string(v); };
    // Within a kind people are sorted by last name and then first name: Able, then Abe Ray before
    // Bob Ray.
    EXPECT_EQ(got,
              (Lines{"other_group grp:" + s(dan) +
                         " | Dan Drive is in pay group Drivers: import this file there for their "
                         "hours, or leave the rows out here.",
                     "other_group grp:" + s(ivy) +
                         " | Ivy Gone is in pay group Drivers: import this file there for their "
                         "hours, or leave the rows out here.",
                     "inactive_employee inact:" + s(old) +
                         " | Olga Old is marked inactive but has 8.50 hours in this file. Approve "
                         "to add them to this payroll and pay the hours (their final pay), or "
                         "leave the rows out.",
                     "no_hours noh:" + s(zoe) + " | Zoe Able" + NO_PUNCHES_FEB,
                     "no_hours noh:" + s(abe) + " | Abe Ray" + NO_PUNCHES_FEB,
                     "no_hours noh:" + s(bob_) + " | Bob Ray" + NO_PUNCHES_FEB}));
    const auto all = found();
    EXPECT_EQ(all[1].entries, (std::vector<std::int64_t>{d1}));
    EXPECT_EQ(all[2].entries, (std::vector<std::int64_t>{i1}));
    // There are no rows to point to when the point is that there are none.
    EXPECT_TRUE(all.back().entries.empty());

    // a payroll for every employee (a bonus payroll without a group): no other_group
    conn_.execute("UPDATE payroll_runs SET run_type='bonus' WHERE id=21");
    conn_.commit();
    for (const auto& x : found())
        EXPECT_NE(x.kind, "other_group");
    // No value means the payroll takes in every group, which is why Dan and Ivy are no longer
    // reported.
    EXPECT_EQ(tc::import_group(conn_, *tc::get_import(conn_, co_, iid_, false)), std::nullopt);
}

TEST_F(Exceptions, NoHoursLeavesOutSalariedPeopleAndTellsWhatToDoForHourlyOnes) {
    // Ann punched; Bob (hourly), Sal (salaried, exempt) and Sue (salaried with overtime) did not.
    const auto sal = employee("Sal", "Ary", "103");
    const auto sue = employee("Sue", "Ary", "104");
    const auto cy = employee("Cy", "Pay", "110");
    // Salaried pay doesn't depend on punches, so neither kind of salary is asked for hours, not
    // even the one that earns overtime.
    conn_.execute("UPDATE employees SET pay_type = 'salary_exempt' WHERE id = ?", {sal});
    conn_.execute("UPDATE employees SET pay_type = 'salary_nonexempt' WHERE id = ?", {sue});
    conn_.execute("UPDATE employees SET pay_type = NULL WHERE id = ?", {cy}); // read as hourly
    conn_.commit();
    struct Case {
        const char* file;
        bool punches;
        std::string bob, cy;
    } cases[] = {
        {"punches", true,
         "Bob Ray has no punches in this file for 2026-02-01 to 2026-02-07: type their hours on "
         "the payroll. Approving takes off schedule hours pre-filled there and keeps hours typed "
         "there or from the Timesheet.",
         "Cy Pay has no punches in this file for 2026-02-01 to 2026-02-07: type their hours on "
         "the payroll. Approving takes off schedule hours pre-filled there and keeps hours typed "
         "there or from the Timesheet."},
        {"daily totals", false,
         "Bob Ray has no hours in this file for 2026-02-01 to 2026-02-07: type their hours on "
         "the payroll. Approving takes off schedule hours pre-filled there and keeps hours typed "
         "there or from the Timesheet.",
         "Cy Pay has no hours in this file for 2026-02-01 to 2026-02-07: type their hours on "
         "the payroll. Approving takes off schedule hours pre-filled there and keeps hours typed "
         "there or from the Timesheet."},
    };
    // The same people are checked against both kinds of file. The sentence speaks of punches where
    // the file has them and of hours where it holds totals only.
    for (const auto& c : cases) {
        import("2026-02-01", "2026-02-07");
        if (c.punches) {
            shift(2, "2026-02-02", "08:00", "12:00", 4);
        } else {
            Row total;
            total.row_no = 2;
            total.emp = ann_;
            total.day = std::string("2026-02-02");
            total.hours = 4.0;
            total.src = "hours";
            add(total);
        }
        std::map<std::string, std::string> no_hours;
        for (const auto& x : found())
            if (x.kind == "no_hours")
                no_hours[x.name] = x.detail;
        // Counted before the lookups by name below, because operator[] adds a name that isn't
        // there and would change the count.
        EXPECT_EQ(no_hours.size(), 2u) << c.file << ": only the hourly people, never a salary";
        EXPECT_EQ(no_hours["Bob Ray"], c.bob) << c.file;
        EXPECT_EQ(no_hours["Cy Pay"], c.cy) << c.file;
        EXPECT_FALSE(no_hours.count("Sal Ary")) << c.file;
        EXPECT_FALSE(no_hours.count("Sue Ary")) << c.file;
    }
}

// A second file of the payroll that holds other people: a worker paid from the first file has
// nothing in this one, and their hours from the first file stay whatever this one says. Those
// with no hours anywhere are still told that approving pays none.
TEST_F(Exceptions, NoHoursSaysThatHoursFromThePayrollsOtherFileStay) {
    set("tc_low_day_hours", 0.0);
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date) "
                  "VALUES (31, ?, '2026-02-01', '2026-02-07', '2026-02-10')",
                  {co_});
    // Applied and tied to payroll 31, the same one the second import is given, so its rows count
    // as hours already on that payroll.
    conn_.execute("INSERT INTO time_imports (company_id, status, period_start, period_end, run_id, "
                  "file_name) VALUES (?, 'applied', '2026-02-01', '2026-02-07', 31, 'first.csv')",
                  {co_});
    iid_ = conn_.last_insert_rowid();
    conn_.commit();
    kept_weeks::keep_weeks(conn_);
    const auto cy = employee("Cy", "Pay", "110");
    // Bob: 8 h on each of Monday to Friday in the first file, 40 h.
    for (int d = 2; d <= 6; ++d) {
        const std::string day = "2026-02-0" + std::to_string(d);
        shift(d, day.c_str(), "08:00", "16:00", 8, db::Value{bob_});
    }
    import("2026-02-01", "2026-02-07", db::Value{std::int64_t(31)});
    shift(1, "2026-02-02", "08:00", "12:00", 4); // Ann alone in the second file
    std::map<std::string, std::string> no_hours;
    for (const auto& x : found())
        if (x.kind == "no_hours")
            no_hours[x.name] = x.detail;
    // The sentence gives the 5 x 8 = 40.00 hours and the file they came from, and promises to keep
    // them where the usual one speaks of taking hours off.
    EXPECT_EQ(no_hours["Bob Ray"],
              "Bob Ray has no punches in this file for 2026-02-01 to 2026-02-07: their 40.00 "
              "hours from first.csv stay on the payroll. Approving keeps them.");
    // Cy is in neither file and gets the usual sentence.
    EXPECT_EQ(no_hours["Cy Pay"], "Cy Pay" + NO_PUNCHES_FEB);
    EXPECT_EQ(no_hours.size(), 2u);
    (void)cy;
}

TEST_F(Exceptions, AnIdTwoEmployeesShareNamesThemOnTheUnmatchedRow) {
    // The two IDs differ by a dash alone and both match the 123 in the file. The row can't be
    // given to either person, so it stays without an employee.
    conn_.execute("UPDATE employees SET timeclock_id='12-3' WHERE id=?", {ann_});
    conn_.execute("UPDATE employees SET timeclock_id='123' WHERE id=?", {bob_});
    conn_.commit();
    tc::Layout layout;
    // No name column: the ID is all there is to tell whose row it is.
    layout.cfg.columns = {0, std::nullopt, std::nullopt, std::nullopt, 1, 2,
                          3, std::nullopt, std::nullopt};
    const auto mid = tc::save_mapping(conn_, co_, "Clock", layout);
    const auto iid =
        tc::create_import(conn_, co_, "clock.csv",
                          {{"ID", "Date", "In", "Out"}, {"123", "2026-02-02", "08:00", "12:00"}},
                          tc::NewImport{mid, "", std::nullopt, std::nullopt});
    tc::build_entries(conn_, company(), iid, layout.cfg);
    // The import was not made by the fixture, so iid_ has to be set by hand before found() can
    // read it.
    iid_ = iid;
    const auto all = found();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, "unknown_employee");
    EXPECT_EQ(all[0].detail, "row 2: '123' doesn't match an employee. Its ID is shared by Ann Lee "
                             "and Bob Ray: give the row its employee, or correct the IDs.");
}

// Every approval the list offers, then a fix of one row: that row's approvals reopen, the
// others (another row's, the week's) stay.
TEST_F(Exceptions, AFixedRowReopensOnlyItsOwnApprovals) {
    set("tc_high_day_hours", 24.0);
    set("tc_high_week_hours", 0.0);
    import("2026-02-01", "2026-02-07");
    // Two equal rows of 15 hours raise four kinds at once: two long shifts, a duplicate, a day of
    // 30 hours against the limit of 24, and a week over 40. The week counts the repeated shift
    // once: 15 + 13 + 13 = 41.
    const auto a = shift(2, "2026-02-02", "05:00", "20:00", 15);
    const auto b = shift(3, "2026-02-02", "05:00", "20:00", 15); // the same again
    for (const char* d : {"03", "04"})
        shift(std::stoi(d), (std::string("2026-02-") + d).c_str(), "06:00", "19:00", 13);
    std::vector<std::string> keys;
    for (const auto& x : found())
        if (x.approvable)
            keys.push_back(x.key);
    const std::string A = std::to_string(ann_);
    // Collected from the list itself, so the approvals below cover everything that can be
    // approved.
    EXPECT_EQ(keys, (Lines{"long:" + std::to_string(a), "long:" + std::to_string(b),
                           "dup:" + std::to_string(a) + ":" + std::to_string(b),
                           "highd:" + A + ":2026-02-02", "ot:" + A + ":2026-02-01",
                           "noh:" + std::to_string(bob_)}));
    tc::approve(conn_, co_, iid_, keys);
    // 14 hours are no longer too long, so the exception of row a disappears. The day still holds
    // 14 + 15 = 29 hours and stays over its limit, but its key names the employee and the date, so
    // that approval stays.
    tc::fix_entry(conn_, company(), iid_, a, {{"fix_hours", "14"}});
    std::vector<std::string> open;
    for (const auto& x : found())
        if (!x.approved)
            open.push_back(x.key);
    // row a is no longer long; the duplicate pair names it, so it reopens
    EXPECT_EQ(open, Lines{"dup:" + std::to_string(a) + ":" + std::to_string(b)});
}

// A small punched file built end to end: every exception it raises, in order.
TEST_F(Exceptions, AGoldenFileGivesItsExceptionsInOrder) {
    set("tc_low_day_hours", 1.0);
    const std::vector<tc::FileRow> rows = {
        {"ID", "Name", "Date", "In", "Out"},
        {"101", "Ann Lee", "2026-03-02", "08:00", "17:00"},   // 2
        {"101", "Ann Lee", "2026-03-03", "08:00", "17:00"},   // 3
        {"101", "Ann Lee", "2026-03-03", "08:00", "17:00"},   // 4: the same again
        {"101", "Ann Lee", "2026-03-04", "08:00", ""},        // 5: one punch
        {"101", "Ann Lee", "2026-03-05", "05:00", "21:00"},   // 6: 16 hours
        {"101", "Ann Lee", "2026-03-07", "22:00", "06:00"},   // 7: the spring night
        {"102", "Bob Ray", "2026-03-08", "02:30", "08:00"},   // 8: a skipped time
        {"102", "Bob Ray", "2026-03-09", "08:00", "08:30"},   // 9: half an hour
        {"102", "Bob Ray", "2026-03-16", "08:00", "12:00"},   // 10: after the period
        {"999", "Zed Quill", "2026-03-10", "08:00", "12:00"}, // 11: nobody
        {"101", "Ann Lee", "2026-03-06", "08:00", "17:00"},   // 12
        {"Total", "", "", "", ""},
    };
    // The period is given with the import, which switches on the check that finds row 10.
    const auto iid = tc::create_import(
        conn_, co_, "golden.csv", rows,
        tc::NewImport{std::nullopt, "", std::nullopt,
                      std::pair<std::string, std::string>("2026-03-01", "2026-03-14")});
    tc::Mapping m;
    m.columns = {0, 1, std::nullopt, std::nullopt, 2, 3, 4, std::nullopt, std::nullopt};
    tc::build_entries(conn_, company(), iid, m);
    iid_ = iid;
    // Entry ids are handed out by the build, so the expected keys can only be written afterwards,
    // by way of the row numbers.
    std::map<std::int64_t, std::string> id_of_row;
    for (const auto& e : tc::entries(conn_, iid))
        id_of_row[e.row_no] = std::to_string(e.id);
    auto r = [&](int n) { return id_of_row.at(n); };
    const std::string A = std::to_string(ann_), B = std::to_string(bob_);
    // The rows come first, by name and date, then the pair, the day and the week. Ann's 16-hour
    // day shows as a long shift only. The day of 03-03 counts the repeated row, 9 + 9 = 18,
    // although the week doesn't. Bob has rows, so nobody is reported as missing.
    const Lines want = {
        "missed_punch miss:" + r(5) + " | 2026-03-04 row 5: only one punch (in 08:00, out -).",
        "long_shift long:" + r(6) + " | 2026-03-05: 05:00 to 21:00 is 16.00 hours.",
        "dst_change dstc:" + r(7) +
            " | 2026-03-07 row 7: 22:00 to 06:00 crosses a daylight saving time change: 7 hours "
            "were actually worked (the clock on the wall shows 8). Confirm the hours.",
        "dst_invalid dsti:" + r(8) +
            " | 2026-03-08 row 8: 02:30 to 08:00 - a time in this shift never happened that "
            "night, because the clocks were moved forward for daylight saving time. Type the real "
            "time (or the hours).",
        "low_day lowd:" + r(9) + " | 2026-03-09: 08:00 to 08:30 is only 0.50 hours.",
        "outside_period out:" + r(10) +
            " | 2026-03-16 row 10 is outside the pay period 2026-03-01 to 2026-03-14.",
        "unknown_employee emp:" + r(11) + " | row 11: 'Zed Quill (999)' doesn't match an employee.",
        "duplicate dup:" + r(3) + ":" + r(4) + " | 2026-03-03: rows 3 and 4 are the same.",
        "high_day highd:" + A + ":2026-03-03 | 2026-03-03: 18.00 hours in one day.",
        // Ann: 9 + 9 + 16 + 2 (before the Sunday start) + 9 = 45 in the week of 03-01, the row
        // sent twice counted once as the payroll counts it
        "overtime ot:" + A +
            ":2026-03-01 | workweek Sun 2026-03-01 to Sat 2026-03-07: 45.00 hours, 5.00 overtime "
            "in this payroll.",
    };
    const Lines got = lines();
    EXPECT_EQ(got, want);
    // found again from the same rows: the same keys
    EXPECT_EQ(lines(), got);
    // built again: the row keys name the new entries, the week key stays
    tc::approve(conn_, co_, iid, {"ot:" + A + ":2026-03-01"}, "ok");
    tc::build_entries(conn_, company(), iid, m);
    const auto again = found();
    ASSERT_EQ(again.size(), want.size());
    // This key is made of the employee and the week, neither of which a new build changes. Row
    // keys hold entry ids and so can't be compared across builds.
    EXPECT_EQ(again.back().key, "ot:" + A + ":2026-03-01");
}

} // namespace

TEST_F(Exceptions, OnlyExceptionsNotApprovedStayOpen) {
    // An empty list has nothing open.
    EXPECT_TRUE(tc::unresolved({}).empty());
    import();
    const auto l = shift(2, "2026-02-02", "05:00", "20:00", 15);
    Row mis;
    mis.row_no = 3;
    mis.emp = ann_;
    mis.day = std::string("2026-02-03");
    mis.in = std::string("08:00");
    mis.out = std::string("16:00");
    mis.hours = 7.0;
    mis.problem = "clock_mismatch";
    const auto m = add(mis);
    ASSERT_EQ(tc::unresolved(found()).size(), 2u);
    // A clock total that differs can't be approved: it stays open under a stored approval.
    tc::approve(conn_, co_, iid_, {"long:" + std::to_string(l), "cmis:" + std::to_string(m)});
    const auto open = tc::unresolved(found());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].kind, "clock_mismatch");
    tc::approve(conn_, co_, iid_, {"cmis:" + std::to_string(m)}, "", true);
    // Taking back an approval that never counted changes nothing: the mismatch was open before.
    // The long shift's approval is a separate key and stays.
    EXPECT_EQ(tc::unresolved(found()).size(), 1u);
}

TEST_F(Exceptions, ApprovalsOfOneCallShareNoteAndTimeAndKeepTheirPlace) {
    import();
    // The keys need not belong to an exception on the list; this import has no rows at all. The
    // note is longer than the 200 characters that are kept.
    tc::approve(conn_, co_, iid_, {"long:1", "dup:2:3"}, std::string(250, 'x'));
    tc::approve(conn_, co_, iid_, {"noh:9"}, "   ");
    tc::approve(conn_, co_, iid_, {"long:1"}, "again");
    tc::approve(conn_, co_, iid_, {"ot:5:2026-02-01"}, "", true); // not there: map unchanged
    // A copy, since the import it is read from is gone at the end of the statement.
    const auto map = tc::get_import(conn_, co_, iid_, false)->approvals_map;
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.push_back(it.key());
    // The order of the first approval holds, not that of the alphabet, which would put the
    // duplicate first. Approving long:1 a second time replaced its note and left it in its place.
    EXPECT_EQ(keys, (std::vector<std::string>{"long:1", "dup:2:3", "noh:9"}));
    EXPECT_EQ(map["long:1"]["note"], "again");
    EXPECT_EQ(map["dup:2:3"]["note"], std::string(200, 'x'));
    // A note of blanks alone is stored as empty text.
    EXPECT_EQ(map["noh:9"]["note"], "");
    EXPECT_EQ(map["dup:2:3"]["at"].get<std::string>().size(), 19u); // YYYY-MM-DDTHH:MM:SS
}

TEST_F(Exceptions, AnApprovalOfAnAppliedImportIsRefused) {
    import();
    conn_.execute("UPDATE time_imports SET status = 'applied' WHERE id = ?", {iid_});
    conn_.commit();
    EXPECT_THROW(tc::approve(conn_, co_, iid_, {"long:1"}), tw::UserError);
    // The refusal comes before anything is stored.
    EXPECT_EQ(tc::get_import(conn_, co_, iid_, false)->approvals_map.size(), 0u);
}

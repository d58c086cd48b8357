// The review page's actions through the real application: approving one, several or all of a
// kind and taking approvals back; adding a row typed by hand; fixing a row, with every typed
// value read or refused beside its box and kept as typed; and an import whose hours are in a
// payroll, which changes no more, against one replaced by a later file, which still does.
#include <gtest/gtest.h>

#include "clock_pages.hpp"
#include "support/real_app.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Ann: two short shifts (half an hour, 40 minutes) and one of 15 hours; Bob a plain day; a
// row of somebody the company doesn't know.
const std::string ODD_CSV = "ID,Name,Date,In,Out\n"
                            "101,Ann Lee,2026-03-02,08:00,08:30\n"
                            "101,Ann Lee,2026-03-03,08:00,08:40\n"
                            "101,Ann Lee,2026-03-04,06:00,21:00\n"
                            "102,Bob Ray,2026-03-02,08:00,16:00\n"
                            "999,Zed Quill,2026-03-03,08:00,12:00\n";

// The flash a post gets, with category "warning", when its keys and kind leave no exception to
// approve or take back.
const char* NOTHING = "Nothing to approve: fix this one, or leave the row out.";
// The flash for any change posted to an import whose status is 'applied'. Both sentences are plain
// C strings, so the tests wrap them in std::string before make_pair to compare with the flash
// pairs.
const char* LOCKED =
    "These hours are already in the payroll; import the file again to change them.";

// Gives each test its own freshly reviewed import of ODD_CSV, since gtest builds a new fixture
// object per test. The helpers read the outcome from the database or the exception list, so a test
// checks what was stored as well as what the page answered.
class ReviewActions : public TimeClockPages {
protected:
    // Id of the import under test in time_imports. It is 0 until SetUp has run, and every helper
    // below depends on it.
    std::int64_t iid = 0;
    void SetUp() override {
        // The base set-up has to come first: reviewed(), which makes the import, belongs to the
        // base class.
        TimeClockPages::SetUp();
        iid = reviewed("Acme Clock", ODD_CSV);
    }
    // Returns the stored approvals text as it stands. A new connection is opened on each call, and
    // the import's row must exist because the result is used without a check.
    std::string approvals() {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT approvals FROM time_imports WHERE id = ?", {iid})
            ->text("approvals");
    }
    // Collects the keys of one kind, in the order exceptions_of() lists them. The result is empty
    // when the import has none, so callers check the size, or use at(), before they index.
    std::vector<std::string> keys_of(const std::string& kind) {
        std::vector<std::string> out;
        for (const auto& x : exceptions_of(iid))
            if (x.kind == kind)
                out.push_back(x.key);
        return out;
    }
    // Everything an action could change: the rows and the approvals.
    std::string state() {
        // Joins every column of every row of this import as JSON, in id order so that two calls
        // can be compared as strings. The import's own status is not part of the text, so changing
        // only the status leaves it equal.
        auto c = db::connect(real.db_path);
        std::string s;
        for (const auto& r :
             c.query("SELECT * FROM time_entries WHERE import_id = ? ORDER BY id", {iid}))
            for (std::size_t i = 0; i < r.size(); ++i)
                s += db::value_json(r[i]).dump() + ",";
        return s + approvals();
    }
};

// Runs the cases in order against one import, so each expected set builds on what the case before
// it left approved. Moving or removing a case changes what the later ones must expect.
TEST_F(ReviewActions, ApprovingOneSeveralAKindAndTakingBack) {
    const auto low = keys_of("low_day");
    // The trailing underscore is there because long is a keyword.
    const auto long_ = keys_of("long_shift");
    const auto unknown = keys_of("unknown_employee");
    // These sizes are asserted, not just expected, because the table below indexes low[0], low[1],
    // long_[0] and unknown[0]. In ODD_CSV the low days are the 30 and 40 minute shifts, and the
    // long one is 06:00 to 21:00.
    ASSERT_EQ(low.size(), 2u);
    ASSERT_EQ(long_.size(), 1u);
    ASSERT_EQ(unknown.size(), 1u);
    // One post to /approve and its result. Fields without an "action" approve the ticked keys.
    struct Case {
        const char* what;
        Fields fields;
        std::string message, category;
        std::vector<std::string> approved_after; // keys that are approved afterwards
    };
    // The approved set goes from low[0], through a take-back that names no key and changes
    // nothing, to empty, then to both low days, and finally to those two plus long_[0]. The
    // approve_kind case also sends the key of the long shift, which must stay unapproved: the kind
    // decides, not the ticks.
    const std::vector<Case> cases = {
        {"one key posted twice counts once",
         {{"ex_key", low[0]}, {"ex_key", low[0]}, {"ex_note", "checked with Ann"}},
         "1 approved.",
         "success",
         {low[0]}},
        {"take back with no key", {{"action", "undo"}}, NOTHING, "warning", {low[0]}},
        {"take back", {{"action", "undo"}, {"ex_key", low[0]}}, "Approval removed.", "success", {}},
        {"every one of a kind",
         {{"action", "approve_kind"}, {"kind", "low_day"}, {"ex_key", long_[0]}},
         "2 approved.",
         "success",
         {low[0], low[1]}},
        {"a kind that must be approved one by one",
         {{"action", "approve_kind"}, {"kind", "long_shift"}},
         NOTHING,
         "warning",
         {low[0], low[1]}},
        {"a kind that can't be approved",
         {{"action", "approve_kind"}, {"kind", "unknown_employee"}},
         NOTHING,
         "warning",
         {low[0], low[1]}},
        {"a row nobody knows can't be approved",
         {{"ex_key", unknown[0]}},
         NOTHING,
         "warning",
         {low[0], low[1]}},
        {"a key that isn't there",
         {{"ex_key", "long:999999"}},
         NOTHING,
         "warning",
         {low[0], low[1]}},
        {"several ticked, one not approvable dropped",
         {{"ex_key", long_[0]}, {"ex_key", unknown[0]}, {"ex_key", low[0]}},
         "2 approved.",
         "success",
         {low[0], low[1], long_[0]}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto r = owner.post(path_of(iid, "/approve"), body_of(k.fields));
        // Refused or not, the answer is a redirect to the review page; only the flash tells the
        // outcomes apart.
        EXPECT_EQ(r.location(), path_of(iid));
        // The flashes are read after every post, so the size of 1 also shows that nothing from an
        // earlier case is left over.
        const auto f = real.flashes(owner);
        ASSERT_EQ(f.size(), 1u) << flash_list(f);
        EXPECT_EQ(f[0], std::make_pair(k.message, k.category));
        std::vector<std::string> approved;
        for (const auto& x : exceptions_of(iid))
            if (x.approved)
                approved.push_back(x.key);
        // Both lists are sorted because only membership matters. In the last case low[0] was
        // already approved and is sent again, yet the message still counts 2: long_[0] and low[0],
        // with the unknown row dropped.
        auto want = k.approved_after;
        std::sort(want.begin(), want.end());
        std::sort(approved.begin(), approved.end());
        EXPECT_EQ(approved, want);
    }
    // Matches the stored text literally, including the blank after the colon.
    EXPECT_TRUE(has(approvals(), "\"note\": \"checked with Ann\"") ||
                has(approvals(), "\"note\": \"\""))
        << approvals();
    // The review page lists the approved ones with a button to take each back.
    const auto page = owner.get(path_of(iid));
    // Matches the markup as one run, so the Undo button must directly follow the input holding
    // that same key.
    EXPECT_TRUE(has(page.body, "name=\"ex_key\" value=\"" + long_[0] +
                                   "\"><button type=\"submit\" "
                                   "class=\"small secondary\">Undo"))
        << page.body;
}

// A daylight saving problem needs an answer about the time itself, so ticking its key must be
// refused like any other exception that can't be approved.
TEST_F(ReviewActions, ADaylightSavingQuestionIsAnsweredNotApproved) {
    // Picks Bob's row: Ann also has one on 2026-03-02, but hers ends at 08:30.
    const auto e = entry_where(iid, "work_date = '2026-03-02' AND employee_id IS NOT NULL AND "
                                    "time_out = '16:00'");
    // The problem is written straight into the row, as no row of ODD_CSV raises it. The insert
    // helper runs an UPDATE just as well.
    real.insert("UPDATE time_entries SET problem = 'dst_ambiguous' WHERE id = ?", {e});
    const auto dst = exception_of(iid, "dst_ambiguous");
    // Stops the test here if the exception is not listed, because dst is dereferenced below.
    ASSERT_TRUE(dst);
    owner.post(path_of(iid, "/approve"), body_of({{"ex_key", dst->key}}));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], std::make_pair(std::string(NOTHING), std::string("warning")));
    EXPECT_FALSE(exception_of(iid, "dst_ambiguous")->approved);
}

// One post to /add. An empty refused list does double duty: it also tells the loop to expect a new
// row.
struct AddCase {
    const char* what;
    std::string employee, date, hours;
    std::vector<std::string> refused; // the boxes with a sentence beside them; none: added
};

// Each case posts the whole form. A refused one must store nothing and give the page back with the
// typed values, which is why many cases can share one import.
TEST_F(ReviewActions, AddingARowReadsEveryBoxOrSaysWhyBesideIt) {
    auto c = db::connect(real.db_path);
    const auto ann =
        c.query_one("SELECT id FROM employees WHERE first_name = 'Ann'")->integer("id");
    // A real employee id, but of the company in other. Its case therefore shows that the lookup is
    // limited to the import's company, not merely that the id exists.
    const auto theirs = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                    "active) VALUES (?, 'Oda', 'Other', 1)",
                                    {other});
    const std::string a = std::to_string(ann);
    // The two accepted cases come first and have different dates; the checks after the loop rely
    // on their order, with rows[0] as the 0 hours and rows[1] as 7:30.
    const std::vector<AddCase> cases = {
        {"no hours at all is a row", a, "2026-03-05", "0", {}},
        {"hours and minutes", a, "2026-03-06", "7:30", {}},
        // Read as every box of hours is, never as a clock's file spells hours.
        {"a comma for the point", a, "2026-03-09", "7,5", {"add_hours"}},
        {"a comma for the point, more digits", a, "2026-03-09", "12,5", {"add_hours"}},
        {"a comma before one digit", a, "2026-03-09", "1,5", {"add_hours"}},
        {"an exponent", a, "2026-03-09", "1e1", {"add_hours"}},
        {"a file's day fraction", a, "2026-03-09", "xl:0.5", {"add_hours"}},
        {"hours in words", a, "2026-03-09", "7h 30m", {"add_hours"}},
        {"minutes past an hour", a, "2026-03-09", "7:60", {"add_hours"}},
        {"hours that aren't a number", a, "2026-03-05", "abc", {"add_hours"}},
        {"more than a day holds", a, "2026-03-05", "25", {"add_hours"}},
        {"negative hours", a, "2026-03-05", "-1", {"add_hours"}},
        {"a date written the American way", a, "10/14/2026", "8", {"add_date"}},
        // the import pays 2026-03-01 to 2026-03-14: no other day
        {"a day no one means", a, "9999-12-31", "8", {"add_date"}},
        {"the day after the pay period", a, "2026-03-15", "8", {"add_date"}},
        {"no employee", "", "2026-03-05", "8", {"add_employee"}},
        {"an employee that isn't a number", "Ann", "2026-03-05", "8", {"add_employee"}},
        {"an employee number with a sign", "+" + a, "2026-03-05", "8", {"add_employee"}},
        {"an employee number with blanks", " " + a + " ", "2026-03-05", "8", {"add_employee"}},
        {"another company's employee", std::to_string(theirs), "2026-03-05", "8", {"add_employee"}},
        {"nothing typed", "", "", "", {"add_employee", "add_date", "add_hours"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Counted over the whole table, so a row stored under some other import would be noticed
        // too.
        const auto before = real.count("SELECT COUNT(*) FROM time_entries");
        const auto r = owner.post(path_of(iid, "/add"), body_of({{"add_employee", k.employee},
                                                                 {"add_date", k.date},
                                                                 {"add_hours", k.hours},
                                                                 {"add_note", "from paper"}}));
        if (k.refused.empty()) {
            // An added row answers with a redirect and a flash, while a refused one answers 200
            // with the page itself.
            EXPECT_EQ(r.location(), path_of(iid));
            const auto f = real.flashes(owner);
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0], std::make_pair(std::string("Row added."), std::string("success")));
            EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_entries"), before + 1);
            continue;
        }
        // Drawn again at once with what was typed, each refused box saying why.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_entries"), before);
        // The page shows its dates in the chosen style, so only the words before the first.
        EXPECT_TRUE(has(r.body, "Pick the employee, the date ("));
        // Checks each box both ways: a refused one must have its "e_" element and the others must
        // not. For "nothing typed" all three have one; for hours of "25" only add_hours does.
        for (const auto& box : {"add_employee", "add_date", "add_hours"}) {
            const bool refused =
                std::find(k.refused.begin(), k.refused.end(), box) != k.refused.end();
            EXPECT_EQ(has(r.body, "id=\"e_" + std::string(box) + "\""), refused) << box;
        }
        // The typed text is escaped as the page would write it into an attribute. Values are
        // expected back unchanged even where they were refused, such as "10/14/2026" or "xl:0.5".
        EXPECT_TRUE(has(r.body, "name=\"add_date\" value=\"" + escaped(k.date) + "\""));
        EXPECT_TRUE(has(r.body, "name=\"add_hours\" value=\"" + escaped(k.hours) + "\""));
        EXPECT_TRUE(has(r.body, "name=\"add_note\" value=\"from paper\""));
    }
    // The added rows: hand-made, marked fixed, hours as typed (0 stays 0).
    const auto rows = c.query("SELECT * FROM time_entries WHERE import_id = ? AND row_no = 0 "
                              "ORDER BY id",
                              {iid});
    // row_no 0 marks rows typed by hand, so the five rows of the file are not counted here.
    ASSERT_EQ(rows.size(), 2u);
    // Exact comparison of doubles works here because 0 and 7.5 both have exact binary values.
    EXPECT_EQ(rows[0].real("hours"), 0.0);
    EXPECT_EQ(rows[1].real("hours"), 7.5); // 7:30 is 7 hours and 30/60 of one
    EXPECT_EQ(rows[0].text("raw_employee"), "added by hand");
    EXPECT_EQ(rows[0].integer("fixed"), 1);
    EXPECT_EQ(rows[0].text("note"), "from paper");

    // A long note keeps its first 200 characters.
    owner.post(path_of(iid, "/add"), body_of({{"add_employee", a},
                                              {"add_date", "2026-03-10"},
                                              {"add_hours", "1"},
                                              {"add_note", std::string(250, 'n')}}));
    real.flashes(owner);
    // No other case uses 2026-03-10, so the date alone picks out this row. 250 characters were
    // posted and 200 are expected, with no error.
    EXPECT_EQ(c.query_one("SELECT note FROM time_entries WHERE import_id = ? AND row_no = 0 AND "
                          "work_date = '2026-03-10'",
                          {iid})
                  ->text("note"),
              std::string(200, 'n'));
}

struct FixCase {
    const char* what;
    Fields fields;
    std::string box;      // the box with the sentence beside it ("" when the fix is taken)
    std::string sentence; // beside the box, or the flash of a fix taken
};

// All cases post to the same row, Ann's 15 hour shift. Each refused one must leave it as it was,
// so that the next starts from the same values.
TEST_F(ReviewActions, FixingARowReadsEveryBoxOrSaysWhyBesideIt) {
    const auto e = entry_where(iid, "work_date = '2026-03-04'");
    // count() returns the number a query yields, so it serves here to read row_no. The flashes
    // name the row by this number, whereas the URLs use its id.
    const std::string row = std::to_string(
        real.count("SELECT row_no FROM time_entries WHERE id = " + std::to_string(e)));
    // The one accepted case stands last because the checks after the loop read what it stored.
    // With one time missing or bad, the sentence belongs beside the box at fault, here fix_out.
    const std::vector<FixCase> cases = {
        {"hours that aren't a number",
         {{"fix_date", "2026-03-04"}, {"fix_hours", "abc"}},
         "fix_hours",
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30."},
        {"a comma for the point",
         {{"fix_date", "2026-03-04"}, {"fix_hours", "12,5"}},
         "fix_hours",
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30. A comma "
         "may only separate thousands: type a decimal point, like 1,234.50."},
        {"an exponent",
         {{"fix_date", "2026-03-04"}, {"fix_hours", "1e1"}},
         "fix_hours",
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30."},
        {"more hours than a day",
         {{"fix_date", "2026-03-04"}, {"fix_hours", "30"}},
         "fix_hours",
         "Hours: type a number of hours from 0 to 24, or hours and minutes like 7:30."},
        {"a date that isn't one",
         {{"fix_date", "soon"}, {"fix_in", "6:00"}, {"fix_out", "14:00"}},
         "fix_date",
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {"a day no one means",
         {{"fix_date", "9999-12-31"}, {"fix_hours", "8"}},
         "fix_date",
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        // The box is read as every date box is, never by the file cells' rules.
        {"a day before its month",
         {{"fix_date", "15/12/2026"}, {"fix_hours", "8"}},
         "fix_date",
         "Date is not a day on the calendar; check the month and day."},
        {"a two-digit year",
         {{"fix_date", "12/15/26"}, {"fix_hours", "8"}},
         "fix_date",
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {"a spreadsheet serial",
         {{"fix_date", "46371"}, {"fix_hours", "8"}},
         "fix_date",
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {"the month in words",
         {{"fix_date", "Dec 15, 2026"}, {"fix_hours", "8"}},
         "fix_date",
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {"a week date",
         {{"fix_date", "2026-W10-3"}, {"fix_hours", "8"}},
         "fix_date",
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100."},
        {"a day before the pay period",
         {{"fix_date", "2026-02-28"}, {"fix_hours", "8"}},
         "fix_date",
         "Date must be a day of this import's pay period, 03/01/2026 to 03/14/2026."},
        {"one time only",
         {{"fix_date", "2026-03-04"}, {"fix_in", "6:00"}, {"fix_out", ""}},
         "fix_out",
         "Type both times, or neither."},
        {"a time that isn't one",
         {{"fix_date", "2026-03-04"}, {"fix_in", "6:00"}, {"fix_out", "25:99"}},
         "fix_out",
         "Type a time like 8:00 or 4:30 PM."},
        {"an employee of nobody",
         {{"fix_employee", "999999"}, {"fix_date", "2026-03-04"}},
         "fix_employee",
         "Pick the employee from the list."},
        {"the punches put right",
         {{"fix_date", "2026-03-04"},
          {"fix_in", "6:00"},
          {"fix_out", "14:00"},
          {"fix_note", "forgot to punch out"}},
         "",
         "Row " + row + " fixed."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Taken afresh in every round and compared after a refusal, so a change to any row of the
        // import or to its approvals would show.
        const std::string before = state();
        const auto r = owner.post(path_of(iid, "/row/" + std::to_string(e)), body_of(k.fields));
        if (k.box.empty()) {
            // The fragment brings the browser back to the row just fixed.
            EXPECT_EQ(r.location(), path_of(iid) + "#row-" + std::to_string(e));
            const auto f = real.flashes(owner);
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0], std::make_pair(k.sentence, std::string("success")));
            continue;
        }
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(state(), before);
        // The row's form is open again with the sentence beside its box and the values typed.
        EXPECT_TRUE(has(r.body, "<span class=\"field-error\" id=\"e_" + k.box + "\">" +
                                    escaped(k.sentence) + "</span>"))
            << r.body;
        for (const auto& [field, value] : k.fields) {
            // The employee is picked from a list, so there is no input whose value could be
            // compared.
            if (field != "fix_employee") {
                EXPECT_TRUE(has(r.body, "name=\"" + field + "\" value=\"" + escaped(value) + "\""))
                    << field;
            }
        }
    }
    // 06:00 to 14:00 is 8 hours.
    auto c = db::connect(real.db_path);
    const auto fixed = c.query_one("SELECT * FROM time_entries WHERE id = ?", {e});
    // The shift was 15 hours before the fix, so 8 shows that the hours were worked out again from
    // the new times.
    EXPECT_EQ(fixed->real("hours"), 8.0);
    EXPECT_EQ(fixed->text("note"), "forgot to punch out");
    EXPECT_EQ(fixed->integer("fixed"), 1);

    // Left out, then put back.
    owner.post(path_of(iid, "/row/" + std::to_string(e)), body_of({{"action", "exclude"}}));
    // Reading the flashes after each post keeps index 0 for the message of that post.
    EXPECT_EQ(real.flashes(owner)[0].first, "Row " + row + " left out.");
    owner.post(path_of(iid, "/row/" + std::to_string(e)), body_of({{"action", "include"}}));
    EXPECT_EQ(real.flashes(owner)[0].first, "Row " + row + " put back.");

    // A row of another import: the model's sentence, and the page opens at that row's place.
    const auto second = reviewed("Acme Clock", CLOCK_CSV, "other.csv");
    // Any row of the second import will do, hence the condition that is true for all.
    const auto theirs = entry_where(second, "1 = 1");
    // The row exists but the URL names the first import, so the row must be looked up by both ids.
    // The values themselves are valid, which leaves the wrong import as the only reason to refuse.
    const auto r = owner.post(path_of(iid, "/row/" + std::to_string(theirs)),
                              body_of({{"fix_date", "2026-03-04"}, {"fix_hours", "3"}}));
    EXPECT_EQ(r.location(), path_of(iid) + "#row-" + std::to_string(theirs));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], std::make_pair(std::string("That row is no longer in this import."),
                                   std::string("error")));
}

// Sends the same three posts under three statuses: applied refuses them, superseded takes them,
// and mapping sends them to the columns page.
TEST_F(ReviewActions, AnAppliedImportChangesNoMoreAReplacedOneDoes) {
    const auto e = entry_where(iid, "work_date = '2026-03-04'");
    auto c = db::connect(real.db_path);
    const auto ann =
        c.query_one("SELECT id FROM employees WHERE first_name = 'Ann'")->integer("id");
    // at(0) throws when there is no low day, which fails the test instead of reading past the end.
    const std::string low = keys_of("low_day").at(0);
    struct Action {
        const char* what;
        std::string path;
        Fields fields;
        std::string done; // the flash when the import may change
    };
    // The actions don't disturb each other: the first leaves out the row of 2026-03-04, the second
    // adds one on 2026-03-05, and the key approved belongs to 2026-03-02 or 2026-03-03. The first
    // has no text in done, so only its category is checked.
    const std::vector<Action> actions = {
        {"fix", path_of(iid, "/row/" + std::to_string(e)), {{"action", "exclude"}}, ""},
        {"add",
         path_of(iid, "/add"),
         {{"add_employee", std::to_string(ann)}, {"add_date", "2026-03-05"}, {"add_hours", "2"}},
         "Row added."},
        {"approve", path_of(iid, "/approve"), {{"ex_key", low}}, "1 approved."},
    };
    // Only the status is set, so the refusals below follow from it alone.
    real.insert("UPDATE time_imports SET status = 'applied' WHERE id = ?", {iid});
    const std::string before = state();
    for (const auto& a : actions) {
        SCOPED_TRACE(a.what);
        const auto r = owner.post(a.path, body_of(a.fields));
        // The redirect has no "#row-" fragment even for the row's own path: the lock is answered
        // for the import as a whole.
        EXPECT_EQ(r.location(), path_of(iid));
        const auto f = real.flashes(owner);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], std::make_pair(std::string(LOCKED), std::string("warning")));
        EXPECT_EQ(state(), before);
    }
    // The page of an applied import offers none of them.
    const auto page = owner.get(path_of(iid) + "?show=" + std::to_string(e));
    EXPECT_FALSE(has(page.body, "Add the row"));
    EXPECT_FALSE(has(page.body, "Save the row"));
    EXPECT_FALSE(has(page.body, "Approve ticked"));

    // The same posts must now succeed, so their earlier refusal was not caused by the fields sent.
    real.insert("UPDATE time_imports SET status = 'superseded' WHERE id = ?", {iid});
    for (const auto& a : actions) {
        SCOPED_TRACE(a.what);
        owner.post(a.path, body_of(a.fields));
        const auto f = real.flashes(owner);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].second, "success") << f[0].first;
        if (!a.done.empty()) {
            EXPECT_EQ(f[0].first, a.done);
        }
    }
    // Confirms that the posts were really stored, and that state() does notice such changes.
    EXPECT_NE(state(), before);

    // A hand-made post for a file whose columns were never saved goes to its columns page.
    real.insert("UPDATE time_imports SET status = 'mapping' WHERE id = ?", {iid});
    // A new baseline is needed, since the posts under 'superseded' changed the rows and approvals.
    const std::string mapping = state();
    for (const auto& a : actions) {
        SCOPED_TRACE(a.what);
        // Only the redirect and the flash differ from the applied case; again nothing may be
        // written.
        EXPECT_EQ(owner.post(a.path, body_of(a.fields)).location(), path_of(iid, "/columns"));
        const auto f = real.flashes(owner);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], std::make_pair(std::string("Choose the file's columns first."),
                                       std::string("error")));
        EXPECT_EQ(state(), mapping);
    }
}

// Opens the review page with show set to one row and expects that row's form, filled with its
// stored date and times.
TEST_F(ReviewActions, TheReviewPageOpensTheFixFormOfTheRowShown) {
    const auto e = entry_where(iid, "work_date = '2026-03-04'");
    const auto page = owner.get(path_of(iid) + "?show=" + std::to_string(e));
    ASSERT_EQ(page.status, 200);
    // The address is spelled out in full, so the form must post to this import and this row.
    EXPECT_TRUE(has(page.body, "action=\"/timeclock/" + std::to_string(iid) + "/row/" +
                                   std::to_string(e) + "\" aria-label=\"Fix row"));
    EXPECT_TRUE(has(page.body, "name=\"fix_in\" value=\"06:00\""));
    EXPECT_TRUE(has(page.body, "name=\"fix_out\" value=\"21:00\""));
    EXPECT_TRUE(has(page.body, "name=\"fix_date\" value=\"2026-03-04\""));
    // Only that row's form: the others offer a link to theirs.
    EXPECT_EQ(page.body.find("Save the row"), page.body.rfind("Save the row"));
    // The employee lists carry names only.
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    // The last four digits are looked for on their own as well, so a masked number ending in them
    // would also fail.
    EXPECT_FALSE(has(page.body, "6789"));
}

} // namespace

// The W-2 copies through the real pages: the choices and file names, the typed offsets read
// strictly and refused beside their boxes with nothing stored, the offsets the print used kept
// in one update, the machine address limiting them and storing nothing, the change-history row
// for full SSNs, a W-2 with a negative amount refused with its sentence, and the copies asked
// again drawn afresh only after a commit.
#include "support/real_app.hpp"

#include <cmath>

#include "output/w2/copies/w2_copies.hpp"
#include "views/reports/w2_copies.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace c = tw::views::reports_w2copies;

namespace {

// Each case is a set of posted fields run through read_choices. The copies it picks are checked by
// the file name they lead to, so a change to the copy letters or their order shows up here as a
// changed download name.
TEST(W2CopiesChoices, CopiesPaperEmployeeAndFileName) {
    struct Case {
        std::map<std::string, std::string> f;
        std::string file, paper;
        std::optional<std::int64_t> employee;
    };
    // With no copy field given the name ends in BC2, but one given field narrows it to what was
    // given: copy_state alone ends in 2, copy_C with it in C2. Both "on" and "1" count as ticked.
    // The paper is matched with its case, so "Preprinted" falls back to blank. An employee of
    // "12a", or twenty digits that overflow 64 bits, gives no employee, not 12 or a clipped
    // number.
    const std::vector<Case> cases = {
        {{}, "W2_2025_copies_BC2.pdf", "blank", std::nullopt},
        {{{"copy_state", "on"}}, "W2_2025_copies_2.pdf", "blank", std::nullopt},
        {{{"copy_C", "1"}, {"copy_state", "1"}}, "W2_2025_copies_C2.pdf", "blank", std::nullopt},
        {{{"w2_paper", "preprinted"}, {"w2_employee", "12"}},
         "W2_2025_copies_BC2.pdf",
         "preprinted",
         12},
        {{{"w2_paper", "Preprinted"}, {"w2_employee", "12a"}},
         "W2_2025_copies_BC2.pdf",
         "blank",
         std::nullopt},
        {{{"w2_employee", "99999999999999999999"}},
         "W2_2025_copies_BC2.pdf",
         "blank",
         std::nullopt},
    };
    for (const Case& k : cases) {
        // The lookup answers an empty string for a field that isn't in the map, so to read_choices
        // a box left out and a box sent empty are the same thing.
        const auto ch = c::read_choices([&k](const std::string& n) {
            const auto it = k.f.find(n);
            return it == k.f.end() ? std::string() : it->second;
        });
        EXPECT_EQ(c::file_name(2025, ch.copies), k.file);
        EXPECT_EQ(ch.paper, k.paper);
        EXPECT_EQ(ch.employee_id, k.employee);
    }
}

// Two readers get the same text. typed_offset serves the form and gives no value for anything it
// won't take; limited_offsets serves the machine address, which has no box to put a message
// beside, so it must come up with a usable pair.
TEST(W2CopiesChoices, OffsetsTypedOnThePageAndGivenToTheMachineAddress) {
    struct Case {
        const char* typed;
        std::optional<double> page; // none: refused beside the box
        double limited;             // the machine address
        bool number;                // read as a number: the other offset (0.25) stands
    };
    // A number outside -1 to 1 is refused on the page but pulled to the nearer end for the
    // address: "1.5" gives none and 1.0, "-3" gives none and -1.0. Spaces around a number are
    // dropped. "nan", "inf" and "1e0", which the C library's strtod would read, are not numbers
    // here.
    const std::vector<Case> cases = {
        {"", 0.0, 0.0, true},
        {"0.25", 0.25, 0.25, true},
        {"-1", -1.0, -1.0, true},
        {"1.5", std::nullopt, 1.0, true},
        {"-3", std::nullopt, -1.0, true},
        {" 0.5 ", 0.5, 0.5, true},
        {"-0", 0.0, 0.0, true},
        {"abc", std::nullopt, 0.0, false},
        {"nan", std::nullopt, 0.0, false},
        {"inf", std::nullopt, 0.0, false},
        {"1e0", std::nullopt, 0.0, false},
        {"1_0", std::nullopt, 0.0, false},
    };
    for (const Case& k : cases) {
        // Exact comparison works because 0.25, 0.5 and 1 have exact binary values; a case such as
        // 0.1 would depend on both sides rounding alike.
        EXPECT_EQ(c::typed_offset(k.typed), k.page) << k.typed;
        // The second offset is a good 0.25 throughout, so y shows what a bad first one does to the
        // pair: "1.5" gives 1.0 and 0.25, while "abc" gives 0 and 0.
        const auto [x, y] = c::limited_offsets(k.typed, "0.25");
        EXPECT_EQ(x, k.limited) << k.typed;
        EXPECT_EQ(y, k.number ? 0.25 : 0.0) << k.typed;
        // 0.0 and -0.0 compare equal, so the check above would pass for either; only the sign bit
        // tells them apart. The typed "-0" is the case that needs it.
        if (k.limited == 0.0) {
            EXPECT_FALSE(std::signbit(x)) << k.typed << ": never a negative zero";
        }
    }
}

// Gives each test its own application with one company, one employee and one final payroll paid in
// 2026, and a browser signed in as the owner. Tests change rows behind the application's back with
// real.insert, then look at the pages and the database.
class W2CopiesPage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, ann = 0;
    Browser b;

    void SetUp() override {
        // The stored offsets differ from zero and from each other, so a test can tell if they were
        // reset, overwritten or swapped. The insert returns the new row's id, which the later rows
        // refer to.
        co = real.insert("INSERT INTO companies (name, ein, address, city, state, zip, "
                         "pay_frequency, w2_offset_x, w2_offset_y) VALUES ('Acme Tool', "
                         "'38-7654321', '5 Elm St', 'Flint', 'MI', '48502', 'weekly', 0.25, "
                         "-0.125)");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                          "employee_number) VALUES (?, 'Ann', 'Able', '123-45-6789', '7')",
                          {co});
        // The run is final and its pay date lies in 2026, the year the tests ask for.
        const auto run = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', "
            "'final', 'regular', 0)",
            {co});
        // The amounts agree with each other: 1000 less 80, 62, 14.5 and 42.5 leaves the net of
        // 801.
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                    "med_wages, state_wages, fit, ss, medicare, mi_tax, net, check_amount) "
                    "VALUES (?, ?, 1000, 1000, 1000, 1000, 1000, 80, 62, 14.5, 42.5, 801, 801)",
                    {run, ann});
        b = real.as("owner", "owner");
    }
    // Reads over a connection of its own, so it sees what the page committed rather than anything
    // the application still holds in memory.
    std::pair<double, double> offsets() {
        auto conn = db::connect(real.db_path);
        const auto r =
            conn.query("SELECT w2_offset_x, w2_offset_y FROM companies WHERE id=?", {co})[0];
        return {r.real("w2_offset_x"), r.real("w2_offset_y")};
    }
    // Matches the whole note, year included, so the note's wording in the application and the text
    // here have to change together.
    std::int64_t ssn_rows() {
        return real.count("SELECT COUNT(*) FROM change_log WHERE kind='viewed' AND "
                          "note='W-2 copies with full SSNs for 2026'");
    }
    // Builds a post with the two offsets and no copy or paper choice. The extra text is appended
    // as it is, so it must begin with & and already be encoded for a form.
    static std::string copies(const std::string& x, const std::string& y,
                              const std::string& extra = "") {
        return form({{"action", "copies"},
                     {"year", "2026"},
                     {"w2_offset_x", x},
                     {"w2_offset_y", y}}) +
               extra;
    }
};

TEST_F(W2CopiesPage, TheFormShowsTheStoredOffsetsAndNoSecrets) {
    const auto page = b.get("/reports/w2-file?year=2026");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"w2_offset_x\" name=\"w2_offset_x\" value=\"0.25\""));
    EXPECT_TRUE(has(page.body, "id=\"w2_offset_y\" name=\"w2_offset_y\" value=\"-0.125\""));
    for (const char* field : {"copy_B", "copy_C", "copy_state", "w2_paper", "full_ssn"})
        EXPECT_TRUE(has(page.body, std::string("name=\"") + field + "\"")) << field;
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    // The last four digits must be missing too, not just the whole number. The company's EIN
    // doesn't contain 6789, so it can't set this off by chance.
    EXPECT_FALSE(has(page.body, "6789"));
}

TEST_F(W2CopiesPage, ThePageMakesTheCopiesAndKeepsTheOffsets) {
    // -1 is the very end of the range and is still taken. The two ticked copies give the C2 in the
    // file name below.
    const auto r = b.post("/reports/w2-file", copies("0.5", "-1", "&copy_C=1&copy_state=1"));
    ASSERT_EQ(r.status, 200) << r.location();
    // rfind with position 0 is a starts-with test, so parameters after the media type are allowed.
    EXPECT_EQ(r.header("Content-Type").rfind("application/pdf", 0), 0u);
    EXPECT_EQ(r.header("Content-Disposition"), "inline; filename=W2_2026_copies_C2.pdf");
    EXPECT_EQ(r.body.rfind("%PDF", 0), 0u);
    EXPECT_EQ(offsets(), std::make_pair(0.5, -1.0));
    // A print without full_ssn leaves no "viewed" row, which makes the count of 1 below the work
    // of the second post alone.
    EXPECT_EQ(ssn_rows(), 0);
    // full SSNs are written in the change history
    ASSERT_EQ(b.post("/reports/w2-file", copies("", "", "&full_ssn=1")).status, 200);
    EXPECT_EQ(ssn_rows(), 1);
    // Empty boxes are read as 0 and stored as 0, replacing the 0.5 and -1 of the print before;
    // empty doesn't mean "leave as it was".
    EXPECT_EQ(offsets(), std::make_pair(0.0, 0.0));
}

// Copies made are written down, with the one employee they were made for, so that a payroll of
// the year finished later asks about the W-2s it changes.
TEST_F(W2CopiesPage, CopiesMadeAreWrittenDownWithWhoseTheyAre) {
    // The condition on the employee is pasted into the SQL as text, because a print for everybody
    // has to be looked for with IS NULL; in SQL an = against NULL matches no row.
    auto made = [this](const std::string& whose) {
        return real.count("SELECT COUNT(*) FROM change_log WHERE kind='w2' AND note='W-2 copies "
                          "for 2026' AND " +
                          whose);
    };
    ASSERT_EQ(b.post("/reports/w2-file", copies("", "")).status, 200);
    // With no employee chosen the row names nobody, which stands for the whole company.
    EXPECT_EQ(made("employee_id IS NULL"), 1);
    ASSERT_EQ(
        b.post("/reports/w2-file", copies("", "", "&w2_employee=" + std::to_string(ann))).status,
        200);
    EXPECT_EQ(made("employee_id = " + std::to_string(ann)), 1);
}

// A refusal answers with a redirect instead of a PDF, and the typed values are carried to the next
// showing of the page and no further.
TEST_F(W2CopiesPage, ATypedOffsetThatIsNoNumberOrOutOfRangeIsRefusedBesideItsBox) {
    struct Case {
        const char *x, *y;
        bool x_refused, y_refused;
    };
    // The first three cases have one bad offset beside a good one, so they also show that the good
    // one isn't stored by itself. In the last both are bad for different reasons: "inf" is no
    // number, "-3" is out of range.
    for (const Case& k : {Case{"1.5", "0", true, false}, Case{"abc", "0.25", true, false},
                          Case{"0", "nan", false, true}, Case{"inf", "-3", true, true}}) {
        const auto r = b.post("/reports/w2-file", copies(k.x, k.y, "&w2_paper=preprinted"));
        ASSERT_EQ(r.status, 302) << k.x;
        EXPECT_EQ(r.location(), "/reports/w2-file?year=2026");
        EXPECT_EQ(offsets(), std::make_pair(0.25, -0.125)) << "nothing stored for " << k.x;
        const auto page = b.get(r.location());
        EXPECT_TRUE(has(page.body, "The W-2 copies were not made")) << k.x;
        // Compares the presence of the sentence with the flag, so a good box that wrongly got the
        // sentence fails just as a bad one without it.
        EXPECT_EQ(has(page.body, c::RIGHT_REFUSED), k.x_refused) << k.x;
        EXPECT_EQ(has(page.body, c::DOWN_REFUSED), k.y_refused) << k.y;
        // what was typed stands in the boxes, the paper chosen too
        EXPECT_TRUE(has(page.body, std::string("name=\"w2_offset_x\" value=\"") + k.x + "\""));
        EXPECT_TRUE(has(page.body, "<option value=\"preprinted\" selected>"));
        // and the next showing is the stored one again
        const auto again = b.get(r.location());
        // The GET before this one used up the kept entries, so the page falls back to 0.25 from
        // the company row.
        EXPECT_FALSE(has(again.body, c::RIGHT_REFUSED));
        EXPECT_TRUE(has(again.body, "name=\"w2_offset_x\" value=\"0.25\""));
    }
}

// A GET must not change the company's settings, so whatever offsets the address carries, the
// stored pair stays at 0.25 and -0.125. Odd values still end in a PDF, never in a refusal.
TEST_F(W2CopiesPage, TheMachineAddressLimitsTheOffsetsAndStoresNothing) {
    for (const char* q : {"w2_offset_x=1.5&w2_offset_y=-3", "w2_offset_x=abc&w2_offset_y=0.25",
                          "w2_offset_x=nan&w2_offset_y=inf", "year=abc"}) {
        const auto r = b.get(std::string("/reports/w2-copies?year=2026&") + q);
        ASSERT_EQ(r.status, 200) << q;
        EXPECT_EQ(r.header("Content-Type").rfind("application/pdf", 0), 0u);
        EXPECT_EQ(offsets(), std::make_pair(0.25, -0.125)) << q;
    }
    const auto r = b.get("/reports/w2-copies?year=2026&copy_state=1&full_ssn=1");
    EXPECT_EQ(r.header("Content-Disposition"), "inline; filename=W2_2026_copies_2.pdf");
    // Offsets are not written by this address, but showing full SSNs still is. The four requests
    // above didn't ask for them, so the count is exactly 1.
    EXPECT_EQ(ssn_rows(), 1);
    // a year held to 1900..9999: else this year
    EXPECT_EQ(b.get("/reports/w2-copies?year=10000").header("Content-Disposition").substr(0, 21),
              "inline; filename=W2_2");
}

// The clean page is checked first, so the sentence found later is known to come from the second
// record.
TEST_F(W2CopiesPage, RecordsOfDifferentNamesSharingAnSsnAreNamedBesideTheCopies) {
    EXPECT_FALSE(has(b.get("/reports/w2-file?year=2026").body, "share SSN"));
    // A second company with the same EIN as the first: the comparison of SSNs reaches across
    // companies that share an EIN, although the page shown is the first one's.
    const auto shop = real.insert("INSERT INTO companies (name, ein, state, pay_frequency) VALUES "
                                  "('Acme Shop', '38-7654321', 'MI', 'weekly')");
    const auto bob = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) "
                                 "VALUES (?, 'Bob', 'Baker', '123-45-6789')",
                                 {shop});
    const auto run = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', '2026-03-13', 'final', "
        "'regular', 0)",
        {shop});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, net) VALUES (?, "
                "?, 100, 100, 100)",
                {run, bob});
    const auto page = b.get("/reports/w2-file?year=2026");
    ASSERT_EQ(page.status, 200);
    // The warning may show the last four digits, since they are what lets somebody find the
    // record. The whole number must stay out, both with dashes and without, as checked below.
    EXPECT_TRUE(has(page.body, "share SSN XXX-XX-6789 but have different names; check the SSN "
                               "before filing."))
        << page.body;
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    EXPECT_FALSE(has(page.body, "123456789"));
}

TEST_F(W2CopiesPage, AnEntryCutShortToFitItsBoxIsSaidBesideTheCopies) {
    // "Acme " and 70 letters make a name of 75 characters, more than box c holds.
    real.insert("UPDATE companies SET name=? WHERE id=?", {"Acme " + std::string(70, 'W'), co});
    const auto r = b.post("/reports/w2-file", copies("0", "0"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.rfind("%PDF", 0), 0u);
    // The answer to the post is the PDF itself, so the warning is left as a flash for the next
    // page. Cutting an entry short doesn't stop the copies, unlike a negative amount.
    const auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_EQ(flashed[0].first.rfind("Box c of Ann Able's W-2 can't hold \"Acme WWW", 0), 0u)
        << flashed[0].first;
    EXPECT_EQ(flashed[0].second, "warning");
}

TEST_F(W2CopiesPage, AW2WithANegativeAmountIsRefusedWithItsSentence) {
    // A negative 403(b) deduction ends up in box 12 under code E, and that is the amount the
    // sentence names.
    real.insert("UPDATE pay_lines SET ded_403b=-50 WHERE employee_id=?", {ann});
    const auto r = b.post("/reports/w2-file", copies("0", "0"));
    ASSERT_EQ(r.status, 302);
    const auto flashed = real.flashes(b);
    ASSERT_EQ(flashed.size(), 1u);
    // The escape is the real minus sign, not the hyphen of the keyboard; a sentence written with a
    // hyphen would not match.
    EXPECT_EQ(flashed[0].first, "Ann Able's box 12 code E is \u221250.00; a W-2 can't show a "
                                "negative amount. Correct the deductions of the year before "
                                "making the file.");
    EXPECT_EQ(flashed[0].second, "error");
    // The post carried 0 and 0, so the old pair shows that a refused print stores no offsets even
    // when they are good.
    EXPECT_EQ(offsets(), std::make_pair(0.25, -0.125));
}

// The copies asked for again are the ones drawn before while nothing but their own change-history
// lines was committed since: each making is written down, what was made kept once. A commit
// between (a payroll's lines, a name) draws them afresh, as a fresh drawing draws them.
TEST_F(W2CopiesPage, CopiesAskedAgainAreDrawnAfreshAfterACommit) {
    const std::string address = "/reports/w2-copies?year=2026";
    const auto made_rows = [this] {
        return real.count("SELECT COUNT(*) FROM change_log WHERE kind='w2' AND note='W-2 copies "
                          "for 2026'");
    };
    const auto kept = [this] {
        return real.count("SELECT COUNT(*) FROM filed_forms WHERE form='w2made' AND "
                          "period_key='2026'");
    };
    // Draws the copies directly, past the page and anything it keeps, with the options left at
    // their defaults as in the plain address. Comparing bytes works only while the drawing is
    // repeatable: a time or random id in the PDF would break these checks.
    const auto fresh = [this] {
        auto conn = db::connect(real.db_path);
        return w2forms::copies_pdf(conn, *db::get_company(conn, co), 2026);
    };
    const auto first = b.get(address);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, fresh());
    EXPECT_EQ(made_rows(), 1);
    EXPECT_EQ(kept(), 1);
    const auto again = b.get(address);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(made_rows(), 2) << "every making is written down";
    // Two makings, but one kept record for the year: the change history grows with each request
    // while filed_forms does not.
    EXPECT_EQ(kept(), 1);
    for (const char* change : {"UPDATE pay_lines SET fit = 81 WHERE employee_id = ?",
                               "UPDATE employees SET last_name = 'Zephyr' WHERE id = ?"}) {
        // Asked right before the change, so a drawing of the old figures is at hand and would be
        // the wrong answer afterwards. In the second round it already holds the 81 from the first.
        const std::string before = b.get(address).body;
        real.insert(change, {ann});
        const auto after = b.get(address);
        ASSERT_EQ(after.status, 200) << change;
        // Different from before shows the old drawing wasn't handed out; equal to a fresh one
        // shows the new drawing has the committed figures. Neither check is enough by itself.
        EXPECT_NE(after.body, before) << change;
        EXPECT_EQ(after.body, fresh()) << change;
    }
}

} // namespace

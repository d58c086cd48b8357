// A worksheet's agency form made for the report page: each kind filled on its fixture blank
// (installed as a downloaded blank), the refusals in their order, the demo company's mark on
// every page, the blank's usage rights taken off, and a record that can't be printed refused.
#include "output/official/form_build.hpp"

#include <gtest/gtest.h>
#include <qpdf/qpdf-c.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "output/official/filled_form.hpp"
#include "support/form_fixture.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace of = official_forms;

// Only is_demo differs between the two rows this gives, so a mark that shows up on one filled form
// and not on the other comes from that flag. It is held as an integer, 1 or 0, not as a bool.
db::Row company(bool demo) {
    return testing::company_row({{"name", std::string("Maple Ridge Bakery LLC")},
                                 {"ein", std::string("12-3456789")},
                                 {"address", std::string("100 Main St")},
                                 {"city", std::string("Lansing")},
                                 {"zip", std::string("48933")},
                                 {"is_demo", std::int64_t{demo ? 1 : 0}}});
}

// The figures agree with one another: 1,000.00 of wages gives 124.00 and 29.00, together 153.00 on
// l5e, and with the 100.00 of l3 that makes 253.00 on l6, l10 and l12. The months and the one
// daily entry (first month of the quarter, day 15) add up to the same 253.00, so a change to one
// amount needs the others changed with it.
of::json quarter() {
    return {{"year", 2027},
            {"quarter", 2},
            {"l1", 1},
            {"l2", 1000.0},
            {"l3", 100.0},
            {"no_ss_med", false},
            {"l5a1", 1000.0},
            {"l5a2", 124.0},
            {"l5b1", 0.0},
            {"l5b2", 0.0},
            {"l5c1", 1000.0},
            {"l5c2", 29.0},
            {"l5d1", 0.0},
            {"l5d2", 0.0},
            {"l5e", 153.0},
            {"l6", 253.0},
            {"l7", 0.0},
            {"l9", 0.0},
            {"l10", 253.0},
            {"l12", 253.0},
            {"l13", 0.0},
            {"months", {253.0, 0.0, 0.0}},
            {"line16", "semiweekly"},
            {"record", "schedule_b"},
            {"daily", {{1, 15, 253.0}}}};
}

// The builder is handed the whole worksheet report and the form's record sits under "form", so
// tests alter the record first and wrap it last.
of::json report(const of::json& form) {
    return {{"title", "worksheet"}, {"form", form}};
}

// Pages count from 0. A page past the end answers false, the same as an unmarked one, so a caller
// expecting no mark must check the page count first.
bool marked(const std::string& pdf, int page) {
    const auto pages = testing::page_texts(pdf);
    if (page >= static_cast<int>(pages.size()))
        return false;
    // The turned mark reads one word a line.
    std::string words;
    // Line breaks become spaces, so "DEMO" and "DATA" on two lines are still found as "DEMO DATA".
    for (char c : pages[static_cast<std::size_t>(page)])
        words += c == '\n' ? ' ' : c;
    return words.find("DEMO DATA") != std::string::npos;
}

TEST(OfficialFormBuild, FillsEachKindAndMarksOnlyTheDemoCompanysForms) {
    testing::TempDir dir;
    testing::FixtureForm rights = testing::form_941_blank();
    rights.usage_rights = true;
    // Each blank is installed for the year its record asks for: 2026 for Form 940, 2027 for the
    // rest. The 941 blank alone carries usage rights, which the check on /Perms below relies on.
    testing::install_blanks(dir.path(),
                            {{"941", {2027}, testing::form_pdf(rights)},
                             {"941sb", {2027}, testing::form_pdf(testing::schedule_b_blank())},
                             {"940", {2026}, testing::form_pdf(testing::form_940_blank())},
                             {"mi5080", {2027}, testing::form_pdf(testing::form_5080_blank())},
                             {"mi5081", {2027}, testing::form_pdf(testing::form_5081_blank())}});
    const std::string data = dir.path().string();

    // Form 941 of a semiweekly quarter with 253.00 due: pages 1 and 2, the voucher, Schedule B.
    const std::string plain = of::build("941", company(false), report(quarter()), false, data);
    const auto pages = testing::read_filled(plain);
    // An ASSERT, because the lines below index up to pages[3], and because marked() would answer
    // false for a page that isn't there and let the loop pass.
    ASSERT_EQ(pages.size(), 4u);
    // Quarter 2 is the second box of its group, index 1 counted from 0, and its checked state is
    // named "/2". The voucher repeats the same choice on pages[2].
    EXPECT_EQ(pages[0].at("c1_1[1]").value, "/2");
    EXPECT_EQ(pages[2].at("c4_1[1]").value, "/2");
    EXPECT_EQ(pages[2].at("f4_2[0]").value, "253");
    EXPECT_EQ(pages[3].at("f1_43[0]").value, "253"); // April 15 on Schedule B
    for (int p = 0; p < 4; ++p)
        EXPECT_FALSE(marked(plain, p));
    const std::string demo = of::build("941", company(true), report(quarter()), false, data);
    ASSERT_EQ(testing::read_filled(demo).size(), 4u);
    // Page by page, so that a mark left off the voucher or Schedule B fails even when the first
    // page has one.
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(marked(demo, p));
    }
    // The blank's usage rights don't outlive its filling.
    {
        qpdf_data q = qpdf_init();
        // The cleanup function takes the address of the handle, so the guard holds &q and is
        // declared after q. It also runs when the ASSERT below leaves the test early.
        std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
        // The return value is a set of bits. Masking it with QPDF_ERRORS lets warnings through and
        // stops only on a real failure to read.
        ASSERT_FALSE(qpdf_read_memory(q, "filled", plain.data(), plain.size(), nullptr) &
                     QPDF_ERRORS);
        // Usage rights hang from /Perms in the document's root dictionary, so its absence there
        // shows they were taken off.
        EXPECT_FALSE(qpdf_oh_has_key(q, qpdf_get_root(q), "/Perms"));
    }

    // 1,000.00 of taxable wages at 0.6% is the 6.00 on l8 and l12, all of it in the first quarter.
    const of::json year = {{"year", 2026},
                           {"l3", 1000.0},
                           {"l4", 0.0},
                           {"l5", 0.0},
                           {"l6", 0.0},
                           {"l7", 1000.0},
                           {"l8", 6.0},
                           {"l11", 0.0},
                           {"l12", 6.0},
                           {"l13", 0.0},
                           {"quarters", {6.0, 0.0, 0.0, 0.0}}};
    EXPECT_EQ(
        testing::read_filled(of::build("940", company(false), report(year), false, data)).size(),
        3u);
    // A null month with quarter 2 makes this a quarterly return. "paid" is a pair, the amount and
    // then the number of payments.
    const of::json period = {
        {"year", 2027}, {"month", nullptr}, {"quarter", 2}, {"mi_tax", 50.0}, {"paid", {0.0, 0}}};
    const auto mi5080 =
        testing::read_filled(of::build("mi5080", company(false), report(period), true, data));
    EXPECT_EQ(testing::written(mi5080[0]).count("9"), 0u); // sales tax shares the return
    EXPECT_EQ(mi5080[0].at("8").value, "50.00");
    // Tax and payments are both 50.00, so the balance expected on 25b is 0.00, written out and not
    // left blank.
    const of::json annual = {{"year", 2027},
                             {"state_wages", 2000.0},
                             {"mi_tax", 50.0},
                             {"w2_count", 1},
                             {"paid", {50.0, 1}}};
    const auto mi5081 =
        testing::read_filled(of::build("mi5081", company(false), report(annual), false, data));
    ASSERT_EQ(mi5081.size(), 2u);
    EXPECT_EQ(mi5081[1].at("25b").value, "0.00");
}

// Only the 941 blank is installed while the record is "schedule_b", so the whole form is refused
// instead of coming out without its schedule.
TEST(OfficialFormBuild, RefusesAScheduleBQuarterWhoseYearHasNoScheduleBBlank) {
    testing::TempDir dir;
    testing::install_blanks(dir.path(),
                            {{"941", {2027}, testing::form_pdf(testing::form_941_blank())}});
    // Caught by hand because the exact message matters, with the year in it. ADD_FAILURE covers
    // the path where nothing is thrown.
    try {
        of::build("941", company(false), report(quarter()), false, dir.path().string());
        ADD_FAILURE() << "filled";
    } catch (const of::FormError& e) {
        EXPECT_STREQ(e.what(),
                     "Tallyworth can't fill in Schedule B (Form 941) for 2027, which this "
                     "quarter's Form 941 needs. Copy the worksheet's figures onto the agency's "
                     "forms.");
    }
    // Without Schedule B as the record the same quarter is filled.
    of::json months = quarter();
    months["line16"] = "monthly";
    months["record"] = "months";
    EXPECT_EQ(testing::read_filled(
                  of::build("941", company(false), report(months), false, dir.path().string()))
                  .size(),
              3u);
}

TEST(OfficialFormBuild, RefusesARecordWhoseFigureIsMissingOrNotANumber) {
    testing::TempDir dir;
    testing::install_blanks(dir.path(),
                            {{"941", {2027}, testing::form_pdf(testing::form_941_blank())}});
    of::json f = quarter();
    f["record"] = "";
    // A NaN still counts as a number by its JSON type, so a check of the type alone would let it
    // through to the page.
    f["l2"] = std::nan("");
    try {
        of::build("941", company(false), report(f), false, dir.path().string());
        ADD_FAILURE() << "filled";
    } catch (const of::FormError& e) {
        EXPECT_STREQ(e.what(),
                     "An amount for the form isn't a number, so the form isn't filled in.");
    }
    // With the key gone the refusal is a std::invalid_argument, where the NaN gave a FormError
    // with a message for the user.
    f.erase("l2");
    EXPECT_THROW(of::build("941", company(false), report(f), false, dir.path().string()),
                 std::invalid_argument); // never read as 0
}

} // namespace
} // namespace tw

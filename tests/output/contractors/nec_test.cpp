// Who must get a Form 1099-NEC: the reporting amount of each year from the tax table or the
// law's rule, the year's list worked by hand for 2025 and 2026 (card payments left out,
// corporations never, withholding always, inactive contractors, the problems, the year's edges,
// the database's order), pages given masked TINs only, and companies of one EIN as one payer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "output/contractors/contractors.hpp"
#include "output/contractors/nec.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/table_extras.hpp"

namespace tw::contractors {
namespace {

using json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

TEST(NecThreshold, IsSixHundredThroughTwentyTwentyFiveAndTwoThousandAfter) {
    // The form of threshold() that is given no table and so answers by the rule alone, with the
    // change between 2025 and 2026 pinned on both sides.
    EXPECT_EQ(threshold(2024), 600.0);
    EXPECT_EQ(threshold(2025), 600.0);
    EXPECT_EQ(threshold(2026), 2000.0);
    EXPECT_EQ(threshold(2031), 2000.0);
}

TEST(NecThreshold, ComesFromTheTablesOwnFigureForItsYearElseTheRule) {
    // A year, the table offered for it and the amount that must come out: the table's figure where
    // it counts, else the rule's 600 or 2,000.
    struct Case {
        const char* what;
        int year;
        json table;
        double amount;
    };
    // The mark for sections that were filled in from another year. Because it lists
    // information_returns, the 2,100 beside it in the case below isn't taken as the figure of
    // 2027.
    const json carried = {{"from_year", 2026}, {"sections", {"tips", "information_returns"}}};
    // A figure counts only as a plain number above zero and of sensible size, in a table of the
    // year asked about. Text, true, 0, -5 and 1e9 all fall back to the rule without an error, and
    // so does a table that is an array and has no keys to look up.
    const std::vector<Case> cases = {
        {"the table's own figure",
         2027,
         {{"year", 2027}, {"information_returns", {{"nec_threshold", 2100}}}},
         2100.0},
        {"a figure in cents",
         2028,
         {{"year", 2028}, {"information_returns", {{"nec_threshold", 2200.5}}}},
         2200.5},
        {"the program's own 2026 figure",
         2026,
         {{"year", 2026}, {"information_returns", {{"nec_threshold", 2000}}}},
         2000.0},
        {"a table of another year",
         2027,
         {{"year", 2026}, {"information_returns", {{"nec_threshold", 2100}}}},
         2000.0},
        {"a table without the section", 2025, {{"year", 2025}}, 600.0},
        {"a figure marked as carried",
         2027,
         {{"year", 2027},
          {"information_returns", {{"nec_threshold", 2100}}},
          {"_extras_carried", carried}},
         2000.0},
        // The program's 2026 figure filled into an older table is not that year's amount.
        {"the program's figure in a 2025 table",
         2025,
         {{"year", 2025}, {"information_returns", {{"nec_threshold", 2000}}}},
         600.0},
        {"a 2025 table's own figure",
         2025,
         {{"year", 2025}, {"information_returns", {{"nec_threshold", 600}}}},
         600.0},
        {"text",
         2027,
         {{"year", 2027}, {"information_returns", {{"nec_threshold", "2100"}}}},
         2000.0},
        {"true",
         2027,
         {{"year", 2027}, {"information_returns", {{"nec_threshold", true}}}},
         2000.0},
        {"zero", 2027, {{"year", 2027}, {"information_returns", {{"nec_threshold", 0}}}}, 2000.0},
        {"less than zero",
         2027,
         {{"year", 2027}, {"information_returns", {{"nec_threshold", -5}}}},
         2000.0},
        {"beyond any amount",
         2027,
         {{"year", 2027}, {"information_returns", {{"nec_threshold", 1e9}}}},
         2000.0},
        {"not a record", 2027, json::array(), 2000.0},
    };
    // The amounts are compared exactly: whole numbers and 2200.5 have no rounding in binary.
    for (const auto& c : cases)
        EXPECT_EQ(threshold(c.year, c.table), c.amount) << c.what;

    // Tables as payroll reads them, the program's figures filled in.
    for (const auto& [year, amount] :
         std::vector<std::pair<int, double>>{{2025, 600.0}, {2026, 2000.0}, {2027, 2000.0}}) {
        // A table with nothing but its year, so the figure in it can come only from fill().
        json t = {{"year", year}};
        table_extras::fill(t);
        // Shows that fill() puts 2,000 into each of the three tables, the one of 2025 too. So the
        // 600 expected next for 2025 proves that threshold() turned the filled figure down, not
        // that there was none.
        EXPECT_EQ(t["information_returns"]["nec_threshold"], 2000) << year;
        EXPECT_EQ(threshold(year, t), amount) << year;
    }
}

TEST(NecKinds, OnlyACorporationNeverNeedsOne) {
    // The match is exact: "Corporation" with a capital counts as some other kind and needs a form.
    // So do a blank kind and one like "llc": in doubt the contractor is reported.
    EXPECT_FALSE(needs_1099("corporation"));
    for (const char* kind : {"individual", "partnership", "attorney", "", "Corporation", "llc"})
        EXPECT_TRUE(needs_1099(kind)) << kind;
}

// Three companies, two of them under one EIN, and helpers that add contractors and payments. Each
// test then reads year_list and compares the entries.
class YearList : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        // Maple and Maple East have the same EIN, one typed with its dash and one without, so they
        // are one payer only if the digits are compared. Cedar's EIN is another.
        maple_ = company("Maple Ridge Bakery LLC", "12-3456789");
        east_ = company("Maple Ridge Bakery East", "123456789");
        cedar_ = company("Cedar Cafe", "98-7654321");
        conn_.commit();
    }
    // Leaves the commit to the caller. The id has to be read right after the insert, before
    // another row is added.
    std::int64_t company(const std::string& name, const std::string& ein) {
        conn_.execute("INSERT INTO companies (name, ein) VALUES (?, ?)", {name, ein});
        return conn_.last_insert_rowid();
    }
    db::Row row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {id});
    }
    // A contractor of the company with an address, the changes given.
    std::int64_t contractor(std::int64_t company_id, const std::string& name,
                            const Form& changed = {}) {
        // Unless a test changes it, each contractor has the same TIN. Two contractors of one
        // company are still judged apart: Ann Exact's $2,000 doesn't lift Ben Under over the
        // limit.
        Form f = {{"name", name},       {"kind", "individual"},    {"tin_type", "SSN"},
                  {"tin", "987654321"}, {"address", "412 Elm St"}, {"city", "Lansing"},
                  {"state", "MI"},      {"zip", "48933"}};
        for (const auto& [k, v] : changed)
            f[k] = v;
        const Saved s = save(conn_, company_id, f);
        EXPECT_TRUE(s.errors.empty()) << name;
        // Gives 0 if the save was refused, so the failure shows as the named expectation above and
        // not as a read of an empty id.
        return s.id.value_or(0);
    }
    // Writes the payment by plain SQL, past the checks of add_payment, and commits it. Dates are
    // ISO text, and the last argument is the federal income tax withheld.
    void pay(std::int64_t company_id, std::int64_t cid, const std::string& date, double amount,
             const std::string& method = "check", double withheld = 0) {
        conn_.execute(
            "INSERT INTO contractor_payments (company_id, contractor_id, pay_date, amount, "
            "method, fed_withheld) VALUES (?,?,?,?,?,?)",
            {company_id, cid, date, amount, method, withheld});
        conn_.commit();
    }
    // Marks the contractor inactive; the payments stay, and they decide whether the contractor is
    // still listed.
    void retire(std::int64_t cid) {
        conn_.execute("UPDATE contractors SET active=0 WHERE id=?", {cid});
        conn_.commit();
    }
    // Returns a reference into the list, so the caller must keep the list in a variable for as
    // long as the entry is used. If two entries share a name the first is returned; a name not
    // found throws and fails the test.
    const YearEntry& entry(const std::vector<YearEntry>& list, const std::string& name) {
        for (const auto& e : list)
            if (e.c.name == name)
                return e;
        throw std::runtime_error("not listed: " + name);
    }
    std::int64_t maple_ = 0, east_ = 0, cedar_ = 0;
};

// The amount is given with its cents and the limit without, as in "$2,000.00" against "$2,000".
// fmt::runtime lets the constant serve as the format, with its placeholders filled when the test
// runs.
std::string paid_why(const char* nec, const char* limit) {
    return fmt::format(fmt::runtime(WHY_PAID), nec, limit);
}

TEST_F(YearList, DecidesEachContractorOfTwentyTwentySixAsWorkedByHand) {
    // The limit itself is enough: 2,000.00 needs a form and 1,999.99, one cent less, doesn't.
    pay(maple_, contractor(maple_, "Ann Exact"), "2026-05-01", 2000.00);
    pay(maple_, contractor(maple_, "Ben Under"), "2026-05-01", 1999.99);
    const auto cal = contractor(maple_, "Cal Card");
    // Paid 3,500, of which 1,000 by card, leaves 2,500 to report. The card part is taken off
    // before the limit is applied.
    pay(maple_, cal, "2026-03-01", 2500.00);
    pay(maple_, cal, "2026-04-01", 600.00, "card");
    pay(maple_, cal, "2026-04-02", 400.00, "card");
    // Everything went by card, so there is nothing to report: no form, and no reason given either,
    // unlike a contractor who is under the limit.
    pay(maple_, contractor(maple_, "Dee All Card"), "2026-06-01", 5000.00, "card");
    const auto eve = contractor(maple_, "Eve Corp", {{"kind", "corporation"}});
    pay(maple_, eve, "2026-06-01", 50000.00);
    // The withheld 24.00 would require a form from anyone else. For a corporation the kind decides
    // first, so the entry says no while still showing the tax.
    pay(maple_, eve, "2026-06-02", 100.00, "check", 24.00);
    pay(maple_, contractor(maple_, "Fay Law", {{"kind", "attorney"}}), "2026-07-01", 2000.00);
    // Withholding alone brings the form: 150.00 is far below the limit, and the reason still names
    // both figures.
    pay(maple_, contractor(maple_, "Gus Withheld"), "2026-07-01", 150.00, "check", 30.00);
    // Hal is inactive and unpaid, so he is missing from the names below. Ivy is inactive too, but
    // a payment in the year keeps her listed, even one made by card.
    retire(contractor(maple_, "Hal Retired"));
    const auto ivy = contractor(maple_, "Ivy Retired Card");
    pay(maple_, ivy, "2026-02-01", 100.00, "card");
    retire(ivy);
    // The TIN and the city are both missing, and the form is needed, so both problems are listed,
    // the TIN's first.
    pay(maple_, contractor(maple_, "Jo No Tin", {{"tin", ""}, {"city", ""}}), "2026-08-01", 2400.00,
        "bank");
    // The same kind of gaps, but only 10.00 was paid. Problems are given just for a form that has
    // to be made, so Kim's list is empty.
    pay(maple_, contractor(maple_, "Kim Small No Tin", {{"tin", ""}, {"zip", ""}}), "2026-08-01",
        10.00, "cash");
    const auto lee = contractor(maple_, "Lee Edges");
    // The first and the last day of the year count, and the days next to them don't: 1,000 + 1,000
    // meets the limit exactly, while either 5,000 would show up in the sum.
    pay(maple_, lee, "2025-12-31", 5000.00);
    pay(maple_, lee, "2026-01-01", 1000.00);
    pay(maple_, lee, "2026-12-31", 1000.00);
    pay(maple_, lee, "2027-01-01", 5000.00);
    // Barter is reported like a check; of the methods used in this test only the card is left out.
    pay(maple_, contractor(maple_, "Max Barter"), "2026-09-01", 2000.00, "barter");
    // Two active contractors without payments: both are listed, with zeros. The small first letter
    // shows that the names are sorted by their bytes and not by the alphabet.
    contractor(maple_, "aaron lower case");
    contractor(maple_, "Nobody Paid");

    const auto list = year_list(conn_, row(maple_), 2026);
    Texts names;
    for (const auto& e : list)
        names.push_back(e.c.name);
    // The database's order of text: capitals before small letters.
    EXPECT_EQ(names,
              (Texts{"Ann Exact", "Ben Under", "Cal Card", "Dee All Card", "Eve Corp", "Fay Law",
                     "Gus Withheld", "Ivy Retired Card", "Jo No Tin", "Kim Small No Tin",
                     "Lee Edges", "Max Barter", "Nobody Paid", "aaron lower case"}));

    // The figures and texts expected for one name. paid is the total, card the part left out, nec
    // what the form reports and fw the tax withheld.
    struct Want {
        const char* name;
        double paid, card, nec, fw;
        bool needs;
        std::string why;
        Texts problems;
    };
    // The sentence for a contractor under the limit names only the limit, so one text serves both
    // Ben and Kim.
    const std::string under = fmt::format(fmt::runtime(WHY_UNDER), "$2,000");
    const std::string corp(WHY_CORPORATION), no_tin(NO_TIN), address(ADDRESS_INCOMPLETE);
    const std::vector<Want> wants = {
        {"Ann Exact", 2000, 0, 2000, 0, true, paid_why("$2,000.00", "$2,000"), {}},
        {"Ben Under", 1999.99, 0, 1999.99, 0, false, under, {}},
        {"Cal Card", 3500, 1000, 2500, 0, true, paid_why("$2,500.00", "$2,000"), {}},
        {"Dee All Card", 5000, 5000, 0, 0, false, "", {}},
        {"Eve Corp", 50100, 0, 50100, 24, false, corp, {}},
        {"Fay Law", 2000, 0, 2000, 0, true, paid_why("$2,000.00", "$2,000"), {}},
        {"Gus Withheld", 150, 0, 150, 30, true, paid_why("$150.00", "$2,000"), {}},
        {"Ivy Retired Card", 100, 100, 0, 0, false, "", {}},
        {"Jo No Tin", 2400, 0, 2400, 0, true, paid_why("$2,400.00", "$2,000"), {no_tin, address}},
        {"Kim Small No Tin", 10, 0, 10, 0, false, under, {}},
        {"Lee Edges", 2000, 0, 2000, 0, true, paid_why("$2,000.00", "$2,000"), {}},
        {"Max Barter", 2000, 0, 2000, 0, true, paid_why("$2,000.00", "$2,000"), {}},
        {"Nobody Paid", 0, 0, 0, 0, false, "", {}},
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.name);
        const YearEntry& e = entry(list, w.name);
        // The sums must equal the decimal figures exactly, with no tolerance, since a limit met to
        // the cent depends on it.
        EXPECT_EQ(e.paid, w.paid);
        EXPECT_EQ(e.card, w.card);
        EXPECT_EQ(e.nec, w.nec);
        EXPECT_EQ(e.fw, w.fw);
        EXPECT_EQ(e.needs, w.needs);
        EXPECT_EQ(e.why, w.why);
        EXPECT_EQ(e.problems, w.problems);
        // The other companies paid nobody in this test, and contractors of the same company who
        // share a TIN are no reason for a line here.
        EXPECT_TRUE(e.also_paid.empty());
    }
}

TEST_F(YearList, FollowsTheContractorWalkToTheCent) {
    const auto dana = contractor(maple_, "Dana Whitfield",
                                 {{"tin", "12-3456789"},
                                  {"tin_type", "EIN"},
                                  {"zip", "48933-1234"},
                                  {"w9_date", "2026-04-15"}});
    // Takes the payment the way the form does, as text through add_payment, which returns its
    // errors; an empty list means the payment was taken. So "1,999.99" with its comma and "$500"
    // with its sign are read as amounts here.
    auto typed = [&](const char* amount, const char* method) {
        EXPECT_EQ(add_payment(conn_, maple_,
                              {{"contractor_id", std::to_string(dana)},
                               {"pay_date", "2026-06-01"},
                               {"amount", amount},
                               {"method", method}}),
                  Texts{});
    };
    typed("1,999.99", "check");
    typed("$500", "card");
    auto list = year_list(conn_, row(maple_), 2026);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].c.masked_tin, "**-***6789");
    // 1,999.99 by check and 500 by card make 2,499.99. The card's part lifts the total over 2,000
    // but not the amount to report, so no form is needed yet.
    EXPECT_EQ(list[0].paid, 2499.99);
    EXPECT_EQ(list[0].card, 500.0);
    EXPECT_EQ(list[0].nec, 1999.99);
    EXPECT_FALSE(list[0].needs);
    EXPECT_EQ(list[0].why, fmt::format(fmt::runtime(WHY_UNDER), "$2,000"));
    // One more cent by check brings the amount to report to 2,000.00, and the answer changes.
    typed("0.01", "check");
    list = year_list(conn_, row(maple_), 2026);
    EXPECT_EQ(list[0].paid, 2500.0);
    EXPECT_EQ(list[0].nec, 2000.0);
    EXPECT_TRUE(list[0].needs);
    EXPECT_EQ(list[0].why, paid_why("$2,000.00", "$2,000"));
    EXPECT_TRUE(list[0].problems.empty());
    // The problems come from the contractor as now on file: the blank city shows in the next list
    // without a new payment.
    conn_.execute("UPDATE contractors SET city='' WHERE id=?", {dana});
    conn_.commit();
    EXPECT_EQ(year_list(conn_, row(maple_), 2026)[0].problems,
              Texts{std::string(ADDRESS_INCOMPLETE)});

    // Many small payments add up to the limit to the cent: 199 of $10.05 and one of $0.05.
    const auto many = contractor(maple_, "Many Small");
    // 199 times 10.05 is 1,999.95, and the last 0.05 makes 2,000.00. Neither figure is exact in
    // binary, so an unrounded running sum could end a hair below the limit and wrongly say that no
    // form is needed.
    for (int i = 0; i < 199; ++i)
        pay(maple_, many, "2026-02-01", 10.05);
    pay(maple_, many, "2026-02-02", 0.05);
    const auto after = year_list(conn_, row(maple_), 2026);
    const YearEntry& m = entry(after, "Many Small");
    EXPECT_EQ(m.nec, 2000.0);
    EXPECT_TRUE(m.needs);
    EXPECT_EQ(m.why, paid_why("$2,000.00", "$2,000"));
}

TEST_F(YearList, UsesSixHundredForTwentyTwentyFive) {
    // The same edge as for 2026, at 600: the exact amount needs a form, and one cent less doesn't.
    // The limit quoted in the reason follows the year as well.
    pay(maple_, contractor(maple_, "Ann Exact"), "2025-05-01", 600.00);
    pay(maple_, contractor(maple_, "Ben Under"), "2025-05-01", 599.99);
    const auto list = year_list(conn_, row(maple_), 2025);
    EXPECT_TRUE(entry(list, "Ann Exact").needs);
    EXPECT_EQ(entry(list, "Ann Exact").why, paid_why("$600.00", "$600"));
    EXPECT_FALSE(entry(list, "Ben Under").needs);
    EXPECT_EQ(entry(list, "Ben Under").why, fmt::format(fmt::runtime(WHY_UNDER), "$600"));
}

TEST_F(YearList, ReadsTheReportingAmountFromTheTableOfTheYear) {
    const auto ann = contractor(maple_, "Ann");
    // The amounts are picked to fall between limits: 650 is over 600 but under 2,000, and 2,050 is
    // over 2,000 but under the 2,100 set below.
    pay(maple_, ann, "2025-05-01", 650.00);
    pay(maple_, ann, "2026-05-01", 2050.00);
    pay(maple_, ann, "2027-05-01", 2050.00);
    // No table at all: the law's rule.
    EXPECT_EQ(threshold(conn_, 2027), 2000.0);
    // The shipped 2026 table, with the program's own figure.
    taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    EXPECT_EQ(threshold(conn_, 2026), 2000.0);
    EXPECT_EQ(threshold(conn_, 2025), 600.0); // the 2026 table is not 2025's
    EXPECT_EQ(threshold(conn_, 2027), 2000.0);
    // A 2027 table whose figure was raised for inflation.
    auto t2027 = taxtables::get_table(conn_, taxtables::table_for_date(conn_, "2026-12-31").id);
    ASSERT_TRUE(t2027);
    json doc = (*t2027)["data"];
    doc["year"] = 2027;
    doc["effective_date"] = "2027-01-01";
    doc["version"] = "2027.1";
    // A mark carried over from the older table could name information_returns, and then the 2,100
    // would be passed over for the rule's 2,000, as in the carried case of the threshold test.
    doc.erase("_extras_carried");
    doc["information_returns"] = {{"nec_threshold", 2100}, {"source", "an inflation notice"}};
    taxtables::apply_table(conn_, doc);
    EXPECT_EQ(threshold(conn_, 2027), 2100.0);
    const auto list = year_list(conn_, row(maple_), 2027);
    ASSERT_EQ(list.size(), 1u);
    // The 2,050 that would need a form at 2,000 doesn't at 2,100, so the list does use the table's
    // figure.
    EXPECT_FALSE(list[0].needs);
    EXPECT_EQ(list[0].why, fmt::format(fmt::runtime(WHY_UNDER), "$2,100"));
    // The new table changes its own year only: 2,050 still meets the 2,000 of 2026, and 650 the
    // 600 of 2025.
    EXPECT_TRUE(year_list(conn_, row(maple_), 2026).at(0).needs);
    EXPECT_TRUE(year_list(conn_, row(maple_), 2025).at(0).needs);
}

TEST_F(YearList, GivesPagesTheTinMaskedOnly) {
    const auto ann = contractor(maple_, "Ann",
                                {{"business_name", "Ann's Repairs"},
                                 {"email", "ann@example.com"},
                                 {"tin", "98-7654321"},
                                 {"tin_type", "EIN"}});
    pay(maple_, ann, "2026-05-01", 2500.00);
    const auto list = year_list(conn_, row(maple_), 2026);
    ASSERT_EQ(list.size(), 1u);
    const ContractorView& c = list[0].c;
    EXPECT_EQ(c.id, ann);
    EXPECT_EQ(c.masked_tin, "**-***4321");
    // Tells a page that a TIN is on file without showing it; the mask holds the last four digits
    // and nothing more of the number.
    EXPECT_TRUE(c.has_tin);
    EXPECT_EQ(c.business_name, "Ann's Repairs");
    EXPECT_EQ(c.email, "ann@example.com");
    EXPECT_EQ(c.zip, "48933");
    // Looks for the bare digits in texts a page may show; the TIN was typed with a dash,
    // "98-7654321".
    for (const std::string& shown : {c.name, c.business_name, c.masked_tin, c.address, c.note})
        EXPECT_EQ(shown.find("987654321"), std::string::npos) << shown;
}

TEST_F(YearList, CountsWhatTheCompaniesOfOneEinPaidOneTinTogether) {
    // Maple and Maple East share the EIN; Cedar doesn't.
    const auto nia = contractor(maple_, "Nia Shared", {{"tin", "111-22-3333"}});
    // Maple's 1,500 and East's 1,500 make 3,000, over the limit that neither reaches alone. The
    // contractor's name is spelled differently in each company, so it is the TIN's digits that
    // join the two.
    pay(maple_, nia, "2026-03-01", 1500.00);
    const auto nia_east = contractor(east_, "Nia S.", {{"tin", "111223333"}});
    pay(east_, nia_east, "2026-04-01", 1500.00);
    pay(east_, nia_east, "2026-04-02", 400.00, "card"); // not on the 1099-NEC
    pay(east_, nia_east, "2025-04-02", 9000.00);        // another year
    pay(cedar_, contractor(cedar_, "Nia", {{"tin", "111-22-3333"}}), "2026-04-01", 1500.00);
    // The same digits as an EIN are another number.
    pay(east_, contractor(east_, "Nia Inc", {{"tin", "11-1223333"}, {"tin_type", "EIN"}}),
        "2026-04-01", 1500.00);

    const auto oli = contractor(maple_, "Oli Small", {{"tin", "222-33-4444"}});
    // Together only 150, but East withheld 10.00. Tax withheld by one company of the payer calls
    // for a form from the other as well.
    pay(maple_, oli, "2026-03-01", 100.00);
    pay(east_, contractor(east_, "Oli", {{"tin", "222334444"}}), "2026-04-01", 50.00, "check",
        10.00);

    const auto pat = contractor(maple_, "Pat Unpaid Here", {{"tin", "333-44-5555"}});
    (void)pat;
    // East alone is over the limit, while Maple paid nothing and so has nothing to put on a form.
    pay(east_, contractor(east_, "Pat", {{"tin", "333445555"}}), "2026-04-01", 3000.00);

    const auto rae = contractor(maple_, "Rae Under Together", {{"tin", "444-55-6666"}});
    // 900 and 900 make 1,800, still under 2,000: paying together doesn't by itself bring a form.
    pay(maple_, rae, "2026-03-01", 900.00);
    pay(east_, contractor(east_, "Rae", {{"tin", "444556666"}}), "2026-04-01", 900.00);

    const auto list = year_list(conn_, row(maple_), 2026);
    // Builds the expected line about the other company; the part about tax withheld is added only
    // if an amount is given, and is empty otherwise.
    auto also = [](const char* company, const char* paid, const char* withheld = nullptr) {
        return fmt::format(fmt::runtime(ALSO_PAID), company, paid,
                           withheld ? fmt::format(fmt::runtime(ALSO_WITHHELD), withheld) : "");
    };
    const YearEntry& n = entry(list, "Nia Shared");
    EXPECT_EQ(n.nec, 1500.0); // this company's own payments go on its form
    EXPECT_TRUE(n.needs);
    // The reason quotes the joint 3,000.00, while the entry's own amount stays 1,500. Each company
    // reports its own part, so the sum must never go on the form.
    EXPECT_EQ(n.why, fmt::format(fmt::runtime(WHY_PAID_TOGETHER), "$3,000.00", "$2,000"));
    EXPECT_EQ(n.also_paid, Texts{also("Maple Ridge Bakery East", "$1,500.00")});
    EXPECT_TRUE(n.problems.empty());

    const YearEntry& o = entry(list, "Oli Small");
    EXPECT_TRUE(o.needs); // the payer withheld federal income tax
    // The joint wording is used although 150.00 is under the limit, because the withholding
    // decides here.
    EXPECT_EQ(o.why, fmt::format(fmt::runtime(WHY_PAID_TOGETHER), "$150.00", "$2,000"));
    EXPECT_EQ(o.also_paid, Texts{also("Maple Ridge Bakery East", "$50.00", "$10.00")});

    const YearEntry& p = entry(list, "Pat Unpaid Here");
    EXPECT_FALSE(p.needs); // nothing of this company's to report
    EXPECT_EQ(p.why, "");
    // The other company's payment is still shown, though it changes nothing for Maple.
    EXPECT_EQ(p.also_paid, Texts{also("Maple Ridge Bakery East", "$3,000.00")});

    const YearEntry& r = entry(list, "Rae Under Together");
    EXPECT_FALSE(r.needs);
    // Under the limit the usual sentence is used, with no joint total; what East paid is told in
    // also_paid alone.
    EXPECT_EQ(r.why, fmt::format(fmt::runtime(WHY_UNDER), "$2,000"));
    EXPECT_EQ(r.also_paid, Texts{also("Maple Ridge Bakery East", "$900.00")});

    // The other company of the EIN sees the same payer from its side.
    const auto east_list = year_list(conn_, row(east_), 2026);
    // The relation works both ways: seen from East, the line names Maple, and the amount to report
    // is East's own 1,500 without the 400 by card.
    const YearEntry& east = entry(east_list, "Nia S.");
    EXPECT_TRUE(east.needs);
    EXPECT_EQ(east.nec, 1500.0);
    EXPECT_EQ(east.also_paid, Texts{also("Maple Ridge Bakery LLC", "$1,500.00")});
    // A company of another EIN is another payer.
    const auto cedar_list = year_list(conn_, row(cedar_), 2026);
    const YearEntry& cedar = entry(cedar_list, "Nia");
    // Cedar paid the same TIN 1,500 too, but under another EIN: its entry stays under the limit
    // and mentions neither of the others.
    EXPECT_FALSE(cedar.needs);
    EXPECT_TRUE(cedar.also_paid.empty());
}

TEST_F(YearList, ADemoCompanyIsAPayerAlone) {
    // East keeps Maple's EIN, so the demo flag is the only thing that parts them. Together the two
    // payments would be 3,000 and need a form; Maple's 1,500 alone doesn't.
    conn_.execute("UPDATE companies SET is_demo=1 WHERE id=?", {east_});
    conn_.commit();
    pay(maple_, contractor(maple_, "Nia", {{"tin", "111-22-3333"}}), "2026-03-01", 1500.00);
    pay(east_, contractor(east_, "Nia", {{"tin", "111-22-3333"}}), "2026-03-01", 1500.00);
    const auto list = year_list(conn_, row(maple_), 2026);
    const YearEntry& n = entry(list, "Nia");
    EXPECT_FALSE(n.needs);
    // The demo company's payment isn't mentioned either, so made-up figures don't appear in a real
    // company's list.
    EXPECT_TRUE(n.also_paid.empty());
}

} // namespace
} // namespace tw::contractors

// A kept form is compared with today's by its figures alone, and kept for its employer under the
// one key the watch and the schema's triggers both read, whatever EIN a company is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/made_forms_watch.hpp"
#include "store/transaction.hpp"
#include "worked_quarter.hpp"

namespace tw::madeforms {
namespace {

// A return's text as the watch keeps it: its line on the Returns page, then its worksheet with a
// line of label, amount and note, a table of people and the form's own figures.
std::string worksheet(const std::string& note, const std::string& heading,
                      const std::string& column, const std::string& line_note, double line2,
                      const std::string& person, double form_l2) {
    nlohmann::ordered_json j = {
        {"sections",
         {{{"heading", heading}, {"kind", "kv"}, {"rows", {{"Line 2 wages", line2, line_note}}}},
          {{"heading", "People"},
           {"kind", "table"},
           {"columns", {column, "Wages"}},
           {"rows",
            nlohmann::ordered_json::array({nlohmann::ordered_json::array({person, 2000.0})})},
           {"totals", {nullptr, 2000.0}}}}},
        {"notes", {note}},
        {"form", {{"l2", form_l2}}}};
    return "listed: Form 941|Q1 2026|2026-04-30\n" + j.dump();
}

TEST(ComparedByFigures, ANoteHeadingOrSentenceIsNoChangeAndEveryFigureIs) {
    const std::string filed = worksheet("The previous quarter's tax was under $2,500.", "Part 1",
                                        "Employee", "", 3234.5, "XXX-XX-6701 Able", 3234.5);
    struct Case {
        const char* what;
        std::string now;
        bool same;
    };
    const std::vector<Case> cases = {
        {"the same", filed, true},
        {"a note figured otherwise",
         worksheet("This quarter's total is under $2,500.", "Part 1", "Employee", "", 3234.5,
                   "XXX-XX-6701 Able", 3234.5),
         true},
        {"a heading",
         worksheet("The previous quarter's tax was under $2,500.", "Part 1 - Wages", "Employee", "",
                   3234.5, "XXX-XX-6701 Able", 3234.5),
         true},
        {"a column's name",
         worksheet("The previous quarter's tax was under $2,500.", "Part 1", "Name", "", 3234.5,
                   "XXX-XX-6701 Able", 3234.5),
         true},
        {"a line's note",
         worksheet("The previous quarter's tax was under $2,500.", "Part 1", "Employee",
                   "as of today", 3234.5, "XXX-XX-6701 Able", 3234.5),
         true},
        {"a line's amount",
         worksheet("The previous quarter's tax was under $2,500.", "Part 1", "Employee", "", 2000.0,
                   "XXX-XX-6701 Able", 3234.5),
         false},
        {"a person's SSN",
         worksheet("The previous quarter's tax was under $2,500.", "Part 1", "Employee", "", 3234.5,
                   "XXX-XX-6799 Able", 3234.5),
         false},
        {"the form's line 2",
         worksheet("The previous quarter's tax was under $2,500.", "Part 1", "Employee", "", 3234.5,
                   "XXX-XX-6701 Able", 2000.0),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compared("941", c.now) == compared("941", filed), c.same) << c.what;
}

// The W-2s filed: the employer's line (EIN, name, legal name, address, city, state, zip, box 15,
// the kind of employer) and a line of boxes a person, its box 15 state ID among them. A return
// isn't amended for the name or address; SSA's W-2s aren't for box 15, Treasury's are.
TEST(ComparedByFigures, TheW2sFiledAreComparedWithoutTheEmployersNameAndAddress) {
    const auto w2s = [](const std::string& ein, const std::string& name, const std::string& zip,
                        const std::string& acct, const std::string& wages) {
        return "listed: W-2|2026|2027-02-01\n" + ein + "|" + name + "||1 Main St|Lansing|MI|" +
               zip + "|" + acct + "|kind:R\n" + "123456701|Ann||Able||5 Elm St|Lansing|MI|48933|" +
               wages + ",|12:|TT:0.00|13:0|14:|MI:" + acct + ":" + wages + ":52.47|,|\n";
    };
    const std::string filed = w2s("384172956", "Acme Tool", "48933", "38-4172956", "3234.50");
    struct Case {
        const char* what;
        std::string now;
        bool same_ssa, same_treasury;
    };
    const std::vector<Case> cases = {
        {"a new name", w2s("384172956", "Acme Tools LLC", "48933", "38-4172956", "3234.50"), true,
         true},
        {"a new zip", w2s("384172956", "Acme Tool", "48934", "38-4172956", "3234.50"), true, true},
        {"a new Michigan account number",
         w2s("384172956", "Acme Tool", "48933", "TR1234567", "3234.50"), true, false},
        {"a new EIN", w2s("384172957", "Acme Tool", "48933", "38-4172956", "3234.50"), false,
         false},
        {"other wages", w2s("384172956", "Acme Tool", "48933", "38-4172956", "2000.00"), false,
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compared("w2", c.now) == compared("w2", filed), c.same_ssa) << c.what;
        EXPECT_EQ(compared("miw2", c.now) == compared("miw2", filed), c.same_treasury) << c.what;
    }
}

class KeptKeys : public testing::WorkedQuarter {};

// Whatever a company's EIN is set to, by any statement, its kept forms move to the employer the
// watch reads them by (employer_key): its W-2s made always, its returns while no other company
// is left with the old EIN; the schema's trigger and the watch read one key.
TEST_F(KeptKeys, TheKeptFormsFollowEveryEinAsTheWatchReadsIt) {
    const auto key_now = [&] { return employer_key(*db::get_company(conn_, cid)); };
    conn_.execute("INSERT INTO filed_forms (employer, form, period_key, owner, company_id) "
                  "VALUES (?, 'w2made', '2026', ?, ?), (?, '941', '2026-Q1', '', ?)",
                  {key_now(), std::to_string(cid), cid, key_now(), cid});
    struct Case {
        const char* ein;
        std::int64_t demo;
        std::string key; // worked out by hand
    };
    const std::string own = "company:" + std::to_string(cid);
    const std::vector<Case> cases = {
        {"38-4172956", 0, "384172956"},
        {"38 4172957", 0, "384172957"},
        {"38.4172958", 0, "384172958"},
        {"384172959", 0, "384172959"},
        {"38-417295", 0, own},
        {"38-41729561", 0, own},
        {"", 0, own},
        {"38-4172956", 1, own},
        {"ab-cdefghi", 0, own},
        {"38-4172956", 0, "384172956"},
    };
    for (const auto& c : cases) {
        conn_.execute("UPDATE companies SET ein = ?, is_demo = ? WHERE id = ?",
                      {std::string(c.ein), c.demo, cid});
        EXPECT_EQ(key_now(), c.key) << c.ein;
        for (const auto& r : conn_.query("SELECT form, employer FROM filed_forms"))
            EXPECT_EQ(r.text("employer"), c.key) << c.ein << " " << r.text("form");
    }
    // A sister left on the EIN keeps the returns it marked filed; the company's own W-2s made go
    // with it, and so does a return only it marked.
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Cafe', '38-4172956')");
    const std::int64_t sister = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, "
                  "'941', '2026-Q1', '2026-04-20')",
                  {sister});
    conn_.execute("INSERT INTO filed_forms (employer, form, period_key, owner, company_id) "
                  "VALUES ('384172956', 'uia', '2026-Q1', '', ?)",
                  {cid});
    conn_.execute("UPDATE companies SET ein = '38-7654321' WHERE id = ?", {cid});
    EXPECT_EQ(
        conn_.query_one("SELECT employer FROM filed_forms WHERE form = '941'")->text("employer"),
        "384172956");
    EXPECT_EQ(
        conn_.query_one("SELECT employer FROM filed_forms WHERE form = 'w2made'")->text("employer"),
        "387654321");
    EXPECT_EQ(
        conn_.query_one("SELECT employer FROM filed_forms WHERE form = 'uia'")->text("employer"),
        "387654321");
    // Deleted where it figured the return, the company hands it to the one left on its EIN.
    conn_.execute("UPDATE companies SET ein = '38-4172956' WHERE id = ?", {cid});
    conn_.execute("DELETE FROM companies WHERE id = ?", {cid});
    const auto kept = conn_.query_one("SELECT company_id FROM filed_forms WHERE form = '941'");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->integer("company_id"), sister);
    EXPECT_FALSE(conn_.query_one("SELECT 1 FROM filed_forms WHERE form = 'w2made'"));
}

} // namespace
} // namespace tw::madeforms

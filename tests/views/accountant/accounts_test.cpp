// The accountant's account names page through the real application: the 22 rows with what each
// account holds, its default and its current name; a save with its one history row per name that
// changed; a name a spreadsheet would run refused beside its box with nothing saved; a crafted
// post's line breaks made blanks; who may open it; and the link from Company Setup.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "output/accountant/accounts.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "web/request.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Flashes = std::vector<std::pair<std::string, std::string>>;
using History = std::vector<std::tuple<std::string, std::string, std::string>>;

// Builds a form post body from the pairs in the order given. Only the values are quoted, so a key
// must already be plain text, as "gl_0" is. An empty list gives an empty body.
std::string body_of(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

// The 22 boxes as the page shows them for a company with no names of its own.
Fields defaults_typed() {
    // The number in a box's name is the account's index in ACCOUNTS. The tests below write such
    // numbers out: gl_0 is wages, gl_4 fit, gl_19 cash and gl_20 reimburse. Reordering the array
    // therefore means changing them too.
    Fields out;
    for (std::size_t i = 0; i < accountant::ACCOUNTS.size(); ++i)
        out.emplace_back(fmt::format("gl_{}", i), accountant::ACCOUNTS[i].default_name);
    return out;
}

// Takes the fields by value and returns the changed copy, so calls can be nested to change several
// boxes. A key that isn't in the list changes nothing and reports nothing: a mistyped one would
// post plain defaults.
Fields with(Fields f, const std::string& key, const std::string& value) {
    for (auto& [k, v] : f)
        if (k == key)
            v = value;
    return f;
}

// The value of the page's box `field`, as the page escaped it.
std::string box(const std::string& body, const std::string& field) {
    // The closing quote is part of what is looked for, so "gl_1" doesn't stop at the box of
    // "gl_19".
    const auto at = body.find("name=\"" + field + "\"");
    if (at == std::string::npos)
        return "<no box>";
    // The search goes forward from the name, so the page has to write `name` before `value` in the
    // tag. The 7 steps over value=" itself.
    const auto value = body.find("value=\"", at) + 7;
    // The text ends at the next double quote. That works because a quote inside the value is
    // escaped on the page, and it is why callers compare with escaped(...).
    return body.substr(value, body.find('"', value) - value);
}

// The sentence shown beside the box `field`, or empty text.
std::string beside(const std::string& body, const std::string& field) {
    // The paragraph must follow the div's opening tag directly, so a div that is there but holds
    // no error counts as no sentence.
    const auto at = body.find("<div id=\"e_" + field + "\"><p class=\"field-error\">");
    if (at == std::string::npos)
        return "";
    // Looking from "field-error" on finds the end of the paragraph's tag. From `at` it would find
    // the end of the div's tag first and return markup along with the sentence.
    const auto start = body.find("\">", body.find("field-error", at)) + 2;
    return body.substr(start, body.find("</p>", start) - start);
}

// GoogleTest makes a new fixture object for each test, so SetUp gives each one its own pair of
// companies. The helpers open their own database connections and so read what was really saved,
// not what a request still holds.
class AccountNamesPage : public ::testing::Test {
protected:
    RealApp real;
    // `co` is the company the page works on. `other` has a name of its own for cash, so a test can
    // see whether a page or a save reaches across companies.
    std::int64_t co = 0, other = 0;
    Browser owner;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name) VALUES ('Acme Bakery')");
        other = real.insert(
            "INSERT INTO companies (name, gl_accounts) VALUES ('Other', '{\"cash\": \"Theirs\"}')");
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        owner = real.with_token(real.as("owner", "owner"), "token-for-the-account-names");
    }

    // The id must be that of an existing company, since the row is used without a check.
    std::string stored(std::int64_t id) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT gl_accounts FROM companies WHERE id = ?", {id})
            ->text("gl_accounts");
    }
    // Writes the column directly, past the checks of the page, so a test can also store text that
    // isn't valid JSON. It adds no history row, and it changes `co` only.
    void set_stored(const std::string& text) {
        real.insert("UPDATE companies SET gl_accounts = ? WHERE id = ?", {text, co});
    }
    // The company's history rows of the account names: field, old value, new value.
    History history() {
        auto c = db::connect(real.db_path);
        History out;
        // Ordered by id, the rows come back as they were written, so comparing the whole list
        // checks their order as well as their content.
        for (const auto& r :
             c.query("SELECT kind, entity, entity_id, field, old_value, new_value, note FROM "
                     "change_log WHERE company_id = ? ORDER BY id",
                     {co})) {
            // The query doesn't filter by kind or note, so every test that calls history() also
            // fails if the company has a history row of some other sort.
            EXPECT_EQ(r.text("kind"), "company");
            EXPECT_EQ(r.text("entity"), "company");
            EXPECT_EQ(r.integer("entity_id"), co);
            EXPECT_EQ(r.text("note"), "Accountant's account names");
            out.emplace_back(r.text("field"), r.text("old_value"), r.text("new_value"));
        }
        return out;
    }
};

} // namespace

TEST_F(AccountNamesPage, ShowsEveryAccountWithWhatItHoldsItsDefaultAndItsName) {
    // The name has quotes in it to test the escaping in the box. "bank" is the key of no account,
    // and the loop below shows that it disturbs nothing: the boxes other than cash still hold
    // their defaults.
    set_stored(R"({"cash": "1010 Operating \"Checking\"", "bank": "x"})");
    const auto page = owner.get("/accountant/accounts");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Accountant&#39;s account names"));
    std::size_t last = 0;
    for (std::size_t i = 0; i < accountant::ACCOUNTS.size(); ++i) {
        const auto& a = accountant::ACCOUNTS[i];
        const std::string field = fmt::format("gl_{}", i);
        SCOPED_TRACE(field);
        // The row's id uses the account's key while its box uses the index, so finding both in one
        // row ties the two together.
        const auto row = page.body.find(std::string("<tr id=\"gl-row-") + a.key + "\">");
        ASSERT_NE(row, std::string::npos);
        EXPECT_GT(row, last); // in the order of the accounts
        last = row;
        const auto end = page.body.find("</tr>", row);
        // Cut down to this one row, so that a label or name standing in another row can't satisfy
        // the checks.
        const std::string tr = page.body.substr(row, end - row);
        EXPECT_TRUE(has(tr, escaped(a.label)));
        EXPECT_TRUE(has(tr, escaped(a.default_name)));
        EXPECT_TRUE(has(tr, "name=\"" + field + "\""));
        EXPECT_TRUE(has(tr, "maxlength=\"120\""));
        EXPECT_EQ(box(page.body, field),
                  i == 19 ? escaped("1010 Operating \"Checking\"") : escaped(a.default_name));
    }
    EXPECT_FALSE(has(page.body, "Theirs")); // another company's names are not this one's
    EXPECT_FALSE(has(page.body, "<p class=\"field-error\">"));
}

TEST_F(AccountNamesPage, ASaveStoresOnlyTheChangedNamesAndWritesOneHistoryRowForEach) {
    // Two boxes are named here, but gl_0 gets the name it already has by default. Only cash
    // changes, and the blanks around its new name are trimmed.
    auto r = owner.post("/accountant/accounts",
                        body_of(with(with(defaults_typed(), "gl_19", "  Operating Checking "),
                                     "gl_0", "Payroll Expenses:Wages")));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/accountant/accounts");
    EXPECT_EQ(real.flashes(owner), (Flashes{{"Account names saved.", "success"}}));
    EXPECT_EQ(stored(co), R"({"cash": "Operating Checking"})");
    EXPECT_EQ(stored(other), R"({"cash": "Theirs"})");
    // Nothing was stored for cash before, so the old value in the history is the default name and
    // not empty text.
    EXPECT_EQ(history(), (History{{"cash", "Payroll Checking", "Operating Checking"}}));
    // The page shows the saved name, and the flash only once.
    const auto page = owner.get("/accountant/accounts");
    EXPECT_EQ(box(page.body, "gl_19"), "Operating Checking");
    EXPECT_TRUE(real.flashes(owner).empty());

    // The same again changes nothing and writes no row.
    owner.post("/accountant/accounts",
               body_of(with(defaults_typed(), "gl_19", "Operating Checking")));
    EXPECT_EQ(history().size(), 1u);

    // Back to the default, by an empty box: a row whose new value is the default name; and a
    // second account renamed at the same time.
    owner.post("/accountant/accounts",
               body_of(with(with(defaults_typed(), "gl_19", ""), "gl_4", "2100 Federal")));
    // A name equal to the default isn't stored: cash leaves the JSON altogether.
    EXPECT_EQ(stored(co), R"({"fit": "2100 Federal"})");
    // One save with two changes writes its rows in the order of the accounts, so fit (4) comes
    // before cash (19).
    EXPECT_EQ(history(),
              (History{{"cash", "Payroll Checking", "Operating Checking"},
                       {"fit", "Payroll Liabilities:Federal Withholding", "2100 Federal"},
                       {"cash", "Operating Checking", "Payroll Checking"}}));

    // A post without the boxes puts every account back to its default.
    owner.post("/accountant/accounts", "");
    // With no names left the column holds empty text, not "{}".
    EXPECT_EQ(stored(co), "");
    // Only fit still had a name of its own, so this post adds one row to the three before it.
    EXPECT_EQ(history().size(), 4u);
}

TEST_F(AccountNamesPage, ANameASpreadsheetWouldRunIsRefusedBesideItsBoxAndNothingIsSaved) {
    set_stored(R"({"cash": "Operating Checking"})");
    // One good name and one bad name in the same post: the good one must not be saved alone.
    const Fields typed =
        with(with(defaults_typed(), "gl_19", "New Checking"), "gl_3", "=HYPERLINK(\"x\")");
    const auto r = owner.post("/accountant/accounts", body_of(typed));
    // A refused save answers with the page itself instead of a redirect, which is how the typed
    // names can still be in the boxes.
    ASSERT_EQ(r.status, 200);
    const std::string sentence =
        "The name for \"Charged tips paid out (tips payable)\" can't start "
        "with \"=\", \"+\", \"-\" or \"@\": a spreadsheet would read it "
        "as a formula.";
    EXPECT_EQ(beside(r.body, "gl_3"), escaped(sentence));
    // Ties the box to the div with the sentence, so a screen reader reads the two together.
    EXPECT_TRUE(has(r.body, "aria-describedby=\"e_gl_3\""));
    EXPECT_EQ(beside(r.body, "gl_19"), "");
    // What was typed stays in the boxes, to be put right.
    EXPECT_EQ(box(r.body, "gl_3"), escaped("=HYPERLINK(\"x\")"));
    EXPECT_EQ(box(r.body, "gl_19"), "New Checking");
    EXPECT_EQ(stored(co), R"({"cash": "Operating Checking"})");
    EXPECT_TRUE(history().empty());
}

TEST_F(AccountNamesPage, ADamagedStoredValueShowsTheDefaultsAndTheNextSaveReplacesIt) {
    // The JSON breaks off inside a string, so no name can be read from it.
    set_stored("{\"cash\": \"Operating");
    const auto page = owner.get("/accountant/accounts");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(box(page.body, "gl_19"), "Payroll Checking");
    owner.post("/accountant/accounts", body_of(with(defaults_typed(), "gl_20", "Mileage")));
    EXPECT_EQ(stored(co), R"({"reimburse": "Mileage"})");
    // Cash gets no row: its damaged value counted as the default, and the default is what was
    // posted.
    EXPECT_EQ(history(), (History{{"reimburse", "Employee Expense Reimbursements", "Mileage"}}));
}

TEST_F(AccountNamesPage, LineBreaksOfACraftedPostBecomeBlanks) {
    // Each control character becomes one blank and runs aren't shortened, so "\r\n" leaves two
    // blanks. In the second name the tab also ends the \x01 escape; an A right after it would be
    // read as one more hex digit.
    owner.post("/accountant/accounts", body_of(with(with(defaults_typed(), "gl_0", "Wages\r\nX"),
                                                    "gl_19", std::string("Bank\x01\tA"))));
    EXPECT_EQ(stored(co), R"({"wages": "Wages  X", "cash": "Bank  A"})");
    EXPECT_EQ(history(), (History{{"wages", "Payroll Expenses:Wages", "Wages  X"},
                                  {"cash", "Payroll Checking", "Bank  A"}}));
}

TEST_F(AccountNamesPage, OnlyTheOwnerAndThePayrollRoleOpenOrChangeIt) {
    for (const std::string role : {"payroll", "supervisor", "employee"}) {
        SCOPED_TRACE(role);
        const bool opens = role == "payroll";
        real.add_person("user-" + role, role, "a long enough password 1", false);
        Browser b = real.with_token(real.as("user-" + role, role), "token-" + role);
        EXPECT_EQ(b.get("/accountant/accounts").status, opens ? 200 : 302);
        // Posted even when the page was refused, because the save has to be refused on its own
        // account.
        b.post("/accountant/accounts", body_of(with(defaults_typed(), "gl_19", "By " + role)));
        EXPECT_EQ(stored(co), opens ? "{\"cash\": \"By payroll\"}" : "");
        // Cleared for the next role, which would otherwise find the name saved by payroll and
        // fail.
        set_stored("");
    }
    // Signs in the person added in the loop above, in a new browser, to look at the message that a
    // refusal leaves.
    Browser supervisor = real.with_token(real.as("user-supervisor", "supervisor"), "t");
    supervisor.get("/accountant/accounts");
    const auto said = real.flashes(supervisor);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].second, "warning");
    EXPECT_TRUE(has(said[0].first, "can't open that page.")) << said[0].first;
}

TEST_F(AccountNamesPage, WithoutACompanyItSendsToTheCompanyList) {
    {
        // The block closes this connection before the page is asked for, and the commit makes the
        // deletions visible to the application's own connection.
        auto c = db::connect(real.db_path);
        c.execute("DELETE FROM companies");
        // SetUp pointed this setting at the company just deleted, so it goes too.
        c.execute("DELETE FROM app_settings WHERE key = ?", {setting_keys::CURRENT_COMPANY_ID});
        c.commit();
    }
    const auto r = owner.get("/accountant/accounts");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(owner), (Flashes{{"Create a company first.", "warning"}}));
}

TEST_F(AccountNamesPage, CompanySetupLinksToIt) {
    const auto page = owner.get("/company/settings");
    ASSERT_EQ(page.status, 200);
    // On failure only the first 4000 characters of the page are printed, to keep the log readable.
    EXPECT_TRUE(has(page.body, "<a href=\"/accountant/accounts\" id=\"accountant-accounts\">"
                               "Accountant&#39;s account names</a>"))
        << page.body.substr(0, 4000);
}

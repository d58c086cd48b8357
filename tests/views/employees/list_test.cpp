// The employee list (search, status, sorting, paging, nothing secret on the page) and the finder
// (by number or clock ID, name or SSN last 4; literal patterns; at most 50, active first).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "cards.hpp"
#include "views/employees/list.hpp"
#include "web/help_text.hpp"
#include "web/templates.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace fs = std::filesystem;

namespace {

using Ids = std::vector<std::int64_t>;

// Each test runs on its own app with two companies and a signed-in owner. add() writes rows
// straight to the database, while list() and find() read them back through real requests, so the
// tests cover the route, the query and the page together. Acme is the company whose employees are
// expected back. Zenith gets rows that would match a search, to show that they stay out of the
// results.
class EmployeeList : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0;
    Browser b;

    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name) VALUES ('Acme')");
        zenith = real.insert("INSERT INTO companies (name) VALUES ('Zenith')");
        web::Blueprint emp("employees", "/employees");
        // The route is added only when the router has no endpoint of this name, so an app that
        // already has an edit page keeps its own. The blueprint is registered either way, without
        // routes in that case.
        if (!real.app->router.has_endpoint("employees.edit_employee"))
            emp.route("/<int:emp_id>", {"GET"}, "edit_employee", [](web::Request& rq) {
                return rq.render("message.html", {{"heading", "Employee"}});
            });
        real.app->register_blueprint(emp);
        b = real.as("owner", "owner");
    }

    // Goes around the employee form, so a test can store what it needs as it stands, such as a
    // number with spaces around it or a last 4 without a full SSN. A company of 0 means acme.
    // Returns the new row's id, which the tests compare with the ids on the page.
    std::int64_t add(const std::string& first, const std::string& last,
                     const std::string& number = "", int active = 1, const std::string& clock = "",
                     const std::string& last4 = "", std::int64_t company = 0) {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, "
            "employee_number, active, timeclock_id, ssn_last4) VALUES "
            "(?, ?, ?, ?, ?, ?, ?)",
            {company ? company : acme, first, last, number, std::int64_t{active}, clock, last4});
    }

    // The employees a list page shows, in its order.
    static Ids rows(const std::string& body) {
        // Ids come out in the order the page draws them, so comparing with an expected list checks
        // the sorting as well as who is shown. A row drawn twice would give its id twice and fail
        // the comparison.
        static const std::regex row(R"re(data-emp-id="(\d+)")re");
        Ids out;
        for (std::sregex_iterator it(body.begin(), body.end(), row), end; it != end; ++it)
            out.push_back(std::stoll((*it)[1].str()));
        return out;
    }
    Ids list(const std::string& query) {
        auto r = b.get("/employees/" + query);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. The query is printed to tell which case failed.
        EXPECT_EQ(r.status, 200) << query;
        return rows(r.body);
    }

    // The finder's answer: its status and the match ids, or its error.
    struct Found {
        int status = 0;
        Ids ids;
        std::string error;
        std::string body;
    };
    // Checks on each call, refusals included, that the answer may not be cached. The body has to
    // be JSON holding either "error" or "matches": anything else throws and fails the test, so a
    // request expected to end in an error page must use b.get instead.
    Found find(const std::string& query) {
        auto r = b.get("/employees/find?" + query);
        EXPECT_EQ(r.header("Cache-Control"), "no-store") << query;
        Found f{r.status, {}, "", r.body};
        const auto j = nlohmann::json::parse(r.body);
        if (j.contains("error"))
            f.error = j["error"];
        else
            for (const auto& m : j.at("matches"))
                f.ids.push_back(m.at("id"));
        return f;
    }
};

TEST_F(EmployeeList, PagesOfTwentyFive) {
    Ids all;
    // The two-digit padding makes name order equal to insertion order. Without it "Lee10" would
    // sort before "Lee2" and the expected pages could not be cut straight from this list.
    for (int i = 0; i < 26; ++i)
        all.push_back(add("Pat", "Lee" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
    struct Case {
        std::string query;
        Ids shown;
        std::string page_of;
    };
    // 26 employees at 25 to a page leave exactly one, all[25], for page 2.
    const Ids first25(all.begin(), all.begin() + 25);
    // A page that is not a number, or is below 1, falls back to page 1. The largest signed 64-bit
    // number is tried because multiplying it by the page size no longer fits in 64 bits; it must
    // still answer with an empty page. A search without matches counts as one page, not zero.
    const std::vector<Case> cases = {
        {"", first25, "Page 1 of 2"},
        {"?page=2", {all[25]}, "Page 2 of 2"},
        {"?page=abc", first25, "Page 1 of 2"},
        {"?page=0", first25, "Page 1 of 2"},
        {"?page=-3", first25, "Page 1 of 2"},
        // past the last page: no rows, the page asked for kept
        {"?page=9", {}, "Page 9 of 2"},
        {"?page=9223372036854775807", {}, "Page 9223372036854775807 of 2"},
        {"?q=nobody", {}, "Page 1 of 1"},
    };
    for (const auto& c : cases) {
        auto r = b.get("/employees/" + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(rows(r.body), c.shown) << c.query;
        EXPECT_TRUE(has(r.body, c.page_of)) << c.query;
    }
    // The count covers all the matches, not just the 25 rows drawn.
    EXPECT_TRUE(has(b.get("/employees/").body, "26 found"));
    // from past the last page the way back leads to the last page
    EXPECT_TRUE(has(b.get("/employees/?page=9").body, "page=2\">Previous page"));
    EXPECT_FALSE(has(b.get("/employees/?page=2").body, "Next page"));
    EXPECT_TRUE(has(b.get("/employees/?q=nobody").body, "0 found"));
}

TEST_F(EmployeeList, SearchAndStatus) {
    const auto twelve = add("Ann", "Able", "12");
    // The spaces are stored as given, so the cases show that a number is compared without them.
    const auto spaced = add("Bob", "Baker", " 12 ");
    const auto smith = add("Sam", "Goldsmith", "", 1, "", "6789");
    const auto gone = add("Old", "Smith", "", 0, "", "6789");
    const auto digits = add("Kid", "6789x");
    const auto one = add("X", "Y");
    // This row fits the searches for 12, smith and 6789 but belongs to the other company. Its id
    // is not kept because no case may return it.
    add("Zed", "Smith", "12", 1, "", "6789", zenith);
    struct Case {
        std::string query;
        Ids shown;
    };
    // Without a status only active employees are listed, while an empty status means all of them.
    // %23 is "#", and leading ones are dropped, so "##12" searches for 12. "6789" finds one
    // employee by last name and another by last 4, but a full nine-digit SSN finds nobody. In "sam
    // gold" each word matches part of the name, and extra spaces and case make no difference. Rows
    // come in last name order, where "6789x" precedes "Able".
    const std::vector<Case> cases = {
        {"?q=%2312", {twelve, spaced}},
        {"?q=12", {twelve, spaced}},
        {"?q=%23%2312", {twelve, spaced}},
        {"?q=6789", {digits, smith}},
        {"?q=123-45-6789", {}},
        {"?q=123456789", {}},
        {"?q=smith", {smith}},
        {"?q=smith&status=inactive", {gone}},
        {"?q=smith&status=all", {smith, gone}},
        {"?q=smith&status=", {smith, gone}},
        {"?q=sam%20gold", {smith}},
        {"?q=%20%20SAM%20%20%20", {smith}},
        // the list's search takes "_" as the pattern's one-character wildcard
        {"?q=_", {digits, twelve, spaced, smith, one}},
        {"?status=inactive", {gone}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list(c.query), c.shown) << c.query;
}

TEST_F(EmployeeList, SortByNumberPutsBlanksLast) {
    const auto ten = add("A", "Ten", "10");
    const auto nine = add("B", "Nine", "9");
    const auto a1 = add("C", "Aone", "A1");
    const auto blank = add("D", "Blank", "");
    const auto spaces = add("E", "Spaces", "   ");
    // 9 comes before 10, which a plain text comparison would reverse. A1, which has no leading
    // digits, comes ahead of both. An empty number and one of only spaces count as equally blank,
    // so those two fall back to name order.
    EXPECT_EQ(list("?sort=number"), (Ids{a1, nine, ten, blank, spaces}));
    EXPECT_TRUE(has(b.get("/employees/?sort=number").body, "<td class=\"numbers\">A1</td>"));
    EXPECT_EQ(list("?sort=name"), (Ids{a1, blank, nine, spaces, ten}));
    // The sort key is case-sensitive: "Number" is not recognized and gives the name order.
    EXPECT_EQ(list("?sort=Number"), (Ids{a1, blank, nine, spaces, ten}));
}

// The heading depends on the whole company's employees, not on the rows drawn, so it does not come
// and go with the status filter.
TEST_F(EmployeeList, NumberColumnWhenAnyEmployeeHasANumber) {
    add("Ann", "Able");
    EXPECT_FALSE(has(b.get("/employees/").body, "Employee #"));
    // the only number belongs to someone inactive, and the list shows active employees
    add("Old", "Timer", "77", 0);
    EXPECT_TRUE(has(b.get("/employees/").body, "Employee #"));
}

TEST_F(EmployeeList, ThePageHoldsNoFullSsn) {
    const auto ann = add("Ann", "Able", "", 1, "", "6789");
    {
        // The block closes this connection before the page is asked for, and the commit is what
        // lets the app's own connection see the sealed SSN.
        auto c = db::connect(real.db_path);
        c.execute("UPDATE employees SET ssn=? WHERE id=?",
                  {fieldcrypt::seal(c, std::string("123-45-6789")), ann});
        c.commit();
    }
    const auto page = b.get("/employees/").body;
    // Three bullets and the stored last 4 are all the page shows of the number.
    EXPECT_TRUE(has(page, "\u2022\u2022\u20226789"));
    // The dashed and undashed spellings are checked separately, since either could appear without
    // the other.
    EXPECT_FALSE(has(page, "123-45"));
    EXPECT_FALSE(has(page, "123456789"));
    EXPECT_FALSE(has(page, "fv1:"));
    // The closing quote pins the end of the link, so that id 1 would not be satisfied by a link to
    // 12.
    EXPECT_TRUE(has(page, "/employees/" + std::to_string(ann) + "\""));
}

TEST_F(EmployeeList, FinderByNumberNameOrLastFour) {
    const auto a12 = add("Ann", "Able", "A12");
    const auto clock = add("Cy", "Clock", "", 1, "a1");
    const auto ba1 = add("Bea", "Bee", "BA1");
    const auto pct = add("Per", "Cent", "5%x");
    const auto fifty = add("Fif", "Ty", "51");
    const auto john = add("John", "Smith", "", 1, "", "6789");
    const auto gold = add("Gil", "Goldsmith");
    const auto under = add("Al", "A_bc");
    const auto plain = add("Al", "Axbc");
    const auto al = add("A", "l");
    // Would match the searches by number, clock ID, name and last 4, but sits in the other
    // company, so it must appear in no answer.
    add("John", "Smith", "A1", 1, "a1", "6789", zenith);
    (void)ba1, (void)fifty, (void)gold, (void)plain, (void)al;
    struct Case {
        std::string query;
        int status;
        Ids ids;
        std::string error;
    };
    const std::string too_short = "Type at least 3 letters of the name.";
    const std::string ssn = "Type the last 4 digits of the Social Security number.";
    // An id is trimmed, ignores case and matches from the start of the number or clock ID: "a1"
    // finds A12 and clock a1 but not BA1. When both are sent, id wins over q. Names also match
    // from the start, so "smith" leaves out Goldsmith. "A l" passes the three-character minimum
    // because the space counts, while "Al" does not. Any digit turns q into an SSN search, which
    // takes exactly four digits. "%" and "_" are literal here, so "5%" does not find 51.
    const std::vector<Case> cases = {
        {"id=%20a1%20", 200, {a12, clock}, ""},
        {"id=5%25", 200, {pct}, ""},
        {"id=A12&q=smith", 200, {a12}, ""},
        {"q=Al", 400, {}, too_short},
        {"q=%20Al%20", 400, {}, too_short},
        {"q=", 400, {}, too_short},
        {"", 400, {}, too_short},
        {"q=A%20l", 200, {al}, ""},
        {"q=A%20%20%20%20l", 200, {al}, ""},
        {"q=123-45-6789", 400, {}, ssn},
        {"q=12a4", 400, {}, ssn},
        {"q=678", 400, {}, ssn},
        {"q=6789", 200, {john}, ""},
        {"q=smith", 200, {john}, ""},
        {"q=Smith,%20jo", 200, {john}, ""},
        {"q=smith%20jo", 200, {john}, ""},
        {"q=john%20s", 200, {john}, ""},
        {"q=a_b", 200, {under}, ""},
    };
    for (const auto& c : cases) {
        const auto f = find(c.query);
        EXPECT_EQ(f.status, c.status) << c.query;
        EXPECT_EQ(f.ids, c.ids) << c.query;
        EXPECT_EQ(f.error, c.error) << c.query;
    }
    // names and ids only: no SSN digit in the answer
    const auto f = find("q=6789");
    // Looks at the raw text, so the digits would be noticed under any key. The exact comparison
    // that follows also fails if the answer gains another field.
    EXPECT_FALSE(has(f.body, "6789"));
    EXPECT_EQ(nlohmann::json::parse(f.body), (nlohmann::json{{"matches",
                                                              {{{"id", john},
                                                                {"first", "John"},
                                                                {"last", "Smith"},
                                                                {"num", ""},
                                                                {"clock", ""},
                                                                {"active", true}}}}}));
}

TEST_F(EmployeeList, FinderAnswersFiftyActiveFirst) {
    // The inactive ones are added first and "Moore" sorts before "Morris", so neither insertion
    // order nor name order could put the active ones in front by accident.
    Ids inactive, active;
    for (int i = 0; i < 30; ++i)
        inactive.push_back(add("Pat", "Moore" + std::to_string(10 + i), "", 0));
    for (int i = 0; i < 30; ++i)
        active.push_back(add("Pat", "Morris" + std::to_string(10 + i)));
    const auto f = find("q=pat");
    // Has to be fatal: the iterator arithmetic below would run past the end of a shorter answer.
    ASSERT_EQ(f.ids.size(), 50u);
    EXPECT_EQ(Ids(f.ids.begin(), f.ids.begin() + 30), active);
    // 50 places less 30 active leave 20, filled by the first 20 inactive employees in name order.
    EXPECT_EQ(Ids(f.ids.begin() + 30, f.ids.end()), Ids(inactive.begin(), inactive.begin() + 20));
}

TEST_F(EmployeeList, WhatIsTypedInTheFinderNeverReachesTheLog) {
    const auto quill = add("Quillanthe", "Marrowby", "QX771", 1, "", "4821");
    // Both the typed and the lowercased spellings are listed, since a search may fold case before
    // a value gets written anywhere. "48213" is a refused search, which must leave no more trace
    // than an answered one.
    const std::vector<std::string> needles = {"Quillanthe", "quillanthe", "Marrowby", "marrowby",
                                              "QX771",      "qx771",      "48213"};
    const fs::path error_log = real.dir.path() / "data" / "error_log.txt";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(find("q=Quillanthe").ids, Ids{quill});
    EXPECT_EQ(find("q=marrowby%2C%20quill").ids, Ids{quill});
    EXPECT_EQ(find("id=QX771").ids, Ids{quill});
    EXPECT_EQ(find("q=48213").status, 400);
    // A finder that fails is reported in the error log, still without what was typed.
    real.insert("ALTER TABLE employees RENAME TO employees_away");
    // Sends both parameters, so the failing request carries a name and a number at once. It uses
    // b.get because find() expects JSON.
    const auto failed = b.get("/employees/find?q=Quillanthe&id=QX771");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed.status, 500);
    std::ifstream in(error_log);
    const std::string logged((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Proves that the failure really was logged. With a missing or empty file the searches below
    // would find nothing and pass without showing anything.
    EXPECT_TRUE(has(logged, "GET /employees/find")) << logged;
    for (const auto& n : needles) {
        EXPECT_FALSE(has(out, n)) << n << " in the output:\n" << out;
        EXPECT_FALSE(has(err, n)) << n << " in the error output:\n" << err;
        EXPECT_FALSE(has(logged, n)) << n << " in the error log:\n" << logged;
        EXPECT_FALSE(has(failed.body, n)) << n << " on the error page";
    }
}

TEST_F(EmployeeList, WithoutACompany) {
    {
        // SetUp has already made two companies and signed the owner in, so they are removed here
        // and the same session goes on without one.
        auto c = db::connect(real.db_path);
        c.execute("DELETE FROM companies");
        c.commit();
    }
    auto r = b.get("/employees/");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b), (Flashes{{"Create a company first.", "warning"}}));
    // The page redirects with a message, but the finder answers a script, so it reports the same
    // situation as a JSON error with status 400.
    const auto f = find("q=smith");
    EXPECT_EQ(f.status, 400);
    EXPECT_EQ(f.error, "Open a company first.");
    // one employee's routes answer not found, never fail
    EXPECT_EQ(b.get("/employees/1/w2-consent-form.pdf").status, 404);
}

TEST_F(EmployeeList, OnlyTheOwnerAndPayrollMayOpenIt) {
    add("Ann", "Able");
    real.add_person("pam", "payroll", "pam's password 1", false);
    real.add_person("sue", "supervisor", "sue's password 1", false);
    real.add_person("eve", "employee", "eve's password 1", false);
    // The first pair is spelled out so that the list's element type can be deduced; the braces
    // after it convert to that type.
    for (const auto& [user, role] : {std::pair{"owner", "owner"}, {"pam", "payroll"}}) {
        auto br = real.as(user, role);
        EXPECT_EQ(br.get("/employees/").status, 200) << role;
        EXPECT_EQ(br.get("/employees/find?q=ann").status, 200) << role;
    }
    for (const auto& [user, role] : {std::pair{"sue", "supervisor"}, {"eve", "employee"}}) {
        auto br = real.as(user, role);
        auto r = br.get("/employees/");
        // Any answer but 200 will do, whether a redirect or a refusal. The body is checked too,
        // since a refusal could still carry the list.
        EXPECT_NE(r.status, 200) << role;
        EXPECT_FALSE(has(r.body, "Able")) << role;
        EXPECT_FALSE(has(br.get("/employees/find?q=ann").body, "Able")) << role;
    }
}

TEST_F(EmployeeList, TheFindBoxScriptAsksTheFinder) {
    httplib::Request raw;
    raw.method = "GET";
    raw.path = "/";
    // The request is built by hand, without a browser or a session, because only the context
    // function and the partial are under test.
    web::Request rq(*real.app, raw);
    const auto view = views::employees_list::find_context(rq);
    const std::string page =
        web::render_text(web::with_partials(*real.app, "{{> _empfind_script.html}}"), view);
    EXPECT_TRUE(has(page, "var url = '/employees/find';"));
    // A leftover "{{" would mean a tag that was never filled in.
    EXPECT_FALSE(has(page, "{{"));
    // a page that gives no finder address draws no script
    EXPECT_FALSE(has(web::render_text(web::with_partials(*real.app, "{{> _empfind_script.html}}"),
                                      nlohmann::ordered_json::object()),
                     "<script"));
}

} // namespace

namespace {

TEST_F(EmployeeList, TheSearchBoxesCarryTheirHelp) {
    const auto page = b.get("/employees/").body;
    EXPECT_TRUE(has(page, "Part of a first or last name, an employee number (with or without #)"));
    EXPECT_TRUE(has(page, "Which employees the list shows"));
    for (const std::string name : {"w2_consent_date", "w2_consent_how"}) {
        const auto found = help_text::lookup(name, "employee");
        // Fatal because the result is dereferenced on the next lines.
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->first, name);
        EXPECT_EQ(found->second->anchor, "w2-email");
        EXPECT_FALSE(found->second->text.starts_with("Explained in the User's Manual")) << name;
    }
}

} // namespace

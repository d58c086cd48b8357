// Every page reads what it shows in a few passes, never once per payroll, person or return: each
// GET page of the route table is asked for in three companies of one data file, 10 people with 2
// finished payrolls, 10 people with a year of 26, and 500 people with 2, and the statements it
// runs are counted. A page whose count grows with the payrolls or the people fails, naming its
// counts and the statements it ran more often. A page listing people runs the same statements for
// a page of 500 as for 10.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/setup.hpp"
#include "output/figures/record.hpp"
#include "store/statement_count.hpp"
#include "support/real_app.hpp"
#include "support/statements.hpp"
#include "web/session.hpp"

namespace tw {
namespace {

using testing_frame::Browser;
using testing_views::RealApp;

// How many more statements a page may run for the larger company: a fixed few (a section drawn
// only when it has rows), never one a payroll or a person.
constexpr std::size_t SLACK = 3;

// The parts of an address the companies below don't give, and what they stand for. A page whose
// address takes one is counted at an address the three companies' pages all draw a link to (a tax
// payment's period, a tax table), else left out and listed with the reason. A part neither given
// nor listed here fails the test, so a page added later is either counted or listed.
const std::map<std::string, std::string> NOT_GIVEN = {
    {"adj_id", "a leave adjustment: the companies have none"},
    {"bank_id", "a tax-payment bank: the companies have none"},
    {"check_id", "a check's action: posts only"},
    {"cid", "a correction or a contractor: the companies have none"},
    {"ded_id", "a deduction: the companies have none"},
    {"file_id", "a bank file: the companies have none"},
    {"funding_id", "a funding transfer: the companies have none"},
    {"gid", "a garnishment: the companies have none"},
    {"idx", "an uploaded file's row: the companies have none"},
    {"iid", "a time clock import: the companies have none"},
    {"lid", "a stored overpayment letter: the companies have none"},
    {"mid", "a saved earlier-pay import: the companies have none"},
    {"oid", "a self-employed owner: the companies have none"},
    {"pid", "a certified project: the companies have none"},
    {"rid", "a time-off request: the companies have none"},
    {"row_id", "an uploaded file's row: the companies have none"},
    {"table_id", "a tax table: no page of the companies links to one"},
    {"action", "an action: posts only"},
    {"agency", "an owner's estimated-tax agency: the companies have no owner"},
    {"file", "an uploaded file: the companies have none"},
    {"key", "a tax payment's period: no page of the companies links to one"},
    {"name", "a picture of the manual: no data read"},
    {"username", "a user: the program's, the same for every company"},
    {"eid", "a time clock import's row: posts only"},
    {"kind", "a tax payment's kind: no page of the companies links to one"},
};

// What a page's query gives for it to make what it makes rather than refuse it, each asked for
// answers 200 in every company: the EFW2 file takes the submitter's details typed beside its
// button.
const std::map<std::string, std::string> QUERY_OF = {
    {"reports.efw2_file", "year=2026&bso_user_id=ABCD1234&efw2_contact_name=Pat+Doe&"
                          "efw2_contact_phone=5175551234&efw2_contact_email=pat%40example.com"},
};

// The pages that end the sign-in or the program, or stand for no page: not asked for.
const std::set<std::string> NOT_ASKED = {"static", "auth.logout", "auth.quit_app"};

struct Company {
    std::string name;
    int people = 0, payrolls = 0;
    std::int64_t id = 0, employee = 0, run = 0, line = 0;
    Browser owner, staff; // the owner, and the first person signed in to their own pages
    Company(std::string named, int people_of, int payrolls_of)
        : name(std::move(named)), people(people_of), payrolls(payrolls_of) {}
};

// Biweekly payrolls of 2026, the k-th (0 to 25) paid on Friday January 2 plus k fortnights for
// the two weeks ending the Sunday before; a company of two has the last two.
void add_payroll(db::Connection& c, Company& co, int k) {
    const auto start = dates::parse_date("2025-12-15") + std::chrono::days(14 * k);
    engine::NewRun r;
    r.company_id = co.id;
    r.period_start = dates::iso(start);
    r.period_end = dates::iso(start + std::chrono::days(13));
    r.pay_date = dates::iso(start + std::chrono::days(18));
    r.defaults_hours = 40;
    co.run = engine::create_run(c, r);
    engine::compute_run(c, co.run);
    engine::finalize_run(c, co.run);
}

Browser in_company(RealApp& a, Browser b, std::int64_t company) {
    auto s = b.session();
    s[web::session_keys::COMPANY_ID] = std::to_string(company);
    b.cookie = web::session_cookie::encode(s, a.app->secret_key);
    return b;
}

void seed(RealApp& a, Company& co) {
    co.id = a.insert("INSERT INTO companies (name, pay_frequency, paid_before_app, state, ein) "
                     "VALUES (?, 'biweekly', 'no', 'MI', ?)",
                     {co.name, fmt::format("38-{:07d}", 1000000 + co.people + co.payrolls)});
    {
        auto c = db::connect(a.db_path);
        for (int i = 0; i < co.people; ++i) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, pay_type, "
                      "hourly_rate, hire_date, active, filing_status, state, address, city, zip) "
                      "VALUES (?, 'Pat', ?, ?, 'hourly', 21.5, '2020-01-06', 1, 'single', 'MI', "
                      "'1 Main St', 'Lansing', '48933')",
                      // In letters only, as SSA's e-file holds a name: the EFW2 file is made.
                      {co.id,
                       fmt::format("Worker{}{}{}", char('a' + i / 100 % 26),
                                   char('a' + i / 10 % 10), char('a' + i % 10)),
                       fmt::format("3{:02d}-45-{:04d}", co.payrolls, i + 1)});
            if (i == 0)
                co.employee = c.last_insert_rowid();
        }
        c.commit();
        for (int k = 26 - co.payrolls; k < 26; ++k)
            add_payroll(c, co, k);
        co.line = c.query_one("SELECT id FROM pay_lines WHERE run_id = ? AND employee_id = ?",
                              {co.run, co.employee})
                      ->integer("id");
    }
    const std::string user = "staff" + std::to_string(co.id);
    a.insert("INSERT INTO app_users (username, role, employee_id) VALUES (?, 'employee', ?)",
             {user, co.employee});
    co.owner = in_company(a, a.as(), co.id);
    co.staff = a.as(user, "employee");
}

// One data file for every test of the program, seeded once: the payrolls are made by the engine.
struct Data {
    const clock::testing::Scope on_day{"2026-12-21T10:00:00", true};
    RealApp a;
    Company few{"Few and Fresh", 10, 2}, year{"A Year Of Ten", 10, 26},
        many{"Five Hundred", 500, 2};
    Data() {
        for (Company* co : {&few, &year, &many})
            seed(a, *co);
    }
};

std::unique_ptr<Data>& data() {
    static std::unique_ptr<Data> d;
    return d;
}

// The value the companies give a part of a page's address; nothing when it is no part they give.
std::optional<std::string> given(const Company& co, const std::string& part) {
    if (part == "emp_id")
        return std::to_string(co.employee);
    if (part == "run_id")
        return std::to_string(co.run);
    if (part == "line_id")
        return std::to_string(co.line);
    if (part == "year")
        return "2026";
    if (part == "q")
        return "4";
    return std::nullopt;
}

struct Page {
    std::string label;              // the endpoint, with the report's kind
    std::string endpoint;           // as the route table names it
    std::vector<std::string> parts; // of its address, each given by the company
    nlohmann::ordered_json fixed = nlohmann::ordered_json::object(); // the same in every company
    std::string query;
    std::string href; // an address found among the pages' links, when the parts can't be given
};

// Every page of the route table a GET opens, with the parts of its address the companies give;
// `skipped` gets the others with the reason, `unknown` those taking a part nobody listed.
std::vector<Page> pages(const web::Application& app, std::map<std::string, std::string>& skipped,
                        std::set<std::string>& unknown) {
    std::set<std::string> names;
    for (const auto& [part, why] : NOT_GIVEN)
        names.insert(part);
    for (const char* part : {"emp_id", "run_id", "line_id", "year", "q"})
        names.insert(part);
    std::vector<Page> out;
    for (const std::string& endpoint : app.router.endpoints()) {
        if (NOT_ASKED.count(endpoint))
            continue;
        // Which parts the address takes: every name given, those it doesn't take fall to the
        // query.
        nlohmann::ordered_json all = nlohmann::ordered_json::object();
        for (const auto& n : names)
            all[n] = "7";
        std::string built;
        try {
            built = app.router.build(endpoint, all);
        } catch (const std::invalid_argument&) {
            unknown.insert(endpoint);
            continue;
        }
        const auto at = built.find('?');
        const std::string path = built.substr(0, at);
        const std::string query = at == std::string::npos ? "" : "&" + built.substr(at + 1);
        // A POST-only address is no page.
        const web::Match m = app.router.match(web::url_unquote(path), "GET");
        if (!m.rule || m.error != 0 || m.rule->endpoint != endpoint)
            continue;
        std::vector<std::string> parts;
        for (const auto& n : names)
            if (query.find("&" + web::url_quote(n) + "=") == std::string::npos)
                parts.push_back(n);
        if (endpoint == "reports.view") {
            for (const auto& k : reports::REPORTS)
                out.push_back({"reports.view " + std::string(k.key),
                               endpoint,
                               {},
                               {{"kind", std::string(k.key)}},
                               "year=2026&quarter=4&month=12",
                               ""});
            continue;
        }
        const auto not_given = std::find_if(parts.begin(), parts.end(),
                                            [](const auto& p) { return NOT_GIVEN.count(p); });
        if (not_given != parts.end()) {
            skipped[endpoint] = *not_given + ": " + NOT_GIVEN.at(*not_given);
            continue;
        }
        const auto query_of = QUERY_OF.find(endpoint);
        out.push_back({endpoint, endpoint, parts, nlohmann::ordered_json::object(),
                       query_of == QUERY_OF.end() ? "" : query_of->second, ""});
    }
    return out;
}

struct Counted {
    int status = 0;
    std::vector<std::string> statements;
    std::string body; // a page's text, for the links it draws
};

// The statements the page runs for the company, the fewest of `asks` (the first may fill a cache
// the program keeps).
Counted count(RealApp& a, Company& co, const Page& page, int asks) {
    nlohmann::ordered_json values = page.fixed;
    for (const auto& part : page.parts)
        values[part] = *given(co, part);
    std::string href = page.href.empty() ? a.app->router.build(page.endpoint, values) : page.href;
    if (!page.query.empty())
        href += (href.find('?') == std::string::npos ? "?" : "&") + page.query;
    // My pay's pages are an employee's own; the owner is answered not found there.
    Browser& who = page.endpoint.starts_with("me.") ? co.staff : co.owner;
    Counted best;
    for (int ask = 0; ask < asks; ++ask) {
        db::testing::StatementsCounted counted;
        const auto r = who.get(href);
        a.flashes(who);
        if (ask == 0 || counted.count() < best.statements.size())
            best = {r.status, counted.statements(),
                    r.header("Content-Type").starts_with("text/html") ? r.body : ""};
    }
    return best;
}

// The statements `more` ran more often than `fewer`, the most repeated first.
std::string grown(const std::vector<std::string>& fewer, const std::vector<std::string>& more) {
    std::map<std::string, long> times;
    for (const auto& s : more)
        ++times[s];
    for (const auto& s : fewer)
        --times[s];
    std::vector<std::pair<long, std::string>> by;
    for (const auto& [s, n] : times)
        if (n > 0)
            by.emplace_back(n, s);
    std::sort(by.rbegin(), by.rend());
    std::string out;
    for (std::size_t i = 0; i < by.size() && i < 5; ++i)
        out += fmt::format("\n    {} more times: {}", by[i].first, by[i].second.substr(0, 200));
    return out;
}

// Why the page's count for the year of ten (`year`) or the five hundred (`many`) grew past the
// few's by more than the slack, with the statements run more often; empty when neither did.
std::string growth(const Counted& few, const Counted& year, const Counted& many,
                   std::size_t people_slack = SLACK) {
    const std::size_t base = few.statements.size();
    std::string why;
    if (year.statements.size() > base + SLACK)
        why += fmt::format("\n  {} statements for 2 payrolls, {} for 26:", base,
                           year.statements.size()) +
               grown(few.statements, year.statements);
    if (many.statements.size() > base + people_slack)
        why += fmt::format("\n  {} statements for 10 people, {} for 500:", base,
                           many.statements.size()) +
               grown(few.statements, many.statements);
    return why;
}

// The site addresses of the links in `html` (href="/..."), without their anchors.
std::vector<std::string> links_in(const std::string& html) {
    std::vector<std::string> out;
    for (std::size_t at = html.find("href=\"/"); at != std::string::npos;
         at = html.find("href=\"/", at + 1)) {
        const std::size_t start = at + 6;
        const std::size_t end = html.find('"', start);
        if (end == std::string::npos)
            break;
        std::string href = html.substr(start, end - start);
        href = href.substr(0, href.find('#'));
        for (std::size_t amp = href.find("&amp;"); amp != std::string::npos;
             amp = href.find("&amp;", amp + 1))
            href.replace(amp, 5, "&");
        if (!href.empty() && !href.starts_with("//") && !href.starts_with("/static/"))
            out.push_back(href);
    }
    return out;
}

class PageQueries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!data())
            data() = std::make_unique<Data>();
    }
    static void TearDownTestSuite() { data().reset(); }
};

TEST_F(PageQueries, NoPageReadsOncePerPayrollOrPerson) {
    Data& d = *data();
    std::map<std::string, std::string> skipped;
    std::set<std::string> unknown;
    // The companies hold what they say: every person paid on every payroll, by the engine.
    for (const Company* co : {&d.few, &d.year, &d.many})
        EXPECT_EQ(d.a.count("SELECT COUNT(*) FROM pay_lines pl JOIN payroll_runs r ON r.id = "
                            "pl.run_id WHERE r.status = 'final' AND pl.gross > 0 AND "
                            "r.company_id = " +
                            std::to_string(co->id)),
                  co->people * co->payrolls)
            << co->name;
    const auto all = pages(*d.a.app, skipped, unknown);
    for (const auto& e : unknown)
        ADD_FAILURE() << e << " takes a part of its address the companies neither give nor list "
                      << "in NOT_GIVEN";
    EXPECT_GT(all.size(), 100u);
    // The links each company's pages draw, by the page they open: a page whose address takes a
    // part no company gives (a tax payment's period) is counted at an address all three draw.
    std::map<std::string, std::vector<std::string>> drawn[3];
    const auto endpoint_of = [&](const std::string& href) {
        const auto m =
            d.a.app->router.match(web::url_unquote(href.substr(0, href.find('?'))), "GET");
        return m.rule && m.error == 0 ? m.rule->endpoint : std::string();
    };
    std::cout << fmt::format("{:<48} {:>6} {:>6} {:>6}\n", "page", "10x2", "10x26", "500x2");
    const auto judge = [&](const Page& page) {
        SCOPED_TRACE(page.label);
        // The small company's count is the fewest of two asks, a larger one's asked again only
        // when it seems to grow: a page of 500 people is slow in the sanitizers' build.
        const Counted few = count(d.a, d.few, page, 2);
        const auto counted = [&](Company& co) {
            Counted c = count(d.a, co, page, 1);
            if (c.statements.size() > few.statements.size() + SLACK) {
                Counted again = count(d.a, co, page, 1);
                if (again.statements.size() < c.statements.size())
                    c = std::move(again);
            }
            return c;
        };
        const Counted year = counted(d.year), many = counted(d.many);
        int which = 0;
        for (const Counted* c : {&few, &year, &many}) {
            for (const auto& href : links_in(c->body))
                drawn[which][endpoint_of(href)].push_back(href);
            ++which;
        }
        std::cout << fmt::format("{:<48} {:>6} {:>6} {:>6}{}\n", page.label, few.statements.size(),
                                 year.statements.size(), many.statements.size(),
                                 few.status == 200 ? "" : " (" + std::to_string(few.status) + ")");
        if (QUERY_OF.count(page.label))
            for (const Counted* c : {&few, &year, &many}) {
                EXPECT_EQ(c->status, 200) << "the page refused what its query gives";
            }
        if (const std::string why = growth(few, year, many); !why.empty())
            ADD_FAILURE() << page.label << " reads once per payroll or person:" << why;
    };
    for (const auto& page : all)
        judge(page);
    for (auto it = skipped.begin(); it != skipped.end();) {
        const auto& of = [&](int which) -> const std::vector<std::string>& {
            static const std::vector<std::string> none;
            const auto found = drawn[which].find(it->first);
            return found == drawn[which].end() ? none : found->second;
        };
        const auto shared = std::find_if(of(0).begin(), of(0).end(), [&](const std::string& h) {
            return std::count(of(1).begin(), of(1).end(), h) &&
                   std::count(of(2).begin(), of(2).end(), h);
        });
        if (shared == of(0).end()) {
            ++it;
            continue;
        }
        Page page{it->first + " " + *shared,        it->first, {},
                  nlohmann::ordered_json::object(), "",        *shared};
        judge(page);
        it = skipped.erase(it);
    }
    for (const auto& [endpoint, why] : skipped)
        std::cout << "[ not counted: " << endpoint << " (" << why << ") ]\n";
}

// The page of each company's next payroll, a draft of everyone, as New payroll made it and again
// after Calculate: its boxes, its lines, the week's stored rows and the review's facts against
// the payrolls before are read in a few passes, as many for a year behind it as for two payrolls,
// and for 500 people as for 10.
TEST_F(PageQueries, DraftPayrollPageReadsNeitherTheYearNorEachPerson) {
    Data& d = *data();
    std::map<const Company*, std::int64_t> drafts;
    for (Company* co : {&d.few, &d.year, &d.many}) {
        auto c = db::connect(d.a.db_path);
        // The fortnight after the last payroll of every company (the 26th from December 15).
        const auto start = dates::parse_date("2025-12-15") + std::chrono::days(14 * 26);
        engine::NewRun r;
        r.company_id = co->id;
        r.period_start = dates::iso(start);
        r.period_end = dates::iso(start + std::chrono::days(13));
        r.pay_date = dates::iso(start + std::chrono::days(18));
        r.defaults_hours = 40;
        drafts[co] = engine::create_run(c, r);
    }
    std::cout << fmt::format("{:<48} {:>6} {:>6} {:>6}\n", "draft payroll page", "10x2", "10x26",
                             "500x2");
    for (const bool calculated : {false, true}) {
        const std::string stage = calculated ? "after Calculate" : "as created";
        SCOPED_TRACE(stage);
        std::map<const Company*, Counted> seen;
        for (Company* co : {&d.few, &d.year, &d.many}) {
            const std::int64_t run = drafts.at(co);
            if (calculated) {
                auto c = db::connect(d.a.db_path);
                engine::compute_run(c, run);
            }
            EXPECT_EQ(
                d.a.count("SELECT COUNT(*) FROM pay_lines WHERE run_id = " + std::to_string(run)),
                calculated ? co->people : 0)
                << co->name;
            const Page page{"runs.edit_run",
                            "runs.edit_run",
                            {},
                            nlohmann::ordered_json::object(),
                            "",
                            "/payroll/" + std::to_string(run)};
            seen[co] = count(d.a, *co, page, 2);
            EXPECT_EQ(seen[co].status, 200) << co->name;
            // The page is the draft's, with its grid of boxes and, once figured, its preview.
            EXPECT_NE(seen[co].body.find("id=\"run-form\""), std::string::npos) << co->name;
        }
        std::cout << fmt::format("{:<48} {:>6} {:>6} {:>6}\n", stage,
                                 seen[&d.few].statements.size(), seen[&d.year].statements.size(),
                                 seen[&d.many].statements.size());
        // The payroll's checks are found by its own index: the company's walks every check of
        // every payroll before it, in a time that grows with the years, however few it returns.
        {
            auto c = db::connect(d.a.db_path);
            for (const auto& sql : seen[&d.year].statements) {
                if (sql.find("FROM checks WHERE") == std::string::npos ||
                    sql.find("run_id = ?") == std::string::npos)
                    continue;
                const std::string plan = testing::query_plan(c, sql);
                EXPECT_EQ(plan.find("(company_id=?)"), std::string::npos) << sql << "\n" << plan;
            }
        }
        if (const std::string why = growth(seen[&d.few], seen[&d.year], seen[&d.many]);
            !why.empty())
            ADD_FAILURE() << "The draft payroll page " << stage
                          << " reads once per payroll or person:" << why;
    }
    // The companies are left as the other tests find them.
    for (const auto& [co, run] : drafts)
        d.a.insert("DELETE FROM payroll_runs WHERE id = ?", {run});
}

} // namespace
} // namespace tw

// No page draws a link its reader's role can't open. For every role, every page the role opens
// (each page of the route table without a part to fill in, then every page their links lead to,
// a few of each kind) is drawn for a company with payrolls, and every link it draws is judged by
// the guard's own rule: a link to a page the role can't open would answer "Your sign-in can't
// open that page." And every form a page draws carries the company its post is judged against.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "output/demo_company.hpp"
#include "security/users.hpp"
#include "store/setting_keys.hpp"
#include "store/write_watch.hpp"
#include "support/real_app.hpp"
#include "web/frame_hooks.hpp"
#include "web/security.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;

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
        if (href.empty() || href.starts_with("//") || href.starts_with("/static/"))
            continue;
        // The page's own escaping of a query's "&".
        for (std::size_t amp = href.find("&amp;"); amp != std::string::npos;
             amp = href.find("&amp;", amp + 1))
            href.replace(amp, 5, "&");
        out.push_back(href);
    }
    return out;
}

// Pages that are files, or a GET that ends the sign-in or the program: their links are judged,
// but they are not opened.
bool opened_in_the_walk(const std::string& endpoint) {
    for (const char* part :
         {"logout", "quit",  "pdf",  "download", "csv",   "xlsx",       "zip",
          "image",  "photo", "file", "export",   "print", "support",    "guide",
          "manual", "ping",  "idle", "instance", "lock",  "backup_now", "bundle"})
        if (endpoint.find(part) != std::string::npos)
            return false;
    return true;
}

class LinksByRole : public ::testing::Test {
protected:
    const clock::testing::Scope on_day{"2026-02-20T10:00:00", true};
    testing_views::RealApp a;
    std::int64_t emp_id = 0, company = 0;
    std::vector<std::string> weeks; // Timesheet addresses opened besides the route table's

    void SetUp() override {
        auto conn = db::connect(a.db_path);
        const auto id = seed::create_demo_company(conn, dates::parse_date("2026-02-13"));
        conn.execute("UPDATE companies SET is_demo = 0 WHERE id = ?", {id});
        company = id;
        // Hours on the Timesheet in a week a finished payroll paid, so its days show as paid.
        const auto paid = conn.query_one(
            "SELECT r.id, r.period_start, pl.employee_id FROM payroll_runs r JOIN pay_lines pl ON "
            "pl.run_id = r.id JOIN employees e ON e.id = pl.employee_id WHERE r.company_id = ? "
            "AND r.status = 'final' AND e.pay_type = 'hourly' ORDER BY r.pay_date DESC LIMIT 1",
            {id});
        if (paid)
            conn.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) "
                         "VALUES (?, ?, ?, 8)",
                         {id, paid->integer("employee_id"), paid->text("period_start")});
        // The Timesheet's weeks of the finished payrolls, where a paid day names its payroll.
        for (const auto& r : conn.query("SELECT DISTINCT period_start FROM payroll_runs WHERE "
                                        "company_id = ? AND status = 'final'",
                                        {id}))
            weeks.push_back("/timesheet/?week=" + r.text("period_start").substr(0, 10));
        emp_id = conn.query_one("SELECT id FROM employees WHERE company_id = ? ORDER BY id LIMIT 1",
                                {id})
                     ->integer("id");
        conn.commit();
        a.insert("INSERT INTO app_users (username, role, employee_id) VALUES ('eve', 'employee', "
                 "?)",
                 {emp_id});
        for (const char* role : {"payroll", "supervisor"})
            a.insert("INSERT INTO app_users (username, role) VALUES (?, ?)", {role, role});
    }

    testing_frame::Browser browser(const std::string& role) {
        return role == "employee" ? a.as("eve", role) : a.as(role, role);
    }
    // The pages whose GET would have written, with the first statement each tried.
    std::map<std::string, std::string> wrote;
    std::vector<std::string> seeds();
    int walk(const std::string& role, testing_frame::Browser& who,
             const std::function<void(const std::string&, const std::string&)>& page,
             const std::function<void(const std::string&, const std::string&, const std::string&)>&
                 link);

    // The endpoint a site address opens with GET; empty when none does.
    std::string endpoint_of(const std::string& href) {
        const auto m = a.app->router.match(href.substr(0, href.find('?')), "GET");
        return m.rule && m.error == 0 ? m.rule->endpoint : std::string();
    }
};

// The addresses the walks start from: every page of the route table without a part to fill in,
// and the Timesheet's weeks of the finished payrolls.
std::vector<std::string> LinksByRole::seeds() {
    std::vector<std::string> out;
    for (const auto& endpoint : a.app->router.endpoints()) {
        try {
            const std::string href =
                a.app->router.build(endpoint, nlohmann::ordered_json::object());
            if (endpoint_of(href) == endpoint)
                out.push_back(href);
        } catch (const std::invalid_argument&) {
            // a page of a payroll, an employee, ...: reached from the links that lead to it
        }
    }
    out.insert(out.end(), weeks.begin(), weeks.end());
    return out;
}

// Opens, as `who` of `role`, every page the role opens (a few of each kind), handing each drawn
// page to `page` and each link it draws to `link`; answers the pages opened.
int LinksByRole::walk(
    const std::string& role, testing_frame::Browser& who,
    const std::function<void(const std::string&, const std::string&)>& page,
    const std::function<void(const std::string&, const std::string&, const std::string&)>& link) {
    const std::vector<std::string> start = seeds();
    std::deque<std::string> queue(start.begin(), start.end());
    std::set<std::string> seen(start.begin(), start.end());
    std::map<std::string, int> opened_of; // endpoint -> pages of it opened
    int pages = 0;
    while (!queue.empty() && pages < 400) {
        const std::string href = queue.front();
        queue.pop_front();
        const std::string endpoint = endpoint_of(href);
        if (endpoint.empty() || !users::allowed(role, endpoint) || !opened_in_the_walk(endpoint) ||
            (opened_of[endpoint] >= 2 &&
             std::find(start.begin(), start.end(), href) == start.end()))
            continue;
        std::vector<std::string> tried;
        testing_frame::Reply r;
        {
            db::testing::WritesTried watch(tried);
            r = who.get(href);
        }
        if (!tried.empty() && !security::RECORDING_GETS.count(endpoint))
            wrote.emplace(endpoint + " (" + href + ")", tried.front());
        a.flashes(who);
        if (r.status != 200 || r.header("Content-Type").find("text/html") == std::string::npos)
            continue;
        ++opened_of[endpoint];
        ++pages;
        page(href, r.body);
        for (const auto& to_href : links_in(r.body)) {
            const std::string to = endpoint_of(to_href);
            if (to.empty())
                continue;
            link(href, to_href, to);
            if (users::allowed(role, to) && seen.insert(to_href).second)
                queue.push_back(to_href);
        }
    }
    return pages;
}

TEST_F(LinksByRole, NoPageDrawsALinkItsReadersRoleCantOpen) {
    for (const char* role : {"owner", "payroll", "supervisor", "employee"}) {
        SCOPED_TRACE(role);
        testing_frame::Browser who = browser(role);
        std::set<std::string> refused; // "page -> link"
        const int pages = walk(
            role, who, [](const std::string&, const std::string&) {},
            [&](const std::string& href, const std::string& to_href, const std::string& to) {
                if (!users::allowed(role, to))
                    refused.insert(href + " -> " + to_href + " (" + to + ")");
            });
        EXPECT_GT(pages, 0);
        for (const auto& r : refused)
            ADD_FAILURE() << "a " << role << " is shown a link they can't open: " << r;
    }
}

// No page writes when opened: every page each role opens over a company with finished and draft
// payrolls, Timesheet days and time off, asked for as its links lead there, is drawn without a
// statement that would write (the downloads that record their opening aside).
TEST_F(LinksByRole, NoPageWritesWhenOpened) {
    for (const char* role : {"owner", "payroll", "supervisor", "employee"}) {
        SCOPED_TRACE(role);
        testing_frame::Browser who = browser(role);
        EXPECT_GT(walk(
                      role, who, [](const std::string&, const std::string&) {},
                      [](const std::string&, const std::string&, const std::string&) {}),
                  0);
    }
    for (const auto& [page, sql] : wrote)
        ADD_FAILURE() << "a GET that writes: " << page << ": " << sql.substr(0, 160);
}

// The office's last choice is another company than the one each sign-in works in: every form
// of every page a role opens carries the company its post is judged against (the sign-in's), so
// no page draws its forms for a company whose posts the frame would refuse.
TEST_F(LinksByRole, EveryFormIsDrawnForTheCompanyItsPostIsJudgedAgainst) {
    const std::int64_t shop =
        a.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Other Shop', 'weekly')");
    {
        auto c = db::connect(a.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(shop)));
    }
    const std::string field = std::string("name=\"") + web::DRAWN_COMPANY_FIELD + "\" value=\"";
    for (const char* role : {"owner", "payroll", "supervisor", "employee"}) {
        SCOPED_TRACE(role);
        testing_frame::Browser who = browser(role);
        if (std::string(role) != "employee") {
            // These sign-ins chose the company with payrolls before the office chose another.
            auto s = who.session();
            s[web::session_keys::COMPANY_ID] = company;
            who.cookie = web::session_cookie::encode(s, a.app->secret_key);
        }
        std::set<std::string> wrong; // "page: drawn for N, judged against M"
        std::size_t forms = 0;
        const int pages = walk(
            role, who,
            [&](const std::string& href, const std::string& body) {
                const auto judged = who.session().value(web::session_keys::COMPANY_ID, json());
                for (auto at = body.find(field); at != std::string::npos;
                     at = body.find(field, at + 1)) {
                    const auto from = at + field.size();
                    const std::string drawn = body.substr(from, body.find('"', from) - from);
                    ++forms;
                    if (!judged.is_number_integer() ||
                        drawn != std::to_string(judged.get<std::int64_t>()))
                        wrong.insert(href + ": drawn for " + drawn + ", judged against " +
                                     judged.dump());
                }
            },
            [](const std::string&, const std::string&, const std::string&) {});
        EXPECT_GT(pages, 0);
        EXPECT_GT(forms, 0u);
        EXPECT_EQ(who.session().value(web::session_keys::COMPANY_ID, json()), json(company));
        for (const auto& w : wrong)
            ADD_FAILURE() << "a " << role << "'s form would be refused: " << w;
    }
}

// Every page a role opens is titled by what it is: a window or tab named only "Tallyworth"
// tells a person with several open, or a screen reader, nothing of the page.
TEST_F(LinksByRole, EveryPageHasATitleOfItsOwn) {
    for (const char* role : {"owner", "payroll", "supervisor", "employee"}) {
        SCOPED_TRACE(role);
        testing_frame::Browser who = browser(role);
        std::set<std::string> untitled; // endpoints
        const int pages = walk(
            role, who,
            [&](const std::string& href, const std::string& body) {
                const auto at = body.find("<title>");
                const auto end = body.find("</title>", at);
                if (at == std::string::npos || end == std::string::npos ||
                    body.find(" · ", at) > end)
                    untitled.insert(endpoint_of(href) + " (" + href + ")");
            },
            [](const std::string&, const std::string&, const std::string&) {});
        EXPECT_GT(pages, 0);
        for (const auto& u : untitled)
            ADD_FAILURE() << "a page titled with the program's name alone: " << u;
    }
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// The companies the header's company switch of `html` offers, by id; nothing when it draws none.
std::vector<std::string> switch_choices(const std::string& html) {
    const std::string form = "<form class=\"inline company-switch\" method=\"post\" action=\"";
    const auto at = html.find(form);
    if (at == std::string::npos)
        return {};
    const auto end = html.find("</form>", at);
    std::vector<std::string> ids;
    const std::string option = "<option value=\"";
    for (auto o = html.find(option, at); o != std::string::npos && o < end;
         o = html.find(option, o + 1)) {
        const auto from = o + option.size();
        ids.push_back(html.substr(from, html.find('"', from) - from));
    }
    return ids;
}

// Every sign-in that may open more than one company reaches the company switch by a click on
// every page it opens, and no other sign-in is shown it: the role by page table of the switch.
// The switch posted from a page comes back to it in the company chosen, and the sentences that
// send the person to choose a company name the place their role opens.
TEST_F(LinksByRole, EveryPageOfASignInWithTwoCompaniesToOpenDrawsTheCompanySwitch) {
    const std::int64_t shop =
        a.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Other Shop', 'weekly')");
    a.insert("INSERT INTO employees (company_id, first_name, last_name, location) VALUES (?, "
             "'Pia', 'Plant', 'Plant')",
             {shop});
    a.insert("UPDATE employees SET location = 'Plant' WHERE id = ?", {emp_id});
    a.insert("INSERT INTO employees (company_id, first_name, last_name, location) VALUES (?, "
             "'Dot', 'Dock', 'Dock')",
             {company});
    a.insert("INSERT INTO app_users (username, role, locations) VALUES ('sam', 'supervisor', "
             "'Plant'), ('sue', 'supervisor', 'Dock')");
    struct Row {
        const char* who;
        const char* user;
        const char* role;
        std::size_t offered; // companies the switch offers; 0: no switch
        const char* choose;  // where the other-company refusal says to choose
    };
    const std::vector<Row> rows = {
        {"the owner", "owner", "owner", 2, " under Companies"},
        {"a payroll sign-in", "payroll", "payroll", 2,
         " with Switch company at the top of the page"},
        {"a supervisor of every location", "supervisor", "supervisor", 2,
         " with Switch company at the top of the page"},
        {"a supervisor of a location in both", "sam", "supervisor", 2,
         " with Switch company at the top of the page"},
        {"a supervisor of a location in one", "sue", "supervisor", 0, ""},
        {"an employee", "eve", "employee", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.who);
        testing_frame::Browser who = a.as(row.user, row.role);
        {
            // Every sign-in begins in the company with payrolls.
            auto s = who.session();
            s[web::session_keys::COMPANY_ID] = company;
            who.cookie = web::session_cookie::encode(s, a.app->secret_key);
        }
        std::set<std::string> without, wrong; // pages
        std::string from;                     // a page with the switch
        int framed = 0;
        const int pages = walk(
            row.role, who,
            [&](const std::string& href, const std::string& body) {
                if (body.find("<header class=\"topbar\">") == std::string::npos)
                    return; // a page without the frame's header (a printout)
                ++framed;
                const auto offered = switch_choices(body);
                if (offered.size() != row.offered)
                    (row.offered ? without : wrong)
                        .insert(href + " (" + std::to_string(offered.size()) + " offered)");
                if (from.empty() && !offered.empty())
                    from = href;
            },
            [](const std::string&, const std::string&, const std::string&) {});
        EXPECT_GT(framed, 0) << pages;
        for (const auto& p : without)
            ADD_FAILURE() << row.who << " has no company switch on " << p;
        for (const auto& p : wrong)
            ADD_FAILURE() << row.who << " is shown a company switch on " << p;
        if (std::string(row.role) != "employee") {
            // A form drawn for the other company is refused, naming where this sign-in chooses
            // it, and no place when it has none.
            who.post("/timesheet/save", std::string(web::DRAWN_COMPANY_FIELD) + "=" +
                                            std::to_string(shop) + "&week=2026-02-16");
            const auto refused = a.flashes(who);
            ASSERT_FALSE(refused.empty());
            const std::string& said = refused.front().first;
            if (*row.choose) {
                EXPECT_NE(said.find(" Choose Other Shop" + std::string(row.choose) +
                                    " and send it again."),
                          std::string::npos)
                    << said;
            } else {
                EXPECT_EQ(said.find("Choose"), std::string::npos) << said;
            }
        }
        if (row.offered == 0)
            continue;
        ASSERT_FALSE(from.empty());
        // The switch, posted from the page as its form is: back to the page, in the other company.
        const auto r = who.post("/company/switch", "company_id=" + std::to_string(shop),
                                {{"Referer", "http://127.0.0.1:5000" + from}});
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), from);
        EXPECT_EQ(who.session().value(web::session_keys::COMPANY_ID, json()), json(shop));
        const auto flashed = a.flashes(who);
        ASSERT_FALSE(flashed.empty());
        EXPECT_EQ(flashed.front().first, "You are now in Other Shop. Payroll and employees on "
                                         "screen are this company's.");
    }
}

// With one company there is nothing to switch to: no page draws the switch.
TEST_F(LinksByRole, NoPageDrawsTheCompanySwitchWithOneCompany) {
    for (const char* role : {"owner", "payroll", "supervisor"}) {
        SCOPED_TRACE(role);
        testing_frame::Browser who = browser(role);
        const auto page = who.get(users::home_for(role) == "timesheet.index" ? "/timesheet/" : "/");
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(switch_choices(page.body).empty());
    }
}

} // namespace
} // namespace tw

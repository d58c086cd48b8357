// Sixteen browsers writing at once over loopback through the program's own server (Timesheet
// saves, Calculate on a draft, employee saves): every one waits its turn for the database and
// none gets the error page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/run/setup.hpp"
#include "store/setting_keys.hpp"
#include "support/free_port.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "views/runs/boxes.hpp"
#include "web/server.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

const char* TOKEN = "token-for-the-busy-pages";

using tw::testing::free_port;

std::string quoted(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = std::string("csrf_token=") + TOKEN;
    for (const auto& [k, v] : fields)
        out += "&" + k + "=" + web::url_quote(v);
    return out;
}

} // namespace

TEST(ConcurrentWrites, SixteenBrowsersWritingAtOnceGetNoErrorPage) {
    RealApp real;
    const auto co = real.insert("INSERT INTO companies (name, pay_frequency, workweek_start_day, "
                                "payday_day, paid_before_app) VALUES ('Acme Tool', 'weekly', 0, "
                                "4, 'no')");
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
    }
    constexpr int CLIENTS = 16, REQUESTS = 30;
    std::vector<std::int64_t> staff;
    for (int i = 0; i < CLIENTS; ++i)
        staff.push_back(real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, pay_type, hire_date, "
            "active, "
            "hourly_rate, scheduled_hours_week, scheduled_days_week, filing_status, state) VALUES "
            "(?, 'Ann', ?, 'hourly', '2020-01-06', 1, 20, 40, 5, 'single', 'MI')",
            {co, "Able" + std::to_string(i)}));
    std::int64_t run = 0;
    {
        auto c = db::connect(real.db_path);
        engine::NewRun r;
        r.company_id = co;
        r.period_start = "2026-11-09";
        r.period_end = "2026-11-15";
        r.pay_date = "2026-11-20";
        run = engine::create_run(c, r);
    }
    const Browser owner = real.with_token(real.as(), TOKEN);

    // Sixteen writers queue for one file, each waiting out the fifteen before it: with the
    // sanitizers and the whole suite beside it a write here runs many times slower than the
    // program's, so the queue, not the program's wait, is what is measured. The wait running
    // out is tried on its own elsewhere.
    db::testing::BusyWait patient(std::chrono::seconds(180));
    const int port = free_port();
    server::Server srv(real.app, "127.0.0.1", port);
    srv.start();

    struct Answer {
        int kind = 0;
        int status = 0; // 0: no answer
        double ms = 0;
        std::string where, what; // where a form went back to; the error page's text
    };
    std::mutex m;
    std::vector<Answer> answers;
    std::atomic<int> ready{0}, unanswered{0};
    auto client = [&](int who) {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(240, 0);
        const httplib::Headers headers = {{"Cookie", "ledgerbay_session=" + owner.cookie},
                                          {"Accept", "text/html, application/json"}};
        const std::int64_t emp = staff[static_cast<std::size_t>(who)];
        ++ready;
        while (ready < CLIENTS)
            std::this_thread::yield();
        for (int i = 0; i < REQUESTS; ++i) {
            const int kind = (who + i) % 3;
            std::string path, body;
            if (kind == 0) { // a Timesheet box, inside the draft: the draft is figured again
                path = "/timesheet/save";
                body = quoted(
                    {{"ts_worked_" + std::to_string(emp) + "_2026-11-1" + std::to_string(i % 5),
                      std::to_string(6 + i % 3)}});
            } else if (kind == 1) { // Calculate, with this client's line's hours typed
                path = "/payroll/" + std::to_string(run);
                body = quoted({{views::runs::line_marker(emp), "1"},
                               {views::runs::box_name("hours_wk1", emp), std::to_string(30 + i)}});
            } else { // the employee's own page saved
                path = "/employees/" + std::to_string(emp);
                body = quoted({{"first_name", "Ann"},
                               {"last_name", "Able" + std::to_string(who)},
                               {"pay_type", "hourly"},
                               {"hourly_rate", std::to_string(20 + i)},
                               {"hire_date", "2020-01-06"},
                               {"state", "MI"},
                               {"active", "1"},
                               {"vac_method", "none"},
                               {"vac_weeks_grant", "annual"}});
            }
            const auto start = std::chrono::steady_clock::now();
            auto res = cli.Post(path, headers, body, "application/x-www-form-urlencoded");
            // A request that got no HTTP answer at all (its kept-alive connection closed under it
            // on a starved machine) is sent once more, as a browser does on a reused
            // connection; the count is printed. The pages' answers are what is checked here.
            if (!res) {
                ++unanswered;
                res = cli.Post(path, headers, body, "application/x-www-form-urlencoded");
            }
            Answer a;
            a.kind = kind;
            a.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (!res)
                a.what = "no answer: " + httplib::to_string(res.error());
            if (res) {
                a.status = res->status;
                a.where = res->get_header_value("Location");
                if (kind == 1 &&
                    a.where.find("/payroll/" + std::to_string(run)) == std::string::npos)
                    a.what = "went to " + a.where;
                if (kind == 2 &&
                    a.where.find("/employees/" + std::to_string(emp)) == std::string::npos)
                    a.what = "went to " + a.where;
                if (res->status >= 500)
                    a.what = path + ": " + res->body.substr(0, 600);
            }
            std::lock_guard lock(m);
            answers.push_back(a);
        }
    };
    std::vector<tw::testing::TestThread> clients;
    for (int i = 0; i < CLIENTS; ++i)
        clients.emplace_back(client, i);
    for (auto& t : clients)
        t.join();
    srv.shutdown();
    srv.join(std::chrono::seconds(10));

    ASSERT_EQ(answers.size(), std::size_t(CLIENTS * REQUESTS));
    std::vector<double> times;
    int failed = 0;
    for (const auto& a : answers) {
        times.push_back(a.ms);
        const int want = a.kind == 0 ? 200 : 302; // the script's JSON; the forms' redirect
        // A form told that the database was busy goes to the Dashboard instead of its own page.
        if (a.status != want || !a.what.empty()) {
            ++failed;
            ADD_FAILURE() << "kind " << a.kind << " answered " << a.status << " " << a.what;
        }
    }
    EXPECT_EQ(failed, 0);
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
    };
    std::printf("%zu writes at once from %d browsers: p50 %.0f ms, p99 %.0f ms, longest %.0f ms "
                "(%d sent again)\n",
                times.size(), CLIENTS, at(0.50), at(0.99), times.back(), unanswered.load());
    // The employees' saves stand, and the draft is still a draft.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM employees WHERE hourly_rate > 20"), CLIENTS);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM payroll_runs WHERE id = " + std::to_string(run) +
                         " AND status = 'draft'"),
              1);
}

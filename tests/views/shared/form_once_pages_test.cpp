// The forms of the holiday, certified payroll and time clock pages that add a row, posted twice
// with the token of the one page shown (a double click, a post sent again): one row, and the
// second post is told the form was sent twice. Each page draws its form with a new token each
// time it is shown.
#include <algorithm>
#include <barrier>
#include <thread>

#include "form_once_support.hpp"
#include "store/form_token.hpp"
#include "support/test_thread.hpp"
#include "timeclock/clock_pages.hpp"

using namespace tw;
using namespace tw::testing_views;
using namespace tw::testing_views::form_once_cases;

namespace {

// The time clock pages' company with an import under review, certified payroll turned on and
// one job.
class FormOncePages : public TimeClockPages {
protected:
    std::int64_t ann = 0, iid = 0, job = 0, layout = 0;

    void SetUp() override {
        TimeClockPages::SetUp();
        auto c = db::connect(real.db_path);
        c.execute("UPDATE companies SET feature_certified = 1 WHERE id = ?", {co});
        c.commit();
        ann = real.count("SELECT id FROM employees WHERE first_name = 'Ann'");
        job = real.insert("INSERT INTO cp_projects (company_id, name, wage_det) VALUES (?, "
                          "'School roof', 'MI20260001')",
                          {co});
        iid = reviewed();
        layout = real.count("SELECT id FROM time_mappings WHERE name = 'Acme Clock'");
    }

    // Every form of these pages that adds a row, with what it posts.
    std::vector<Case> cases() {
        const std::string review = path_of(iid);
        const std::string project = "/certified/" + std::to_string(job);
        return {
            {"holiday",
             "/holidays/library",
             "action=\"/holidays/custom\"",
             "/holidays/custom",
             {{"cust_id_1", ""},
              {"cust_name_1", "Founders Day"},
              {"cust_rule_1", "fixed"},
              {"cust_month_1", "3"},
              {"cust_day_1", "10"},
              {"cust_paid_1", "1"}},
             "SELECT COUNT(*) FROM custom_holidays"},
            {"job",
             "/certified/",
             "aria-labelledby=\"cp-new-job\"",
             "/certified/",
             {{"name", "Bridge deck"}, {"wage_det", "MI20260002"}, {"role", "prime"}},
             "SELECT COUNT(*) FROM cp_projects"},
            {"plan",
             "/certified/",
             "aria-labelledby=\"cp-new-plan\"",
             "/certified/",
             {{"action", "plan"},
              {"plan_name", "Carpenters Health"},
              {"plan_kind", "Health"},
              {"plan_no", "12"},
              {"plan_funded", "1"}},
             "SELECT COUNT(*) FROM cp_plans"},
            {"classification",
             project,
             "aria-labelledby=\"cp-new-class\"",
             project,
             {{"action", "class"},
              {"cls_name", "Roofer"},
              {"cls_base", "31.50"},
              {"cls_fringe", "9"}},
             "SELECT COUNT(*) FROM cp_classes"},
            {"row",
             review,
             "action=\"" + review + "/add\"",
             review + "/add",
             {{"add_employee", std::to_string(ann)},
              {"add_date", "2026-03-05"},
              {"add_hours", "7.5"},
              {"add_note", "Paper sheet"}},
             "SELECT COUNT(*) FROM time_entries"},
            {"punch",
             "/timeclock/builtin",
             "id=\"clock-add\"",
             "/timeclock/builtin",
             {{"action", "add"},
              {"emp", std::to_string(ann)},
              {"day", "2026-03-02"},
              {"time", "08:05"},
              {"kind", "in"},
              {"note", "Forgot to clock in"}},
             "SELECT COUNT(*) FROM clock_punches"},
            {"file",
             "/timeclock/",
             "enctype=\"multipart/form-data\"",
             "/timeclock/",
             {{"time_run", std::to_string(run)},
              {"time_period_start", ""},
              {"time_period_end", ""},
              {"time_source", std::to_string(layout)}},
             "SELECT COUNT(*) FROM time_imports",
             {"time_file", "clock.csv", CLOCK_CSV}},
        };
    }

    // The form as the browser sends it: urlencoded, or multipart with its file.
    Reply send(const Case& c, const std::string& token) { return send(owner, c, token); }
    Reply send(Browser& b, const Case& c, const std::string& token) {
        Fields fields = c.fields;
        fields.emplace_back("form_token", token);
        if (c.file.field.empty())
            return b.post(c.post, body_of(fields));
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = c.post;
        req.remote_addr = b.remote;
        req.headers.emplace("Host", b.host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=x");
        req.body = "multipart";
        req.files.emplace("csrf_token", httplib::MultipartFormData{"csrf_token", b.csrf(), "", ""});
        for (const auto& [k, v] : fields)
            req.files.emplace(k, httplib::MultipartFormData{k, v, "", ""});
        req.files.emplace(c.file.field, httplib::MultipartFormData{c.file.field, c.file.bytes,
                                                                   c.file.name, "text/csv"});
        return b.handle(req);
    }
};

TEST_F(FormOncePages, EveryAddFormPostedTwiceWithItsTokenAddsOneRowAndSaysSo) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const auto shown = owner.get(c.page);
        ASSERT_EQ(shown.status, 200) << shown.body.substr(0, 2000);
        const std::string token = token_after(shown.body, c.marker);
        ASSERT_TRUE(form_token::read(token)) << "no token after " << c.marker;
        // Shown again, the form has a token of its own.
        EXPECT_NE(token_after(owner.get(c.page).body, c.marker), token);
        real.flashes(owner);

        const std::int64_t before = real.count(c.rows);
        const auto first = send(c, token);
        EXPECT_EQ(first.status, 302) << first.body.substr(0, 2000);
        const Flashes added = real.flashes(owner);
        ASSERT_FALSE(added.empty());
        EXPECT_NE(added[0].second, "error") << added[0].first;
        EXPECT_EQ(real.count(c.rows), before + 1);

        // The same form, the same token: nothing more, and said so.
        const auto second = send(c, token);
        EXPECT_EQ(second.status, 302);
        EXPECT_EQ(real.flashes(owner), (Flashes{{again(c.what), "info"}}));
        EXPECT_EQ(real.count(c.rows), before + 1);
    }
}

// Each form posted twice at once on two threads, as two tabs of the one page: exactly one row,
// and one of the two answers is the sentence of a form sent twice.
TEST_F(FormOncePages, TwoPostsReleasedTogetherAddOneRow) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<Browser> tabs = {real.with_token(real.as("owner", "owner"), "tab-one"),
                                     real.with_token(real.as("owner", "owner"), "tab-two")};
        const std::string token = token_after(tabs[0].get(c.page).body, c.marker);
        ASSERT_TRUE(form_token::read(token));
        tabs[1].get(c.page);
        real.flashes(tabs[0]);
        real.flashes(tabs[1]);
        const std::int64_t before = real.count(c.rows);
        std::barrier start(2);
        std::vector<tw::testing::TestThread> threads;
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                send(tabs[i], c, token);
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(real.count(c.rows), before + 1);
        Flashes both = real.flashes(tabs[0]);
        for (auto& f : real.flashes(tabs[1]))
            both.push_back(f);
        EXPECT_EQ(std::count(both.begin(), both.end(),
                             std::pair<std::string, std::string>{again(c.what), "info"}),
                  1);
    }
}

} // namespace

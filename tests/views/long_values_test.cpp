// One very long value typed into a page never takes the program down: the frame refuses a field
// longer than its box takes, with a sentence, and the program goes on answering, over loopback
// through its own server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "store/setting_keys.hpp"
#include "support/free_port.hpp"
#include "support/real_app.hpp"
#include "web/frame_hooks.hpp"
#include "web/server.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

const char* TOKEN = "token-for-the-long-values";

struct LongValues : ::testing::Test {
    RealApp real;
    std::int64_t co = 0, emp = 0;
    Browser owner;
    int port = 0;
    std::unique_ptr<server::Server> srv;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme Tool', "
                         "'weekly')");
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        }
        emp = real.insert("INSERT INTO employees (company_id, first_name, last_name, active) "
                          "VALUES (?, 'Ann', 'Able', 1)",
                          {co});
        owner = real.with_token(real.as(), TOKEN);
        // A flash id of its own, so the refusals can be read back without following redirects.
        auto s = owner.session();
        s[web::session_keys::FLASH_ID] = "long-values";
        owner.cookie = web::session_cookie::encode(s, real.app->secret_key);
        port = tw::testing::free_port();
        srv = std::make_unique<server::Server>(real.app, "127.0.0.1", port);
        srv->start();
    }
    void TearDown() override {
        srv->shutdown();
        srv->join(std::chrono::seconds(10));
    }

    std::string site() const { return "http://127.0.0.1:" + std::to_string(port); }
    httplib::Headers headers(const std::string& from) const {
        return {{"Cookie", "ledgerbay_session=" + owner.cookie}, {"Referer", site() + from}};
    }
    httplib::Result post(const std::string& path, const std::string& from,
                         std::initializer_list<std::pair<std::string, std::string>> fields) {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(60, 0);
        std::string body = std::string("csrf_token=") + TOKEN;
        for (const auto& [k, v] : fields)
            body += "&" + k + "=" + web::url_quote(v);
        return cli.Post(path, headers(from), body, "application/x-www-form-urlencoded");
    }
    // The program still answers a page after the long post.
    void still_answers() {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(60, 0);
        for (const std::string& page :
             {std::string("/company/settings"), "/employees/" + std::to_string(emp)}) {
            auto r = cli.Get(page, headers("/"));
            ASSERT_TRUE(r) << page << ": " << httplib::to_string(r.error());
            EXPECT_EQ(r->status, 200) << page;
        }
    }
    std::string flash() {
        auto msgs = real.flashes(owner);
        return msgs.empty() ? "" : msgs.back().first;
    }
};

const std::string LONG_AMOUNT(200000, '1');
const std::string REFUSED = "Nothing was saved: a box on this form held 200,000 characters, more "
                            "than the 4,000 it takes.";

TEST_F(LongValues, ADeductionAmountOfTwoHundredThousandDigitsIsRefusedAndTheProgramAnswers) {
    const std::string page = "/employees/" + std::to_string(emp);
    auto r = post(page + "/deductions", page,
                  {{"name", "Dues"}, {"type", "posttax"}, {"amount", LONG_AMOUNT}});
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->get_header_value("Location"), site() + page);
    EXPECT_EQ(flash(), REFUSED);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM deductions"), 0);
    still_answers();
    // An ordinary amount is saved as before.
    auto ok =
        post(page + "/deductions", page, {{"name", "Dues"}, {"type", "posttax"}, {"amount", "25"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 302);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM deductions"), 1);
}

TEST_F(LongValues, ACompanySetupTimeOfTwoHundredThousandCharactersIsRefusedAndTheProgramAnswers) {
    for (const std::string& typed : {std::string(200000, '8'), "8" + std::string(199998, ' ') + "a",
                                     "." + std::string(199999, '5')}) {
        auto r = post("/company/settings", "/company/settings",
                      {{"name", "Acme Tool"}, {"workweek_start_time", typed}});
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 302);
        EXPECT_EQ(r->get_header_value("Location"), site() + "/company/settings");
        EXPECT_EQ(flash(), REFUSED);
        still_answers();
    }
}

TEST_F(LongValues, AMultipartFieldAboveItsBoxIsRefusedToo) {
    const std::string page = "/employees/" + std::to_string(emp);
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(60, 0);
    const httplib::MultipartFormDataItems items = {{"csrf_token", TOKEN, "", ""},
                                                   {"name", "Dues", "", ""},
                                                   {"type", "posttax", "", ""},
                                                   {"amount", LONG_AMOUNT, "", ""}};
    auto r = cli.Post(page + "/deductions", headers(page), items);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(flash(), REFUSED);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM deductions"), 0);
    still_answers();
}

// The processor time this process has used, in seconds, every thread counted.
double process_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A refused form is drawn again with what was typed: a form of many names costs a few times one
// of as many fields and bytes under one name, and four times the names cost about four times as
// much, never the square of its names (sixteen times). Each page's refusal is the reason it
// draws the form.
TEST_F(LongValues, AFormOfManyNamesIsDrawnAgainInTimeLinearInItsNames) {
    struct Case {
        std::string path;
        std::string refused; // fields that make the page draw the form again
        std::string shown;   // a text of the page drawn again
    };
    const std::vector<Case> cases = {
        {"/users/", "username=pat&new_password=one&new_password2=two", "match"},
        {"/employees/new", "first_name=&last_name=", "Ann"},
        {"/company/settings", "name=Acme%20Tool&workweek_start_time=25%3A99", "Acme Tool"},
    };
    const std::size_t fields = web::FORM_FIELDS_LIMIT - 100;
    std::string distinct, same, quarter;
    for (std::size_t i = 0; i < fields; ++i) {
        distinct += "&typed_" + std::to_string(i) + "=x";
        if (i < fields / 4)
            quarter += "&typed_" + std::to_string(i) + "=x";
        // As many bytes under one name, so only the names differ.
        same += "&typed=" + std::string(std::to_string(i).size() + 2, 'x');
    }
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(120, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The processor time the post costs this process (the page is served here): a busy
        // machine keeps the post waiting for a core, which wall time would count and this doesn't.
        auto timed = [&](const std::string& extra) {
            const double start = process_seconds();
            auto r = cli.Post(c.path, headers(c.path),
                              std::string("csrf_token=") + TOKEN + "&" + c.refused + extra,
                              "application/x-www-form-urlencoded");
            const double took = process_seconds() - start;
            EXPECT_TRUE(r) << httplib::to_string(r.error());
            if (r) {
                EXPECT_EQ(r->status, 200) << r->body.substr(0, 300);
            }
            real.flashes(owner);
            return took;
        };
        timed(""); // the page's own first-time costs
        // The fastest of three of each, taken in turns: what else runs slows some posts, a
        // quadratic reading every one.
        double one_name = 1e9, many_names = 1e9, a_quarter = 1e9;
        for (int i = 0; i < 3; ++i) {
            one_name = std::min(one_name, timed(same));
            many_names = std::min(many_names, timed(distinct));
            a_quarter = std::min(a_quarter, timed(quarter));
        }
        std::printf("[ %s ] %zu fields under one name %.3f s, under as many names %.3f s, a "
                    "quarter of the names %.3f s\n",
                    c.path.c_str(), fields, one_name, many_names, a_quarter);
        // Each name is a field of its own to keep (several times one name's cost, more so on a
        // page whose form is small), and the names cost in proportion to their number.
        EXPECT_LT(many_names, 10 * one_name + 0.05);
        EXPECT_LT(many_names, 6 * a_quarter + 0.05);
    }
    still_answers();
}

} // namespace

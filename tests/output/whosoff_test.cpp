// Who's off: the list of coming days off, when the weekly e-mail is due, its text, and that one
// week's e-mail is sent once however many visits ask for it at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "output/whosoff.hpp"
#include "support/test_db.hpp"

namespace tw::whosoff {
namespace {

dates::Date day(const char* iso) {
    return *dates::read_date(iso);
}

db::Row company_row(std::initializer_list<std::pair<std::string, db::Value>> values) {
    auto cols = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> vals;
    for (const auto& [k, v] : values) {
        cols->push_back(k);
        vals.push_back(v);
    }
    return db::Row(cols, vals);
}

TEST(WhosOff, DayTexts) {
    EXPECT_EQ(day_text(day("2026-11-03")), "Tue 11/3");
    EXPECT_EQ(span_text(day("2026-11-02"), day("2026-11-06")), "Mon 11/2 to Fri 11/6");
    EXPECT_EQ(span_text(day("2026-11-02"), day("2026-11-02")), "Mon 11/2");
    EXPECT_EQ(amount_text(8, "hours"), "8 hours");
    EXPECT_EQ(amount_text(1, "days"), "1 day");
    EXPECT_EQ(amount_text(1.5, "weeks"), "1.5 weeks");
}

TEST(WhosOff, WhenTheWeeklyEmailIsDue) {
    struct Case {
        const char* what;
        std::int64_t weekly;
        const char* email;
        const char* sent;
        const char* tried;
        const char* today;
        bool due;
    };
    // 2026-11-18 is a Wednesday; its week began Monday 2026-11-16.
    for (const Case& c : {
             Case{"sent last Monday, first visit Wednesday", 1, "boss@example.com", "2026-11-09",
                  "", "2026-11-18", true},
             Case{"sent this Monday", 1, "boss@example.com", "2026-11-16", "", "2026-11-18", false},
             Case{"never sent", 1, "boss@example.com", "", "", "2026-11-18", true},
             Case{"sent on a Sunday, due the Monday after", 1, "boss@example.com", "2026-11-15", "",
                  "2026-11-16", true},
             Case{"failed today", 1, "boss@example.com", "", "2026-11-18", "2026-11-18", false},
             Case{"failed yesterday", 1, "boss@example.com", "", "2026-11-17", "2026-11-18", true},
             Case{"turned off", 0, "boss@example.com", "", "", "2026-11-18", false},
             Case{"no address", 1, "   ", "", "", "2026-11-18", false},
         }) {
        const auto co = company_row({{"whosoff_weekly", c.weekly},
                                     {"whosoff_email", std::string(c.email)},
                                     {"whosoff_sent", std::string(c.sent)},
                                     {"whosoff_tried", std::string(c.tried)}});
        EXPECT_EQ(weekly_due(co, day(c.today)), c.due) << c.what;
    }
}

TEST(WhosOff, EmailText) {
    const auto co = company_row({{"name", std::string("")}});
    EXPECT_EQ(email_text(co, {}, day("2026-11-18"), 14),
              "Who's off at the business, Wed 11/18 to Tue 12/1:\n\nNobody has time off in these "
              "days.\n\nSent by Tallyworth (Time > Time-off requests). No pay or tax figures are "
              "in this email.");
    Row waiting;
    waiting.when = "Mon 11/23 to Tue 11/24";
    waiting.who = "Ada Lee";
    waiting.what = "Vacation";
    waiting.amount = "2 days";
    waiting.status = "waiting";
    Row approved;
    approved.when = "Fri 11/27";
    approved.who = "Bo Ray";
    approved.what = "Sick time";
    approved.status = "approved";
    const std::string text = email_text(company_row({{"name", std::string("Acme")}}),
                                        {waiting, approved}, day("2026-11-18"), 14);
    EXPECT_NE(text.find("\n  Mon 11/23 to Tue 11/24 Ada Lee - Vacation (2 days, waiting for "
                        "approval)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  Fri 11/27              Bo Ray - Sick time\n"), std::string::npos)
        << text;
}

// A mail server that keeps what it was sent, or refuses everything.
struct FakeServer {
    std::mutex mutex;
    std::vector<mailer::Message> sent;
    bool refuse = false;
    mailer::Connect connect() {
        return [this](db::Connection&, const db::Row&) -> mailer::SessionPtr {
            struct S : mailer::Session {
                FakeServer* server;
                explicit S(FakeServer* s) : server(s) {}
                void send(const mailer::Message& m) override {
                    if (server->refuse)
                        throw mailer::SmtpReplyError(550, "mailbox unavailable");
                    std::lock_guard lock(server->mutex);
                    server->sent.push_back(m);
                }
                void close() override {}
            };
            return std::make_unique<S>(this);
        };
    }
};

class WeeklyEmail : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, whosoff_weekly, whosoff_email, "
                      "email_smtp_host, email_from_address) VALUES ('Acme', 1, "
                      "'boss@example.com', 'mail.example.com', 'pay@example.com')");
        cid = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Ada', 'Lee')",
                      {cid});
        const auto emp = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit, status) VALUES (?, ?, 'vacation', '2026-11-20', "
                      "'2026-11-20', 8, 'hours', 'approved')",
                      {cid, emp});
        conn_.commit();
    }
    std::string column(const char* name) { return db::get_company(conn_, cid)->text(name); }
};

TEST_F(WeeklyEmail, GoesOutOnceAWeek) {
    FakeServer server;
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-18"), server.connect()), "");
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0].header("Subject"), "Who's off: the next two weeks");
    EXPECT_NE(server.sent[0].body.find("Fri 11/20"), std::string::npos) << server.sent[0].body;
    EXPECT_NE(server.sent[0].body.find("Ada Lee - Vacation (8 hours)"), std::string::npos);
    EXPECT_EQ(column("whosoff_sent"), "2026-11-18");
    // Later visits of the week send nothing.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-20"), server.connect()), "");
    EXPECT_EQ(server.sent.size(), 1u);
    // Next Monday it is due again.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-23"), server.connect()), "");
    EXPECT_EQ(server.sent.size(), 2u);
}

TEST_F(WeeklyEmail, AFailureIsTriedAgainTheNextDay) {
    FakeServer server;
    server.refuse = true;
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-16"), server.connect()),
              "550 mailbox unavailable");
    EXPECT_EQ(column("whosoff_sent"), "");
    EXPECT_EQ(column("whosoff_tried"), "2026-11-16");
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-16"), server.connect()), ""); // not today
    server.refuse = false;
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-17"), server.connect()), "");
    EXPECT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(column("whosoff_sent"), "2026-11-17");
    EXPECT_EQ(column("whosoff_tried"), "2026-11-16");
}

TEST_F(WeeklyEmail, MailSettingsMissingCountAsTodaysFailedTry) {
    conn_.execute("UPDATE companies SET email_from_address = '' WHERE id = ?", {cid});
    conn_.commit();
    FakeServer server;
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-18"), server.connect()),
              "Email settings aren't set up");
    EXPECT_TRUE(server.sent.empty());
    EXPECT_EQ(column("whosoff_tried"), "2026-11-18");
}

TEST_F(WeeklyEmail, VisitsAtTheSameMomentSendItOnce) {
    FakeServer server;
    std::atomic<int> ready{0};
    std::vector<std::thread> visits;
    for (int i = 0; i < 6; ++i)
        visits.emplace_back([&] {
            auto c = db::connect(db_path_, testing::TEST_DB_KEY);
            ++ready;
            while (ready < 6)
                std::this_thread::yield();
            send_weekly(c, cid, day("2026-11-18"), server.connect());
        });
    for (auto& t : visits)
        t.join();
    EXPECT_EQ(server.sent.size(), 1u);
}

} // namespace
} // namespace tw::whosoff

// Who's off: the list of coming days off (requests, automatic birthdays, paid holidays), where
// each row links, a supervisor's share of it, when the weekly e-mail is due, its text, that one
// week's e-mail is sent once however many visits ask for it at the same moment, and the note
// about a new request, whose every failure comes back as a reason.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/dates.hpp"
#include "output/timeoff/whosoff.hpp"
#include "store/transaction.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "web/request.hpp"
#include "web/routing.hpp"

namespace tw::whosoff {
namespace {

// The parsed date is dereferenced unchecked, so pass only valid ISO dates.
dates::Date day(const char* iso) {
    return *dates::read_date(iso);
}

// Builds a company row without a database. Names and values are pushed in step, so both lists keep
// the same order. A row made this way carries only the columns a test names.
db::Row company_row(std::initializer_list<std::pair<std::string, db::Value>> values) {
    auto cols = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> vals;
    for (const auto& [k, v] : values) {
        cols->push_back(k);
        vals.push_back(v);
    }
    return db::Row(cols, vals);
}

// These texts leave out the year, even for a span over New Year, and don't pad the month or the
// day: November 3 is "11/3".
TEST(WhosOff, DayTexts) {
    EXPECT_EQ(dates::short_with_weekday(day("2026-11-03")), "Tue 11/3");
    EXPECT_EQ(span_text(day("2026-11-02"), day("2026-11-06")), "Mon 11/2 to Fri 11/6");
    EXPECT_EQ(span_text(day("2026-11-02"), day("2026-11-02")), "Mon 11/2");
    EXPECT_EQ(span_text(day("2026-12-28"), day("2027-01-03")), "Mon 12/28 to Sun 1/3");
}

// The e-mail is due when the last one went out before this week's Monday. One sent on 2026-11-09
// lies before 2026-11-16, so a visit on the 18th finds it due. A failed try blocks only its own
// day.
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
             // Of the cases below, the Sunday one tests the border: 2026-11-15 still belongs to
             // the week before, so the next day is due again.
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

// The first day counts, so 14 days from 11/18 end on 12/1, which is 13 days later. An empty
// company name is replaced with "the business".
TEST(WhosOff, EmailText) {
    const auto co = company_row({{"name", std::string("")}});
    EXPECT_EQ(email_text(co, {}, day("2026-11-18"), 14),
              "Who's off at the business, Wed 11/18 to Tue 12/1:\n\nNobody has time off in these "
              "days.\n\nSent by Tallyworth (Time off). No pay or tax figures are "
              "in this email.");
    Row waiting;
    waiting.when = "Mon 11/23 to Tue 11/24";
    waiting.who = "Ada Lee";
    waiting.what = "Vacation";
    waiting.amount = "2 days";
    // The short status "waiting" is spelled out as "waiting for approval" in the e-mail, in the
    // same brackets as the amount.
    waiting.status = "waiting";
    Row approved;
    approved.when = "Fri 11/27";
    approved.who = "Bo Ray";
    approved.what = "Sick time";
    // An approved row gets no word for its status. As it has no amount either, the brackets are
    // left out altogether.
    approved.status = "approved";
    const std::string text = email_text(company_row({{"name", std::string("Acme")}}),
                                        {waiting, approved}, day("2026-11-18"), 14);
    EXPECT_NE(text.find("\n  Mon 11/23 to Tue 11/24 Ada Lee - Vacation (2 days, waiting for "
                        "approval)\n"),
              std::string::npos)
        << text;
    // The single day is padded to the width of "Mon 11/23 to Tue 11/24", 22 characters, plus one
    // blank, so the names line up: 9 characters and 14 blanks.
    EXPECT_NE(text.find("\n  Fri 11/27              Bo Ray - Sick time\n"), std::string::npos)
        << text;
}

// A mail server that keeps what it was sent, or refuses everything.
struct FakeServer {
    // Guards the list of messages, which several threads may add to at once through their own
    // sessions.
    std::mutex mutex;
    std::vector<mailer::Message> sent;
    bool refuse = false;
    bool lose = false; // the connection is lost once the message's text went
    // The returned function and its sessions keep a pointer to this server, so the server must
    // outlive them. Each call opens a new session, and all of them share one list.
    mailer::Connect connect() {
        return [this](db::Connection&, const db::Row&) -> mailer::SessionPtr {
            struct S : mailer::Session {
                FakeServer* server;
                explicit S(FakeServer* s) : server(s) {}
                void send(const mailer::Message& m) override {
                    // A refusal is thrown before the message is kept and a lost connection after
                    // it. That is the difference the callers must see: nothing arrived, or it may
                    // have.
                    if (server->refuse)
                        throw mailer::SmtpReplyError(550, "mailbox unavailable");
                    std::lock_guard lock(server->mutex);
                    server->sent.push_back(m);
                    if (server->lose)
                        throw mailer::SmtpOutcomeUnknown("Timeout was reached");
                }
                void close() override {}
            };
            return std::make_unique<S>(this);
        };
    }
};

// The company has all that a weekly e-mail needs: the switch, a recipient, a mail host and a From
// address. Its one approved request on Friday 2026-11-20 gives the e-mail a line to show.
class WeeklyEmail : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name, whosoff_weekly, whosoff_email, "
                      "email_smtp_host, email_from_address) VALUES ('Acme', 1, "
                      "'boss@example.com', 'mail.example.com', 'pay@example.com')");
        cid = conn_.last_insert_rowid();
        // No schedule is given, so Ada's 8 hours can't be turned into days and stay "8 hours" in
        // the e-mail.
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
    // Fetches the company again on each call, so it shows what send_weekly has just written.
    std::string column(const char* name) { return db::get_company(conn_, cid)->text(name); }
};

TEST_F(WeeklyEmail, GoesOutOnceAWeek) {
    FakeServer server;
    // An empty result means that nothing went wrong, whether a mail was sent or none was due. That
    // is why the number of messages is checked after each call.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-18"), server.connect()), "");
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0].header("Subject"), "Who's off: the next two weeks");
    EXPECT_NE(server.sent[0].body.find("Fri 11/20"), std::string::npos) << server.sent[0].body;
    EXPECT_NE(server.sent[0].body.find("Ada Lee - Vacation (8 hours)"), std::string::npos);
    // The day of the sending is stored, not the Monday of its week.
    EXPECT_EQ(column("whosoff_sent"), "2026-11-18");
    // Later visits of the week send nothing.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-20"), server.connect()), "");
    // The visit on the 20th finds the mail of the 18th, which is not before Monday the 16th, so
    // the count stays at one.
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
    // After a refusal the sent date stays empty, so the week is still owed its e-mail. Only the
    // date of the try is set, and that holds off further tries until the next day.
    EXPECT_EQ(column("whosoff_sent"), "");
    EXPECT_EQ(column("whosoff_tried"), "2026-11-16");
    // The server would refuse again, so the empty result shows that no second attempt was made on
    // that day.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-16"), server.connect()), ""); // not today
    server.refuse = false;
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-17"), server.connect()), "");
    EXPECT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(column("whosoff_sent"), "2026-11-17");
    // A success doesn't clear the date of the earlier failure. It is harmless there, because a try
    // matters only on the day it was made.
    EXPECT_EQ(column("whosoff_tried"), "2026-11-16");
}

TEST_F(WeeklyEmail, OneThatMayHaveArrivedIsNotSentAgainThatWeek) {
    FakeServer server;
    server.lose = true;
    // The message was handed over before the connection was lost, so the caller gets a reason to
    // show, but not the wording of a plain failure.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-16"), server.connect()),
              "the connection to the mail server was lost as it went out, so it may have "
              "arrived: Timeout was reached");
    // The unclear outcome is marked as sent. Marking it as a failed try would send the e-mail
    // again the next day, perhaps for the second time.
    EXPECT_EQ(column("whosoff_sent"), "2026-11-16");
    // The server works again from here on, so the silence of the next visits comes from the stored
    // date. They end on Sunday the 22nd, the last day of that week.
    server.lose = false;
    for (const char* d : {"2026-11-16", "2026-11-17", "2026-11-22"})
        EXPECT_EQ(send_weekly(conn_, cid, day(d), server.connect()), "") << d;
    EXPECT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-23"), server.connect()), "");
    EXPECT_EQ(server.sent.size(), 2u);
}

TEST_F(WeeklyEmail, MailSettingsMissingCountAsTodaysFailedTry) {
    // Only the From address is removed. The host is still there, so one missing setting is enough
    // to count as not set up.
    conn_.execute("UPDATE companies SET email_from_address = '' WHERE id = ?", {cid});
    conn_.commit();
    FakeServer server;
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-18"), server.connect()),
              "Email settings aren't set up");
    EXPECT_TRUE(server.sent.empty());
    // Recording the try keeps later visits that day from reporting the same missing settings
    // again.
    EXPECT_EQ(column("whosoff_tried"), "2026-11-18");
}

TEST_F(WeeklyEmail, VisitsAtTheSameMomentSendItOnce) {
    FakeServer server;
    // A starting line for the six threads: each connects first, adds itself and waits until all
    // are there. Without it, the first could be done before the last has connected, and the calls
    // would not overlap.
    std::atomic<int> ready{0};
    std::vector<tw::testing::TestThread> visits;
    for (int i = 0; i < 6; ++i)
        visits.emplace_back([&] {
            // Every visit has its own connection, so only what the database holds can keep the
            // visits from sending twice.
            auto c = db::connect(db_path_, testing::TEST_DB_KEY);
            ++ready;
            while (ready < 6)
                std::this_thread::yield();
            send_weekly(c, cid, day("2026-11-18"), server.connect());
        });
    for (auto& t : visits)
        t.join();
    // Whichever thread claims the week sends the mail, and the other five must find it claimed
    // before they reach the server.
    EXPECT_EQ(server.sent.size(), 1u);
}

// A company with people and days off, for the list and the e-mails.
class WhosOffList : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Cedar Hollow')");
        cid = conn_.last_insert_rowid();
        conn_.commit();
    }
    // The column name is put into the SQL text, so it must be a literal from a test, while the
    // value is bound. Call company() again afterwards to see the change.
    void set(const std::string& column, const db::Value& v) {
        conn_.execute("UPDATE companies SET " + column + " = ? WHERE id = ?", {v, cid});
        conn_.commit();
    }
    // Extra columns are given as text that starts with a comma, with one value for each. For
    // example, ", scheduled_hours_day" with {8.0} adds one ", ?" to the placeholders. A count that
    // doesn't match makes the insert fail.
    std::int64_t person(const std::string& first, const std::string& last,
                        const std::string& more_columns = "", const db::Params& more = {}) {
        db::Params params = {cid, first, last};
        params.insert(params.end(), more.begin(), more.end());
        std::string marks;
        for (std::size_t i = 0; i < more.size(); ++i)
            marks += ", ?";
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name" + more_columns +
                          ") VALUES (?, ?, ?" + marks + ")",
                      params);
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // The defaults give a request that still waits for approval, in hours and with no source.
    // Other statuses, units or a call-in have to be named.
    std::int64_t ask(std::int64_t emp, const std::string& kind, const std::string& from,
                     const std::string& to, double amount, const std::string& status = "pending",
                     const std::string& unit = "hours", const std::string& source = "",
                     const std::string& note = "") {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, unit, status, source, note) VALUES (?, ?, ?, ?, ?, ?, "
                      "?, ?, ?, ?)",
                      {cid, emp, kind, from, to, amount, unit, status, source, note});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // Marks a built-in holiday, chosen by its key, as paid. Holidays of the company's own go
    // through one_day instead.
    void pay_holiday(const std::string& key) {
        conn_.execute("INSERT INTO company_holidays (company_id, hkey, paid) VALUES (?, ?, 1)",
                      {cid, key});
        conn_.commit();
    }
    // Adds a holiday that falls on a single date. With paid set to 0 it is kept but must not
    // appear in the list.
    std::int64_t one_day(const std::string& name, const std::string& date, int paid = 1) {
        conn_.execute("INSERT INTO custom_holidays (company_id, name, rule, once_date, paid) "
                      "VALUES (?, ?, 'once', ?, ?)",
                      {cid, name, date, std::int64_t(paid)});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    db::Row company() { return *db::get_company(conn_, cid); }
    // The start of the window and the current date are separate, because the current date decides
    // only which rows are marked as today. Without a third argument the window starts today.
    std::vector<Row> list(const char* start, int days, const char* now = nullptr) {
        return upcoming(conn_, company(), day(start), days, day(now ? now : start));
    }
};

// "when | who | what | status | amount", one text per row, for comparing whole lists.
std::vector<std::string> brief(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.when + " | " + r.who + " | " + r.what + " | " + r.status + " | " +
                      r.amount);
    return out;
}

TEST_F(WhosOffList, TheWeeklyEmailWorkedByHand) {
    // Nadia works 8 hours a day, so her 16 hours read as 2 days; Owen has no schedule, so his
    // 8 hours stay hours.
    const auto nadia = person("Nadia", "Kapoor", ", scheduled_hours_day", {8.0});
    const auto owen = person("Owen", "Fletcher");
    ask(nadia, "vacation", "2026-11-23", "2026-11-24", 16);
    ask(owen, "sick", "2026-11-27", "2026-11-27", 8, "approved");
    one_day("Thanksgiving", "2026-11-26");
    const auto rows = list("2026-11-18", EMAIL_DAYS);
    // The rows come sorted by first day, although the holiday was entered last. The waiting
    // request says so, the approved sick day doesn't, and the holiday belongs to "Everyone". The
    // range in the heading shows that EMAIL_DAYS covers 14 days.
    EXPECT_EQ(email_text(company(), rows, day("2026-11-18"), EMAIL_DAYS),
              "Who's off at Cedar Hollow, Wed 11/18 to Tue 12/1:\n"
              "\n"
              "  Mon 11/23 to Tue 11/24 Nadia Kapoor - Vacation (2 days (16 hrs), waiting for "
              "approval)\n"
              "  Thu 11/26              Everyone - Paid holiday: Thanksgiving\n"
              "  Fri 11/27              Owen Fletcher - Sick time (8 hours)\n"
              "\n"
              "Sent by Tallyworth (Time off). No pay or tax figures are in this "
              "email.");
}

TEST_F(WhosOffList, OrderAndWindow) {
    const auto zed = person("Zed", "Adams");
    const auto al = person("Al", "Zimmer");
    const auto bea = person("Bea", "Young");
    // Inactive, so the approved request stored for this person below must stay out of the list.
    const auto gone = person("Cy", "Gone", ", active", {std::int64_t(0)});
    pay_holiday("thanksgiving"); // Thursday 2026-11-26
    // From four days before the window to two days into it: one row, its own first day.
    ask(zed, "vacation", "2026-11-12", "2026-11-17", 40, "approved");
    // Same first day: the holiday first, then "Al Zimmer" before "Bea Young" (the text of the
    // name, not the last name).
    ask(bea, "floating", "2026-11-26", "2026-11-26", 1, "approved", "days");
    // Stored after Bea's request for the same day but expected before it, so the order can't come
    // from the ids.
    ask(al, "vacation", "2026-11-26", "2026-11-27", 16);
    const auto callin =
        ask(bea, "sick", "2026-11-20", "2026-11-20", 8, "approved", "hours", "callin");
    // Never listed: denied, cancelled, an inactive employee's, outside the window.
    ask(zed, "sick", "2026-11-18", "2026-11-18", 8, "denied");
    ask(zed, "sick", "2026-11-19", "2026-11-19", 8, "cancelled");
    ask(gone, "vacation", "2026-11-19", "2026-11-19", 8, "approved");
    ask(zed, "vacation", "2026-12-14", "2026-12-14", 8, "approved");
    ask(zed, "vacation", "2026-11-01", "2026-11-13", 8, "approved");

    // The window starts on the 15th while the current date is the 16th, so a mix-up of the two
    // dates would show in the today marks below.
    const auto rows = list("2026-11-15", DAYS_SHOWN, "2026-11-16");
    EXPECT_EQ(brief(rows),
              (std::vector<std::string>{
                  "Thu 11/12 to Tue 11/17 | Zed Adams | Vacation | approved | 40 hours",
                  "Fri 11/20 | Bea Young | Sick time | approved | 8 hours",
                  "Thu 11/26 | Everyone | Paid holiday: Thanksgiving Day |  | ",
                  "Thu 11/26 to Fri 11/27 | Al Zimmer | Vacation | waiting | 16 hours",
                  "Thu 11/26 | Bea Young | Personal day | approved | 1 day",
              }));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].start, day("2026-11-12"));
    // The vacation runs from the 12th to the 17th, so the 16th is inside it. The mark depends on
    // the whole span, not on the first day alone.
    EXPECT_TRUE(rows[0].today) << "the current date lies within it";
    EXPECT_FALSE(rows[1].today);
    // The row keeps the id and the source of its request. The link to a call-in is built from
    // both.
    EXPECT_EQ(rows[1].rid, callin);
    EXPECT_EQ(rows[1].source, "callin");
    EXPECT_EQ(rows[0].emp_id, zed);
    EXPECT_EQ(rows[1].emp_id, bea);
    EXPECT_FALSE(rows[2].emp_id) << "a holiday is everyone's";
    // The id joins the holiday's key and date. The link uses it as the anchor on the Holidays
    // page.
    EXPECT_EQ(rows[2].row_id, "hol-thanksgiving-2026-11-26");
    EXPECT_EQ(rows[3].emp_id, al);

    // Nothing in the window: an empty list.
    EXPECT_TRUE(list("2027-02-01", DAYS_SHOWN).empty());
}

TEST_F(WhosOffList, AHolidayObservedOnFridayForASaturday) {
    pay_holiday("independence"); // Saturday 2026-07-04
    one_day("Unpaid Picnic", "2026-07-06", 0);
    // Seven days from July 1 reach July 7, so the picnic on the 6th lies inside the window and is
    // missing only because it is unpaid.
    const auto rows = list("2026-07-01", 7, "2026-07-03");
    ASSERT_EQ(rows.size(), 1u) << "a holiday observed without pay isn't listed";
    EXPECT_EQ(rows[0].start, day("2026-07-03"));
    EXPECT_EQ(rows[0].when, "Fri 7/3");
    EXPECT_EQ(rows[0].what, "Paid holiday: Independence Day");
    EXPECT_EQ(rows[0].kind, "holiday");
    // The row is listed on Friday the 3rd, the day off, but its id keeps the holiday's own date,
    // the 4th. An id built from the observed day would not match this anchor.
    EXPECT_EQ(rows[0].row_id, "hol-independence-2026-07-04");
    EXPECT_TRUE(rows[0].today);
    EXPECT_EQ(rows[0].status, "");
}

TEST_F(WhosOffList, AutomaticBirthdaysAcrossNewYear) {
    // Birthdays paid by themselves, with the usual 90-day wait for new hires.
    set("float_birthday", std::int64_t(1));
    set("float_birthday_rule", std::string("auto"));
    set("float_birthday_wait", std::int64_t(90));
    const auto cal = person("Cal", "Ortiz", ", birth_date, hire_date",
                            {std::string("1990-12-28"), std::string("2020-03-01")});
    // No hire date is stored, so the waiting time can't be worked out and doesn't hold the
    // birthday back.
    const auto dee = person("Dee", "Park", ", birth_date", {std::string("1988-01-05")});
    // Hired 2026-12-01: owed from 2027-03-01, so the January birthday isn't.
    person("Eve", "Quinn", ", birth_date, hire_date",
           {std::string("1992-01-06"), std::string("2026-12-01")});
    person("Fay", "Ross", ", birth_date", {std::string("1995-06-01")}); // outside the window
    // The birthday of December 29 falls inside the first window, so only the inactive mark keeps
    // Gus out.
    person("Gus", "Shaw", ", birth_date, active", {std::string("1990-12-29"), std::int64_t(0)});
    person("Hal", "Tate"); // no birth date
    // A Sunday birthday moves to the nearest workday of its week, the Friday before.
    const auto ivy = person("Ivy", "Underwood", ", birth_date", {std::string("1991-01-10")});

    // The first window crosses New Year and needs birthdays from two calendar years. The short
    // ones test the edges, and what counts there is the day off, not the birthday itself.
    struct Case {
        const char* start;
        int days;
        std::vector<std::string> rows;
    } cases[] = {
        {"2026-12-20",
         DAYS_SHOWN,
         {"Mon 12/28 | Cal Ortiz | Birthday holiday |  | ",
          "Tue 1/5 | Dee Park | Birthday holiday |  | ",
          "Fri 1/8 | Ivy Underwood | Birthday holiday |  | "}},
        // A window inside one year looks at that year alone.
        {"2027-01-06", DAYS_SHOWN, {"Fri 1/8 | Ivy Underwood | Birthday holiday |  | "}},
        // Ending on Friday 1/8: Ivy's Sunday birthday lies after the window, her day off in it.
        {"2027-01-06", 3, {"Fri 1/8 | Ivy Underwood | Birthday holiday |  | "}},
        // Ending on Thursday 1/7: neither.
        {"2027-01-06", 2, {}},
        // Starting on Monday 12/28 gives Cal's day off on its first day.
        {"2026-12-28", 1, {"Mon 12/28 | Cal Ortiz | Birthday holiday |  | "}},
    };
    for (const auto& c : cases) {
        // The current date stays at December 28 whatever the window is, as none of the checks in
        // this loop depend on it.
        const auto rows = list(c.start, c.days, "2026-12-28");
        EXPECT_EQ(brief(rows), c.rows) << c.start << " for " << c.days << " days";
        for (const auto& r : rows) {
            EXPECT_EQ(r.kind, "birthday_auto");
            // An automatic birthday has no request behind it, so there is no request id to link
            // to. The employee id is set instead and leads to that person's page.
            EXPECT_FALSE(r.rid);
            EXPECT_TRUE(r.emp_id);
            EXPECT_EQ(r.start, r.end);
        }
    }
    const auto rows = list("2026-12-20", DAYS_SHOWN, "2026-12-28");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].emp_id, cal);
    EXPECT_TRUE(rows[0].today);
    EXPECT_EQ(rows[1].emp_id, dee);
    EXPECT_EQ(rows[2].emp_id, ivy);

    // Asked for by request instead: no automatic rows.
    set("float_birthday_rule", std::string("request"));
    EXPECT_TRUE(list("2026-12-20", DAYS_SHOWN).empty());
    set("float_birthday_rule", std::string("auto"));
    set("float_birthday", std::int64_t(0));
    // The rule is back to "auto" here, so the empty list comes from the switch alone.
    EXPECT_TRUE(list("2026-12-20", DAYS_SHOWN).empty());
}

TEST_F(WhosOffList, AnAmountThatCantBePutInWordsLeavesTheRow) {
    // A saved week that isn't valid JSON: the amount has no words, the row stays.
    const auto kim = person("Kim", "Vo", ", week_schedule", {std::string("{not json")});
    // Putting 8 hours into days needs the employee's schedule, which can't be read here. The
    // failure must stay within the amount and not take down the whole list.
    ask(kim, "vacation", "2026-11-20", "2026-11-20", 8, "approved");
    const auto rows = list("2026-11-18", 7);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].who, "Kim Vo");
}

// The pages' own address rules, so the links are those the program builds.
web::Router pages() {
    // The handler does nothing, because the test only builds addresses and never sends a request
    // through the router.
    web::Router router;
    const auto none = [](web::Request&) -> web::Response { return {}; };
    web::Blueprint timeoff("timeoff", "/timeoff");
    timeoff.route("/", {"GET"}, "index", none);
    web::Blueprint holidays("holidays", "/holidays");
    holidays.route("/", {"GET"}, "index", none);
    web::Blueprint employees("employees", "/employees");
    // The employee id fills a place in the path. A value without a place, such as the year for the
    // other two pages, goes into the query: "/timeoff/?year=2026".
    employees.route("/<int:emp_id>", {"GET"}, "edit_employee", none);
    router.register_blueprint(timeoff);
    router.register_blueprint(holidays);
    router.register_blueprint(employees);
    return router;
}

TEST(WhosOffLink, WhereEachRowLeads) {
    const web::Router router = pages();
    // Holds the router by reference, so the router must stay alive as long as links are made.
    const LinkMaker url_for = [&](const std::string& endpoint, const nlohmann::ordered_json& v) {
        return router.build(endpoint, v);
    };
    Row request;
    request.rid = 12;
    request.start = day("2026-12-30");
    // A copy of the request with another id and source, so the different anchor, "callin-15"
    // instead of "req-12", can only come from the source.
    Row callin = request;
    callin.rid = 15;
    callin.source = "callin";
    Row holiday;
    holiday.kind = "holiday";
    holiday.start = day("2026-11-26");
    holiday.row_id = "hol-thanksgiving-2026-11-26";
    Row birthday;
    birthday.kind = "birthday_auto";
    birthday.start = day("2027-01-05");
    birthday.emp_id = 7;
    // A holiday like the one above but without a row id. There is no anchor to lead to, so it gets
    // no link at all.
    Row nowhere;
    nowhere.kind = "holiday";
    nowhere.start = holiday.start;

    // An empty function means that no page is closed to the reader.
    const CanOpen all = nullptr;
    const CanOpen no_holidays = [](const std::string& e) { return e != "holidays.index"; };
    const CanOpen no_timeoff = [](const std::string& e) { return e != "timeoff.index"; };
    const CanOpen no_employees = [](const std::string& e) {
        return e != "employees.edit_employee";
    };
    // The rows and page checks are held by reference, so they must be named variables that live as
    // long as the table.
    struct Case {
        const char* what;
        const Row& row;
        const CanOpen& can_open;
        const char* href;
    } cases[] = {
        {"request", request, all, "/timeoff/?year=2026#req-12"},
        {"call-in", callin, all, "/timeoff/?year=2026#callin-15"},
        {"holiday", holiday, all, "/holidays/?year=2026#hol-thanksgiving-2026-11-26"},
        {"birthday", birthday, all, "/employees/7#birth_date"},
        {"holiday without its anchor", nowhere, all, ""},
        {"holiday, Holidays page closed", holiday, no_holidays, ""},
        {"request, Holidays page closed", request, no_holidays, "/timeoff/?year=2026#req-12"},
        {"request, time-off page closed", request, no_timeoff, ""},
        {"birthday, employee page closed", birthday, no_employees, ""},
    };
    // The year in the address is that of the row's first day. A closed page takes away only the
    // links that lead to it: with Holidays closed, the request keeps its link.
    for (const auto& c : cases)
        EXPECT_EQ(link(c.row, url_for, c.can_open), c.href) << c.what;
    // A page not built into this program leads nowhere rather than to a bare anchor.
    const LinkMaker missing = [](const std::string&, const nlohmann::ordered_json&) {
        // An empty address stands for a page that doesn't exist. Adding the anchor to it would
        // give "#req-12", which points into whatever page is open.
        return std::string();
    };
    EXPECT_EQ(link(request, missing), "");
}

TEST_F(WhosOffList, ASupervisorSeesTheirPeopleByIdNotByName) {
    // Two people of the same name at two locations; the supervisor is over North only.
    const auto north = person("Sam", "Lee", ", location", {std::string("North")});
    const auto south = person("Sam", "Lee", ", location", {std::string(" south ")});
    ask(north, "vacation", "2026-11-20", "2026-11-20", 8, "approved");
    ask(south, "sick", "2026-11-20", "2026-11-20", 8, "approved");
    pay_holiday("thanksgiving");
    // Sue is limited to North. Val is also a supervisor but has no locations, which the cases
    // below expect to mean no limit.
    conn_.execute("INSERT INTO app_users (username, role, locations) VALUES ('sue', "
                  "'supervisor', 'North'), ('pat', 'payroll', ''), ('val', 'supervisor', '')");
    conn_.commit();
    const auto rows = list("2026-11-18", 14);
    ASSERT_EQ(rows.size(), 3u);

    // The owner is signed in with an empty name and role and sees everything. With nobody signed
    // in, only the holiday is left, since it belongs to no employee.
    struct Case {
        const char* who;
        std::optional<users::SignedIn> signed_in;
        std::vector<std::string> what;
    } cases[] = {
        {"supervisor of North",
         users::SignedIn{"sue", "supervisor"},
         {"Vacation", "Paid holiday: Thanksgiving Day"}},
        {"payroll",
         users::SignedIn{"pat", "payroll"},
         {"Vacation", "Sick time", "Paid holiday: Thanksgiving Day"}},
        {"supervisor without locations",
         users::SignedIn{"val", "supervisor"},
         {"Vacation", "Sick time", "Paid holiday: Thanksgiving Day"}},
        {"owner",
         users::SignedIn{"", ""},
         {"Vacation", "Sick time", "Paid holiday: Thanksgiving Day"}},
        {"nobody signed in", std::nullopt, {"Paid holiday: Thanksgiving Day"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> what;
        for (const auto& r : for_scope(conn_, c.signed_in, cid, rows))
            what.push_back(r.what);
        // Both lists are sorted, as this test is about which rows are kept and not about their
        // order.
        std::sort(what.begin(), what.end());
        auto want = c.what;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(what, want) << c.who;
    }
    // Both employees are called Sam Lee, so only the employee id can tell whether the right row
    // was kept. The holiday's empty id differs from every real one and passes.
    const auto kept = for_scope(conn_, users::SignedIn{"sue", "supervisor"}, cid, rows);
    for (const auto& r : kept)
        EXPECT_NE(r.emp_id, south) << "the South Sam Lee's day off is not the supervisor's";
}

// A company whose e-mails go to a real mail server on this computer.
class WhosOffMail : public WhosOffList {
protected:
    // Turns on the note about new requests but not the weekly e-mail, so tests of the weekly one
    // set whosoff_weekly themselves. Call it before company(), which has to pick up the port and
    // the address.
    void mail_to(int port, const std::string& address = "boss@example.com") {
        conn_.execute("UPDATE companies SET email_smtp_host = '127.0.0.1', email_smtp_port = ?, "
                      "email_security = 'none', email_username = '', email_from_address = "
                      "'pay@example.com', whosoff_email = ?, whosoff_on_request = 1 WHERE id = ?",
                      {std::int64_t(port), address, cid});
        conn_.commit();
    }
};

TEST_F(WhosOffMail, TheNewRequestNote) {
    testing::SmtpServer server;
    mail_to(server.port());
    const auto nadia = person("Nadia", "Kapoor", ", scheduled_hours_day", {8.0});
    // The current date is 2026-11-18 throughout. The notice is counted to the first day: the 28th
    // is "In 10 days", and a span from the 17th to the 18th is "In the past" although it ends
    // today.
    struct Case {
        const char* start;
        const char* end;
        const char* note;
        const char* subject;
        const char* body;
    } cases[] = {
        {"2026-11-18", "2026-11-18", "", "Time off asked for: Nadia Kapoor, Wed 11/18",
         "Nadia Kapoor asked for time off:\n\n  Vacation, Wed 11/18 (2 days (16 hrs))\n  "
         "Today.\n\nApprove or deny it in Tallyworth, on the Time off page.\nSent by "
         "Tallyworth. No pay or tax figures are in this email."},
        {"2026-11-19", "2026-11-20", "Dentist",
         "Time off asked for: Nadia Kapoor, Thu 11/19 to "
         "Fri 11/20",
         "Nadia Kapoor asked for time off:\n\n  Vacation, Thu 11/19 to Fri 11/20 (2 days (16 "
         "hrs))\n  In 1 day.\n  Note: Dentist\n\nApprove or deny it in Tallyworth, on the "
         "Time off page.\nSent by Tallyworth. No pay or tax figures are in this email."},
        {"2026-11-28", "2026-11-28", "", "Time off asked for: Nadia Kapoor, Sat 11/28",
         "Nadia Kapoor asked for time off:\n\n  Vacation, Sat 11/28 (2 days (16 hrs))\n  In 10 "
         "days.\n\nApprove or deny it in Tallyworth, on the Time off page.\nSent by "
         "Tallyworth. No pay or tax figures are in this email."},
        {"2026-11-17", "2026-11-18", "",
         "Time off asked for: Nadia Kapoor, Tue 11/17 to Wed "
         "11/18",
         "Nadia Kapoor asked for time off:\n\n  Vacation, Tue 11/17 to Wed 11/18 (2 days (16 "
         "hrs))\n  In the past.\n\nApprove or deny it in Tallyworth, on the Time "
         "off page.\nSent by Tallyworth. No pay or tax figures are in this email."},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        // Every request is for 16 hours, whatever its dates, so the amount reads "2 days (16 hrs)"
        // even when a single day is asked for.
        const auto rid = ask(nadia, "vacation", c.start, c.end, 16, "pending", "hours", "", c.note);
        EXPECT_EQ(send_new_request(conn_, company(), rid, day("2026-11-18")), "") << c.start;
        const auto mails = server.mails();
        // The server keeps all mails of the test, so the expected count grows by one in each round
        // and the newest is the last in the list.
        ASSERT_EQ(mails.size(), ++n) << c.start;
        EXPECT_EQ(mails.back().to, "boss@example.com");
        EXPECT_EQ(mails.back().subject, c.subject);
        std::string body = mails.back().body;
        // Line ends at the close of the body and carriage returns belong to the way mail is
        // transported, where lines end in CR LF. Both are removed so that only the words are
        // compared.
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.pop_back();
        std::string plain;
        for (char ch : body)
            if (ch != '\r')
                plain += ch;
        EXPECT_EQ(plain, c.body) << c.start;
    }
}

TEST_F(WhosOffMail, NotWantedSendsNothing) {
    testing::SmtpServer server;
    mail_to(server.port());
    const auto ada = person("Ada", "Lee");
    const auto rid = ask(ada, "sick", "2026-11-20", "2026-11-20", 8);
    // A second company with a request of its own. Its id is real, so only the check on the company
    // can keep it from being mailed.
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    const auto other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'O', 'P')",
                  {other});
    const auto their_emp = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                  "end_date, amount) VALUES (?, ?, 'sick', '2026-11-20', '2026-11-20', 8)",
                  {other, their_emp});
    const auto theirs = conn_.last_insert_rowid();
    conn_.commit();
    EXPECT_EQ(send_new_request(conn_, company(), theirs, day("2026-11-18")), "")
        << "another company's request";
    EXPECT_EQ(send_new_request(conn_, company(), 999999, day("2026-11-18")), "");
    set("whosoff_email", std::string("  "));
    // An address made of blanks counts as none, and that is a setting, not a failure, so no reason
    // comes back.
    EXPECT_EQ(send_new_request(conn_, company(), rid, day("2026-11-18")), "") << "no address";
    set("whosoff_email", std::string("boss@example.com"));
    set("whosoff_on_request", std::int64_t(0));
    EXPECT_EQ(send_new_request(conn_, company(), rid, day("2026-11-18")), "") << "turned off";
    // A real server was listening with valid settings all along, so a mail sent by mistake would
    // have arrived here.
    EXPECT_TRUE(server.mails().empty());
}

TEST_F(WhosOffMail, AFailedNoteIsAReasonAndTheRequestStays) {
    testing::SmtpServer server({"--refuse", "boss"});
    const auto ada = person("Ada", "Lee");
    // A name typed with a line break can't go in a header as it stands.
    const auto odd = person("Eve\r\nBcc: spy@example.com", "Ray");
    const auto rid = ask(ada, "sick", "2026-11-20", "2026-11-20", 8);
    const auto odd_rid = ask(odd, "sick", "2026-11-20", "2026-11-20", 8);
    // A stored day that isn't a date fails before any mail server is asked.
    const auto undated = ask(ada, "sick", "someday", "someday", 8);
    struct Case {
        const char* what;
        int port;
        std::string address;
        std::int64_t rid;
        const char* reason; // a part of the reason; empty: any reason will do
    } cases[] = {
        {"the server refuses the address", server.port(), "boss@example.com", rid, "550"},
        {"an address that isn't one", server.port(), "boss at example", rid, "no valid address"},
        {"no server listening", 1, "ok@example.com", rid, ""},
        {"a request without a date", server.port(), "ok@example.com", undated, ""},
    };
    for (const auto& c : cases) {
        // The settings are written before company() is called below, so each case is sent with its
        // own port and address.
        mail_to(c.port, c.address);
        std::string reason;
        // A failure has to come back as text. An exception would reach the code that has just
        // stored the request.
        EXPECT_NO_THROW(reason = send_new_request(conn_, company(), c.rid, day("2026-11-18")))
            << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        // An empty expected part is found in any text, so for those cases only the check that a
        // reason exists counts.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(new_request_warning(reason),
                  "The Who's off email about this request didn't go out (" + reason + ").");
        // The failed e-mail must leave the request itself alone, still stored and still pending.
        EXPECT_TRUE(conn_.query_one("SELECT 1 FROM time_off_requests WHERE id = ? AND status = "
                                    "'pending'",
                                    {c.rid}))
            << c.what;
    }
    // The odd name goes out on one line: no header of its own is made from it.
    testing::SmtpServer good;
    mail_to(good.port(), "ok@example.com");
    EXPECT_EQ(send_new_request(conn_, company(), odd_rid, day("2026-11-18")), "");
    const auto mails = good.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "ok@example.com");
    // A header begins at the start of a line, so a line break followed by "Bcc:" would mean that
    // the typed name had become a header.
    EXPECT_EQ(mails[0].raw.find("\nBcc:"), std::string::npos) << mails[0].raw;
    // Settings without a From address.
    conn_.execute("UPDATE companies SET email_from_address = '' WHERE id = ?", {cid});
    conn_.commit();
    EXPECT_EQ(send_new_request(conn_, company(), rid, day("2026-11-18")),
              "Email settings aren't set up");
    // No reason means no warning, so a caller can pass on the result of send_new_request without
    // testing it first.
    EXPECT_EQ(new_request_warning(""), "");
}

TEST_F(WhosOffMail, NoEmailInsideATransaction) {
    testing::SmtpServer server;
    mail_to(server.port());
    const auto rid = ask(person("Ada", "Lee"), "sick", "2026-11-20", "2026-11-20", 8);
    {
        // The transaction stays open through both calls and ends with the block, before the
        // mailbox is checked.
        db::Transaction tx(conn_);
        EXPECT_THROW(send_new_request(conn_, company(), rid, day("2026-11-18")), std::logic_error);
        // The weekly switch isn't turned on here, and the call still throws, so the transaction is
        // checked before the question whether an e-mail is due.
        EXPECT_THROW(send_weekly(conn_, cid, day("2026-11-18")), std::logic_error);
    }
    EXPECT_TRUE(server.mails().empty());
}

TEST_F(WhosOffMail, TheWeeklyEmailThroughARealServer) {
    testing::SmtpServer server;
    mail_to(server.port());
    set("whosoff_weekly", std::int64_t(1));
    set("whosoff_sent", std::string("2026-11-09"));
    ask(person("Ada", "Lee"), "sick", "2026-11-20", "2026-11-20", 8, "approved");
    // Without a connect argument the mail goes out through the program's own session, to the
    // server that mail_to has set.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-18")), "");
    auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Who's off: the next two weeks");
    EXPECT_NE(mails[0].body.find("Who's off at Cedar Hollow, Wed 11/18 to Tue 12/1:"),
              std::string::npos)
        << mails[0].body;
    EXPECT_EQ(company().text("whosoff_sent"), "2026-11-18");
    // Nothing more that week.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-22")), "");
    // The 22nd is the Sunday of the same week, so the date stored on the 18th still counts.
    EXPECT_EQ(server.mails().size(), 1u);
}

TEST_F(WhosOffMail, NeverForTheDemoCompany) {
    testing::SmtpServer server;
    mail_to(server.port());
    set("whosoff_weekly", std::int64_t(1));
    set("is_demo", std::int64_t(1));
    // Everything else is in place for a weekly e-mail, so only the demo mark can explain that none
    // goes out.
    EXPECT_EQ(send_weekly(conn_, cid, day("2026-11-18")), "");
    EXPECT_TRUE(server.mails().empty());
    // Neither date is touched, so the visit counts neither as a sending nor as a failed try.
    EXPECT_EQ(company().text("whosoff_sent"), "");
    EXPECT_EQ(company().text("whosoff_tried"), "");
}

// Two visits at once, each on its own connection, against a real mail server: one e-mail a
// week. Ten weeks in a row, so a check and a write that aren't one step are caught.
TEST_F(WhosOffMail, TwoConnectionsAtOnceSendOneWeeklyEmail) {
    testing::SmtpServer server;
    mail_to(server.port());
    set("whosoff_weekly", std::int64_t(1));
    ask(person("Ada", "Lee"), "sick", "2026-11-20", "2026-11-20", 8, "approved");
    constexpr int WEEKS = 10;
    for (int week = 0; week < WEEKS; ++week) {
        // Each round moves on seven days from a Wednesday, so the e-mail sent in the round before
        // lies in an earlier week and a new one is due.
        const dates::Date today = day("2026-11-18") + std::chrono::days(7 * week);
        std::atomic<int> ready{0};
        // Each thread writes only to its own element, and both are read after the join, so no lock
        // is needed.
        std::string reasons[2];
        std::vector<tw::testing::TestThread> visits;
        for (int i = 0; i < 2; ++i)
            visits.emplace_back([&, i] {
                // Connecting comes before the wait, so the time it takes doesn't separate the two
                // calls that are meant to collide.
                auto c = db::connect(db_path_, testing::TEST_DB_KEY);
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                reasons[i] = send_weekly(c, cid, today);
            });
        for (auto& t : visits)
            t.join();
        // The visit that comes second must not report a failure either: finding the week already
        // taken is a normal result.
        EXPECT_EQ(reasons[0], "") << week;
        EXPECT_EQ(reasons[1], "") << week;
        // The total grows by exactly one a week. The ASSERT stops at the first week that goes
        // wrong, since all later counts would be off as well.
        ASSERT_EQ(server.mails().size(), std::size_t(week + 1)) << "week " << week;
        EXPECT_EQ(company().text("whosoff_sent"), dates::iso(today));
        // A visit that loses the race must not leave the date of a failed try behind.
        EXPECT_EQ(company().text("whosoff_tried"), "");
    }
}

} // namespace
} // namespace tw::whosoff

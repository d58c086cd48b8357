// E-mailing W-2s over the worked quarter's 2026 figures to a real mail server on loopback: who
// may be sent one and why not, the refusals, the message and its locked PDF, the sent log with
// the boxes of the W-2 drawn, sent/failed/cleared and retry, a second send and two at once, a
// dropped connection, the W-2s changed after sending and the January reminder.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include <qpdf/qpdf-c.h>

#include "core/stored_json.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/w2/efw2/efw2.hpp"
#include "output/w2/mail.hpp"
#include "store/statement_count.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"
#include "support/smtp_server.hpp"
#include "support/test_thread.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::w2mail {
namespace {

using testing::closed_port;
using testing::SmtpServer;

const dates::Date JAN_5_2027 = dates::parse_date("2027-01-05");

// Worked by hand from the quarter's seven finished checks of 2026 (run 9 is a draft):
//   Novak 1 = 7 x 1,900.00, 2 = 7 x 144.15, 3 = 5 = 7 x 2,000.00, 4 = 7 x 124.00,
//   6 = 7 x 29.00, 12 D = 7 x 100.00 (so box 13 is ticked), 17 = 7 x 71.27
//   Ortiz 1 = 3 = 5 = 16 = 7 x 2,257.70, 14 Sec125 = 7 x 50.00
const char* const NOVAK_BOXES =
    "{\"1\": 13300.0, \"2\": 1009.05, \"3\": 14000.0, \"4\": 868.0, \"5\": 14000.0, \"6\": "
    "203.0, \"7\": 0.0, \"8\": 0.0, \"10\": 0.0, \"11\": 0.0, \"TT\": 0.0, \"16\": 13300.0, "
    "\"17\": 498.89, \"12\": {\"D\": 700.0}, \"14\": [], \"13_retirement\": true, \"local\": []}";
const char* const ORTIZ_BOXES =
    "{\"1\": 15803.9, \"2\": 1309.56, \"3\": 15803.9, \"4\": 979.86, \"5\": 15803.9, \"6\": "
    "229.18, \"7\": 0.0, \"8\": 0.0, \"10\": 0.0, \"11\": 0.0, \"TT\": 0.0, \"16\": 15803.9, "
    "\"17\": 538.93, \"12\": {}, \"14\": [[\"Sec125\", 350.0]], \"13_retirement\": false, "
    "\"local\": []}";

// The number of pages qpdf reads from the PDF with the password; none when it can't open it.
bool opens_with(const std::string& pdf, const std::string& password) {
    qpdf_data q = qpdf_init();
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    bool ok =
        !(qpdf_read_memory(q, "pdf", pdf.data(), pdf.size(), password.c_str()) & QPDF_ERRORS) &&
        qpdf_get_num_pages(q) >= 1;
    qpdf_cleanup(&q);
    return ok;
}

// What the stand-in for the W-2 copies was asked to draw.
struct Drawn {
    std::int64_t employee_id = 0;
    std::vector<std::string> copies;
    std::string paper, app_name;
    bool full_ssn = true;
    std::vector<std::string> boxes; // the boxes record of each W-2 record it was handed
};

class W2Send : public testing::WorkedQuarter {
protected:
    std::vector<Drawn> drawn;

    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        // Novak and Ortiz agreed; Park did not; Quinn agreed and left in June.
        consent(emp[0], " ann@example.com ");
        consent(emp[1], "ben@example.com");
        consent(emp[3], "dee@example.com");
        conn_.execute("UPDATE employees SET term_date='2026-06-30' WHERE id=?", {emp[3]});
        conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {runs[8]});
        conn_.commit();
    }
    void consent(std::int64_t id, const std::string& email) {
        conn_.execute("UPDATE employees SET w2_consent_date='2026-01-02', w2_consent_how="
                      "'email_test', email=? WHERE id=?",
                      {email, id});
        conn_.commit();
    }
    void mail_settings(int port) {
        conn_.execute("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
                      "email_security='none', email_username='', email_from_address="
                      "'payroll@lakeshore.example', email_from_name='Lakeshore Payroll' WHERE id=?",
                      {std::int64_t(port), cid});
        conn_.commit();
    }
    db::Row company() { return *db::get_company(conn_, cid); }

    PdfMaker maker() {
        return [this](const db::Row&, int, const std::vector<w2forms::W2Box>& records,
                      const w2forms::CopiesOptions& o) {
            std::vector<std::string> boxes;
            for (const auto& r : records)
                boxes.push_back(stored_json::dumps(box_totals(r)));
            drawn.push_back(
                {o.employee_id.value_or(0), o.copies, o.paper, o.app_name, o.full_ssn, boxes});
            pdf::PageWriter pw;
            pw.info("W-2", o.app_name);
            pw.at(700);
            pw.text(72, "W-2 of employee " + std::to_string(o.employee_id.value_or(0)));
            return pw.bytes();
        };
    }
    SendOptions options() {
        SendOptions o;
        o.today = JAN_5_2027;
        o.make_pdf = maker();
        o.app_name = "Payroll Desk";
        return o;
    }
    SendResult send(SendOptions o) { return w2mail::send(conn_, company(), 2026, o); }
    SendResult send() { return send(options()); }

    // (employee id, status, error, protected, boxes) of every sent-log row, oldest first.
    using LogRow = std::tuple<std::int64_t, std::string, std::string, int, std::string>;
    std::vector<LogRow> log() {
        std::vector<LogRow> out;
        for (const auto& r : conn_.query("SELECT * FROM w2_sent_log ORDER BY id"))
            out.emplace_back(r.integer("employee_id"), r.text("status"), r.text("error"),
                             int(r.integer("protected")), r.text("boxes"));
        return out;
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& r : log())
            out.push_back(std::get<1>(r));
        return out;
    }
    std::vector<std::string> history() {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT entity, entity_id, note FROM change_log WHERE "
                                         "kind='w2email' ORDER BY id"))
            out.push_back(r.text("entity") + "|" + r.text("entity_id") + "|" + r.text("note"));
        return out;
    }
    // Two requests at once (a double click), each on its own connection, sending with `o`.
    std::vector<SendResult> two_at_once(const SendOptions& o) {
        std::latch start(2);
        std::vector<SendResult> results(2);
        std::vector<std::string> errors(2);
        auto one = [&](int i) {
            try {
                auto c = db::connect(db_path_, testing::TEST_DB_KEY);
                auto co = *db::get_company(c, cid);
                start.arrive_and_wait();
                results[i] = w2mail::send(c, co, 2026, o);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        };
        tw::testing::TestThread a(one, 0), b(one, 1);
        a.join();
        b.join();
        EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
        return results;
    }
    std::int64_t rows() {
        return conn_.query_one("SELECT COUNT(*) AS n FROM w2_sent_log")->integer("n");
    }
};

// The lines of a raw mail a person could read: its headers and its parts' headers, without the
// base64 lines of the parts (the text is compared decoded, the PDF opened) and the random
// boundary between them, either of which may hold any four digits by chance.
std::string written_lines(const std::string& raw) {
    std::string boundary;
    if (const auto at = raw.find("boundary=\""); at != std::string::npos) {
        const auto from = at + 10;
        boundary = raw.substr(from, raw.find('"', from) - from);
    }
    std::string out;
    std::size_t at = 0;
    while (at < raw.size()) {
        auto end = raw.find('\n', at);
        if (end == std::string::npos)
            end = raw.size();
        std::string line = raw.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool base64 = !line.empty() &&
                            line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu"
                                                   "vwxyz0123456789+/=") == std::string::npos;
        if (base64)
            continue;
        if (!boundary.empty())
            for (auto b = line.find(boundary); b != std::string::npos; b = line.find(boundary))
                line.erase(b, boundary.size());
        out += line + "\n";
    }
    return out;
}

TEST(W2YearOpen, RefusedUntilTheNextYearBegins) {
    const std::string y2025 = "The 2025 W-2s can be emailed from January 1, 2026, once the "
                              "year's last payroll is finalized. Before then they are not "
                              "complete.";
    struct Case {
        int year;
        const char* today;
        std::string want;
    };
    for (const Case& c : {Case{2025, "2025-12-31", y2025}, Case{2025, "2026-01-01", ""},
                          Case{2025, "2025-03-01", y2025}, Case{2024, "2026-06-01", ""},
                          Case{2027, "2026-06-01",
                               "The 2027 W-2s can be emailed from January 1, 2028, once the "
                               "year's last payroll is finalized. Before then they are not "
                               "complete."}})
        EXPECT_EQ(year_open_message(c.year, dates::parse_date(c.today)), c.want)
            << c.year << " " << c.today;
}

TEST_F(W2Send, EachW2HasARecipientWithTheFirstReasonThatStopsIt) {
    auto recs = recipients(conn_, company(), 2026, JAN_5_2027);
    ASSERT_EQ(recs.size(), 4u);
    struct Want {
        std::int64_t id;
        const char* name;
        const char* email;
        const char* reason;
    };
    const Want want[] = {
        {emp[0], "Novak, Ann", "ann@example.com", ""},
        {emp[1], "Ortiz, Ben", "ben@example.com", ""},
        {emp[2], "Park, Cara", "", "No electronic W-2 consent recorded: print a paper W-2"},
        {emp[3], "Quinn, Dee", "dee@example.com",
         "Employment ended 2026-06-30, which ended the electronic W-2 consent (consent form item "
         "5): print a paper W-2"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(recs[i].employee_id, want[i].id);
        EXPECT_EQ(recs[i].last_name + ", " + recs[i].first_name, want[i].name);
        EXPECT_EQ(recs[i].email, want[i].email);
        EXPECT_EQ(recs[i].reason, want[i].reason);
        EXPECT_EQ(recs[i].eligible, std::string(want[i].reason).empty());
    }
    EXPECT_EQ(recs[0].password, "the last 4 digits of the SSN");

    // The tests after consent and employment, each alone.
    conn_.execute("UPDATE employees SET email='ann at example' WHERE id=?", {emp[0]});
    conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {emp[1]});
    conn_.execute("UPDATE employees SET w2_consent_date='2026-01-02', email='cara@example.com', "
                  "ssn='', zip='' WHERE id=?",
                  {emp[2]});
    conn_.commit();
    recs = recipients(conn_, company(), 2026, JAN_5_2027);
    EXPECT_EQ(recs[0].reason, "No valid email address: print a paper W-2");
    EXPECT_EQ(recs[1].reason, "No password for the PDF (a random PIN is chosen but none was "
                              "made): print a paper W-2")
        << "a random PIN never falls back to the SSN on file";
    EXPECT_EQ(recs[2].reason, "No password for the PDF (no SSN or ZIP code on file): print a "
                              "paper W-2");
    // With a ZIP code alone it goes, and the page can say which password opens it.
    conn_.execute("UPDATE employees SET zip='48933-1234' WHERE id=?", {emp[2]});
    conn_.commit();
    recs = recipients(conn_, company(), 2026, JAN_5_2027);
    EXPECT_TRUE(recs[2].eligible);
    EXPECT_EQ(recs[2].password, "the home ZIP code");
}

// The list of who may be sent a W-2 opens every random PIN with the data key read once: the
// W-2 e-mail page and the January Dashboard ask it for every employee.
TEST_F(W2Send, RandomPinsOpenWithTheDataKeyReadOnce) {
    const auto statements = [&] {
        db::testing::StatementsCounted counted;
        const auto recs = recipients(conn_, company(), 2026, JAN_5_2027);
        EXPECT_TRUE(recs[0].eligible && recs[1].eligible);
        return counted.count();
    };
    // A signed-in program: the data key that seals the PINs is in memory.
    vault::set_key(db_path_, testing::TEST_DB_KEY);
    // Both counts are taken with the year's figures already read since the last commit, as the
    // reading of the passwords below leaves the second.
    statements();
    const std::size_t with_ssn = statements();
    for (const std::int64_t id : {emp[0], emp[1]}) {
        conn_.execute("UPDATE employees SET stub_pin_kind='random' WHERE id=?", {id});
        mailer::set_random_pin(conn_, id, 8);
    }
    conn_.commit();
    const auto recs = recipients(conn_, company(), 2026, JAN_5_2027);
    EXPECT_EQ(recs[0].password, "their personal stub PIN");
    EXPECT_EQ(recs[1].password, "their personal stub PIN");
    EXPECT_EQ(statements(), with_ssn) << "a statement for each PIN opened";
}

TEST_F(W2Send, RecordsUnderOneSsnWithDifferentNamesAreNotEmailed) {
    // A second record of Novak's SSN under another last name in a sister company.
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Cafe', '38-1234567')");
    const auto sister = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                  "'Ann', 'Novack', '123-45-6701')",
                  {sister});
    const auto other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status, run_type) VALUES (?, '2026-05-04', '2026-05-10', '2026-05-15', "
                  "'final', 'regular')",
                  {sister});
    const auto run = conn_.last_insert_rowid();
    conn_.commit();
    consent(other, "ann@example.com");
    Line l;
    l.gross = l.fit_wages = l.ss_wages = l.med_wages = l.state_wages = 500;
    line(run, other, l);
    conn_.commit();
    SmtpServer server;
    mail_settings(server.port());
    const auto recs = recipients(conn_, company(), 2026, JAN_5_2027);
    const auto novak = std::find_if(recs.begin(), recs.end(),
                                    [&](const Recipient& r) { return r.first_name == "Ann"; });
    ASSERT_NE(novak, recs.end());
    EXPECT_FALSE(novak->eligible);
    EXPECT_EQ(novak->reason, "Records with different names share this SSN, so their W-2s are "
                             "joined: check the SSNs before emailing: print a paper W-2");
    // The first name alone differing is refused too; the same name in other letter case or
    // with blanks around it is the same person.
    for (const auto& [first, last, joined] :
         std::vector<std::tuple<std::string, std::string, bool>>{
             {"Anna", "Novak", true}, {" ann ", "NOVAK", false}, {"Ann", "Novack", true}}) {
        conn_.execute("UPDATE employees SET first_name=?, last_name=? WHERE id=?",
                      {first, last, other});
        conn_.commit();
        const auto again = recipients(conn_, company(), 2026, JAN_5_2027);
        const auto it = std::find_if(again.begin(), again.end(), [&](const Recipient& x) {
            return x.employee_id == novak->employee_id;
        });
        ASSERT_NE(it, again.end());
        EXPECT_EQ(it->eligible, !joined) << first << " " << last;
    }
    const auto r = send();
    EXPECT_EQ(r.count, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "ben@example.com");
}

TEST_F(W2Send, EachConsentingEmployeeGetsTheirOwnLockedW2AndTheLogKeepsItsBoxes) {
    SmtpServer server;
    mail_settings(server.port());
    const auto r = send();
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(server.connections(), 1) << "one session carries every message";

    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].to, "ann@example.com") << "the address without its blanks";
    EXPECT_EQ(mails[0].subject, "Your 2026 Form W-2 from Lakeshore Bakery");
    EXPECT_EQ(mails[0].body,
              "Hello Ann,\n\nAttached is your 2026 Form W-2 (copies B, C and 2) from Lakeshore "
              "Bakery, sent by email because you agreed to receive it electronically.\n\nYou can "
              "ask for a paper copy at any time, and you can withdraw your consent in writing; "
              "tell Lakeshore Bakery if your email address changes.\n\nThe attached PDF is "
              "password-protected. Its password is the last 4 digits of your Social Security "
              "number. Don't forward this email.\n");
    ASSERT_EQ(mails[0].files.size(), 1u);
    EXPECT_EQ(mails[0].files[0].name, "W2_2026.pdf");
    EXPECT_EQ(mails[0].files[0].type, "application/pdf");
    EXPECT_TRUE(opens_with(mails[0].files[0].data, "6701"));
    EXPECT_FALSE(opens_with(mails[0].files[0].data, "6702"));
    EXPECT_FALSE(opens_with(mails[0].files[0].data, ""));
    EXPECT_EQ(written_lines(mails[0].raw).find("6701"), std::string::npos)
        << "the password never goes out";
    EXPECT_EQ(mails[1].to, "ben@example.com");
    EXPECT_TRUE(opens_with(mails[1].files[0].data, "6702"));

    // Copies B, C and 2 on blank paper, the SSN masked, one employee each.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].employee_id, emp[0]);
    EXPECT_EQ(drawn[1].employee_id, emp[1]);
    EXPECT_EQ(drawn[0].copies, (std::vector<std::string>{"B", "C", "2"}));
    EXPECT_EQ(drawn[0].paper, "blank");
    EXPECT_FALSE(drawn[0].full_ssn);
    EXPECT_EQ(drawn[0].app_name, "Payroll Desk");
    // Each PDF is drawn from the one record whose amounts the log keeps.
    EXPECT_EQ(drawn[0].boxes, std::vector<std::string>{NOVAK_BOXES});
    EXPECT_EQ(drawn[1].boxes, std::vector<std::string>{ORTIZ_BOXES});

    EXPECT_EQ(log(), (std::vector<LogRow>{{emp[0], "sent", "", 1, NOVAK_BOXES},
                                          {emp[1], "sent", "", 1, ORTIZ_BOXES}}));
    const auto to =
        conn_.query_one("SELECT to_address FROM w2_sent_log WHERE employee_id=?", {emp[0]});
    EXPECT_EQ(to->text("to_address"), "ann@example.com");
    EXPECT_EQ(history(), (std::vector<std::string>{"w2|2026|Emailed 2 W-2s for 2026 (0 failed)"}));

    // A second run finds nobody waiting: no connection, no row, no history.
    const auto again = send();
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(again.sent + again.failed, 0);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(history().size(), 1u);
    // Asked to, it sends again.
    auto o = options();
    o.skip_sent = false;
    o.employee_ids = std::set<std::int64_t>{emp[1]};
    EXPECT_EQ(send(o).sent, 1);
    EXPECT_EQ(history().back(), "w2|2026|Emailed 1 W-2 for 2026 (0 failed)");
    o.employee_ids = std::set<std::int64_t>{};
    EXPECT_EQ(send(o).count, 0) << "an empty choice chooses nobody";
}

TEST_F(W2Send, RefusalsComeBeforeAnythingIsWritten) {
    SmtpServer server;
    auto o = options();
    o.today = dates::parse_date("2026-12-31");
    try {
        send(o);
        ADD_FAILURE() << "sent before the year was over";
    } catch (const mailer::EmailError& e) {
        EXPECT_EQ(std::string(e.what()), year_open_message(2026, dates::parse_date("2026-12-31")));
    }

    // A payroll of the year neither finalized nor voided.
    conn_.execute("UPDATE payroll_runs SET status='draft' WHERE id=?", {runs[8]});
    conn_.commit();
    mail_settings(server.port());
    try {
        send();
        ADD_FAILURE() << "sent with a payroll open";
    } catch (const mailer::EmailError& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg, w2forms::open_payrolls_message(conn_, cid, 2026, true));
        EXPECT_TRUE(msg.starts_with("The 2026 W-2s can't be emailed yet. Payroll #")) << msg;
    }
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {runs[8]});
    conn_.execute("UPDATE companies SET email_smtp_host=' ', email_from_address=NULL WHERE id=?",
                  {cid});
    conn_.commit();
    try {
        send();
        ADD_FAILURE() << "sent without e-mail settings";
    } catch (const mailer::EmailError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Set up Email settings first (missing: SMTP server, From address).");
    }
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(drawn.empty());
}

TEST_F(W2Send, AServerThatCantBeReachedFailsEveryChosenEmployee) {
    mail_settings(closed_port());
    const auto r = send();
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.failed, 2);
    EXPECT_FALSE(r.error.empty());
    const auto l = log();
    ASSERT_EQ(l.size(), 2u);
    for (const auto& [id, status, error, prot, boxes] : l) {
        EXPECT_EQ(status, "failed");
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(prot, 0);
        EXPECT_EQ(boxes, "");
    }
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(drawn.empty());
}

TEST_F(W2Send, FailuresAreRetriedClearedAndSentAgain) {
    {
        SmtpServer refusing({"--refuse", "ben@"});
        mail_settings(refusing.port());
        const auto r = send();
        EXPECT_EQ(r.sent, 1);
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(history().back(), "w2|2026|Emailed 1 W-2 for 2026 (1 failed)");
        const auto l = log();
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(std::get<0>(l[1]), emp[1]);
        EXPECT_EQ(std::get<1>(l[1]), "failed");
        EXPECT_TRUE(std::get<2>(l[1]).starts_with("550")) << std::get<2>(l[1]);
        EXPECT_EQ(std::get<4>(l[1]), "");
    }
    SmtpServer server;
    mail_settings(server.port());
    // Clearing leaves nobody for a retry, while a plain send tries the cleared one again.
    clear_failures(conn_, cid, 2026);
    clear_failures(conn_, cid, 2026);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sent", "failed-cleared"}));
    EXPECT_EQ(last_status(conn_, cid, 2026).at(emp[1]).text("status"), "failed-cleared");
    auto retry = options();
    retry.only_failed = true;
    EXPECT_EQ(send(retry).count, 0);
    EXPECT_EQ(server.connections(), 0);
    const auto r = send();
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "ben@example.com");
}

TEST_F(W2Send, RetrySendsOnlyThoseWhoseLatestAttemptFailed) {
    {
        SmtpServer refusing({"--refuse", "ben@"});
        mail_settings(refusing.port());
        send();
    }
    SmtpServer server;
    mail_settings(server.port());
    auto retry = options();
    retry.only_failed = true;
    const auto r = send(retry);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "ben@example.com");
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sent", "failed", "sent"}));
    EXPECT_EQ(last_status(conn_, cid, 2026).at(emp[1]).integer("id"), 3);
}

TEST_F(W2Send, AClaimInForceIsPassedOverAndAStaleOneMayHaveArrived) {
    SmtpServer server;
    mail_settings(server.port());
    // Novak is being sent by another run right now; Ortiz's claim was left an hour ago by a
    // program that stopped mid-send.
    conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, status, "
                  "sent_at) VALUES (?, 2026, ?, 'ann@example.com', 'sending', "
                  "datetime('now')), (?, 2026, ?, 'ben@example.com', 'sending', "
                  "datetime('now', '-1 hour'))",
                  {cid, emp[0], cid, emp[1]});
    conn_.commit();
    // The program that left Ortiz's claim may have stopped after the server took the W-2: it
    // is not sent again, by a send or a retry, until someone asks.
    auto retry = options();
    retry.only_failed = true;
    EXPECT_EQ(send().count, 0);
    EXPECT_EQ(send(retry).count, 0);
    EXPECT_TRUE(server.mails().empty());
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sending", UNKNOWN}));
    EXPECT_EQ(std::get<2>(log()[1]), "Sending was interrupted, so the W-2 may have arrived.");
    auto again = options();
    again.resend_ids = {emp[1]};
    again.seen_log_id = 2;
    const auto r = send(again);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "ben@example.com");
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sending", UNKNOWN, "sent"}));
}

TEST_F(W2Send, ClearingTouchesOnlyTheFailuresOfTheCompanyAndYear) {
    conn_.execute("INSERT INTO companies (name) VALUES ('Other Co')");
    const auto other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, status) "
                  "VALUES (?, 2026, ?, 'a', 'failed'), (?, 2026, ?, 'a', 'sent'), "
                  "(?, 2025, ?, 'a', 'failed'), (?, 2026, ?, 'a', 'failed')",
                  {cid, emp[0], cid, emp[1], cid, emp[0], other, emp[0]});
    conn_.commit();
    clear_failures(conn_, cid, 2026);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"failed-cleared", "sent", "failed", "failed"}));
    // The latest row of each employee wins, whatever its status.
    conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, status) "
                  "VALUES (?, 2026, ?, 'a', 'failed')",
                  {cid, emp[1]});
    conn_.commit();
    const auto last = last_status(conn_, cid, 2026);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last.at(emp[0]).text("status"), "failed-cleared");
    EXPECT_EQ(last.at(emp[1]).text("status"), "failed");
    EXPECT_EQ(last.at(emp[1]).integer("id"), 5);
}

TEST_F(W2Send, AfterAnyFailureTheNextW2GoesOnANewConnectionAndOneThatMayHaveArrivedWaits) {
    struct Case {
        std::vector<std::string> server;
        std::string ortiz; // the status of Ortiz's attempt
        bool server_has;   // whether the server kept Ortiz's W-2
        std::string error; // how Ortiz's row starts
    };
    const std::string may = "The connection was lost after the mail server took the W-2, so it "
                            "may have arrived (";
    const std::vector<Case> cases = {
        // no answer to the recipient: nothing of the W-2 went, so a retry sends it
        {{"--stall-rcpt", "2"}, "failed", false, ""},
        // no answer once the server had the W-2: it did arrive
        {{"--stall-data", "2"}, UNKNOWN, true, may},
        // dropped once the server had the text, kept or not: the program can't tell
        {{"--drop-after", "2"}, UNKNOWN, true, may},
        {{"--drop", "2"}, UNKNOWN, false, may},
        // a refusal leaves a session whose state no one checks: not used again either
        {{"--refuse", "ben@"}, "failed", false, "550 5.1.1 No such mailbox here"},
    };
    consent(emp[2], "cara@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.at(0));
        conn_.execute("DELETE FROM w2_sent_log");
        conn_.commit();
        auto flags = c.server;
        for (const char* f : {"--stall-seconds", "8"})
            flags.push_back(f);
        SmtpServer server(flags);
        mail_settings(server.port());
        int opened = 0;
        auto o = options();
        o.connect = [&opened](db::Connection& conn, const db::Row& co) {
            ++opened;
            return mailer::connect(conn, co, 3);
        };
        const auto r = send(o);
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(r.sent, 2) << "the third W-2 goes after the second was lost";
        EXPECT_EQ(r.failed, c.ortiz == "failed" ? 1 : 0);
        EXPECT_EQ(r.unknown, c.ortiz == UNKNOWN ? 1 : 0);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(opened, 2) << "a new session after the second";
        EXPECT_EQ(server.connections(), 2);
        const auto l = log();
        ASSERT_EQ(l.size(), 3u);
        EXPECT_EQ(std::get<0>(l[1]), emp[1]);
        EXPECT_EQ(std::get<1>(l[1]), c.ortiz);
        EXPECT_TRUE(std::get<2>(l[1]).starts_with(c.error)) << std::get<2>(l[1]);
        // one that may have arrived keeps the amounts it went with, for a W-2c if they change
        EXPECT_EQ(std::get<4>(l[1]), c.ortiz == UNKNOWN ? ORTIZ_BOXES : "");
        std::set<std::string> to;
        for (const auto& m : server.mails())
            to.insert(m.to);
        std::set<std::string> want = {"ann@example.com", "cara@example.com"};
        if (c.server_has)
            want.insert("ben@example.com");
        EXPECT_EQ(to, want);
        EXPECT_EQ(history().back(),
                  c.ortiz == UNKNOWN
                      ? "w2|2026|Emailed 2 W-2s for 2026 (0 failed, 1 may have arrived)"
                      : "w2|2026|Emailed 2 W-2s for 2026 (1 failed)");
        // A send or a retry repeats only a failure, never one that may have arrived.
        auto retry = options();
        retry.only_failed = true;
        EXPECT_EQ(send(retry).count, c.ortiz == "failed" ? 1 : 0);
        if (c.ortiz == UNKNOWN) {
            EXPECT_EQ(send().count, 0);
        }
    }
}

TEST_F(W2Send, OneThatMayHaveArrivedGoesAgainOnlyWhenTickedAndOnlyOnce) {
    SmtpServer server;
    mail_settings(server.port());
    conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, status, "
                  "error) VALUES (?, 2026, ?, 'ann@example.com', 'sent', ''), (?, 2026, ?, "
                  "'ben@example.com', 'unknown', 'lost')",
                  {cid, emp[0], cid, emp[1]});
    conn_.commit();
    const std::int64_t shown = 2; // the page showed the log up to Ortiz's row
    struct Case {
        std::set<std::int64_t> ticked;
        std::int64_t seen;
        int sent;
    };
    // unticked; ticked but from a page older than the row; ticked Novak, who was sent
    for (const Case& c :
         std::vector<Case>{{{}, shown, 0}, {{emp[1]}, 1, 0}, {{emp[0]}, shown, 0}}) {
        auto o = options();
        o.resend_ids = c.ticked;
        o.seen_log_id = c.seen;
        EXPECT_EQ(send(o).sent, c.sent);
    }
    EXPECT_TRUE(server.mails().empty());
    // A double click of the ticked page: two requests at once, one W-2.
    auto ticked = options();
    ticked.resend_ids = {emp[1]};
    ticked.seen_log_id = shown;
    const auto results = two_at_once(ticked);
    EXPECT_EQ(results[0].sent + results[1].sent, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    EXPECT_EQ(server.mails()[0].to, "ben@example.com");
    EXPECT_EQ(statuses(), (std::vector<std::string>{"sent", UNKNOWN, "sent"}));
}

// A session that does something of the test's after each message it sends.
class Watched : public mailer::Session {
public:
    Watched(mailer::SessionPtr inner, std::function<void(const mailer::Message&)> after)
        : inner_(std::move(inner)), after_(std::move(after)) {}
    void send(const mailer::Message& m) override {
        inner_->send(m);
        after_(m);
    }
    void close() override { inner_->close(); }

private:
    mailer::SessionPtr inner_;
    std::function<void(const mailer::Message&)> after_;
};

TEST_F(W2Send, APasswordGoneAtSendingTimeLeavesTheW2Unsent) {
    SmtpServer server;
    mail_settings(server.port());
    // Ortiz's SSN is taken off once Novak's W-2 has gone.
    auto o = options();
    o.connect = [this](db::Connection& c, const db::Row& co) -> mailer::SessionPtr {
        return std::make_unique<Watched>(mailer::connect(c, co), [this](const mailer::Message& m) {
            if (m.envelope_to != "ann@example.com")
                return;
            auto other = db::connect(db_path_, testing::TEST_DB_KEY);
            other.execute("UPDATE employees SET ssn='', zip='' WHERE id=?", {emp[1]});
            other.commit();
        });
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.failed, 1);
    const auto l = log();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1],
              (LogRow{emp[1], "failed", "no password for the PDF, so it was not sent", 0, ""}));
    EXPECT_EQ(server.mails().size(), 1u);
}

TEST_F(W2Send, AW2ThatCantBeDrawnFailsAloneAndTheRestGo) {
    SmtpServer server;
    mail_settings(server.port());
    auto o = options();
    const PdfMaker fine = o.make_pdf;
    o.make_pdf = [&](const db::Row& co, int y, const std::vector<w2forms::W2Box>& records,
                     const w2forms::CopiesOptions& copies) -> std::string {
        if (copies.employee_id == emp[0])
            throw UserError("Novak, Ann's box 1 is negative: correct it first.");
        return fine(co, y, records, copies);
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(log(),
              (std::vector<LogRow>{
                  {emp[0], "failed", "Novak, Ann's box 1 is negative: correct it first.", 0, ""},
                  {emp[1], "sent", "", 1, ORTIZ_BOXES}}));
    EXPECT_EQ(history(), (std::vector<std::string>{"w2|2026|Emailed 1 W-2 for 2026 (1 failed)"}));

    // Any other failure of the drawing ends the run, its row saying why.
    o.make_pdf = [](const db::Row&, int, const std::vector<w2forms::W2Box>&,
                    const w2forms::CopiesOptions&) -> std::string {
        throw std::runtime_error("the font file is damaged");
    };
    EXPECT_THROW(send(o), std::runtime_error);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"failed", "sent", "failed"}));
    EXPECT_EQ(std::get<2>(log().back()), "the font file is damaged");
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(W2Send, TwoRunsAtOnceMailEachW2Once) {
    consent(emp[2], "cara@example.com");
    conn_.execute("UPDATE employees SET term_date=NULL WHERE id=?", {emp[3]});
    conn_.commit();
    SmtpServer server;
    mail_settings(server.port());
    // A double click: two requests, each on its own connection, send the year at once.
    const auto results = two_at_once(options());
    EXPECT_EQ(results[0].sent + results[1].sent, 4);
    EXPECT_EQ(results[0].count + results[1].count, 4);
    EXPECT_EQ(results[0].failed + results[1].failed, 0);
    std::set<std::string> to;
    for (const auto& m : server.mails())
        EXPECT_TRUE(to.insert(m.to).second) << m.to << " got two W-2s";
    EXPECT_EQ(to.size(), 4u);
    EXPECT_EQ(statuses(), std::vector<std::string>(4, "sent"));
}

TEST_F(W2Send, BoxesRecordAmountsToTheCentAndReadBackEqual) {
    const auto ws = w2forms::employee_boxes(conn_, company(), 2026);
    ASSERT_EQ(ws.size(), 4u);
    EXPECT_EQ(stored_json::dumps(box_totals(ws[0])), NOVAK_BOXES);
    EXPECT_EQ(stored_json::dumps(box_totals(ws[1])), ORTIZ_BOXES);
    // Quinn's social security tips are box 7 (7 x 300.00) and not box 3.
    const auto quinn = box_totals(ws[3]);
    EXPECT_EQ(quinn["7"].get<double>(), 2100.0);
    EXPECT_EQ(quinn["3"].get<double>(), 5040.0);
    // An empty W-2 record.
    EXPECT_EQ(stored_json::dumps(box_totals(w2forms::W2Box{})),
              "{\"1\": 0.0, \"2\": 0.0, \"3\": 0.0, \"4\": 0.0, \"5\": 0.0, \"6\": 0.0, \"7\": "
              "0.0, \"8\": 0.0, \"10\": 0.0, \"11\": 0.0, \"TT\": 0.0, \"16\": 0.0, \"17\": 0.0, "
              "\"12\": {}, \"14\": [], \"13_retirement\": false, \"local\": []}");
    // Two cities in their order, each [name, wages, tax].
    w2forms::W2Box two;
    two.localities = {{1000.005, 10.0, "LANSING"}, {500.0, 12.0, "DETROIT"}};
    EXPECT_EQ(stored_json::dumps(box_totals(two)["local"]),
              "[[\"LANSING\", 1000.0, 10.0], [\"DETROIT\", 500.0, 12.0]]");
}

TEST_F(W2Send, W2sChangedAfterSendingNeedACorrection) {
    SmtpServer server;
    mail_settings(server.port());
    ASSERT_EQ(send().sent, 2);
    EXPECT_TRUE(changed_since_sent(conn_, company(), 2026).empty());
    // Outside the amounts: the name and the address don't count.
    conn_.execute("UPDATE employees SET first_name='Anne', address='1 New St' WHERE id=?",
                  {emp[0]});
    conn_.commit();
    EXPECT_TRUE(changed_since_sent(conn_, company(), 2026).empty());
    // A cent more of Novak's wages on one finished check.
    conn_.execute("UPDATE pay_lines SET fit_wages=fit_wages+0.01 WHERE employee_id=? AND run_id=?",
                  {emp[0], runs[0]});
    conn_.commit();
    EXPECT_EQ(changed_since_sent(conn_, company(), 2026), (std::set<std::int64_t>{emp[0]}));
    const auto last = last_status(conn_, cid, 2026);
    EXPECT_EQ(changed_since_sent(conn_, company(), 2026, last), (std::set<std::int64_t>{emp[0]}));
    // Ortiz's Section 125 changes too, but his latest attempt failed: not reported.
    conn_.execute("UPDATE pay_lines SET ded_125=60 WHERE employee_id=? AND run_id=?",
                  {emp[1], runs[0]});
    conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, status, "
                  "error) VALUES (?, 2026, ?, 'ben@example.com', 'failed', 'x')",
                  {cid, emp[1]});
    conn_.commit();
    EXPECT_EQ(changed_since_sent(conn_, company(), 2026), (std::set<std::int64_t>{emp[0]}));
    // A sent row without amounts, or with unreadable ones, is not compared.
    conn_.execute("UPDATE w2_sent_log SET boxes=' ' WHERE employee_id=? AND status='sent'",
                  {emp[0]});
    conn_.commit();
    EXPECT_TRUE(changed_since_sent(conn_, company(), 2026).empty());
    conn_.execute("UPDATE w2_sent_log SET boxes='{not json' WHERE employee_id=? AND "
                  "status='sent'",
                  {emp[0]});
    conn_.commit();
    EXPECT_TRUE(changed_since_sent(conn_, company(), 2026).empty());
}

// The e-mail page's state reads the year's figures once, the W-2s changed since sending among
// them: the same answers as each asked alone, in no more statements than the recipients and
// the log take.
TEST_F(W2Send, ThePageStateReadsTheYearOnceWithTheChangedW2s) {
    SmtpServer server;
    mail_settings(server.port());
    ASSERT_EQ(send().sent, 2);
    conn_.execute("UPDATE pay_lines SET fit_wages=fit_wages+0.01 WHERE employee_id=? AND run_id=?",
                  {emp[0], runs[0]});
    conn_.commit();
    const auto counted = [&](const auto& work) {
        db::testing::StatementsCounted c;
        work();
        return c.count();
    };
    std::vector<Recipient> recs;
    std::map<std::int64_t, db::Row> last;
    const std::size_t alone =
        counted([&] { recs = recipients(conn_, company(), 2026, JAN_5_2027); }) +
        counted([&] { last = last_status(conn_, cid, 2026); });
    MailState state;
    const std::size_t together =
        counted([&] { state = mail_state(conn_, company(), 2026, JAN_5_2027); });
    EXPECT_EQ(state.changed, (std::set<std::int64_t>{emp[0]}));
    EXPECT_EQ(state.changed, changed_since_sent(conn_, company(), 2026));
    ASSERT_EQ(state.recipients.size(), recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(state.recipients[i].employee_id, recs[i].employee_id);
        EXPECT_EQ(state.recipients[i].reason, recs[i].reason);
        EXPECT_EQ(state.recipients[i].password, recs[i].password);
    }
    ASSERT_EQ(state.last.size(), last.size());
    for (const auto& [id, row] : last)
        EXPECT_EQ(state.last.at(id).integer("id"), row.integer("id"));
    // One snapshot's begin and end more than the two alone, never the year read twice.
    EXPECT_LE(together, alone + 2);
}

TEST_F(W2Send, TheJanuaryReminderCountsThoseStillWaiting) {
    EXPECT_FALSE(reminder(conn_, company(), dates::parse_date("2026-12-31")));
    EXPECT_FALSE(reminder(conn_, company(), dates::parse_date("2027-02-01")));
    for (const char* day : {"2027-01-01", "2027-01-31"}) {
        const auto r = reminder(conn_, company(), dates::parse_date(day));
        ASSERT_TRUE(r) << day;
        EXPECT_EQ(r->year, 2026);
        EXPECT_EQ(r->count, 2);
    }
    // Novak sent; whether Ortiz still waits follows his latest row only.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{}, true},
        {{"sent"}, false},
        {{"failed"}, true},
        {{"failed-cleared"}, true},
        {{"sent", "failed"}, true},
        {{"failed", "sent"}, false},
        {{"sending"}, true},
    };
    for (const auto& [rows, waiting] : cases) {
        conn_.execute("DELETE FROM w2_sent_log");
        conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, "
                      "status) VALUES (?, 2026, ?, 'a', 'sent')",
                      {cid, emp[0]});
        for (const auto& status : rows)
            conn_.execute("INSERT INTO w2_sent_log (company_id, year, employee_id, to_address, "
                          "status) VALUES (?, 2026, ?, 'b', ?)",
                          {cid, emp[1], status});
        conn_.commit();
        const auto r = reminder(conn_, company(), JAN_5_2027);
        EXPECT_EQ(r.has_value(), waiting) << ::testing::PrintToString(rows);
        if (r) {
            EXPECT_EQ(r->count, 1);
        }
    }
}

// The reminder keeps who gets a W-2 between visits: each change of the year's payrolls or of
// what a W-2 is sent by shows on the next visit.
TEST_F(W2Send, TheJanuaryReminderFollowsEachChange) {
    const auto count = [this] {
        const auto r = reminder(conn_, company(), JAN_5_2027);
        return r ? r->count : 0;
    };
    ASSERT_EQ(count(), 2);
    const std::vector<std::pair<std::string, int>> steps = {
        // Park agrees to electronic W-2s: three wait.
        {"UPDATE employees SET w2_consent_date='2026-01-02', w2_consent_how='email_test', "
         "email='cy@example.com' WHERE id=" +
             std::to_string(emp[2]),
         3},
        // Every 2026 payroll voided: no one gets a W-2.
        {"UPDATE payroll_runs SET status='void' WHERE pay_date LIKE '2026-%'", 0},
        // Finished again: the same three.
        {"UPDATE payroll_runs SET status='final' WHERE pay_date LIKE '2026-%' AND id<>" +
             std::to_string(runs[8]),
         3},
        // Novak's address gone: two.
        {"UPDATE employees SET email='' WHERE id=" + std::to_string(emp[0]), 2},
        // Nothing Ortiz's PDF could open with: one.
        {"UPDATE employees SET ssn='', zip='', stub_pin_enc='' WHERE id=" + std::to_string(emp[1]),
         1},
        // Park's consent withdrawn: none.
        {"UPDATE employees SET w2_consent_withdrawn='2027-01-04' WHERE id=" +
             std::to_string(emp[2]),
         0},
    };
    for (const auto& [sql, want] : steps) {
        conn_.execute(sql);
        conn_.commit();
        EXPECT_EQ(count(), want) << sql;
    }
}

TEST_F(W2Send, AConsentWithdrawnWhileTheRunGoesOnStopsThatW2) {
    SmtpServer server;
    mail_settings(server.port());
    auto o = options();
    o.connect = [this](db::Connection& c, const db::Row& co) -> mailer::SessionPtr {
        return std::make_unique<Watched>(mailer::connect(c, co), [this](const mailer::Message& m) {
            if (m.envelope_to != "ann@example.com")
                return;
            auto other = db::connect(db_path_, testing::TEST_DB_KEY);
            other.execute("UPDATE employees SET w2_consent_withdrawn='2027-01-05' WHERE id=?",
                          {emp[1]});
            other.commit();
        });
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(r.failed, 1);
    ASSERT_EQ(server.mails().size(), 1u);
    const auto l = log();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(std::get<2>(l[1]),
              "the electronic W-2 consent is no longer in force, so it was not sent");
}

TEST_F(W2Send, ANameHoldingBracesIsSentAsTyped) {
    conn_.execute("UPDATE companies SET name='A {year} {last_name} Co' WHERE id=?", {cid});
    conn_.commit();
    SmtpServer server;
    mail_settings(server.port());
    ASSERT_EQ(send().sent, 2);
    const auto mails = server.mails();
    EXPECT_EQ(mails[0].subject, "Your 2026 Form W-2 from A {year} {last_name} Co");
    EXPECT_NE(mails[0].body.find("tell A {year} {last_name} Co if"), std::string::npos);
}

TEST_F(W2Send, AReconnectThatFailsTooFailsTheRestAndSaysWhy) {
    consent(emp[2], "cara@example.com");
    SmtpServer server({"--drop", "1"});
    mail_settings(server.port());
    auto o = options();
    int opened = 0;
    o.connect = [&opened](db::Connection& c, const db::Row& co) -> mailer::SessionPtr {
        if (++opened > 1)
            throw mailer::EmailError("Could not connect to the mail server 127.0.0.1:25.");
        return mailer::connect(c, co);
    };
    const auto r = send(o);
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.unknown, 1) << "dropped once the server had its text";
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.error, "Could not connect to the mail server 127.0.0.1:25.");
    EXPECT_EQ(opened, 4) << "a new connection tried for each W-2 after the first was lost";
    EXPECT_EQ(statuses(), (std::vector<std::string>{UNKNOWN, "failed", "failed"}));
    EXPECT_TRUE(server.mails().empty());
}

} // namespace
} // namespace tw::w2mail

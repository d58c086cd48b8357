// Bank files through the real pages: a finished payroll's direct-deposit file (made once, again
// only with a reason), the prenote file, and downloading a stored file as the bank takes it.
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/text.hpp"

#include "engine/base/vocabulary.hpp"
#include "output/ach/bank_files.hpp"
#include "store/fieldcrypt.hpp"
#include "store/unique_guards.hpp"
#include "taxes/taxpay/calendar.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

// The pages make a file on the computer's today, so the payroll the file pays is dated ahead of
// it: a bank day about two months on, which the file settles on with no warning.
std::string future_payday() {
    return dates::iso(taxpay::next_bank_day(dates::local_today() + std::chrono::days(60)));
}
// That day written as the bank file writes it (YYMMDD), and as in file names (YYYYMMDD).
std::string compact(const std::string& iso) {
    std::string out;
    // Drops the dashes and nothing else: 2026-03-14 becomes 20260314, the form used in file names.
    // A caller that wants the six digits of the bank file adds substr(2), which gives 260314.
    for (const char ch : iso)
        if (ch != '-')
            out += ch;
    return out;
}

// GoogleTest builds a new fixture object for each test, so the ids, the browser and the app below
// are set up again each time. The helpers write rows straight into the database, and the tests
// then act either through the browser b or by calling the services with a connection of their own.
class BankFiles : public ::testing::Test {
protected:
    RealApp real;
    // Row ids, zero until SetUp fills them. The tests build file names and page addresses from
    // them instead of assuming particular numbers.
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0;
    Browser b;

    void SetUp() override {
        // Acme has the complete bank file settings, so a refusal in a test comes from what that
        // test changed. Its time zone is left out here, and the tests expect its files to go by
        // the America/Detroit clock.
        acme = insert("INSERT INTO companies (name, pay_frequency, ach_immediate_destination, "
                      "ach_destination_name, ach_immediate_origin, ach_origin_name, "
                      "ach_company_id, ach_odfi_routing) VALUES ('Acme', 'weekly', '123456780', "
                      "'Lakeshore Savings Bank', '9876543210', 'Acme Tool Co', '9876543210', "
                      "'123456780')");
        // Zenith has none of the bank settings. It stands for the other company, whose files and
        // accounts must stay out of Acme's.
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        // Ann Able comes before Bob Baker by last name as well as by id. The entry order test
        // stores Bob's deposit first to tell last-name order from storage order.
        ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                     "'Able')",
                     {acme});
        bob = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bob', "
                     "'Baker')",
                     {acme});
        // One signed-in browser serves the whole test, so the messages that flashes() reads belong
        // to the requests made through b.
        b = real.with_token(real.as("owner", "owner"), "token-for-the-bank-files");
    }

    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    std::int64_t run(std::int64_t company, const std::string& status,
                     const std::string& pay = future_payday(),
                     const std::string& type = "regular") {
        // The week ending five days before the pay date (a pay date that is no date keeps one).
        const auto paid = dates::read_date(pay).value_or(
            dates::Date{std::chrono::year{2027} / std::chrono::March / 12});
        // For a pay date of 2026-03-14 the period is 2026-03-03 to 2026-03-09, seven days counting
        // both ends. The pay date is stored exactly as passed, even when it can't be read as a
        // date; the stand-by date feeds only the two period columns.
        return insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type, pay_group_id) VALUES (?, ?, ?, ?, ?, ?, 0)",
                      {company, dates::iso(paid - std::chrono::days(11)),
                       dates::iso(paid - std::chrono::days(5)), pay, status, type});
    }
    // A pay line with one deposit; its numbers stored sealed, as the program keeps them.
    void deposit(std::int64_t run_id, std::int64_t emp, const std::string& routing,
                 const std::string& account, const std::string& type, double amount) {
        // Each call adds its own pay line, so two calls for one employee give that employee two
        // lines with one deposit each. Net is the deposit amount, while gross stays 2000 whatever
        // the deposit is.
        const auto line = insert("INSERT INTO pay_lines (run_id, employee_id, gross, net) VALUES "
                                 "(?, ?, 2000, ?)",
                                 {run_id, emp, amount});
        auto c = db::connect(real.db_path);
        c.execute("INSERT INTO pay_deposits (line_id, run_id, routing, account, acct_type, amount) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  {line, run_id, fieldcrypt::seal(c, routing), fieldcrypt::seal(c, account), type,
                   amount});
        // The pages and services work on other connections, which see these rows only once they
        // are committed.
        c.commit();
    }
    // The status is the account's prenote status, and active defaults to 1. A prenote file takes
    // accounts that are both pending and active, so the two arguments between them decide whether
    // the account is picked up.
    std::int64_t bank_account(std::int64_t emp, const std::string& routing,
                              const std::string& account, const std::string& status,
                              int active = 1) {
        auto c = db::connect(real.db_path);
        c.execute("INSERT INTO bank_accounts (employee_id, routing, account, acct_type, "
                  "prenote_status, active) VALUES (?, ?, ?, 'checking', ?, ?)",
                  {emp, fieldcrypt::seal(c, routing), fieldcrypt::seal(c, account), status,
                   std::int64_t{active}});
        // The last row id belongs to the connection that did the insert, so it is read from c and
        // not from a new connection.
        auto id = c.last_insert_rowid();
        c.commit();
        return id;
    }
    // Posts one action of a payroll page and returns where the reply redirects. Success and
    // refusal both answer 302, so the status doesn't tell them apart and callers look at flashes()
    // or the stored files. The default body has no reason field, which makes it a plain first
    // click.
    std::string act(std::int64_t id, const std::string& action, const std::string& body = "x=1") {
        auto reply = b.post("/payroll/" + std::to_string(id) + "/" + action, body);
        EXPECT_EQ(reply.status, 302) << action;
        return reply.location();
    }
    // The tests count on a read emptying the list: after each action they compare the whole list
    // with that action's messages alone. Messages that don't matter must therefore be read and
    // dropped before the next comparison.
    Flashes flashes() { return real.flashes(b); }
    // Oldest first, so index 0 is the first file made and the last row is the newest. The content
    // column comes back opened here; query_stored shows it as it lies in the database.
    db::Rows files(std::int64_t company) {
        auto c = db::connect(real.db_path);
        return c.query("SELECT * FROM ach_files WHERE company_id=? ORDER BY id", {company});
    }
    // The notes kept for one payroll, oldest first. An empty result means that nothing done to the
    // payroll so far was recorded under this kind and entity.
    std::vector<std::string> history(std::int64_t run_id) {
        auto c = db::connect(real.db_path);
        std::vector<std::string> out;
        for (const auto& r : c.query("SELECT note FROM change_log WHERE kind='payroll' AND "
                                     "entity='payroll' AND entity_id=? ORDER BY id",
                                     {run_id}))
            out.push_back(r.text("note"));
        return out;
    }
    db::Row company(std::int64_t id) {
        auto c = db::connect(real.db_path);
        // The id must be that of an existing company, because the result is dereferenced without a
        // test. The row is read anew on each call, so settings a test has just committed are seen.
        return *db::get_company(c, id);
    }
};

TEST_F(BankFiles, DepositFileRefusedForDraftsPayrollsWithoutDepositsAndOldProgramPayrolls) {
    // Each of the three payrolls fails on one point. This draft has a deposit, so its refusal
    // can't be for having none.
    const auto draft = run(acme, "draft");
    deposit(draft, ann, "321076548", "000123456789", "checking", 800);
    // Final but without a deposit: the status is in order and the missing deposits are what is
    // refused.
    const auto empty = run(acme, "final");
    // Final and with a deposit, so the imported run type is the single thing left to refuse.
    const auto old = run(acme, "final", future_payday(), "imported");
    deposit(old, ann, "321076548", "000123456789", "checking", 800);

    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {draft, "Finalize the payroll before creating the direct deposit file."},
        {empty, "This payroll has no direct deposits."},
        {old, engine::IMPORTED_NO},
    };
    for (const auto& [id, refusal] : cases) {
        // A refusal leads back to the same payroll's page, where its message is shown.
        EXPECT_EQ(act(id, "ach").find("/payroll/" + std::to_string(id)) != std::string::npos, true);
        EXPECT_EQ(flashes(), (Flashes{{refusal, "error"}})) << id;
    }
    // The three refusals must also leave no row behind, since a stored file would count as already
    // made at the next click.
    EXPECT_TRUE(files(acme).empty());
}

TEST_F(BankFiles, DepositFileIsMadeOnceThenAgainOnlyWithAReason) {
    const auto paid = run(acme, "final");
    // The two amounts add up to 1234.56 + 987.65 = 2222.21, the total in the message and in the
    // stored row. Bob's account is typed with dashes, which must be gone in the file.
    deposit(paid, ann, "321076548", "000123456789", "checking", 1234.56);
    deposit(paid, bob, "444555661", "98-7654-321", "savings", 987.65);

    act(paid, "ach");
    EXPECT_EQ(flashes(),
              (Flashes{{"Direct deposit file created: 2 entries, $2,222.21.", "success"}}));
    auto made = files(acme);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].text("kind"), "payroll");
    EXPECT_EQ(made[0].integer("run_id"), paid);
    EXPECT_EQ(made[0].integer("entry_count"), 2);
    EXPECT_DOUBLE_EQ(made[0].real("total_credit"), 2222.21);
    const std::string name = made[0].text("file_name");
    EXPECT_EQ(name, "ACH_" + std::to_string(acme) + "_run" + std::to_string(paid) + "_" +
                        compact(future_payday()) + ".txt");
    // stored sealed: the account numbers are not in the database file's text
    auto c = db::connect(real.db_path);
    // query_stored skips the opening that query does, so this sees the value as it lies on disk.
    // Reading it with query would give the plain text and prove nothing about the sealing.
    const auto stored =
        c.query_stored("SELECT content FROM ach_files WHERE id=?", {made[0].integer("id")});
    EXPECT_TRUE(fieldcrypt::is_sealed(stored[0].text("content")));
    const std::string text = made[0].text("content");
    // A whole entry is matched at once: code 22 for a checking deposit, the routing number, the
    // account padded to 17 characters and the amount in cents over ten digits, so $1,234.56 is
    // 0000123456. A shift of one column breaks the match.
    EXPECT_NE(text.find("622321076548000123456789     0000123456"), std::string::npos);
    // Code 32 marks the savings deposit. The account 98-7654-321 is written 987654321 and followed
    // by eight spaces to fill its 17 characters.
    EXPECT_NE(text.find("632444555661987654321        0000098765"), std::string::npos);
    EXPECT_NE(text.find(compact(future_payday()).substr(2)), std::string::npos); // on the pay date

    // A second click: refused, nothing stored, nothing in the history.
    act(paid, "ach");
    // The file's time on the company's clock (America/Detroit), not the computer's.
    const std::string made_local = [&] {
        // The zone holds only inside this lambda, so the company's clock is used for this one
        // conversion and the rest of the test keeps the computer's zone.
        const local_time::ZoneScope in_company("America/Detroit");
        return local_time::from_utc(
            c.query_one("SELECT created_at FROM ach_files WHERE id=?", {made[0].integer("id")})
                ->text("created_at"));
    }();
    const std::string today = made_local.substr(0, 10);
    // Rearranges the ISO date into the form the messages use: 2027-03-12 becomes 03/12/2027.
    const std::string mdy =
        today.substr(5, 2) + "/" + today.substr(8, 2) + "/" + today.substr(0, 4);
    EXPECT_EQ(flashes(),
              (Flashes{{"The direct deposit file for this payroll was already made on " + mdy +
                            ". Download that file from the payroll page; make another only if the "
                            "bank never received it (sending both would pay the deposits twice), "
                            "and type the reason.",
                        "error"}}));
    // The reason here is two encoded spaces. A blank reason counts as none, so the click is
    // refused like the one before it.
    act(paid, "ach", "reason=%20%20");
    EXPECT_EQ(flashes().at(0).second, "error");
    EXPECT_EQ(files(acme).size(), 1u);
    // Neither the first file nor the refused clicks are written to the payroll's history; only
    // making a file again is.
    EXPECT_TRUE(history(paid).empty());

    // Made again on purpose: the reason goes to the history, the file gets the next modifier,
    // the first one is marked replaced and the page says it must not be uploaded.
    // On a 12-hour clock to the minute, the company's zone (EST or EDT) named after it.
    const int hour = std::stoi(made_local.substr(11, 2));
    // The zone's short name is the last word of the shown stamp. It is read from there because it
    // depends on the time of year the test runs, and the assertion below stops the test if it is
    // neither of Detroit's two names.
    const std::string zone_name = [&] {
        const local_time::ZoneScope in_company("America/Detroit");
        const std::string shown = local_time::shown_utc_stamp(
            c.query_one("SELECT created_at FROM ach_files WHERE id=?", {made[0].integer("id")})
                ->text("created_at"));
        return shown.substr(shown.rfind(' ') + 1);
    }();
    ASSERT_TRUE(zone_name == "EST" || zone_name == "EDT") << zone_name;
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM. The hour has no leading zero,
    // while the minutes are copied as two digits from position 14 of the stamp.
    const std::string made_at = std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" +
                                made_local.substr(14, 2) + (hour < 12 ? " AM " : " PM ") +
                                zone_name;
    // The reason has two spaces before the word first. The history entry checked further down has
    // one, so runs of spaces are folded before the reason is kept.
    act(paid, "ach", "reason=Bank%20lost%20the%20%20first%20file");
    EXPECT_EQ(flashes(),
              (Flashes{{"Direct deposit file created: 2 entries, $2,222.21.", "success"},
                       {"This file replaces " + name + " made " + mdy + " " + made_at +
                            ". Do not upload the earlier file to the bank: sending both would "
                            "pay the deposits twice. The payroll page marks it replaced.",
                        "warning"}}));
    made = files(acme);
    ASSERT_EQ(made.size(), 2u);
    // Position 33 of the file header holds the one-letter modifier. It sets apart two files made
    // for the same bank on the same day, which matters here because both also carry the same file
    // name.
    EXPECT_EQ(made[0].text("content").substr(33, 1), "A");
    EXPECT_EQ(made[1].text("content").substr(33, 1), "B");
    EXPECT_EQ(made[0].text("status"), "replaced");
    EXPECT_EQ(made[1].text("status"), "current");
    EXPECT_EQ(made[1].text("file_name"), name) << "named by the pay date, like the first";
    // A third needs a reason again, and replaces only the current one.
    act(paid, "ach");
    // The replaced file doesn't loosen the rule: as long as a current file exists, another one
    // needs its own reason.
    EXPECT_EQ(flashes().at(0).second, "error");
    EXPECT_EQ(files(acme).size(), 2u);
    // The register and the payroll page mark the replaced file, and only it.
    for (const std::string& path :
         {std::string("/payroll/checks"), "/payroll/" + std::to_string(paid)}) {
        const auto page = b.get(path);
        ASSERT_EQ(page.status, 200) << path;
        const std::string mark = "Replaced: do not upload this file";
        const auto at = page.body.find(mark);
        EXPECT_NE(at, std::string::npos) << path;
        // The second search starts just past the first hit, so together the two checks demand
        // exactly one mark. If the first search fails, at + 1 wraps round to 0 and this line
        // searches the whole page, so the missing mark is reported by the check above.
        EXPECT_EQ(page.body.find(mark, at + 1), std::string::npos) << path;
        // only the current file has a link
        EXPECT_EQ(page.body.find("/payroll/ach/" + std::to_string(made[0].integer("id")) + "\""),
                  std::string::npos)
            << path;
        // The closing quote is part of the searched text, so the link of file 1 is not mistaken
        // for that of file 12.
        EXPECT_NE(page.body.find("/payroll/ach/" + std::to_string(made[1].integer("id")) + "\""),
                  std::string::npos)
            << path;
    }
    // and asked for by its address it is refused
    auto refused = b.get("/payroll/ach/" + std::to_string(made[0].integer("id")));
    EXPECT_EQ(refused.status, 302);
    // A bank file starts with 101 and a space, so finding that in the body would mean file content
    // had slipped into the refusal.
    EXPECT_EQ(refused.body.find("101 "), std::string::npos);
    EXPECT_EQ(flashes(),
              (Flashes{{"This direct deposit file was replaced by a newer one, so it is not "
                        "downloaded: sending both to the bank would pay the deposits twice. "
                        "Download the current file instead.",
                        "error"}}));
    // Exactly one entry, from the one remake. The first making and the refusals before and after
    // the remake add nothing to it.
    EXPECT_EQ(history(paid), (std::vector<std::string>{"Payroll #" + std::to_string(paid) +
                                                       ": direct deposit file made again (" + name +
                                                       "): Bank lost the first file"}));
    // The history is plain readable text, so a full account number must not reach it by way of the
    // note.
    for (const auto& note : history(paid))
        EXPECT_EQ(note.find("000123456789"), std::string::npos);

    // The current one is downloaded byte for byte, as plain text named as stored.
    auto reply = b.get("/payroll/ach/" + std::to_string(made[1].integer("id")));
    EXPECT_EQ(reply.status, 200);
    // The body is compared with the opened content, so the download is the plain file and not the
    // sealed value kept in the database.
    EXPECT_EQ(reply.body, made[1].text("content"));
    EXPECT_EQ(reply.body.substr(0, 33), text.substr(0, 33)) << "the same file but its modifier";
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.header("Content-Disposition"),
              "attachment; filename=" + name + "; filename*=UTF-8''" + name);
}

TEST_F(BankFiles, DepositDateFollowsBankingDaysWithAWarning) {
    auto c = db::connect(real.db_path);
    // This test calls the service directly, because it lets the caller fix the moment the file is
    // made. The fourth argument is the reason, empty for a first file, and the fifth is that
    // moment.
    const auto saturday = run(acme, "final", "2026-03-14");
    deposit(saturday, ann, "321076548", "000123456789", "checking", 100);
    auto made = services::generate_ach(c, company(acme), saturday, "", "2026-03-10 09:00");
    EXPECT_EQ(made.warning,
              "The pay date 03/14/2026 is not a banking day, so the file asks the bank to deposit "
              "the money on 03/16/2026, the next banking day. Change the pay date if employees "
              "must be paid sooner.");
    // named by the pay date, settling on the Monday after it
    EXPECT_EQ(made.file_name.substr(made.file_name.size() - 12), "20260314.txt");
    EXPECT_EQ(made.effective_date, "2026-03-16");

    // Made on the morning of the pay date itself, a Friday. The earliest settlement is the first
    // bank day after the day of making, which is Monday the 16th and so too late for the 13th.
    const auto late = run(acme, "final", "2026-03-13");
    deposit(late, ann, "321076548", "000123456789", "checking", 100);
    made = services::generate_ach(c, company(acme), late, "", "2026-03-13 08:00");
    EXPECT_EQ(made.warning,
              "Employees will be paid on 03/16/2026, after the pay date (03/13/2026). Michigan law "
              "requires paying on the regular payday; consider paper checks for this payroll.");

    // The same pay date with the file made one day earlier: Friday the 13th is now within reach,
    // so the money arrives on the pay date and there is no warning.
    const auto on_time = run(acme, "final", "2026-03-13");
    deposit(on_time, ann, "321076548", "000123456789", "checking", 100);
    made = services::generate_ach(c, company(acme), on_time, "", "2026-03-12 08:00");
    EXPECT_EQ(made.warning, "");
    EXPECT_EQ(made.file_name.substr(made.file_name.size() - 12), "20260313.txt");
}

TEST_F(BankFiles, ExtraHolidaysMoveTheDepositAndPrenoteDates) {
    // The agency details' extra holidays close the banks' calendar as well as the agencies'.
    insert("INSERT INTO app_settings (key, value) VALUES ('taxpay_extra_holidays', "
           "'2026-03-16, 2026-01-05')");
    // The listed dates are out of order and have a space after the comma, and each is needed
    // below: 2026-03-16 for the payroll file and 2026-01-05 for the prenote file.
    auto c = db::connect(real.db_path);
    const auto saturday = run(acme, "final", "2026-03-14");
    deposit(saturday, ann, "321076548", "000123456789", "checking", 100);
    const auto made = services::generate_ach(c, company(acme), saturday, "", "2026-03-10 09:00");
    // Saturday the 14th would settle on Monday the 16th, but that day is now a holiday, so it
    // moves on to Tuesday the 17th. The file name keeps the pay date.
    EXPECT_EQ(made.effective_date, "2026-03-17");
    EXPECT_EQ(made.file_name.substr(made.file_name.size() - 12), "20260314.txt");

    // The id is given outright so that the prenote file's name, which contains it, is known
    // beforehand.
    insert("INSERT INTO companies (id, name, ach_immediate_destination, ach_immediate_origin, "
           "ach_company_id, ach_odfi_routing) VALUES (3, 'Third', '123456780', '9876543210', "
           "'9876543210', '123456780')");
    const auto emp = insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (3, 'Cy', 'Cole')");
    bank_account(emp, "321076548", "55512", "pending");
    const auto pre = services::generate_prenote(c, company(3), "2026-01-02 10:00");
    // Made on Friday, January 2. Monday the 5th is closed by the extra holiday, which leaves
    // Tuesday the 6th.
    EXPECT_EQ(pre.file_name, "PRENOTE_3_20260106.txt");
}

TEST_F(BankFiles, TwoRequestsAtOnceMakeOneFile) {
    // Twenty payrolls, each asked for by two connections at the same moment: one file each.
    const auto co = company(acme);
    // How the two threads interleave is up to chance, so the race is run many times, each time on
    // a payroll that has no file yet.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const auto paid = run(acme, "final");
        deposit(paid, ann, "321076548", "000123456789", "checking", 1234.56);
        std::atomic<int> made{0}, refused{0}, ready{0};
        auto attempt = [&] {
            // Each thread opens its own connection, as two page requests would. The contest then
            // takes place in the database and not inside one shared connection.
            auto c = db::connect(real.db_path);
            ++ready;
            // Both threads wait here until the other is connected as well, so that neither gets a
            // head start from opening its connection faster.
            while (ready.load() < 2)
                std::this_thread::yield();
            try {
                services::generate_ach(c, co, paid);
                ++made;
            } catch (const UserError&) {
                // The loser has to fail with the ordinary refusal a user can read. A database
                // error would not be counted here, and the sum below would then fall short.
                ++refused;
            }
        };
        tw::testing::TestThread one(attempt), two(attempt);
        // Both threads must be done before the counts are read. They also use this round's local
        // variables by reference, so they may not outlive the round.
        one.join();
        two.join();
        EXPECT_EQ(made.load(), 1);
        EXPECT_EQ(refused.load(), 1);
        auto c = db::connect(real.db_path);
        // Checks the stored rows as well as the outcomes: two current files could still have been
        // written even if one of the requests was told no.
        EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM ach_files WHERE run_id=? AND "
                              "status='current'",
                              {paid})
                      ->integer("n"),
                  1);
    }
}

TEST_F(BankFiles, TwoRemakesAtOnceLeaveOneCurrentFile) {
    const auto paid = run(acme, "final");
    deposit(paid, ann, "321076548", "000123456789", "checking", 100);
    const auto co = company(acme);
    {
        // The first file is made in a block of its own so that its connection is closed before the
        // two threads start.
        auto c = db::connect(real.db_path);
        services::generate_ach(c, co, paid);
    }
    std::atomic<int> ready{0};
    auto attempt = [&] {
        auto c = db::connect(real.db_path);
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        // Both requests carry a reason, so neither is refused. One replaces the original file, and
        // the other then replaces the file just made.
        services::generate_ach(c, co, paid, "the bank lost it");
    };
    tw::testing::TestThread one(attempt), two(attempt);
    one.join();
    two.join();
    const auto all = files(acme);
    // Three files prove that both remakes were stored. This is an assertion because the lines
    // below index into the list.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text("status"), "replaced");
    EXPECT_EQ(all[1].text("status"), "replaced");
    EXPECT_EQ(all[2].text("status"), "current");
}

// The settlement rule on the review's worked dates, no extra holidays: the first bank day on or
// after the pay date, never before the first bank day after the day the file is made.
TEST_F(BankFiles, SettlementDatesAndWarningsOnWorkedDates) {
    const std::string not_bank = "The pay date {} is not a banking day, so the file asks the bank "
                                 "to deposit the money on {}, the next banking day. Change the "
                                 "pay date if employees must be paid sooner.";
    const std::string late = "Employees will be paid on {}, after the pay date ({}). Michigan law "
                             "requires paying on the regular payday; consider paper checks for "
                             "this payroll.";
    // Fills the two placeholders from left to right; once the first is replaced, the same search
    // finds the second. The template is taken by value, so it can be used again. The order of the
    // dates differs: not_bank wants the pay date and then the settlement date, late wants them the
    // other way round.
    auto fill = [](std::string t, const std::string& first, const std::string& second) {
        t.replace(t.find("{}"), 2, first);
        t.replace(t.find("{}"), 2, second);
        return t;
    };
    // One worked example: the pay date, the day the file is made, the settlement date expected and
    // the whole warning, empty when there should be none.
    struct Case {
        const char* pay;
        const char* made;
        const char* settles;
        std::string warning;
    };
    // Take pay Saturday 05/16. Made Sunday the 17th, it can still settle Monday the 18th, the
    // first bank day for that pay date, so only the banking day warning applies. Made Monday the
    // 18th, it settles Tuesday the 19th and the late warning takes its place. Late is therefore
    // measured from the first bank day on or after the pay date, not from the pay date itself.
    const std::vector<Case> cases = {
        {"2026-05-16", "2026-05-13", "2026-05-18", fill(not_bank, "05/16/2026", "05/18/2026")},
        {"2026-05-14", "2026-05-14", "2026-05-15", fill(late, "05/15/2026", "05/14/2026")},
        {"2026-05-15", "2026-05-14", "2026-05-15", ""},
        // Saturday's pay settles Monday from the pay date itself: not late
        {"2026-05-16", "2026-05-17", "2026-05-18", fill(not_bank, "05/16/2026", "05/18/2026")},
        {"2026-05-16", "2026-05-18", "2026-05-19", fill(late, "05/19/2026", "05/16/2026")},
        // a tax holiday (Independence Day observed) on which the banks are open
        {"2026-07-03", "2026-07-01", "2026-07-03", ""},
        {"2026-12-25", "2026-12-22", "2026-12-28", fill(not_bank, "12/25/2026", "12/28/2026")},
        {"2027-12-24", "2027-12-22", "2027-12-24", ""},
        // DC Emancipation Day closes agencies, not banks
        {"2026-04-16", "2026-04-14", "2026-04-16", ""},
    };
    auto c = db::connect(real.db_path);
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.pay) + " made " + k.made);
        const auto id = run(acme, "final", k.pay);
        deposit(id, ann, "321076548", "000123456789", "checking", 100);
        const auto made =
            services::generate_ach(c, company(acme), id, "", std::string(k.made) + " 09:00");
        EXPECT_EQ(made.effective_date, k.settles);
        EXPECT_EQ(made.warning, k.warning);
        // Inside this loop the name compact means this string and hides the helper function above,
        // so the dashes are taken out in place.
        std::string compact = k.pay;
        compact.erase(std::remove(compact.begin(), compact.end(), '-'), compact.end());
        EXPECT_EQ(made.file_name, "ACH_" + std::to_string(acme) + "_run" + std::to_string(id) +
                                      "_" + compact + ".txt");
        // the batch header's effective entry date, YYMMDD
        std::string yymmdd = std::string(k.settles).substr(2);
        yymmdd.erase(std::remove(yymmdd.begin(), yymmdd.end(), '-'), yymmdd.end());
        // Records are 94 characters followed by a line break, so the second record, the batch
        // header, starts at 95. The date lies 69 characters into it and reads 260518 for a
        // settlement on 2026-05-18.
        EXPECT_EQ(made.text.substr(94 + 1 + 69, 6), yymmdd);
    }
}

TEST_F(BankFiles, APayDateThatIsNotADateIsRefusedWithASentence) {
    // The payroll itself can be stored with such a date, since run() passes the text through
    // untouched. The refusal has to come from making the file.
    const auto odd = run(acme, "final", "03/12/2027");
    deposit(odd, ann, "321076548", "000123456789", "checking", 100);
    auto c = db::connect(real.db_path);
    try {
        services::generate_ach(c, company(acme), odd, "", "2027-03-01 09:00");
        // Reached when no exception was thrown. Without this line the test would pass silently if
        // the file were made after all.
        ADD_FAILURE() << "made";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "This payroll's pay date (03/12/2027) is not a date, so "
                                         "no direct deposit file can be made for it.");
    }
    EXPECT_TRUE(files(acme).empty());
}

TEST_F(BankFiles, EntriesGoByLastNameThenDeposit) {
    const auto paid = run(acme, "final");
    // Baker's deposits are stored first; Able's entries still come first, each person's in the
    // order of their deposits.
    deposit(paid, bob, "444555661", "7001", "checking", 30);
    deposit(paid, ann, "321076548", "5001", "checking", 10);
    deposit(paid, ann, "321076548", "5002", "savings", 20);
    auto c = db::connect(real.db_path);
    const auto made = services::generate_ach(c, company(acme), paid, "", "2027-03-01 09:00");
    std::vector<std::string> accounts;
    // Steps through the file record by record, 94 characters and a line break. The condition keeps
    // the last record from being read past the end of the text. Records starting with 6 are the
    // entries; their account begins after the record type, the two-digit code and the nine-digit
    // routing number, at 12, and is padded to 17 characters.
    for (std::size_t at = 0; at + 94 <= made.text.size(); at += 95)
        if (made.text[at] == '6')
            accounts.push_back(text::strip(made.text.substr(at + 12, 17)));
    EXPECT_EQ(accounts, (std::vector<std::string>{"5001", "5002", "7001"}));
}

// The modifier counts the company's files made on the day of `now`, of every kind: funding and
// tax files go to the bank the same day, so they take a letter too.
TEST_F(BankFiles, FileIdModifierCountsTheFilesOfTheDayOfNow) {
    auto c = db::connect(real.db_path);
    // The company's day (America/Detroit), the day its files' headers name.
    const std::string today = [] {
        const local_time::ZoneScope in_company("America/Detroit");
        return local_time::now("%Y-%m-%d");
    }();
    // The pay date lies far ahead of the day the test runs, because the day of making here is the
    // real today and not a fixed one.
    const auto first = run(acme, "final", "2099-01-02");
    deposit(first, ann, "321076548", "000123456789", "checking", 100);
    EXPECT_EQ(
        services::generate_ach(c, company(acme), first, "", today + " 08:00").file_id_modifier,
        'A');
    // These two rows are written without a creation time, so the database stamps them with the
    // present moment and they fall on today. They take B and C although their content is empty,
    // which leaves D for the next payroll file.
    insert("INSERT INTO ach_files (company_id, kind, file_name, content) VALUES (?, 'funding', "
           "'FUND.txt', '')",
           {acme});
    insert("INSERT INTO ach_files (company_id, kind, file_name, content) VALUES (?, 'tax', "
           "'TAX.txt', '')",
           {acme});
    const auto second = run(acme, "final", "2099-01-02");
    deposit(second, ann, "321076548", "000123456789", "checking", 100);
    EXPECT_EQ(
        services::generate_ach(c, company(acme), second, "", today + " 09:00").file_id_modifier,
        'D');
    // Asking for the next letter doesn't use one up: after A to D it answers E from the files
    // stored so far.
    EXPECT_EQ(services::next_file_id_modifier(c, acme, today), 'E');
    EXPECT_EQ(services::next_file_id_modifier(c, acme, "2026-01-02"), 'A')
        << "another day has no files yet";
}

// A file made outside a page (the demo company's, built at start-up on a computer set to UTC)
// carries the company's time in its header, as the page-made files do.
TEST_F(BankFiles, HeaderTimeIsTheCompanysClockWhenNoPageSetsIt) {
    // Freezes the clock at 09:19 UTC. Together with the UTC zone below it makes any use of the
    // computer's own time visible, because the header would then say 0919.
    const tw::clock::testing::Scope at{"2027-01-02T09:19:00Z"};
    const local_time::ZoneScope computer("UTC");
    auto c = db::connect(real.db_path);
    const auto paid = run(acme, "final", "2027-01-15");
    deposit(paid, ann, "321076548", "000123456789", "checking", 100);
    // Called with neither a reason nor a time, so the service has to find the time by itself. The
    // tests that pass a time don't cover this path.
    const auto made = services::generate_ach(c, company(acme), paid);
    // The file header's creation date and time, YYMMDDHHMM: 4:19 AM in Detroit.
    EXPECT_EQ(made.text.substr(23, 10), "2701020419");
    c.execute("UPDATE companies SET tz_name='America/Chicago' WHERE id=?", {acme});
    c.commit();
    // The company row is read again, so the changed zone is seen. In January Chicago is six hours
    // behind UTC and Detroit five, which turns 09:19 into 03:19 where it was 04:19 before.
    EXPECT_EQ(nacha::company_now(company(acme)), "2027-01-02 03:19");
}

TEST_F(BankFiles, BadSettingsOrNumbersStoreNothing) {
    const auto paid = run(acme, "final");
    // The routing number is one off in its last digit, 321076549 where 321076548 is valid. That
    // digit is a check over the other eight, so the mistake is found from the number alone and
    // reported with the employee's name.
    deposit(paid, ann, "321076549", "000123456789", "checking", 100);
    act(paid, "ach");
    EXPECT_EQ(flashes(), (Flashes{{"Invalid routing number for Ann Able", "error"}}));

    auto c = db::connect(real.db_path);
    // The bad routing number is left in place while a company setting is emptied too. The message
    // must then name both problems, the setting first, so that the user can correct them in one
    // go.
    c.execute("UPDATE companies SET ach_company_id='' WHERE id=?", {acme});
    c.commit();
    act(paid, "ach");
    EXPECT_EQ(flashes(),
              (Flashes{{"Direct deposit isn't set up yet. In Company Setup > 3. Paying employees "
                        "(Direct deposit: bank file settings), fill in “Company ID from your bank "
                        "(10 characters)” from your bank's payroll-file paperwork, then try "
                        "again.; Invalid routing number for Ann Able",
                        "error"}}));
    // Neither attempt left a row, so a later try with corrected data would still count as the
    // first file and need no reason.
    EXPECT_TRUE(files(acme).empty());
}

TEST_F(BankFiles, ABalancedFileTakesTheDepositsFromTheEmployersOwnAccount) {
    auto c = db::connect(real.db_path);
    // The employer's account has dashes and is a savings account, so this also covers the
    // stripping of dashes and the code for the savings side of the offset entry.
    c.execute("UPDATE companies SET ach_balanced=1, ach_offset_routing='234567898', "
              "ach_offset_account='555-000-123', ach_offset_type='savings' WHERE id=?",
              {acme});
    c.commit();
    const auto paid = run(acme, "final");
    deposit(paid, ann, "321076548", "000123456789", "checking", 1234.56);
    deposit(paid, bob, "444555661", "98-7654-321", "savings", 987.65);
    act(paid, "ach");
    // The offset counts as an entry, which makes three, but it is not added to the amount shown:
    // that stays the sum of the two deposits.
    EXPECT_EQ(flashes(),
              (Flashes{{"Direct deposit file created: 3 entries, $2,222.21.", "success"}}));
    const auto made = files(acme);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].integer("entry_count"), 3);
    const std::string text = made[0].text("content");
    // The second record starts at 95 and its first character is the record type, so the service
    // class is read from 96. 200 stands for a batch that mixes credits and debits.
    EXPECT_EQ(text.substr(95 + 1, 3), "200");
    // Code 37 takes money from a savings account, against 32 for paying into one. The amount is
    // the sum of both deposits, 0000222221 in cents.
    EXPECT_NE(text.find("637234567898555000123        0000222221OFFSET         ACME"),
              std::string::npos);
    // both controls carry the offset as the debit total and the deposits as the credit total
    EXPECT_NE(text.find("000000222221000000222221"), std::string::npos);
}

TEST_F(BankFiles, ABalancedFileWithoutTheOffsetAccountIsRefused) {
    auto c = db::connect(real.db_path);
    // Switching balancing on makes the employer's own account a required setting. The employee's
    // deposit is in order here, so the refusal can only be about that account.
    c.execute("UPDATE companies SET ach_balanced=1, ach_offset_routing='' WHERE id=?", {acme});
    c.commit();
    const auto paid = run(acme, "final");
    deposit(paid, ann, "321076548", "000123456789", "checking", 100);
    act(paid, "ach");
    EXPECT_EQ(flashes(), (Flashes{{"“Your account routing number (for the balanced file)” in "
                                   "Company Setup > 3. Paying employees is missing or not a valid "
                                   "routing number.",
                                   "error"}}));
    EXPECT_TRUE(files(acme).empty());
}

TEST_F(BankFiles, PrenoteFileTakesOnlyWaitingAccountsOnce) {
    // Five accounts are set up and two qualify. Of the others one is already verified, one is
    // inactive and one is pending but belongs to Zenith, so each is left out for a different
    // reason.
    const auto a1 = bank_account(ann, "321076548", "55512", "pending");
    const auto a2 = bank_account(bob, "444555661", "7001234", "pending");
    bank_account(bob, "987654320", "1111", "verified");
    bank_account(ann, "987654320", "2222", "pending", 0);
    const auto other = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES "
                              "(?, 'Zed', 'Zane')",
                              {zenith});
    bank_account(other, "987654320", "3333", "pending");

    // The register offers the prenote file while accounts wait for one.
    const auto register_page = b.get("/payroll/checks");
    ASSERT_EQ(register_page.status, 200);
    EXPECT_NE(register_page.body.find("Make the prenote file"), std::string::npos);
    EXPECT_NE(register_page.body.find("name=\"effective_date\""), std::string::npos);

    // No settlement date is sent, so the file takes the next banking day.
    auto reply = b.post("/payroll/prenote", "x=1");
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(flashes(),
              (Flashes{{"Test file made with 2 accounts. Download it below and upload it on your "
                        "bank's website. When the bank has accepted it, open each of those "
                        "employees and click Mark prenote verified (deposits also start on their "
                        "own 3 "
                        "banking days after today); until then they get a paper check.",
                        "success"}}));
    const auto made = files(acme);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].text("kind"), "prenote");
    // A prenote file covers accounts from the whole company and belongs to no single payroll.
    EXPECT_TRUE(made[0].is_null("run_id"));
    EXPECT_EQ(made[0].integer("entry_count"), 2);
    // The entries test the account details without moving money, so two entries still add up to
    // zero.
    EXPECT_EQ(made[0].real("total_credit"), 0.0);
    // With a start position of 0, rfind can match only at the very beginning, so this is a test of
    // the prefix. The rest of the name is a date that depends on the day the test runs.
    EXPECT_EQ(made[0].text("file_name").rfind("PRENOTE_" + std::to_string(acme) + "_", 0), 0u);
    const std::string text = made[0].text("content");
    // Code 23 is the test form of the checking deposit code 22, and the ten amount digits are
    // zero. The account 55512 is padded with twelve spaces to 17 characters.
    EXPECT_NE(text.find("62332107654855512            0000000000EMP"), std::string::npos);
    EXPECT_NE(text.find("6234445556617001234          0000000000EMP"), std::string::npos);

    auto c = db::connect(real.db_path);
    // The date the prenote was sent is a day on the company's calendar, so today has to be worked
    // out in its zone. Near midnight the computer's date can differ.
    const std::string today = [] {
        const local_time::ZoneScope in_company("America/Detroit");
        return local_time::now("%Y-%m-%d");
    }();
    for (auto id : {a1, a2}) {
        const auto acct = c.query_one("SELECT * FROM bank_accounts WHERE id=?", {id});
        // Moving from pending to sent is what keeps an account out of the next prenote file.
        EXPECT_EQ(acct->text("prenote_status"), "sent");
        EXPECT_EQ(acct->text("prenote_sent_date"), today);
    }
    EXPECT_EQ(files(zenith).size(), 0u);

    EXPECT_EQ(b.get("/payroll/checks").body.find("Make the prenote file"), std::string::npos)
        << "nothing waits";
    b.post("/payroll/prenote", "x=1");
    // With both accounts marked sent there is nothing left to put in a file, and the request is
    // refused without storing an empty one.
    EXPECT_EQ(flashes(), (Flashes{{"No bank accounts are waiting for a prenote.", "error"}}));
    EXPECT_EQ(files(acme).size(), 1u);

    bank_account(ann, "987654320", "4444", "pending");
    b.post("/payroll/prenote", "x=1");
    // The new account goes alone: the two already sent are not repeated. The message also switches
    // to the singular, 1 account.
    EXPECT_EQ(flashes().at(0).first.rfind("Test file made with 1 account. ", 0), 0u);

    // The first prenote file can still be downloaded after a second one is made. Unlike a
    // payroll's files, a newer prenote file doesn't replace the older one, since each holds
    // different accounts.
    reply = b.get("/payroll/ach/" + std::to_string(made[0].integer("id")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, text);
}

TEST_F(BankFiles, PrenoteNamedByCompanyAndEntryDate) {
    // company 3; made on Friday 2026-01-02, the first banking day after is Monday the 5th
    insert("INSERT INTO companies (id, name, ach_immediate_destination, ach_immediate_origin, "
           "ach_company_id, ach_odfi_routing) VALUES (3, 'Third', '123456780', '9876543210', "
           "'9876543210', '123456780')");
    const auto emp = insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (3, 'Cy', 'Cole')");
    bank_account(emp, "321076548", "55512", "pending");
    auto c = db::connect(real.db_path);
    const auto made = services::generate_prenote(c, company(3), "2026-01-02 10:00");
    EXPECT_EQ(made.file_name, "PRENOTE_3_20260105.txt");
    // The batch header has the same layout as in a deposit file: the date sits 69 characters into
    // the second record, which starts at 95.
    EXPECT_EQ(made.text.substr(94 + 1 + 69, 6), "260105"); // the batch's effective entry date
}

// The prenote settles on the next bank day, or on a given date when that is a bank day after
// today. The bank calendar, not the agencies': asked on Thursday 2026-07-02 it is Friday the 3rd
// (Independence Day observed closes agencies, not banks), on Wednesday 2026-04-15 it is the 16th
// (DC Emancipation Day likewise).
TEST_F(BankFiles, PrenoteDatesOnTheBankCalendarOrAsGiven) {
    insert("INSERT INTO companies (id, name, ach_immediate_destination, ach_immediate_origin, "
           "ach_company_id, ach_odfi_routing) VALUES (3, 'Third', '123456780', '9876543210', "
           "'9876543210', '123456780')");
    const auto emp = insert(
        "INSERT INTO employees (company_id, first_name, last_name) VALUES (3, 'Cy', 'Cole')");
    auto c = db::connect(real.db_path);
    // One worked example: the moment of asking, the date typed into the box (empty for none) and
    // the file name expected, which shows the date that was settled on.
    struct Case {
        const char* now;
        const char* given;
        const char* name;
    };
    // Friday 2026-05-15 with no date gives Monday the 18th. A given date may be later than the
    // next bank day, may have spaces around it and may be written MM/DD/YYYY; the name shows the
    // same day in each form.
    for (const Case& k : std::vector<Case>{
             {"2026-05-15 10:00", "", "PRENOTE_3_20260518.txt"},
             {"2026-07-02 10:00", "", "PRENOTE_3_20260703.txt"},
             {"2026-04-15 10:00", "", "PRENOTE_3_20260416.txt"},
             {"2026-05-15 10:00", "2026-05-19", "PRENOTE_3_20260519.txt"},
             {"2026-05-15 10:00", " 2026-05-18 ", "PRENOTE_3_20260518.txt"},
             {"2026-05-15 10:00", "05/19/2026", "PRENOTE_3_20260519.txt"},
         }) {
        SCOPED_TRACE(std::string(k.now) + " / " + k.given);
        // Each pass needs an account of its own, because making the file marks the waiting ones as
        // sent. Without a new one the second pass would be refused for having nothing to send.
        bank_account(emp, "321076548", "55512", "pending");
        const auto made = services::generate_prenote(c, company(3), k.now, k.given);
        EXPECT_EQ(made.file_name, k.name);
    }

    // Dates the bank can't settle on are refused with a sentence; nothing is stored.
    const auto waiting = bank_account(emp, "321076548", "55512", "pending");
    const auto before = files(3).size();
    // In order: a Saturday, the day of asking itself, a day already past, Memorial Day, and the
    // Saturday again in the other date form. The sentence must quote the date exactly as it was
    // typed.
    for (const char* given :
         {"2026-06-06", "2026-05-15", "2026-05-14", "2026-05-25", "06/06/2026"}) {
        SCOPED_TRACE(given);
        try {
            services::generate_prenote(c, company(3), "2026-05-15 10:00", given);
            ADD_FAILURE() << "accepted";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("The prenote date ") + given +
                          " is not a banking day after today. Pick a weekday after today that is "
                          "not a bank holiday, or leave the date empty for the next banking day.");
        }
    }
    // A date that doesn't read as a typed date is told the forms a date box takes.
    const std::string forms = "Settlement date must be a date written MM/DD/YYYY or YYYY-MM-DD, "
                              "in the years 1900 to 2100.";
    // The first has the right shape but names a day February doesn't have, so it gets its own
    // sentence. The week form and the run of eight digits both mean 2026-05-19, the day accepted
    // above, and are still refused for how they are written.
    for (const auto& [given, sentence] : std::vector<std::pair<std::string, std::string>>{
             {"2026-02-30", "Settlement date is not a day on the calendar; check the month and "
                            "day."},
             {"soon", forms},
             {"2026-W21-2", forms},
             {"20260519", forms}}) {
        SCOPED_TRACE(given);
        try {
            services::generate_prenote(c, company(3), "2026-05-15 10:00", given);
            ADD_FAILURE() << "accepted";
        } catch (const services::PrenoteDateRefused& e) {
            EXPECT_EQ(e.what(), sentence);
        }
    }
    EXPECT_EQ(files(3).size(), before);
    // The account must still be waiting after all the refusals. If one of them had marked it sent,
    // it would be left out of the next file without the bank ever having tested it.
    EXPECT_EQ(c.query_one("SELECT prenote_status FROM bank_accounts WHERE id=?", {waiting})
                  ->text("prenote_status"),
              "pending");
    // Through the page: refused beside the date box of the check register, which holds what was
    // typed; shown once.
    bank_account(ann, "321076548", "55512", "pending");
    // This goes through Acme's pages, so the account added for Ann is what waits here, not those
    // of company 3.
    auto reply = b.post("/payroll/prenote", "effective_date=2026-W21-2");
    EXPECT_EQ(reply.status, 302);
    const std::string at = reply.location();
    // The part after the # takes the browser straight to the date box. It is not something a
    // browser sends to the server, which is why it is cut off before the page is fetched below.
    ASSERT_TRUE(at.ends_with("#prenote-date")) << at;
    EXPECT_EQ(
        flashes(),
        (Flashes{{"Nothing was saved: 1 box needs correcting; it says why under it.", "error"}}));
    const auto page = b.get(at.substr(0, at.find('#')));
    // The box keeps the unreadable text as typed, so the user can correct it instead of starting
    // over, and it points to its message by id for screen readers.
    EXPECT_TRUE(has(page.body, "name=\"effective_date\" type=\"date\" value=\"2026-W21-2\" "
                               "aria-invalid=\"true\" aria-describedby=\"err-prenote-date\""));
    EXPECT_TRUE(has(page.body, "id=\"err-prenote-date\">" + forms + "</span>"));
    // The same address is fetched a second time and the error is gone, so a reload doesn't bring
    // back an old complaint.
    EXPECT_FALSE(has(b.get(at.substr(0, at.find('#'))).body, "err-prenote-date"));
}

// A database from before replaced files were marked: all but the latest file of a payroll were
// replaced by it, and from then on the database holds one current file per payroll.
TEST_F(BankFiles, OlderDatabasesKeepOneCurrentFilePerPayroll) {
    const auto paid = run(acme, "final");
    auto c = db::connect(real.db_path);
    // The index allows one current file per payroll, so it has to go before three unmarked files
    // can be stored for the same one.
    c.execute("DROP INDEX IF EXISTS ux_ach_files_current_run");
    for (const char* name : {"first", "second", "third"})
        c.execute("INSERT INTO ach_files (company_id, run_id, kind, file_name, content) VALUES "
                  "(?, ?, 'payroll', ?, '')",
                  {acme, paid, std::string(name)});
    c.commit();
    // Does two things in one call: it marks the older files replaced and puts the index back. The
    // marking has to come first, as a unique index can't be built over rows that already break it.
    schema::add_unique_guards(c);
    c.commit();
    std::vector<std::string> states;
    for (const auto& f : files(acme))
        states.push_back(f.text("file_name") + " " + f.text("status"));
    EXPECT_EQ(states,
              (std::vector<std::string>{"first replaced", "second replaced", "third current"}));
    // A fourth file is inserted directly, without going through the service, so it is the database
    // itself that must refuse it.
    EXPECT_THROW(c.execute("INSERT INTO ach_files (company_id, run_id, kind, file_name) VALUES "
                           "(?, ?, 'payroll', 'fourth')",
                           {acme, paid}),
                 std::exception);
    // Gives up the transaction the failed insert was part of, so nothing is left open on this
    // connection.
    c.rollback();
}

TEST_F(BankFiles, DownloadsOnlyTheCompanysOwnFileAndNeverALockedOne) {
    const auto paid = run(acme, "final");
    auto c = db::connect(real.db_path);
    c.execute("INSERT INTO ach_files (company_id, kind, file_name, content, entry_count, "
              "total_credit) VALUES (?, 'prenote', 'PRENOTE_Z.txt', ?, 1, 0)",
              {zenith, fieldcrypt::seal(c, std::string("101 zenith"))});
    const auto theirs = c.last_insert_rowid();
    // a sealed value that doesn't open with this database's key
    c.execute("INSERT INTO ach_files (company_id, run_id, kind, file_name, content, entry_count, "
              "total_credit) VALUES (?, ?, 'payroll', 'ACH_X.txt', 'fv1:gAAAAABnotatoken', 1, 5)",
              {acme, paid});
    const auto locked = c.last_insert_rowid();
    c.commit();

    // Another company's file gets the same 404 as an id that doesn't exist, so the answer doesn't
    // reveal that the file is there.
    EXPECT_EQ(b.get("/payroll/ach/" + std::to_string(theirs)).status, 404);
    EXPECT_EQ(b.get("/payroll/ach/999999").status, 404);

    auto reply = b.get("/payroll/ach/" + std::to_string(locked));
    EXPECT_EQ(reply.status, 302);
    // The file has a payroll, so the user is led back to that payroll's page, where the file can
    // be made again.
    EXPECT_NE(reply.location().find("/payroll/" + std::to_string(paid)), std::string::npos);
    // The sealed value must not be sent in place of the text it can't be opened to: the bank could
    // do nothing with it.
    EXPECT_EQ(reply.body.find("fv1:"), std::string::npos);
    EXPECT_EQ(flashes(), (Flashes{{"This bank file can't be opened with this database's key, so it "
                                   "was not downloaded. Make the file again instead.",
                                   "error"}}));
}

// Void & correct: the voided payroll's direct-deposit and funding files stop being current the
// moment it is voided. They are listed as superseded, offered nowhere and refused if asked for,
// so only the correction's $4,169.33 file can go to the bank.
TEST_F(BankFiles, AVoidedPayrollsBankFilesAreSupersededNeverOffered) {
    const auto paid = run(acme, "final");
    // The two deposits add up to 2500.00 + 1669.33 = 4169.33. The correction gets the same two, so
    // the files can't be told apart by amount and only their payroll shows which one may be sent.
    deposit(paid, ann, "321076548", "000123456789", "checking", 2500.00);
    deposit(paid, bob, "444555661", "98-7654-321", "savings", 1669.33);
    act(paid, "ach");
    ASSERT_EQ(flashes(),
              (Flashes{{"Direct deposit file created: 2 entries, $4,169.33.", "success"}}));
    auto c = db::connect(real.db_path);
    c.execute("INSERT INTO ach_files (company_id, run_id, kind, file_name, content, entry_count, "
              "total_credit) VALUES (?, ?, 'funding', 'FUND_1.txt', ?, 2, 4169.33)",
              {acme, paid, fieldcrypt::seal(c, std::string("101 funding"))});
    c.commit();
    // A payroll voided before files were marked: its file still says current.
    const auto old = run(acme, "void");
    // Inserted without a status, so the row keeps the column's default. Nothing on the file itself
    // says it was voided, and the checks below must learn that from the payroll's own status.
    c.execute("INSERT INTO ach_files (company_id, run_id, kind, file_name, content, entry_count, "
              "total_credit) VALUES (?, ?, 'payroll', 'ACH_OLD.txt', ?, 2, 4169.33)",
              {acme, old, fieldcrypt::seal(c, std::string("101 old"))});
    c.commit();

    // Voids the payroll and makes its correction in one step, and redirects to the correction's
    // page. The new payroll's id is the number after the last slash.
    const std::string copy_page = act(paid, "correct");
    // Drops the messages of that step so that the next comparison sees only those about the new
    // file.
    flashes();
    const auto copy = std::stoll(copy_page.substr(copy_page.rfind('/') + 1));
    ASSERT_NE(copy, paid);
    for (const auto& f : files(acme)) {
        // Both the deposit file and the funding file of the voided payroll must have changed, not
        // just the one made through the page.
        if (f.integer("run_id") == paid) {
            EXPECT_EQ(f.text("status"), "superseded") << f.text("file_name");
        }
    }

    // The correction is finished and makes its own file.
    c.execute("UPDATE payroll_runs SET status='final' WHERE id=?", {copy});
    c.commit();
    deposit(copy, ann, "321076548", "000123456789", "checking", 2500.00);
    deposit(copy, bob, "444555661", "98-7654-321", "savings", 1669.33);
    act(copy, "ach");
    ASSERT_EQ(flashes(),
              (Flashes{{"Direct deposit file created: 2 entries, $4,169.33.", "success"}}));

    const std::string refusal =
        "This bank file belongs to a voided payroll, so it is not downloaded: sending it to the "
        "bank as well as the correction's file would pay everyone twice. Download the "
        "correction's file from its payroll page instead.";
    const std::string reg = b.get("/payroll/checks").body;
    int offered = 0;
    for (const auto& f : files(acme)) {
        const std::string href = "/payroll/ach/" + std::to_string(f.integer("id"));
        const bool current = f.integer("run_id") == copy;
        // Checks both directions at once: the link must be there for the correction's file and
        // must be missing for the other three.
        EXPECT_EQ(reg.find("href=\"" + href + "\"") != std::string::npos, current)
            << f.text("file_name");
        auto reply = b.get(href);
        if (current) {
            ++offered;
            EXPECT_EQ(reply.status, 200);
            // The two deposits in cents over ten digits, $2,500.00 and $1,669.33, which shows that
            // the download is the correction's real content.
            EXPECT_NE(reply.body.find("0000250000"), std::string::npos);
            EXPECT_NE(reply.body.find("0000166933"), std::string::npos);
            continue;
        }
        EXPECT_EQ(reply.status, 302) << f.text("file_name");
        EXPECT_EQ(reply.body.find("101"), std::string::npos);
        EXPECT_EQ(flashes(), (Flashes{{refusal, "error"}})) << f.text("file_name");
    }
    // Guards the loop above: without this count it would also pass if the correction's file were
    // missing from the list.
    EXPECT_EQ(offered, 1) << "one current $4,169.33 file for the pay date";
    // Every page listing them says so.
    const std::string mark = "Voided payroll: superseded, do not upload this file";
    std::size_t marks = 0;
    // Counts each place the mark occurs by starting the next search one character past the last
    // hit.
    for (auto at = reg.find(mark); at != std::string::npos; at = reg.find(mark, at + 1))
        ++marks;
    EXPECT_EQ(marks, 3u) << "the voided payroll's two files and the older voided one";
    EXPECT_NE(b.get("/payroll/" + std::to_string(paid)).body.find(mark), std::string::npos);
    EXPECT_NE(b.get("/payroll/" + std::to_string(copy)).body.find(mark), std::string::npos)
        << "the correction's note on what the voided payroll paid";
}

// A live tax payment file is handed out once, when it is made on Tax Payments: the register
// lists it plainly marked and never downloads it again.
TEST_F(BankFiles, TheRegisterNeverHandsOutATaxPaymentFileAgain) {
    auto c = db::connect(real.db_path);
    const std::string text = "101 123456780 1123456789 tax file";
    c.execute("INSERT INTO ach_files (company_id, kind, file_name, content, entry_count, "
              "total_credit, items) VALUES (?, 'tax', 'tax_live_20270105_101500.ach', ?, 1, "
              "1431.13, '[\"941|2026-12\"]')",
              {acme, fieldcrypt::seal(c, text)});
    const auto tax = c.last_insert_rowid();
    c.execute("INSERT INTO ach_files (company_id, kind, file_name, content, entry_count, "
              "total_credit, items) VALUES (?, 'tax_test', 'tax_zero_20270105_101600.ach', ?, 1, "
              "0, '')",
              {acme, fieldcrypt::seal(c, text)});
    const auto test = c.last_insert_rowid();
    c.commit();
    const std::string reg = b.get("/payroll/checks").body;
    EXPECT_NE(reg.find("tax_live_20270105_101500.ach"), std::string::npos);
    EXPECT_NE(reg.find("Tax payment file: handed out once, when it was made; do not upload it "
                       "again"),
              std::string::npos);
    // The live file and the zero-dollar test file are of different kinds and are treated alike:
    // listed or not, neither has a link, and asking for one by its address is refused.
    for (const auto id : {tax, test}) {
        const std::string href = "/payroll/ach/" + std::to_string(id);
        EXPECT_EQ(reg.find(href), std::string::npos);
        auto reply = b.get(href);
        EXPECT_EQ(reply.status, 302);
        EXPECT_EQ(reply.body.find("101 123456780"), std::string::npos);
        EXPECT_EQ(flashes(),
                  (Flashes{{"Tax payment files are handed out only once, when they are made on Tax "
                            "Payments, so this one is not downloaded again: a copy uploaded beside "
                            "the first would pay the taxes twice.",
                            "error"}}));
    }
}

} // namespace

// The corrections pages through the real app: who may open them, another company's correction
// or letter answering 404, the new correction's four steps to the cent, the record page and its
// printable copy, the list and the employee page leading to the record, and one save sent twice
// at once saving once.
#include "corrections_fixture.hpp"
#include "support/test_thread.hpp"

#include <algorithm>
#include <barrier>
#include <thread>

using namespace tw;
using namespace tw::testing_views;

// The company, the correction and the letter all exist and belong together, so the role is the one
// thing left that can turn these requests away.
TEST_F(CorrectionPages, TheSupervisorAndTheEmployeeMayOpenNone) {
    const auto cid = saved(38);
    // The letter route needs a kept letter to serve; without one, a refusal could be mistaken for
    // a missing record.
    const auto lid = real.insert("INSERT INTO correction_letters (overpayment_id, kind, method, "
                                 "made_at, pdf, status) VALUES (?, 'notice', 'hand', "
                                 "'2026-03-10 09:00:00', X'255044462D', 'signed')",
                                 {op_id(cid)});
    // Taken after the rows above are made and before the first request, so any later difference
    // comes from the requests.
    const auto before = count("SELECT COUNT(*) FROM change_log");
    for (const std::string role : {"supervisor", "employee"}) {
        real.insert("INSERT INTO app_users (username, role) VALUES (?, ?)", {"u_" + role, role});
        // Each role has a browser of its own, so the messages read for one never mix with the
        // other's.
        Browser b = real.with_token(real.as("u_" + role, role), "token-" + role);
        // The whole list is compared, so every request must leave this one message and nothing
        // more.
        const Flashes refused = {
            {"Your sign-in (" + users::ROLE_LABELS.at(role) + ") can't open that page.",
             "warning"}};
        for (const auto& r : routes(cid, lid)) {
            // One form serves every POST route. It holds a signed notice and a decision, so a
            // request that got through would have values to store and the counts at the end would
            // show it.
            const auto reply = std::string(r.method) == "GET"
                                   ? b.get(r.path)
                                   : b.post(r.path, form({{"how", "hand"},
                                                          {"notice_signed", "1"},
                                                          {"notice_signed_date", "2026-03-10"},
                                                          {"decision", "forgive"}}));
            EXPECT_EQ(reply.status, 302) << role << " " << r.path;
            // The status alone proves little, since a successful save answers 302 as well. Landing
            // outside the corrections pages is what tells a refusal from a success.
            EXPECT_FALSE(reply.location().starts_with("/corrections")) << role << " " << r.path;
            EXPECT_EQ(flashes(b), refused) << role << " " << r.path;
        }
    }
    // No route left a trace: nothing new in the change history, no second letter beside the one
    // made above, and the correction not cancelled.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections WHERE status='open'"), 1);
}

// The owner may use these pages, so here it is the company of the record, not the role, that
// decides the answer.
TEST_F(CorrectionPages, AnotherCompanysCorrectionOrLetterIsNotFound) {
    const auto [cid, lid] = zenith_letter();
    const auto before = count("SELECT COUNT(*) FROM change_log");
    for (const auto& r : routes(cid, lid)) {
        // The list and the new correction's page take no correction id, so there is nothing of
        // another company for them to miss. The prefix covers both the GET with its query and the
        // POST.
        if (r.path.starts_with("/corrections/new") || r.path == "/corrections/")
            continue;
        const auto reply = std::string(r.method) == "GET"
                               ? owner.get(r.path)
                               : owner.post(r.path, form({{"how", "hand"},
                                                          {"notice_signed", "1"},
                                                          {"notice_signed_date", "2026-03-10"},
                                                          {"decision", "forgive"}}));
        // 404 is the answer a missing id would get too, so the reply doesn't tell that the record
        // exists elsewhere.
        EXPECT_EQ(reply.status, 404) << r.path;
    }
    // The refused posts must leave the other company's rows as they were: one letter, the
    // correction open and the overpayment still undecided.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM correction_letters"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections WHERE status='open'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM overpayments WHERE decision=''"), 1);

    // Acme's own kept letter opens, with its name.
    const auto own = saved(38);
    // The same kind of row as the other company's letter, but hung on this company's overpayment.
    // It shows that the 404 above comes from the owner of the letter and not from the way the row
    // was made.
    const auto mine = real.insert("INSERT INTO correction_letters (overpayment_id, kind, method, "
                                  "made_at, pdf, status) VALUES (?, 'notice', 'hand', "
                                  "'2026-03-10 09:00:00', X'255044462D', 'signed')",
                                  {op_id(own)});
    const auto letter = owner.get("/corrections/letter/" + std::to_string(mine) + ".pdf");
    EXPECT_EQ(letter.status, 200);
    // The reply is the stored blob, byte for byte; the letter isn't drawn again when it is opened.
    EXPECT_EQ(letter.body, "%PDF-");
    EXPECT_EQ(letter.header("Content-Type"), "application/pdf");
    // "inline" lets the browser show the letter instead of downloading it; the file name carries
    // the letter's id for anyone who saves it.
    EXPECT_EQ(letter.header("Content-Disposition"),
              "inline; filename=letter_" + std::to_string(mine) + ".pdf");
    // A letter kept without its PDF is no letter to open.
    real.insert("UPDATE correction_letters SET pdf=X'' WHERE id=?", {mine});
    // An empty blob has to be told apart from a real letter, or the browser would be handed an
    // empty PDF with status 200.
    EXPECT_EQ(owner.get("/corrections/letter/" + std::to_string(mine) + ".pdf").status, 404);
}

// One correction is followed from the check to the saved record. Each post sends the whole form
// again, and the action field decides whether it only figures or also saves.
TEST_F(CorrectionPages, TheFourStepsFigureThenSave) {
    // Step 2: what the check paid.
    auto page = owner.get("/corrections/new?line=" + std::to_string(line));
    // An ASSERT, since the checks on the body would only add noise if the page itself failed to
    // open.
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<th scope=\"row\">Regular</th><td class=\"num\">40</td><td "
                               "class=\"num\">20.00</td><td class=\"num\">$800.00</td>"));
    // Before any hours are typed there is no difference to show and so no save to offer.
    EXPECT_FALSE(has(page.body, "id=\"corr-diff\""));
    EXPECT_FALSE(has(page.body, "value=\"save\""));

    // Step 3: 8 of the 40 were a sick day, paid at the same 20.00: hours move, no money.
    const std::string l = std::to_string(line);
    // An empty action only figures the difference. 32 regular and 8 sick hours still add up to the
    // 40 paid.
    page = owner.post("/corrections/new", form({{"line", l},
                                                {"corr_reg", "32"},
                                                {"corr_sick", "8"},
                                                {"corr_worked_on", "2026-02-25"},
                                                {"action", ""}}));
    ASSERT_EQ(page.status, 200);
    // Hours use the real minus sign, written as its three UTF-8 bytes, while money uses a plain
    // hyphen. The string is split before the 8 because a hex escape would otherwise swallow that
    // digit. 8 hours less at 20.00 is -$160.00.
    EXPECT_TRUE(has(page.body,
                    "<th scope=\"row\">Regular</th><td class=\"num\">40</td><td "
                    "class=\"num\">32</td><td class=\"num\">\xE2\x88\x92"
                    "8</td><td class=\"num\">20.00</td><td class=\"num\">-$160.00</td>"));
    // The 8 sick hours at 20.00 bring back the same 160.00, so the total is zero and is shown
    // without a sign.
    EXPECT_TRUE(has(page.body, "<td class=\"num\">+$160.00</td>"));
    EXPECT_TRUE(has(page.body, "id=\"corr-total\">$0.00<"));
    // A zero total doesn't mean nothing changed: the page names the moved hours, and the save
    // below stores this correction with the kind "hours".
    EXPECT_TRUE(has(page.body, "<strong>Hours moved (no money)</strong>"));
    // The typed hours come back in their boxes, so the save can send them again together with the
    // reason.
    EXPECT_TRUE(has(page.body, "name=\"corr_sick\" value=\"8\""));
    EXPECT_TRUE(has(page.body, "value=\"save\""));
    // Figuring must write nothing, however often it is done.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // Step 4 without a reason: refused, shown again with the difference.
    page = owner.post("/corrections/new", form({{"line", l},
                                                {"corr_reg", "32"},
                                                {"corr_sick", "8"},
                                                {"corr_worked_on", "2026-02-25"},
                                                {"action", "save"}}));
    // A refused save answers 200 with the form, where a save that worked answers 302. The tests
    // tell the two apart by this.
    EXPECT_EQ(page.status, 200);
    // The error's id is "why_" and the name of its box, which ties it to the right one. The "<"
    // straight after the text makes sure the sentence ends there.
    EXPECT_TRUE(has(page.body, "id=\"why_corr_reason\">Type the reason, e.g. Supervisor "
                               "reported a sick day late.<"));
    EXPECT_TRUE(has(page.body, "id=\"corr-total\">$0.00<"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // A reason holding a character the letters can't print is refused at save, beside the
    // reason box, where it can still be changed; what the letters print in a plain form passes.
    page = owner.post("/corrections/new", form({{"line", l},
                                                {"corr_reg", "32"},
                                                {"corr_worked_on", "2026-02-25"},
                                                {"corr_sick", "8"},
                                                {"corr_reason", "Sick day late \u2713"},
                                                {"action", "save"}}));
    EXPECT_EQ(page.status, 200);
    // The apostrophe is expected in its escaped form because the message passes through HTML
    // escaping; the character that was refused needs none and stands as typed.
    EXPECT_TRUE(has(page.body, "id=\"why_corr_reason\">Type the reason without the character "
                               "\u2713: the letters to the employee can&#39;t print it.<"))
        << page.body;
    // The reason stays in the page as it was typed, so the user can take out the one character and
    // not start over.
    EXPECT_TRUE(has(page.body, "Sick day late \u2713"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // Step 4.
    const auto done = owner.post("/corrections/new", form({{"line", l},
                                                           {"corr_reg", "32"},
                                                           {"corr_worked_on", "2026-02-25"},
                                                           {"corr_sick", "8"},
                                                           {"corr_reason", "Sick day late"},
                                                           {"action", "save"}}));
    ASSERT_EQ(done.status, 302);
    auto c = db::connect(real.db_path);
    // The refused attempts above left the table empty, so the query needs no WHERE to find the
    // correction just saved.
    const auto row = *c.query_one("SELECT * FROM pay_corrections");
    EXPECT_EQ(done.location(), at(row.integer("id")));
    EXPECT_EQ(row.text("kind"), "hours");
    // The row holds the 8 hours even though its amount is 0.00. Judged by the amount alone, this
    // correction would look empty.
    EXPECT_DOUBLE_EQ(row.real("sick_hours"), 8.0);
    EXPECT_DOUBLE_EQ(row.real("amount"), 0.0);
    // Two messages come from one save: what was saved, and what happens to it next. Reading them
    // here leaves the list empty for the repeated save below.
    EXPECT_EQ(flashes(owner),
              (Flashes{{"Correction saved: Correction for the paycheck of 03/06/2026: "
                        "\xE2\x88\x92"
                        "8 regular h, +8 sick h, $0.00",
                        "success"},
                       {"It waits for the next payroll of Pat Lee.", "info"}}));

    // A double click of Save: the second is told what the first saved, and taken to it.
    page = owner.post("/corrections/new", form({{"line", l},
                                                {"corr_reg", "32"},
                                                {"corr_worked_on", "2026-02-25"},
                                                {"corr_sick", "8"},
                                                {"corr_reason", "Sick day late"},
                                                {"action", "save"}}));
    // The repeated form must find the first save, not make a second correction of the same hours.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 1);
    EXPECT_EQ(page.status, 302);
    EXPECT_EQ(page.location(), at(row.integer("id")));
    // The second answer is "info" and says nothing of saving, so the user isn't led to think there
    // are now two corrections.
    EXPECT_EQ(flashes(owner),
              (Flashes{{"This correction was just saved (#" + std::to_string(row.integer("id")) +
                            "). Where it stands: Waiting for the next payroll.",
                        "info"}}));
}

// The repeated save above came after the first had finished; here both are sent together, so the
// check for an existing correction and the insert must hold up against another request doing the
// same.
TEST_F(CorrectionPages, TwoSavesOfOneCorrectionAtOnceSaveOnceAndTellTheOtherWhereItStands) {
    // The next payroll, a draft holding Pat's line: it carries each correction saved.
    const auto next = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                  "period_end, pay_date, pay_group_id) VALUES (?, '2026-03-02', "
                                  "'2026-03-08', '2026-03-13', 0)",
                                  {acme});
    // The run needs hours for the employee before it is computed, or it would have no line of
    // theirs to carry a correction.
    real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                {next, pat});
    {
        // Computed but not finalized, the run stays a draft, and the message checked at the end
        // names it as the payroll the correction is on. The braces close this connection before
        // the threads start.
        auto c = db::connect(real.db_path);
        engine::compute_run(c, next);
    }
    const std::string l = std::to_string(line);
    // Two threads may happen not to collide in a single try, so the race is run five times. Each
    // round leaves one more correction behind, which the next one builds on.
    for (int round = 0; round < 5; ++round) {
        // One more regular hour than the check stands at now: money owed.
        const std::string body = form({{"line", l},
                                       {"corr_reg", std::to_string(41 + round)},
                                       {"corr_worked_on", "2026-02-25"},
                                       {"corr_reason", "Late hours"},
                                       {"action", "save"}});
        // Two copies of the signed-in browser act as two windows of one user, and each keeps its
        // own messages afterwards.
        std::vector<Browser> windows = {owner, owner};
        // Both elements exist before the threads start, and each thread writes only its own, so no
        // lock is needed.
        std::vector<Reply> replies(2);
        // The barrier holds the first thread until the second arrives, so the two posts start as
        // close together as possible.
        std::barrier go(2);
        std::vector<tw::testing::TestThread> threads;
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference and outlives them, as they are joined within the same
        // round.
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                replies[i] = windows[i].post("/corrections/new", body);
            });
        // The replies may only be read once both threads are done.
        for (auto& t : threads)
            t.join();
        // One row more than the round before, not two. An ASSERT, as a wrong count here would
        // upset every later round.
        ASSERT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), round + 1) << "round " << round;
        // The highest id is the row this round added, and both windows must have been taken to it.
        const auto id = count("SELECT MAX(id) FROM pay_corrections");
        for (const auto& reply : replies) {
            EXPECT_EQ(reply.status, 302) << "round " << round;
            EXPECT_EQ(reply.location(), at(id)) << "round " << round;
        }
        // Which window got there first isn't known, so the messages of both are put together and
        // counted as one list.
        Flashes said = flashes(windows[0]);
        for (auto& f : flashes(windows[1]))
            said.push_back(f);
        // Exactly one of the two may claim the save; with the count below, the other must be the
        // one told where the correction stands.
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [](const auto& f) {
                                    return f.first.starts_with("Correction saved: ") &&
                                           f.second == "success";
                                }),
                  1)
            << "round " << round;
        // The payroll that carries the hours, whichever save got there first.
        const Flashes::value_type told = {"This correction was just saved (#" + std::to_string(id) +
                                              "). Where it stands: On the draft payroll of "
                                              "03/13/2026 (#" +
                                              std::to_string(next) + ").",
                                          "info"};
        // The text is compared whole, with the correction's id, the payday and the id of the
        // draft, so the loser of the race is pointed to the right record and the right payroll.
        EXPECT_EQ(std::count(said.begin(), said.end(), told), 1) << "round " << round;
    }
}

// An overpayment can't be saved on hours and a reason alone: the question about the clerical error
// has to be answered first.
TEST_F(CorrectionPages, AnOverpaymentAsksWhetherItWasAClericalError) {
    const std::string l = std::to_string(line);
    // 2 regular hours too many at 20.00.
    auto page = owner.post("/corrections/new", form({{"line", l},
                                                     {"corr_reg", "38"},
                                                     {"corr_worked_on", "2026-02-25"},
                                                     {"corr_reason", "Double-counted"},
                                                     {"action", "save"}}));
    // The day and the reason are both given, so the missing answer is what holds this save back.
    EXPECT_EQ(page.status, 200);
    // 38 hours against 40 paid: 2 x 20.00 = 40.00, negative because the employee was paid too
    // much.
    EXPECT_TRUE(has(page.body, "id=\"corr-total\">-$40.00<"));
    EXPECT_TRUE(has(page.body, "name=\"corr_clerical\" value=\"yes\""));
    EXPECT_TRUE(has(page.body, "id=\"why_corr_clerical\""));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // The same form with the answer added, and nothing else changed, goes through.
    const auto done = owner.post("/corrections/new", form({{"line", l},
                                                           {"corr_reg", "38"},
                                                           {"corr_worked_on", "2026-02-25"},
                                                           {"corr_reason", "Double-counted"},
                                                           {"corr_clerical", "yes"},
                                                           {"action", "save"}}));
    ASSERT_EQ(done.status, 302);
    const auto got = flashes(owner);
    // The size is asserted before the second message is read by its index. An overpayment's save
    // leaves three messages, one more than the correction that only moved hours.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{
                          "Overpayment of $40.00 recorded. Nothing is taken from pay until the "
                          "written notice is given: open the record to print, email or mail it.",
                          "warning"}));
    auto c = db::connect(real.db_path);
    // The overpayment stores what is owed as a positive amount, while the page shows the same
    // 40.00 with a minus sign.
    EXPECT_DOUBLE_EQ(c.query_one("SELECT amount FROM overpayments")->real("amount"), 40.00);
}

// Two kinds of bad input are met differently: a box that doesn't read keeps the user on the form,
// while a check that can't be used sends them back to the list.
TEST_F(CorrectionPages, BoxesThatDontReadAndChecksThatCantBeCorrected) {
    const std::string l = std::to_string(line);
    auto page = owner.post("/corrections/new",
                           form({{"line", l}, {"corr_sick", "eight"}, {"action", "save"}}));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"why_corr_sick\">Sick hours must be a number, e.g. 8 or "
                               "7.5.<"));
    // The box gives back the very text that was typed, not a blank or a zero, so the user sees
    // what to change.
    EXPECT_TRUE(has(page.body, "name=\"corr_sick\" value=\"eight\""));
    // With a box that can't be read there are no hours to figure from, so no difference is shown.
    EXPECT_FALSE(has(page.body, "id=\"corr-diff\""));
    page = owner.post("/corrections/new",
                      form({{"line", l}, {"corr_reg", "1,001"}, {"action", "figure"}}));
    // The comma is read as a thousands separator, so 1,001 is a number and fails on the range.
    // Were it unreadable, the error would be the "must be a number" one above.
    EXPECT_TRUE(has(page.body, "id=\"why_corr_reg\">Regular hours must be from 0 to 1,000.<"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);

    // No check, a check of another company, an id that isn't digits: back to the list.
    const auto other_run = real.insert("INSERT INTO payroll_runs (company_id, period_start, "
                                       "period_end, pay_date, pay_group_id) VALUES (?, "
                                       "'2026-02-23', '2026-03-01', '2026-03-06', 0)",
                                       {zenith});
    // This employee has a pay type and a rate, unlike the bare one of the fixture's letter,
    // because a payroll is computed for them.
    const auto zed = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                                 "pay_type, hourly_rate) VALUES (?, 'Zed', 'Zee', 'hourly', 15)",
                                 {zenith});
    real.insert("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                {other_run, zed});
    {
        // The run is finished just as the fixture's own is, so its line is a real check and only
        // the company it belongs to rules it out.
        auto c = db::connect(real.db_path);
        engine::compute_run(c, other_run);
        engine::finalize_run(c, other_run);
    }
    // Not a count: the query selects the id of the run's single line.
    const auto theirs =
        real.count("SELECT id FROM pay_lines WHERE run_id=" + std::to_string(other_run));
    // The cases are no line at all, the other company's line, this company's own id behind an
    // encoded plus sign, and letters in both parameters. The plus case matters because many number
    // parsers would accept it; here an id has to be digits only.
    for (const std::string& query :
         {std::string(""), "?line=" + std::to_string(theirs), std::string("?line=%2B") + l,
          std::string("?line=abc&line_id=x")}) {
        const auto r = owner.get("/corrections/new" + query);
        EXPECT_EQ(r.status, 302) << query;
        EXPECT_EQ(r.location(), "/corrections/") << query;
        // The same sentence answers every case, so the other company's check can't be told from
        // one that doesn't exist.
        EXPECT_EQ(flashes(owner), (Flashes{{"That paycheck wasn't found.", "error"}})) << query;
    }
    // `line_id` is read when `line` gives none.
    EXPECT_EQ(owner.get("/corrections/new?line=0&line_id=" + l).status, 200);
}

// Two hours left off on Wednesday 02/25, in a workweek the check paid 40 hours: overtime at
// 30.00, $60.00; a day outside the check's period or after today is refused beside its box.
TEST_F(CorrectionPages, TheDayTheHoursAddedWereWorkedPlacesThemInItsWorkweek) {
    const std::string l = std::to_string(line);
    auto page = owner.get("/corrections/new?line=" + l);
    // The limits of the date box are the first and last day of the check's pay period. It starts
    // empty, so the day has to be given and isn't assumed.
    EXPECT_TRUE(has(page.body, "name=\"corr_worked_on\" value=\"\" min=\"2026-02-23\" "
                               "max=\"2026-03-01\""));
    // Each case pairs a typed day with the exact sentence expected beside its box.
    struct Bad {
        std::string typed, error;
    };
    // The first day doesn't exist, as February ends on the 28th that year. The second exists and
    // lies before the pinned today, so only the pay period can refuse it: it is the day after the
    // period ends.
    for (const auto& b : std::vector<Bad>{
             {"2026-02-31", "The day the hours were worked is not a day on the calendar; check the "
                            "month and day."},
             {"2026-03-02",
              "The day the hours were worked must fall in the pay period of the check, "
              "02/23/2026 to 03/01/2026."}}) {
        SCOPED_TRACE(b.typed);
        page = owner.post("/corrections/new", form({{"line", l},
                                                    {"corr_reg", "42"},
                                                    {"corr_worked_on", b.typed},
                                                    {"corr_reason", "Left off"},
                                                    {"action", "save"}}));
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(has(page.body, "id=\"why_corr_worked_on\">" + b.error + "<"));
        // Even a day that isn't on the calendar goes back into the box as typed.
        EXPECT_TRUE(has(page.body, "name=\"corr_worked_on\" value=\"" + b.typed + "\""));
        EXPECT_EQ(count("SELECT COUNT(*) FROM pay_corrections"), 0);
    }
    page = owner.post(
        "/corrections/new",
        form({{"line", l}, {"corr_reg", "42"}, {"corr_worked_on", "2026-02-25"}, {"action", ""}}));
    // The week already holds 40 paid hours, so both added hours are overtime: 2 x 20.00 x 1.5 =
    // 60.00. At the plain rate it would be 40.00.
    EXPECT_TRUE(has(page.body, "id=\"corr-total\">+$60.00<"));
    const auto done = owner.post("/corrections/new", form({{"line", l},
                                                           {"corr_reg", "42"},
                                                           {"corr_worked_on", "2026-02-25"},
                                                           {"corr_reason", "Left off"},
                                                           {"action", "save"}}));
    EXPECT_EQ(done.status, 302);
    auto c = db::connect(real.db_path);
    // From here on this name hides the fixture's method of the same name, so the rest of the test
    // can't call it.
    const auto saved = c.query_one("SELECT amount, ot_premium, fixed FROM pay_corrections");
    // The row must be there before its values are read through the pointer-like result.
    ASSERT_TRUE(saved);
    EXPECT_DOUBLE_EQ(saved->real("amount"), 60.00);
    // The premium is just the extra half of the rate: 2 x 10.00 = 20.00 of the 60.00, the other
    // 40.00 being the plain pay for the hours.
    EXPECT_DOUBLE_EQ(saved->real("ot_premium"), 20.00);
}

// The page and its printable copy go through the same checks, so a figure changed on one but not
// on the other is caught.
TEST_F(CorrectionPages, TheRecordPageAndItsPrintShowTheSameCorrection) {
    const auto cid = saved(38);
    // 15.00 of the 40.00 owed is paid back by a check from the employee, outside any payroll.
    owner.post(at(cid, "/cash"), form({{"cash_amount", "15.00"},
                                       {"cash_date", "2026-03-18"},
                                       {"cash_method", "check"},
                                       {"cash_note", "Check 501"}}));
    // The whole list is this one message: the correction itself was saved through the engine,
    // which left none in the browser.
    EXPECT_EQ(flashes(owner), (Flashes{{"Repayment recorded.", "success"}}));
    for (const std::string rest : {"", "/print"}) {
        const auto page = owner.get(at(cid, rest));
        ASSERT_EQ(page.status, 200) << rest;
        EXPECT_TRUE(has(page.body, "Correction #" + std::to_string(cid) + ": Pat Lee")) << rest;
        // The correction keeps its full amount after the repayment; only the balance checked at
        // the end goes down.
        EXPECT_TRUE(has(page.body, "<strong>-$40.00</strong>")) << rest;
        EXPECT_TRUE(has(page.body, "<td class=\"num\">$15.00</td>")) << rest;
        // Repaid in the check's own year: 15.00 comes off the year's wages, and the social
        // security and Medicare on it, 15.00 x 6.2% = 0.93 and 15.00 x 1.45% = 0.2175 -> 0.22,
        // is owed back: 1.15.
        EXPECT_TRUE(has(page.body, escaped("Repaid outside payroll in 2026, the year the wages "
                                           "were paid: $15.00 comes off the year's wages on the "
                                           "W-2")))
            << rest;
        EXPECT_TRUE(has(page.body, escaped("The $1.15 of social security and Medicare withheld "
                                           "on it is owed back to the employee")))
            << rest;
        // Neither version may carry an "ssn" field or label, the printed one least of all, as it
        // leaves the screen.
        EXPECT_FALSE(has(page.body, "ssn")) << rest;
    }
    // Left to repay: 40.00 less the 15.00 repaid.
    EXPECT_TRUE(has(owner.get(at(cid)).body, "id=\"op-balance\">$25.00<"));
}

// The way to a record starts at the list: pick an employee, pick a check, then find the saved
// correction again from the list or from the employee's own page.
TEST_F(CorrectionPages, TheListAndTheEmployeePageLeadToTheRecord) {
    auto list = owner.get("/corrections/?corr_employee=" + std::to_string(pat));
    ASSERT_EQ(list.status, 200);
    // The link carries the id of the pay line, the value the new correction's page reads from its
    // query.
    EXPECT_TRUE(has(list.body, "href=\"/corrections/new?line=" + std::to_string(line) + "\""));
    EXPECT_TRUE(has(list.body, "<option value=\"" + std::to_string(pat) + "\" selected>"));
    // An id that doesn't read counts as no employee picked: the page opens with neither the checks
    // nor the "no checks" note. The id followed by an x shows that leading digits alone aren't
    // enough.
    for (const std::string& bad :
         std::vector<std::string>{"abc", "-1", std::to_string(pat) + "x"}) {
        list = owner.get("/corrections/?corr_employee=" + bad);
        EXPECT_EQ(list.status, 200) << bad;
        EXPECT_FALSE(has(list.body, "id=\"corr-checks\"")) << bad;
        EXPECT_FALSE(has(list.body, "id=\"corr-no-checks\"")) << bad;
    }
    const auto cid = saved(38);
    list = owner.get("/corrections/");
    EXPECT_TRUE(has(list.body, "href=\"" + at(cid) + "\""));
    const auto emp = owner.get("/employees/" + std::to_string(pat));
    ASSERT_EQ(emp.status, 200);
    // 2 hours at 20.00 were overpaid and nothing is repaid yet, so the employee's page shows the
    // full 40.00 as owed.
    EXPECT_TRUE(has(emp.body, "<a href=\"" + at(cid) + "\">Owes $40.00 back"));
    // The payroll role may use the pages.
    real.insert("INSERT INTO app_users (username, role) VALUES ('pay', 'payroll')");
    // This is the other side of the first test, where two roles are refused; without it, pages
    // open to the owner alone would pass as well.
    EXPECT_EQ(real.as("pay", "payroll").get(at(cid)).status, 200);
}

// A record is taken through its stages, and each time the page must show the sections that stage
// needs and leave out those that would mislead.
TEST_F(CorrectionPages, TheRecordShowsWhatItsStageNeeds) {
    // Hours moved: no overpayment sections at all.
    const auto hours = saved(32, 8.0);
    auto page = owner.get(at(hours));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"rec-where\">Waiting for the next payroll<"));
    // Nothing is owed when hours only move, so a notice, a repayment or a dispute would have no
    // amount to act on.
    for (const std::string section :
         {"id=\"op-title\"", "id=\"notice\"", "id=\"cash\"", "id=\"dispute\"", "id=\"letters\""})
        EXPECT_FALSE(has(page.body, section)) << section;
    // It still waits for a payroll, so it can be cancelled.
    EXPECT_TRUE(has(page.body, "action=\"" + at(hours, "/cancel") + "\""));

    // An overpayment: the notice to give, no evidence until it is disputed.
    const auto over = saved(30);
    // This second correction sets 30 regular hours, below the 32 the first one left, and so makes
    // an overpayment on the same check.
    page = owner.get(at(over));
    EXPECT_TRUE(has(page.body, "id=\"notice-form\""));
    EXPECT_TRUE(has(page.body, "href=\"" + at(over, "/notice.pdf?how=hand") + "\""));
    EXPECT_FALSE(has(page.body, "id=\"evidence-title\""));
    EXPECT_FALSE(has(page.body, "id=\"letter-title\""));
    // The amount is typed with a dollar sign and is still accepted.
    owner.post(at(over, "/consent"),
               form({{"consent_date", "2026-03-19"}, {"consent_amount", "$10"}}));
    EXPECT_EQ(flashes(owner),
              (Flashes{{"Signed consent recorded: deductions continue.", "success"}}));
    // The dispute has to be opened before the notes, which belong to it and show in its section
    // below.
    owner.post(at(over, "/dispute"));
    owner.post(at(over, "/notes"), form({{"dispute_notes", "  Says the Friday was sick time  "}}));
    // Only the last message is compared, because opening the dispute left messages of its own that
    // haven't been read yet.
    EXPECT_EQ(flashes(owner).back(),
              (std::pair<std::string, std::string>{"Notes saved.", "success"}));
    page = owner.get(at(over));
    EXPECT_TRUE(has(page.body, "id=\"evidence-title\""));
    // The evidence gives the 40 hours the check itself paid, not the 32 or 30 of the corrections,
    // since that check is what the dispute is about.
    EXPECT_TRUE(has(page.body, "Regular 40 h;"));
    // The date is the pinned today, on which the dispute was posted.
    EXPECT_TRUE(has(page.body, "id=\"dispute-state\">Disputed since 03/20/2026"));
    // The notes were sent with spaces around them and are kept without, as the tag right before
    // the text and right after it shows.
    EXPECT_TRUE(has(page.body, ">Says the Friday was sick time</textarea>"));
    EXPECT_TRUE(has(page.body, "name=\"decision\" value=\"stands\""));
    EXPECT_FALSE(has(page.body, "id=\"notice-form\"")) << "no new notice while disputed";
    // It stands: the stands letter is offered.
    owner.post(at(over, "/decide"),
               form({{"decision", "stands"}, {"decision_reason", "The clock shows 40 hours"}}));
    // The earlier messages were all read above, so this list holds only what the decision said.
    EXPECT_EQ(flashes(owner), (Flashes{{"The overpayment stands: deductions resume. Give the "
                                        "employee the letter below.",
                                        "success"}}));
    page = owner.get(at(over));
    EXPECT_TRUE(has(page.body, "href=\"" + at(over, "/letter.pdf?how=mail") + "\""));
    // Once decided, the dispute is over and its banner goes, while the letter about the decision
    // takes its place.
    EXPECT_FALSE(has(page.body, "id=\"dispute-state\""));
}

// Unlike an id that can't be read, a well-formed id of another company gets the "no checks" note,
// the same as an employee who was never paid.
TEST_F(CorrectionPages, AnotherCompanysEmployeeHasNoChecksToPick) {
    const auto zed = real.insert("INSERT INTO employees (company_id, first_name, last_name) "
                                 "VALUES (?, 'Zed', 'Zee')",
                                 {zenith});
    const auto list = owner.get("/corrections/?corr_employee=" + std::to_string(zed));
    ASSERT_EQ(list.status, 200);
    EXPECT_TRUE(has(list.body, "id=\"corr-no-checks\""));
    // The page must not give away the name behind the id either.
    EXPECT_FALSE(has(list.body, "Zee"));
}

// Pat's check moved to Friday 12/18/2026 and overpaid 40.00 (2 hours at 20.00); the notice was
// handed over on Monday 12/21. Weekly pay: deductions could start only after 12/28, the next
// payday is 01/01/2027, and 2027 pay can't take back 2026 wages. The record page and the list
// say only the employee can repay it, and name no first deduction.
TEST_F(CorrectionPages, ADecemberOverpaymentNoPayrollCanTakeIsTheEmployeesToRepay) {
    const auto cid = saved(38.0);
    // The check's date is kept on the run, the correction and the overpayment alike. All three are
    // moved together, or the pages would reckon with two different paydays.
    real.insert("UPDATE payroll_runs SET period_start='2026-12-07', period_end='2026-12-13', "
                "pay_date='2026-12-18' WHERE id=?",
                {run});
    real.insert("UPDATE pay_corrections SET orig_pay_date='2026-12-18' WHERE id=?", {cid});
    real.insert("UPDATE overpayments SET orig_pay_date='2026-12-18', deadline='2027-06-18', "
                "notice_method='hand', notice_given='2026-12-21', notice_received='2026-12-21' "
                "WHERE correction_id=?",
                {cid});
    // The day after the notice was handed over. It has to be set before the pages are opened, as
    // what is still possible depends on today.
    views::testing::today() = dates::parse_date("2026-12-22");
    // Both pages are held to the same words, so they can't disagree on who is to repay.
    const std::string only = "the $40.00 left can only be repaid by the employee.";
    const auto page = owner.get(at(cid));
    ASSERT_EQ(page.status, 200);
    // Seven days from the notice end on 12/28. The weekly payday of 12/25 falls within them and
    // the one after it is already in the next year, so no payday of the check's own year remains.
    EXPECT_TRUE(has(page.body, "id=\"op-stage\">No payroll of 2026 is left after the notice "
                               "period (deductions could start only after 12/28/2026)"));
    EXPECT_TRUE(has(page.body, only));
    // Naming a first deduction would promise a payroll that can't take one.
    EXPECT_FALSE(has(page.body, "First deduction"));
    const auto list = owner.get("/corrections/");
    ASSERT_EQ(list.status, 200);
    EXPECT_TRUE(has(list.body, "Only the employee can repay"));
    // The overpayment is still open, yet it doesn't count as being repaid, because no payroll will
    // deduct it.
    EXPECT_TRUE(has(list.body, "No overpayment is being repaid."));
    EXPECT_TRUE(has(list.body, only));
}

// A check of an earlier year says at once, where it is picked, that an overpayment on it can't
// be taken back; hours typed that make one are refused when the difference is figured, with
// the sentence a save would give, and no save is offered. Hours owed are still paid.
TEST_F(CorrectionPages, AnEarlierYearsOverpaymentIsRefusedBeforeItsSaveIsOffered) {
    // Moving today is enough to make the fixture's check one of an earlier year; its own rows stay
    // as they are.
    views::testing::today() = dates::parse_date("2027-01-08");
    // The apostrophes are written escaped, as the page renders them; with plain ones the text
    // would not be found.
    const std::string note = "Paid in 2026: hours still owed can be paid, but an overpayment "
                             "can&#39;t be taken back (it would change the employee&#39;s 2026 "
                             "wages and W-2).";
    const auto list = owner.get("/corrections/?corr_employee=" + std::to_string(pat));
    ASSERT_EQ(list.status, 200);
    EXPECT_TRUE(has(list.body, note)) << list.body;
    // The note stands on the form before any hours are typed, so the user knows the limit in
    // advance.
    auto page = owner.get("/corrections/new?line=" + std::to_string(line));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, note));

    const std::string l = std::to_string(line);
    page = owner.post("/corrections/new", form({{"line", l}, {"corr_reg", "32"}, {"action", ""}}));
    ASSERT_EQ(page.status, 200);
    // 32 hours against 40 would be 160.00 overpaid. In the check's own year such hours lead on to
    // a save, but here the refusal takes its place.
    EXPECT_TRUE(has(page.body, "id=\"corr-result-refusal\">This overpayment was paid in 2026. "
                               "Taking it back now would change the employee&#39;s 2026 wages "
                               "and W-2, so Tallyworth can&#39;t do it. See your accountant."))
        << page.body;
    // In January no 2026 W-2 need have been made: nothing says the employee has one.
    EXPECT_FALSE(has(page.body, "already got")) << page.body;
    // With no save button the user isn't led to fill in a reason for something that would be
    // turned down.
    EXPECT_FALSE(has(page.body, "value=\"save\""));

    // Hours still owed are figured once the day they were worked is given.
    page = owner.post("/corrections/new", form({{"line", l}, {"corr_reg", "41"}, {"action", ""}}));
    ASSERT_EQ(page.status, 200);
    // The lowered hours above were figured without a day; only added hours need one, because the
    // week they fall in decides whether they are overtime.
    EXPECT_TRUE(has(page.body, "id=\"why_corr_worked_on\">Enter the day the hours added were "
                               "worked, in the pay period of the check.<"))
        << page.body;
    // The hours typed are kept while the day is asked for.
    EXPECT_TRUE(has(page.body, "name=\"corr_reg\" value=\"41\""));
    EXPECT_FALSE(has(page.body, "value=\"save\""));
    page = owner.post(
        "/corrections/new",
        form({{"line", l}, {"corr_reg", "41"}, {"corr_worked_on", "2026-02-25"}, {"action", ""}}));
    ASSERT_EQ(page.status, 200);
    // The refusal is tied to the direction of the money: the same check in the same later year can
    // still be corrected when the employee is owed.
    EXPECT_FALSE(has(page.body, "corr-result-refusal"));
    EXPECT_TRUE(has(page.body, "value=\"save\""));
}

// The record's history shows each moment as the change history does: a note written at
// 10:09 AM Eastern reads 9:09 AM CST once the company is on Central time.
TEST_F(CorrectionPages, TheRecordsHistoryKeepsItsMomentsAcrossAZoneChange) {
    // The engine saves the correction first, so the history row written by hand below has a record
    // to belong to.
    const auto cid = saved(38);
    {
        auto c = db::connect(real.db_path);
        // The stored time names no zone. Which one it was written in has to be worked out from the
        // zone changes logged after it.
        c.execute("INSERT INTO change_log (at, company_id, who, kind, entity, entity_id, field, "
                  "new_value, note) VALUES ('2026-12-21 10:09:00', ?, 'owner', 'pay', "
                  "'correction', ?, 'status', 'open', 'Noted by hand')",
                  {acme, cid});
        // This row marks when the company changed zones. The note was written the day before, so
        // it must be converted; an empty old value stands for the zone used until then, Eastern
        // here.
        c.execute("INSERT INTO change_log (at, company_id, who, kind, entity, entity_id, field, "
                  "old_value, new_value) VALUES ('2026-12-22 08:00:00', ?, 'owner', 'company', "
                  "'company', ?, 'tz_name', '', 'America/Chicago')",
                  {acme, acme});
        // The company's row has to agree with the logged change, since it says which zone the page
        // shows times in.
        c.execute("UPDATE companies SET tz_name = 'America/Chicago' WHERE id = ?", {acme});
        // The page reads through a connection of its own and would not see these rows before the
        // commit.
        c.commit();
    }
    const auto page = owner.get("/corrections/" + std::to_string(cid));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "12/21/2026 9:09 AM CST")) << page.body;
    // Catches the old clock time merely given the new zone's label, which would be an hour off.
    EXPECT_FALSE(has(page.body, "12/21/2026 10:09 AM CST"));
}

// The list of checks to correct says how each paycheck went out: a check written by hand whose
// number isn't typed yet is a paper check, never a direct deposit.
TEST_F(CorrectionPages, TheChecksToPickSayHowEachWasPaid) {
    // An empty number means the line gets no row in the checks table; the amount on the line is
    // then what separates a paper check from a deposit.
    struct Case {
        const char* what;
        std::optional<int> number; // the issued check's number
        double check_amount;       // of the line's net, paid by check
        const char* words;
    } cases[] = {
        {"numbered check", 1234, 700, "<td>Check #1234</td>"},
        {"check written by hand, number not typed yet", std::nullopt, 700,
         "<td>Paper check (number not recorded yet)</td>"},
        {"direct deposit", std::nullopt, 0, "<td>Direct deposit</td>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto conn = db::connect(real.db_path);
            // All the cases reuse the same pay line, so a check left by the one before would give
            // the next a number it shouldn't have.
            conn.execute("DELETE FROM checks WHERE line_id=?", {line});
            if (c.number)
                conn.execute("INSERT INTO checks (company_id, run_id, line_id, employee_id, "
                             "check_number, amount, status) VALUES (?, ?, ?, ?, ?, 700, 'issued')",
                             {acme, run, line, pat, std::int64_t(*c.number)});
            // The second and third cases differ only here: 700 paid by check without a number is a
            // paper check, 0 is a direct deposit.
            conn.execute("UPDATE pay_lines SET check_amount=? WHERE id=?", {c.check_amount, line});
            conn.commit();
        }
        const auto page = owner.get("/corrections/?corr_employee=" + std::to_string(pat));
        ASSERT_EQ(page.status, 200);
        // The cell is matched with its tags, so the words must be its whole content and not part
        // of a longer text.
        EXPECT_TRUE(has(page.body, c.words)) << page.body;
    }
}

// The page's title reads as a sentence whether the check has a number or was a direct deposit.
TEST_F(CorrectionPages, TheTitleNamesTheCheckOrThePaycheckOfItsDate) {
    {
        auto c = db::connect(real.db_path);
        // Clears whatever finishing the payroll may have recorded for this line, so the number
        // inserted next is the only one it has.
        c.execute("DELETE FROM checks WHERE line_id=?", {line});
        c.execute("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
                  "amount, status) VALUES (?, ?, ?, ?, 1234, 700, 'issued')",
                  {acme, run, line, pat});
        c.commit();
    }
    auto page = owner.get("/corrections/new?line=" + std::to_string(line));
    ASSERT_EQ(page.status, 200);
    // The number comes with the payday in brackets, as the title has to tell which check is meant
    // even to someone who doesn't know its number.
    EXPECT_TRUE(has(page.body, ">Correct Pat Lee's check #1234 (03/06/2026)</h1>")) << page.body;
    {
        auto c = db::connect(real.db_path);
        // With the check gone the title has no number to show and must fall back on the payday
        // alone.
        c.execute("DELETE FROM checks WHERE line_id=?", {line});
        c.commit();
    }
    page = owner.get("/corrections/new?line=" + std::to_string(line));
    EXPECT_TRUE(has(page.body, ">Correct Pat Lee's paycheck of 03/06/2026</h1>")) << page.body;
    // Guards the joint of the sentence: a phrase starting with "the" would read wrongly straight
    // after the employee's name in the possessive.
    EXPECT_FALSE(has(page.body, "'s the paycheck"));
}

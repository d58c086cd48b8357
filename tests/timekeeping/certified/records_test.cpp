// Certified payroll's records: typed text made one line, hourly amounts as typed, jobs,
// classifications, fringe plans and the six-plan limit, hourly credits one by one and as a whole
// grid, and savers that never commit their caller's work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "timekeeping/certified/records.hpp"

namespace tw::certpay {
namespace {

// Runs f and returns the text of the CertError it throws, or an empty string when it returns
// normally, so one comparison checks both that a call was refused and its exact wording. An
// exception of an unrelated type passes straight through and fails the test.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const CertError& e) {
        return e.what();
    }
    return "";
}

// Whole units are appended, so n counts letters even when a letter takes several bytes. An n of 0
// gives an empty string.
std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// Each test gets two companies, with both workers under the first. The second company is there to
// show that one company's calls leave the other's records alone.
class CertRecords : public testing::EncryptedDb {
protected:
    std::int64_t co_ = 0, other_co_ = 0, dana_ = 0, lee_ = 0;
    void SetUp() override {
        // The base set-up has to run first, because the inserts below already use its conn_.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme Electric')");
        // Read before the next insert, since last_insert_rowid() reports just the latest row on
        // the connection.
        co_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
        other_co_ = conn_.last_insert_rowid();
        dana_ = employee("Dana", "Kowalski");
        lee_ = employee("Lee", "Ortiz");
        // Committed so that a test that rolls back loses its own work and not these rows.
        conn_.commit();
    }
    // Adds a worker under co_ without committing. The caller commits, as SetUp does after its last
    // insert.
    std::int64_t employee(const std::string& first, const std::string& last) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, ?)",
                      {co_, first, last});
        return conn_.last_insert_rowid();
    }
    // A company of 0 stands for co_, because a default argument cannot name a non-static member.
    // The form leaves out the active box, which for a new job still means active.
    std::int64_t job(const std::string& name, std::int64_t company = 0) {
        return save_project(conn_, company ? company : co_,
                            {{"name", name}, {"wage_det", "MI20260001"}});
    }
    // The table name is joined into the SQL because a ? can bind a value but not a table name.
    // Rows of both companies are counted.
    std::int64_t count(const std::string& table) {
        return conn_.query_one("SELECT COUNT(*) AS n FROM " + table)->integer("n");
    }
    // Keeps the order projects() gives, so comparing the result checks the sorting as well as
    // which jobs are listed.
    std::vector<std::string> job_names(bool active_only = false) {
        std::vector<std::string> out;
        for (const auto& p : projects(conn_, co_, active_only))
            out.push_back(p.name);
        return out;
    }
};

TEST(CertText, TypedTextIsMadeOneLineAndCutInCharacters) {
    // Ends are trimmed and each inner run of white space becomes one space: the space, newline and
    // space before #2 count as a single run.
    EXPECT_EQ(clean("  Main  St.\tBridge \n #2 ", 120), "Main St. Bridge #2");
    // The no-break space and the narrow no-break space are white space too.
    EXPECT_EQ(clean("Main\u00a0\u00a0St\u202fBridge\u00a0", 120), "Main St Bridge");
    EXPECT_EQ(clean("", 120), "");
    // White space alone cleans to empty, the same as nothing typed, which is how the savers can
    // refuse a blank name as a missing one.
    EXPECT_EQ(clean(" \t\n ", 120), "");
    EXPECT_EQ(clean(repeat("x", 130), 120), repeat("x", 120));
    // Characters, not bytes: 130 two-byte letters keep 120 letters.
    EXPECT_EQ(clean(repeat("\u00e9", 130), 120), repeat("\u00e9", 120));
}

TEST(CertMoney, HourlyAmountsAsTyped) {
    // Read as every hourly rate is: never rounded, each refusal saying what is wrong.
    const std::string kind = "The basic hourly rate must be a rate in dollars an hour, like 18.50.";
    const std::string comma = "The basic hourly rate must be a rate in dollars an hour. A comma "
                              "may only separate thousands: type a decimal point, like 1,234.50.";
    const std::string range = "The basic hourly rate must be at most $999.99.";
    const std::string finer = "The basic hourly rate can have at most 4 decimal places (like "
                              "15.1250).";
    const std::string minus = "The basic hourly rate must be 0 or more, without a minus sign.";
    const std::string exponent =
        "The basic hourly rate must be written out in digits, like 1500.00, without an exponent.";
    // An empty refused means the text must be accepted and give amount. In refused rows amount is
    // a filler and is not compared.
    struct Case {
        const char* typed;
        double amount;
        std::string refused;
    } cases[] = {
        {"$32.50", 32.5, ""},
        {" $ 32.50 ", 32.5, ""},
        {"", 0, ""},
        {"   ", 0, ""},
        {"0", 0, ""},
        {"38.5", 38.5, ""},
        {"999.99", 999.99, ""},
        {"0.0312", 0.0312, ""},
        {"$1,250.5", 0, range},
        // More places than a rate keeps are refused, never rounded.
        {"0.03125", 0, finer},
        {"2.00005", 0, finer},
        {"21.15004", 0, finer},
        {"999.99995", 0, finer},
        // A decimal comma would read as ten or a hundred times the rate.
        {"12,5", 0, comma},
        {"12,50", 0, comma},
        {"1,2,3", 0, kind},
        {"1,000", 0, range},
        {"$1,000.50", 0, range},
        {"1000", 0, range},
        {"999.9999", 0, range},
        {"-0", 0, minus},
        {"-1", 0, minus},
        {"-0.01", 0, minus},
        {"1e2", 0, exponent},
        {"1e400", 0, kind},
        {"abc", 0, kind},
        {"inf", 0, kind},
        {"nan", 0, kind},
        {"1_000", 0, kind},
        {"32.50/hr", 0, kind},
        {"3 2", 0, kind},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so a row with an amount of 0 passes only if read_money
        // really returned 0.
        double got = -1;
        EXPECT_EQ(refusal([&] { got = read_money(c.typed, BASE_RATE); }), c.refused) << c.typed;
        if (c.refused.empty()) {
            // Compared exactly, not within a tolerance: 0.0312 must come back as the very double
            // the literal gives.
            EXPECT_EQ(got, c.amount) << c.typed;
        }
    }
    // The second argument chooses the field's name at the head of the message; the rest of the
    // wording is shared with the basic rate.
    EXPECT_EQ(refusal([] { read_money("x", HOURLY_CREDIT); }),
              "The hourly credit must be a rate in dollars an hour, like 18.50.");
    EXPECT_EQ(refusal([] { read_money("-2", FRINGE); }),
              "The fringe benefits must be 0 or more, without a minus sign.");
}

TEST(CertConstants, TheFormAndItsDays) {
    // The size and both ends are pinned here. The order of the fields in between is not checked.
    EXPECT_EQ(PROJECT_FIELDS.size(), 10u);
    EXPECT_EQ(PROJECT_FIELDS.front(), "name");
    EXPECT_EQ(PROJECT_FIELDS.back(), "cert_email");
    EXPECT_EQ(H, 612.0);
    // Sunday 2026-03-08 to Saturday 2026-03-14.
    std::string letters;
    // Days below 10 need the added zero to make a full ISO date: 8 gives 2026-03-08, while 14
    // needs none.
    for (int d = 8; d <= 14; ++d)
        letters += day_letter(
            dates::parse_date("2026-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d)));
    // S and T each stand for two days, so a single letter proves little. The whole week in order
    // does.
    EXPECT_EQ(letters, "SMTWTFS");
    const std::string path = form_path();
    EXPECT_NE(path.find("payroll_app"), std::string::npos);
    // The expected ending is 27 characters long. If the form's file name changes length, the 27
    // must change with it.
    EXPECT_EQ(path.substr(path.size() - 27), "forms/wh347_rev-2025-01.pdf");
}

TEST_F(CertRecords, AJobIsStoredCleanedAndCut) {
    Form form{{"name", "  Main   St  Bridge "},
              {"project_no", "DOT-2026-17"},
              {"location", "Lansing,\tMI"},
              {"wage_det", " MI20260001 "},
              {"role", " sub "},
              {"prime_name", "Great Lakes Paving"},
              {"cert_name", "Pat Quinn"},
              {"cert_title", "Payroll manager"},
              {"cert_phone", "517-555-0100"},
              {"cert_email", repeat("a", 130)}};
    // Saved and then read back through project(), so the checks below see what was stored and not
    // what was typed.
    const auto pid = save_project(conn_, co_, form);
    const auto p = project(conn_, co_, pid);
    // Stops the test here if the job is missing, because the lines below dereference p.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Main St Bridge");
    EXPECT_EQ(p->location, "Lansing, MI");
    EXPECT_EQ(p->wage_det, "MI20260001");
    EXPECT_EQ(p->role, "sub");
    EXPECT_EQ(p->prime_name, "Great Lakes Paving");
    // 130 letters were typed. A text that is too long is cut to 120 and saved, not refused.
    EXPECT_EQ(p->cert_email, repeat("a", 120));
    // field() finds the same values by their form key instead of by member.
    EXPECT_EQ(p->field("cert_phone"), "517-555-0100");
    EXPECT_TRUE(p->active); // new: active without the box
    EXPECT_EQ(p->company_id, co_);
    // The form has no such key, so the time is filled in on saving.
    EXPECT_FALSE(p->created_at.empty());
    // Another company's job is missing.
    EXPECT_FALSE(project(conn_, other_co_, pid));
}

// The text is trimmed and must then equal sub exactly, in lower case. Anything else is stored as
// prime without a refusal, subcontractor included.
TEST_F(CertRecords, TheRoleIsSubOnlyWhenTypedSo) {
    struct Case {
        std::optional<std::string> typed;
        const char* stored;
    } cases[] = {
        {"sub", "sub"}, {"  sub ", "sub"},       {"Sub", "prime"},  {"subcontractor", "prime"},
        {"", "prime"},  {std::nullopt, "prime"}, {"prime", "prime"}};
    for (const auto& c : cases) {
        Form form{{"name", "Bridge"}, {"wage_det", "MI1"}};
        // The key is added only when there is a text, so a form without the role and a form with
        // an empty one are tested as separate cases.
        if (c.typed)
            form["role"] = *c.typed;
        // Every pass saves another job called Bridge; a repeated name is not refused.
        const auto pid = save_project(conn_, co_, form);
        EXPECT_EQ(project(conn_, co_, pid)->role, c.stored) << c.typed.value_or("(missing)");
    }
}

TEST_F(CertRecords, AJobNeedsANameThenAWageDetermination) {
    // This form lacks the wage determination as well, so the answer shows that the name is checked
    // first.
    EXPECT_EQ(refusal([&] {
                  save_project(conn_, co_, {{"name", "  "}});
              }),
              "Type the project name.");
    EXPECT_EQ(refusal([&] {
                  save_project(conn_, co_, {{"name", "Bridge"}});
              }),
              "Type the wage determination number (from the contract, e.g. MI20260001).");
    const auto pid = job("Bridge");
    // A rewrite must pass the same checks as a new job: the wage determination already stored does
    // not stand in for the one left out of the form.
    EXPECT_EQ(refusal([&] {
                  save_project(conn_, co_, {{"name", "Renamed"}}, pid);
              }),
              "Type the wage determination number (from the contract, e.g. MI20260001).");
    // The check comes before the write, so the refused rewrite has not changed the name either.
    EXPECT_EQ(project(conn_, co_, pid)->name, "Bridge");
    EXPECT_EQ(count("cp_projects"), 1);
}

TEST_F(CertRecords, AFinishedJobListsAfterEveryActiveOne) {
    // Added out of order on purpose. Capitals come before small letters in character-code order,
    // so Zeta lists ahead of beta.
    const auto zeta = job("Zeta");
    job("beta");
    const auto alpha = job("Alpha");
    // Saved with the box unticked: finished. Any posted text counts as ticked, "0" too.
    save_project(conn_, co_, {{"name", "Alpha"}, {"wage_det", "MI1"}}, alpha);
    // By name Alpha would be first. It is last because being active sorts ahead of the name.
    EXPECT_EQ(job_names(), (std::vector<std::string>{"Zeta", "beta", "Alpha"}));
    EXPECT_EQ(job_names(true), (std::vector<std::string>{"Zeta", "beta"}));
    save_project(conn_, co_, {{"name", "Alpha"}, {"wage_det", "MI1"}, {"active", "0"}}, alpha);
    // Active again, Alpha goes back to its place by name.
    EXPECT_EQ(job_names(), (std::vector<std::string>{"Alpha", "Zeta", "beta"}));
    // Another company's id changes nothing and still comes back.
    const auto theirs = job("Theirs", other_co_);
    // The returned id is the one passed in, so getting it back does not prove that a row was
    // changed.
    EXPECT_EQ(save_project(conn_, co_, {{"name", "Mine now"}, {"wage_det", "MI9"}}, theirs),
              theirs);
    EXPECT_EQ(project(conn_, other_co_, theirs)->name, "Theirs");
    // The rewrites of Alpha must touch their own row alone, so Zeta keeps the wage determination
    // that job() gave it.
    EXPECT_EQ(project(conn_, co_, zeta)->wage_det, "MI20260001");
}

TEST_F(CertRecords, Classifications) {
    const auto pid = job("Bridge");
    const auto elec = save_class(conn_, pid, "  Electrician ", "$38.50", "21.15");
    const auto lab = save_class(conn_, pid, "Laborer", "24.10", "15.40");
    const auto again = save_class(conn_, pid, "Laborer", "25", "");
    EXPECT_NE(lab, again); // two of one name are both kept
    const auto list = classes(conn_, pid);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Electrician");
    EXPECT_EQ(list[0].base_rate, 38.5);
    EXPECT_EQ(list[0].fringe_rate, 21.15);
    // Of the two Laborer rows, the one added later lists second.
    EXPECT_EQ(list[2].id, again);
    EXPECT_EQ(list[2].fringe_rate, 0.0); // an empty fringe is 0
    EXPECT_TRUE(list[0].active);

    // Refusals in order; nothing is written.
    EXPECT_EQ(refusal([&] { save_class(conn_, pid, " ", "30", "1"); }),
              "Type the classification as the wage determination names it (e.g. Electrician).");
    // Both rates are unreadable here, and the basic rate's refusal is the one given.
    EXPECT_EQ(refusal([&] { save_class(conn_, pid, "Painter", "abc", "abc"); }),
              "The basic hourly rate must be a rate in dollars an hour, like 18.50.");
    EXPECT_EQ(refusal([&] { save_class(conn_, pid, "Painter", "30", "12,5"); }),
              "The fringe benefits must be a rate in dollars an hour. A comma may only separate "
              "thousands: type a decimal point, like 1,234.50.");
    // read_money turns an empty text into 0 without refusing it, so save_class itself has to
    // refuse a basic rate of 0. The fringe rate may be 0, as the second Laborer shows.
    EXPECT_EQ(refusal([&] { save_class(conn_, pid, "Painter", "", "1"); }),
              "Type the classification's basic hourly rate from the wage determination.");
    EXPECT_EQ(refusal([&] { save_class(conn_, pid, "Painter", "0.00", "1"); }),
              "Type the classification's basic hourly rate from the wage determination.");
    // The three saved above, with no Painter among them.
    EXPECT_EQ(count("cp_classes"), 3);

    // A rewrite changes the name and both rates; another job's classification is left alone.
    EXPECT_EQ(save_class(conn_, pid, "Electrician", "39", "22.5", elec), elec);
    const auto other = job("Road");
    const auto road = save_class(conn_, other, "Operator", "40", "10");
    // The id belongs to a job other than pid, so no row matches. The id still comes back, and the
    // next lines show both jobs unchanged.
    EXPECT_EQ(save_class(conn_, pid, "Stolen", "1", "1", road), road);
    EXPECT_EQ(classes(conn_, other)[0].name, "Operator");
    EXPECT_EQ(classes(conn_, pid)[0].base_rate, 39.0);

    // Character-code order; a classification not in use drops out of the active list only.
    save_class(conn_, pid, "apprentice", "20", "");
    // Taken out of use directly in the table, as the calls to save_class here pass no active flag.
    conn_.execute("UPDATE cp_classes SET active=0 WHERE id=?", {lab});
    conn_.commit();
    std::vector<std::string> names, active;
    for (const auto& c : classes(conn_, pid))
        names.push_back(c.name);
    for (const auto& c : classes(conn_, pid, true))
        active.push_back(c.name);
    // The small a sorts after the capital L, so apprentice comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"Electrician", "Laborer", "Laborer", "apprentice"}));
    EXPECT_EQ(active, (std::vector<std::string>{"Electrician", "Laborer", "apprentice"}));
}

TEST_F(CertRecords, TheFormHasRoomForSixPlans) {
    std::vector<std::int64_t> ids;
    // The third plan alone is saved as unfunded, which gives the checks on index 2 something to
    // tell apart.
    for (int i = 1; i <= 6; ++i)
        ids.push_back(save_plan(conn_, co_, "Plan " + std::to_string(i), "Health", "", i != 3));
    EXPECT_EQ(refusal([&] { save_plan(conn_, co_, "Seventh", "", "", true); }),
              "Form WH-347 has room for 6 fringe benefit plans.");
    EXPECT_EQ(count("cp_plans"), 6);
    EXPECT_FALSE(plans(conn_, co_)[2].funded);
    EXPECT_TRUE(plans(conn_, co_)[1].funded);
    // The six can still be rewritten.
    EXPECT_EQ(save_plan(conn_, co_, "  Blue Cross  health ", repeat("k", 35), repeat("9", 31), true,
                        ids[2]),
              ids[2]);
    const auto list = plans(conn_, co_);
    // The indexes below need six entries, so the test stops if there are fewer.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[2].name, "Blue Cross health");
    EXPECT_EQ(list[2].kind, repeat("k", 30));
    EXPECT_EQ(list[2].plan_no, repeat("9", 30));
    EXPECT_TRUE(list[2].funded);
    EXPECT_EQ(list[0].id, ids[0]); // the order they were added
    // The other company has room of its own; a plan name is needed and cut to 40.
    EXPECT_EQ(refusal([&] { save_plan(conn_, other_co_, " ", "", "", true); }),
              "Type the plan's name (e.g. Blue Cross health plan).");
    const auto theirs = save_plan(conn_, other_co_, repeat("n", 45), "", "", false);
    EXPECT_EQ(plans(conn_, other_co_)[0].name, repeat("n", 40));
    EXPECT_FALSE(plans(conn_, other_co_)[0].funded);
    // A plan of another company is not rewritten.
    save_plan(conn_, co_, "Mine", "", "", true, theirs);
    EXPECT_EQ(plans(conn_, other_co_)[0].name, repeat("n", 40));
    // Only plans in use count toward the six.
    conn_.execute("UPDATE cp_plans SET active=0 WHERE id=?", {ids[0]});
    conn_.commit();
    // Without a third argument plans() lists those in use; false adds the retired ones.
    EXPECT_EQ(plans(conn_, co_).size(), 5u);
    EXPECT_EQ(plans(conn_, co_, false).size(), 6u);
    // Five are in use at this point, so one more fits, although it makes seven rows for the
    // company in the table.
    save_plan(conn_, co_, "Seventh", "", "", true);
    EXPECT_EQ(plans(conn_, co_).size(), 6u);
}

TEST_F(CertRecords, HourlyCredits) {
    const auto health = save_plan(conn_, co_, "Health", "Health", "", true);
    const auto pension = save_plan(conn_, co_, "Pension", "Pension", "", true);
    EXPECT_TRUE(credits(conn_, dana_).empty());
    set_credit(conn_, health, dana_, "5.00");
    set_credit(conn_, health, dana_, "6.40"); // replaces
    set_credit(conn_, pension, dana_, "$8.20");
    set_credit(conn_, pension, lee_, "0");
    // Four calls but three rows: a plan and a worker share one row, so the second health amount
    // overwrote the first.
    EXPECT_EQ(count("cp_credits"), 3);
    EXPECT_EQ(credits(conn_, dana_),
              (std::map<std::int64_t, double>{{health, 6.4}, {pension, 8.2}}));
    // A credit of 0 keeps its row.
    EXPECT_EQ(credits(conn_, lee_), (std::map<std::int64_t, double>{{pension, 0.0}}));
    // A plan no longer in use gives none.
    conn_.execute("UPDATE cp_plans SET active=0 WHERE id=?", {health});
    conn_.commit();
    // The health row is still stored. credits() leaves it out because its plan is not in use.
    EXPECT_EQ(credits(conn_, dana_), (std::map<std::int64_t, double>{{pension, 8.2}}));
    // A refused amount and an id that names no worker write nothing.
    EXPECT_EQ(refusal([&] { set_credit(conn_, pension, dana_, "12,5"); }),
              "The hourly credit must be a rate in dollars an hour. A comma may only separate "
              "thousands: type a decimal point, like 1,234.50.");
    // 9999 is a readable id with no employee behind it. The database itself refuses the row, so
    // the error is a DatabaseError and not a CertError.
    EXPECT_THROW(set_credit(conn_, pension, 9999, "1"), db::DatabaseError);
    // Still the same three, counting the row of the retired plan.
    EXPECT_EQ(count("cp_credits"), 3);
    EXPECT_EQ(credits(conn_, dana_).at(pension), 8.2);
}

TEST_F(CertRecords, TheCreditGridIsStoredWholeOrNotAtAll) {
    const auto health = save_plan(conn_, co_, "Health", "", "", true);
    const auto pension = save_plan(conn_, co_, "Pension", "", "", true);
    // A known amount is stored first, so that a cell written by half of a failed grid would show
    // up as 6.4 in place of 1.
    set_credit(conn_, health, dana_, "1");
    // The third cell is refused: the two before it are not stored either.
    EXPECT_EQ(refusal([&] {
                  set_credits(
                      conn_,
                      {{health, dana_, "6.40"}, {pension, dana_, "8.20"}, {health, lee_, "abc"}});
              }),
              "The hourly credit must be a rate in dollars an hour, like 18.50.");
    // The map has no pension entry either, so neither of the two good cells was kept.
    EXPECT_EQ(credits(conn_, dana_), (std::map<std::int64_t, double>{{health, 1.0}}));
    // A cell the database refuses takes the cells before it back with it.
    EXPECT_THROW(set_credits(conn_, {{health, dana_, "6.40"}, {pension, 9999, "1"}}),
                 db::DatabaseError);
    EXPECT_EQ(credits(conn_, dana_), (std::map<std::int64_t, double>{{health, 1.0}}));
    // The empty cell is saved as a credit of 0, with a row of its own, and is not skipped.
    set_credits(conn_, {{health, dana_, "6.40"}, {pension, dana_, "8.20"}, {health, lee_, ""}});
    EXPECT_EQ(credits(conn_, dana_),
              (std::map<std::int64_t, double>{{health, 6.4}, {pension, 8.2}}));
    EXPECT_EQ(credits(conn_, lee_), (std::map<std::int64_t, double>{{health, 0.0}}));
}

// Inside the caller's transaction a saver is a savepoint: rolling the caller back takes the
// saver's work with it, so no saver commits what its caller wrote before it.
TEST_F(CertRecords, SaversNeverCommitTheirCallersWork) {
    // Job and plan are saved before the outer transaction starts, so they must outlive its
    // rollback.
    const auto pid = job("Bridge");
    const auto plan = save_plan(conn_, co_, "Health", "", "", true);
    {
        db::Transaction outer(conn_);
        // The caller's own write. If any saver below committed, this name would survive the
        // rollback.
        outer.execute("UPDATE companies SET name='Renamed' WHERE id=?", {co_});
        save_project(conn_, co_, {{"name", "Road"}, {"wage_det", "MI2"}});
        save_class(conn_, pid, "Electrician", "38.50", "21.15");
        save_plan(conn_, co_, "Pension", "", "", true);
        set_credit(conn_, plan, dana_, "6.40");
        set_credits(conn_, {{plan, lee_, "1"}});
        // A saver that committed or rolled back the whole transaction would have ended it by now.
        EXPECT_TRUE(conn_.in_transaction());
        outer.rollback();
    }
    EXPECT_EQ(db::get_company(conn_, co_)->text("name"), "Acme Electric");
    // Bridge alone is left; Road was saved inside the transaction. The plans below follow the same
    // pattern, with Health left and Pension gone.
    EXPECT_EQ(count("cp_projects"), 1);
    EXPECT_EQ(count("cp_classes"), 0);
    EXPECT_EQ(count("cp_plans"), 1);
    EXPECT_EQ(count("cp_credits"), 0);
}

// Deleting a company or a worker takes their records with them.
TEST_F(CertRecords, RecordsGoWithTheirCompanyAndWorker) {
    const auto pid = job("Bridge");
    save_class(conn_, pid, "Electrician", "38.50", "21.15");
    const auto plan = save_plan(conn_, co_, "Health", "", "", true);
    set_credit(conn_, plan, dana_, "6.40");
    set_credit(conn_, plan, lee_, "6.40");
    // Lee's credit goes with the worker, while Dana's credit under the same plan stays.
    conn_.execute("DELETE FROM employees WHERE id=?", {lee_});
    conn_.commit();
    EXPECT_EQ(count("cp_credits"), 1);
    conn_.execute("DELETE FROM companies WHERE id=?", {co_});
    conn_.commit();
    // No count can be below 0, so a sum of 0 means all four tables are empty.
    EXPECT_EQ(count("cp_projects") + count("cp_classes") + count("cp_plans") + count("cp_credits"),
              0);
}

} // namespace
} // namespace tw::certpay

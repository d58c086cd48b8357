// The deductions card and the several-employees page: reading a typed deduction, adding one,
// switching it on bonus payrolls, removing it, adding one to several employees at once, and the
// change history each of them writes.
#include <algorithm>
#include <thread>

#include "cards.hpp"
#include "core/comma_rule.hpp"
#include "store/form_token.hpp"
#include "support/test_thread.hpp"

using namespace tw;
using namespace tw::testing_views;
using views::employees_deductions::deduction_values;

namespace {

// Each box's own sentence, as every box of dollars says it.
const std::string NOT_AMOUNT =
    "Amount per check must be an amount in dollars and cents, like 1,234.50.";
// The sentences are compared word for word, with the answer of deduction_values and with the
// escaped page, so a change of wording in the application has to be made here too.
const std::string FINER = "Amount per check must be in dollars and cents, at most two places "
                          "after the point, like 2.68.";
const std::string NO_SIGN = "Amount per check must be 0 or more, without a minus sign.";
const std::string TOO_MUCH = "Amount per check must be at most $9,999,999.99.";
const std::string EXPONENT =
    "Amount per check must be written out in digits, like 1500.00, without an exponent.";
// Given for "12,50", where the comma cannot separate thousands; "$1,200.50" is accepted because
// its comma does.
const std::string COMMA = "Amount per check must be an amount in dollars and cents. A comma may "
                          "only separate thousands: type a decimal point, like 1,234.50.";
// One sentence serves each bad percent tried below ("5%", "100.01", "-0" and "nan"), while the
// amount box has a separate sentence for each kind of mistake.
const std::string BAD_PERCENT = "Percent of gross must be a number from 0 to 100, like 5 or 2.5.";
const std::string NO_NAME = "Type the deduction's name, like 401k.";
const std::string NO_TYPE = "Choose the deduction's type from the list.";
// Also the answer when ids were sent but none of them is an active employee of the company.
const std::string NOBODY = "Tick at least one employee.";

web::MultiDict form_of(std::vector<std::pair<std::string, std::string>> fields) {
    web::MultiDict f;
    for (const auto& [k, v] : fields)
        f.add(k, v);
    return f;
}

// Calls deduction_values directly, with no request and no database. Refusals come back as pairs of
// box and sentence, in the order amount, percent, name, type; the last case, with four bad boxes,
// pins that order.
TEST(DeductionForm, EveryBoxIsJudgedWithItsOwnSentence) {
    using Refused = std::vector<std::pair<std::string, std::string>>;
    // The read member is the amount expected in the record. It is compared just for accepted
    // forms, so the refused cases leave it at 0.
    struct Case {
        std::string amount, percent, name, type;
        Refused refused;
        double read = 0;
    };
    // Limits are tried on both sides: 9999999.99 is accepted and 10000000 refused, 100 percent is
    // accepted and 100.01 refused. An empty amount reads as 0, yet "-0" is refused for its sign.
    // "1e3" is refused for how it is written, although 1000 would be in range.
    const std::vector<Case> cases = {
        {"25", "", "401k", "pretax_401k", {}, 25},
        {"", "5", "401k", "pretax_401k", {}, 0},
        {"0", "0", "Dues", "posttax", {}, 0},
        {" 25.5 ", " 2 ", "Dues", "posttax", {}, 25.5},
        {"9999999.99", "100", "Dues", "posttax", {}, 9999999.99},
        // the same reader as every box of dollars: "$" and commas between thousands read
        {"$25", "", "401k", "pretax_401k", {}, 25},
        {"$1,200.50", "", "401k", "pretax_401k", {}, 1200.5},
        // a fraction of a cent is refused, never taken as 2.68
        {"2.675", "", "401k", "pretax_401k", {{"amount", FINER}}},
        // "-0" is no amount of a deduction: never a $0.00 row
        {"-0", "", "401k", "pretax_401k", {{"amount", NO_SIGN}}},
        {"-1", "", "401k", "pretax_401k", {{"amount", NO_SIGN}}},
        {"12,50", "", "401k", "pretax_401k", {{"amount", COMMA}}},
        {"ten", "", "401k", "pretax_401k", {{"amount", NOT_AMOUNT}}},
        {"1_000", "", "401k", "pretax_401k", {{"amount", NOT_AMOUNT}}},
        {"inf", "", "401k", "pretax_401k", {{"amount", NOT_AMOUNT}}},
        {"1e3", "", "401k", "pretax_401k", {{"amount", EXPONENT}}},
        {"10000000", "", "401k", "pretax_401k", {{"amount", TOO_MUCH}}},
        {"", "5%", "401k", "pretax_401k", {{"percent", BAD_PERCENT}}},
        {"", "100.01", "401k", "pretax_401k", {{"percent", BAD_PERCENT}}},
        {"", "-0", "401k", "pretax_401k", {{"percent", BAD_PERCENT}}},
        {"", "nan", "401k", "pretax_401k", {{"percent", BAD_PERCENT}}},
        {"25", "", "   ", "pretax_401k", {{"name", NO_NAME}}},
        {"25", "", "401k", "401(k) pre-tax", {{"type", NO_TYPE}}},
        {"25", "", "401k", "", {{"type", NO_TYPE}}},
        // every box at once, each beside its own
        {"ten",
         "101",
         "",
         "",
         {{"amount", NOT_AMOUNT}, {"percent", BAD_PERCENT}, {"name", NO_NAME}, {"type", NO_TYPE}}},
    };
    for (const auto& c : cases) {
        // All four boxes are sent in each case, the unused ones as empty text. ReadsTheRecord
        // covers boxes that are left out of the form altogether.
        const auto d = deduction_values(form_of(
            {{"amount", c.amount}, {"percent", c.percent}, {"name", c.name}, {"type", c.type}}));
        EXPECT_EQ(d.refused, c.refused) << c.amount << " / " << c.percent << " / " << c.name;
        // The test of d keeps the loop from reading the value of a form that was refused against
        // expectation; the comparison above has reported that case already.
        if (c.refused.empty() && d) {
            EXPECT_DOUBLE_EQ(d.value->amount, c.read) << c.amount;
        }
    }
}

// The name loses its outer blanks, and the amount box, which is not sent here, reads as 0.
TEST(DeductionForm, ReadsTheRecord) {
    auto d = deduction_values(form_of(
        {{"name", "  Health plan "}, {"type", "pretax_125"}, {"percent", "5"}, {"on_bonus", "0"}}));
    ASSERT_TRUE(d);
    EXPECT_EQ(d.value->name, "Health plan");
    EXPECT_EQ(d.value->type, "pretax_125");
    EXPECT_DOUBLE_EQ(d.value->amount, 0);
    EXPECT_DOUBLE_EQ(d.value->percent, 5);
    EXPECT_TRUE(d.value->on_bonus); // a tick box sent with any text is ticked
    // With the box absent the mark is off. On this form its presence decides, whatever text it
    // carries; the switch on the card reads the text instead, so there "on_bonus=0" turns the mark
    // off.
    auto plain = deduction_values(form_of({{"name", "Dues"}, {"type", "posttax"}}));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain.value->on_bonus);
}

// A percent above 0 decides the text: (25, 2.5) gives "2.5% of gross" and the 25 is not mentioned.
// The history writes 5 percent as "5.0%", while the card and the flashed message write "5%".
TEST(DeductionForm, HistoryAmountText) {
    using views::employees_deductions::history_amount;
    EXPECT_EQ(history_amount(0, 5), "5.0% of gross");
    EXPECT_EQ(history_amount(25, 2.5), "2.5% of gross");
    EXPECT_EQ(history_amount(25, 0), "$25.00");
    EXPECT_EQ(history_amount(1234.5, 0), "$1,234.50");
    // The double nearest to 2.675 lies slightly below it, so printing it plainly to two places
    // would give 2.67. The expected $2.68 shows that the text is rounded as the decimal figure
    // reads.
    EXPECT_EQ(history_amount(2.675, 0), "$2.68");
}

class DeductionCard : public EmployeeCards {
protected:
    std::string base(std::int64_t emp) { return "/employees/" + std::to_string(emp); }
    // Sends exactly the fields given, with no form_token, so repeated calls with the same fields
    // add a row each time.
    Reply add(std::int64_t emp, std::initializer_list<std::pair<std::string, std::string>> f) {
        return b.post(base(emp) + "/deductions", form(f));
    }
    // Opens a new connection at each call so that it reads what the latest request left. The order
    // by id makes back() the newest deduction.
    db::Rows rows(std::int64_t emp) {
        auto c = conn();
        return c.query("SELECT * FROM deductions WHERE employee_id=? ORDER BY id", {emp});
    }
    // Prepares a $25.00 deduction and returns its id, relying on the post having stored a row. It
    // clears the flashed message, so the test's next check sees just its own, but it does leave
    // one history row, which the tests include in their counts.
    std::int64_t added(std::int64_t emp, const std::string& name = "401k") {
        add(emp, {{"name", name}, {"type", "pretax_401k"}, {"amount", "25"}});
        flashes();
        return rows(emp).back().integer("id");
    }
    // Employee and deduction are given separately so that a test can pair them wrongly on purpose.
    // The body is raw text, so any spelling of the mark, or none, can be sent.
    Reply bonus(std::int64_t emp, std::int64_t ded, const std::string& body) {
        return b.post(base(emp) + "/deductions/" + std::to_string(ded) + "/bonus", body);
    }
    Reply remove(std::int64_t emp, std::int64_t ded) {
        return b.post(base(emp) + "/deductions/" + std::to_string(ded) + "/delete");
    }
    Reply several(const std::string& body) { return b.post("/employees/deductions/several", body); }
    // Where a finished bulk add is expected to land: the employee list if the application has that
    // route, otherwise the dashboard.
    std::string after_several() {
        auto& router = real.app->router;
        return router.has_endpoint("employees.list_employees")
                   ? router.build("employees.list_employees", nlohmann::ordered_json::object())
                   : router.build("main.dashboard", nlohmann::ordered_json::object());
    }
};

TEST_F(DeductionCard, AddingStoresTheRowAndItsHistory) {
    auto r = add(ann, {{"name", " 401k "}, {"type", "pretax_401k"}, {"amount", "25"}});
    EXPECT_EQ(r.location(), card_url(ann, "#deductions"));
    EXPECT_EQ(flashes(), (Flashes{{"Deduction added.", "success"}}));
    add(ann, {{"name", "Health"}, {"type", "pretax_125"}, {"percent", "5"}, {"on_bonus", "1"}});
    flashes();

    const auto stored = rows(ann);
    // Stops the test here if a row is missing, because the lines below index into the rows.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].text("name"), "401k");
    EXPECT_DOUBLE_EQ(stored[0].real("amount"), 25);
    EXPECT_EQ(stored[0].integer("on_bonus"), 0);
    EXPECT_DOUBLE_EQ(stored[1].real("amount"), 0);
    EXPECT_DOUBLE_EQ(stored[1].real("percent"), 5);
    EXPECT_EQ(stored[1].integer("on_bonus"), 1);
    EXPECT_EQ(history("deduction"),
              (std::vector<std::string>{"401k||$25.00|Deduction added (pretax_401k)",
                                        "Health||5.0% of gross|Deduction added (pretax_125)"}));
    auto c = conn();
    // The order by id makes this the log row of the first deduction, 401k.
    const auto log = c.query_one("SELECT entity, entity_id, employee_id, company_id FROM "
                                 "change_log WHERE kind='deduction' ORDER BY id");
    EXPECT_EQ(log->text("entity"), "deduction");
    // The log row names no deduction id; it is tied to the employee and the company instead.
    EXPECT_TRUE(log->is_null("entity_id"));
    EXPECT_EQ(log->integer("employee_id"), ann);
    EXPECT_EQ(log->integer("company_id"), acme);
}

TEST_F(DeductionCard, ARefusedDeductionComesBackAsTypedWithEachSentenceBesideItsBox) {
    // Three boxes are wrong at once. The percent "12,5" earns two sentences in one span: the
    // general one about percents and the rule about decimal commas.
    auto r =
        add(ann, {{"name", ""}, {"type", "pretax_401k"}, {"amount", "2.675"}, {"percent", "12,5"}});
    EXPECT_EQ(r.location(), card_url(ann, "#deductions"));
    EXPECT_TRUE(rows(ann).empty());
    EXPECT_TRUE(history("deduction").empty());
    // The refused post answers with a redirect, so the typed text and the sentences must be kept
    // until the employee page is next fetched. This get is that fetch.
    const auto page = b.get(base(ann));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(
        has(page.body, escaped("The deduction was not added: see the boxes marked below.")));
    // the typed text stays in its box, the sentence beside it
    EXPECT_TRUE(has(page.body, "name=\"amount\" inputmode=\"decimal\" size=\"8\" value=\"2.675\" "
                               "aria-invalid=\"true\" aria-describedby=\"err-ded_amount\">"));
    EXPECT_TRUE(has(page.body, "<span class=\"field-error\" id=\"err-ded_amount\">" +
                                   escaped(FINER) + "</span>"));
    EXPECT_TRUE(has(page.body, "value=\"12,5\" aria-invalid=\"true\""));
    EXPECT_TRUE(
        has(page.body, "<span class=\"field-error\" id=\"err-ded_percent\">" +
                           escaped(BAD_PERCENT + " " + std::string(numbers::DECIMAL_COMMA_RULE)) +
                           "</span>"));
    EXPECT_TRUE(has(page.body, "<span class=\"field-error\" id=\"err-ded_name\">" +
                                   escaped(NO_NAME) + "</span>"));
    // shown once: the next showing is the empty card
    const auto again = b.get(base(ann));
    EXPECT_FALSE(has(again.body, "err-ded_amount"));
    EXPECT_FALSE(has(again.body, "value=\"2.675\""));
}

TEST_F(DeductionCard, TheOnBonusSwitch) {
    const std::int64_t id = added(ann);
    // The cases run in order on one row that starts at 0, and each asks for the opposite of the
    // state before it, so each one writes history. The texts 1, on, true and yes turn the mark on;
    // "Yes" and "TRUE" turn it off, because the comparison heeds upper and lower case.
    struct Case {
        std::string body;
        std::int64_t stored;
        std::string message;
    } cases[] = {
        {"on_bonus=1", 1, "Deduction taken on bonus payrolls."},
        {"on_bonus=0", 0, "Deduction not taken on bonus payrolls."},
        {"on_bonus=on", 1, "Deduction taken on bonus payrolls."},
        {"on_bonus=Yes", 0, "Deduction not taken on bonus payrolls."},
        {"on_bonus=true", 1, "Deduction taken on bonus payrolls."},
        {"x=1", 0, "Deduction not taken on bonus payrolls."},
        {"on_bonus=yes", 1, "Deduction taken on bonus payrolls."},
        {"on_bonus=TRUE", 0, "Deduction not taken on bonus payrolls."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bonus(ann, id, c.body).location(), card_url(ann, "#deductions"));
        EXPECT_EQ(rows(ann).at(0).integer("on_bonus"), c.stored) << c.body;
        EXPECT_EQ(flashes(), (Flashes{{c.message, "success"}})) << c.body;
    }
    auto h = history("deduction");
    // One row from adding the deduction and eight from the switches. Index 0 is the add, so the
    // switches begin at index 1.
    ASSERT_EQ(h.size(), 9u);
    EXPECT_EQ(h[1], "on_bonus|0|1|");
    EXPECT_EQ(h[2], "on_bonus|1|0|");

    // another employee's deduction through Ann's page: nothing changes, nothing is said
    const std::int64_t bobs = added(bob, "Dues");
    // The answer is the same kind of redirect as for a real change, so the checks that follow look
    // at the stored mark, the messages and the history.
    EXPECT_EQ(bonus(ann, bobs, "on_bonus=1").status, 302);
    EXPECT_EQ(rows(bob).at(0).integer("on_bonus"), 0);
    EXPECT_TRUE(flashes().empty());
    // The tenth row comes from adding Bob's deduction, not from the switch.
    EXPECT_EQ(history("deduction").size(), 10u);
}

TEST_F(DeductionCard, RemovingWritesItsHistoryOnce) {
    const std::int64_t id = added(ann);
    add(ann, {{"name", "Health"}, {"type", "pretax_125"}, {"percent", "2.5"}});
    flashes();
    const std::int64_t health = rows(ann).back().integer("id");

    EXPECT_EQ(remove(ann, id).location(), card_url(ann, "#deductions"));
    remove(ann, health);
    // A repeated removal still redirects, but it must not write another history row; the
    // comparison at the end allows exactly one for each deduction.
    EXPECT_EQ(remove(ann, id).status, 302); // the second time: nothing
    EXPECT_TRUE(rows(ann).empty());
    // Removing flashes no message, neither for the two real removals nor for the repeated one.
    EXPECT_TRUE(flashes().empty());
    auto h = history("deduction");
    // Drops the two rows written by the adds, so that just the removals are compared.
    h.erase(h.begin(), h.begin() + 2);
    EXPECT_EQ(h, (std::vector<std::string>{"401k|$25.00||Deduction removed",
                                           "Health|2.5% of gross||Deduction removed"}));
}

TEST_F(DeductionCard, AnotherCompanysEmployeeIsNotFound) {
    // Zed's row is inserted directly, because the add page refuses an employee of another company,
    // as the next request shows.
    const std::int64_t zeds = insert("INSERT INTO deductions (employee_id, name, type, amount) "
                                     "VALUES (?, 'Dues', 'posttax', 10)",
                                     {zed});
    // An employee of another company answers 404, while a wrong deduction under one of the
    // company's own employees gets a plain redirect.
    EXPECT_EQ(add(zed, {{"name", "x"}, {"type", "posttax"}}).status, 404);
    EXPECT_EQ(bonus(zed, zeds, "on_bonus=1").status, 404);
    EXPECT_EQ(remove(zed, zeds).status, 404);
    // One row left proves two things: the refused add stored nothing and the refused removal
    // deleted nothing.
    ASSERT_EQ(rows(zed).size(), 1u);
    EXPECT_EQ(rows(zed)[0].integer("on_bonus"), 0);
    EXPECT_TRUE(history("deduction").empty());
}

TEST_F(DeductionCard, SeveralEmployeesRefusals) {
    // Active is 0, so ticking this employee must count as ticking nobody.
    const std::int64_t gone = employee(acme, "Old", "Timer", 0);
    const std::string ded = "name=401k&type=pretax_401k&amount=25";
    // Ids that cannot be used are passed over and not reported one by one: an inactive employee,
    // one of another company, the text "x" and a negative id. With none left, the answer is that
    // nobody was ticked.
    struct Case {
        std::string body, error;
    } cases[] = {
        {ded, NOBODY},
        {ded + "&bulk_emp=" + std::to_string(gone), NOBODY},
        {ded + "&bulk_emp=" + std::to_string(zed), NOBODY},
        {ded + "&bulk_emp=x&bulk_emp=-" + std::to_string(ann), NOBODY},
        // the deduction's own problem comes first
        {"name=401k&type=pretax_401k&amount=ten", NOT_AMOUNT},
        {"name=&type=pretax_401k&bulk_emp=" + std::to_string(ann), NO_NAME},
    };
    for (const auto& c : cases) {
        auto r = several(c.body);
        // A refusal on this page is answered directly with the form drawn again, unlike the card,
        // which redirects and shows its sentences on the next fetch.
        EXPECT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(flashes(), Flashes{}) << c.body; // shown on the page itself
        EXPECT_TRUE(has(r.body, escaped(c.error))) << c.body;
    }
    // Counts the whole table, so a row stored for the inactive employee or for Zed would be
    // noticed too.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM deductions"), 0);
    EXPECT_TRUE(history("deduction").empty());

    // what was typed and ticked is shown again
    auto r = several("name=Union+dues&type=posttax&amount=ten&bulk_emp=" + std::to_string(bob));
    // The plus sign in the posted body is a form-encoded space.
    EXPECT_TRUE(has(r.body, "value=\"Union dues\""));
    EXPECT_TRUE(has(r.body, "value=\"ten\""));
    EXPECT_TRUE(has(r.body, "value=\"posttax\" selected"));
    EXPECT_TRUE(has(r.body, "value=\"" + std::to_string(bob) + "\" checked"));
    EXPECT_FALSE(has(r.body, "value=\"" + std::to_string(ann) + "\" checked"));
}

TEST_F(DeductionCard, SeveralEmployeesAtOnce) {
    auto page = b.get("/employees/deductions/several");
    ASSERT_EQ(page.status, 200);
    employee(acme, "Old", "Timer", 0);
    // Fetched again now that an inactive employee exists, so the absence of "Timer" means
    // something.
    page = b.get("/employees/deductions/several");
    for (const std::string name : {"Able, Ann", "Baker, Bob", "Cole, Cid"})
        EXPECT_TRUE(has(page.body, name)) << name;
    for (const std::string name : {"Timer", "Zorn"})
        EXPECT_FALSE(has(page.body, name)) << name;

    // Bob's id is sent twice in one form.
    auto one = several("name=401k&type=pretax_401k&amount=25&bulk_emp=" + std::to_string(bob) +
                       "&bulk_emp=" + std::to_string(bob));
    EXPECT_EQ(one.status, 302);
    EXPECT_EQ(one.location(), after_several());
    EXPECT_EQ(flashes(),
              (Flashes{{"Deduction \"401k\" (401(k) pre-tax, $25.00 a check) added to 1 employee: "
                        "Bob Baker. Draft payrolls use it the next time you click Calculate & "
                        "preview.",
                        "success"}}));
    EXPECT_EQ(rows(bob).size(), 1u); // ticked twice, added once

    // The ids go out as Cid, Ann, Bob, Zed, but the message names Ann, Bob, Cid, so it does not
    // follow the order of ticking. Zed is left out without stopping the others.
    several("name=Health&type=hsa_pretax&percent=5&on_bonus=1&bulk_emp=" + std::to_string(cid) +
            "&bulk_emp=" + std::to_string(ann) + "&bulk_emp=" + std::to_string(bob) +
            "&bulk_emp=" + std::to_string(zed));
    EXPECT_EQ(flashes(),
              (Flashes{{"Deduction \"Health\" (HSA pre-tax (cafeteria plan), 5% of gross) added "
                        "to 3 employees: Ann Able, Bob Baker, Cid Cole. Draft payrolls use it "
                        "the next time you click Calculate & preview.",
                        "success"}}));
    // Bob already has the 401k row, so back() is needed to reach the Health row just added.
    for (const auto emp : {ann, bob, cid}) {
        const auto r = rows(emp).back();
        EXPECT_EQ(r.text("name"), "Health");
        EXPECT_DOUBLE_EQ(r.real("percent"), 5);
        EXPECT_EQ(r.integer("on_bonus"), 1);
    }
    EXPECT_TRUE(rows(zed).empty());
    // One history row for each employee who got the deduction: one for the first post and three
    // for the second. The note carries the type's code and not its label.
    EXPECT_EQ(history("deduction"),
              (std::vector<std::string>{
                  "401k||$25.00|Deduction added to several employees at once (pretax_401k)",
                  "Health||5.0% of gross|Deduction added to several employees at once "
                  "(hsa_pretax)",
                  "Health||5.0% of gross|Deduction added to several employees at once "
                  "(hsa_pretax)",
                  "Health||5.0% of gross|Deduction added to several employees at once "
                  "(hsa_pretax)"}));
}

TEST_F(DeductionCard, SeveralEmployeesPageListsEachPayGroup) {
    const std::int64_t salaried =
        insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, 'Salaried', "
               "'semimonthly')",
               {acme});
    insert("INSERT INTO pay_groups (company_id, name, pay_frequency, active) VALUES (?, "
           "'Retired schedule', 'monthly', 0)",
           {acme});
    auto c = conn();
    c.execute("UPDATE employees SET pay_group_id=? WHERE id=?", {salaried, bob});
    // The change has to be committed before the page's request, which reads through another
    // connection, can see it.
    c.commit();
    auto page = b.get("/employees/deductions/several");
    ASSERT_EQ(page.status, 200);
    const auto main_at = page.body.find("<legend>Main pay schedule</legend>");
    const auto salaried_at = page.body.find("<legend>Salaried</legend>");
    // Both headings must be found before positions are compared: a heading that is not found gives
    // npos, the largest possible position, and any name would then seem to stand before it.
    ASSERT_NE(main_at, std::string::npos);
    ASSERT_NE(salaried_at, std::string::npos);
    EXPECT_FALSE(has(page.body, "Retired schedule"));
    // Ann and Cid in the main group, Bob in his own
    EXPECT_LT(page.body.find("Able, Ann"), salaried_at);
    EXPECT_LT(page.body.find("Cole, Cid"), salaried_at);
    EXPECT_GT(page.body.find("Baker, Bob"), salaried_at);
}

TEST_F(DeductionCard, TheCardListsTheDeductions) {
    // The name carries angle brackets, to show that the card escapes it and does not let it
    // through as markup.
    added(ann, "Union <dues>");
    add(ann, {{"name", "Health"}, {"type", "pretax_125"}, {"percent", "5"}});
    flashes();
    auto page = b.get("/cardtest/deductions/" + std::to_string(ann));
    ASSERT_EQ(page.status, 200);
    for (const std::string shown :
         {"Union &lt;dues&gt;", "401(k) pre-tax", "$25.00", "Section 125 pre-tax", "5% of gross",
          "Take on bonus payrolls too", "Add a deduction to several"})
        EXPECT_TRUE(has(page.body, shown)) << shown;
}

// The card says what a bonus payroll takes: every percentage (whatever the mark says), a fixed
// amount only when marked.
TEST_F(DeductionCard, TheCardSaysWhatABonusPayrollTakes) {
    add(ann, {{"name", "Retire"}, {"type", "pretax_401k"}, {"percent", "6"}});
    add(ann, {{"name", "Health"}, {"type", "pretax_125"}, {"amount", "100"}, {"on_bonus", "1"}});
    add(ann, {{"name", "Dental"}, {"type", "pretax_125"}, {"amount", "35"}});
    flashes();
    const auto page = b.get("/cardtest/deductions/" + std::to_string(ann));
    ASSERT_EQ(page.status, 200);
    // Cuts out the table row that starts at the name's cell, so that each check concerns one
    // deduction. A name that is not on the page gives empty text, which makes the checks for
    // wanted text fail.
    const auto row_of = [&](const char* name) {
        const auto at = page.body.find(std::string("<td>") + name + "</td>");
        return at == std::string::npos ? std::string()
                                       : page.body.substr(at, page.body.find("</tr>", at) - at);
    };
    EXPECT_TRUE(has(row_of("Retire"), "Taken (a percent of gross is always taken)"));
    EXPECT_FALSE(has(row_of("Retire"), "on bonus payrolls")); // no switch for a percent
    EXPECT_TRUE(has(row_of("Health"), "Taken <button type=\"submit\">Stop on bonus payrolls"));
    EXPECT_TRUE(has(row_of("Dental"), "Not taken <button type=\"submit\">Take on bonus payrolls "
                                      "too"));
    EXPECT_TRUE(has(page.body, "Also on bonus payrolls (a fixed amount; a percent always is)"));
}

TEST_F(DeductionCard, TheSameAddFormPostedTwiceAddsOneRowAndSaysSoTheSecondTime) {
    // The table name serves both the count and the choice of the fragment expected in the
    // redirect; again is the message expected for a repeated form.
    struct Case {
        const char* what;
        std::string path;
        std::string fields;
        const char* table;
        const char* again;
    };
    const Case cases[] = {
        {"deduction", base(ann) + "/deductions", "name=401k&type=pretax_401k&amount=25",
         "deductions",
         "This deduction was just recorded; the form was sent twice, so it is recorded once."},
        {"garnishment", base(ann) + "/garnishments",
         "g_kind=creditor&g_name=Acme+Credit&g_amount=50", "garnishments",
         "This garnishment was just recorded; the form was sent twice, so it is recorded once."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table name is joined into the text because an SQL parameter can stand for a value
        // but not for a table.
        const auto stored = [&] {
            return real.count(std::string("SELECT COUNT(*) FROM ") + c.table +
                              " WHERE employee_id = " + std::to_string(ann));
        };
        // The token is made once and reused in this body; the same token is what marks two posts
        // as one form.
        const std::string body = c.fields + "&form_token=" + form_token::make();
        // A double click: the one form posted twice at once from the one browser.
        Browser first = b, second = b;
        // Each thread posts through its own copy of the browser, so the threads do not share one
        // object while both copies carry the same session.
        tw::testing::TestThread one([&] { first.post(c.path, body); });
        tw::testing::TestThread two([&] { second.post(c.path, body); });
        // Both posts must have finished before the rows and messages are read.
        one.join();
        two.join();
        EXPECT_EQ(stored(), 1);
        // Both answers are flashed to the browser's session: the first adds, the second says
        // the form was sent twice.
        Flashes both = real.flashes(first);
        for (auto& f : real.flashes(second)) // empty when both answers went to one flash store
            both.push_back(f);
        // Either thread may finish first, so the messages are sorted to make the comparison
        // independent of that.
        std::sort(both.begin(), both.end());
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[0].second, "success"); // "Deduction added." sorts before "This…"
        EXPECT_EQ(both[1], (std::pair<std::string, std::string>{c.again, "info"}));
        // Sent again later (the browser's resend): still one row, and said so.
        EXPECT_EQ(
            b.post(c.path, body).location(),
            card_url(ann, c.table == std::string("deductions") ? "#deductions" : "#garnishments"));
        EXPECT_EQ(flashes(), (Flashes{{c.again, "info"}}));
        EXPECT_EQ(stored(), 1);
        // The form shown again has a new token: the same thing added on purpose is a second row.
        b.post(c.path, c.fields + "&form_token=" + form_token::make());
        // A new token with the same fields is accepted as a deliberate second entry, so the count
        // goes from 1 to 2; the post without a token below makes it 3.
        EXPECT_EQ(flashes().at(0).second, "success");
        EXPECT_EQ(stored(), 2);
        // A post without a token (a page from before them) adds as it always did.
        b.post(c.path, c.fields);
        flashes();
        EXPECT_EQ(stored(), 3);
    }
    // The card's add form carries a fresh token each time it is drawn.
    const auto page = b.get("/cardtest/deductions/" + std::to_string(ann));
    const std::string marker = R"(name="form_token" value=")";
    const auto at = page.body.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Takes the 32 characters after the marker as the token; form_token::read must then accept
    // them.
    const std::string token = page.body.substr(at + marker.size(), 32);
    EXPECT_TRUE(form_token::read(token)) << token;
    EXPECT_EQ(b.get("/cardtest/deductions/" + std::to_string(ann)).body.find(token),
              std::string::npos);
}

} // namespace

// The employee page's garnishment card through the real routes: adding an order and its
// refusals, stop, restart and delete, the withheld and left figures, and the change history.
#include "card_fixture.hpp"

#include "engine/rules/garnish.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// The full sentence covers two results: the order was stored, and the draft payrolls were figured
// again. When the second part fails, the last test expects the shorter "Garnishment added." with a
// separate warning.
const std::string ADDED = "Garnishment added. Draft payrolls were recalculated.";
// Shared by the priority cases 100, -1, 2.7 and 1e1. The last equals ten as a number, so the box
// has to be read as plain digits and not with a general number parser.
const std::string PRIORITY = "Priority must be a whole number from 0 to 99.";

// The helpers reach the orders in two ways. add and post_back go through the routes, so they
// exercise the form checks and the change history. order and withheld write rows straight into the
// database, which sets up states quickly and leaves history() empty; a test that expects no
// history can therefore still seed its orders.
class Garnishments : public EmployeeCardRoutes {
protected:
    std::string add_path(std::int64_t emp) { return emp_path(emp) + "/garnishments"; }
    // The action goes into the path exactly as given, so a test can try words the route doesn't
    // know, such as "pause" or the capitalized "Stop".
    std::string action_path(std::int64_t emp, std::int64_t gid, const std::string& action) {
        return emp_path(emp) + "/garnishments/" + std::to_string(gid) + "/" + action;
    }
    // Always posts for ann. The message it causes stays waiting, so a test that checks a later
    // message has to read flashes() first.
    void add(std::initializer_list<std::pair<std::string, std::string>> fields) {
        post_back(add_path(ann), fields, ann, "#garnishments");
    }
    // A negative balance is the marker for "no total": it is stored as null, while 0 is stored as
    // a real 0. The card tests need both. The fixed kind and the amount of 50 are what the history
    // sentences later show as "Creditor garnishment (court order)" and "amount 50.00, percent 0".
    std::int64_t order(const std::string& name, double balance_or_neg = -1, int active = 1) {
        return insert("INSERT INTO garnishments (employee_id, kind, name, amount, balance, "
                      "active) VALUES (?, 'creditor', ?, 50, ?, ?)",
                      {ann, name, balance_or_neg < 0 ? db::Value() : db::Value(balance_or_neg),
                       std::int64_t(active)});
    }
    // What a payroll of the given status withheld for the order.
    void withheld(std::int64_t gid, double amount, const std::string& status) {
        // The pay line comes first because its id goes into the garnish_lines row. Its payroll's
        // status decides later whether the amount counts as withheld.
        const auto line = paid_line(ann, status);
        insert("INSERT INTO garnish_lines (pay_line_id, garnishment_id, amount) VALUES (?, ?, ?)",
               {line, gid, amount});
    }
    // The notes come back in the order they were recorded, so a test can compare the whole list
    // and catch a missing, extra or misplaced entry. With nothing recorded the list is empty.
    std::vector<std::string> history() {
        std::vector<std::string> out;
        for (const auto& r : rows("SELECT note FROM change_log WHERE kind = 'garnishment' AND "
                                  "entity = 'garnishment' ORDER BY id"))
            out.push_back(r.text("note"));
        return out;
    }
    // Reads the card data afresh on each call. The result is a list, and the tests index it by
    // position, so its sort order matters to them.
    nlohmann::ordered_json card() { return cards_json(ann)["garnishments"]; }
};

// Each refusal stores nothing and records nothing, and comes back into the card with its
// sentence beside its own box; the amounts are read as every box of dollars is.
TEST_F(Garnishments, RefusedOrdersAreNotStored) {
    // One refused form: the fields to post, the box that must carry the sentence, and the sentence
    // itself.
    struct Case {
        // A list of pairs keeps the fields in the order written. The tests rely on that, because a
        // failure is labelled with the value of the last field.
        std::vector<std::pair<std::string, std::string>> fields;
        std::string box, sentence;
    };
    // Expected for an unknown kind, for no kind at all, and for "Support" with a capital, so the
    // kind has to match in case as well.
    const std::string KIND = "Choose the kind of order from the list.";
    const std::string NAME = "Type the order's name, like Friend of the Court.";
    // One sentence answers both a wrong shape, such as 2026-11-6 or 20261106, and a year outside
    // the range, such as 0001-01-01. A date of the right shape that doesn't exist, such as
    // 2026-02-30, gets a different sentence, written out in its case.
    const auto dates = [](const std::string& box) {
        return box + " must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    };
    // Marked on the amount box although a percent would do as well. An amount of 0 with a blank
    // percent counts as neither being given. A levy is exempt from this: the next test stores one
    // with just its exempt amount.
    const std::string NEEDS = "Enter the amount (or percent) per pay period from the order.";
    // The top of the range is allowed, since 100 is stored in the next test and 100.5 is refused
    // here. "-0" is refused too, although its value lies within the range.
    const std::string PERCENT = "Percent of pay must be a number from 0 to 100, like 25 or 12.5.";
    const std::string LIMIT = "Limit must be a number from 0 to 100, like 25 or 12.5.";
    const std::string FINER = "Amount per pay period must be in dollars and cents, at most two "
                              "places after the point, like 2.68.";
    // "-0" must be refused like -0.01. A comparison with zero can't do that, because negative zero
    // is not less than zero, so the typed sign itself has to be looked at.
    const std::string NO_SIGN = "Amount per pay period must be 0 or more, without a minus sign.";
    // "nan" is a word that common number parsers accept as a floating-point value, so it has to be
    // turned away as text before it could reach a calculation.
    const std::string NOT_AMOUNT =
        "Amount per pay period must be an amount in dollars and cents, like 1,234.50.";
    // Every row expects exactly one sentence. Rows such as the priority ones also leave out the
    // amount and percent, so the "Enter the amount" sentence must not appear beside another
    // refusal. The order of the checks shows as well: 1e308 is answered for its exponent, not for
    // being over the $9,999,999.99 limit that refuses 10000000.01.
    const std::vector<Case> cases = {
        {{{"g_kind", "wages"}, {"g_name", "Order"}}, "g_kind", KIND},
        {{{"g_kind", "Support"}, {"g_name", "Order"}, {"g_amount", "5"}}, "g_kind", KIND},
        {{{"g_kind", "creditor"}, {"g_name", "   "}}, "g_name", NAME},
        {{{"g_name", "Order"}}, "g_kind", KIND},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_percent", "100.5"}},
         "g_percent",
         PERCENT},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_percent", "-0"}}, "g_percent", PERCENT},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_priority", "100"}},
         "g_priority",
         PRIORITY},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_priority", "-1"}},
         "g_priority",
         PRIORITY},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_priority", "2.7"}},
         "g_priority",
         PRIORITY},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_priority", "1e1"}},
         "g_priority",
         PRIORITY},
        // a fraction of a cent is refused, never paid as 2.68
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_amount", "2.675"}}, "g_amount", FINER},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_levy_exempt", "2.675"}},
         "g_levy_exempt",
         "Levy exempt amount must be in dollars and cents, at most two places after the point, "
         "like 2.68."},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_balance", "2.675"}},
         "g_balance",
         "Total to collect must be in dollars and cents, at most two places after the point, "
         "like 2.68."},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_amount", "-0"}}, "g_amount", NO_SIGN},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_amount", "-0.01"}}, "g_amount", NO_SIGN},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_amount", "nan"}},
         "g_amount",
         NOT_AMOUNT},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_balance", "inf"}},
         "g_balance",
         "Total to collect must be an amount in dollars and cents, like 1,234.50."},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_balance", "1e308"}},
         "g_balance",
         "Total to collect must be written out in digits, like 1500.00, without an exponent."},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_amount", "10000000.01"}},
         "g_amount",
         "Amount per pay period must be at most $9,999,999.99."},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_max_pct", "101"}}, "g_max_pct", LIMIT},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_levy_exempt", "1_000"}},
         "g_levy_exempt",
         "Levy exempt amount must be an amount in dollars and cents, like 1,234.50."},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_start_date", "2026-11-6"}},
         "g_start_date",
         dates("First pay date")},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_end_date", "2026-W45-5"}},
         "g_end_date",
         dates("Last pay date")},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_end_date", "20261106"}},
         "g_end_date",
         dates("Last pay date")},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_start_date", "2026-02-30"}},
         "g_start_date",
         "First pay date is not a day on the calendar; check the month and day."},
        {{{"g_kind", "creditor"}, {"g_name", "Order"}, {"g_end_date", "0001-01-01"}},
         "g_end_date",
         dates("Last pay date")},
        {{{"g_kind", "support"}, {"g_name", "Order"}}, "g_amount", NEEDS},
        {{{"g_kind", "other"}, {"g_name", "Order"}, {"g_amount", "0"}, {"g_percent", ""}},
         "g_amount",
         NEEDS},
    };
    // The cases run against one database and one browser. Whatever one of them stored or left
    // waiting would show up in the next, and the two counts after the loop cover them all
    // together.
    for (const auto& c : cases) {
        // The body is built by hand because add() takes an initializer list, which can't be made
        // from a vector at run time. An "&" goes before each field except the first, and the
        // values are quoted so that spaces and commas survive.
        const auto reply = b.post(add_path(ann), [&] {
            std::string body;
            for (const auto& [k, v] : c.fields)
                body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
            return body;
        }());
        // A refused order redirects just as an accepted one does, so the status doesn't tell them
        // apart; the message and the card do.
        EXPECT_EQ(reply.status, 302);
        // The whole list is compared, so a success message beside the refusal would fail as well.
        EXPECT_EQ(flashes(), (Flashes{{"The garnishment was not added: see the boxes marked below.",
                                       "error"}}))
            << c.fields.back().second;
        // Fetched once and kept, because showing the card uses up the refusal. A second call here
        // would return an empty card and the checks below would have nothing to look at.
        const auto cards = cards_json(ann);
        EXPECT_EQ(cards["garnish_said"], (nlohmann::ordered_json{{c.box, c.sentence}}))
            << c.fields.back().second;
        // the typed text stays in its box
        for (const auto& [k, v] : c.fields)
            if (cards["garnish_typed"].contains(k)) {
                // Compared with the posted text itself: where a box is given back, "2.675" has to
                // return unrounded and a name of three spaces untrimmed.
                EXPECT_EQ(cards["garnish_typed"][k], v) << k;
            }
        EXPECT_TRUE(cards["garnish_refused"].get<bool>());
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnishments"), 0);
    EXPECT_TRUE(history().empty());
    // taken once: the next showing is the empty card
    EXPECT_FALSE(cards_json(ann)["garnish_refused"].get<bool>());
}

// What is stored for accepted orders, read back column by column.
TEST_F(Garnishments, AcceptedOrdersAreStoredAsTheFormSaysAndRecorded) {
    // Exercises the tidying of typed text: the spaces around the name, case number, priority and
    // notes must go. The two tick boxes are sent as "1" and "on", and both have to count as
    // ticked.
    add({{"g_kind", "support"},
         {"g_name", "  Friend of the Court  "},
         {"g_case_number", " 22-123-DM "},
         {"g_payee", "MiSDU"},
         {"g_percent", "50"},
         {"g_supporting_other", "1"},
         {"g_arrears_12wk", "on"},
         {"g_priority", " 2 "},
         {"g_start_date", "02/01/2026"}, // as a person types it, kept as YYYY-MM-DD
         {"g_end_date", "2026-01-01"},
         {"g_notes", " weekly "}});
    EXPECT_EQ(flashes(), (Flashes{{ADDED, "success"}}));
    // Accepted with neither amount nor percent, which a support order is refused for.
    add({{"g_kind", "levy"}, {"g_name", "IRS levy"}, {"g_levy_exempt", " 400.25 "}});
    // Uses the highest accepted values, percent 100 and priority 99, to match the refusals of
    // 100.5 and 100 in the test before.
    add({{"g_kind", "creditor"},
         {"g_name", "Card debt"},
         {"g_amount", "75"},
         {"g_percent", "100"},
         {"g_max_pct", "25"},
         {"g_balance", "0"},
         {"g_priority", "99"}});
    flashes();

    // Sorted by id, so r[0], r[1] and r[2] are the support order, the levy and the creditor order,
    // in the order they were posted.
    const auto r = rows("SELECT * FROM garnishments WHERE employee_id = ? ORDER BY id", {ann});
    // Stops the test here when a row is missing, since the checks below index all three.
    ASSERT_EQ(r.size(), 3u);
    const auto& s = r[0];
    EXPECT_EQ(s.text("kind"), "support");
    EXPECT_EQ(s.text("name"), "Friend of the Court");
    EXPECT_EQ(s.text("case_number"), "22-123-DM");
    EXPECT_EQ(s.text("payee"), "MiSDU");
    // The amount box wasn't sent and is stored as 0, whereas a missing limit or total is stored as
    // null. For the total this keeps "none given" apart from a typed 0.
    EXPECT_EQ(s.real("amount"), 0);
    EXPECT_EQ(s.real("percent"), 50);
    EXPECT_TRUE(s.is_null("max_pct"));
    EXPECT_TRUE(s.is_null("balance"));
    EXPECT_EQ(s.integer("supporting_other"), 1);
    EXPECT_EQ(s.integer("arrears_12wk"), 1);
    EXPECT_EQ(s.integer("priority"), 2);
    EXPECT_EQ(s.text("start_date"), "2026-02-01");
    EXPECT_EQ(s.text("end_date"), "2026-01-01"); // before the start: stored as typed
    EXPECT_EQ(s.integer("active"), 1);
    EXPECT_EQ(s.text("notes"), "weekly");
    EXPECT_EQ(s.text("created"), today());

    // The quarter in 400.25 is exact in binary, so plain equality works without a tolerance.
    EXPECT_EQ(r[1].real("levy_exempt"), 400.25);
    EXPECT_EQ(r[1].integer("supporting_other"), 0);
    EXPECT_EQ(r[1].integer("arrears_12wk"), 0);
    EXPECT_EQ(r[2].real("percent"), 100);
    EXPECT_EQ(r[2].real("max_pct"), 25);
    // A typed 0 stays a 0 and doesn't turn into the null of the blank box in r[0].
    EXPECT_FALSE(r[2].is_null("balance"));
    EXPECT_EQ(r[2].real("balance"), 0);
    EXPECT_EQ(r[2].integer("priority"), 99);

    // Adding is written to the change history with what the order says.
    const auto h = history();
    ASSERT_EQ(h.size(), 3u);
    // The note shows the kind by its label, not by the stored word "support". The amount keeps two
    // decimals even at zero, while the percent is written bare.
    EXPECT_EQ(h[0], "Garnishment order added: Child or spousal support: Friend of the Court, "
                    "case 22-123-DM, payee MiSDU, amount 0.00, percent 50");
    EXPECT_EQ(row("SELECT employee_id, company_id, entity_id FROM change_log WHERE kind = "
                  "'garnishment' ORDER BY id")
                  .integer("employee_id"),
              ann);
}

// Withheld on finished payrolls only; left is the balance less that, to the cent.
TEST_F(Garnishments, TheCardShowsWhatWasWithheldAndWhatIsLeft) {
    // Inserted first so that it has the lowest id. Sorted by id alone it would head the card; the
    // test expects it last, after the active orders.
    const auto stopped = order("Stopped first", -1, 0);
    const auto with_balance = order("Balance 500", 500);
    const auto no_balance = order("No balance");
    const auto zero_balance = order("Zero balance", 0);
    // Only the two final amounts count: 100.25 + 20.25 = 120.50, which leaves 500 - 120.50 =
    // 379.50. Counting the void 60 would leave 319.50 and counting the draft 30 would leave
    // 349.50, so either mistake shows in the figure.
    withheld(with_balance, 100.25, "final");
    withheld(with_balance, 20.25, "final");
    withheld(with_balance, 60, "void");
    withheld(with_balance, 30, "draft");
    withheld(no_balance, 12.5, "final");

    const auto c = card();
    ASSERT_EQ(c.size(), 4u);
    // Active orders first, then stopped ones, each oldest first.
    EXPECT_EQ(c[0]["id"], with_balance);
    EXPECT_EQ(c[1]["id"], no_balance);
    EXPECT_EQ(c[2]["id"], zero_balance);
    EXPECT_EQ(c[3]["id"], stopped);
    // These sums are made of halves and quarters, which doubles hold exactly, so no tolerance is
    // needed.
    EXPECT_EQ(c[0]["taken"], 120.5);
    EXPECT_EQ(c[0]["left"], 379.5);
    EXPECT_EQ(c[0]["left_text"], "$379.50");
    EXPECT_EQ(c[0]["taken_text"], "$120.50");
    EXPECT_EQ(c[1]["taken"], 12.5);
    // Without a balance there is nothing to subtract from, so left is null although 12.50 was
    // withheld.
    EXPECT_TRUE(c[1]["left"].is_null());
    // A balance of 0 is treated like no total here: left is null, not a zero that would read as
    // fully collected.
    EXPECT_TRUE(c[2]["left"].is_null());
    EXPECT_EQ(c[3]["is_active"], false);
    EXPECT_EQ(c[0]["kind_label"], "Creditor garnishment (court order)");
    auto conn = db::connect(real.db_path);
    // The card's figure and the engine's own must agree, or the page would show a different total
    // from the one payroll works with. An order without any lines gives 0.
    EXPECT_EQ(garnish::taken_to_date(conn, with_balance), 120.5);
    EXPECT_EQ(garnish::taken_to_date(conn, zero_balance), 0.0);

    // The card as drawn: the figures, a Restart for the stopped order, the help of its fields.
    const auto page = b.get(emp_path(ann) + "/test-cards");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "$379.50 of $500.00"));
    EXPECT_TRUE(has(page.body, "$120.50"));
    EXPECT_TRUE(has(page.body, "action=\"" + action_path(ann, stopped, "restart") + "\""));
    EXPECT_TRUE(has(page.body, "action=\"" + action_path(ann, with_balance, "stop") + "\""));
    // The stopped order must offer Restart in place of Stop, not beside it.
    EXPECT_FALSE(has(page.body, "action=\"" + action_path(ann, stopped, "stop") + "\""));
    EXPECT_TRUE(has(page.body, "action=\"" + add_path(ann) + "\""));
    EXPECT_TRUE(has(page.body, "data-key=\"employee.g_balance\""));
    EXPECT_TRUE(has(page.body, "name=\"csrf_token\""));
}

// An order that withheld anything on a finished payroll is kept; one withheld only on a payroll
// later voided goes, with its rows. Stop, restart and delete are written to the change history.
TEST_F(Garnishments, DeleteIsRefusedOnceAFinishedPayrollWithheldAndEveryChangeIsRecorded) {
    // One cent on a final payroll is enough to make the order permanent.
    const auto kept = order("Kept");
    withheld(kept, 0.01, "final");
    // Has a 40.00 line on a void payroll and a 0.00 line on a final one. Neither counts as
    // withheld, so having a line on a final payroll is not by itself a reason to keep the order.
    const auto voided = order("Voided only");
    withheld(voided, 40, "void");
    withheld(voided, 0, "final");
    // Taken before the refused delete, so that lines removed ahead of the refusal would be
    // noticed.
    const auto before = count("SELECT COUNT(*) FROM garnish_lines");

    post_back(action_path(ann, kept, "delete"), {}, ann, "#garnishments");
    EXPECT_EQ(flashes(), (Flashes{{"This order was withheld on finalized payrolls, so it is kept "
                                   "for the records. Use Stop.",
                                   "error"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnishments WHERE id = " + std::to_string(kept)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnish_lines"), before);

    // Stop is what the refusal recommends, so it has to work on an order that can't be deleted.
    post_back(action_path(ann, kept, "stop"), {}, ann, "#garnishments");
    // A successful stop shows no message. Reading the list here also confirms that the delete's
    // refusal was used up.
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(row("SELECT active FROM garnishments WHERE id = ?", {kept}).integer("active"), 0);
    // Stopping again changes nothing, so nothing more is recorded.
    post_back(action_path(ann, kept, "stop"), {}, ann, "#garnishments");
    post_back(action_path(ann, kept, "restart"), {}, ann, "#garnishments");
    EXPECT_EQ(row("SELECT active FROM garnishments WHERE id = ?", {kept}).integer("active"), 1);

    post_back(action_path(ann, voided, "delete"), {}, ann, "#garnishments");
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnishments WHERE id = " + std::to_string(voided)), 0);
    // Both of its lines, the 40.00 and the 0.00, have to go with the order.
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnish_lines WHERE garnishment_id = " +
                    std::to_string(voided)),
              0);

    // Five posts leave three entries: the refused delete and the second stop record nothing. The
    // deleted order's note still gives its name and amount, which can no longer be looked up in
    // the table.
    EXPECT_EQ(history(),
              (std::vector<std::string>{
                  "Garnishment order stopped: Creditor garnishment (court order): Kept, amount "
                  "50.00, percent 0",
                  "Garnishment order restarted: Creditor garnishment (court order): Kept, amount "
                  "50.00, percent 0",
                  "Garnishment order deleted: Creditor garnishment (court order): Voided only, "
                  "amount 50.00, percent 0"}));
    // Sorted by id, the first entry is the stop, which records the flag going from "1" to "0" as
    // text.
    const auto stop_row =
        row("SELECT field, old_value, new_value FROM change_log WHERE kind = 'garnishment' "
            "ORDER BY id");
    EXPECT_EQ(stop_row.text("field"), "active");
    EXPECT_EQ(stop_row.text("old_value"), "1");
    EXPECT_EQ(stop_row.text("new_value"), "0");
}

// Restarting looks at nothing else: an order past its end date becomes active again.
TEST_F(Garnishments, RestartingAnOrderPastItsEndDateMakesItActive) {
    // Starts out stopped. The end date is set by a separate update because order() has no argument
    // for it.
    const auto g = order("Ended", -1, 0);
    exec("UPDATE garnishments SET end_date = '2020-01-01' WHERE id = ?", {g});
    post_back(action_path(ann, g, "restart"), {}, ann, "#garnishments");
    // The flag is independent of the dates: a restart neither clears the past end date nor is
    // refused because of it.
    EXPECT_EQ(row("SELECT active FROM garnishments WHERE id = ?", {g}).integer("active"), 1);
}

// Unknown actions, other employees' orders and other companies' employees answer 404 and
// change nothing.
TEST_F(Garnishments, OrdersOfSomeoneElseAndUnknownActionsAreNotFound) {
    // One order for each of ann, bob and zed, which makes up the count of three at the end.
    const auto g = order("Mine");
    // The active column is left to its default, and the final count of active orders relies on
    // that being 1. The doubled quote is how SQL writes an apostrophe inside text.
    const auto bobs = insert("INSERT INTO garnishments (employee_id, kind, name) VALUES (?, "
                             "'creditor', 'Bob''s')",
                             {bob});
    const auto zeds = insert("INSERT INTO garnishments (employee_id, kind, name) VALUES (?, "
                             "'creditor', 'Zed''s')",
                             {zed});
    // Covers a word that isn't an action, a known action in the wrong case, a real order under the
    // wrong employee in both directions, an employee of another company with their own order, an
    // id that doesn't exist, and adding for the other company's employee.
    const std::vector<std::string> paths = {
        action_path(ann, g, "pause"),
        action_path(ann, g, "Stop"),
        action_path(ann, bobs, "delete"),
        action_path(bob, g, "stop"),
        action_path(zed, zeds, "delete"),
        action_path(ann, 999999, "stop"),
        add_path(zed),
    };
    for (const auto& p : paths)
        EXPECT_EQ(post(p, {{"g_kind", "creditor"}, {"g_name", "X"}}).status, 404) << p;
    // The two counts work together: the first would show an order added or deleted, the second one
    // that was stopped.
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnishments"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnishments WHERE active = 1"), 3);
    EXPECT_TRUE(history().empty());
}

// A draft that can't be figured again is reported, not hidden behind "were recalculated".
TEST_F(Garnishments, ADraftThatCouldNotBeRecalculatedIsReported) {
    const std::string failed =
        "1 draft payroll could not be figured again. Open it and press Calculate to see why.";
    // The returned id isn't needed; the call is there so that one draft payroll exists to be
    // figured again.
    paid_line(ann, "draft");
    // With every tax table inactive, the recalculation that follows the add has nothing to figure
    // taxes from and fails.
    exec("UPDATE tax_tables SET status = 'inactive'");
    add({{"g_kind", "creditor"}, {"g_name", "Card debt"}, {"g_amount", "25"}});
    // The order is kept although the recalculation failed, so success and warning appear side by
    // side, and the success sentence drops its claim about the drafts.
    EXPECT_EQ(flashes(), (Flashes{{"Garnishment added.", "success"}, {failed, "warning"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM garnishments"), 1);
    const auto g = row("SELECT id FROM garnishments").integer("id");
    // A stop normally shows nothing, so here the warning stands alone.
    post_back(action_path(ann, g, "stop"), {}, ann, "#garnishments");
    EXPECT_EQ(flashes(), (Flashes{{failed, "warning"}}));
}

} // namespace

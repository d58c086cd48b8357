/*
 * Checks a posted bank account, stores it with its numbers sealed, retires or verifies an existing
 * one, and builds the data the card is drawn from. An add runs from add_bank through read_account
 * to store_account, which is reached only when the list of problems is empty. A refused add is
 * kept under a key that ends in the employee's id, and add_context takes it back when the card is
 * next built. Both handlers call employees::get_emp before anything else and end on the card
 * again, whatever the outcome.
 */
#include "views/employees/banks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/box_text.hpp"
#include "core/cents.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/routing_number.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "views/employees/employees.hpp"
#include "views/shared/bank_numbers.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"

namespace tw::views::employees_banks {

namespace {

using json = nlohmann::ordered_json;

// A deposit share at or above this is a typing slip, not a paycheck.
constexpr double MAX_AMOUNT = 10'000'000.0;
// The highest priority the form accepts: 9999 passes and 10000 is refused. The card lists the
// accounts from the lowest priority up.
constexpr std::int64_t MAX_PRIORITY = 9999;

const char* const ROUTING_DIGITS = "Routing number must be 9 digits, the first number at the "
                                   "bottom of a check.";
// A refused Add account form, kept for the card's next showing (the employee's id after it).
const std::string KEPT_ACCOUNT = "bank_account_";

// Shared by both refusals in store_account. It travels as the text of a UserError, and add_bank
// shows it to the user unchanged, so it has to read as a full message.
const char* const NO_KEY = "The bank numbers can't be locked right now because the database key "
                           "isn't open, so the account was not added. Sign in again and retry.";

// An empty tail gives an empty text rather than three lone bullets, so the card doesn't hint at a
// number where there is none to show.
std::string masked(const db::Value& v) {
    const std::string tail = fieldcrypt::last4(v);
    return tail.empty() ? "" : "\u2022\u2022\u2022" + tail;
}

// Percent and amount are tested by name and anything else reads as the rest. A remainder stored
// with a figure is therefore shown without it.
std::string split_text(const db::Row& r) {
    const std::string kind = r.text("split_type");
    const double value = r.real("split_value");
    if (kind == "percent")
        return box_text::figure(value) + "% of net pay";
    if (kind == "amount")
        return money::dollars(value);
    return "The rest of net pay";
}

// store_account writes "pending" or "none" and bank_action writes "verified". "none" has no test
// of its own and falls through to the last sentence, as an empty status does.
std::string prenote_text(const db::Row& r) {
    const std::string status = r.text("prenote_status");
    if (status == "pending")
        return "Prenote waiting to be sent: paper check until it clears";
    if (status == "sent")
        return "Prenote sent " + r.text("prenote_sent_date") + ": deposits start 3 weekdays after";
    if (status == "verified")
        return "Prenote verified";
    return "No prenote";
}

web::Response add_bank(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    NewAccount account;
    BoxProblems boxes;
    // The same sentences come back twice: `problems` in order for the messages at the top, `boxes`
    // paired with the box each belongs to.
    const auto problems = read_account(rq.form(), account, &boxes);
    if (!problems.empty()) {
        for (const auto& p : problems)
            rq.flash(p, "error");
        // The card comes back as typed, each sentence beside its box; the account numbers are
        // never kept or drawn again.
        typed_form::Fields typed;
        // The boxes to keep are named one by one, so a box added to the form comes back blank
        // after a refusal until it is named here too. The two account number boxes are left out on
        // purpose and have to be typed again.
        for (const char* box :
             {"routing", "acct_type", "split_type", "split_value", "priority", "prenote"})
            typed.emplace_back(box, rq.form().get_or(box));
        // The id in the key ties the kept form to one employee: what was refused for employee 12
        // is kept as "bank_account_12" and doesn't turn up on the card of employee 13. add_context
        // must build the same key.
        typed_form::keep(rq, KEPT_ACCOUNT + std::to_string(emp_id), typed, problems, boxes);
        return employees::back_to_card(rq, emp_id, "#banks");
    }
    try {
        // The claim and the account are one write: the same form posted again adds nothing.
        db::Transaction tx(*rq.g.conn);
        // A repeated form leaves here before the commit, and gets an information message rather
        // than an error because the first posting already did the work.
        if (!form_once::claim(rq, "bank_account")) {
            rq.flash(form_once::again("bank account"), "info");
            return employees::back_to_card(rq, emp_id, "#banks");
        }
        // The claim comes first and the commit last. When store_account throws for want of a key,
        // the commit is not reached for the claim either, so the same form can be sent again after
        // signing in.
        store_account(*rq.g.conn, rq.g.company->integer("id"), emp_id, account);
        tx.commit();
    } catch (const UserError& e) {
        // Only a UserError becomes a message here; any other exception passes on to the caller.
        // Unlike the refusal above, this path keeps nothing that was typed.
        rq.flash(e.what(), "error");
        return employees::back_to_card(rq, emp_id, "#banks");
    }
    rq.flash(std::string("Bank account added") +
                 (account.prenote ? " - a prenote will be required before live deposits" : "") +
                 ".",
             "success");
    return employees::back_to_card(rq, emp_id, "#banks");
}

// One handler serves both buttons of an account, told apart by the last part of the address. Any
// word other than "delete" or "verified" goes back to the card before the database is touched.
web::Response bank_action(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    // Looked up with count first because at() throws when the key is absent; a missing action
    // becomes an empty text, which the next test turns away.
    const std::string action = rq.view_args.count("action") ? rq.view_args.at("action") : "";
    if (action != "delete" && action != "verified")
        return employees::back_to_card(rq, emp_id, "#banks");
    auto& conn = *rq.g.conn;
    const std::int64_t bank_id = rq.arg_int("bank_id");
    // Opened before the row is read, so that the read, the history row and the update belong to
    // one transaction.
    db::Transaction tx(conn);
    // Both ids have to match. An account of another employee gives no row, and then there is no
    // history, no update and no commit, just the card again.
    auto row = conn.query_one("SELECT id, account FROM bank_accounts WHERE id=? AND employee_id=?",
                              {bank_id, emp_id});
    if (row) {
        // "delete" clears `active` and keeps the row, so the account stays in the card's list,
        // marked inactive. For "verified" the number doesn't change, so the history row carries it
        // as both old and new value and the note tells what happened.
        const bool remove = action == "delete";
        audit::log(conn, "bank",
                   {.company_id = rq.g.company->integer("id"),
                    .entity = "bank_account",
                    .entity_id = bank_id,
                    .employee_id = emp_id,
                    .field = "account",
                    .old_value = (*row)["account"],
                    .new_value = remove ? db::Value() : (*row)["account"],
                    .note = remove ? "Bank account removed" : "Prenote marked verified",
                    .event = true});
        // the employee in the condition: another employee's account is never touched
        tx.execute(remove ? "UPDATE bank_accounts SET active=0 WHERE id=? AND employee_id=?"
                          : "UPDATE bank_accounts SET prenote_status='verified' WHERE id=? AND "
                            "employee_id=?",
                   {bank_id, emp_id});
        tx.commit();
    }
    return employees::back_to_card(rq, emp_id, "#banks");
}

} // namespace

// Goes through all the boxes even after one fails, so the user sees every problem at once. With
// problems returned, `out` is only partly filled: a refused share or priority leaves the value
// that was there before. Use `out` only when the returned list is empty.
std::vector<std::string> read_account(const web::MultiDict& form, NewAccount& out,
                                      BoxProblems* boxes) {
    std::vector<std::string> problems;
    // The sentence is copied into `boxes` before it is moved into `problems`. The other way round,
    // the box would get a moved-from text.
    auto problem = [&](const char* box, std::string sentence) {
        if (boxes)
            boxes->emplace_back(box, sentence);
        problems.push_back(std::move(sentence));
    };
    // Spaces are trimmed at the ends only, and before the tests, so a number pasted with a
    // trailing space passes while spaces inside it still count.
    out.routing = text::strip(form.get_or("routing"));
    out.account = text::strip(form.get_or("account"));
    // Read by the one reader of a routing number; the sentence says which of its tests failed.
    if (!routing_number::valid(out.routing)) {
        // Separates a wrong shape from a wrong digit. "12345678" has eight digits and gets the
        // nine-digit sentence. "123456789" has the right shape, but its weighted sum is 3*(1+4+7)
        // + 7*(2+5+8) + (3+6+9) = 159, not a multiple of 10, so it gets the checksum sentence.
        if (out.routing.size() != 9 ||
            out.routing.find_first_not_of("0123456789") != std::string::npos)
            problem("routing", ROUTING_DIGITS);
        else
            problem("routing", "Routing number " + out.routing +
                                   " fails the ABA checksum - please re-check it.");
    }
    if (!bank_numbers::account_valid(out.account))
        problem("account", "Account number must be 1-17 letters/digits.");
    // Skipped when the account number is blank, so that an empty box isn't also reported as a
    // mismatch. The second entry is trimmed like the first, but inner characters must agree:
    // "12-34" and "1234" do not match.
    if (!out.account.empty() && text::strip(form.get_or("account_confirm")) != out.account)
        problem("account_confirm", "Account numbers do not match.");

    // The share is read as every percent box, or every box of dollars, is; a remainder takes
    // none, but a value typed there is read too, never dropped unread.
    out.split_type = form.get_or("split_type", "remainder");
    // Kept as text until the split type is known, because the same box holds a percent for one
    // type and dollars for another.
    const std::string typed = form.get_or("split_value");
    if (out.split_type == "percent") {
        const auto value = web::fields::number(
            typed, web::fields::NumberRule(0, 100, "Percent must be between 0 and 100."));
        // The rule above lets 0 through, so it is turned away here: 0 is refused, while 0.5 and
        // 100 are stored. Writing the test as "not above 0" also refuses a value that isn't a
        // number.
        if (!value || !(*value > 0))
            problem("split_value", "Percent must be between 0 and 100.");
        else
            out.split_value = *value;
    } else if (out.split_type == "amount") {
        // The limit itself is out of bounds: 10,000,000.00 less one cent makes 9,999,999.99 the
        // largest share accepted. `above_min` shuts out 0 itself.
        const auto value = cents::read_box(
            typed, {.label = "Amount", .max = MAX_AMOUNT - 0.01, .min = 0, .above_min = true});
        if (!value)
            problem("split_value", value.sentence);
        else
            out.split_value = *value.value;
    } else if (out.split_type == "remainder") {
        // A blank box counts as 0.0 here, while the other two splits need a figure. The label
        // names both kinds because a remainder doesn't say which one was meant.
        const auto value = cents::read_box(
            typed, {.label = "Percent or amount", .max = MAX_AMOUNT - 0.01, .if_empty = 0.0});
        if (!value)
            problem("split_value", value.sentence);
        else
            out.split_value = *value.value;
    } else {
        // any other split would be paid as a percent of net pay
        problem("split_type", "Split must be Remainder, Percent or Amount.");
    }

    // the bank file knows only these two account types
    out.acct_type = form.get_or("acct_type", "checking");
    if (out.acct_type != "checking" && out.acct_type != "savings")
        problem("acct_type", "Account type must be Checking or Savings.");

    // A blank box is read as 1, the same as the default in NewAccount and the figure a fresh card
    // starts with. 0 is accepted and sorts ahead of it.
    const auto priority = web::fields::whole_number(
        form.get_or("priority"),
        web::fields::WholeNumberRule(0, MAX_PRIORITY,
                                     "Priority must be a whole number from 0 to 9999.")
            .empty_means("1"));
    if (priority)
        out.priority = *priority;
    else
        problem("priority", priority.error);

    // Any text at all counts as ticked, even "0", because a browser sends nothing for an unticked
    // box.
    out.prenote = !form.get_or("prenote").empty();
    return problems;
}

// Expects an account that read_account returned without problems; none of its values is checked
// again here. Both refusals come before the insert, so a throw for the key leaves no row behind.
std::int64_t store_account(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
                           const NewAccount& a) {
    const auto dk = fieldcrypt::dk_of(conn);
    // A key that is absent and one that is present but empty are refused alike, before anything is
    // sealed.
    if (!dk || dk->empty())
        throw UserError(NO_KEY);
    const db::Value routing = fieldcrypt::seal_value(a.routing, *dk);
    const db::Value account = fieldcrypt::seal_value(a.account, *dk);
    // Looks at the results as well as the key: if either number came back unsealed, the account is
    // refused instead of being written that way.
    if (!fieldcrypt::is_sealed(routing) || !fieldcrypt::is_sealed(account))
        throw UserError(NO_KEY);
    db::Transaction tx(conn);
    // `active` is not among the columns, so a new row gets the table's default. A ticked prenote
    // is stored as "pending" and an unticked one as "none".
    tx.execute("INSERT INTO bank_accounts (employee_id, routing, account, acct_type, split_type, "
               "split_value, priority, prenote_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               {emp_id, routing, account, a.acct_type, a.split_type, a.split_value, a.priority,
                std::string(a.prenote ? "pending" : "none")});
    // Read straight after the insert. SQLite reports the latest insert on the connection, so a row
    // added by a later call would change the answer.
    const std::int64_t id = conn.last_insert_rowid();
    // The routing number goes into the note as part of a sentence, so it is masked before it is
    // joined in.
    audit::log(conn, "bank",
               {.company_id = company_id,
                .entity = "bank_account",
                .employee_id = emp_id,
                .field = "account",
                .new_value = a.account,
                .note = "Bank account added (routing " + audit::mask("routing", a.routing) + ", " +
                        a.acct_type + ")"});
    tx.commit();
    return id;
}

// Fills two keys: `banks` with the stored accounts, and `bank_card` with the addresses and the
// state of the Add account form, which is either fresh or the refused one kept by add_bank.
void add_context(web::Request& rq, const db::Row& emp, json& ctx) {
    const std::int64_t emp_id = emp.integer("id");
    json banks = json::array();
    // There is no condition on `active`, so removed accounts are listed too. The id settles equal
    // priorities, which keeps the order the same from one showing to the next.
    for (const auto& r : rq.g.conn->query(
             "SELECT id, routing, account, acct_type, split_type, split_value, priority, "
             "prenote_status, prenote_sent_date, active FROM bank_accounts WHERE employee_id=? "
             "ORDER BY priority, id",
             {emp_id})) {
        const std::int64_t id = r.integer("id");
        // A missing value counts as active. The flag also decides `can_verify`: a removed account
        // is not offered for verifying, whatever its prenote status.
        const bool active = r.integer("active", 1) != 0;
        const std::string status = r.text("prenote_status");
        // Only "savings" gets the Savings label below; any other stored type is labelled Checking.
        const std::string type = r.text("acct_type");
        // an allow-listed record: the numbers only as their last 4
        banks.push_back(
            {{"id", id},
             {"routing_masked", masked(r["routing"])},
             {"account_masked", masked(r["account"])},
             {"acct_type", type},
             {"acct_type_label", type == "savings" ? "Savings" : "Checking"},
             {"split_type", r.text("split_type")},
             {"split_text", split_text(r)},
             {"priority", r.integer("priority", 1)},
             {"prenote_status", status},
             {"prenote_text", prenote_text(r)},
             {"active", active},
             {"can_verify", active && status != "verified"},
             {"delete_url",
              rq.url_for("employees.bank_action",
                         {{"emp_id", emp_id}, {"bank_id", id}, {"action", "delete"}})},
             {"verify_url",
              rq.url_for("employees.bank_action",
                         {{"emp_id", emp_id}, {"bank_id", id}, {"action", "verified"}})}});
    }
    ctx["banks"] = banks;
    const auto kept = typed_form::take(rq, KEPT_ACCOUNT + std::to_string(emp_id));
    // A fresh form starts with priority 1. Kept fields are laid over this, so a priority the user
    // had blanked comes back blank rather than as 1.
    json typed = {{"priority", "1"}}, said = json::object();
    if (kept) {
        for (const auto& [box, value] : kept->fields)
            typed[box] = value;
        // `beside` is asked for the box's text instead of using the loop's sentence, so a box
        // listed twice would be set twice to the same text and not lose its first sentence.
        for (const auto& [box, sentence] : kept->boxes)
            said[box] = kept->beside(box);
    }
    // Without a kept form there is no split type and "remainder" is assumed, which leaves both the
    // percent and the amount flag below false.
    const std::string split = typed.value("split_type", "remainder");
    ctx["bank_card"] = {
        {"add_url", rq.url_for("employees.add_bank", {{"emp_id", emp_id}})},
        {"reveal_url", rq.url_for("employees.reveal", {{"emp_id", emp_id}})},
        {"has_banks", !banks.empty()},
        {"typed", typed},
        {"said", said},
        {"savings", typed.value("acct_type", "") == "savings"},
        {"percent", split == "percent"},
        {"amount", split == "amount"},
        {"prenote", !typed.value("prenote", "").empty()},
    };
}

// Both routes take POST only, since they change data. The endpoint names are the ones add_context
// uses to build its addresses, so a rename has to be made in both places.
void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/banks", {"POST"}, "add_bank", add_bank);
    bp.route("/<int:emp_id>/banks/<int:bank_id>/<action>", {"POST"}, "bank_action", bank_action);
}

} // namespace tw::views::employees_banks

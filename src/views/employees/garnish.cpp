/*
 * Takes an employee's garnishment orders from the card's forms (add, stop, restart, delete) and
 * builds the rows, links and boxes that card shows. Both POST handlers check the employee first,
 * change the order and write its history entry in one transaction, then re-figure the draft
 * payrolls after the commit and go back to the card. A refused add stores no order: what was typed
 * is kept under a name holding the employee's id, and add_context picks it up for the card. Sums
 * over finalized payrolls give the amount shown as taken and decide whether an order may be
 * deleted.
 */
#include "views/employees/garnish.hpp"

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/box_text.hpp"
#include "core/cents.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/rules/garnish.hpp"
#include "engine/run/compute.hpp"
#include "store/audit.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"

namespace tw::views::employees_garnish {

namespace {

using json = nlohmann::ordered_json;

const std::string CARD = "#garnishments";
// The range in this sentence repeats the limits given to WholeNumberRule in add_garnishment, so
// the two change together.
const std::string BAD_PRIORITY = "Priority must be a whole number from 0 to 99.";
const std::string NEEDS_AMOUNT = "Enter the amount (or percent) per pay period from the order.";
const std::string KEPT_FOR_RECORDS =
    "This order was withheld on finalized payrolls, so it is kept for the records. Use Stop.";

// The card's columns, in the table's order: the card row and the history read these only.
const std::vector<std::string> COLUMNS = {
    "id",           "employee_id", "kind",    "name",       "case_number",
    "payee",        "amount",      "percent", "max_pct",    "supporting_other",
    "arrears_12wk", "levy_exempt", "balance", "start_date", "end_date",
    "priority",     "active",      "notes",   "created"};

// The most an order takes or collects.
constexpr double MAX_AMOUNT = 9'999'999.99;
const std::string NOT_ADDED = "The garnishment was not added: see the boxes marked below.";
// The employee's id is appended, so employee 12 has "garnishment_12" and a refused form never
// shows on another employee's card. add_garnishment keeps under this name and add_context takes by
// it, so both must build it the same way.
const std::string REFUSED_FORM = "garnishment_";
// The card's boxes a refused add shows again as typed.
const std::vector<std::string> TYPED_BOXES = {
    "g_name",        "g_case_number", "g_payee",    "g_amount",     "g_percent",  "g_max_pct",
    "g_levy_exempt", "g_balance",     "g_priority", "g_start_date", "g_end_date", "g_notes"};

using Refused = std::vector<std::pair<std::string, std::string>>;

// One amount box: blank gives `blank`; otherwise dollars and cents from 0 to MAX_AMOUNT, read
// as every box of dollars is. A refusal goes beside the box.
std::optional<double> amount_box(const web::MultiDict& form, const std::string& key,
                                 const std::string& label, std::optional<double> blank,
                                 Refused& refused) {
    const std::string typed = form.get_or(key);
    // Stripping only decides whether the box is blank; the reader gets the text exactly as typed.
    if (text::strip(typed).empty())
        return blank;
    const auto read = cents::read_box(typed, {.label = label, .max = MAX_AMOUNT});
    if (!read)
        refused.emplace_back(key, read.sentence);
    // An empty result can also mean a blank box whose `blank` is nullopt, so a refusal is known by
    // the entry in `refused`. Callers look there before they dereference the value.
    return read.value;
}

// One percent box: blank gives `blank`; otherwise a number from 0 to 100, no sign.
std::optional<double> percent_box(const web::MultiDict& form, const std::string& key,
                                  const std::string& label, std::optional<double> blank,
                                  Refused& refused) {
    const std::string typed = form.get_or(key);
    if (text::strip(typed).empty())
        return blank;
    const auto read = web::fields::number(
        typed, web::fields::NumberRule(
                   0, 100, label + " must be a number from 0 to 100, like 25 or 12.5."));
    if (!read)
        refused.emplace_back(key, read.error);
    return read.value;
}

// Keeps "nothing typed" apart from 0 in the stored row, which matters for the limit and the total
// to collect: both may be left blank.
db::Value opt_value(const std::optional<double>& v) {
    return v ? db::Value(*v) : db::Value();
}

// A percent as typed back ("25", "12.5"); "" for none.
std::string pct_text(const db::Value& v) {
    const auto n = db::value_number(v);
    return n ? box_text::figure(*n) : std::string();
}

// The order in one line, so the change history still tells what a deleted order was.
std::string describe(const db::Row& g) {
    // Case number and payee appear only when filled, while amount and percent are written even at
    // zero. An order with neither case nor payee reads as kind label, name, amount, percent.
    std::string out = garnish::kind_label(g.text("kind"));
    out += ": " + g.text("name");
    if (!g.text("case_number").empty())
        out += ", case " + g.text("case_number");
    if (!g.text("payee").empty())
        out += ", payee " + g.text("payee");
    // The history keeps the order's fields as they are stored, one after another.
    const auto amount = db::value_number(g["amount"]);
    out += ", amount " + (amount ? money::grouped(*amount) : std::string()) + ", percent " +
           pct_text(g["percent"]);
    // Tested for null and not for zero, so a stored balance of 0 is still written to the history.
    if (!g.is_null("balance")) {
        const auto balance = db::value_number(g["balance"]);
        out += ", balance " + (balance ? money::grouped(*balance) : std::string());
    }
    return out;
}

// Called inside the caller's transaction and before its commit, so an exception from the audit
// write skips the commit and no order changes without its history entry. The field and both values
// stay empty for an add or a delete; stop and restart pass "active" with the old and new number.
// The request's company must be set, as it is dereferenced here.
void log_order(db::Connection& conn, const web::Request& rq, const db::Row& g,
               const std::string& what, const std::string& field = "",
               const db::Value& old_value = {}, const db::Value& new_value = {}) {
    audit::log_or_throw(conn, "garnishment",
                        {.company_id = rq.g.company->integer("id"),
                         .entity = "garnishment",
                         .entity_id = g.integer("id"),
                         .employee_id = g.integer("employee_id"),
                         .field = field,
                         .old_value = old_value,
                         .new_value = new_value,
                         .note = "Garnishment order " + what + ": " + describe(g)});
}

// Both ids must match, so an order's id paired with another employee in the address finds nothing,
// and garnishment_action answers 404.
std::optional<db::Row> order_of(db::Connection& conn, std::int64_t emp_id, std::int64_t gid) {
    return conn.query_one("SELECT * FROM garnishments WHERE id = ? AND employee_id = ?",
                          {gid, emp_id});
}

// Re-figures the employee's drafts after a committed change. Flashes `done` when every draft
// was figured; otherwise `done_if_failed` (none when empty) and the warning that some were not.
void refigure(web::Request& rq, std::int64_t emp_id, const std::string& done,
              const std::string& done_if_failed) {
    const std::string problem =
        engine::unfigured_warning(engine::recompute_drafts(*rq.g.conn, emp_id).failed);
    // Stop, restart and delete pass two empty texts, so they flash nothing on success and only the
    // warning when some draft could not be figured.
    const std::string& said = problem.empty() ? done : done_if_failed;
    if (!said.empty())
        rq.flash(said, "success");
    if (!problem.empty())
        rq.flash(problem, "warning");
}

// Reads every box before it answers, collecting refusals as it goes, so one post shows all the
// mistakes at once. Only a form with no refusals reaches the transaction.
web::Response add_garnishment(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    // The returned row is not needed; the call stands here for its 404, before anything is read
    // from the form or written.
    employees::get_emp(rq, emp_id);
    const auto& f = rq.form();
    Refused refused;

    const std::string kind = f.get_or("g_kind");
    const std::string name = text::strip(f.get_or("g_name"));
    bool known = false;
    // The posted kind is compared with the same KINDS that fill the card's list, since a post can
    // carry a value the list never offered.
    for (const auto& [code, label] : garnish::KINDS)
        known = known || code == kind;
    if (!known)
        refused.emplace_back("g_kind", "Choose the kind of order from the list.");
    if (name.empty())
        refused.emplace_back("g_name", "Type the order's name, like Friend of the Court.");

    // Blank amount, percent and levy exempt amount are stored as 0, while a blank limit or total
    // to collect stays empty, so that "none" is not read as a limit of zero.
    const auto amount = amount_box(f, "g_amount", "Amount per pay period", 0.0, refused);
    const auto percent = percent_box(f, "g_percent", "Percent of pay", 0.0, refused);
    const auto max_pct = percent_box(f, "g_max_pct", "Limit", std::nullopt, refused);
    const auto levy_exempt = amount_box(f, "g_levy_exempt", "Levy exempt amount", 0.0, refused);
    const auto balance = amount_box(f, "g_balance", "Total to collect", std::nullopt, refused);
    // A whole number: "2.7" is refused, never cut to 2.
    const auto priority = web::fields::whole_number(
        text::strip(f.get_or("g_priority")),
        web::fields::WholeNumberRule(0, 99, BAD_PRIORITY).empty_means("0"));
    if (!priority)
        refused.emplace_back("g_priority", priority.error);

    // An order's dates are kept as YYYY-MM-DD, whichever form they were typed in; blank is none.
    const auto date_box = [&](const char* key, const char* label) {
        const auto day = views::typed_date_or_blank(f.get_or(key));
        if (!day)
            refused.emplace_back(key, views::date_refusal(label, f.get_or(key)));
        // A refused date also gives "", the same as a blank one, but its entry in `refused` ends
        // the request before the insert.
        return day.value_or(std::string());
    };
    const std::string start = date_box("g_start_date", "First pay date");
    const std::string end = date_box("g_end_date", "Last pay date");
    // The empty list is tested first because a refused box may hold no value to dereference. A
    // "support" order with a blank amount and 25 percent passes, as 0 and 25 are not both zero;
    // with both blank it is refused. Kinds other than "support" and "other" may have both at zero.
    if (refused.empty() && (kind == "support" || kind == "other") && *amount == 0 && *percent == 0)
        refused.emplace_back("g_amount", NEEDS_AMOUNT);
    if (!refused.empty()) {
        // What was typed comes back into the card with each sentence beside its box.
        rq.flash(NOT_ADDED, "error");
        std::vector<std::string> sentences;
        for (const auto& [field, sentence] : refused)
            sentences.push_back(sentence);
        typed_form::keep(rq, REFUSED_FORM + std::to_string(emp_id), f.items(), sentences, refused);
        return employees::back_to_card(rq, emp_id, CARD);
    }

    // A browser leaves an unticked checkbox out of the post, so a missing key gives 0 and any text
    // at all gives 1.
    auto ticked = [&](const char* key) { return std::int64_t(!f.get_or(key).empty()); };
    const auto token = form_token::read(f.get_or("form_token"));
    {
        // The claim below comes after all the box checks, so a refused form has not used up its
        // claim and can be corrected and posted again. Leaving early for a repeated form skips the
        // commit.
        db::Transaction tx(*rq.g.conn);
        // The same form posted again finds its claim under the write lock and adds nothing.
        if (!form_once::claim(rq, "garnishment")) {
            rq.flash(form_once::again("garnishment"), "info");
            return employees::back_to_card(rq, emp_id, CARD);
        }
        // The values follow the column order with one gap: active is the literal 1 in the
        // statement, so there are nineteen columns but eighteen marks. A column added here needs
        // its mark and its value at the same position.
        tx.execute("INSERT INTO garnishments (employee_id, kind, name, case_number, payee, amount, "
                   "percent, max_pct, supporting_other, arrears_12wk, levy_exempt, balance, "
                   "start_date, end_date, priority, active, notes, created, form_token) VALUES "
                   "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
                   {emp_id, kind, name, text::strip(f.get_or("g_case_number")),
                    text::strip(f.get_or("g_payee")), *amount, *percent, opt_value(max_pct),
                    ticked("g_supporting_other"), ticked("g_arrears_12wk"), *levy_exempt,
                    opt_value(balance), start, end, *priority, text::strip(f.get_or("g_notes")),
                    rq.g.today, token ? db::Value(*token) : db::Value()});
        // Must directly follow the insert: another insert on this connection, such as one made by
        // the audit log, would change the last row id. Reading the row back lets the history
        // describe what was really stored.
        const auto added = order_of(*rq.g.conn, emp_id, rq.g.conn->last_insert_rowid());
        log_order(*rq.g.conn, rq, *added, "added");
        tx.commit();
    }
    // Runs after the block has closed the transaction, so the drafts are figured from the
    // committed order.
    refigure(rq, emp_id, "Garnishment added. Draft payrolls were recalculated.",
             "Garnishment added.");
    return employees::back_to_card(rq, emp_id, CARD);
}

// Handles stop, restart and delete, told apart by the last part of the address. An order already
// in the wanted state, or one that may not be deleted, is left as it is; the request still
// re-figures the drafts and returns to the card.
web::Response garnishment_action(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    const std::int64_t gid = rq.arg_int("gid");
    const std::string action = rq.view_args.at("action");
    // The route accepts any word as the action, and the code below treats whatever is neither
    // "delete" nor "stop" as a restart, so other words must end here.
    if (action != "stop" && action != "restart" && action != "delete")
        throw web::HttpError(404);

    auto& conn = *rq.g.conn;
    {
        // The order is read under the write lock, so what the history records is what changed.
        db::Transaction tx(conn);
        const auto g = order_of(conn, emp_id, gid);
        if (!g)
            throw web::HttpError(404);
        // Only finalized payrolls count in the sum. An order with 50.00 withheld on each of three
        // final runs sums to 150, so no row is deleted and the refusal is shown; one found only on
        // drafts sums to 0 and goes.
        if (action == "delete") {
            // The write repeats the check, so a payroll finished meanwhile keeps its order.
            const int gone = tx.execute(
                "DELETE FROM garnishments WHERE id = ? AND employee_id = ? AND "
                "(SELECT COALESCE(SUM(gl.amount), 0) FROM garnish_lines gl"
                " JOIN pay_lines pl ON pl.id = gl.pay_line_id"
                " JOIN payroll_runs r ON r.id = pl.run_id"
                " WHERE gl.garnishment_id = garnishments.id AND r.status = 'final') <= 0",
                {gid, emp_id});
            if (gone == 1) {
                // Must come after the order's own delete, whose condition sums these lines: with
                // them removed first, the sum would be 0 and every order would pass.
                tx.execute("DELETE FROM garnish_lines WHERE garnishment_id = ?", {gid});
                log_order(conn, rq, *g, "deleted");
            } else {
                rq.flash(KEPT_FOR_RECORDS, "error");
            }
        } else {
            const std::int64_t want = action == "stop" ? 0 : 1;
            // An empty active column counts as active, as it does in card_rows. Pressing Stop on a
            // stopped order finds 0 and 0, so it writes neither an update nor a history entry.
            const std::int64_t was = g->integer("active", 1);
            if (was != want &&
                tx.execute("UPDATE garnishments SET active = ? WHERE id = ? AND employee_id = ?",
                           {want, gid, emp_id}) == 1)
                log_order(conn, rq, *g, action == "stop" ? "stopped" : "restarted", "active", was,
                          want);
        }
        tx.commit();
    }
    refigure(rq, emp_id, "", "");
    return employees::back_to_card(rq, emp_id, CARD);
}

} // namespace

// Two reads serve the whole card: one sums the withheld amounts per order, the other lists the
// orders. Each row holds the stored columns plus figures rounded to cents and ready-made texts.
json card_rows(db::Connection& conn, std::int64_t emp_id) {
    // What finished payrolls withheld, for every order of the employee in one read.
    std::map<std::int64_t, double> taken;
    for (const auto& r :
         conn.query("SELECT gl.garnishment_id, COALESCE(SUM(gl.amount), 0) FROM garnish_lines gl"
                    " JOIN garnishments g ON g.id = gl.garnishment_id"
                    " JOIN pay_lines pl ON pl.id = gl.pay_line_id"
                    " JOIN payroll_runs r ON r.id = pl.run_id"
                    " WHERE g.employee_id = ? AND r.status = 'final' GROUP BY gl.garnishment_id",
                    {emp_id}))
        taken[std::get<std::int64_t>(r[0])] = db::value_number(r[1]).value_or(0.0);

    json out = json::array();
    // Active orders come first, then stopped ones, each group in the order of their ids.
    for (const auto& g :
         conn.query("SELECT * FROM garnishments WHERE employee_id = ? "
                    "ORDER BY CASE WHEN COALESCE(active, 1) != 0 THEN 0 ELSE 1 END, id",
                    {emp_id})) {
        json row = json::object();
        for (const auto& c : COLUMNS)
            row[c] = g.has(c) ? db::value_json(g[c]) : json();
        // An order no final payroll has touched has no entry in the map, and counts as 0 taken.
        const double took = taken.count(g.integer("id")) ? taken[g.integer("id")] : 0.0;
        const auto balance = db::value_number(g["balance"]);
        row["taken"] = money::r2(took);
        // With a balance of 500 and 120 taken, 380 is left. Without a balance, or with one of 0,
        // this is null and left_text below stays blank.
        row["left"] = balance && *balance > 0 ? json(money::r2(*balance - took)) : json(nullptr);
        row["kind_label"] = garnish::kind_label(g.text("kind"));
        row["is_active"] = g.integer("active", 1) != 0;
        row["amount_text"] = money::dollars(db::value_number(g["amount"]));
        row["percent_text"] = g.real("percent") != 0 ? pct_text(g["percent"]) : "";
        // Unlike the percent above, which is blank at 0, a limit of 0 is shown; only a missing one
        // gives a blank.
        row["max_pct_text"] = pct_text(g["max_pct"]);
        row["levy_exempt_text"] = money::dollars(db::value_number(g["levy_exempt"]));
        row["balance_text"] = balance && *balance > 0 ? money::dollars(*balance) : "";
        row["taken_text"] = money::dollars(took);
        row["left_text"] = row["left"].is_null() ? "" : money::dollars(row["left"].get<double>());
        out.push_back(std::move(row));
    }
    return out;
}

// Fills the page's context for the card: the order rows with their links, and the add form either
// blank or as a refused post left it.
void add_context(web::Request& rq, const db::Row& emp, json& ctx) {
    const std::int64_t emp_id = emp.integer("id");
    json rows = card_rows(*rq.g.conn, emp_id);
    for (auto& row : rows) {
        const json where = {{"emp_id", emp_id}, {"gid", row["id"]}};
        for (const char* action : {"stop", "restart", "delete"}) {
            json args = where;
            args["action"] = action;
            row[std::string(action) + "_href"] = rq.url_for("employees.garnishment_action", args);
        }
    }
    // Has to be set before the next line moves the rows away.
    ctx["has_garnishments"] = !rows.empty();
    ctx["garnishments"] = std::move(rows);
    ctx["garnish_add_href"] = rq.url_for("employees.add_garnishment", {{"emp_id", emp_id}});
    // The card's own list: the pay fields' list of the same kinds is shaped for their own use.
    // A refused add comes back as typed, each sentence beside its box.
    const auto kept = typed_form::take(rq, REFUSED_FORM + std::to_string(emp_id));
    // Every box gets an entry in `typed`, blank when nothing was kept, while `said` has entries
    // only for refused boxes.
    json typed = json::object(), said = json::object();
    for (const auto& box : TYPED_BOXES)
        typed[box] = kept ? kept->typed(box).value_or("") : std::string();
    if (kept)
        for (const auto& [field, sentence] : kept->boxes)
            said[field] = kept->beside(field);
    const std::string typed_kind = kept ? kept->typed("g_kind").value_or("") : std::string();
    json kinds = json::array();
    for (const auto& [code, label] : garnish::KINDS)
        kinds.push_back({{"code", code}, {"label", label}, {"selected", code == typed_kind}});
    ctx["garnish_kind_options"] = std::move(kinds);
    ctx["garnish_typed"] = std::move(typed);
    ctx["garnish_said"] = std::move(said);
    ctx["garnish_refused"] = kept.has_value();
    // A new order supports another spouse or child until unticked; a refused one as posted.
    ctx["garnish_ticks"] = {
        {"g_supporting_other", kept ? kept->typed("g_supporting_other").has_value() : true},
        {"g_arrears_12wk", kept && kept->typed("g_arrears_12wk").has_value()}};
}

// The names given here are the ones add_context asks url_for with, after "employees.", so renaming
// one means changing it there too.
void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/garnishments", {"POST"}, "add_garnishment", add_garnishment);
    bp.route("/<int:emp_id>/garnishments/<int:gid>/<action>", {"POST"}, "garnishment_action",
             garnishment_action);
}

} // namespace tw::views::employees_garnish

/*
 * Adds, removes and lists an employee's deductions, and adds one deduction to several employees at
 * once. Both ways of adding read the form with deduction_values, claim the form inside a
 * transaction, write through insert_deduction and then commit. A refused add on the card is kept
 * and redrawn by add_context after a redirect, while the page for several employees redraws itself
 * in the same response. The changes made here are written together with a history row in one
 * transaction.
 */
#include "views/employees/deductions.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/box_text.hpp"
#include "core/cents.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/rules/benefits.hpp"
#include "store/audit.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"
#include "views/employees/employees.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::employees_deductions {

namespace {

using json = nlohmann::ordered_json;

// The most a deduction takes from one check.
constexpr double MAX_AMOUNT = 9'999'999.99;
// The employee's id is added to this for the key of a kept form. add_deduction and add_context
// must build it alike, or a refused form would not come back.
const std::string REFUSED_FORM = "deduction_";
const std::string NOT_ADDED = "The deduction was not added: see the boxes marked below.";

// Checks against the same list the choices are drawn from, so a type added there is offered and
// accepted together.
bool known_type(const std::string& type) {
    for (const auto& [code, label] : benefits::TYPE_LABELS)
        if (code == type)
            return true;
    return false;
}

// A stored code that has no label is shown as the code itself rather than as a blank.
std::string type_label(const std::string& type) {
    return benefits::type_label(type).value_or(type);
}

// How the card and the several-employees page show the amount.
std::string shown_amount(double amount, double percent) {
    // A percent other than 0 wins over the amount: 25 dollars with 5 percent reads "5% of gross".
    // Dollars are shown when the percent is 0.
    if (percent != 0)
        return box_text::figure(percent) + "% of gross";
    return money::dollars(amount);
}

// Puts `value` in place of the first "%s": "Added (%s)" with "abc" gives "Added (abc)". A pattern
// without the mark comes back unchanged, and a second mark would stay as it is.
std::string fill(const std::string& pattern, const std::string& value) {
    const auto at = pattern.find("%s");
    return at == std::string::npos ? pattern
                                   : pattern.substr(0, at) + value + pattern.substr(at + 2);
}

web::Response back(web::Request& rq, std::int64_t emp_id) {
    return employees::back_to_card(rq, emp_id, "#deductions");
}

// Reads the form before any transaction is opened, so a refused form never uses up its claim and
// can be corrected and sent again.
web::Response add_deduction(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    const auto d = deduction_values(rq.form());
    if (!d) {
        // What was typed comes back into the card with each sentence beside its box.
        rq.flash(NOT_ADDED, "error");
        // typed_form::keep is given both the plain sentences and the pairs of field and sentence;
        // the plain ones are drawn from the pairs, so the two can't differ.
        std::vector<std::string> sentences;
        for (const auto& [field, sentence] : d.refused)
            sentences.push_back(sentence);
        typed_form::keep(rq, REFUSED_FORM + std::to_string(emp_id), rq.form().items(), sentences,
                         d.refused);
        return back(rq, emp_id);
    }
    auto& conn = *rq.g.conn;
    db::Transaction tx(conn);
    // The same form posted again finds its claim under the write lock and adds nothing.
    if (!form_once::claim(rq, "deduction")) {
        rq.flash(form_once::again("deduction"), "info");
        return back(rq, emp_id);
    }
    // The form's token is stored on the row as well. This is possible here because one form makes
    // one row; the page for several employees leaves it out.
    insert_deduction(conn, rq.g.company->integer("id"), emp_id, *d, "Deduction added (%s)",
                     form_token::read(rq.form().get_or("form_token")));
    tx.commit();
    rq.flash("Deduction added.", "success");
    return back(rq, emp_id);
}

// The form says which state is wanted instead of asking for a flip, so posting it twice ends in
// the same state as posting it once.
web::Response deduction_on_bonus(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    const std::int64_t ded_id = rq.arg_int("ded_id");
    static const std::set<std::string> YES = {"1", "on", "yes", "true"};
    // Anything outside the four words, a missing field included, means "not on bonus payrolls".
    // The card's own button sends "1" or "0".
    const std::int64_t value = YES.count(rq.form().get_or("on_bonus")) ? 1 : 0;
    auto& conn = *rq.g.conn;
    db::Transaction tx(conn);
    // Has to be read before the update, which overwrites the value the history row needs.
    const auto before = conn.query_one(
        "SELECT on_bonus FROM deductions WHERE id=? AND employee_id=?", {ded_id, emp_id});
    // The count tells whether the deduction belongs to this employee. With 0 rows there is no
    // history row and no message, and the user just sees the card again.
    const int changed = tx.execute("UPDATE deductions SET on_bonus=? WHERE id=? AND employee_id=?",
                                   {value, ded_id, emp_id});
    if (changed == 1)
        // the value it really had, read under the write lock
        audit::log(conn, "deduction",
                   {.company_id = rq.g.company->integer("id"),
                    .entity = "deduction",
                    .entity_id = ded_id,
                    .employee_id = emp_id,
                    .field = "on_bonus",
                    .old_value = before ? before->integer("on_bonus", 0) : 1 - value,
                    .new_value = value});
    tx.commit();
    if (changed == 1)
        rq.flash(std::string("Deduction ") + (value ? "taken" : "not taken") +
                     " on bonus payrolls.",
                 "success");
    return back(rq, emp_id);
}

// Removes the row for good, so its name, amount and percent are read first and live on in the
// history row.
web::Response delete_deduction(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    const std::int64_t ded_id = rq.arg_int("ded_id");
    auto& conn = *rq.g.conn;
    db::Transaction tx(conn);
    // Searched by both ids, so a deduction of another employee is not found. Then nothing is
    // written, and a second click on the same button ends the same quiet way.
    const auto row =
        conn.query_one("SELECT name, amount, percent FROM deductions WHERE id=? AND employee_id=?",
                       {ded_id, emp_id});
    if (row) {
        audit::log(conn, "deduction",
                   {.company_id = rq.g.company->integer("id"),
                    .entity = "deduction",
                    .entity_id = ded_id,
                    .employee_id = emp_id,
                    .field = row->text("name"),
                    .old_value = history_amount(row->real("amount"), row->real("percent")),
                    .note = "Deduction removed"});
        tx.execute("DELETE FROM deductions WHERE id=? AND employee_id=?", {ded_id, emp_id});
        tx.commit();
    }
    return back(rq, emp_id);
}

std::string after_bulk(web::Request& rq) {
    // the employee list, once it exists; the dashboard until then
    return rq.app.router.has_endpoint("employees.list_employees")
               ? rq.url_for("employees.list_employees")
               : rq.url_for("main.dashboard");
}

// A GET draws the page. A POST that passes adds the deduction and redirects; one that is refused
// runs on into the drawing code below, with the typed values and ticks still at hand, so nothing
// has to be kept between requests.
web::Response bulk_deduction(web::Request& rq) {
    // Must stay first: the company is dereferenced a few lines below without another test.
    if (auto refused = views::require_company(rq))
        return *refused;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    // This one list decides who can be ticked, who gets the deduction and who is drawn. It holds
    // the active employees of this company only.
    const db::Rows emps =
        conn.query("SELECT id, first_name, last_name, employee_number, pay_group_id, pay_type "
                   "FROM employees WHERE company_id=? AND active=1 ORDER BY last_name, "
                   "first_name, id",
                   {company_id});
    // Posted ids are checked against this set, so an id the page didn't offer, such as an employee
    // made inactive in the meantime, is dropped without a message.
    std::set<std::int64_t> offered;
    for (const auto& e : emps)
        offered.insert(e.integer("id"));

    const bool post = rq.method == "POST";
    const auto& form = rq.form();
    // A set, so an employee posted twice still gets one deduction.
    std::set<std::int64_t> picked;
    DeductionRead refused;
    if (post) {
        for (const auto& typed : form.getlist("bulk_emp")) {
            // Only plain digits go on to the id reader: "12" does, while "", "-3" and "1 2" are
            // skipped.
            const bool digits =
                !typed.empty() && typed.find_first_not_of("0123456789") == std::string::npos;
            const auto id = digits ? numbers::read_id(typed) : std::nullopt;
            if (id && offered.count(*id))
                picked.insert(*id);
        }
        // Holds the reading whether it passed or not. It is declared outside this block because
        // the page below needs its sentences; on a GET it stays empty.
        refused = deduction_values(form);
        const auto& d = refused;
        // Problems in the boxes come first. The sentence about ticking an employee appears only
        // when the deduction itself could be read.
        std::string error = d ? "" : NOT_ADDED;
        if (error.empty() && picked.empty())
            error = "Tick at least one employee.";
        if (error.empty()) {
            std::vector<std::string> names;
            // One transaction covers all the picked employees. If a row fails partway, the commit
            // is not reached, so the deduction isn't left with some of them and missing from
            // others.
            db::Transaction tx(conn);
            // Claimed under "deductions", a different name from the "deduction" of the single add.
            if (!form_once::claim(rq, "deductions")) {
                rq.flash(form_once::again("deduction"), "info");
                return web::redirect(rq.url_for("employees.bulk_deduction"));
            }
            // Walks the list rather than the set of ids, so the names in the message come out by
            // last name and not in id order.
            for (const auto& e : emps) {
                if (!picked.count(e.integer("id")))
                    continue;
                insert_deduction(conn, company_id, e.integer("id"), *d,
                                 "Deduction added to several employees at once (%s)");
                names.push_back(e.text("first_name") + " " + e.text("last_name"));
            }
            tx.commit();
            // The "g" form drops needless zeros, so 5.0 is written "5% of gross" and 2.5 stays
            // "2.5% of gross".
            const std::string amount = d.value->percent != 0
                                           ? fmt::format("{:g}% of gross", d.value->percent)
                                           : money::dollars(d.value->amount) + " a check";
            rq.flash(fmt::format("Deduction \"{}\" ({}, {}) added to {}: {}. Draft "
                                 "payrolls use it the next time you click Calculate & preview.",
                                 d.value->name, type_label(d.value->type), amount,
                                 text::counted(static_cast<long long>(names.size()), "employee"),
                                 text::join(names, ", ")),
                     "success");
            // A redirect after the write means that reloading the next page repeats a GET and not
            // the post.
            return web::redirect(after_bulk(rq));
        }
        rq.flash(error, "error");
    }

    // The page, with what was typed and ticked after a refused attempt.
    const auto groups = paygroups::all_groups(conn, company);
    // Maps a group's id to its place in `groups`. `by_group` uses the same places, so the two must
    // keep the same length and order.
    std::map<std::int64_t, std::size_t> group_at;
    for (std::size_t i = 0; i < groups.size(); ++i)
        group_at[groups[i].id] = i;
    json emp_list = json::array();
    std::vector<json> by_group(groups.size(), json::array());
    for (const auto& e : emps) {
        const std::int64_t gid = paygroups::id_of(e["pay_group_id"]);
        // an employee of a turned-off group is listed with the main group
        const std::size_t at = group_at.count(gid) ? group_at[gid] : 0;
        json rec = {{"id", e.integer("id")},
                    {"first_name", e.text("first_name")},
                    {"last_name", e.text("last_name")},
                    {"employee_number", e.text("employee_number")},
                    {"pay_group_id", gid},
                    {"pay_type", e.text("pay_type")},
                    {"group_name", groups.empty() ? "" : groups[at].name},
                    {"picked", picked.count(e.integer("id")) > 0}};
        emp_list.push_back(rec);
        // Without groups, place 0 doesn't exist, so the employee appears in the flat list alone.
        // The guard on the group's name above is there for the same reason.
        if (!by_group.empty())
            by_group[at].push_back(rec);
    }
    json group_list = json::array();
    for (std::size_t i = 0; i < groups.size(); ++i)
        group_list.push_back({{"id", groups[i].id},
                              {"name", groups[i].name},
                              {"pay_frequency", groups[i].pay_frequency},
                              {"active", groups[i].active},
                              {"main", groups[i].main},
                              {"emps", by_group[i]},
                              {"has_emps", !by_group[i].empty()}});
    // On a GET this is empty, so none of the types is marked as chosen.
    const std::string typed_type = post ? form.get_or("type") : "";
    json labels = json::array();
    for (const auto& [code, label] : benefits::TYPE_LABELS)
        labels.push_back({{"code", code}, {"label", label}, {"selected", code == typed_type}});
    // Built from the employee list, so the ids come in the order the page shows them.
    json picked_ids = json::array();
    for (const auto& e : emps)
        if (picked.count(e.integer("id")))
            picked_ids.push_back(e.integer("id"));
    json typed = json::object();
    if (post)
        typed = {{"name", form.get_or("name")},
                 {"type", typed_type},
                 {"amount", form.get_or("amount")},
                 {"percent", form.get_or("percent")},
                 {"on_bonus", !form.get_or("on_bonus").empty()}};
    json said = json::object();
    // A field with two sentences is set twice to the same joined text, since beside() gathers all
    // of them each time.
    for (const auto& [field, sentence] : refused.refused)
        said[field] = refused.beside(field);
    return rq.render("employee_deductions_bulk.html",
                     {{"title", "Add a deduction to several employees"},
                      {"emps", emp_list},
                      {"has_emps", !emp_list.empty()},
                      {"groups", group_list},
                      {"multi_groups", groups.size() > 1},
                      {"ded_labels", labels},
                      {"form", typed},
                      {"said", said},
                      {"picked", picked_ids},
                      {"action_url", rq.url_for("employees.bulk_deduction")}});
}

} // namespace

// Joins the field's sentences with a space, in the order they were found. A field that wasn't
// refused gives an empty text.
std::string DeductionRead::beside(const std::string& field) const {
    std::string out;
    for (const auto& [f, sentence] : refused)
        if (f == field)
            out += (out.empty() ? "" : " ") + sentence;
    return out;
}

// Tests all the boxes before giving up, so the user gets the problems together. The result holds
// either a value or at least one refusal, never both.
DeductionRead deduction_values(const web::MultiDict& form) {
    DeductionRead out;
    // A blank amount reads as 0, and so does a blank percent below. That lets a deduction be given
    // by either one with the other box left empty.
    const auto amount = cents::read_box(
        form.get_or("amount"), {.label = "Amount per check", .max = MAX_AMOUNT, .if_empty = 0.0});
    if (!amount)
        out.refused.emplace_back("amount", amount.sentence);
    // A percent of gross is no amount of money: any places, from 0 to 100, no sign.
    const auto percent = web::fields::number(
        form.get_or("percent"),
        web::fields::NumberRule(0, 100,
                                "Percent of gross must be a number from 0 to 100, like 5 or 2.5.")
            .empty_means(0));
    if (!percent)
        out.refused.emplace_back("percent", percent.error);
    Deduction d;
    d.name = text::strip(form.get_or("name"));
    d.type = form.get_or("type");
    if (d.name.empty())
        out.refused.emplace_back("name", "Type the deduction's name, like 401k.");
    if (!known_type(d.type))
        out.refused.emplace_back("type", "Choose the deduction's type from the list.");
    // Must come before the lines below: they take the amount and percent out of their results,
    // which hold a value only when neither was refused.
    if (!out.refused.empty())
        return out;
    d.amount = *amount.value;
    d.percent = *percent;
    d.on_bonus = !form.get_or("on_bonus").empty();
    out.value = d;
    return out;
}

// Chooses between percent and dollars as shown_amount does, but formats the percent differently.
// Merging the two would make new history rows read differently from the older ones.
std::string history_amount(double amount, double percent) {
    // The history's words for a percent, as they have always been written ("5.0% of gross").
    if (percent != 0)
        return stored_json::float_repr(percent) + "% of gross";
    return money::dollars(amount);
}

// Opens no transaction of its own. The callers here hold one and commit it, which keeps the
// deduction, its history row and the form's claim together. A "%s" in the note is replaced by the
// type's code, not its label.
void insert_deduction(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
                      const Deduction& d, const std::string& note,
                      const std::optional<std::string>& token) {
    // Without a token the column gets null rather than an empty text, so rows added for several
    // employees don't share a value there.
    conn.execute("INSERT INTO deductions (employee_id, name, type, amount, percent, on_bonus, "
                 "form_token) VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {emp_id, d.name, d.type, d.amount, d.percent, std::int64_t{d.on_bonus ? 1 : 0},
                  token ? db::Value(*token) : db::Value()});
    audit::log(conn, "deduction",
               {.company_id = company_id,
                .entity = "deduction",
                .employee_id = emp_id,
                .field = d.name,
                .new_value = history_amount(d.amount, d.percent),
                .note = fill(note, d.type)});
}

// Fills `deductions` with the stored rows and `ded_card` with the add form, blank or as typed in a
// refused attempt.
void add_context(web::Request& rq, const db::Row& emp, json& ctx) {
    const std::int64_t emp_id = emp.integer("id");
    json list = json::array();
    // Sorted by id, so the list keeps its order when a row's bonus setting changes.
    for (const auto& r : rq.g.conn->query("SELECT id, name, type, amount, percent, on_bonus FROM "
                                          "deductions WHERE employee_id=? ORDER BY id",
                                          {emp_id})) {
        const std::int64_t id = r.integer("id");
        const double percent = r.real("percent");
        const bool on_bonus = r.integer("on_bonus", 0) != 0;
        // `bonus_next` is the value the button will post, the opposite of the present one: "0" for
        // a deduction now taken on bonuses and "1" otherwise.
        list.push_back({{"id", id},
                        {"name", r.text("name")},
                        {"type", r.text("type")},
                        {"type_label", type_label(r.text("type"))},
                        {"amount_text", shown_amount(r.real("amount"), percent)},
                        {"is_percent", percent != 0},
                        {"on_bonus", on_bonus},
                        {"bonus_next", on_bonus ? "0" : "1"},
                        {"bonus_url", rq.url_for("employees.deduction_on_bonus",
                                                 {{"emp_id", emp_id}, {"ded_id", id}})},
                        {"delete_url", rq.url_for("employees.delete_deduction",
                                                  {{"emp_id", emp_id}, {"ded_id", id}})}});
    }
    // A refused add comes back as typed, each sentence beside its box.
    const auto kept = typed_form::take(rq, REFUSED_FORM + std::to_string(emp_id));
    // Gives an empty text both when there is no kept form and when the kept one lacks the field,
    // so a fresh card and a refused one share the code below.
    auto typed = [&](const char* field) {
        return kept ? kept->typed(field).value_or("") : std::string();
    };
    json types = json::array();
    for (const auto& [code, label] : benefits::TYPE_LABELS)
        types.push_back({{"code", code}, {"label", label}, {"selected", typed("type") == code}});
    json said = json::object();
    // A field gets a key only when it has a sentence, so a key's presence in `said` means the box
    // was refused.
    if (kept)
        for (const char* field : {"name", "type", "amount", "percent"})
            if (const std::string s = kept->beside(field); !s.empty())
                said[field] = s;
    ctx["deductions"] = list;
    ctx["ded_card"] = {{"add_url", rq.url_for("employees.add_deduction", {{"emp_id", emp_id}})},
                       {"bulk_url", rq.url_for("employees.bulk_deduction")},
                       {"has_deductions", !list.empty()},
                       {"types", types},
                       {"typed",
                        {{"name", typed("name")},
                         {"amount", typed("amount")},
                         {"percent", typed("percent")},
                         {"on_bonus", !typed("on_bonus").empty()}}},
                       {"said", said}};
}

// The page for several employees is the one route here that also answers GET. Its address can't be
// taken for an employee's, because "deductions" stands where the other routes need a whole number.
// The endpoint names are used by url_for above and have to match.
void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/deductions", {"POST"}, "add_deduction", add_deduction);
    bp.route("/deductions/several", {"GET", "POST"}, "bulk_deduction", bulk_deduction);
    bp.route("/<int:emp_id>/deductions/<int:ded_id>/bonus", {"POST"}, "deduction_on_bonus",
             deduction_on_bonus);
    bp.route("/<int:emp_id>/deductions/<int:ded_id>/delete", {"POST"}, "delete_deduction",
             delete_deduction);
}

} // namespace tw::views::employees_deductions

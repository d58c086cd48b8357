// The certified payroll list page: the company's jobs with the form that adds one, the fringe
// benefit plans with their forms, and the grid of each worker's hourly credit under each plan.
// A refused post shows the page again with what was typed and each sentence beside its box.
#include "views/certified/certified.hpp"

#include <set>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/box_text.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::certified_views {

using json = nlohmann::ordered_json;

// Every other step here relies on the order of the two checks: `require_company` answers first, so
// the company row is there to be read when the feature flag is looked up. `index` and the job page
// call this before they touch `rq.g.company` themselves.
std::optional<web::Response> feature_gate(web::Request& rq) {
    if (auto away = require_company(rq))
        return away;
    // A flag that reads as zero counts as turned off; any other number lets the page go on.
    if (db::number_or_zero(*rq.g.company, "feature_certified") != 0)
        return std::nullopt;
    rq.flash(TURNED_OFF, "warning");
    return web::redirect(rq.url_for("main.company_settings") + "#features");
}

// The lookup takes the company's id along with `pid`, so a job number belonging to another company
// ends in the same 404 as one that does not exist.
certpay::Project job_of(web::Request& rq, std::int64_t pid) {
    if (auto p = certpay::project(*rq.g.conn, rq.g.company->integer("id"), pid))
        return *p;
    throw web::HttpError(404);
}

// Both the grid shown by `list_page` and the ids accepted by `read_grid` come from this list, so a
// worker made inactive after the page was opened is refused when the grid is posted. The id at the
// end of the sort keeps two workers of the same name in a steady order.
std::vector<Worker> workers(web::Request& rq) {
    std::vector<Worker> out;
    // Plain text order, as the WH-347 lists its workers.
    for (const auto& r : rq.g.conn->query(
             "SELECT id, first_name, last_name, employee_number, hourly_rate, pay_type "
             "FROM employees WHERE company_id = ? AND active = 1 "
             "ORDER BY last_name, first_name, id",
             {rq.g.company->integer("id")}))
        out.push_back({r.integer("id"), db::column_text(r, "first_name"),
                       db::column_text(r, "last_name"), db::column_text(r, "employee_number"),
                       db::number_or_zero(r, "hourly_rate"), db::column_text(r, "pay_type")});
    return out;
}

// Infinity and NaN have no dollar text to put in a box, so they show as "0.00".
std::string hourly_text(double x) {
    return std::isfinite(x) ? box_text::dollars(x) : "0.00";
}

namespace {

// A posted id: digits only; nothing for any other text (a blank among them).
std::optional<std::int64_t> posted_id(std::string_view text) {
    return numbers::read_id(text);
}

// Tells a form for a stored plan from the form for a new one. Blank text gives false, which
// `index` takes as a new plan.
bool all_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Each posted field once, with its first value.
certpay::Form first_values(const web::MultiDict& posted) {
    certpay::Form out;
    // `emplace` leaves an existing key alone, so a name posted twice keeps its first value.
    // `read_grid` skips repeats the same way, so the amount checked and the amount shown again are
    // the same one.
    for (const auto& [k, v] : posted.items())
        out.emplace(k, v);
    return out;
}

// Gives "Lee, Ann" for a full name, "Lee" or "Ann" when the other part is empty, and "Employee #7"
// when both are, so a grid row and its box labels are never nameless.
std::string worker_name(const Worker& w) {
    std::string name = w.last_name;
    if (!w.first_name.empty())
        name += (name.empty() ? "" : ", ") + w.first_name;
    return name.empty() ? "Employee #" + std::to_string(w.id) : name;
}

// What a refused post left to show: the form it came from, the typed fields, and the sentence
// of each refused box.
struct Refused {
    // Together with `plan_id` this picks the one form that gets the typed text back; the others go
    // on showing stored values.
    std::string form; // "job", "plan" or "credits"
    // Set only when the post named a plan by number; empty for a new plan, a job or the credit
    // grid.
    std::optional<std::int64_t> plan_id;
    certpay::Form typed;
    // Keys are the posted field names, such as "wage_det" or "cr_3_12", so a sentence finds its
    // box by name alone.
    std::map<std::string, std::string> why; // box name to sentence
};

// Gives an empty object unless the refusal came from this very form. Two empty plan ids compare
// equal, so a refused new plan matches the new-plan form, while a refused plan 3 matches plan 3
// and no other.
json errors_of(const Refused* refused, const std::string& form,
               std::optional<std::int64_t> plan_id = std::nullopt) {
    json out = json::object();
    if (refused && refused->form == form && refused->plan_id == plan_id)
        for (const auto& [k, v] : refused->why)
            out[k] = {{"text", v}};
    return out;
}

// Chooses between typed and stored text for one box, by the same form and plan test as
// `errors_of`; the two tests must stay alike or a sentence could land beside a box that shows
// something else.
std::string typed_or(const Refused* refused, const std::string& form,
                     std::optional<std::int64_t> plan_id, const std::string& name,
                     const std::string& stored) {
    if (refused && refused->form == form && refused->plan_id == plan_id) {
        const auto it = refused->typed.find(name);
        // A field missing from the refused post shows blank, not its stored value. Browsers send
        // nothing for an unticked checkbox, so falling back to `stored` would tick it again.
        return it == refused->typed.end() ? "" : it->second;
    }
    return stored;
}

// Builds one plan's form, or the new-plan form when `stored` is null and `id` is empty. The outer
// name, kind and number stay as stored, so a refused edit still appears under the plan's saved
// name, while `v` holds what the boxes show.
json plan_view(const Refused* refused, std::optional<std::int64_t> id,
               const certpay::Plan* stored) {
    auto value = [&](const std::string& name, const std::string& s) {
        return typed_or(refused, "plan", id, name, s);
    };
    // A new plan starts as funded and a stored one shows its own setting. After a refused post
    // only a typed "1" counts: a post without `plan_funded` gives "" here and so "0", leaving the
    // box unticked.
    const std::string funded =
        value("plan_funded", stored ? (stored->funded ? "1" : "0") : "1") == "1" ? "1" : "0";
    const std::string key = id ? std::to_string(*id) : "new";
    return {{"key", key},
            {"id", id ? std::to_string(*id) : ""},
            {"name", stored ? stored->name : ""},
            {"kind", stored ? stored->kind : ""},
            {"plan_no", stored ? stored->plan_no : ""},
            {"funded_label", stored && stored->funded ? "Funded" : "Unfunded"},
            {"v",
             {{"plan_name", value("plan_name", stored ? stored->name : "")},
              {"plan_kind", value("plan_kind", stored ? stored->kind : "")},
              {"plan_no", value("plan_no", stored ? stored->plan_no : "")},
              {"funded", funded == "1"}}},
            {"err", errors_of(refused, "plan", id)}};
}

// Serves both the plain page, with `refused` null, and the page shown again after a refusal. Lists
// are read from the database on each call, so only the refused form differs from what is stored.
web::Response list_page(web::Request& rq, const Refused* refused) {
    db::Connection& conn = *rq.g.conn;
    const std::int64_t co = rq.g.company->integer("id");
    const auto plans = certpay::plans(conn, co);
    const auto emps = workers(rq);

    json plan_rows = json::array();
    json grid_plans = json::array();
    for (const auto& p : plans) {
        plan_rows.push_back(plan_view(refused, p.id, &p));
        grid_plans.push_back({{"id", p.id}, {"name", p.name}});
    }
    const json cell_err = errors_of(refused, "credits");
    json grid_rows = json::array();
    for (const auto& w : emps) {
        const auto cr = certpay::credits(conn, w.id);
        json cells = json::array();
        for (const auto& p : plans) {
            // This name is a contract with `read_grid`, which takes it apart again: plan 3 and
            // worker 12 give "cr_3_12". Change the two together.
            const std::string name = fmt::format("cr_{}_{}", p.id, w.id);
            const auto it = cr.find(p.id);
            // A worker with no credit under the plan gets a blank box, which keeps it apart from a
            // stored credit of zero.
            const std::string stored = it == cr.end() ? "" : hourly_text(it->second);
            json cell = {
                {"name", name},
                {"value", typed_or(refused, "credits", std::nullopt, name, stored)},
                {"label", "Hourly credit ($ an hour) of " + worker_name(w) + " under " + p.name}};
            if (cell_err.contains(name))
                cell["err"] = cell_err[name];
            cells.push_back(cell);
        }
        grid_rows.push_back(
            {{"name", worker_name(w)}, {"number", w.employee_number}, {"cells", cells}});
    }

    json jobs = json::array();
    for (const auto& p : certpay::projects(conn, co))
        jobs.push_back({{"name", p.name},
                        {"project_no", p.project_no},
                        {"location", p.location},
                        {"wage_det", p.wage_det},
                        {"role", p.role == "sub" ? "Subcontractor" : "Prime contractor"},
                        {"active", p.active},
                        {"url", rq.url_for("certpay.project", {{"pid", p.id}})}});

    json job_form = json::object();
    // The form here only adds jobs, so there is no stored value to fall back on: boxes are blank
    // unless a job post was refused.
    for (const auto f : certpay::PROJECT_FIELDS)
        job_form[std::string(f)] = typed_or(refused, "job", std::nullopt, std::string(f), "");
    const bool sub = job_form["role"] == "sub";

    // `room` turns false once the listed plans reach `MAX_PLANS`. The grid needs at least one plan
    // and one active worker, since either list being empty would leave it without cells.
    return rq.render("certpay.html",
                     {{"title", "Certified payroll"},
                      {"company_name", rq.g.company->text("name")},
                      {"action", rq.url_for("certpay.index")},
                      {"projects", jobs},
                      {"has_projects", !jobs.empty()},
                      {"job", {{"v", job_form}, {"sub", sub}, {"err", errors_of(refused, "job")}}},
                      {"plans", plan_rows},
                      {"has_plans", !plans.empty()},
                      {"room", static_cast<int>(plans.size()) < certpay::MAX_PLANS},
                      {"max_plans", certpay::MAX_PLANS},
                      {"new_plan", plan_view(refused, std::nullopt, nullptr)},
                      {"grid", {{"plans", grid_plans}, {"rows", grid_rows}}},
                      {"has_grid", !plans.empty() && !emps.empty()},
                      {"has_emps", !emps.empty()}});
}

// The credit grid as posted, each cell checked; a refusal of the grid itself (a damaged field
// name, a plan or worker no longer in it) is a UserError, a refused amount is kept beside its box.
std::vector<certpay::TypedCredit> read_grid(web::Request& rq, Refused& refused) {
    const std::int64_t co = rq.g.company->integer("id");
    // Gathered once before the loop, so each cell is checked against sets instead of running
    // queries again for every box.
    std::set<std::int64_t> plan_ids, emp_ids;
    for (const auto& p : certpay::plans(*rq.g.conn, co))
        plan_ids.insert(p.id);
    for (const auto& w : workers(rq))
        emp_ids.insert(w.id);
    std::vector<certpay::TypedCredit> grid;
    std::set<std::string> seen;
    for (const auto& [name, value] : rq.form().items()) {
        // The name goes into `seen` before the prefix is tested, so a repeated cell is dropped and
        // its first value stands. Fields outside the grid, such as `action`, are passed over.
        if (!seen.insert(name).second || !name.starts_with("cr_"))
            continue;
        const std::string_view rest = std::string_view(name).substr(3);
        const auto cut = rest.find('_');
        // For "cr_3_12" `rest` is "3_12" and `cut` is 1, giving plan 3 and worker 12. In
        // "cr_3_1_2" the worker part is "1_2", which is not all digits and so refuses the grid.
        const auto plan = posted_id(rest.substr(0, cut));
        // Without an underscore `cut` is `npos`, and `cut + 1` would wrap to 0 and read the plan's
        // number as the worker's. The test gives no worker instead, so "cr_3" is refused.
        const auto emp =
            cut == std::string_view::npos ? std::nullopt : posted_id(rest.substr(cut + 1));
        if (!plan || !emp)
            throw UserError("The credit grid came back damaged. Open Certified payroll again and "
                            "type the credits once more.");
        // Only the company's plans in use and its active workers: a credit is never stored for
        // another company's plan or worker.
        if (!plan_ids.count(*plan) || !emp_ids.count(*emp))
            throw UserError("A plan or worker of the credit grid is no longer there. Open "
                            "Certified payroll again and type the credits once more.");
        try {
            // Called only to see whether the text can be read; the amount is dropped and the typed
            // text goes into the grid for `set_credits`.
            certpay::read_money(value, certpay::HOURLY_CREDIT);
        } catch (const certpay::CertError& e) {
            refused.why[name] = e.what();
        }
        // A refused cell is added too, so the result may be stored only when `refused.why` is
        // empty, as `index` checks.
        grid.push_back({*plan, *emp, value});
    }
    return grid;
}

// The box a refused job or plan belongs beside: the first required one left blank.
void place_refusal(Refused& r, const std::string& sentence) {
    // Cleans the text with the given length limit before testing it, and treats a field that was
    // not posted as blank.
    auto blank = [&](const char* name, std::size_t chars) {
        const auto it = r.typed.find(name);
        return certpay::clean(it == r.typed.end() ? "" : it->second, chars).empty();
    };
    // At most one box is marked, name before wage determination. When neither is blank, or the
    // refusal came from the credit grid, no box is added and the sentence appears only in the
    // flashed message.
    if (r.form == "job") {
        if (blank("name", certpay::PROJECT_FIELD_CHARS))
            r.why["name"] = sentence;
        else if (blank("wage_det", certpay::PROJECT_FIELD_CHARS))
            r.why["wage_det"] = sentence;
    } else if (r.form == "plan" && blank("plan_name", certpay::PLAN_NAME_CHARS)) {
        r.why["plan_name"] = sentence;
    }
}

// Runs the gate, then sends a post down one of three paths by its `action`. A successful save
// answers with a redirect, so reloading the result does not post again; a refusal renders the page
// directly, because `refused` lives only as long as this request.
web::Response index(web::Request& rq) {
    if (auto away = feature_gate(rq))
        return *away;
    if (rq.method != "POST")
        return list_page(rq, nullptr);

    db::Connection& conn = *rq.g.conn;
    const std::int64_t co = rq.g.company->integer("id");
    const auto& posted = rq.form();
    const std::string action = posted.get_or("action");
    Refused refused;
    refused.typed = first_values(posted);
    // Filled in before the `try`, so the handler below knows the form wherever the throw came
    // from. Any action other than "plan" or "credits" is taken as a job, matching the fall-through
    // at the end of the `try`.
    refused.form = action == "plan" ? "plan" : action == "credits" ? "credits" : "job";
    try {
        if (action == "plan") {
            const std::string typed_id = posted.get_or("plan_id");
            std::optional<std::int64_t> plan_id;
            if (all_digits(typed_id)) {
                plan_id = posted_id(typed_id);
                // Recorded before the lookup and the save, so a refusal from either returns to the
                // form of the plan that was posted.
                refused.plan_id = plan_id;
                bool known = false;
                // Looks beyond the active plans, so an inactive one can still be saved. When
                // `posted_id` gives nothing for a string of digits, `known` stays false and the
                // post is refused instead of adding a new plan.
                for (const auto& p : certpay::plans(conn, co, /*active_only=*/false))
                    known = known || (plan_id && p.id == *plan_id);
                if (!known)
                    throw UserError("That plan is not one of this company's. Open Certified "
                                    "payroll again and pick the plan.");
            }
            const std::string back = rq.url_for("certpay.index") + "#cp-plans";
            // A new plan and the form's claim are one write: the form posted again adds no
            // second plan.
            db::Transaction tx(conn);
            // Only a new plan needs the claim: saving a stored plan twice writes to the same row.
            // This return comes before `commit`, so nothing from this transaction is committed.
            if (!plan_id && !form_once::claim(rq, "cp_plan")) {
                rq.flash(form_once::again("plan"), "info");
                return web::redirect(back);
            }
            certpay::save_plan(conn, co, posted.get_or("plan_name"), posted.get_or("plan_kind"),
                               posted.get_or("plan_no"), posted.get_or("plan_funded") == "1",
                               plan_id);
            tx.commit();
            rq.flash("Fringe benefit plan saved.", "success");
            return web::redirect(back);
        }
        if (action == "credits") {
            const auto grid = read_grid(rq, refused);
            // Unreadable amounts do not stop `read_grid`, so one post can report all of them
            // together; a damaged name or an unknown id throws instead and goes to the handler
            // below.
            if (refused.why.empty()) {
                // Every box was read; all of them are stored or, should the database refuse
                // one, none.
                certpay::set_credits(conn, grid);
                rq.flash("Hourly credits saved.", "success");
                return web::redirect(rq.url_for("certpay.index") + "#cp-credits");
            }
            // Nothing is stored while any box is refused; each sentence is said once.
            std::set<std::string> said;
            for (const auto& [name, why] : refused.why)
                if (said.insert(why).second)
                    rq.flash(why + " Nothing in the grid was saved.", "error");
            return list_page(rq, &refused);
        }
        // The claim and the new job share this transaction. When `save_project` refuses the
        // fields, the throw skips `commit`, so no claim is committed for a job that was not
        // stored.
        db::Transaction tx(conn);
        if (!form_once::claim(rq, "cp_project")) {
            rq.flash(form_once::again("job"), "info");
            return web::redirect(rq.url_for("certpay.index"));
        }
        // Called without a job id, this adds a job; the job page passes one to change an existing
        // job. The id returned leads straight to the new job's page.
        const std::int64_t pid = certpay::save_project(conn, co, refused.typed);
        tx.commit();
        rq.flash("Job added. Now add its classifications from the wage determination.", "success");
        return web::redirect(rq.url_for("certpay.project", {{"pid", pid}}));
    } catch (const UserError& e) {
        // Must come before `list_page`, which reads the box sentences out of `refused`.
        place_refusal(refused, e.what());
        rq.flash(e.what(), "error");
        return list_page(rq, &refused);
    }
}

} // namespace

// One handler takes both methods, so the forms post back to the address that shows them.
void list_routes(web::Blueprint& bp) {
    bp.route("/", {"GET", "POST"}, "index", index);
}

void register_routes(web::Blueprint& bp) {
    list_routes(bp);
    job_routes(bp);
    week_routes(bp);
}

} // namespace tw::views::certified_views

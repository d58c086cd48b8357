/*
 * Finds out whether a company still has to enter pay from before this program, lists what is left
 * to do, and stores the yes or no answer behind it. prior_prompt decides whether to ask and who is
 * missing, and prior_steps_for builds the four-step card on top of that list. Both take
 * connection, company and date as arguments; prior_steps and prior_recon_notice fetch these from
 * the request and turn a failure into null. paid_before writes the paid_before_app column that the
 * others read, so its answer decides what they show next.
 */
#include "views/main/prior.hpp"

#include <fmt/format.h>

#include <chrono>
#include <set>

#include "core/log.hpp"
#include "core/text.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/recon.hpp"
#include "output/made_forms_watch.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/main/main.hpp"
#include "views/shared/leave_left.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// Old-program checks kept as past payrolls are runs of this type; they are never program
// payrolls. An empty or missing type is a regular payroll.
constexpr const char* PROGRAM_RUN = "COALESCE(NULLIF(run_type, ''), 'regular') <> 'imported'";

struct YearDay {
    int year = 0;
    unsigned month = 0, day = 0;
};
YearDay parts(dates::Date d) {
    const std::chrono::year_month_day ymd(d);
    return {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())};
}

// A missing or empty flag counts as zero, so such a company is treated as a real one.
bool is_demo(const db::Row& company) {
    return db::number_or_zero(company, "is_demo") != 0;
}

// Has three states: empty means not answered yet, otherwise "yes" or "no" as paid_before stores
// it.
std::string answer_of(const db::Row& company) {
    return db::column_text(company, "paid_before_app");
}

std::string full_name(const db::Row& e) {
    return db::column_text(e, "first_name") + " " + db::column_text(e, "last_name");
}

json link_json(const std::string& label, const std::string& href) {
    return {{"label", label}, {"href", href}};
}

} // namespace

// Gives back either the question or the list of missing people, not both: with no answer the list
// is empty, and with an answer the question is not asked.
PriorPrompt prior_prompt(db::Connection& conn, const db::Row& company, dates::Date today) {
    const YearDay t = parts(today);
    if (is_demo(company))
        return {};
    const std::int64_t cid = company.integer("id");
    const std::string answer = answer_of(company);
    // The question waits in the first half of January, and a payroll of the program paid by
    // then settles it, as New payroll's does; once answered Yes, who is still missing is listed
    // then too, as the steps beside it count them.
    if (answer.empty())
        return {!(t.month == 1 && t.day <= 15) && !prior::question_settled(conn, cid, t.year), {}};
    if (!prior::answer_asks_for(conn, company, t.year, today))
        return {};
    PriorPrompt p;
    // Someone is missing if active, hired before today, and without either source of earlier pay
    // for the year: a prior_wages row, or a line in a final imported payroll paid within it. An
    // imported payroll that isn't final doesn't count. Dates are compared as ISO text, whose order
    // is the calendar order.
    p.missing = conn.query(
        "SELECT e.id, e.first_name, e.last_name FROM employees e WHERE e.company_id = ? AND "
        "e.active = 1 AND e.hire_date < ? "
        "AND NOT EXISTS (SELECT 1 FROM prior_wages w WHERE w.employee_id = e.id AND w.year = ?) "
        "AND NOT EXISTS (SELECT 1 FROM pay_lines l JOIN payroll_runs r ON r.id = l.run_id "
        "WHERE l.employee_id = e.id AND r.run_type = 'imported' AND r.status = 'final' AND "
        "r.pay_date >= ? AND r.pay_date <= ?) "
        "ORDER BY e.last_name, e.first_name",
        {cid, dates::iso(today), std::int64_t(t.year), fmt::format("{:04d}-01-01", t.year),
         fmt::format("{:04d}-12-31", t.year)});
    return p;
}

// Null means no card: for a demo company, an answer other than "yes", a year that needs no earlier
// pay, or when all four steps are done. Links come from the caller's maker, so no request is
// needed here.
json prior_steps_for(db::Connection& conn, const db::Row& company, dates::Date today,
                     const LinkMaker& link) {
    if (is_demo(company) || answer_of(company) != "yes")
        return nullptr;
    const int y = parts(today).year;
    const std::int64_t cid = company.integer("id");
    if (!prior::answer_asks_for(conn, company, y, today))
        return nullptr;

    // Uses the same list as the prompt, so the card and the prompt name the same people. The
    // answer is "yes" here, so the early return for an unanswered question doesn't apply.
    const db::Rows missing = prior_prompt(conn, company, today).missing;
    const bool have = prior::has_any(conn, cid, y, true);

    // Collects the quarters that have earlier pay from both sources, typed rows and imported
    // payrolls. Being a set, it holds a quarter found in both just once.
    std::set<int> quarters;
    for (const auto& row : conn.query("SELECT DISTINCT quarter FROM prior_wages WHERE "
                                      "company_id = ? AND year = ?",
                                      {cid, std::int64_t(y)}))
        quarters.insert(static_cast<int>(row.integer("quarter")));
    for (int q = 1; q <= 4; ++q)
        if (imported::quarter_has(conn, cid, y, q))
            quarters.insert(q);
    const auto saved = prior::quarters(conn, cid);
    const std::string mmode = prior::mi_mode(company);
    // One key for each period of the year: 12 in month mode, 4 in any other.
    std::vector<std::string> keys;
    for (int m = 1; m <= (mmode == "month" ? 12 : 4); ++m)
        keys.push_back(prior::mi_key(y, m, mmode));
    // Deposits are done when each quarter with earlier pay has a saved entry. With pay in quarters
    // 1 and 2 and only quarter 1 saved, the step stays open. With no quarters at all it also stays
    // open, as there is no pay yet for deposits to belong to.
    bool dep_done = !quarters.empty();
    for (int q : quarters)
        if (!saved.count({y, q}))
            dep_done = false;
    // Michigan payments are looked at only once the quarters pass, and any period still missing
    // opens the step again.
    if (dep_done)
        dep_done = prior::mi_paid_missing(conn, company, keys).empty();

    const std::string today_iso = dates::iso(today);
    const std::optional<db::Row> company_opt(company);
    db::Rows leave_due;
    // Looks at every active employee, not just those with missing pay. One open question, sick or
    // vacation, is enough to be listed, and then only once.
    for (const auto& emp : conn.query("SELECT * FROM employees WHERE company_id = ? AND active = 1 "
                                      "ORDER BY last_name, first_name",
                                      {cid}))
        if (leave_left::sick_left_prompt(conn, company_opt, emp, today_iso) ||
            !leave_left::vac_left_prompt(conn, emp, today_iso).empty())
            leave_due.push_back(emp);

    json steps = json::array();
    auto add = [&](int n, const char* id, bool done, const char* text, json links,
                   std::string detail) {
        // A page not there yet is left out rather than linked to nothing.
        json kept = json::array();
        for (auto& l : links)
            if (!l["href"].get<std::string>().empty())
                kept.push_back(std::move(l));
        steps.push_back({{"n", n},
                         {"id", id},
                         {"done", done},
                         {"text", text},
                         {"links", std::move(kept)},
                         {"detail", std::move(detail)}});
    };

    // 1: the pay itself.
    json pay_links = json::array({link_json("Upload earlier pay from a file",
                                            link("employees.prior_import", json::object()))});
    // Stays empty when nobody is missing. Otherwise the link goes to the first person on the list
    // and at most six are named: with 8 missing, the other 2 are given as a number.
    std::string pay_detail;
    if (!missing.empty()) {
        const auto& first = missing.front();
        pay_links.push_back(
            link_json(fmt::format("Type it for {}", full_name(first)),
                      link("employees.prior_pay", {{"emp_id", first.integer("id")}})));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < missing.size() && i < 6; ++i)
            names.push_back(full_name(missing[i]));
        pay_detail = fmt::format("Still missing for: {}.", text::join(names, ", "));
        if (missing.size() > 6)
            pay_detail += fmt::format(" and {} more", missing.size() - 6);
    }
    // An empty list isn't enough: it is also empty when no active employee was hired before today.
    // Some earlier pay must be on record as well.
    const bool pay_done = have && missing.empty();
    add(1, "pay", pay_done, "Upload the old payroll file, or type each person's pay.",
        std::move(pay_links), pay_detail);

    // 2: the deposits.
    add(2, "deposits", dep_done,
        "Type the tax deposits already made (941, 940 and Michigan), by quarter.",
        json::array({link_json("Company totals and deposits",
                               link("employees.prior_company", json::object()))}),
        dep_done ? "" : "The uploaded file doesn't fill these in.");

    // 3: the check against the old 941s.
    add(3, "check", prior::recon_confirmed(conn, cid, y, today),
        "Check the totals against your old 941s.",
        json::array({link_json("Check earlier pay", link("employees.prior_check", {{"year", y}}))}),
        "");

    // 4: the leave still left.
    json leave_links = json::array();
    for (std::size_t i = 0; i < leave_due.size() && i < 6; ++i) {
        const std::string href =
            link("employees.edit_employee", {{"emp_id", leave_due[i].integer("id")}});
        // An empty address has to stay empty. With "#leave" added it would no longer look empty to
        // add, which would then keep a link to a page that doesn't exist.
        leave_links.push_back(
            link_json(full_name(leave_due[i]), href.empty() ? "" : href + "#leave"));
    }
    add(4, "leave", leave_due.empty(),
        "Enter the sick and vacation time still left for each employee.", std::move(leave_links),
        leave_due.empty()
            ? ""
            : "Skipping sick time can make the first paycheck give this year's sick hours again.");

    bool all_done = true;
    for (const auto& s : steps)
        all_done = all_done && s["done"].get<bool>();
    if (all_done)
        return nullptr; // the work is complete: the card goes by itself

    // Asks whether a final payroll of this program was already paid this year. The card warns
    // about it only while the pay step is open, since those paychecks were worked out without all
    // the earlier pay.
    const bool finished =
        conn.query_one(fmt::format("SELECT 1 FROM payroll_runs WHERE company_id = ? AND status = "
                                   "'final' AND {} AND pay_date >= ? AND pay_date <= ? LIMIT 1",
                                   PROGRAM_RUN),
                       {cid, fmt::format("{:04d}-01-01", y), fmt::format("{:04d}-12-31", y)})
            .has_value();
    return {{"year", y}, {"steps", std::move(steps)}, {"warn_finished", finished && !pay_done}};
}

// ---- what every page may ask of the current request ----

namespace {

// The request's connection, company and date, or nothing outside a request with them. The date
// is the one every page takes, the company's day, so the notice and the page it leads to agree
// on the year.
struct Current {
    // The pointers lead into the request and own nothing, so a Current must not be kept longer
    // than the request it came from.
    db::Connection* conn = nullptr;
    const db::Row* company = nullptr;
    dates::Date today{};
    web::Request* rq = nullptr;
};
std::optional<Current> current(web::Request& request) {
    web::Request* rq = &request;
    if (!rq->g.conn || !rq->g.company)
        return std::nullopt;
    return Current{rq->g.conn.get(), &*rq->g.company, today_of(*rq), rq};
}

} // namespace

// Holds the request by reference, so the maker may be used only while that request lives. An
// endpoint the router doesn't have gives an empty address, which prior_steps_for leaves out of the
// card.
LinkMaker page_links(web::Request& rq) {
    return [&rq](const std::string& endpoint, const json& values) {
        return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint, values) : std::string();
    };
}

json prior_steps(web::Request& rq) {
    try {
        const auto c = current(rq);
        if (!c)
            return nullptr;
        return prior_steps_for(*c->conn, *c->company, c->today, page_links(*c->rq));
    } catch (...) {
        // The card never breaks the page that shows it.
        tw::log_ignored("Working out the steps for pay before this program");
        return nullptr;
    }
}

// Null stands for no notice, whether the request has no company, nothing is due, or the work
// failed. A failure is logged and the page goes on without the reminder.
json prior_recon_notice(web::Request& rq) {
    try {
        const auto c = current(rq);
        if (!c)
            return nullptr;
        const auto n = prior::recon_notice(*c->conn, *c->company, c->today);
        if (!n)
            return nullptr;
        return {{"year", n->year},
                {"prominent", n->prominent},
                {"first_done", n->first_done},
                {"changed", n->changed},
                {"has_rows", n->has_rows}};
    } catch (...) {
        tw::log_ignored("Working out the reminder to check earlier pay");
        return nullptr;
    }
}

namespace {
const madeforms::Action ANSWER_PAID_BEFORE{"changing this answer", "Not changed", "change it",
                                           "Save company settings", "Save anyway"};
} // namespace

// Saves the answer if the forms already made allow it, then picks the next page. An answer other
// than "yes" or "no" writes nothing and shows no message, but the redirect still follows.
web::Response paid_before(web::Request& rq) {
    if (!rq.g.conn || !rq.g.company)
        return web::redirect(rq.url_for("main.companies"));
    const auto& f = rq.form();
    const std::string answer = f.get_or("answer");
    // The answer says which quarters' returns are this program's: once one of them was made or
    // marked filed, the answer is changed in Company Setup, whose save asks about them first.
    std::optional<madeforms::Question> asked;
    if (answer == "yes" || answer == "no") {
        db::Transaction tx(*rq.g.conn);
        // Must be created before the UPDATE, as changed() is asked afterwards what the new answer
        // did to the forms. The order of these three steps is what makes the comparison work. If
        // the request's date can't be read, the local day is used.
        madeforms::Watch watch(*rq.g.conn, rq.g.company->integer("id"),
                               dates::read_date(rq.g.today).value_or(dates::local_today()));
        tx.execute("UPDATE companies SET paid_before_app = ? WHERE id = ?",
                   {answer, rq.g.company->integer("id")});
        asked = madeforms::question(ANSWER_PAID_BEFORE, watch.changed());
        if (!asked)
            tx.commit(); // else the destructor takes the answer back
    }
    // Stands outside the block above, so the transaction has already been committed or rolled back
    // when the message is made.
    if (asked) {
        rq.flash("Not changed: " + asked->said +
                     " To change the answer all the same, change it in Company Setup > 4. Taxes, "
                     "whose save asks about these forms.",
                 "error");
    } else if (answer == "yes" || answer == "no") {
        rq.flash(answer == "yes"
                     ? "OK. Before your first payroll, enter the earlier pay: click Upload earlier "
                       "pay from a file to read it from your old payroll program's file (CSV, "
                       "Excel or a dBase .DBF), or type it on each employee's Pay before "
                       "Tallyworth page (listed on the Dashboard)."
                     : "OK: Tallyworth has all of this year's pay. You can change this in Company "
                       "Setup > 4. Taxes.",
                 "success");
    }
    // Tested before the upload page, so someone who answered from New payroll goes back there,
    // even after a "yes".
    if (f.get_or("back") == "new_run" && rq.app.router.has_endpoint("runs.new_run")) {
        json keep = json::object();
        const std::string ps = f.get_or("ps"), pe = f.get_or("pe"), pd = f.get_or("pd");
        // The three dates go back together or not at all: with ps and pe filled and pd empty, none
        // is kept. The group below doesn't depend on them.
        if (!ps.empty() && !pe.empty() && !pd.empty()) {
            keep["ps"] = ps;
            keep["pe"] = pe;
            keep["pd"] = pd;
        }
        if (const std::string group = f.get_or("group"); !group.empty())
            keep["group"] = group;
        return web::redirect(rq.url_for("runs.new_run", keep));
    }
    if (answer == "yes" && rq.app.router.has_endpoint("employees.prior_import"))
        return web::redirect(rq.url_for("employees.prior_import"));
    return web::redirect(rq.url_for("main.dashboard"));
}

} // namespace tw::views::main

// Reports > For your accountant > Account names (/accountant/accounts): the company's own name
// for each of the 22 accounts its journal entries post to, beside what the account holds and
// its default name. A save records each name that changed in the change history.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "output/accountant/accounts.hpp"
#include "store/audit.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "views/accountant/accountant.hpp"
#include "views/shared/pages.hpp"
#include "web/frame_hooks.hpp"

namespace tw::views::accountant_views {

namespace {

constexpr const char* SAVED = "Account names saved.";
constexpr const char* HISTORY_NOTE = "Accountant's account names";

// The names as the change history compares them: one field per account key.
db::Row names_row(const accountant::Names& names) {
    std::vector<std::string> columns;
    std::vector<db::Value> values;
    for (const auto& [key, name] : names.names) {
        columns.push_back(key);
        values.emplace_back(name);
    }
    return db::Row(std::make_shared<const std::vector<std::string>>(std::move(columns)),
                   std::move(values));
}

audit::Fields names_fields(const accountant::Names& names) {
    audit::Fields out;
    for (const auto& [key, name] : names.names)
        out.emplace_back(key, db::Value(name));
    return out;
}

// One row per account in the order of its fields; after a refused save the boxes show what was
// typed, and the refused one says why beside it.
web::Response page(web::Request& rq, const web::MultiDict* typed,
                   const accountant::AccountNameError* refused) {
    const accountant::Names names = accountant::accounts(*rq.g.company);
    json rows = json::array();
    for (std::size_t i = 0; i < accountant::ACCOUNTS.size(); ++i) {
        const auto& a = accountant::ACCOUNTS[i];
        const std::string field = fmt::format("gl_{}", i);
        const bool bad = refused && refused->field == field;
        rows.push_back({{"field", field},
                        {"key", a.key},
                        {"label", a.label},
                        {"default_name", a.default_name},
                        {"name", typed ? typed->get_or(field) : names.at(a.key)},
                        {"invalid", bad},
                        {"error", bad ? std::string(refused->what()) : std::string()}});
    }
    json view = {{"title", "Accountant's account names"},
                 {"company_name", rq.g.company->text("name")},
                 {"save_url", rq.url_for("acct.accounts_page")},
                 {"max_name", accountant::MAX_NAME},
                 {"rows", rows}};
    if (rq.app.router.has_endpoint("acct.index"))
        view["accountant_url"] = rq.url_for("acct.index");
    if (rq.app.router.has_endpoint("main.company_settings"))
        view["company_url"] = rq.url_for("main.company_settings");
    return rq.render("accountant_accounts.html", view);
}

web::Response accounts_page(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    if (rq.method != "POST")
        return page(rq, nullptr, nullptr);
    db::Connection& conn = *rq.g.conn;
    const std::int64_t cid = rq.g.company->integer("id");
    const web::MultiDict& form = rq.form();
    try {
        // The names and their history are one change: both are kept, or neither. The names
        // replaced are read under the write lock, so a save made a moment before in another
        // window is what the history says was changed.
        db::Transaction tx(conn);
        const auto current = db::get_company(conn, cid);
        if (!current)
            throw UserError("The company was not found. Choose it again" +
                            web::where_to_choose_company(rq) + ".");
        const accountant::Names before = accountant::accounts(*current);
        accountant::save_accounts(tx, cid, form.items());
        const db::Row saved = db::get_company(conn, cid).value_or(*current);
        audit::log_changes(conn, "company", cid, names_row(before),
                           names_fields(accountant::accounts(saved)),
                           {.company_id = cid, .default_kind = "company", .note = HISTORY_NOTE});
        tx.commit();
    } catch (const accountant::AccountNameError& e) {
        rq.flash(e.what(), "error");
        return page(rq, &form, &e);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("acct.accounts_page"));
    }
    rq.flash(SAVED, "success");
    return web::redirect(rq.url_for("acct.accounts_page"));
}

} // namespace

void register_account_routes(web::Blueprint& bp) {
    bp.route("/accounts", {"GET", "POST"}, "accounts_page", accounts_page);
}

} // namespace tw::views::accountant_views

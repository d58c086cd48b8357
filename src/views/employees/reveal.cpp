#include "views/employees/reveal.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "store/fieldcrypt.hpp"
#include "views/employees/employees.hpp"

namespace tw::views::employees_reveal {

namespace {

using json = nlohmann::ordered_json;

// One full value: recorded first, and never kept by the browser. A showing whose history row
// can't be written is not made.
web::Response reveal(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const db::Row emp = employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    const auto& form = rq.form();
    const std::string what = form.get_or("what");
    json answer = {{"ok", false}};
    try {
        if (what == "ssn") {
            const std::string ssn = emp.text("ssn");
            // a value that didn't open is a token, not a number: nothing to show
            if (!ssn.empty() && !fieldcrypt::is_sealed(ssn)) {
                fieldcrypt::reveal(conn, company_id, emp_id, "ssn", "", "employee", emp_id);
                answer = {{"ok", true}, {"ssn", ssn}};
            }
        } else if (what == "bank" && scan::all_digits(form.get_or("bank_id"))) {
            // an id too long for a number is nobody's account
            const auto bank_id = numbers::read_id(text::strip(form.get_or("bank_id")));
            std::optional<db::Row> row;
            if (bank_id)
                row = conn.query_one("SELECT id, routing, account FROM bank_accounts WHERE id = ? "
                                     "AND employee_id = ?",
                                     {*bank_id, emp_id});
            if (!row)
                throw web::HttpError(404);
            const std::string routing = row->text("routing"), account = row->text("account");
            if (!fieldcrypt::is_sealed(routing) && !fieldcrypt::is_sealed(account)) {
                fieldcrypt::reveal(conn, company_id, emp_id, "account", "", "bank_account",
                                   *bank_id);
                answer = {{"ok", true}, {"routing", routing}, {"account", account}};
            }
        }
    } catch (const web::HttpError&) {
        throw;
    } catch (const std::exception&) {
        log_ignored("Recording that a full number was shown");
        answer = {{"ok", false}};
    }
    web::Response r = web::json_response(answer);
    r.set_header("Cache-Control", "no-store");
    return r;
}

} // namespace

void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/reveal", {"POST"}, "reveal", reveal);
}

} // namespace tw::views::employees_reveal

#include "views/employees/docs.hpp"

#include "output/forms/residence_statement.hpp"
#include "output/forms/time_bank_form.hpp"
#include "store/fieldcrypt.hpp"
#include "views/employees/cpfamily.hpp"
#include "views/employees/pdf.hpp"
#include "views/employees/timebank.hpp"
#include "views/shared/pages.hpp"
#include "web/rows.hpp"

namespace tw::views::employees_docs {

namespace {

using json = nlohmann::ordered_json;

// The employee of the current company with every column (the SSN opened), or 404.
json employee_of(web::Request& rq, std::int64_t emp_id) {
    auto row = rq.g.conn->query_one("SELECT * FROM employees WHERE id=? AND company_id=?",
                                    {emp_id, rq.g.company->integer("id")});
    if (!row)
        throw web::HttpError(404);
    return web::row_to_json(*row);
}

std::string file_name(const std::string& what, const json& emp) {
    auto part = [&](const char* k) {
        return emp.contains(k) && emp[k].is_string()
                   ? employees::forms::file_part(emp[k].get<std::string>())
                   : std::string();
    };
    return "\"" + what + " - " + part("first_name") + " " + part("last_name") + ".pdf\"";
}

web::Response time_bank_form(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const json emp = employee_of(rq, rq.arg_int("emp_id"));
    const json company = web::row_to_json(*rq.g.company);
    return pdf_response(tw::forms::time_bank_form(company, emp), file_name("Time bank form", emp));
}

// A GET prints the SSN masked. The full number is printed only for a POST (which carries the
// form token) asking for it, and that is written to the change history first.
web::Response nonres_statement(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    const std::int64_t emp_id = rq.arg_int("emp_id");
    const json emp = employee_of(rq, emp_id);
    const bool full = rq.method == "POST" && rq.form().get_or("full_ssn") == "1";
    if (full)
        fieldcrypt::reveal(*rq.g.conn, rq.g.company->integer("id"), emp_id, "ssn", "", "employee",
                           emp_id);
    auto res = pdf_response(tw::forms::nonres_statement(web::row_to_json(*rq.g.company), emp, full),
                            file_name("Statement of residence", emp));
    if (full)
        res.set_header("Cache-Control", "no-store");
    return res;
}

} // namespace

void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx) {
    const json rec = web::row_to_json(emp);
    // Only the forms' addresses come from the stored row: the fields of these groups are already
    // in the page's context from what the page shows, which after a refused save is what was
    // typed. Drawn again from the stored row, they would quietly put the stored values back.
    const std::pair<json, const char*> cards[] = {
        {employees::timebank_context(rq, rec)["tb_form"], "form_url"},
        {employees::cpfamily_context(rq, rec)["cp_form"], "nonres_url"}};
    for (const auto& [card, url] : cards) {
        const char* key = url == std::string("form_url") ? "tb_form" : "cp_form";
        if (ctx.contains(key) && ctx[key].is_object())
            ctx[key][url] = card[url];
        else
            ctx[key] = card;
    }
}

void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/time-bank-form", {"GET"}, "time_bank_form", time_bank_form);
    bp.route("/<int:emp_id>/statement-of-residence", {"GET", "POST"}, "nonres_statement",
             nonres_statement);
}

} // namespace tw::views::employees_docs

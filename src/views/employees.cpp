/*
 * Reads an employee within the current company, figures the draft payrolls that include the
 * employee again, and leads back to the edit page. Drafts that fail are counted rather than
 * stopping the rest, and that count is what the warning sentence is made from.
 */
#include "views/employees.hpp"

#include <string>

#include "core/log.hpp"
#include "engine/run_compute.hpp"

namespace tw::views::employees {

db::Row get_emp(web::Request& rq, std::int64_t emp_id) {
    if (!rq.g.conn || !rq.g.company)
        throw web::HttpError(404);
    auto row = rq.g.conn->query_one("SELECT * FROM employees WHERE id = ? AND company_id = ?",
                                    {emp_id, rq.g.company->integer("id")});
    // An employee of another company gets the same 404 as one that does not exist.
    if (!row)
        throw web::HttpError(404);
    return *row;
}

Recomputed recompute_drafts(db::Connection& conn, std::int64_t emp_id) {
    Recomputed out;
    // The join gives a row for each pay line, so DISTINCT keeps a draft from being figured twice.
    const auto runs = conn.query("SELECT DISTINCT r.id FROM payroll_runs r "
                                 "JOIN pay_lines l ON l.run_id = r.id "
                                 "WHERE r.status = 'draft' AND l.employee_id = ? ORDER BY r.id",
                                 {emp_id});
    for (const auto& r : runs) {
        ++out.found;
        try {
            engine::compute_run(conn, r.integer("id"));
        } catch (const std::runtime_error& e) {
            // The draft stays as it was; the caller tells the user some drafts weren't figured.
            ++out.failed;
            log_ignored("Figuring draft payroll " + std::to_string(r.integer("id")) + " again");
        }
    }
    return out;
}

std::string unfigured_warning(int failed) {
    // No failures means an empty text, so the caller can test it before showing anything.
    if (failed <= 0)
        return "";
    const bool one = failed == 1;
    return std::to_string(failed) + " draft payroll" + (one ? "" : "s") +
           " could not be figured again. Open " + (one ? "it" : "them") +
           " and press Calculate to see why.";
}

// The fragment is appended as it is and must bring its own "#".
web::Response back_to_card(web::Request& rq, std::int64_t emp_id, std::string_view fragment) {
    return web::redirect(rq.url_for("employees.edit_employee", {{"emp_id", emp_id}}) +
                         std::string(fragment));
}

void register_routes(web::Blueprint&) {}

} // namespace tw::views::employees

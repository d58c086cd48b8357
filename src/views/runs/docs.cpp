/*
 * Serves the documents of one payroll: register, cash needed, pay stubs, checks and the
 * checkwriting slip. Each handler first loads the payroll or ends in a 404, and then reads the
 * query for a format or a choice of lines or checks. Cash needed, checks and the slip also stop at
 * imported_block, whose answer goes back in place of the document; the register and stubs are
 * given without that test. The figures and pages are made by the report and document services, so
 * what is decided here is mainly which one to call and the name the file gets.
 */
#include "views/runs/docs.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/product.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "output/acctsend/documents.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/payroll/documents.hpp"
#include "output/pdf/report_pdf.hpp"
#include "output/reports/register.hpp"
#include "store/setting_keys.hpp"
#include "views/runs/list.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/acctsend_buttons.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/report_page.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;

// Throwing ends the request, so the handlers can use the result without testing it.
LoadedRun loaded_or_404(web::Request& rq) {
    auto loaded = load_run(rq, rq.arg_int("run_id"));
    if (!loaded)
        throw web::HttpError(404);
    return *loaded;
}

// A query value read as a whole number; anything else is none.
std::optional<std::int64_t> whole(const std::string& raw) {
    return numbers::read_typed_whole(raw, true);
}

// The payroll number keeps files of different payrolls apart: register, 12 and pdf give
// "register_run12.pdf".
std::string file_name(const char* stem, std::int64_t run_id, const char* ext) {
    return std::string(stem) + "_run" + std::to_string(run_id) + "." + ext;
}

// The style the program's date setting gives the dates a report PDF prints.
pdf::DateStyle report_dates(web::Request& rq) {
    return pdf::date_style(db::get_setting(*rq.g.conn, setting_keys::DATE_FORMAT));
}

// One report feeds every format, so the page, PDF, CSV and Excel file show the same figures. A
// format that isn't known falls through to the page.
web::Response register_(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    auto& conn = *rq.g.conn;
    const std::int64_t run_id = loaded.run.integer("id");
    // built before the format is looked at, for every answer
    const json rep = reports::to_json(reports::payroll_register(conn, loaded.company, run_id));
    const std::string format = rq.args.get_or("format");
    // Both words give the same PDF; the last argument, true only for pdf, is what sets the two
    // answers apart.
    if (format == "pdf" || format == "pdfsave")
        return pdf_response(pdf::render_report(rep, program_name(rq), report_dates(rq)),
                            file_name("register", run_id, "pdf"), format == "pdf");
    if (format == "csv")
        return report_csv(rep, file_name("register", run_id, "csv"));
    if (format == "xlsx")
        return report_xlsx(rep, file_name("register", run_id, "xlsx"));

    // Null means no documents to send, and stays so unless the payroll is final. The dialog and
    // has_acct_docs below follow from it.
    json acct_docs = nullptr;
    // The status is read again after the report is built instead of being taken from the row
    // loaded at the start. A payroll no longer found is treated as not final.
    const auto again = engine::get_run(conn, run_id);
    if (again && again->text("status") == "final") {
        acct_docs = json::array();
        // Each entry holds the label, the format word put in the address and the icon. The CSV
        // shares the Excel icon, so the last two can differ.
        const std::vector<std::tuple<const char*, const char*, const char*>> docs = {
            {"the PDF", "pdf", "pdf"},
            {"the Excel file", "xlsx", "excel"},
            {"the CSV", "csv", "excel"}};
        for (const auto& [label, fmt, icon] : docs) {
            // The link and the send button get the same address, so the document sent is the one
            // the link opens.
            const std::string href =
                rq.url_for("runs.register", {{"run_id", run_id}, {"format", fmt}});
            acct_docs.push_back(
                {{"label", label},
                 {"href", href},
                 {"icon", icon},
                 {"send", acctsend_views::send_button(rq, "runs.register", href,
                                                      acctsend::format_word(fmt))}});
        }
    }
    json view = {
        {"rep", rep},
        {"kind", nullptr},
        {"args", json::object()},
        {"acct_docs", acct_docs},
        {"has_acct_docs", !acct_docs.is_null()},
        {"acct_dialog", acct_docs.is_null() ? json(nullptr) : acctsend_views::send_dialog(rq)},
        {"sections", report_sections(rep)},
        {"back_href", rq.url_for("runs.edit_run", {{"run_id", run_id}})}};
    return rq.render("report.html", view);
}

web::Response cash_needed(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    if (auto refused = imported_block(rq, loaded.run))
        return *refused;
    const std::int64_t run_id = loaded.run.integer("id");
    const json rep = cash_needed_report(*rq.g.conn, loaded.company, loaded.run);
    // Excel has to be asked for; any other format, or none, gives the PDF.
    if (rq.args.get_or("format") == "xlsx")
        return report_xlsx(rep, file_name("cash_needed", run_id, "xlsx"));
    return pdf_response(pdf::render_report(rep, program_name(rq), report_dates(rq)),
                        file_name("cash_needed", run_id, "pdf"));
}

// The style the program's date setting gives printed dates.
pdf::DateStyle printed_dates(db::Connection& conn) {
    return pdf::date_style(db::get_setting(conn, setting_keys::DATE_FORMAT));
}

web::Response stubs(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    const std::int64_t run_id = loaded.run.integer("id");
    // A line value that isn't a whole number is dropped, not refused: line=abc gives the same call
    // as no line at all.
    std::optional<std::int64_t> line;
    if (auto raw = rq.args.get("line"))
        line = whole(*raw);
    return pdf_response(services::run_stubs_pdf(*rq.g.conn, loaded.company, run_id, line,
                                                printed_dates(*rq.g.conn)),
                        file_name("paystubs", run_id, "pdf"));
}

web::Response checks_pdf(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    if (auto refused = imported_block(rq, loaded.run))
        return *refused;
    const std::int64_t run_id = loaded.run.integer("id");
    // The value may be repeated, one for each check wanted. Those that can't be read are skipped:
    // check=5 and check=x together leave just 5.
    std::vector<std::int64_t> ids;
    for (const auto& raw : rq.args.getlist("check"))
        if (auto id = whole(raw))
            ids.push_back(*id);
    std::optional<std::vector<std::int64_t>> chosen;
    if (!ids.empty())
        chosen = ids;
    try {
        // The flag and the list always say opposite things: with check=5 the call gets false and a
        // list holding 5, with no readable value it gets true and no list. If every value given is
        // unreadable, it is therefore the same as naming none.
        return pdf_response(services::run_checks_pdf(*rq.g.conn, loaded.company, run_id,
                                                     ids.empty(), chosen,
                                                     printed_dates(*rq.g.conn)),
                            file_name("checks", run_id, "pdf"));
    } catch (const UserError& e) {
        // checks the bank would turn away are not printed: the payroll page says why
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("runs.edit_run", {{"run_id", run_id}}) + "#payments");
    }
}

web::Response checkwriting_slip(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    if (auto refused = imported_block(rq, loaded.run))
        return *refused;
    const std::int64_t run_id = loaded.run.integer("id");
    return pdf_response(
        services::checkwriting_slip(*rq.g.conn, loaded.company, run_id, printed_dates(*rq.g.conn)),
        file_name("checkwriting_slip", run_id, "pdf"));
}

} // namespace

// Stands outside the unnamed namespace so that other code can build the same report. It takes rows
// already loaded and makes no imported_block test, which is left to the caller as in cash_needed.
json cash_needed_report(db::Connection& conn, const db::Row& company, const db::Row& run) {
    return reports::to_json(cashneed::report(conn, company, run));
}

// `register` is a reserved word in C++, hence the underscore on the function; the endpoint keeps
// the plain name, and that is the one addresses are built from.
void register_docs_routes(web::Blueprint& bp) {
    bp.route("/<int:run_id>/stubs.pdf", {"GET"}, "stubs", stubs);
    bp.route("/<int:run_id>/register", {"GET"}, "register", register_);
    bp.route("/<int:run_id>/cash-needed", {"GET"}, "cash_needed", cash_needed);
    bp.route("/<int:run_id>/checks.pdf", {"GET"}, "checks_pdf", checks_pdf);
    bp.route("/<int:run_id>/checkwriting_slip.pdf", {"GET"}, "checkwriting_slip",
             checkwriting_slip);
}

} // namespace tw::views::runs

#include "views/runs/bank.hpp"

#include <cctype>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "output/ach/bank_files.hpp"
#include "output/payroll/funding.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"

namespace tw::views::runs {

namespace {

// The transfer file of a voided transfer is never handed out again: sending it as well as the
// transfer made in its place would move the money twice.
const char* const FILE_VOIDED =
    "This transfer file belongs to a voided transfer, so it is not downloaded: sending it to the "
    "bank would still move the money. Download the current transfer file from the payroll page "
    "instead.";

// A stored bank file that doesn't open would go out as an unreadable token, not a bank file.
const char* const FILE_LOCKED =
    "This bank file can't be opened with this database's key, so it was not downloaded. Make the "
    "file again instead.";

// A replaced file is never handed out again: uploading it beside its replacement would pay the
// deposits twice.
const char* const FILE_REPLACED =
    "This direct deposit file was replaced by a newer one, so it is not downloaded: sending both "
    "to the bank would pay the deposits twice. Download the current file instead.";

// A file of a voided payroll is never handed out again: the correction's files pay in its place.
const char* const FILE_SUPERSEDED =
    "This bank file belongs to a voided payroll, so it is not downloaded: sending it to the bank "
    "as well as the correction's file would pay everyone twice. Download the correction's file "
    "from its payroll page instead.";

// A tax payment file goes out once, when it is made on Tax Payments.
const char* const FILE_TAX =
    "Tax payment files are handed out only once, when they are made on Tax Payments, so this one "
    "is not downloaded again: a copy uploaded beside the first would pay the taxes twice.";

std::string register_page(web::Request& rq) {
    // the check register lists the bank files; the payroll list stands in where there is none
    return rq.app.router.has_endpoint("runs.checks") ? rq.url_for("runs.checks")
                                                     : rq.url_for("runs.list_runs");
}

web::Response ach_download(web::Request& rq) {
    if (!rq.g.conn || !rq.g.company)
        throw web::HttpError(404);
    auto file = rq.g.conn->query_one(std::string("SELECT id, run_id, kind, file_name, status, ") +
                                         services::SUPERSEDED_COLUMN +
                                         " FROM ach_files WHERE id=? AND company_id=?",
                                     {rq.arg_int("file_id"), rq.g.company->integer("id")});
    if (!file)
        throw web::HttpError(404);
    const bool tax = services::is_tax_file(file->text("kind"));
    const bool superseded = db::number_or_zero(*file, "superseded") != 0;
    const bool replaced = file->text("status") == "replaced";
    const bool voided =
        funding::file_voided(*rq.g.conn, rq.g.company->integer("id"), file->integer("id"));
    // The text is opened only for a file that may still go out.
    std::string content;
    if (!tax && !superseded && !replaced && !voided)
        content =
            rq.g.conn->query_one("SELECT content FROM ach_files WHERE id=?", {file->integer("id")})
                ->text("content");
    if (content.empty() || fieldcrypt::is_sealed(content)) {
        rq.flash(tax          ? FILE_TAX
                 : superseded ? FILE_SUPERSEDED
                 : replaced   ? FILE_REPLACED
                 : voided     ? FILE_VOIDED
                              : FILE_LOCKED,
                 "error");
        if (!tax && !file->is_null("run_id"))
            return web::redirect(
                rq.url_for("runs.edit_run", {{"run_id", file->integer("run_id")}}));
        return web::redirect(register_page(rq));
    }
    web::Response r;
    r.body = content;
    r.set_header("Content-Type", "text/plain; charset=utf-8");
    r.set_header("Content-Disposition", attachment_disposition(file->text("file_name")));
    r.set_header("Cache-Control", "no-store");
    return r;
}

web::Response prenote(web::Request& rq) {
    if (!rq.g.conn || !rq.g.company)
        throw web::HttpError(404);
    try {
        const auto made = services::generate_prenote(*rq.g.conn, *rq.g.company, std::nullopt,
                                                     rq.form().get_or("effective_date"));
        rq.flash("Test file made with " + text::counted(made.entries, "account") +
                     ". Download it below and upload it on your bank's website. When the bank has "
                     "accepted it, open each of those employees and click Mark prenote verified "
                     "(deposits "
                     "also start on their own 3 banking days after today); until then they get a "
                     "paper check.",
                 "success");
    } catch (const services::PrenoteDateRefused& e) {
        // Said beside the date box, which the register draws again holding what was typed.
        typed_form::keep(rq, KEPT_PRENOTE, {{"effective_date", rq.form().get_or("effective_date")}},
                         {e.what()}, {{"effective_date", e.what()}});
        rq.flash(typed_form::refused_boxes_sentence(1), "error");
        return web::redirect(register_page(rq) + "#prenote-date");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return web::redirect(register_page(rq));
}

} // namespace

void make_ach(web::Request& rq, const db::Row& run) {
    auto& conn = *rq.g.conn;
    const std::int64_t run_id = run.integer("id");
    const auto& form = rq.form();
    // runs of white space in the typed reason become single blanks
    std::string reason;
    bool gap = false;
    for (char ch : form.get_or("reason")) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            gap = !reason.empty();
            continue;
        }
        if (gap)
            reason += ' ';
        gap = false;
        reason += ch;
    }
    const auto made = services::generate_ach(conn, *rq.g.company, run_id, reason);
    if (made.remade) {
        payroll_history(conn, rq.g.company->integer("id"), run_id,
                        "Payroll #" + std::to_string(run_id) +
                            ": direct deposit file made again (" + made.file_name + "): " + reason);
    }
    rq.flash(fmt::format("Direct deposit file created: {} {}, {}.", made.entries,
                         made.entries == 1 ? "entry" : "entries",
                         money::dollars(made.total_credit)),
             "success");
    if (!made.replaced.empty())
        rq.flash(fmt::format(fmt::runtime(services::ACH_REPLACED), text::join(made.replaced, ", ")),
                 "warning");
    if (!made.warning.empty())
        rq.flash(made.warning, "warning");
}

void register_bank_routes(web::Blueprint& bp) {
    bp.route("/ach/<int:file_id>", {"GET"}, "ach_download", ach_download);
    bp.route("/prenote", {"POST"}, "prenote", prenote);
}

} // namespace tw::views::runs

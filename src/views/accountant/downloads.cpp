// The accountant page's posts: a journal file, the locked workbook or the whole package
// downloaded, the package e-mailed to the accountant, and the last export downloaded again.
// Every journal file, package and send is written down as an export before the file is given,
// so the next "only what changed" export holds only what is new since.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "output/accountant/accounts.hpp"
#include "output/accountant/changes.hpp"
#include "output/accountant/exports.hpp"
#include "output/accountant/journal.hpp"
#include "output/accountant/package.hpp"
#include "output/accountant/quickbooks.hpp"
#include "output/accountant/workbook.hpp"
#include "output/acctsend/send.hpp"
#include "output/acctsend/settings.hpp"
#include "output/acctsend/started.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/accountant/selection.hpp"
#include "views/shared/acctsend_messages.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::accountant_views {

namespace {

constexpr const char* XLSX_TYPE =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr const char* FULL_SSN_NOTE = " (full SSNs included)";

const accountant::Format* format_of(const std::string& code) {
    for (const auto& f : accountant::FORMATS)
        if (code == f.code)
            return &f;
    return nullptr;
}

// A journal file's name: the word for its format and its extension.
std::string journal_name(const std::string& head, const std::string& code) {
    const char* word = code == "csv" ? "journal" : code == "qbo" ? "qbo" : "quickbooks";
    return fmt::format("{}-{}.{}", head, word, code == "iif" ? "iif" : "csv");
}

web::Response file_answer(std::string body, const std::string& filename,
                          const std::string& media_type) {
    web::Response r;
    r.body = std::move(body);
    r.set_header("Content-Type", media_type);
    // The names are made here from ASCII stems, so they go unquoted.
    r.set_header("Content-Disposition", "attachment; filename=" + filename);
    r.set_header("Cache-Control", "no-store");
    return r;
}

web::Response journal_answer(std::string text, const std::string& filename) {
    const bool csv = filename.ends_with(".csv");
    return file_answer(std::move(text), filename,
                       csv ? "text/csv; charset=utf-8" : "text/plain; charset=utf-8");
}

audit::Entry history_entry(std::int64_t company_id, std::string note) {
    return {.company_id = company_id, .entity = "accountant", .note = std::move(note)};
}

// One download's or send's choice and what its export will save.
struct Work {
    Chosen chosen;
    std::string scope;
    std::optional<accountant::Changes> changes;
    std::vector<accountant::ExportItem> items;
    std::optional<std::vector<accountant::JournalEntry>> entries;
    std::optional<std::string> start, end;
    std::string resend;
    std::int64_t compared_with = 0; // the last export the items were worked out against
    bool full_ssn = false;
};

// Writes the export and its change-history row together: both or neither. UserError
// EXPORT_MOVED when another export was recorded since the items were worked out. A send's
// export also ends the send written down as begun, in the same write.
void record(db::Connection& conn, std::int64_t company_id, const Work& w, const std::string& what,
            const std::string& note, bool ends_send = false) {
    db::Transaction tx(conn);
    accountant::record_export(conn, company_id, w.scope, what, w.chosen.label, w.items,
                              w.compared_with, w.start, w.end);
    audit::log(conn, "export", history_entry(company_id, note));
    if (ends_send)
        acctsend::end_started(conn, company_id);
    tx.commit();
}

web::Response run_download(web::Request& rq, bool sending) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const dates::Date today = today_of(rq);
    const web::MultiDict& form = rq.form();

    Work w;
    w.chosen = selection(conn, company, today, form);
    const Sel sel = w.chosen.sel;
    w.scope = form.get("acct_scope") == std::optional<std::string>("changes") ? "changes" : "range";
    const std::string what = sending ? "package" : form.get("what").value_or("package");
    const bool records = sending || what != "workbook";

    // One export of the company at a time in this program, from working out what it holds to
    // writing it down: two sends at once would mail the same payrolls twice.
    const auto slot =
        records ? acctsend::ExportSlot::take(rq.app.db_path(), cid,
                                             sending ? acctsend::ExportSlot::Kind::send
                                                     : acctsend::ExportSlot::Kind::download)
                : std::nullopt;
    if (records && !slot) {
        rq.flash(acctsend::SEND_RUNNING, "error");
        return back_to(rq, sel);
    }
    // A send that may have gone already is never made again unasked.
    if (sending)
        if (const auto left = acctsend::left_send(conn, cid)) {
            rq.flash(acctsend::left_send_sentence(*left), "error");
            return back_to(rq, sel);
        }

    if (w.scope == "changes") {
        auto choice = changes_choice(rq, sel);
        if (choice.back)
            return std::move(*choice.back);
        w.changes = std::move(choice.changes);
        w.chosen.label = choice.label;
        w.chosen.stem = choice.stem;
        w.chosen.runs = w.changes->runs;
        w.compared_with = w.changes->last->id;
    } else if (w.chosen.runs.empty()) {
        rq.flash(fmt::format("There is no finalized payroll in {}.",
                             w.chosen.label.empty() ? "that choice" : w.chosen.label),
                 "error");
        return back_to(rq, sel);
    }
    w.full_ssn = !form.get_or("acct_full_ssn").empty();
    const std::string& label = w.chosen.label;
    const std::string& stem = w.chosen.stem;
    const std::string ssn_note = w.full_ssn ? FULL_SSN_NOTE : "";

    if (sending) {
        if (const auto missing = acctsend::problems(&company); !missing.empty()) {
            acctsend_views::settings_link_message(
                rq, fmt::format("Nothing was sent: first set up {} in", fmt::join(missing, ", ")));
            return back_to(rq, sel);
        }
    }

    if (records) {
        if (w.changes) {
            w.items = w.changes->items;
            w.entries = w.changes->entries;
        } else {
            w.items = accountant::range_items(conn, company, w.chosen.runs, w.chosen.period);
            std::tie(w.start, w.end) = range_dates(sel, w.chosen.runs);
            const auto fresh = accountant::changes(conn, company, today);
            w.resend = accountant::resend_note(conn, company, w.chosen.runs, &fresh);
            w.compared_with = fresh.last ? fresh.last->id : 0;
        }
    } else if (w.changes) {
        w.entries = w.changes->entries;
    }
    // Payrolls already on the accountant's books are mailed again only when the user said so
    // beside the button, having read the warning: never found out after the e-mail went.
    if (sending && !w.resend.empty() && form.get_or(RESEND_OK_FIELD).empty()) {
        rq.flash(w.resend + " Nothing was sent: to send them again anyway, tick \"" +
                     RESEND_OK_LABEL + "\" beside Send to my accountant.",
                 "error");
        return back_to(rq, sel);
    }

    if (const auto* format = format_of(what)) {
        std::string text =
            w.entries
                ? accountant::render(what, *w.entries, accountant::AsIs())
                : accountant::render(
                      what, accountant::journal(conn, company, w.chosen.runs, w.chosen.period),
                      accountant::accounts(company));
        try {
            record(conn, cid, w, what, fmt::format("Downloaded {} for {}", format->label, label));
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
            return back_to(rq, sel);
        }
        if (!w.resend.empty())
            rq.flash(w.resend, "error");
        return journal_answer(std::move(text), journal_name(stem, what));
    }

    std::string password = form.get_or("acct_password");
    std::string again = form.get_or("acct_password2");
    if (sending) {
        try {
            password = acctsend::password(conn, company);
        } catch (const acctsend::SendError& e) {
            rq.flash(e.what(), "error");
            return back_to(rq, sel);
        }
        again = password;
    }
    if (text::length(password) < MIN_PASSWORD) {
        rq.flash(fmt::format("Choose a password of at least {} characters for the workbook (it "
                             "holds names and pay).",
                             MIN_PASSWORD),
                 "error");
        return back_to(rq, sel);
    }
    if (password != again) {
        rq.flash("The two passwords don't match.", "error");
        return back_to(rq, sel);
    }
    crypto::cleanse(again);

    if (what == "workbook" && !sending) {
        const auto sheets = accountant::workbook_reports(conn, company, w.chosen.runs, label,
                                                         w.full_ssn, w.entries, w.chosen.period);
        std::string bytes = accountant::locked_workbook(sheets, password);
        crypto::cleanse(password);
        audit::log(conn, "export",
                   {.company_id = cid,
                    .entity = "accountant",
                    .note = "Downloaded the password-protected workbook for " + label + ssn_note,
                    .commit = true});
        return file_answer(std::move(bytes), stem + "-workbook.xlsx", XLSX_TYPE);
    }

    accountant::PackageRequest request{.runs = w.chosen.runs,
                                       .label = label,
                                       .stem = stem,
                                       .password = password,
                                       .full_ssn = w.full_ssn,
                                       .entries = w.entries,
                                       .readme = std::nullopt,
                                       .warning = w.resend,
                                       .period = w.chosen.period};
    crypto::cleanse(password);
    if (w.changes)
        request.readme = accountant::changes_readme(company, *w.changes, stem);

    if (!sending) {
        std::string bytes = accountant::package(conn, company, request);
        crypto::cleanse(request.password);
        try {
            record(conn, cid, w, "package",
                   "Downloaded the accountant's package for " + label + ssn_note);
        } catch (const UserError& e) {
            rq.flash(e.what(), "error");
            return back_to(rq, sel);
        }
        if (!w.resend.empty())
            rq.flash(w.resend, "error");
        return file_answer(std::move(bytes), stem + "-accountant.zip", "application/zip");
    }

    const bool as_zip = form.get("as") == std::optional<std::string>("zip");
    std::vector<lockfile::Part> parts;
    for (auto& [name, content] : accountant::package_parts(conn, company, request))
        if (as_zip || name != "README.txt")
            parts.push_back({name, std::move(content)});
    crypto::cleanse(request.password);
    const std::string words = fmt::format(
        "the accountant's package for {} (the payroll workbook and the journal entries)", label);
    acctsend::SendResult result;
    try {
        // Written down as begun before the mail goes; ended below with the export's record.
        result = acctsend::send(conn, company, parts, words, as_zip, nullptr, stem + "-accountant",
                                true);
    } catch (const acctsend::SendError& e) {
        rq.flash(e.what(), "error");
        return back_to(rq, sel);
    }
    // The e-mail went: whatever stops the export being written down, the user must learn that
    // it went, and never be asked to send it again.
    bool recorded = false;
    try {
        record(conn, cid, w, "package",
               fmt::format("Emailed the accountant's package for {} to the accountant{}", label,
                           ssn_note),
               true);
        recorded = true;
    } catch (const std::exception&) {
        log_ignored("Recording an export sent to the accountant");
        try {
            acctsend::end_started(conn, cid); // the user is told below that it went
        } catch (const std::exception&) {
            log_ignored("Ending the send to the accountant written down as begun");
        }
    }
    acctsend_views::flash_result(rq, result, words);
    if (!recorded)
        rq.flash(SENT_NOT_RECORDED, "warning");
    return back_to(rq, sel);
}

} // namespace

std::optional<acctsend::LeftSend> left_send(web::Request& rq, std::int64_t company_id) {
    if (!rq.g.conn || acctsend::ExportSlot::sending(rq.app.db_path(), company_id))
        return std::nullopt;
    return acctsend::left_send(*rq.g.conn, company_id);
}

web::Response send_checked(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const std::int64_t cid = rq.g.company->integer("id");
    {
        // Read and ended under the write lock, so two clicks write the check down once.
        db::Transaction tx(conn);
        const auto left = acctsend::left_send(conn, cid);
        if (left && acctsend::end_started(conn, cid))
            audit::log(conn, "export",
                       history_entry(cid, "Checked with the accountant the send that may have "
                                          "gone at " +
                                              tw::local_time::shown_local_stamp(left->at)));
        tx.commit();
    }
    rq.flash("Noted. You can send to your accountant again.", "success");
    return web::redirect(rq.url_for("acct.index"));
}

web::Response download(web::Request& rq) {
    return run_download(rq, false);
}

web::Response send_package(web::Request& rq) {
    return run_download(rq, true);
}

web::Response again(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const std::int64_t cid = rq.g.company->integer("id");
    const auto last = accountant::last_export(conn, cid);
    const std::string what = rq.form().get_or("what");
    const auto* format = format_of(what);
    if (!last || !format) {
        rq.flash("There is no earlier export to download again.", "error");
        return web::redirect(rq.url_for("acct.index"));
    }
    // As it was exported, with the account names it went with: not a new export.
    std::string text =
        accountant::render(what, accountant::export_entries(conn, last->id), accountant::AsIs());
    audit::log(conn, "export",
               {.company_id = cid,
                .entity = "accountant",
                .note = fmt::format("Downloaded {} again for the export of {} ({})", format->label,
                                    tw::local_time::shown_local_stamp(last->made_at), last->label),
                .commit = true});
    return journal_answer(std::move(text),
                          journal_name(fmt::format("payroll-export-{}", last->id), what));
}

} // namespace tw::views::accountant_views

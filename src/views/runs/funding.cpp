/*
 * Each POST handler here loads the payroll of the address, hands the typed boxes to the funding
 * module and answers a redirect, so the outcome is told on the page that opens next. A form
 * refused over its boxes goes through keep_refused, which stores it under the form's name and the
 * payroll's number; fund_form_json picks it up under that same name when the card is drawn. The
 * card is made in two steps: funding_view reads the records and funding_card_json shapes them for
 * the template. The e-mail log is split the same way between email_view and email_log_json, with
 * name_lower supplying the sort keys.
 */
#include "views/runs/funding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "output/ach/bank_files.hpp"
#include "output/payroll/funding.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "views/runs/runs.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/typed_form.hpp"
#include "web/rows.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;

// One code point's lower case, for the capitals names are written with.
char32_t lower_code(char32_t c) {
    // ASCII capitals and their small letters are 32 apart: "A" is 0x41 and "a" is 0x61.
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    // Three more blocks with the same distance of 32: accented Latin, Greek and the main Cyrillic
    // alphabet, so É (0xC9) becomes é (0xE9). The two codes left out aren't letters: 0xD7 is the
    // multiplication sign, which would turn into the division sign, and 0x3A2 is an unassigned gap
    // in the Greek capitals.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    // The Cyrillic capitals before А have their small letters 80 further on: Ё (0x401) becomes ё
    // (0x451).
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    // Latin Extended-A pairs capital/small as even/odd, except the stretch from Ĺ to Ň (odd/even).
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c % 2 == 0) ? c + 1 : c;
    // In this stretch the capital is the odd code: Ĺ (0x139) becomes ĺ (0x13A), and an even code
    // is already small.
    if (c >= 0x139 && c <= 0x148)
        return (c % 2 == 1) ? c + 1 : c;
    // The small letter of Ÿ lies back in the Latin-1 block, so no fixed distance reaches it.
    if (c == 0x178)
        return 0xFF;
    // Ź, Ż and Ž, each followed directly by its small letter.
    if (c == 0x179 || c == 0x17B || c == 0x17D)
        return c + 1;
    // Small letters, digits, signs and whatever lies outside the ranges above come back unchanged
    // and so sort by their own code.
    return c;
}

std::int64_t employee_of(const db::Row& r) {
    return r.integer("employee_id");
}

// Only the exact word "sent" counts as success. Any other status puts the row among the failed
// ones, both in the split and in the resolved count of email_view.
bool is_sent(const db::Row& r) {
    return db::column_text(r, "status") == "sent";
}

std::string run_page(web::Request& rq, std::int64_t run_id) {
    return rq.url_for("runs.edit_run", {{"run_id", run_id}});
}

// The way back to the card as a whole, for an outcome that isn't about one box. A form refused
// over its boxes returns to its own anchor through keep_refused instead.
web::Response funding_back(web::Request& rq, std::int64_t run_id) {
    return web::redirect(run_page(rq, run_id) + "#cash-needed");
}

// Ends the request with a 404 unless the payroll loads and the request has a database connection,
// so the handlers can use *rq.g.conn after it without a test of their own.
LoadedRun loaded_or_404(web::Request& rq) {
    auto loaded = load_run(rq, rq.arg_int("run_id"));
    if (!loaded || !rq.g.conn)
        throw web::HttpError(404);
    return *loaded;
}

std::string field(web::Request& rq, const char* name) {
    return rq.form().get_or(name);
}

// One funding form of the card: the names of its boxes (none for a box it hasn't), the name a
// refused post of it is kept under and its place on the page, where a refused post comes back.
struct FundForm {
    // The constants below fill these fields by position and all of them have the same type, so a
    // changed order would still compile but tie sentences and typed values to the wrong boxes.
    const char* kept;
    const char* anchor;
    const char* number;
    const char* date;
    const char* basis;
    const char* amount;
};
constexpr FundForm CHECK_FORM{"funding_check", "fund-check", "fund_check_number",
                              "fund_date",     "fund_basis", "fund_amount"};
// This form has no basis box; funding_handwritten passes the basis "other" itself.
constexpr FundForm HANDWRITTEN_FORM{
    "funding_handwritten", "fund-handwritten", "fund_hw_number", "fund_hw_date", nullptr,
    "fund_hw_amount"};
// With neither a number nor a date box here, a refusal about one of those has no place beside a
// box and is flashed by keep_refused.
constexpr FundForm FILE_FORM{"funding_file", "fund-file",       nullptr,
                             nullptr,        "fund_file_basis", "fund_file_amount"};

// For payroll 12 the check form is kept as "funding_check:12". The number keeps a form refused on
// one payroll from showing up on the card of another, and both the storing and the drawing side
// must build the name here to meet.
std::string kept_name(const FundForm& form, std::int64_t run_id) {
    return std::string(form.kept) + ":" + std::to_string(run_id);
}

// Null has two meanings for the caller, handled alike: this form lacks the box, or the box has no
// case here, as with the basis.
const char* box_field(const FundForm& form, funding::Box box) {
    switch (box) {
    case funding::Box::check_number:
        return form.number;
    case funding::Box::date:
        return form.date;
    case funding::Box::amount:
        return form.amount;
    }
    return nullptr;
}

// A refused form comes back on the card as typed, each sentence beside the box it is about, the
// page opened at the form.
web::Response keep_refused(web::Request& rq, const FundForm& form, std::int64_t run_id,
                           const funding::BoxesRefused& e) {
    typed_form::Fields typed, beside;
    // Boxes the form doesn't have are null and must be skipped before their name is looked up in
    // the post.
    for (const char* name : {form.number, form.date, form.basis, form.amount})
        if (name)
            typed.emplace_back(name, field(rq, name));
    std::vector<std::string> sentences;
    // Every sentence is kept with the form. It is also tied to its box if the form has one, and
    // flashed if not, so a refusal without a box is still seen.
    for (const auto& b : e.boxes()) {
        sentences.push_back(b.sentence);
        if (const char* name = box_field(form, b.box))
            beside.emplace_back(name, b.sentence);
        else
            rq.flash(b.sentence, "error");
    }
    typed_form::keep(rq, kept_name(form, run_id), typed, sentences, beside);
    return web::redirect(run_page(rq, run_id) + "#" + form.anchor);
}

// The company's own obstacles to a check are looked at before the typed boxes, so nothing is
// recorded for a check that couldn't be printed. Once recorded, the answer leads straight to the
// PDF rather than back to the card.
web::Response funding_check(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    const std::int64_t run_id = loaded.run.integer("id");
    const db::Row& company = *rq.g.company;
    std::vector<std::string> problems;
    // A refusal to print is told alone; the list of check problems is asked for only when printing
    // isn't refused.
    if (std::string why = funding::print_refused(company); !why.empty())
        problems.push_back(std::move(why));
    else
        problems = funding::check_problems(company);
    if (!problems.empty()) {
        for (const auto& p : problems)
            rq.flash(p, "error");
        return funding_back(rq, run_id);
    }
    std::int64_t funding_id = 0;
    try {
        // The last argument is false here and true in funding_handwritten, which is what tells a
        // check to be printed from one already written by hand.
        funding_id = funding::record_check(
            *rq.g.conn, company, run_id, field(rq, "fund_check_number"), field(rq, "fund_date"),
            field(rq, "fund_basis"), field(rq, "fund_amount"), false);
    } catch (const funding::BoxesRefused& e) {
        // A refusal about boxes brings the form back as typed; any other user error, below, is
        // only flashed and the form starts afresh.
        return keep_refused(rq, CHECK_FORM, run_id, e);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return funding_back(rq, run_id);
    }
    rq.flash("Funding check recorded. Print it on a check from your general account.", "success");
    return web::redirect(
        rq.url_for("runs.funding_check_pdf", {{"run_id", run_id}, {"funding_id", funding_id}}));
}

web::Response funding_check_pdf(web::Request& rq) {
    // Called for its 404 alone; the payroll it returns isn't needed here.
    loaded_or_404(rq);
    // The file is named after the payroll of the address; the record is looked up within the
    // company, not within that payroll.
    const std::int64_t run_id = rq.arg_int("run_id");
    try {
        const auto dates = pdf::date_style(db::get_setting(*rq.g.conn, setting_keys::DATE_FORMAT));
        return pdf_response(
            funding::check_pdf(*rq.g.conn, *rq.g.company, rq.arg_int("funding_id"), dates),
            fmt::format("funding_check_run{}.pdf", run_id));
    } catch (const funding::NotFound&) {
        // A funding record that isn't found is a wrong address and answers 404, while a user error
        // is something to be told on the card.
        throw web::HttpError(404);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return funding_back(rq, run_id);
    }
}

web::Response funding_handwritten(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    const std::int64_t run_id = loaded.run.integer("id");
    const std::string number = field(rq, "fund_hw_number");
    try {
        // The basis is fixed because the form doesn't ask for it, and the amount is the one typed.
        funding::record_check(*rq.g.conn, *rq.g.company, run_id, number, field(rq, "fund_hw_date"),
                              "other", field(rq, "fund_hw_amount"), true);
        // The number is shown without the spaces around it: " 1042 " is told as "#1042".
        rq.flash("Funding check #" + text::strip(number) + " recorded.", "success");
    } catch (const funding::BoxesRefused& e) {
        return keep_refused(rq, HANDWRITTEN_FORM, run_id, e);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return funding_back(rq, run_id);
}

web::Response funding_file(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    const std::int64_t run_id = loaded.run.integer("id");
    try {
        const auto made =
            funding::make_file(*rq.g.conn, *rq.g.company, run_id, field(rq, "fund_file_basis"),
                               field(rq, "fund_file_amount"));
        // The amount told is the total of the file just made, not the text typed in the box, which
        // may differ when another basis was chosen.
        rq.flash("Transfer file made: " + money::dollars(made.total_credit) +
                     " from the general account to the payroll account. Download it below and "
                     "send it to your bank.",
                 "success");
        // The file exists by now, so a warning is told in addition to the success and doesn't undo
        // it.
        if (!made.warning.empty())
            rq.flash(made.warning, "warning");
    } catch (const funding::BoxesRefused& e) {
        return keep_refused(rq, FILE_FORM, run_id, e);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return funding_back(rq, run_id);
}

// Both outcomes lead back to the card. After a successful void the record is no longer the active
// one and appears in the card's history, which funding_view fills from the void records.
web::Response funding_void(web::Request& rq) {
    const auto loaded = loaded_or_404(rq);
    const std::int64_t run_id = loaded.run.integer("id");
    try {
        // Looked up within the company, not only within the payroll of the address.
        funding::void_record(*rq.g.conn, rq.g.company->integer("id"), rq.arg_int("funding_id"),
                             field(rq, "fund_void_reason"));
        rq.flash("Voided. You can record or make a new one.", "success");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
    return funding_back(rq, run_id);
}

json amounts_json(const std::map<std::string, double>& amounts) {
    json out = json::object();
    for (const auto& [k, v] : amounts)
        out[k] = money::dollars(v);
    return out;
}

// One form of the card as the template draws it: each box as typed in a refused post of it
// (else as the page starts it), the sentence beside each refused box, and its amount choices.
json fund_form_json(web::Request& rq, const FundForm& form, const FundingCard& card,
                    std::int64_t run_id) {
    const auto kept = typed_form::take(rq, kept_name(form, run_id));
    // Once a refused form was kept, its boxes show what was typed even if that was nothing: a date
    // the user cleared comes back empty, not as today. The starting value serves when no form was
    // kept, or when the form has no such box.
    auto typed = [&](const char* name, const std::string& otherwise) {
        return kept && name ? kept->typed(name).value_or("") : otherwise;
    };
    const std::string basis = typed(form.basis, card.basis);
    json bases = json::array();
    // A basis without an amount is shown as zero dollars; asking with count first keeps at from
    // throwing for it.
    for (const auto& [key, label] : card.bases)
        bases.push_back(
            {{"key", key},
             {"label", label},
             {"amount", money::dollars(card.amounts.count(key) ? card.amounts.at(key) : 0.0)},
             {"chosen", key == basis}});
    // Holds only the boxes that have a sentence. The keys "number", "date" and "amount" are the
    // same for all three forms, whatever their fields are called.
    json said = json::object();
    if (kept)
        for (const auto& [box, name] :
             {std::pair{"number", form.number}, std::pair{"date", form.date},
              std::pair{"amount", form.amount}})
            if (name)
                if (const std::string s = kept->beside(name); !s.empty())
                    said[box] = s;
    // "other_chosen" is true only after a refused post that had chosen "other", never from the
    // company's default basis, and always false for a form without a basis box.
    return {{"bases", bases},
            {"other_chosen", kept && form.basis && basis == "other"},
            {"typed",
             {{"number", typed(form.number, "")},
              {"date", typed(form.date, card.today)},
              {"amount", typed(form.amount, "")}}},
            {"said", said}};
}

// Starts from all the row's columns and then sets the shown ones, so "sent_at" ends up as local
// time instead of the stored text. Stripping the name leaves no stray space when the first or last
// name is empty.
json email_row_json(const db::Row& r) {
    json item = web::row_to_json(r);
    item["name"] =
        text::strip(db::column_text(r, "first_name") + " " + db::column_text(r, "last_name"));
    item["to"] = db::column_text(r, "to_address");
    item["sent_at"] = views::local_time(db::column_text(r, "sent_at"));
    return item;
}

} // namespace

// Decodes one character at a time, lowers it and encodes it again. É is the bytes C3 89: the lead
// gives 3, the next byte 9, together 0xC9, which lower_code makes 0xE9, written back as C3 A9.
std::string name_lower(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte's top bits give the character's length in bytes. A continuation byte, or a
        // value that can't start a character, gives 0 and is treated as stray.
        std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
        // A character cut off by the end of the text fails here, before the loop below could read
        // past the end.
        bool ok = n > 0 && i + n <= utf8.size();
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto cb = static_cast<unsigned char>(utf8[i + k]);
            // Each following byte must have the top bits 10; the first that doesn't ends the loop
            // and rejects the whole sequence.
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) { // a stray byte is kept as it is
            // Only this one byte is passed over, so a whole character right after a broken one is
            // still recognized.
            out += utf8[i];
            ++i;
            continue;
        }
        text::append_utf8(out, lower_code(c));
        i += n;
    }
    return out;
}

FundingCard funding_view(web::Request& rq, const db::Row& run) {
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    const std::int64_t run_id = run.integer("id");
    FundingCard card;
    card.active = funding::active(conn, company_id, run_id);
    card.text = funding::describe(card.active);
    // The bank file is read only for an active record made as a transfer file, and only if it
    // names a file; null and empty text both mean it names none.
    if (card.active && db::column_text(*card.active, "method") == "file" &&
        !card.active->is_null("ach_file_id") &&
        !db::column_text(*card.active, "ach_file_id").empty())
        card.file = conn.query_one(std::string("SELECT id, file_name, created_at, ") +
                                       services::SUPERSEDED_COLUMN + " FROM ach_files WHERE id=?",
                                   {(*card.active)["ach_file_id"]});
    card.amounts = funding::amounts(conn, run_id);
    card.basis = funding::default_basis(company);
    card.bases = funding::BASES();
    // The record that isn't void is already in `active`, so only the void ones go to the history,
    // in the order they were read.
    for (auto& r : funding::history(conn, company_id, run_id))
        if (db::column_text(r, "status") == "void")
            card.history.push_back(std::move(r));
    card.check_problems = funding::check_problems(company);
    card.print_refused = funding::print_refused(company);
    // Looked for only when the company funds by transfer file. An empty list may therefore also
    // mean that nobody asked; "by_file" in funding_card_json tells the two apart.
    if (db::setting_on(company, "fund_by_file"))
        card.file_problems = nacha::funding_problems(company);
    // Lets funding_card_json word each history row the way the active record is worded. The field
    // may be null, and the rows then get an empty text.
    card.describe = &funding::describe;
    card.today = rq.g.today;
    return card;
}

json funding_card_json(web::Request& rq, const FundingCard& card, std::int64_t run_id) {
    json out = json::object();
    // "active" is left out entirely when there is no such record, and so is "file" further down.
    if (card.active) {
        json a = web::row_to_json(*card.active);
        a["void_url"] = rq.url_for(
            "runs.funding_void", {{"run_id", run_id}, {"funding_id", card.active->integer("id")}});
        // The print address is offered only for a record with the method "check", and only while
        // the company isn't refused printing, the same refusal funding_check reports.
        if (db::column_text(*card.active, "method") == "check" && card.print_refused.empty())
            a["print_url"] =
                rq.url_for("runs.funding_check_pdf",
                           {{"run_id", run_id}, {"funding_id", card.active->integer("id")}});
        out["active"] = a;
    }
    out["text"] = card.text;
    if (card.file) {
        const bool superseded = db::number_or_zero(*card.file, "superseded") != 0;
        json f = {{"id", card.file->integer("id")},
                  {"file_name", db::column_text(*card.file, "file_name")},
                  {"created_at", views::local_time(db::column_text(*card.file, "created_at"))},
                  {"superseded", superseded}};
        // A superseded file stays listed but gets no download address. The router is asked first
        // because the address can only be built for a registered route.
        if (!superseded && rq.app.router.has_endpoint("runs.ach_download"))
            f["download"] =
                rq.url_for("runs.ach_download", {{"file_id", card.file->integer("id")}});
        out["file"] = f;
    }
    out["amounts"] = amounts_json(card.amounts);
    out["basis"] = card.basis;
    out["check_form"] = fund_form_json(rq, CHECK_FORM, card, run_id);
    out["hw_form"] = fund_form_json(rq, HANDWRITTEN_FORM, card, run_id);
    out["file_form"] = fund_form_json(rq, FILE_FORM, card, run_id);
    json history = json::array();
    for (const auto& r : card.history) {
        json h = web::row_to_json(r);
        h["text"] = card.describe ? card.describe(r) : std::string();
        history.push_back(h);
    }
    out["history"] = history;
    out["has_history"] = !card.history.empty();
    out["check_problems"] = card.check_problems;
    out["print_refused"] = card.print_refused;
    out["file_problems"] = card.file_problems;
    out["by_file"] = db::setting_on(*rq.g.company, "fund_by_file");
    out["today"] = card.today;
    out["urls"] = {{"check", rq.url_for("runs.funding_check", {{"run_id", run_id}})},
                   {"handwritten", rq.url_for("runs.funding_handwritten", {{"run_id", run_id}})},
                   {"file", rq.url_for("runs.funding_file", {{"run_id", run_id}})}};
    return out;
}

EmailLog email_view(const db::Rows& log) {
    // Points into `log`, which must stay unchanged during the call; the result holds copies of the
    // rows.
    std::map<std::int64_t, const db::Row*> latest;
    std::vector<const db::Row*> order;
    for (const auto& r : log) { // newest first: the first row met is the latest attempt
        // emplace leaves an existing entry alone and says so in `second`, so an employee's older
        // attempts neither replace the latest nor enter `order`.
        if (latest.emplace(employee_of(r), &r).second)
            order.push_back(&r);
    }
    std::vector<std::pair<std::pair<std::string, std::string>, const db::Row*>> keyed;
    keyed.reserve(order.size());
    for (const auto* r : order)
        keyed.push_back({{name_lower(db::column_text(*r, "last_name")),
                          name_lower(db::column_text(*r, "first_name"))},
                         r});
    // Sorts by last name, then first name, both in lower case. The sort is stable, so employees
    // with equal names keep the log's order, the newest attempt first.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    EmailLog out;
    for (const auto& [key, r] : keyed)
        (is_sent(*r) ? out.sent : out.failed).push_back(*r);
    // Counts attempts, not employees: two failures followed by a sent one add 2, and an employee
    // whose latest attempt failed adds nothing. The lookup always succeeds, since the first loop
    // entered every row's employee.
    for (const auto& r : log)
        if (!is_sent(r) && is_sent(*latest.at(employee_of(r))))
            ++out.resolved;
    return out;
}

json email_log_json(const EmailLog& log) {
    json failed = json::array(), sent = json::array();
    for (const auto& r : log.failed)
        failed.push_back(email_row_json(r));
    for (const auto& r : log.sent)
        sent.push_back(email_row_json(r));
    return {{"failed", failed},
            {"sent", sent},
            {"resolved", log.resolved},
            {"has_failed", !log.failed.empty()},
            {"has_sent", !log.sent.empty()}};
}

// The url_for calls above use these endpoint names behind "runs.", so a renamed endpoint must be
// changed there too.
void register_funding_routes(web::Blueprint& bp) {
    bp.route("/<int:run_id>/funding/check", {"POST"}, "funding_check", funding_check);
    bp.route("/<int:run_id>/funding/<int:funding_id>/check.pdf", {"GET"}, "funding_check_pdf",
             funding_check_pdf);
    bp.route("/<int:run_id>/funding/handwritten", {"POST"}, "funding_handwritten",
             funding_handwritten);
    bp.route("/<int:run_id>/funding/file", {"POST"}, "funding_file", funding_file);
    bp.route("/<int:run_id>/funding/<int:funding_id>/void", {"POST"}, "funding_void", funding_void);
}

} // namespace tw::views::runs

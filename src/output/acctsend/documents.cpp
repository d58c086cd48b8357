/*
 * Decides which pages may be sent to the accountant, says in words what a link stands for and
 * settles the form in which the file goes. check_and_describe takes an endpoint with the link's
 * values and either returns the words or refuses with a SendError. natural_kind gives the form a
 * file has by itself; button uses such a kind to offer a choice, and check_choice holds the choice
 * made against it. Of the links, only those to one payroll are looked up in the database, through
 * run_words, and nothing is written.
 */
#include "output/acctsend/documents.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"
#include "output/acctsend/settings.hpp"
#include "output/figures/record.hpp"
#include "output/lockfile/locks.hpp"
#include "output/official/forms.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::acctsend {

namespace {

// Index 0 is January, so month m is read at m - 1.
constexpr const char* MONTHS[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

// A link's value, "" when it was not given.
std::string arg(const LinkArgs& args, std::string_view name) {
    const auto it = args.find(name);
    return it == args.end() ? std::string() : it->second;
}

// Made only of the digits 0 to 9 (a full-width or Arabic-Indic digit is not one), at least one.
bool digits(std::string_view s) {
    // all_of is true for an empty range, so emptiness is tested by itself.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value of the link said in the words: the words go into an e-mail and onto the page, so a
// control character (a line break among them) becomes a blank.
std::string said(std::string s) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative and
    // turn into blanks.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
            c = ' ';
    return s;
}

// An unknown key gives "", which callers also use as the test for an unknown word. The parameter
// type fixes the size: both word lists must have four entries.
std::string lookup(const std::array<std::pair<std::string_view, std::string_view>, 4>& words,
                   std::string_view key) {
    for (const auto& [k, word] : words)
        if (k == key)
            return std::string(word);
    return "";
}

// The link's format, compared in lower case; "" when it has none.
std::string format_of(const LinkArgs& args) {
    return text::lower(arg(args, "format"));
}

// The payroll of a register or cash-needed link; a run id that is not a whole number names none.
std::optional<RunWords> link_run(db::Connection& conn, const db::Row& company,
                                 const LinkArgs& view_args) {
    // At most 18 digits are taken, as any such number fits 64 bits and std::stoll can't throw. A
    // longer id is treated like a payroll that doesn't exist.
    const std::string id = arg(view_args, "run_id");
    if (!digits(id) || id.size() > 18)
        return std::nullopt;
    return run_words(conn, company, std::stoll(id));
}

// The period after a report's words: " for March 2026", but " as of 2026-06-30" (never "for as
// of").
std::string for_period(const std::string& period) {
    if (period.empty())
        return "";
    // Relies on period_words beginning its date form with exactly "as of ".
    return period.starts_with("as of ") ? " " + period : " for " + period;
}

} // namespace

// In each entry the first list holds the values check_and_describe reads from view_args, the
// second those it reads from args. A new page needs a branch there too, or it ends in the
// NOT_ALLOWED refusal.
const std::vector<AllowedPage> ALLOWED = {
    {"runs.register", "the payroll register of one payroll", {"run_id"}, {"format"}},
    {"runs.cash_needed", "the cash needed for one payroll", {"run_id"}, {"format"}},
    {"reports.view",
     "one report, chosen by its key",
     {"kind"},
     {"format", "year", "period", "quarter", "month", "as_of", "employee_id"}},
    {"reports.w2_copies", "the W-2 copies", {}, {"year"}},
    {"reports.efw2_file", "the SSA EFW2 W-2 file", {}, {"year"}},
    {"taxpay.slip_pdf", "a tax payment's slip for the bank", {"kind", "key"}, {}},
    {"taxpay.check_pdf", "a tax payment's check instructions", {"kind", "key"}, {}},
};

bool allowed(std::string_view endpoint) {
    return std::any_of(ALLOWED.begin(), ALLOWED.end(),
                       [&](const AllowedPage& p) { return p.endpoint == endpoint; });
}

std::string format_word(std::string_view format) {
    return lookup(FORMAT_WORDS, format);
}

std::string form_word(std::string_view kind) {
    return lookup(FORM_WORDS, kind);
}

std::string choice_text(std::string_view kind) {
    return text::replace_all(CHOICE_TEXT, "%s", form_word(kind));
}

std::optional<RunWords> run_words(db::Connection& conn, const db::Row& company,
                                  std::int64_t run_id) {
    if (!company.has("id"))
        return std::nullopt;
    // One query: another company's payroll is not found.
    auto row = conn.query_one("SELECT * FROM payroll_runs WHERE id = ? AND company_id = ?",
                              {run_id, company.integer("id")});
    if (!row)
        return std::nullopt;
    // The words are made before the row is moved into the result.
    std::string words =
        fmt::format("payroll #{} paid {} (pay period {} to {})", row->integer("id"),
                    row->text("pay_date"), row->text("period_start"), row->text("period_end"));
    return RunWords{std::move(*row), std::move(words)};
}

// The first rule that fits wins: an as-of date, then no words without a year in digits, then
// month, year and quarter. Month 03 of 2026 gives "March 2026", quarter 2 with no period gives "Q2
// 2026", and month 13 falls through to "the year 2026".
std::string period_words(const LinkArgs& args) {
    const std::string year = text::strip_spaces(arg(args, "year"));
    const std::string per = arg(args, "period");
    const std::string quarter = arg(args, "quarter");
    const std::string month = arg(args, "month");
    // The only value here not held to digits or a fixed word, hence said.
    if (const std::string as_of = arg(args, "as_of"); !as_of.empty())
        return "as of " + said(as_of);
    if (!digits(year))
        return "";
    if (per == "month" && digits(month)) {
        // Leading zeros read as the number they pad ("03" is March); a long run of digits is
        // no month at all.
        const std::size_t first = std::min(month.find_first_not_of('0'), month.size());
        // For "03" the rest is "3". For "00" nothing but zeros is found, `first` is the full
        // length, the rest is empty and the month counts as 0.
        const std::string_view rest = std::string_view(month).substr(first);
        const int m = rest.size() <= 2 && !rest.empty() ? std::stoi(std::string(rest)) : 0;
        if (m >= 1 && m <= 12)
            return std::string(MONTHS[m - 1]) + " " + year;
    }
    if (per == "year")
        return "the year " + year;
    if (digits(quarter) && (per.empty() || per == "quarter"))
        return "Q" + quarter + " " + year;
    return "the year " + year;
}

std::string check_and_describe(db::Connection& conn, const db::Row& company,
                               std::string_view endpoint, const LinkArgs& view_args,
                               const LinkArgs& args) {
    const std::string fmt = format_of(args);
    if (endpoint == "runs.register" || endpoint == "runs.cash_needed") {
        const auto run = link_run(conn, company, view_args);
        if (!run)
            throw SendError("That payroll wasn't found.");
        // Looked at only after the payroll was found for this company, so the refusal never tells
        // the status of another company's payroll.
        if (const std::string status = run->run.text("status"); status != "final")
            throw SendError(fmt::format("Only a finalized payroll's reports can be sent to your "
                                        "accountant (payroll #{} is {}).",
                                        run->run.integer("id"), said(status)));
        if (endpoint == "runs.register") {
            if (fmt != "pdf" && fmt != "xlsx" && fmt != "csv")
                throw SendError("Choose PDF, Excel or CSV for the payroll register.");
            return fmt::format("the payroll register for {} ({})", run->words, format_word(fmt));
        }
        // Cash needed may come without a format and is then described as PDF; the register above
        // must name one.
        if (!fmt.empty() && fmt != "pdf" && fmt != "xlsx")
            throw SendError("Choose PDF or Excel for Cash needed.");
        return fmt::format("the cash needed for {} ({})", run->words,
                           format_word(fmt.empty() ? "pdf" : fmt));
    }
    if (endpoint == "reports.view") {
        const std::string kind = arg(view_args, "kind");
        const auto title = reports::report_title(kind);
        if (!title)
            throw SendError("That report isn't one Tallyworth can send.");
        // A format without words is refused, and "official" passes only for a kind that has an
        // official form.
        if (format_word(fmt).empty() || (fmt == "official" && !official_forms::is_form_kind(kind)))
            throw SendError("Choose PDF, Excel or CSV for the report.");
        const std::string period = for_period(period_words(args));
        if (fmt == "official") {
            std::string form = official_forms::title(kind);
            // The kind can stand in for a missing title because report_title has already
            // recognized it.
            if (form.empty())
                form = kind;
            return fmt::format("{} ({}){}", form, format_word(fmt), period);
        }
        std::string named(*title);
        if (!arg(args, "employee_id").empty())
            named += ", one employee";
        return fmt::format("the {} report ({}){}", named, format_word(fmt), period);
    }
    if (endpoint == "reports.w2_copies" || endpoint == "reports.efw2_file") {
        const std::string year = arg(args, "year");
        // A year that isn't all digits is left out of the words and doesn't stop the sending.
        const std::string for_year = digits(year) ? " for " + year : "";
        return endpoint == "reports.w2_copies"
                   ? fmt::format("the W-2 copies{} (PDF)", for_year)
                   : fmt::format("the SSA EFW2 W-2 file{} (to upload to Business Services Online)",
                                 for_year);
    }
    if (endpoint == "taxpay.slip_pdf" || endpoint == "taxpay.check_pdf") {
        const std::string kind = arg(view_args, "kind");
        // A kind not among KINDS is named as the link gave it, which is why label and key both go
        // through said.
        std::string label = kind;
        for (const auto& k : taxpay::KINDS)
            if (k.key == kind)
                label = k.label;
        return fmt::format("{}: {}, {} (PDF)",
                           endpoint == "taxpay.slip_pdf" ? "the payment slip for the bank"
                                                         : "the check instructions",
                           said(label), said(arg(view_args, "key")));
    }
    throw SendError(NOT_ALLOWED);
}

std::string natural_kind(std::string_view endpoint, const LinkArgs& args) {
    // Tested before the format, which has no bearing on this file.
    if (endpoint == "reports.efw2_file")
        return KIND_ZIP_ONLY;
    const std::string fmt = format_of(args);
    if ((endpoint == "runs.register" || endpoint == "reports.view" ||
         endpoint == "runs.cash_needed") &&
        (fmt == "xlsx" || fmt == "csv"))
        return KIND_EXCEL;
    // Also the answer for "official" and for no format, in line with the PDF default of Cash
    // needed.
    return KIND_PDF;
}

Button button(const db::Row& company, std::string_view kind) {
    // A column the record lacks reads as empty: not set.
    const auto set = [&](const char* column) {
        return company.has(column) && company.integer(column, 0) != 0;
    };
    // Comes first so that a zip-only file asks for confirmation whatever the company's zip
    // settings are.
    if (kind == KIND_ZIP_ONLY)
        return {form_word(KIND_ZIP_ONLY), "confirm", CHOICE_ZIP};
    // With acct_zip set everything goes zipped, and acct_zip_remind only decides whether the user
    // is asked first.
    if (set("acct_zip"))
        return {form_word(CHOICE_ZIP), set("acct_zip_remind") ? "confirm" : "send", CHOICE_ZIP};
    return {form_word(kind), "send", std::string(kind)};
}

// True means the file goes zipped, false that it goes as it is; any other case throws.
bool check_choice(std::string_view kind, std::optional<std::string_view> choice) {
    // Zipped is accepted for every kind. A missing choice compares unequal and goes on to a
    // refusal.
    if (choice == CHOICE_ZIP)
        return true;
    if (kind == KIND_ZIP_ONLY)
        throw SendError(std::string("Nothing was sent: ") + lockfile::ZIP_ONLY_TEXT +
                        " Choose Send it zipped to send it.");
    // The choice must be the file's own kind: Excel chosen for a PDF is refused, with a sentence
    // that names PDF's word.
    if (choice && (*choice == KIND_PDF || *choice == KIND_EXCEL) && *choice == kind)
        return false;
    std::string word = form_word(kind);
    if (word.empty())
        word = said(std::string(kind));
    throw SendError(fmt::format("Nothing was sent: this file can be sent as {} or zipped.", word));
}

} // namespace tw::acctsend

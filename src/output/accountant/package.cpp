/*
 * Assembles the accountant's files in memory and, when asked, zips them. The journal entries are
 * settled first, either the request's own or ones booked from its runs, and that single list feeds
 * the workbook, both CSVs and the IIF, so the four agree. The README comes last, supplied by the
 * caller or filled from a template with warnings on top. A failure on the way leaves no partial
 * package, because the zip is written only from the complete list of parts.
 */
#include "output/accountant/package.hpp"

#include "core/local_time.hpp"
#include "core/text.hpp"
#include "core/zip_memory.hpp"
#include "output/accountant/accounts.hpp"
#include "output/accountant/journal_csv.hpp"
#include "output/accountant/quickbooks.hpp"
#include "output/accountant/workbook.hpp"
#include "store/row_numbers.hpp"

namespace tw::accountant {

namespace {

// The README's fixed text: the file lines begin with two blanks, their continuations with 26.
constexpr std::string_view README = R"(Tallyworth - package for your accountant
Company: {company}
Covers:  {label} ({payrolls})
Made:    {made}

Files
  {stem}-workbook.xlsx    Payroll register, tax liabilities, deductions, employer cost and the journal
                          entries. PASSWORD PROTECTED: the password was chosen when this package was
                          downloaded; it is not in this package. Ask for it by phone, not by email.
  {stem}-journal.csv      Journal entries (Date, Journal no., Account, Debit, Credit, Memo) for any
                          bookkeeping program. Totals only - no names, SSNs or bank numbers.
  {stem}-qbo.csv          The same entries in QuickBooks Online's journal import layout
                          (Settings > Import data > Journal entries).
  {stem}.iif              The same entries for QuickBooks Desktop (File > Utilities > Import > IIF Files).

One journal entry per payroll, dated the pay date. Debits: wages, employer payroll taxes (and employer HSA,
charged tips paid out). Credits: each tax and deduction liability, and net pay from the payroll bank account.
Account names can be changed in Tallyworth (Company Setup > Accountant's account names) to match the
chart of accounts.
)";

// One imported run is enough, so the warning appears once however many such runs the package
// covers.
bool has_old_program_run(const std::vector<db::Row>& runs) {
    for (const auto& r : runs)
        if (db::column_text(r, "run_type") == "imported")
            return true;
    return false;
}

} // namespace

std::string standard_readme(std::string_view company, std::string_view label, std::size_t count,
                            std::string_view stem, std::string_view made,
                            const std::vector<std::string>& warnings) {
    std::string out;
    // Empty warnings are skipped, which lets the caller pass an unset one as it is. Warnings are
    // added outside the template fill, so braces in their text are not read as placeholders.
    for (const auto& w : warnings)
        if (!w.empty())
            out += "WARNING: " + w + "\n\n";
    out += text::fill_braced(
        README, {{"company", without_controls(company)},
                 {"label", without_controls(label)},
                 {"payrolls", text::counted(static_cast<long long>(count), "finalized payroll")},
                 {"stem", without_controls(stem)},
                 {"made", without_controls(local_time::shown_local_stamp(made))}});
    return out;
}

std::string crlf(std::string_view text) {
    std::string out;
    // Spare room of one byte per 32 characters, so 3,200 characters reserve 3,300; text with more
    // line feeds still works, the string just grows.
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Dropping this carriage return keeps an existing pair from becoming two returns and a
        // feed: "a\nb\r\n" becomes "a\r\nb\r\n", and converting text twice changes nothing more.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the line feed after it writes the pair
        if (text[i] == '\n')
            out += '\r';
        out += text[i];
    }
    return out;
}

std::vector<PackageFile> package_parts(db::Connection& conn, const db::Row& company,
                                       const PackageRequest& rq,
                                       const std::optional<std::string>& made) {
    // A standard package books each run under the company's names; given entries already hold
    // names and are written as they are. The workbook's journal sheet lists the same entries.
    const std::vector<JournalEntry> entries =
        rq.entries ? *rq.entries : journal(conn, company, rq.runs, rq.period);
    // Must follow the same test as the entries above: booked lines hold account keys that need the
    // company's names, given lines hold names already. An empty but present list still counts as
    // given and isn't replaced by a fresh journal.
    const Names names = rq.entries ? AsIs() : accounts(company);

    std::vector<PackageFile> out;
    out.emplace_back(rq.stem + "-workbook.xlsx",
                     locked_workbook(workbook_reports(conn, company, rq.runs, rq.label, rq.full_ssn,
                                                      entries, names),
                                     rq.password));
    out.emplace_back(rq.stem + "-journal.csv", journal_csv(entries, names));
    out.emplace_back(rq.stem + "-qbo.csv", qbo_csv(entries, names));
    out.emplace_back(rq.stem + ".iif", iif(entries, names));

    std::string readme;
    if (rq.readme) {
        readme = *rq.readme; // the caller's own README takes no warning
    } else {
        // May be empty, which standard_readme leaves out; the old-program warning follows it.
        std::vector<std::string> warnings = {rq.warning};
        if (has_old_program_run(rq.runs))
            warnings.emplace_back(OLD_PROGRAM_WARNING);
        // `made` sets only this printed time; the journal above gets no date from it and uses the
        // program's clock to tell which quarters are over.
        readme =
            standard_readme(db::column_text(company, "name"), rq.label, rq.runs.size(), rq.stem,
                            made ? *made : local_time::now("%Y-%m-%d %H:%M"), warnings);
    }
    // Converted here for both kinds of README, so callers and the template can use plain line
    // feeds.
    out.emplace_back("README.txt", crlf(readme));
    return out;
}

std::string package(db::Connection& conn, const db::Row& company, const PackageRequest& request,
                    const std::optional<std::string>& made) {
    return zip_memory::write(package_parts(conn, company, request, made),
                             zip_memory::Method::deflated);
}

} // namespace tw::accountant

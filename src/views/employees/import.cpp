/*
 * Adds new employees from an uploaded spreadsheet over several requests: upload, match the
 * columns, check, run. The upload is staged under a token tied to the company, and each later step
 * posts that token to find the rows again. The check step stores the chosen column mapping beside
 * the staged rows, and the run reads it from there, so a file has to pass through the check before
 * it can be run. Check and run share import_check, which puts every row through the employee
 * page's own save as a dry run; the run then saves the rows without problems. All of the run's
 * database writes sit in one transaction that opens with a claim on the posted form.
 */
#include "views/employees/import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/vocabulary.hpp"
#include "output/ach/nacha.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/store.hpp"
#include "views/employees/employees.hpp"
#include "views/employees/pay.hpp"
#include "views/employees/prior_import.hpp"
#include "views/employees/save.hpp"
#include "views/shared/bank_numbers.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "web/fields.hpp"

namespace tw::views::employees_import {

namespace {

using json = nlohmann::ordered_json;

const char* const TEMPLATE_NAME = "Tallyworth-employee-import.csv";
const char* const NO_FILE = "Choose the spreadsheet file first.";
const char* const GONE_CHECK = "That spreadsheet is no longer waiting (30 minutes passed or "
                               "Tallyworth was locked). Choose it again.";
const char* const GONE_RUN = "That spreadsheet is no longer waiting. Choose it again.";
// The form name an import's token is claimed under.
constexpr std::string_view IMPORT_FORM = "employee_import";
const char* const NO_NAMES = "Match a column to First name and Last name (or one column to Full "
                             "name).";
const char* const NOTHING_ADDED = "No employees were imported: none of the rows passed the check. "
                                  "Correct the spreadsheet and choose it again.";
const char* const NO_KEY = "The bank numbers can't be locked right now because the database key "
                           "isn't open, so nothing was imported. Sign in again and retry.";

// Pay type codes with the words shown for them. pay_note looks codes up here, and a code that
// isn't listed is shown as it stands.
const std::vector<std::pair<std::string, std::string>>& IMPORT_PAY_TYPES() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"hourly", "Hourly"},
        {"salary_exempt", "Salary"},
        {"salary_nonexempt", "Salary (non-exempt)"}};
    return t;
}

// The number of UTF-8 characters of the text.
std::size_t chars(const std::string& s) {
    // Counts the bytes that start a character: continuation bytes have the top bits 10 and are
    // skipped. "é1" is the three bytes C3 A9 31, and A9 is passed over, so the answer is 2.
    return std::size_t(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A number of a form field as the employee page's save reads it, so the check shows what will
// be saved: 0 when blank, none when the save refuses it ("1.5E+3", "12,5").
std::optional<double> form_number(const emp_import::Form& form, const std::string& key) {
    const auto v = web::fields::number(form.get(key), "", 0.0);
    return v ? v.value : std::nullopt;
}

// The row form as the employee page's save reads it.
web::MultiDict to_multidict(const emp_import::Form& form) {
    web::MultiDict out;
    for (const auto& [k, v] : form.items())
        out.add(k, v);
    return out;
}

// A missing column, a NULL and a blank value all give the fallback; any other value comes back
// stripped, so " 2 " gives "2".
std::string company_default(const db::Row& company, const char* key, const char* fallback) {
    if (!company.has(key) || company.is_null(key))
        return fallback;
    const std::string v = text::strip(company.text(key));
    return v.empty() ? fallback : v;
}

// The fields every row's form starts with, from the current company.
emp_import::Form import_defaults(const std::optional<db::Row>& company) {
    emp_import::Form f;
    // Without a company every default is its fallback.
    auto dflt = [&](const char* key, const char* fallback) {
        return company ? company_default(*company, key, fallback) : std::string(fallback);
    };
    f.set("state", "MI");
    f.set("filing_status", "single");
    f.set("pay_type", "hourly");
    f.set("w4_version", "2020");
    f.set("w4_old_status", "single");
    f.set("w4_children", dflt("default_w4_children", "0"));
    f.set("w4_other_deps", dflt("default_w4_other_deps", "0"));
    f.set("w4_other_credits", "0");
    f.set("mi_exemptions", dflt("default_mi_exemptions", "1"));
    f.set("city_exemptions", "1");
    f.set("vac_method", "none");
    f.set("vac_weeks_grant", "annual");
    f.set("vac_avg_basis", "");
    f.set("scheduled_hours_week", "0");
    f.set("fit_extra_pct", "0");
    f.set("mi_extra_pct", "0");
    f.set("hourly_rate", "0");
    f.set("salary_per_period", "0");
    return f;
}

// The group a new employee of the pay type starts in: the company's default for that kind of
// pay when it is an active group of the company, the main group otherwise.
std::int64_t default_group(db::Connection& conn, const db::Row& company,
                           const std::string& pay_type) {
    // The prefix test covers both salary_exempt and salary_nonexempt. Any other type, an unknown
    // one included, takes the hourly default.
    const bool salaried = pay_type.rfind("salary", 0) == 0;
    const char* key = salaried ? "pg_default_salary" : "pg_default_hourly";
    const auto want = company.has(key) ? numbers::read_typed(company.text(key)) : std::nullopt;
    // The setting is read as a number that may have a fraction, so it is tested before the cast to
    // an id: 3 goes on to the lookup, while 3.5, 0, -1 and an unreadable setting all give the main
    // group.
    if (!want || *want <= 0 || *want != std::floor(*want))
        return paygroups::MAIN;
    const auto gid = static_cast<std::int64_t>(*want);
    // The stored default can outlive its group, so the id has to be found again as an active group
    // of this same company.
    const auto row =
        conn.query_one("SELECT id FROM pay_groups WHERE id = ? AND company_id = ? AND active = 1",
                       {gid, company.integer("id")});
    return row ? gid : paygroups::MAIN;
}

// Paychecks a year from the company's frequency code, 52 when the code isn't in the table. This is
// the last resort of periods_of, when no tax table gives a count.
int freq_periods(const db::Row& company) {
    const auto& t = engine::FREQ_PERIODS();
    const auto it = t.find(company.text("pay_frequency"));
    return it == t.end() ? 52 : it->second;
}

// The outcome for one data row. The check page shows it and the run saves from it. The form and
// the bank hold the full numbers, so only the masked fields may go to a page.
struct RowCheck {
    int line = 0;
    emp_import::Form form;
    std::optional<emp_import::Bank> bank;
    // Empty means the row is ready, and the run skips any row that has an entry here. The order is
    // the form building's problems, the save's, then the repeats and the bank numbers.
    std::vector<std::string> problems;
    std::string name;
    std::string masked_ssn;
};

// Every data row turned into the employee page's form and checked as a new employee, without
// saving: the save's own checks, then the SSNs already on file or repeated in the file, repeated
// employee numbers and the bank numbers. Rows of the file are compared with each other here, so
// the run checks the whole file once before adding any of it.
std::vector<RowCheck> import_check(web::Request& rq, const emp_import::Rows& rows,
                                   const emp_import::Mapping& mapping) {
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");

    // Stays empty when there is no tax table for today or the table can't be used. The check still
    // goes on, with the pay periods taken from the frequency table.
    std::optional<json> table;
    try {
        auto rec = taxtables::table_for_date(conn, rq.g.today);
        if (!rec.data.is_null())
            table = std::move(rec.data);
    } catch (const taxtables::NoTaxTable&) {
    } catch (const taxtables::TaxTableError&) {
    }
    const bool groups = paygroups::has_groups(conn, company_id);

    // SSNs of the company's employees, put through the same ssn_digits as the rows' own, so both
    // sides are compared in one form.
    std::set<std::string> on_file;
    for (const auto& r : conn.query("SELECT ssn FROM employees WHERE company_id = ? AND ssn IS "
                                    "NOT NULL AND ssn <> ''",
                                    {company_id})) {
        const std::string digits = emp_import::ssn_digits(r.text("ssn"));
        if (!digits.empty())
            on_file.insert(digits);
    }
    // The first line on which each SSN and each employee number was seen.
    std::map<std::string, int> ssn_line, number_line;
    const emp_import::Form defaults = import_defaults(company);

    // Pay periods a year for a company row: the tax table's answer when there is one above 0, the
    // frequency table's otherwise.
    auto periods_of = [&](const db::Row& rec) {
        int n = 0;
        if (table) {
            try {
                n = engine::periods_per_year(rec, *table);
            } catch (const std::exception&) {
                n = 0; // a table without the entry: the frequency table answers
            }
        }
        return n > 0 ? n : freq_periods(rec);
    };
    std::map<std::int64_t, int> group_periods; // each group asked once per check
    // Handed to build_form for every row. It holds references to the locals here, so it must not
    // be kept beyond this call. Without pay groups the company's own frequency answers; with them
    // it is the frequency of the group a new employee of that pay type would start in, and a blank
    // type counts as hourly.
    emp_import::PeriodsPerYear ppy = [&](const std::optional<std::string>& pay_type) -> double {
        if (!groups)
            return periods_of(company);
        const std::string type = pay_type && !pay_type->empty() ? *pay_type : "hourly";
        const std::int64_t gid = default_group(conn, company, type);
        if (auto it = group_periods.find(gid); it != group_periods.end())
            return it->second;
        const auto g = paygroups::get_group(conn, company, gid);
        // The group's frequency is laid over the company's row, so periods_of can work it out as
        // for a company. A group that isn't found leaves the company's own frequency.
        const int n =
            periods_of(g ? paygroups::with_frequency(company, g->pay_frequency) : company);
        group_periods[gid] = n;
        return n;
    };

    std::vector<RowCheck> out;
    // Row 0 is the header. A file with no rows or only a header gives an empty list.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        RowCheck c;
        c.line = int(i) + 1;
        auto built = emp_import::build_form(rows[i], mapping, ppy, defaults);
        c.form = std::move(built.form);
        c.bank = std::move(built.bank);
        c.problems = std::move(built.problems);

        // The run calls the same save without dry_run, so a row is judged here by the rules that
        // will apply when it is added.
        employees::SaveOptions how;
        how.quiet = true;
        how.dry_run = true;
        const auto saved = employees::save(rq, to_multidict(c.form), how);
        if (!saved.ok)
            c.problems.insert(c.problems.end(), saved.problems.begin(), saved.problems.end());

        const std::string digits = emp_import::ssn_digits(c.form.get("ssn"));
        // Only a full nine digits is compared. Rows with a blank or partial SSN are never reported
        // as repeats of each other.
        if (digits.size() == 9) {
            if (on_file.count(digits))
                c.problems.push_back("An employee with this SSN is already in Tallyworth");
            else if (auto it = ssn_line.find(digits); it != ssn_line.end())
                c.problems.push_back(fmt::format("Same SSN as line {}", it->second));
            ssn_line.emplace(digits, c.line);
        }
        // Compared without case or outer spaces, so " A12 " and "a12" are the same number. Blank
        // numbers may repeat.
        const std::string number = text::lower(text::strip(c.form.get("employee_number")));
        if (!number.empty()) {
            if (auto it = number_line.find(number); it != number_line.end())
                c.problems.push_back(fmt::format("Same employee number as line {}", it->second));
            number_line.emplace(number, c.line);
        }
        // A bad bank number goes into the row's problems like any other, so it holds back the
        // whole employee and not just the account.
        if (c.bank) {
            if (!bank_numbers::aba_valid(c.bank->routing))
                c.problems.push_back("Routing number fails the bank-number check (ABA checksum)");
            if (!bank_numbers::account_valid(c.bank->account))
                c.problems.push_back("Bank account number must be 1-17 letters or digits");
        }
        c.name = text::strip(c.form.get("first_name") + " " + c.form.get("last_name"));
        c.masked_ssn = emp_import::masked_ssn(c.form.get("ssn"));
        // Rows with problems are kept too: the result has one entry for each data row, in file
        // order.
        out.push_back(std::move(c));
    }
    return out;
}

// JSON object keys are text, so column 0 matched to the first name becomes "0": "first_name".
// mapping_of reads it back.
json mapping_json(const emp_import::Mapping& mapping) {
    json out = json::object();
    for (const auto& [i, key] : mapping)
        out[std::to_string(i)] = key;
    return out;
}

// None means no mapping was stored, which the run takes as a file that hasn't been through the
// check. Entries with an unknown field key or a bad column number are dropped one by one without
// failing the rest.
std::optional<emp_import::Mapping> mapping_of(const json& extra) {
    const auto it = extra.find("mapping");
    if (it == extra.end() || !it->is_object())
        return std::nullopt;
    emp_import::Mapping out;
    const auto& labels = emp_import::labels();
    for (const auto& [k, v] : it->items()) {
        // The type is tested first because get<std::string>() throws on a value that isn't text.
        if (!v.is_string() || !labels.count(v.get<std::string>()))
            continue;
        // The columns' numbers as this program wrote them.
        if (const auto column = numbers::read_id(k); column && *column <= 100000)
            out[static_cast<int>(*column)] = v.get<std::string>();
    }
    return out;
}

// The earlier-pay upload uses the same staging store and marks its files with this purpose. The
// pages here must turn such a file away even when its token is good.
bool is_prior(const emp_import::Staged& rec) {
    const auto it = rec.extra.find("purpose");
    return it != rec.extra.end() && it->is_string() && it->get<std::string>() == "prior";
}

// A missing entry and one that isn't text both read as "", which the caller treats as not set.
std::string text_of(const json& extra, const char* key) {
    const auto it = extra.find(key);
    return it != extra.end() && it->is_string() ? it->get<std::string>() : "";
}

web::Response to_upload(web::Request& rq) {
    return web::redirect(rq.url_for("employees.import_employees"));
}

} // namespace

// Shown after an upload with the guessed mapping, and again by the check page with the posted one
// when the names aren't matched, so the user's choices stay selected.
web::Response columns_page(web::Request& rq, const std::string& token, const emp_import::Rows& rows,
                           const emp_import::Mapping& mapping) {
    json cols = column_entries(rows, mapping);
    json fields = json::array();
    for (const auto& f : emp_import::fields())
        fields.push_back({{"key", f.key}, {"label", f.label}});
    // Each column's choices with its own preselected, for the template.
    for (auto& c : cols) {
        json options = json::array();
        const std::string chosen = c["key"].get<std::string>();
        for (const auto& f : emp_import::fields())
            options.push_back({{"key", f.key}, {"label", f.label}, {"selected", f.key == chosen}});
        c["options"] = std::move(options);
        c["unmatched"] = chosen.empty();
    }
    // The header isn't counted as data: 5 rows show as 4. The empty case is handled apart because
    // the size is unsigned and 0 - 1 would wrap to a huge number.
    json ctx = {
        {"step", "columns"},
        {"is_columns", true},
        {"token", token},
        {"cols", std::move(cols)},
        {"fields", std::move(fields)},
        {"rows", rows.empty() ? 0 : rows.size() - 1},
        {"rows_text",
         text::counted(rows.empty() ? 0 : static_cast<long long>(rows.size()) - 1, "data row")},
        {"check_url", rq.url_for("employees.import_check")},
        {"upload_url", rq.url_for("employees.import_employees")}};
    return rq.render("employee_import.html", ctx);
}

namespace {

// Any method but POST shows the upload form. A POST reads the file, guesses the columns from the
// header, stages the rows and answers with the columns page directly, without a redirect.
web::Response import_employees(web::Request& rq) {
    if (auto refused = views::require_company(rq))
        return *refused;
    if (rq.method != "POST")
        return rq.render("employee_import.html",
                         {{"step", "upload"},
                          {"is_upload", true},
                          {"accept", emp_import::ACCEPT},
                          {"upload_url", rq.url_for("employees.import_employees")},
                          {"template_url", rq.url_for("employees.import_template")}});
    const auto& files = rq.files();
    const auto it = files.find("import_file");
    // A browser posts the file field with an empty filename when nothing was chosen, so the field
    // being there isn't enough.
    if (it == files.end() || it->second.filename.empty()) {
        rq.flash(NO_FILE, "error");
        return to_upload(rq);
    }
    // One byte past the limit tells a file of exactly the limit from a larger one.
    const std::string bytes = it->second.read(emp_import::MAX_BYTES + 1);
    emp_import::Table table;
    try {
        table = emp_import::read_table(it->second.filename, bytes);
    } catch (const emp_import::ImportError& e) {
        rq.flash(e.what(), "error");
        return to_upload(rq);
    }
    auto rows = table.all_rows();
    for (const auto& note : table.notes)
        rq.flash(note, "warning");
    const auto mapping =
        emp_import::guess_mapping(rows.empty() ? emp_import::Rows::value_type() : rows.front());
    // Taken before the rows are moved into the store, because the columns page still needs them
    // afterwards.
    const emp_import::Rows shown = rows.rows();
    std::string token;
    try {
        token =
            emp_import::stage(rq.g.company->integer("id"), it->second.filename, std::move(rows));
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return to_upload(rq);
    }
    return columns_page(rq, token, shown, mapping);
}

web::Response import_template(web::Request&) {
    web::Response r;
    r.body = emp_import::template_csv();
    r.set_header("Content-Type", "text/csv");
    // Makes the browser download the template under this name and not display it.
    r.set_header("Content-Disposition", std::string("attachment; filename=") + TEMPLATE_NAME);
    r.set_header("Cache-Control", "no-store");
    return r;
}

// Looks at the staged file without taking it, so the page can be posted again with other columns
// and the run can still find the file.
web::Response import_check_page(web::Request& rq) {
    if (auto refused = views::require_company(rq))
        return *refused;
    const std::string token = rq.form().get_or("token");
    const std::int64_t company_id = rq.g.company->integer("id");
    const auto rec = emp_import::get(token, company_id);
    if (!rec || is_prior(*rec) || !rec->rows) {
        rq.flash(employees_prior_import::not_waiting_here(rq, token, GONE_CHECK), "error");
        return to_upload(rq);
    }
    const emp_import::Rows rows = rec->rows->rows();
    // The header row sets the number of columns, as it does for the choices on the columns page.
    const int ncols = rows.empty() ? 0 : int(rows.front().size());
    const auto& posted = rq.form();
    const auto mapping = emp_import::mapping_from_form(
        [&](const std::string& k) { return posted.get_or(k); }, ncols);
    std::set<std::string> chosen;
    for (const auto& [i, key] : mapping)
        chosen.insert(key);
    // First name alone or last name alone isn't enough: it takes both, or a full name column.
    if (!(chosen.count("first_name") && chosen.count("last_name")) && !chosen.count("full_name")) {
        rq.flash(NO_NAMES, "error");
        return columns_page(rq, token, rows, mapping);
    }
    // The run takes the mapping from the staged file and not from its own form, so it has to be
    // stored before the check is shown. Failure here means the file left the store after it was
    // looked up above.
    if (!emp_import::set_extra(token, company_id, "mapping", mapping_json(mapping))) {
        rq.flash(employees_prior_import::not_waiting_here(rq, token, GONE_CHECK), "error");
        return to_upload(rq);
    }

    const auto checked = import_check(rq, rows, mapping);
    int ready = 0, banks = 0;
    json list = json::array();
    json notes = json::object();
    for (const auto& c : checked) {
        // Bank accounts are counted for ready rows only, since those are the rows the run would
        // add.
        const bool ok = c.problems.empty();
        if (ok) {
            ++ready;
            if (c.bank)
                ++banks;
        }
        json note = pay_note(c.form);
        notes[std::to_string(c.line)] = note;
        // Only what the page shows: the SSN masked, no bank numbers.
        list.push_back({{"line", c.line},
                        {"name", c.name},
                        {"masked_ssn", c.masked_ssn},
                        {"has_bank", c.bank.has_value()},
                        {"problems", c.problems},
                        {"ready", ok},
                        {"pay", note}});
    }
    json ctx = {{"step", "check"},
                {"is_check", true},
                {"token", token},
                {"checked", std::move(list)},
                {"ready", ready},
                {"ready_text", text::counted(ready, "row")},
                {"ready_employees", text::counted(ready, "ready employee")},
                {"banks", banks},
                {"has_banks", banks > 0},
                {"filename", rec->filename},
                {"pay_notes", std::move(notes)},
                {"run_url", rq.url_for("employees.import_run")},
                {"upload_url", rq.url_for("employees.import_employees")}};
    return rq.render("employee_import.html", ctx);
}

// The employee list an import ends on.
web::Response to_list(web::Request& rq) {
    // Where the list isn't registered, the dashboard takes its place.
    if (rq.app.router.has_endpoint("employees.list_employees"))
        return web::redirect(rq.url_for("employees.list_employees"));
    return web::redirect(rq.url_for("main.dashboard"));
}

web::Response import_run(web::Request& rq) {
    if (auto refused = views::require_company(rq))
        return *refused;
    const std::string token = rq.form().get_or("token");
    const db::Row& company = *rq.g.company;
    const std::int64_t company_id = company.integer("id");
    db::Connection& conn = *rq.g.conn;

    const auto once = form_token::read(rq.form().get_or(std::string(form_token::FIELD)));
    // Bank numbers are stored only sealed: without the key nothing is taken or written.
    const auto dk = fieldcrypt::dk_of(conn);
    // Tested before the transaction, the form's claim and the taking of the file, so a refusal
    // here leaves all of them untouched and the user can retry after signing in.
    if (!dk || dk->empty()) {
        rq.flash(NO_KEY, "error");
        return to_upload(rq);
    }
    // One transaction for the whole file: an import that stops part way adds nobody, so it can
    // be run again without adding anyone twice. It begins with the form's claim, before the
    // spreadsheet is looked at: the same form posted again waits for the first to end, then finds
    // its claim, or the spreadsheet waiting again when the first added nobody.
    db::Transaction tx(conn);
    if (!form_token::claim(conn, IMPORT_FORM, once)) {
        tx.rollback();
        rq.flash(form_once::again("import"), "info");
        return to_list(rq);
    }
    // Looked at first, so a file of the earlier-pay upload is never taken from it; then taken
    // out of the store in one step.
    const auto seen = emp_import::get(token, company_id);
    std::optional<emp_import::Staged> rec;
    // A file that hasn't been checked yet, having no mapping, is left in the store.
    if (seen && !is_prior(*seen) && mapping_of(seen->extra))
        rec = emp_import::take(token, company_id);
    if (!rec || is_prior(*rec) || !rec->rows) {
        // Rolls back the claim made above along with the transaction, so this refusal doesn't use
        // up the form.
        tx.rollback();
        rq.flash(employees_prior_import::not_waiting_here(rq, token, GONE_RUN), "error");
        return to_upload(rq);
    }
    const auto mapping = *mapping_of(rec->extra);
    // An unticked checkbox isn't posted at all, so any text here means it was ticked.
    const bool prenote = !rq.form().get_or("import_prenote").empty();

    // Every row is checked against the employees as they were before the run.
    const auto checked = import_check(rq, rec->rows->rows(), mapping);

    int added = 0, bank_count = 0;
    std::vector<std::string> new_hires;
    for (const auto& c : checked) {
        if (!c.problems.empty())
            continue;
        employees::SaveOptions how;
        how.quiet = true;
        const auto saved = employees::save(rq, to_multidict(c.form), how);
        // A row that passed the check but wasn't saved is passed over: it gets no bank account or
        // audit entry and isn't counted.
        if (!saved.emp_id)
            continue;
        const std::int64_t emp_id = *saved.emp_id;
        ++added;
        if (auto hire = new_hire_entry(c.name, c.form.get("hire_date"), rq.g.today))
            new_hires.push_back(*hire);
        if (c.bank) {
            const db::Value routing = fieldcrypt::seal_value(c.bank->routing, *dk);
            const db::Value account = fieldcrypt::seal_value(c.bank->account, *dk);
            // Makes sure no plain bank number reaches the table. The throw comes before the
            // commit, so the employees added earlier in this run aren't kept either.
            if (!fieldcrypt::is_sealed(routing) || !fieldcrypt::is_sealed(account))
                throw UserError(NO_KEY);
            // The employee's one imported account is entered as the remainder with priority 1. The
            // form's prenote choice applies to every account of the run.
            tx.execute("INSERT INTO bank_accounts (employee_id, routing, account, acct_type, "
                       "split_type, split_value, priority, prenote_status) VALUES (?, ?, ?, ?, "
                       "'remainder', 0, 1, ?)",
                       {emp_id, routing, account, c.bank->acct_type,
                        std::string(prenote ? "pending" : "none")});
            ++bank_count;
        }
        audit::log(conn, "import",
                   {.company_id = company_id,
                    .entity = "employee",
                    .entity_id = emp_id,
                    .employee_id = emp_id,
                    .note = fmt::format("Added from {}, line {}", rec->filename, c.line)});
    }
    // One summary for the whole file beside the entries for each employee. It is written even when
    // nobody was added, with counts of 0.
    audit::log(conn, "import",
               {.company_id = company_id,
                .entity = "employees",
                .note = fmt::format("Imported {} and {} from {}", text::counted(added, "employee"),
                                    text::counted(bank_count, "bank account"), rec->filename)});
    if (added == 0) {
        // Nothing was made: the form is free to be sent again, its spreadsheet still waiting.
        form_token::give_back(conn, IMPORT_FORM, once);
        emp_import::put_back(token, *rec);
    }
    // Reached with nobody added as well, so that the released claim and the summary entry are
    // kept.
    tx.commit();

    // The result is told only after the commit, so a success message never stands for rows that
    // weren't stored.
    if (added > 0)
        rq.flash(imported_message(added, bank_count), "success");
    else
        rq.flash(NOTHING_ADDED, "warning");
    if (!new_hires.empty())
        rq.flash("Report these new hires to the Michigan New Hire Operations Center (within 20 "
                 "days of the hire date): " +
                     text::join(new_hires, "; ") + ".",
                 "warning");

    // A token stored with the file sends the user on to the earlier-pay check it names, whether or
    // not anyone was added here.
    const std::string back = text_of(rec->extra, "return_prior");
    if (!back.empty() && rq.app.router.has_endpoint("employees.prior_import_check"))
        return web::redirect(rq.url_for("employees.prior_import_check", {{"token", back}}));
    return to_list(rq);
}

} // namespace

// Keeps the last two characters behind a fixed three dots, so the length isn't given away:
// "123456789" ends in 89. A value of one or two characters shows none of them, as the tail would
// be the whole value.
std::string mask_sample(const std::string& value) {
    const std::size_t n = chars(value);
    if (n <= 2)
        return "\u2022\u2022";
    // the start of the second character from the end
    std::size_t pos = value.size(), seen = 0;
    // Steps back byte by byte and counts only bytes that start a character, so the cut never falls
    // inside one. For "12é", four bytes, it passes A9, counts C3 and then "2", and keeps "2é".
    while (pos > 0 && seen < 2) {
        --pos;
        if ((static_cast<unsigned char>(value[pos]) & 0xC0) != 0x80)
            ++seen;
    }
    return "\u2022\u2022\u2022" + value.substr(pos);
}

// One entry for each header cell, with up to three samples. Only the first three data rows are
// looked at, so a blank among them means fewer samples, not one from a later row.
json column_entries(const emp_import::Rows& rows, const emp_import::Mapping& mapping) {
    json out = json::array();
    if (rows.empty())
        return out;
    const auto& header = rows.front();
    for (std::size_t i = 0; i < header.size(); ++i) {
        const auto found = mapping.find(int(i));
        const std::string key = found == mapping.end() ? "" : found->second;
        std::vector<std::string> samples;
        for (std::size_t r = 1; r <= 3 && r < rows.size(); ++r)
            if (i < rows[r].size() && !text::strip(rows[r][i]).empty())
                samples.push_back(rows[r][i]);
        // The header's own name is tested as well as the matched field, so an SSN column is masked
        // even while it is matched to nothing.
        const std::string norm = emp_import::norm(header[i]);
        bool sensitive =
            emp_import::sensitive(key) || norm == "ssn" || norm == "account" || norm == "routing";
        // A column of SSN- or account-shaped values is masked whatever it is called.
        for (const auto& s : samples)
            sensitive = sensitive || emp_import::looks_sensitive(s);
        // Has to come after the shape test above, which needs the real values. One sensitive
        // sample masks all the samples of the column.
        if (sensitive)
            for (auto& s : samples)
                s = mask_sample(s);
        // A blank header at index 2 shows as "(column 3)", while the entry's "i" stays 2, the
        // number the mapping uses.
        const std::string shown =
            text::strip(header[i]).empty() ? fmt::format("(column {})", i + 1) : header[i];
        out.push_back({{"i", int(i)}, {"header", shown}, {"key", key}, {"samples", samples}});
    }
    return out;
}

// Sums up a row's pay for the check page, read from the form by the same rules as the save.
json pay_note(const emp_import::Form& form) {
    std::string type = form.get("pay_type");
    if (type.empty())
        type = "hourly";
    const auto rate = form_number(form, "hourly_rate");
    const auto salary = form_number(form, "salary_per_period");
    const bool salaried = type.rfind("salary", 0) == 0;
    std::string label = type;
    for (const auto& [code, words] : IMPORT_PAY_TYPES())
        if (code == type)
            label = words;
    // A figure the save refuses shows as none: its problem is listed beside it.
    json note = {{"type", label}, {"rate", rate ? json(*rate) : json()}};
    // The salary key is there only for salaried types, null when the figure was refused.
    if (salaried)
        note["salary"] = salary ? json(*salary) : json();
    // Marks a figure worth a second look: a salary above 0 and under 100, or an hourly rate above
    // 200. A salary of 52 is marked and one of 100 isn't; a rate of 200 isn't either. The mark is
    // no problem entry, so the row stays ready.
    note["check"] = salaried ? (salary && *salary > 0 && *salary < 100) : (rate && *rate > 200);
    // A blank figure reads as 0 and is shown as an amount. The "no ... read" words are for a
    // figure that was refused.
    note["pay_text"] =
        salaried
            ? (salary ? money::dollars(*salary) + " per paycheck" : std::string("no salary read"))
            : (rate ? money::dollars(*rate) + " an hour" : std::string("no rate read"));
    return note;
}

// None when new_hire_due gives no date for this hire date as of today. Otherwise it is one entry
// such as "Ann Lee by" and the date, which the run joins with semicolons into a single warning.
std::optional<std::string> new_hire_entry(const std::string& name, const std::string& hire_date,
                                          const std::string& today) {
    const auto due = employees::new_hire_due(hire_date, today);
    if (!due)
        return std::nullopt;
    return name + " by " + *due;
}

// The bank part is left out altogether when no account was added.
std::string imported_message(int employees, int banks) {
    std::string bank_part;
    if (banks > 0)
        bank_part = " and " + text::counted(banks, "bank account");
    return fmt::format("Imported {}{}. Open each one to check the details, deductions "
                       "and vacation policy.",
                       text::counted(employees, "employee"), bank_part);
}

// The endpoint names here are the ones the pages ask url_for for, so both must change together.
// "import_check" is served by import_check_page; the function called import_check is the row
// checker. Check and run accept POST only.
void register_routes(web::Blueprint& bp) {
    bp.route("/import", {"GET", "POST"}, "import_employees", import_employees);
    bp.route("/import/template.csv", {"GET"}, "import_template", import_template);
    bp.route("/import/check", {"POST"}, "import_check", import_check_page);
    bp.route("/import/run", {"POST"}, "import_run", import_run);
}

} // namespace tw::views::employees_import

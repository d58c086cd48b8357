#include "views/reports/reports.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/lexical_path.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/prior/prior.hpp"
#include "engine/rules/workcomp.hpp"
#include "engine/run/checks.hpp"
#include "output/acctsend/documents.hpp"
#include "output/figures/record.hpp"
#include "output/figures/totals.hpp"
#include "output/made_forms_watch.hpp"
#include "output/official/form_build.hpp"
#include "output/official/forms.hpp"
#include "output/pdf/report_pdf.hpp"
#include "output/reports/dispatch.hpp"
#include "output/reports/filings.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "views/reports/as_filed.hpp"
#include "views/reports/w2_copies.hpp"
#include "views/reports/w2_email.hpp"
#include "views/reports/w2_file.hpp"
#include "views/shared/acctsend_buttons.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/report_page.hpp"
#include "views/shared/typed_form.hpp"
#include "views/shared/w2_season.hpp"

namespace tw::views::reports_pages {

namespace {

using json = nlohmann::ordered_json;
using ArgMap = std::map<std::string, std::string>;

constexpr std::size_t MOST_IN_NAME = 40;

// The leave report's refused as-of date, carried to the index that holds its box.
const char* const AS_OF_FORM = "report_as_of";
const char* const AS_OF_NOT_MADE = "The leave report was not opened: correct its as-of date below.";
const char* const SPAN_FORM = "report_workcomp_span";
const char* const SPAN_NOT_MADE =
    "The workers' comp report was not opened: correct its dates below.";

constexpr std::array<const char*, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The query's values by name, the first of each.
ArgMap query_args(const web::Request& rq) {
    ArgMap out;
    for (const auto& [k, v] : rq.args.items())
        out.emplace(k, v);
    return out;
}

ArgMap without(ArgMap args, std::initializer_list<const char*> names) {
    for (const char* n : names)
        args.erase(n);
    return args;
}

// A link to the report of `kind` with `args`; a query value named "kind" would stand for the
// path's own, so it is left out of the page's links.
std::string report_link(const web::Request& rq, const std::string& kind, const ArgMap& args) {
    json values = json::object();
    values["kind"] = kind;
    for (const auto& [k, v] : args)
        if (k != "kind")
            values[k] = v;
    return rq.url_for("reports.view", values);
}

json as_json(const ArgMap& args) {
    json out = json::object();
    for (const auto& [k, v] : args)
        out[k] = v;
    return out;
}

json pairs(const ArgMap& args) {
    json out = json::array();
    for (const auto& [k, v] : args)
        if (k != "kind")
            out.push_back({{"name", k}, {"value", v}});
    return out;
}

web::Response unknown_report() {
    web::Response r;
    r.status = 404;
    r.body = "Unknown report";
    r.set_header("Content-Type", "text/plain; charset=utf-8");
    return r;
}

// The data folder, where downloaded blanks are kept; none for a database in memory.
std::optional<std::string> data_dir(const web::Request& rq) {
    return official_forms::app_data_dir(rq.app.db_path());
}

// The filled-form box of a form kind's page: which blank there is for the report's year and
// what to check, sign and mail.
json official_offer(const web::Request& rq, const std::string& kind, const json& rep,
                    const ArgMap& args) {
    const ArgMap hidden = without(args, {"format", "sales_tax"});
    const std::optional<int> year = official_forms::year_of(rep);
    const auto folder = data_dir(rq);
    const auto style = pdf::date_style(db::get_setting(*rq.g.conn, setting_keys::DATE_FORMAT));
    json notes = json::array();
    for (const auto& line : official_forms::instructions(kind, rep, folder, style))
        notes.push_back(line);
    // Form 941 of a quarter that needs Schedule B can be filled only with both blanks.
    std::vector<std::string> blanks = {kind};
    if (kind == "941" && rep.contains("form") && rep["form"].is_object() &&
        rep["form"].value("record", json("")) == json("schedule_b"))
        blanks.emplace_back("941sb");
    bool available = true, addable = true;
    for (const auto& k : blanks) {
        const bool has = official_forms::available(k, year, folder);
        available = available && has;
        addable = addable && (has || official_forms::can_add(k, year, folder));
    }
    return {{"available", available},
            {"can_add", !available && addable},
            {"add_href", rq.url_for("taxtables.updates") + "#add-blank"},
            {"year", year ? json(*year) : json(nullptr)},
            {"send_url", report_link(rq, kind, hidden)},
            {"name", official_forms::form_name(kind, year, folder)},
            {"notes", notes},
            {"michigan", kind.rfind("mi", 0) == 0},
            {"hidden", pairs(hidden)},
            {"action", report_link(rq, kind, {})}};
}

// The worksheet's notes with the Official form box promised only on a page that has one, and
// only as it stands: filling in when a blank is there, once the owner adds one when one can be
// added, else not at all. The files and the pages of other worksheets have no such box.
json notes_with_offer(const json& notes, const json& official) {
    std::string offer = "the Official form box above fills in the agency's own form for you";
    if (official.value("can_add", false))
        offer += " once you add its blank (Setup > Tax-table updates, Add a blank form you "
                 "downloaded from the agency)";
    else if (!official.value("available", false))
        offer = "Tallyworth has no blank of this form for this year to fill in";
    const std::string after = "MiUI)";
    json out = json::array();
    for (const auto& n : notes) {
        std::string text = n.is_string() ? n.get<std::string>() : std::string();
        if (text == tw::reports::WORKSHEET_NOTE)
            if (auto at = text.find(after); at != std::string::npos)
                text = text.substr(0, at + after.size()) + "; " + offer +
                       text.substr(at + after.size());
        out.push_back(n.is_string() ? json(text) : n);
    }
    return out;
}

// The change-history row of a request that shows whole SSNs.
void log_full_ssns(web::Request& rq, const ArgMap& args) {
    std::string format;
    if (auto it = args.find("format"); it != args.end())
        format = it->second;
    audit::Entry e;
    e.company_id = rq.g.company->integer("id");
    e.entity = "report";
    e.field = "ssn";
    e.note = fmt::format("Full SSNs shown on the UIA 1028 report ({})",
                         format.empty() ? "screen" : file_stem_value(format));
    e.commit = true;
    audit::log(*rq.g.conn, "viewed", e);
}

// A cell as the page shows it: amounts with thousands commas, counts as written, both set
// right; text as it is.
void append_shown(std::string& out, const tw::reports::Cell& c, bool total) {
    if (const auto* d = std::get_if<double>(&c)) {
        append_cell_html(out, money::grouped(*d), true, total);
    } else if (const auto* i = std::get_if<std::int64_t>(&c)) {
        append_cell_html(out, std::to_string(*i), true, total);
    } else {
        const auto* t = std::get_if<std::string>(&c);
        append_cell_html(out, t ? std::string_view(*t) : std::string_view(), false, total);
    }
}

// The cells of `row` at the positions `columns`; a short row is drawn as it is.
void append_row(std::string& out, const tw::reports::CellRow& row,
                const std::vector<std::size_t>& columns, bool total) {
    open_row_html(out, total);
    for (const std::size_t at : columns)
        if (at < row.size())
            append_shown(out, row[at], total);
    close_row_html(out, total);
}

web::Response index(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const dates::Date today = today_of(rq);
    const std::string today_iso = dates::iso(today);
    const int this_year = static_cast<int>(std::chrono::year_month_day{today}.year());

    // Until last year's returns are due, the pickers open on last year while this year holds
    // nothing; the yearly returns on last year all through February.
    const w2_season::Period opens = w2_season::default_period(conn, cid, today);
    const w2_season::Period opens_yearly = w2_season::default_period(conn, cid, today, true);
    const int first_year = tw::reports::first_pay_year(conn, tw::reports::ids(cid), this_year - 3);
    const auto year_choices = [&](int chosen) {
        json out = json::array();
        for (int y = this_year; y >= std::min(first_year, chosen); --y)
            out.push_back({{"year", y}, {"selected", y == chosen}});
        return out;
    };
    const auto quarter_choices = [](int chosen) {
        json out = json::array();
        for (int q = 1; q <= 4; ++q)
            out.push_back({{"quarter", q}, {"selected", q == chosen}});
        return out;
    };
    // The periods a report can cover, as (value, words), with the one first chosen.
    auto periods = [](std::vector<std::pair<const char*, const char*>> choices,
                      const std::string& chosen) {
        json out = json::array();
        for (const auto& [value, words] : choices)
            out.push_back({{"value", value}, {"words", words}, {"selected", chosen == value}});
        return out;
    };
    // A refused as-of date: what was typed stays in its box, the sentence beside it.
    std::string as_of_value = today_iso, as_of_error;
    if (const auto kept = typed_form::take(rq, AS_OF_FORM)) {
        for (const auto& [k, v] : kept->fields)
            if (k == "as_of")
                as_of_value = v;
        if (!kept->refused.empty())
            as_of_error = kept->refused.front();
    }
    // Refused From and To dates: what was typed stays in each box, its sentence beside it.
    const auto [wc_first, wc_last] = workcomp::policy_year(company, today);
    json span = {{"wc_start", dates::iso(wc_first)},
                 {"wc_end", dates::iso(wc_last)},
                 {"wc_start_error", ""},
                 {"wc_end_error", ""}};
    if (const auto kept = typed_form::take(rq, SPAN_FORM))
        for (std::size_t i = 0; i < kept->fields.size() && i < kept->refused.size(); ++i) {
            const auto& [k, v] = kept->fields[i];
            if (k != "start" && k != "end")
                continue;
            span["wc_" + k] = v;
            span["wc_" + k + "_error"] = kept->refused[i];
        }
    const std::string mi_period = prior::mi_mode(company);
    json kinds = json::array();
    for (const auto& k : tw::reports::REPORTS) {
        // What the index asks for each kind besides its year.
        const std::string key(k.key);
        json period = json::array();
        if (key == "summary")
            period = periods({{"quarter", "Quarter"}, {"month", "Month"}, {"year", "Whole year"}},
                             "quarter");
        else if (key == "mi5080")
            period = periods({{"month", "Month"}, {"quarter", "Quarter"}}, mi_period);
        else if (key == "garnish")
            period = periods({{"year", "Whole year"}, {"quarter", "Quarter"}}, "year");
        const bool by_quarter = key == "941" || key == "uia1028" || key == "summary" ||
                                key == "mi5080" || key == "garnish";
        const bool by_month = key == "summary" || key == "mi5080";
        const bool dated = key == "workcomp";
        const bool yearly = key == "940" || key == "w2" || key == "mi5081";
        const w2_season::Period& opens_on = yearly ? opens_yearly : opens;
        json months = json::array();
        if (by_month)
            for (int m = 1; m <= 12; ++m)
                months.push_back({{"month", m},
                                  {"name", MONTH_NAMES[static_cast<std::size_t>(m - 1)]},
                                  {"selected", m == opens_on.month}});
        kinds.push_back({{"kind", key},
                         {"title", std::string(k.title)},
                         {"href", rq.url_for("reports.view", {{"kind", key}})},
                         {"by_year", !dated && key != "leave"},
                         {"years", year_choices(opens_on.year)},
                         {"quarters", quarter_choices(opens_on.quarter)},
                         {"by_period", !period.empty()},
                         {"periods", period},
                         {"by_quarter", by_quarter},
                         {"by_month", by_month},
                         {"months", months},
                         {"by_employee", key == "earnings" || key == "w2"},
                         {"needs_employee", key == "earnings"},
                         {"by_dates", dated},
                         {"by_as_of", key == "leave"}});
    }

    // Names and numbers only: the index never holds a whole employee row.
    json emps = json::array();
    for (const auto& r :
         conn.query("SELECT id, first_name, last_name, employee_number FROM employees WHERE "
                    "company_id = ? ORDER BY last_name, first_name, id",
                    {cid}))
        emps.push_back({{"id", r.integer("id")}, {"name", tw::reports::name(r)}});

    const json years = year_choices(opens.year);
    const int quarter = opens.quarter;
    const json quarters = quarter_choices(quarter);

    // Finished payrolls whose handwritten checks aren't recorded yet, in pay-date order.
    json hw_reminders = json::array();
    const bool handwritten = db::number_or_zero(company, "feature_checks") != 0 &&
                             db::column_text(company, "check_method") == "handwritten";
    for (const auto& line : handwritten ? engine::handwritten_pending(conn, cid)
                                        : std::vector<engine::PendingLine>{}) {
        const std::int64_t run = line.row.integer("run_id");
        if (hw_reminders.empty() || hw_reminders.back()["run_id"] != run)
            hw_reminders.push_back({{"run_id", run},
                                    {"pay_date", db::column_text(line.row, "pay_date")},
                                    {"count", 0}});
        hw_reminders.back()["count"] = hw_reminders.back()["count"].get<int>() + 1;
    }
    for (auto& r : hw_reminders) {
        const int n = r["count"].get<int>();
        r["text"] = text::counted(n, "check") + " not recorded yet";
        if (rq.app.router.has_endpoint("runs.edit_run"))
            r["href"] = rq.url_for("runs.edit_run", {{"run_id", r["run_id"]}});
    }

    // Year end: the W-2 pages, on the W-2 year of the season (the year just ended in January
    // and February), with every year that has pay to choose from.
    const int w2_year = w2_season::w2_year(today_of(rq));
    json w2_years = json::array();
    for (int y = std::max(this_year, w2_year); y >= std::min(first_year, w2_year); --y)
        w2_years.push_back({{"year", y}, {"selected", y == w2_year}});
    // The day they are due, from the one due-date calendar (a weekend or holiday moves it).
    const std::string w2_due = views::us_date(dates::iso(filings::year_end_due(conn, w2_year).w2));
    const json year_end = {{"years", w2_years},
                           {"year", w2_year},
                           {"due", w2_due},
                           {"file_url", rq.url_for("reports.w2_file")},
                           {"copies_url", rq.url_for("reports.w2_copies")},
                           {"email_url", rq.url_for("reports.w2_email")}};

    json view = {{"kinds", kinds},
                 {"year_end", year_end},
                 {"emps", emps},
                 {"has_emps", !emps.empty()},
                 {"today", today_iso},
                 {"as_of_value", as_of_value},
                 {"as_of_error", as_of_error},
                 {"wc_start", span["wc_start"]},
                 {"wc_end", span["wc_end"]},
                 {"wc_start_error", span["wc_start_error"]},
                 {"wc_end_error", span["wc_end_error"]},
                 {"first_year", first_year},
                 {"years", years},
                 {"quarters", quarters},
                 {"quarter", quarter},
                 {"hw_reminders", hw_reminders},
                 {"has_hw_reminders", !hw_reminders.empty()},
                 {"accountant_url", rq.app.router.has_endpoint("acct.index")
                                        ? rq.url_for("acct.index")
                                        : std::string()}};
    return rq.render("reports.html", view);
}

web::Response view(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const std::string kind = rq.view_args.count("kind") ? rq.view_args.at("kind") : std::string();
    ArgMap args = query_args(rq);
    // The as-of box takes the forms every date box takes, the pages' own MM/DD/YYYY included.
    if (const auto as_of = args.find("as_of"); as_of != args.end()) {
        const auto day = views::typed_date_or_blank(as_of->second);
        if (!day) {
            const std::string refused = views::date_refusal("The as-of date", as_of->second);
            typed_form::keep(rq, AS_OF_FORM, {{"as_of", text::truncate(as_of->second, 40)}},
                             {refused});
            rq.flash(AS_OF_NOT_MADE, "error");
            return web::redirect(rq.url_for("reports.index"));
        }
        as_of->second = *day;
    }
    // The workers' comp From and To take the forms every date box takes; blank is the policy
    // year's own day.
    if (kind == "workcomp") {
        typed_form::Fields typed;
        std::vector<std::string> refused;
        for (const auto& [key, label] : {std::pair<const char*, const char*>{"start", "From"},
                                         std::pair<const char*, const char*>{"end", "To"}}) {
            const auto at = args.find(key);
            if (at == args.end())
                continue;
            const auto day = views::typed_date_or_blank(at->second);
            typed.emplace_back(key, text::truncate(at->second, 40));
            refused.push_back(
                day ? std::string()
                    : views::date_refusal(std::string("The ") + label + " date", at->second));
            if (day)
                at->second = *day;
        }
        if (std::any_of(refused.begin(), refused.end(),
                        [](const std::string& r) { return !r.empty(); })) {
            typed_form::keep(rq, SPAN_FORM, typed, refused);
            rq.flash(SPAN_NOT_MADE, "error");
            return web::redirect(rq.url_for("reports.index"));
        }
    }
    // A return's worksheet opened without a year opens where the index's pickers do.
    if (tw::reports::is_worksheet_kind(kind) && !args.count("year")) {
        const bool yearly = kind == "940" || kind == "w2" || kind == "mi5081";
        const w2_season::Period opens = w2_season::default_period(
            *rq.g.conn, rq.g.company->integer("id"), today_of(rq), yearly);
        args["year"] = std::to_string(opens.year);
        args.emplace("quarter", std::to_string(opens.quarter));
        args.emplace("month", std::to_string(opens.month));
    }
    tw::reports::Report built;
    try {
        tw::reports::Args given(args.begin(), args.end());
        built = tw::reports::build(*rq.g.conn, *rq.g.company, kind, given, today_of(rq));
    } catch (const tw::reports::UnknownReport&) {
        return unknown_report();
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return web::redirect(rq.url_for("reports.index"));
    }
    // A return marked filed that reads otherwise now is drawn, on its page, in its files and on
    // its official form, as it was filed, saying first what differs and the correction it
    // needs; "now=1" draws today's figures to prepare it, saying the same.
    const bool now_asked = args.count("now") && args.at("now") == "1";
    const bool full_ssns =
        kind == "uia1028" && args.count("full_ssn") && args.at("full_ssn") == "1";
    std::optional<reports_asfiled::AsFiled> filed;
    if (const auto which = tw::reports::filed_return(*rq.g.conn, *rq.g.company, kind,
                                                     {args.begin(), args.end()}, today_of(rq));
        which && built.form) {
        // The UIA report was kept with its SSNs masked, as the page shows them.
        std::optional<tw::reports::Report> masked;
        if (full_ssns) {
            const ArgMap plain = without(args, {"full_ssn"});
            masked = tw::reports::build(*rq.g.conn, *rq.g.company, kind,
                                        {plain.begin(), plain.end()}, today_of(rq));
        }
        filed = reports_asfiled::as_filed(*rq.g.conn, *rq.g.company, which->first, which->second,
                                          masked ? *masked : built);
    }
    // The year's W-2s marked filed are kept by their boxes, not as a worksheet: today's is drawn,
    // saying first each box that reads otherwise than as filed.
    bool showing_now = now_asked;
    if (!filed && kind == "w2" && !args.count("employee_id") && args.count("year"))
        if (const auto year = numbers::read_id(args.at("year")))
            if ((filed = reports_asfiled::w2s_filed(*rq.g.conn, *rq.g.company,
                                                    static_cast<int>(*year))))
                showing_now = true;
    if (filed && !showing_now)
        built = std::move(filed->report);
    if (tw::reports::is_worksheet_kind(kind))
        tw::reports::add_worksheet_note(built);
    const std::string format = args.count("format") ? args.at("format") : std::string();
    // Whole SSNs are shown only by today's figures: the return as filed keeps them masked.
    if (full_ssns && (!filed || now_asked))
        log_full_ssns(rq, args);

    // The files and the official form take the whole record; the page reads the typed one.
    const bool whole_record = format == "pdf" || format == "pdfsave" || format == "csv" ||
                              format == "xlsx" || official_forms::is_form_kind(kind);
    json rep = whole_record ? tw::reports::to_json(built) : json::object();
    if (filed && whole_record) {
        // The PDF says it above its sections, the CSV and Excel files first among the notes.
        const std::string lead =
            reports_asfiled::lead_sentence(*filed, showing_now, filed->filed_on);
        rep["lead"] = json::array({lead});
        if (format == "csv" || format == "xlsx")
            rep["notes"].insert(rep["notes"].begin(), lead);
    }
    const std::string stem = file_stem(kind, args) + (filed && now_asked ? "_now" : "");
    // Only a worksheet kept whole can be drawn as filed.
    const bool filed_drawn = filed && !(kind == "w2");
    if (format == "pdf" || format == "pdfsave")
        return pdf_response(pdf::render_report(rep, program_name(rq),
                                               pdf::date_style(db::get_setting(
                                                   *rq.g.conn, setting_keys::DATE_FORMAT))),
                            stem + ".pdf", format == "pdf");
    if (format == "csv")
        return report_csv(rep, stem + ".csv");
    if (format == "xlsx")
        return report_xlsx(rep, stem + ".xlsx");

    json official = nullptr;
    if (official_forms::is_form_kind(kind)) {
        if (format == "official") {
            const bool sales_tax = args.count("sales_tax") && !args.at("sales_tax").empty();
            try {
                return pdf_response(
                    official_forms::build(kind, *rq.g.company, rep, sales_tax, data_dir(rq)),
                    "official_" + stem + ".pdf");
            } catch (const official_forms::FormError& e) {
                rq.flash(e.what(), "error");
                return web::redirect(report_link(rq, kind, without(args, {"format", "sales_tax"})));
            }
        }
        official = official_offer(rq, kind, rep, args);
        if (official.value("available", false)) {
            ArgMap with = without(args, {"format", "sales_tax"});
            with["format"] = "official";
            official["send"] = acctsend_views::send_button(
                rq, "reports.view", report_link(rq, kind, with), "The official form (PDF)");
        }
    }

    const ArgMap page_args = without(args, {"format"});
    json acct_docs = json::array();
    const std::vector<std::tuple<const char*, const char*, const char*>> docs = {
        {"the PDF", "pdf", "pdf"},
        {"the Excel file", "xlsx", "excel"},
        {"the CSV", "csv", "excel"}};
    for (const auto& [label, fmt_, sent_as] : docs) {
        ArgMap with = page_args;
        with["format"] = fmt_;
        const std::string href = report_link(rq, kind, with);
        acct_docs.push_back({{"label", label},
                             {"href", href},
                             {"icon", sent_as},
                             {"send", acctsend_views::send_button(rq, "reports.view", href,
                                                                  acctsend::format_word(fmt_))}});
    }
    // The page shows what the report holds; the form's own figures stay out of the page.
    json shown = page_heading(built);
    if (!official.is_null())
        shown["notes"] = notes_with_offer(shown.value("notes", json::array()), official);
    json filed_view = nullptr;
    if (filed) {
        json differs = json::array();
        for (const auto& d : filed->differs)
            differs.push_back(d);
        ArgMap today_args = page_args, filed_args = without(page_args, {"now"});
        today_args["now"] = "1";
        filed_view = {{"on", views::us_date(filed->filed_on)},
                      {"as_filed", !showing_now},
                      {"drawn", filed_drawn},
                      {"differs", std::move(differs)},
                      {"fix", filed->fix},
                      {"now_href", report_link(rq, kind, today_args)},
                      {"filed_href", report_link(rq, kind, filed_args)}};
    }
    json v = {{"rep", shown},
              {"filed", filed_view},
              {"kind", kind},
              {"args", as_json(page_args)},
              {"official", official},
              {"has_official", !official.is_null()},
              {"acct_docs", acct_docs},
              {"has_acct_docs", true},
              {"acct_dialog", acctsend_views::send_dialog(rq)},
              {"index_href", rq.url_for("reports.index")}};
    // Moved in, not copied from a list: a year's paychecks are thousands of rows.
    v["sections"] = page_sections(built);
    return rq.render("report.html", v);
}

} // namespace

// The report's sections as report.html draws them, straight from the record: a page of
// thousands of paychecks is not turned into a document and read back first.
json page_sections(const tw::reports::Report& rep) {
    json out = json::array();
    for (const auto& sec : rep.sections) {
        const bool kv = sec.kind == tw::reports::SectionKind::kv;
        const std::vector<std::string> kv_columns = {"Item", "Amount", "Note"};
        const auto& columns = kv ? kv_columns : sec.columns;
        const auto parts = page_column_parts(columns.size());
        for (std::size_t part = 0; part < parts.size(); ++part) {
            const auto& at = parts[part];
            std::string rows;
            for (const auto& r : sec.rows)
                append_row(rows, r, at, false);
            std::string totals;
            if (!kv && sec.totals && !sec.totals->empty())
                append_row(totals, *sec.totals, at, true);
            json shown = json::object();
            shown["heading"] = part == 0 ? sec.heading : sec.heading + std::string(CONTINUED);
            json shown_columns = json::array();
            for (const std::size_t c : at)
                shown_columns.push_back(columns[c]);
            shown["columns"] = std::move(shown_columns);
            shown["rows_html"] = std::move(rows);
            shown["totals_html"] = std::move(totals);
            out.push_back(std::move(shown));
        }
    }
    return out;
}

// What the page shows of the record around its sections: title, subtitle, company and notes.
json page_heading(const tw::reports::Report& rep) {
    const auto& c = rep.company;
    json out = {{"title", rep.title},
                {"subtitle", rep.subtitle},
                {"company",
                 {{"name", c.name},
                  {"address", c.address},
                  {"city", c.city},
                  {"state", c.state},
                  {"zip", c.zip},
                  {"ein", c.ein}}},
                {"demo", rep.demo},
                {"notes", rep.notes},
                {"generated", rep.generated}};
    if (!rep.employer_companies.empty())
        out["employer_companies"] = rep.employer_companies;
    return out;
}

std::string file_stem_value(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        if (out.size() >= MOST_IN_NAME)
            break;
        if (std::isalnum(c) || c == '-')
            out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string file_stem(const std::string& kind, const ArgMap& args) {
    std::vector<std::string> values;
    for (const auto& [k, v] : args) // a std::map: already in name order
        if (k != "format" && k != "sales_tax" && k != "full_ssn" && k != "now")
            values.push_back(file_stem_value(v));
    return fmt::format("{}_{}", file_stem_value(kind), fmt::join(values, "_"));
}

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "index", index);
    // the W-2 pages' fixed addresses come before the report kinds' one
    reports_w2file::register_routes(bp);
    reports_w2copies::register_routes(bp);
    reports_w2email::register_routes(bp);
    bp.route("/<kind>", {"GET"}, "view", view);
}

} // namespace tw::views::reports_pages

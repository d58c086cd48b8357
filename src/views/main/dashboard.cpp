#include "views/main/main.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "backup/backup_status.hpp"
#include "backup/safety.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/next_payroll.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/leave/esta.hpp"
#include "engine/line/notes.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/recon.hpp"
#include "engine/rules/timebank.hpp"
#include "engine/run/checks.hpp"
#include "output/accountant/journal.hpp"
#include "output/figures/kept.hpp"
#include "output/figures/totals.hpp"
#include "output/made_forms_watch.hpp"
#include "output/owners/reminders.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/payroll/cashneed_timeline.hpp"
#include "output/payroll/snapshot.hpp"
#include "output/reports/filings.hpp"
#include "output/taxpay/money_changes.hpp"
#include "output/taxpay/reminders.hpp"
#include "output/taxpay/taxpay.hpp"
#include "output/timeoff/whosoff.hpp"
#include "output/w2/mail.hpp"
#include "security/users.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "views/main/attention.hpp"
#include "views/main/getting_started.hpp"
#include "views/main/prior.hpp"
#include "views/shared/leave_left.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/report_page.hpp"
#include "views/shared/w2_season.hpp"
#include "views/shared/whos_off_rows.hpp"
#include "web/security.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// The texts a schema upgrade leaves to tell the user of a setting it changed, each shown once.
constexpr const char* ONE_TIME_NOTICES[] = {"ret_limit_stop_notice", "stub_pin_length_notice"};

// A tax payment overdue this many days or more is no longer shown.
constexpr int DUE_SHOWN_DAYS = 400;

// A tax-table notice with the page's category for its level. The frame's own notices (updates,
// forms, the data folder) come with the layout, each with the button that answers it.
json notice_view(const json& n) {
    json v = {{"message", n.value("message", std::string())}};
    const std::string level = n.value("level", std::string("info"));
    v["category"] = level == "critical" ? "error" : level;
    return v;
}

std::string setting_of(const std::map<std::string, std::string>& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string() : it->second;
}

std::string full_name(const db::Row& e) {
    return db::column_text(e, "first_name") + " " + db::column_text(e, "last_name");
}

// Runs one card's gathering. A card that fails is left as its defaults and the page goes on;
// whatever it wrote is undone: inside an open transaction through a savepoint of its own, else
// by rolling back the transaction its first write opened.
template <class Work> bool guarded(db::Connection& conn, const char* what, Work&& work) {
    const bool was_open = conn.in_transaction();
    std::optional<db::Transaction> savepoint;
    if (was_open)
        savepoint.emplace(conn);
    try {
        work();
        if (savepoint)
            savepoint->commit();
        return true;
    } catch (...) {
        if (savepoint)
            savepoint->rollback();
        else if (conn.in_transaction())
            conn.rollback();
        tw::log_ignored(what);
        return false;
    }
}

// The pay totals the figures card shows. The employer's taxes are those the returns figure: the
// paychecks' and what the entries no payroll carries add (`booked_outside`: repayments, and the
// cents a quarter's unemployment tax is brought to its returns by), so one quarter has one
// figure on every day; where that differs from the paychecks' own, a sentence says so.
json totals_view(const reports::Totals& t, double booked_outside) {
    const double withheld = t.get("fit") + t.get("ss") + t.get("medicare") +
                            t.get("addl_medicare") + t.get("mi_tax") + t.get("city_tax");
    const double paychecks =
        rounding::r2(t.get("er_ss") + t.get("er_medicare") + t.get("futa") + t.get("suta"));
    const double employer = rounding::r2(paychecks + booked_outside);
    json note = nullptr;
    if (std::abs(employer - paychecks) >= 0.005)
        note = fmt::format("Employer taxes are as the returns figure them, with FUTA and Michigan "
                           "unemployment tax on each quarter's totals; the paychecks' own add up "
                           "to {}.",
                           money::dollars(paychecks));
    return {{"gross", money::dollars(t.get("gross"))},
            {"net", money::dollars(t.get("net"))},
            {"withheld", money::dollars(withheld)},
            {"employer_taxes", money::dollars(employer)},
            {"taxes_note", note},
            {"emp_count", t.emp_count},
            {"line_count", t.line_count}};
}
const std::vector<std::string> TOTAL_FIELDS = {"gross",    "net",           "fit",    "ss",
                                               "medicare", "addl_medicare", "mi_tax", "city_tax",
                                               "er_ss",    "er_medicare",   "futa",   "suta"};

// The pay date of the company's latest finished payroll (the runs' index answers it), or none.
std::optional<std::string> latest_pay_date(db::Connection& conn, std::int64_t cid) {
    const auto row = conn.query_one("SELECT MAX(pay_date) AS d FROM payroll_runs WHERE "
                                    "company_id = ? AND status = 'final'",
                                    {cid});
    const std::string d = row ? db::column_text(*row, "d") : std::string();
    if (!dates::read_date(d))
        return std::nullopt;
    return d;
}

std::string run_type_word(const std::string& type) {
    if (type == "bonus")
        return "Bonus";
    if (type == "imported")
        return "Old checks";
    return "";
}

json timeline_view(const std::vector<cashneed::TimelineItem>& items) {
    json out = json::array();
    for (const auto& t : items)
        out.push_back({{"date", t.date},
                       {"what", t.what},
                       {"amount", money::dollars(t.amount)},
                       {"kind", t.kind},
                       {"estimate", t.estimate},
                       {"overdue", t.overdue},
                       {"note", t.note}});
    return out;
}

json snapshot_view(const snapshot::Snapshot& s) {
    json table = json::array();
    for (const auto& p : s.table)
        table.push_back({{"pay_date", p.pay_date},
                         {"short", snapshot::short_date(p.pay_date)},
                         {"runs", p.runs},
                         {"labor", tw::money::whole_dollars(p.labor)},
                         {"gross", tw::money::whole_dollars(p.gross)},
                         {"ot_hours", snapshot::hours(p.ot_hours)},
                         {"ot_pay", tw::money::whole_dollars(p.ot_pay)}});
    return {{"n", s.n},
            {"labor_line", s.labor_line},
            {"ot_line", s.ot_line},
            {"labor_chart", s.labor_chart},
            {"ot_chart", s.ot_chart ? json(*s.ot_chart) : json(nullptr)},
            {"table", table},
            {"avg", money::dollars(s.avg)},
            {"avg_shown", s.n > 1},
            {"last", money::dollars(s.last)},
            {"multi_groups", s.multi_groups}};
}

std::string freq_label(const std::string& freq) {
    const std::string words = paygroups::freq_words(freq);
    return words.empty() ? freq : words;
}

} // namespace

namespace {

// A tax payment as the Dashboard's card and timeline read it: no row, only these fields.
json obligation_view(const taxpay::Obligation& o, const LinkMaker& link) {
    return {{"kind", o.kind},
            {"period_key", o.period_key},
            {"kind_label", o.kind_label},
            {"period_label", o.period_label},
            {"agency_name", o.agency_name},
            {"due_date", o.due_date},
            {"send_by", o.send_by},
            {"status", o.status},
            {"remaining", o.remaining},
            {"remaining_text", money::dollars(o.remaining)},
            {"overdue", o.status == "overdue"},
            {"href", link("taxpay.detail", {{"kind", o.kind}, {"key", o.period_key}})},
            {"earlier_text", taxpay::earlier_checks_words(o)},
            {"earlier_href", taxpay::earlier_paid_recorded_before(o)
                                 ? link("employees.prior_company", json::object())
                                 : std::string()}};
}

json return_view(const filings::Item& it, const LinkMaker& link) {
    const std::string report = it.link ? link("reports.view", worksheet_args(*it.link)) : "";
    return {{"form", it.form},
            {"period_key", it.period_key},
            {"label", it.label},
            {"agency", it.agency},
            {"period_label", it.period_label},
            {"due_date", it.due_date},
            {"status", it.status},
            {"overdue", it.status == "overdue"},
            {"href", link("taxpay.returns_page", json::object())},
            {"report_href", report},
            {"has_report", !report.empty()}};
}

// Where a return of the year end is made, as the link's words and its page.
std::pair<std::string, std::string> made_at(const filings::Item& it, const LinkMaker& link) {
    const int year = it.link ? it.link->year : std::stoi(it.period_key.substr(0, 4));
    if (it.form == "w2")
        return {"W-2 file and copies", link("reports.w2_file", {{"year", year}})};
    if (it.form == "miw2")
        return {"W-2 file (Michigan copies)", link("reports.w2_file", {{"year", year}})};
    if (it.form == "1099")
        return {"Contractors: Forms 1099-NEC", link("contractors.index", {{"year", year}})};
    // A city's reconciliation is the sum of its W-2 boxes: the worksheet holds them, and the
    // return goes to whoever collects the city's tax; the Tax returns page only marks it filed.
    const std::string w2_sheet =
        link("reports.view", worksheet_args(filings::Link{"w2", year, 0, 0, ""}));
    if (it.form == "city5321")
        return {"W-2 worksheet, Detroit's boxes 18 and 19; filed with Michigan Treasury", w2_sheet};
    if (it.form == "city_annual")
        return {"W-2 worksheet, each city's boxes 18 and 19; filed with the city", w2_sheet};
    if (it.link) {
        static const std::map<std::string, std::string> words = {{"941", "Form 941 worksheet"},
                                                                 {"940", "Form 940 worksheet"},
                                                                 {"uia1028", "UIA 1028 worksheet"},
                                                                 {"mi5080", "Form 5080 worksheet"},
                                                                 {"mi5081", "Form 5081 worksheet"}};
        const auto w = words.find(it.link->kind);
        return {w == words.end() ? "Worksheet" : w->second,
                link("reports.view", worksheet_args(*it.link))};
    }
    return {"Tax returns page", link("taxpay.returns_page", json::object())};
}

json year_end_view(const filings::Item& it, const LinkMaker& link) {
    const auto [where, href] = made_at(it, link);
    return {{"form", it.form},
            {"label", it.label},
            {"agency", it.agency},
            {"period_label", it.period_label},
            {"due_date", it.due_date},
            {"filed", it.status == "filed"},
            {"filed_date", it.filed_date},
            {"overdue", it.status == "overdue"},
            {"status", it.status},
            {"where", where},
            {"href", href}};
}

} // namespace

json tax_payments_due(const json& obligations, dates::Date today) {
    json out = json::array();
    for (const auto& o : obligations) {
        const std::string status = o.value("status", std::string());
        if (status != "overdue" && status != "due_soon")
            continue;
        const auto due = dates::read_date(o.value("due_date", std::string()));
        if (!due || (today - *due).count() < DUE_SHOWN_DAYS)
            out.push_back(o);
    }
    return out;
}

std::vector<std::string> ready_dashboard(db::Connection& conn) {
    const dates::Date today = views::testing::today().value_or(dates::local_today());
    // The demo company's past payments and returns look paid and filed, once a day; a company
    // that fails is left for the next unlock, the others still settled.
    for (const auto& company :
         conn.query("SELECT * FROM companies WHERE COALESCE(is_demo, 0) <> 0 ORDER BY id")) {
        if (db::get_setting(conn, filings::settled_key(company.integer("id"))) == dates::iso(today))
            continue;
        try {
            filings::settle_demo(conn, company, today);
            madeforms::keep_now(conn, company.integer("id"), today);
        } catch (...) {
            if (conn.in_transaction())
                conn.rollback();
            tw::log_ignored("Settling the demo company's tax payments and returns");
        }
    }
    std::vector<std::string> out;
    for (const char* key : ONE_TIME_NOTICES) {
        const auto row = conn.query_one("SELECT value FROM app_settings WHERE key = ?", {key});
        if (!row)
            continue;
        std::string text = db::column_text(*row, "value");
        if (text.empty())
            continue;
        const bool taken = db::in_write_transaction(conn, [&](db::Transaction& tx) {
            return tx.execute("DELETE FROM app_settings WHERE key = ? AND value = ?",
                              {key, text}) == 1;
        });
        if (taken)
            out.push_back(std::move(text));
    }
    return out;
}

namespace testing {
std::optional<dates::Date>& today() {
    return views::testing::today();
}
} // namespace testing

const std::vector<SetupLink>& setup_menu() {
    static const std::vector<SetupLink> links = {
        {"main.company_settings", "Company Setup",
         "Tax ids, pay schedule, sick time and how people are paid."},
        {"main.companies", "Companies", "Add a company, switch to another or delete one."},
        {"main.pay_groups", "Pay groups", "Employees paid on other schedules."},
        {"main.email_settings", "E-mail settings",
         "The mail account for stubs and W-2s, and your accountant's address."},
        {"taxtables.index", "Tax tables", "The tables in force, their history and imports."},
        {"taxtables.updates", "Tax-table updates", "Checks of the official sources and forms."},
        {"users.index", "Users", "Who signs in, their roles, and the office network."},
        {"history.index", "Change history",
         "Who changed people's details, pay and bank accounts, and when."},
        {"settings.app_settings", "Settings", "Name, colors, dates and text size."},
        {"auth.security_settings", "Password & security",
         "Your password, the idle lock and the Recovery Key."}};
    return links;
}

json setup_links(web::Request& rq) {
    const std::string role = rq.session.sign_in().role;
    json links = json::array();
    for (const auto& [endpoint, label, about] : setup_menu())
        if (rq.app.router.has_endpoint(endpoint) && users::allowed(role, endpoint))
            links.push_back({{"href", rq.url_for(endpoint)}, {"label", label}, {"about", about}});
    return links;
}

web::Response setup_pages(web::Request& rq) {
    return rq.render("setup_pages.html", {{"title", "Setup"}, {"links", setup_links(rq)}});
}

web::Response dashboard(web::Request& rq) {
    if (!rq.g.conn || !rq.g.company) {
        if (rq.app.router.has_endpoint("main.companies"))
            return web::redirect(rq.url_for("main.companies"));
        return rq.render("message.html",
                         {{"title", "Dashboard"}, {"heading", "Create a company first."}});
    }
    auto& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::int64_t cid = company.integer("id");
    const dates::Date today = today_of(rq);
    const std::string today_iso = dates::iso(today);
    const std::chrono::year_month_day ymd(today);
    const int y = int(ymd.year());
    const bool demo = db::number_or_zero(company, "is_demo") != 0;
    const auto& sv = rq.app.services;
    const LinkMaker link = page_links(rq);
    const std::optional<db::Row> company_opt(company);

    // 3. The year's and the quarter's figures.
    const int q = reports::quarter_of(today_iso);
    // The quarter ends within the year, so its totals come from the year's pass.
    const std::string q_start = reports::quarter_range(y, q).first;
    auto [ytd, qtd] =
        reports::totals_with_part(conn, cid, fmt::format("{:04d}-01-01", y),
                                  fmt::format("{:04d}-12-31", y), q_start, TOTAL_FIELDS);
    // While today's quarter has no pay yet, the quarter figures are those of the latest quarter
    // that has: the one the owner just paid, not a row of zeros.
    int shown_y = y, shown_q = q;
    if (qtd.line_count == 0 && qtd.emp_count == 0)
        if (const auto last = latest_pay_date(conn, cid)) {
            shown_y = std::stoi(last->substr(0, 4));
            shown_q = reports::quarter_of(*last);
            if (shown_y != y || shown_q != q) {
                const auto [from, to] = reports::quarter_range(shown_y, shown_q);
                qtd = reports::totals(conn, cid, from, to, TOTAL_FIELDS);
            }
        }
    // The employer's taxes the books add to the paychecks': none when they can't be figured (a
    // year without its tax tables), as the paychecks' stand. Each quarter is brought to its
    // returns on its totals so far, as the books do once it has ended, so the figure of a
    // quarter's payrolls doesn't change on the day after its last.
    double ytd_booked = 0, qtd_booked = 0;
    // A year without a paycheck has nothing to bring to its returns.
    if (ytd.line_count > 0 || qtd.line_count > 0)
        guarded(conn, "the employer's taxes the books add", [&] {
            const auto [q_from, q_to] = reports::quarter_range(shown_y, shown_q);
            const std::string year_end = fmt::format("{:04d}-12-31", y);
            const auto after = [](const std::string& iso) {
                return dates::iso(dates::parse_date(iso) + std::chrono::days{1});
            };
            // One pass over the year gives both figures; a quarter of the year before, its own
            // from one pass over its year as it stood the day after the quarter, on the finished
            // payrolls' kept sums as this year's.
            const auto by_quarter = accountant::employer_taxes_outside_payrolls_by_quarter(
                conn, company, y, after(year_end));
            ytd_booked =
                rounding::r2(by_quarter[0] + by_quarter[1] + by_quarter[2] + by_quarter[3]);
            qtd_booked = shown_y == y
                             ? by_quarter[std::size_t(shown_q - 1)]
                             : accountant::employer_taxes_outside_payrolls_by_quarter(
                                   conn, company, shown_y, after(q_to))[std::size_t(shown_q - 1)];
        });

    // 4. The last payrolls.
    json runs = json::array();
    for (const auto& r : conn.query("SELECT * FROM payroll_runs WHERE company_id = ? ORDER BY "
                                    "pay_date DESC, id DESC LIMIT 6",
                                    {cid}))
        runs.push_back({{"id", r.integer("id")},
                        {"href", link("runs.edit_run", {{"run_id", r.integer("id")}})},
                        {"pay_date", db::column_text(r, "pay_date")},
                        {"period_start", db::column_text(r, "period_start")},
                        {"period_end", db::column_text(r, "period_end")},
                        {"status", run_status(db::column_text(r, "status"))},
                        {"type", run_type_word(db::column_text(r, "run_type"))}});

    // 5. People and the Michigan sick-time employer size, read as it stands: recording a switch
    // of size is left to the pages that save.
    const std::int64_t emp_count = engine::employee_count(conn, cid);
    json esta = nullptr;
    try {
        // Kept while the data stands: the head count reads every employee of the employer.
        static reports::StandingMemo<json> kept_esta;
        esta = reports::while_standing(
            kept_esta, conn, fmt::format("{}\n{}", today_iso, reports::row_asked(company)), [&] {
                const auto table = taxtables::table_for_date(conn, today_iso);
                const auto st = engine::esta_status(conn, company, table.data, today);
                return json{{"classification", st.classification},
                            {"text", engine::esta_notice(st)}};
            });
    } catch (const taxtables::NoTaxTable&) {
        esta = nullptr; // no tax table installed: nothing to say about the size yet
    } catch (const UserError&) {
        esta = nullptr; // a table that can't be read: the Tax Tables page says so
    }

    // 6, 7. Drafts.
    const auto drafts_row = conn.query_one(
        "SELECT COUNT(*) AS n FROM payroll_runs WHERE company_id = ? AND status = 'draft'", {cid});
    const std::int64_t drafts = drafts_row ? drafts_row->integer("n") : 0;
    json draft_runs = json::array();
    paygroups::LabelCache labels;
    for (const auto& r :
         conn.query("SELECT id, pay_date, period_start, period_end, run_type, pay_group_id FROM "
                    "payroll_runs WHERE company_id = ? AND status = 'draft' ORDER BY pay_date, id "
                    "LIMIT 5",
                    {cid}))
        draft_runs.push_back({{"id", r.integer("id")},
                              {"href", link("runs.edit_run", {{"run_id", r.integer("id")}})},
                              {"pay_date", db::column_text(r, "pay_date")},
                              {"period_start", db::column_text(r, "period_start")},
                              {"period_end", db::column_text(r, "period_end")},
                              {"run_type", run_type_word(db::column_text(r, "run_type"))},
                              {"group_label", paygroups::run_label(conn, company, r, labels)}});

    // 8. The next period of every pay group, when there is more than one.
    json group_next = json::array();
    const bool multi_groups = paygroups::has_groups(conn, cid);
    if (multi_groups) {
        std::map<std::int64_t, std::int64_t> counts;
        for (const auto& row :
             conn.query("SELECT pay_group_id AS gid, COUNT(*) AS n FROM employees WHERE "
                        "company_id = ? AND active = 1 GROUP BY pay_group_id",
                        {cid}))
            counts[paygroups::id_of(row["gid"])] += row.integer("n");
        for (const auto& g : paygroups::all_groups(conn, company)) {
            const engine::Proposal p = engine::next_payroll(conn, company, g.id, today);
            group_next.push_back({{"id", g.id},
                                  {"name", g.name},
                                  {"freq", freq_label(g.pay_frequency)},
                                  {"ps", dates::iso(p.period_start)},
                                  {"pe", dates::iso(p.period_end)},
                                  {"pd", dates::iso(p.pay_date)},
                                  {"note", engine::pay_date_note(p)},
                                  {"n", counts.count(g.id) ? counts[g.id] : 0}});
        }
    }
    // The next payroll of a company with one pay schedule: what New payroll proposes.
    json next_run = nullptr;
    if (group_next.empty())
        guarded(conn, "Working out the next payroll for the Dashboard", [&] {
            const engine::Proposal p = engine::next_payroll(conn, company, paygroups::MAIN, today);
            next_run = {{"ps", dates::iso(p.period_start)},
                        {"pe", dates::iso(p.period_end)},
                        {"pd", dates::iso(p.pay_date)},
                        {"note", engine::pay_date_note(p)},
                        {"tax_note", engine::tax_year_note(conn, p.pay_date)}};
        });

    // 9. Tax payments (the demo company's past ones were settled at the unlock). Last year's
    // and this year's payments, each settled against the payment log once, feed both the card
    // of what is due and the cash timeline: typed records for the timeline, only the few on the
    // card become the page's records.
    // One schedule answers both years and the lookback note from one read of the pay.
    std::optional<taxpay::Schedule> schedule;
    std::vector<taxpay::Obligation> obls;
    json tax_due = json::array();
    guarded(conn, "Working out the tax payments due for the Dashboard", [&] {
        // Kept while the data stands as it was read: a repeat view figures nothing again.
        static reports::StandingMemo<std::vector<taxpay::Obligation>> kept_obligations;
        std::vector<taxpay::Obligation> all = reports::while_standing(
            kept_obligations, conn, fmt::format("{}\n{}\n{}", cid, today_iso, y), [&] {
                schedule.emplace(conn, company, today);
                std::vector<taxpay::Obligation> both;
                for (const int year : {y - 1, y})
                    for (auto& o : taxpay::obligations(*schedule, year, today))
                        both.push_back(std::move(o));
                return both;
            });
        json due = json::array();
        for (const auto& o : taxpay::keep_reminders(all, today))
            due.push_back(obligation_view(o, link));
        tax_due = tax_payments_due(due, today);
        obls = std::move(all);
    });

    // 10, 11. The lookback note and the returns not filed yet; the Form 941 and UIA worksheet
    // links open on the quarter still to file.
    std::optional<std::string> lookback_warn;
    guarded(conn, "Working out the lookback note for the Dashboard", [&] {
        static reports::StandingMemo<std::optional<std::string>> kept_lookback;
        lookback_warn = reports::while_standing(
            kept_lookback, conn, fmt::format("{}\n{}\n{}", cid, today_iso, y), [&] {
                return schedule ? taxpay::lookback_warning(*schedule, y)
                                : taxpay::lookback_warning(conn, company, y);
            });
    });
    // From December through February, everything the year end asks for in one list, each
    // with its due date moved off weekends and legal holidays and where it is made; the
    // returns-due card then leaves those out.
    // The returns marked filed, read once for the lists and links below (the first that needs
    // them reads them; one whose reading fails leaves the next to try again).
    std::optional<filings::Marks> marks;
    const auto marks_of = [&]() -> const filings::Marks& {
        if (!marks)
            marks = filings::filed(conn, company.integer("id"));
        return *marks;
    };
    json year_end = nullptr;
    std::set<std::pair<std::string, std::string>> in_year_end;
    std::string w2_due;
    if (w2_season::in_season(today) && company.integer("filing_reminders", 1) != 0 &&
        !guarded(conn, "Working out the year end for the Dashboard", [&] {
            const int wy = w2_season::w2_year(today);
            json items = json::array();
            for (const auto& it : filings::year_end(conn, company, wy, today, marks_of())) {
                in_year_end.insert({it.form, it.period_key});
                if (it.form == "w2")
                    w2_due = it.due_date;
                items.push_back(year_end_view(it, link));
            }
            if (!items.empty())
                year_end = {{"year", wy}, {"items", std::move(items)}};
        })) {
        year_end = nullptr;
        in_year_end.clear();
        w2_due.clear();
    }
    json returns_due = json::array();
    if (company.integer("filing_reminders", 1) != 0)
        guarded(conn, "Working out the tax returns due for the Dashboard", [&] {
            // Only what is overdue or due within the month: later returns wait on the
            // Returns page.
            for (const auto& it : filings::pending(conn, company, today, marks_of()))
                if (it.status != "upcoming" && !in_year_end.count({it.form, it.period_key}))
                    returns_due.push_back(return_view(it, link));
        });
    json q941 = {{"year", y}, {"quarter", q}}, quia = q941;
    guarded(conn, "Working out the quarter of the Dashboard's worksheet links", [&] {
        const auto [y941, q941n] = filings::report_quarter(conn, company, today, "941", marks_of());
        const auto [yuia, quian] = filings::report_quarter(conn, company, today, "uia", marks_of());
        q941 = {{"year", y941}, {"quarter", q941n}};
        quia = {{"year", yuia}, {"quarter", quian}};
    });

    // 12. Holidays, as one group: on any failure both lists stay empty.
    json hol_col = json::array(), hol_next = json::array();
    if (!guarded(conn, "Working out the holidays for the Dashboard", [&] {
            for (const auto& o : holidays::upcoming_collisions(conn, company, today))
                hol_col.push_back(
                    {{"name", o.name},
                     {"with", o.collision ? o.collision->with : ""},
                     {"date", o.collision ? dates::with_weekday(o.collision->date) : ""},
                     {"unresolved", o.unresolved}});
            for (const auto& o :
                 holidays::occurrences(conn, company, today, today + std::chrono::days{60})) {
                if (hol_next.size() == 4)
                    break;
                if (o.paid && o.observed && *o.observed >= today)
                    hol_next.push_back(
                        {{"name", o.name}, {"date", dates::with_weekday(*o.observed)}});
            }
        })) {
        hol_col = json::array();
        hol_next = json::array();
    }

    // 13. Pay before this program.
    const PriorPrompt prompt = prior_prompt(conn, company, today);
    json prior_missing = json::array();
    for (const auto& e : prompt.missing)
        prior_missing.push_back(
            {{"id", e.integer("id")},
             {"name", full_name(e)},
             {"href", link("employees.prior_pay", {{"emp_id", e.integer("id")}})}});

    // 14. Who's off. Its weekly e-mail goes from the background pass, so a visit never sends.
    json whos_off = nullptr;
    guarded(conn, "Working out who's off for the Dashboard", [&] {
        if (!conn.query_one("SELECT 1 FROM employees WHERE company_id = ? LIMIT 1", {cid}))
            return;
        whos_off = whos_off_rows(
            rq, whosoff::upcoming(conn, company, today, whosoff::DAYS_SHOWN, dates::local_today()));
    });

    // 15. Sick time left to answer. Nobody can be asked unless the year has pay from before
    // this program, so that one look spares a question per employee.
    json sick_left_due = json::array();
    const bool may_ask_sick = !demo && (db::column_text(company, "paid_before_app") == "yes" ||
                                        prior::has_any(conn, cid, y, true));
    if (may_ask_sick)
        for (const auto& e : conn.query("SELECT * FROM employees WHERE company_id = ? AND "
                                        "active = 1 ORDER BY last_name, first_name",
                                        {cid}))
            if (leave_left::sick_left_prompt(conn, company_opt, e, today_iso)) {
                const std::string href =
                    link("employees.edit_employee", {{"emp_id", e.integer("id")}});
                sick_left_due.push_back({{"id", e.integer("id")},
                                         {"name", full_name(e)},
                                         {"href", href.empty() ? "" : href + "#leave"}});
            }

    // Time bank money still held for people who have left: no later payroll takes them on by
    // itself, so it would stay unpaid unseen. Who has left goes by the company's day.
    json tb_owed = json::array();
    const bool owed_read =
        guarded(conn, "Working out the time bank money owed for the Dashboard", [&] {
            const std::string company_day = dates::iso(timeclock::company_today(company));
            for (const auto& o : timebank::owed_to_leavers(conn, cid, company_day)) {
                const std::string href =
                    link("employees.edit_employee", {{"emp_id", o.employee_id}});
                tb_owed.push_back(
                    {{"id", o.employee_id},
                     {"name", text::strip(o.first_name + " " + o.last_name)},
                     {"amount", money::dollars(o.amount)},
                     {"left", o.term_date.empty() ? "made inactive" : "left on " + o.term_date},
                     {"href", href}});
            }
        });
    if (!owed_read)
        tb_owed = json::array(); // a list cut short would miss someone

    // 16. Owners' estimated tax: the installments overdue or due soon. None are shown when they
    // can't be worked out, rather than a list that misses one.
    json owner_due = json::array();
    if (!guarded(conn, "Working out the owners' estimated tax for the Dashboard", [&] {
            for (const auto& r : selfemp::dashboard_reminders(conn, cid, today))
                owner_due.push_back({{"owner_name", r.owner_name},
                                     {"agency_label", r.agency_label},
                                     {"quarter", r.row.quarter},
                                     {"due", r.row.due},
                                     {"still_due_text", money::dollars(r.row.still_due)},
                                     {"status", r.status},
                                     {"overdue", r.status == "overdue"}});
        }))
        owner_due = json::array();

    // 17. W-2s to e-mail and exempt W-4s to renew. In January the reminder works out last
    // year's W-2s; a failure there costs only its card.
    json w2email_due = nullptr;
    guarded(conn, "Counting the W-2s still to e-mail for the Dashboard", [&] {
        if (const auto r = w2mail::reminder(conn, company, today))
            w2email_due = {{"year", r->year},
                           {"count", r->count},
                           {"one", r->count == 1},
                           {"due", dates::iso(filings::due(dates::parse_date(
                                       fmt::format("{:04d}-01-31", r->year + 1))))},
                           {"href", link("reports.w2_email", {{"year", r->year}})}};
    });
    // W-2s are made from December to the end of February: a card leads to their pages while
    // the W-2 year has pay, finished here or paid before this program.
    json w2_year_end = nullptr;
    if (w2_season::in_season(today)) {
        const int wy = w2_season::w2_year(today);
        const std::string file_href = link("reports.w2_file", {{"year", wy}});
        const bool has_pay =
            conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id = ? AND status = 'final' "
                           "AND pay_date >= ? AND pay_date <= ? LIMIT 1",
                           {cid, fmt::format("{:04d}-01-01", wy), fmt::format("{:04d}-12-31", wy)})
                .has_value() ||
            prior::has_any(conn, cid, wy);
        if (!file_href.empty() && has_pay)
            w2_year_end = {{"year", wy},
                           {"due", w2_due.empty() ? dates::iso(filings::due(dates::parse_date(
                                                        fmt::format("{:04d}-01-31", wy + 1))))
                                                  : w2_due},
                           {"file_href", file_href},
                           {"copies_href", link("reports.w2_copies", {{"year", wy}})},
                           {"email_href", link("reports.w2_email", {{"year", wy}})}};
    }
    json w4_exempt_due = json::array();
    for (const auto& e : engine::exempt_w4_due(conn, cid, today))
        w4_exempt_due.push_back(
            {{"id", e.integer("id")},
             {"name", full_name(e)},
             {"fit_exempt_year", db::column_text(e, "fit_exempt_year")},
             {"href", link("employees.edit_employee", {{"emp_id", e.integer("id")}})}});

    // 18. Backups, and the folder they go to (the home folder as "~").
    const auto bstat = backup::status(rq.g.settings, tw::clock::seconds_now(), page_date_form());
    json backup_where = nullptr;
    if (setting_of(rq.g.settings, "backup_local_enabled") == "1") {
        const std::string folder = backup::shown_dir(backup::local_dir(rq.g.settings));
        backup_where =
            setting_of(rq.g.settings, "backup_auto_finalize") == "1"
                ? fmt::format("A backup is saved in {} after every payroll you finalize.", folder)
                : fmt::format("Backups are saved in {}.", folder);
    }

    // 19. The snapshot with the dated list of cash needed.
    std::optional<snapshot::Snapshot> snap;
    std::vector<cashneed::TimelineItem> timeline;
    const bool snap_made = guarded(conn, "Working out the Dashboard snapshot", [&] {
        snap = snapshot::build(conn, company, multi_groups);
        if (snap)
            timeline = cashneed::timeline(conn, company, today, obls);
    });
    if (!snap_made || !snap) {
        // Neither the snapshot nor its timeline is shown when either failed.
        snap.reset();
        timeline.clear();
    }

    // 20. The check of earlier pay against the old system.
    // Worked out once for the request: the page's template may name it too.
    const json recon_notice = rq.template_global("prior_recon_notice");
    json recon_year = nullptr;
    if (prior::has_any(conn, cid, y, true) || prior::has_any(conn, cid, y - 1, true) ||
        !recon_notice.is_null())
        recon_year = prior::recon_default_year(conn, company, today);

    // 21. Worth a look.
    AttentionInputs in;
    in.snap = snap ? &*snap : nullptr;
    in.timeline = &timeline;
    in.tax_due = tax_due;
    in.returns_due = returns_due;
    if (year_end.is_object())
        in.year_end = year_end["items"];
    in.owner_due = owner_due;
    in.lookback_warn = lookback_warn;
    in.backup_level = bstat.level;
    in.backup_message = bstat.message;
    in.recon_notice = !recon_notice.is_null();
    in.prior_ask = prompt.ask;
    in.prior_missing = prompt.missing.size();
    in.sick_left_due = sick_left_due.size();
    in.w4_exempt_due = !w4_exempt_due.empty();
    in.hol_col = hol_col;
    in.tb_owed = tb_owed.size();
    json attention_list = json::array();
    for (const auto& a : attention(in))
        attention_list.push_back({{"text", a.text}, {"href", a.href}});

    // 22. The demo company's sample W-2.
    json demo_w2 = nullptr;
    if (demo) {
        const auto last = conn.query_one("SELECT MAX(pay_date) AS d FROM payroll_runs WHERE "
                                         "company_id = ? AND status = 'final'",
                                         {cid});
        const auto emp = conn.query_one("SELECT id FROM employees WHERE company_id = ? AND "
                                        "active = 1 ORDER BY id LIMIT 1",
                                        {cid});
        const std::string d = last ? db::column_text(*last, "d") : "";
        if (d.size() >= 4 && emp)
            demo_w2 = {{"year", std::stoi(d.substr(0, 4))},
                       {"emp_id", emp->integer("id")},
                       {"ox", db::number_or_zero(company, "w2_offset_x")},
                       {"oy", db::number_or_zero(company, "w2_offset_y")}};
    }

    // 23. Getting started, for a new company; 24. handwritten checks still to record.
    json start_steps = json::array();
    if (getting_started::show(conn, company_opt, rq.g.settings)) {
        bool next_marked = false;
        for (const auto& st : getting_started::steps(conn, company, rq.g.settings, link, today)) {
            // "Do this next" goes to a step the owner can act on: one with nothing to click
            // (the backups, made by themselves after a finalize) is never the next.
            const bool next = !st.done && !st.href.empty() && !next_marked;
            next_marked = next_marked || next;
            start_steps.push_back({{"key", st.key},
                                   {"title", st.title},
                                   {"text", st.text},
                                   {"done", st.done},
                                   {"href", st.href},
                                   {"button", st.button},
                                   {"next", next}});
        }
    }
    json hw_reminders = json::array();
    if (db::number_or_zero(company, "feature_checks") != 0 &&
        db::column_text(company, "check_method") == "handwritten") {
        // One reminder per finished payroll with checks still to record, in pay-date order.
        for (const auto& line : engine::handwritten_pending(conn, cid)) {
            const std::int64_t run = line.row.integer("run_id");
            if (hw_reminders.empty() || hw_reminders.back()["run_id"] != run)
                hw_reminders.push_back({{"run_id", run},
                                        {"pay_date", db::column_text(line.row, "pay_date")},
                                        {"count", 0},
                                        {"href", link("runs.edit_run", {{"run_id", run}})}});
            hw_reminders.back()["count"] = hw_reminders.back()["count"].get<int>() + 1;
        }
        for (auto& r : hw_reminders) {
            const int n = r["count"].get<int>();
            r["text"] = text::counted(n, "check") + " not recorded yet";
        }
    }

    // The tax-table notices and the pages of Setup this person may open.
    json notices = json::array();
    // A snooze hides all but the critical reminders, so it is offered only when one would go.
    bool snoozable = false;
    try {
        if (sv.taxtable_notices)
            for (const auto& n : sv.taxtable_notices(conn, rq.g.today, false)) {
                notices.push_back(notice_view(n));
                snoozable = snoozable || n.value("level", std::string()) != "critical";
            }
    } catch (const std::exception&) {
        notices = json::array();
        snoozable = false;
        tw::log_ignored("Working out the tax-table reminders for the Dashboard");
    }
    const std::string role = rq.session.sign_in().role;
    const std::string snooze_action = snoozable && users::allowed(role, "main.snooze")
                                          ? link("main.snooze", json::object())
                                          : std::string();
    // The demo company is where a fresh start opens: its page says so and leads to adding one's
    // own company (the Companies page's add form), for a sign-in that may add one.
    std::string demo_setup_href;
    if (demo && users::allowed(role, "main.companies")) {
        demo_setup_href = link("main.companies", json::object());
        if (!demo_setup_href.empty())
            demo_setup_href += "#add-company";
    }
    // Where money goes or comes from, changed since the last file for a bank: only the owner
    // changes those numbers, and the owner sees every change before the next file pays by them.
    json money_changes = json::array();
    if (users::may_move_money(role)) {
        try {
            const audit::ZoneChanges zones = views::company_zones(conn, cid);
            for (const auto& m : taxpay::since_last_file(conn, cid))
                money_changes.push_back(
                    {{"at", views::history_stamp(zones, m.id, m.at)},
                     {"who", m.who.empty() ? std::string("owner") : m.who},
                     {"what", m.what},
                     {"old_value", m.old_value.empty() ? "(none)" : m.old_value},
                     {"new_value", m.new_value.empty() ? "(none)" : m.new_value}});
        } catch (const std::exception&) {
            money_changes = json::array();
            tw::log_ignored("Reading the changes of bank numbers for the Dashboard");
        }
    }
    json links = setup_links(rq);

    json view = {
        {"title", "Dashboard"},
        {"company_name", db::column_text(company, "name")},
        {"notices", notices},
        {"has_notices", !notices.empty()},
        // Its own list holds the tax-table notices already.
        {"startup_notice", false},
        {"money_changes", money_changes},
        {"has_money_changes", !money_changes.empty()},
        {"history_href", link("history.index", json::object())},
        {"links", std::move(links)},
        {"snap", snap ? snapshot_view(*snap) : json(nullptr)},
        {"timeline", timeline_view(timeline)},
        {"attention", std::move(attention_list)},
        {"recon_notice", recon_notice},
        {"recon_href", recon_year.is_null()
                           ? std::string()
                           : link("employees.prior_check", {{"year", recon_year}})},
        {"whos_off", whos_off},
        {"whos_off_days", whosoff::DAYS_SHOWN},
        {"whos_off_shown", !whos_off.is_null()},
        {"start_steps", std::move(start_steps)},
        {"recon_year", recon_year},
        {"demo_w2", demo_w2},
        {"demo", demo},
        {"demo_setup_href", demo_setup_href},
        {"sick_left_due", std::move(sick_left_due)},
        {"tb_owed", std::move(tb_owed)},
        {"w4_exempt_due", std::move(w4_exempt_due)},
        {"lookback_warn", lookback_warn ? json(*lookback_warn) : json(nullptr)},
        {"draft_runs", std::move(draft_runs)},
        {"group_next", std::move(group_next)},
        {"next_run", std::move(next_run)},
        {"w2email_due", std::move(w2email_due)},
        {"w2_year_end", std::move(w2_year_end)},
        {"owner_due", std::move(owner_due)},
        {"prior_ask", prompt.ask},
        {"prior_missing", std::move(prior_missing)},
        {"hol_col", std::move(hol_col)},
        {"hol_next", std::move(hol_next)},
        {"tax_due", std::move(tax_due)},
        {"taxpay_href", link("taxpay.index", json::object())},
        {"returns_href", link("taxpay.returns_page", json::object())},
        {"ytd", totals_view(ytd, ytd_booked)},
        {"qtd", totals_view(qtd, qtd_booked)},
        {"runs", runs},
        {"emp_count", emp_count},
        {"emp_count_text", text::counted(emp_count, "active employee")},
        {"drafts", drafts},
        {"year", y},
        {"quarter", q},
        {"qtd_label", fmt::format("Quarter {}, {}", shown_q, shown_y)},
        {"qtd_note", shown_y == y && shown_q == q
                         ? json(nullptr)
                         : json(fmt::format("No pay yet in quarter {} of {}: these are the figures "
                                            "of the latest quarter with pay.",
                                            q, y))},
        {"backup_status",
         {{"level", bstat.level}, {"message", bstat.message}, {"ok", bstat.level == "ok"}}},
        {"backup_href", link("backup.index", json::object())},
        {"backup_where", std::move(backup_where)},
        {"esta", std::move(esta)},
        {"returns_due", std::move(returns_due)},
        {"year_end", std::move(year_end)},
        {"q941", q941},
        {"quia", quia},
        // The quarter worksheets of the returns, and the demo's sample W-2, where those pages are.
        {"q941_href",
         link("reports.view",
              {{"kind", "941"}, {"year", q941["year"]}, {"quarter", q941["quarter"]}})},
        {"quia_href",
         link("reports.view",
              {{"kind", "uia1028"}, {"year", quia["year"]}, {"quarter", quia["quarter"]}})},
        {"demo_w2_href",
         demo_w2.is_null()
             ? std::string()
             : link("reports.w2_copies",
                    {{"year", demo_w2["year"]},
                     {"w2_employee", demo_w2["emp_id"]},
                     {"w2_offset_x", fmt::format("{:g}", demo_w2["ox"].get<double>())},
                     {"w2_offset_y", fmt::format("{:g}", demo_w2["oy"].get<double>())}})},
        {"snooze_action", snooze_action},
        {"hw_reminders", std::move(hw_reminders)},
        {"new_run_href", link("runs.new_run", json::object())},
        {"employees_href", link("employees.list_employees", json::object())},
        {"paid_before_action", rq.url_for("main.paid_before")},
        {"hide_steps_action", link("main.getting_started_hide", json::object())},
    };
    for (const char* name :
         {"attention", "draft_runs", "group_next", "hol_col", "hol_next", "owner_due",
          "prior_missing", "returns_due", "runs", "sick_left_due", "tax_due", "tb_owed", "timeline",
          "w4_exempt_due", "whos_off", "start_steps", "hw_reminders"})
        view[std::string("has_") + name] = view[name].is_array() && !view[name].empty();
    view["has_hol_shown"] = view["has_hol_next"].get<bool>() || view["has_hol_col"].get<bool>();
    return rq.render("dashboard.html", view);
}

void dashboard_routes(web::Blueprint& bp) {
    bp.route("/paid-before", {"POST"}, "paid_before", paid_before);
    bp.route("/", {"GET"}, "dashboard", dashboard);
    bp.route("/setup-pages", {"GET"}, "setup_pages", setup_pages);
}

} // namespace tw::views::main

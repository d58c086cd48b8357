#include "views/runs/page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/holiday_overlap.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/prior/imported.hpp"
#include "engine/rules/reimburse.hpp"
#include "engine/run/checks.hpp"
#include "engine/run/delete_final.hpp"
#include "engine/run/finalize.hpp"
#include "engine/run/review.hpp"
#include "engine/run/timesheet.hpp"
#include "output/ach/bank_files.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/standing_state.hpp"
#include "store/tables_seen.hpp"
#include "store/vault.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidaypay/rows.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/timeclock/imports.hpp"
#include "timekeeping/timeoff/runs.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "timekeeping/timesheet/timesheet.hpp"
#include "views/runs/actions.hpp"
#include "views/runs/boxes.hpp"
#include "views/runs/draft_reads.hpp"
#include "views/runs/funding.hpp"
#include "views/runs/new.hpp"
#include "views/runs/next_steps.hpp"
#include "views/runs/notes.hpp"
#include "views/runs/ops.hpp"
#include "views/runs/paid_with.hpp"
#include "views/runs/ready.hpp"
#include "views/runs/rows_html.hpp"
#include "views/runs/w2_change.hpp"
#include "views/shared/acctsend_buttons.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/runs_sig.hpp"
#include "views/shared/typed_form.hpp"
#include "web/security.hpp"

namespace tw::views::runs {

namespace {

using json = nlohmann::ordered_json;

// A column's text as db::column_text writes it, added to `out`.
void append_text(std::string& out, const db::Row& row, std::string_view column) {
    const db::Value* at = row.find(column);
    if (!at)
        return;
    if (const auto* text = std::get_if<std::string>(at))
        out += *text;
    else
        out += db::value_text(*at);
}

// "First Last", made in one piece: the page writes a name for every line many times.
std::string full_name(const db::Row& row) {
    std::string out;
    out.reserve(32);
    append_text(out, row, "first_name");
    out += ' ';
    append_text(out, row, "last_name");
    return out;
}

// The address of an endpoint when the program has that page; empty otherwise, and the template
// then leaves the link out.
std::string link(web::Request& rq, const std::string& endpoint, const json& values) {
    if (!rq.app.router.has_endpoint(endpoint))
        return "";
    return rq.url_for(endpoint, values);
}

// Of each line's detail, what this page and what it hands the lines to read: the preview (the
// block, warnings, deposits and vacation unit), the table mark and the time bank card; a draft's
// ready list also reads the pay below the minimum wage, and its "Check this" list the deductions
// and corrections.
constexpr std::array<std::string_view, 6> SHOWN_DETAIL{"block",    "warnings",    "deposits",
                                                       "vac_unit", "tt_mismatch", "time_bank"};
constexpr std::array<std::string_view, 9> DRAFT_DETAIL{
    "block",     "warnings",      "deposits",   "vac_unit",   "tt_mismatch",
    "time_bank", "below_minimum", "deductions", "corrections"};

const char* status_label(const std::string& status) {
    if (status == "draft")
        return "Draft";
    if (status == "final")
        return "Finalized";
    if (status == "void")
        return "Void";
    if (status == "finalizing")
        return "Being finalized";
    return "Unknown";
}

// Totals of the lines, plain sums as stored.
struct Totals {
    double gross = 0, net = 0, total_taxes = 0, total_deductions = 0, dd_amount = 0,
           check_amount = 0, reimburse = 0;
    // The employee's taxes one by one, as the preview shows them before Finalize.
    double fit = 0, ss = 0, medicare = 0, mi = 0, city = 0;
};

// The lines' figures the page adds up and shows.
enum Figure : std::size_t {
    GROSS,
    NET,
    TOTAL_TAXES,
    TOTAL_DEDUCTIONS,
    DD_AMOUNT,
    CHECK_AMOUNT,
    REIMBURSE,
    FIT,
    SS,
    MEDICARE,
    ADDL_MEDICARE,
    MI_TAX,
    CITY_TAX,
    REG_HOURS,
    OT_HOURS,
    SICK_HOURS,
    VAC_HOURS,
    HOLIDAY_HOURS,
    SICK_BALANCE,
    VAC_BALANCE,
    FIGURE_COUNT
};
constexpr std::array<std::string_view, FIGURE_COUNT> FIGURE_COLUMNS = {
    "gross",     "net",           "total_taxes",   "total_deductions",
    "dd_amount", "check_amount",  "reimburse",     "fit",
    "ss",        "medicare",      "addl_medicare", "mi_tax",
    "city_tax",  "reg_hours",     "ot_hours",      "sick_hours",
    "vac_hours", "holiday_hours", "sick_balance",  "vac_balance"};

// A stored figure as db::number_or_zero reads it, a real or an integer without a call: the page
// reads thousands of them.
double figure_of(const db::Value& value) {
    if (const auto* d = std::get_if<double>(&value))
        return std::isfinite(*d) ? *d : 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*i);
    const auto v = db::value_number(value);
    return v && std::isfinite(*v) ? *v : 0.0;
}

// db::number_or_zero of the lines' figures, each column found once for all of them: the lines
// come from one read and share their columns, where a look-up by name costs two a figure. A row
// of other columns is read by name.
class LineFigures {
public:
    explicit LineFigures(const std::vector<engine::RunLine>& lines) {
        if (lines.empty())
            return;
        cols_ = &lines.front().row.columns();
        for (std::size_t f = 0; f < FIGURE_COUNT; ++f)
            at_[f] = db::first_column(*cols_, FIGURE_COLUMNS[f]);
    }

    double operator()(const db::Row& row, Figure f) const {
        if (&row.columns() != cols_)
            return db::number_or_zero(row, FIGURE_COLUMNS[f]);
        if (!at_[f])
            return 0.0;
        return figure_of(row[*at_[f]]);
    }

    // A line's Medicare as its stub shows it: the regular and the additional together.
    double medicare(const db::Row& row) const {
        return money::r2((*this)(row, MEDICARE) + (*this)(row, ADDL_MEDICARE));
    }

private:
    const std::vector<std::string>* cols_ = nullptr;
    std::array<std::optional<std::size_t>, FIGURE_COUNT> at_{};
};

// The boxes' columns the grid reads for every line.
enum Box : std::size_t {
    IN_EMPLOYEE_NUMBER,
    IN_INCLUDE,
    IN_HOURS_WK1,
    IN_HOURS_WK2,
    IN_SICK_UNIT,
    IN_SICK_DAYS,
    IN_SICK_HOURS,
    IN_VACATION_UNIT,
    IN_VACATION_DAYS,
    IN_VACATION_WEEKS,
    IN_VACATION_HOURS,
    IN_HOLIDAY_HOURS,
    IN_BONUS,
    IN_BONUS_ND,
    IN_TIPS_CASH,
    IN_TIPS_CHARGED,
    IN_REIMB_MILES,
    IN_REIMB_OTHER,
    IN_REIMB_NOTE,
    IN_LEAVE_OVER_HOLIDAY_OK,
    IN_HIRE_DATE,
    IN_TERM_DATE,
    IN_PAY_TYPE,
    IN_SALARY_FULL_OK,
    BOX_COUNT
};
constexpr std::array<std::string_view, BOX_COUNT> BOX_COLUMNS = {
    "employee_number", "include",       "hours_wk1",     "hours_wk2",     "sick_unit",
    "sick_days",       "sick_hours",    "vacation_unit", "vacation_days", "vacation_weeks",
    "vacation_hours",  "holiday_hours", "bonus",         "bonus_nd",      "tips_cash",
    "tips_charged",    "reimb_miles",   "reimb_other",   "reimb_note",    "leave_over_holiday_ok",
    "hire_date",       "term_date",     "pay_type",      "salary_full_ok"};

// Those columns found once for all the boxes of one read, which share their columns, and read
// as db::column_text, db::number_or_zero and switch_on read them; a row of other columns is read
// by name.
class BoxReader {
public:
    explicit BoxReader(const db::Rows& boxes) {
        if (boxes.empty())
            return;
        cols_ = &boxes.front().columns();
        for (std::size_t b = 0; b < BOX_COUNT; ++b)
            at_[b] = db::first_column(*cols_, BOX_COLUMNS[b]);
    }

    std::string text(const db::Row& row, Box b) const {
        const db::Value* v = find(row, b);
        return v ? db::value_text(*v) : std::string();
    }
    double number(const db::Row& row, Box b) const {
        const db::Value* v = find(row, b);
        return v ? figure_of(*v) : 0.0;
    }
    bool on(const db::Row& row, Box b) const {
        const db::Value* v = find(row, b);
        if (!v)
            return false;
        if (const auto* i = std::get_if<std::int64_t>(v))
            return *i != 0;
        if (const auto* d = std::get_if<double>(v))
            return *d != 0.0;
        if (const auto* t = std::get_if<std::string>(v))
            return !t->empty();
        return false;
    }

private:
    const db::Value* find(const db::Row& row, Box b) const {
        if (&row.columns() != cols_)
            return row.find(BOX_COLUMNS[b]);
        return at_[b] ? &row[*at_[b]] : nullptr;
    }
    const std::vector<std::string>* cols_ = nullptr;
    std::array<std::optional<std::size_t>, BOX_COUNT> at_{};
};

// An object to be filled with put, room made for `fields` of them.
json object_of(std::size_t fields) {
    json out(json::value_t::object);
    out.get_ref<json::object_t&>().reserve(fields);
    return out;
}

// Adds a field the object doesn't have yet, last. The page makes thousands of these for a long
// payroll, and the braced form builds a two-item list for each field before the object.
void put(json& object, const char* key, json value) {
    object.get_ref<json::object_t&>().emplace_back(key, std::move(value));
}

json box(const std::string& name, double value, const std::string& label = "") {
    json out = object_of(3);
    put(out, "field", name);
    put(out, "value", box_number(value));
    put(out, "label", label);
    return out;
}

GridBox grid_box(std::string field, double value, std::string label = {}) {
    return {std::move(field), box_number(value), std::move(label), {}};
}

// A masked bank account: its type and the last four digits only.
std::string masked_account(db::Connection& conn, const json& dep) {
    std::string last4;
    if (dep.contains("account_last4") && dep["account_last4"].is_string())
        last4 = dep["account_last4"].get<std::string>();
    else if (dep.contains("account") && dep["account"].is_string())
        last4 = fieldcrypt::last4(
            fieldcrypt::open_(conn, db::Value(dep["account"].get<std::string>())));
    if (last4.size() > 4)
        last4 = last4.substr(last4.size() - 4);
    std::string type = dep.value("acct_type", std::string());
    if (!type.empty())
        type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    return (type.empty() ? std::string("Account") : type) + " ending " + last4;
}

// The texts of a list in a line's detail, in their order, as views into it: nothing is copied
// but what the page keeps.
std::vector<std::string_view> string_list(const json& detail, const char* key) {
    std::vector<std::string_view> out;
    if (const auto list = detail.find(key); list != detail.end() && list->is_array()) {
        out.reserve(list->size());
        for (const auto& w : *list)
            if (const auto* text = w.get_ptr<const std::string*>())
                out.emplace_back(*text);
    }
    return out;
}

// The holiday card: the payroll's holiday rows with their reasons and flags and, on a draft, the
// way to pay an ineligible row anyway or undo that, a box per premium holiday and employee for
// the hours worked on it, and the button that works the rows out again.
struct HolidayCard {
    json rows = json::array();
    json slots = json::array();  // the premium holidays heading the boxes
    json worked = json::array(); // one row of boxes per employee
    json urls = json::object();
    bool offered = false; // a draft of a company that pays holidays shows the card even empty
};

const char* holiday_kind(const std::string& kind) {
    if (kind == "off")
        return "Paid day off";
    if (kind == "worked")
        return "Worked";
    if (kind == "payout_floating")
        return "Personal days paid out";
    return "Other";
}

const char* holiday_source(const std::string& source) {
    if (source == "override")
        return "paid anyway";
    if (source == "typed")
        return "typed";
    return "";
}

HolidayCard holiday_card(web::Request& rq, db::Connection& conn, const db::Row& company,
                         const db::Row& run, const db::Rows& inputs, const db::Rows& hol_rows,
                         bool draft) {
    HolidayCard card;
    const std::int64_t run_id = run.integer("id");
    std::map<std::int64_t, const db::Row*> input_of;
    for (const auto& inp : inputs)
        input_of[inp.integer("employee_id")] = &inp;
    auto exempt = [&](std::int64_t emp) {
        auto it = input_of.find(emp);
        return it != input_of.end() && holidays::is_exempt(*it->second);
    };
    const bool can_change = draft && rq.app.router.has_endpoint("holidays.run_row");

    for (const auto& h : hol_rows) {
        std::string when = db::column_text(h, "hdate");
        if (auto d = dates::read_date(when))
            when = dates::with_weekday(*d);
        const std::string kind = db::column_text(h, "kind");
        const std::string source = db::column_text(h, "source");
        json r = {{"name", full_name(h)},
                  {"holiday", db::column_text(h, "name")},
                  {"date", when},
                  {"kind", holiday_kind(kind)},
                  {"source", holiday_source(source)},
                  {"hours", engine::hours_text(db::number_or_zero(h, "hours"))},
                  // Hours worked on a holiday are paid as hours worked plus their premium,
                  // never as holiday hours: a 0 here would read as unpaid.
                  {"applied", kind == "worked"
                                  ? std::string()
                                  : engine::hours_text(db::number_or_zero(h, "applied"))},
                  {"reason", db::column_text(h, "reason")},
                  {"review", db::column_text(h, "flag") == "review"},
                  {"pay_url", ""},
                  {"undo_url", ""},
                  {"undo_label", "Undo pay anyway"}};
        // Only a paid day off can be paid anyway, and never for a salary that a holiday
        // doesn't reduce.
        if (can_change && kind == "off" && !exempt(h.integer("employee_id"))) {
            const std::string url =
                rq.url_for("holidays.run_row", {{"run_id", run_id}, {"row_id", h.integer("id")}});
            if (source == "override")
                r["undo_url"] = url;
            else if (db::number_or_zero(h, "eligible") == 0.0)
                r["pay_url"] = url;
        } else if (can_change && kind == "worked" && source == "typed") {
            // Typed hours go back to what the time clock or the Timesheet records.
            r["undo_url"] =
                rq.url_for("holidays.run_row", {{"run_id", run_id}, {"row_id", h.integer("id")}});
            r["undo_label"] = "Undo typed hours";
        }
        card.rows.push_back(std::move(r));
    }
    if (!can_change)
        return card;

    card.urls = {{"apply", rq.url_for("holidays.run_apply", {{"run_id", run_id}})},
                 {"worked", rq.url_for("holidays.run_worked", {{"run_id", run_id}})}};
    card.offered = !holidays::chosen(conn, company).empty();

    const auto slots = holidays::premium_slots(conn, company, run);
    for (const auto& [occ, day] : slots)
        card.slots.push_back({{"holiday", occ.name},
                              {"date", dates::with_weekday(day)},
                              {"premium", fmt::format("{:.1f}x", occ.premium)}});
    std::map<std::tuple<std::int64_t, std::string, std::string>, double> typed;
    for (const auto& h : hol_rows)
        // A row asking for the day's hours leaves its box empty, for the hours to be typed.
        if (db::column_text(h, "kind") == "worked" &&
            !(db::column_text(h, "source") == "auto" && db::column_text(h, "flag") == "review"))
            typed[{h.integer("employee_id"), db::column_text(h, "hkey"),
                   db::column_text(h, "hdate")}] = db::number_or_zero(h, "hours");
    // Boxes a save refused come back as typed, each sentence beside its box.
    const auto refused = typed_form::take(rq, typed_form::HOLIDAY_WORKED);
    int n = 0;
    for (const auto& inp : inputs) {
        const std::int64_t emp = inp.integer("employee_id");
        if (slots.empty() || holidays::is_exempt(inp))
            continue;
        json boxes = json::array();
        for (const auto& [occ, day] : slots) {
            const std::string sid = std::to_string(++n);
            const std::string iso = dates::iso(day);
            auto it = typed.find({emp, occ.key, iso});
            std::string value = it == typed.end() ? std::string() : box_number(it->second);
            std::string said;
            if (refused && refused->typed("hwe_" + sid) == std::to_string(emp) &&
                refused->typed("hwk_" + sid) == occ.key && refused->typed("hwd_" + sid) == iso)
                if (said = refused->beside("hw_" + sid); !said.empty())
                    value = refused->typed("hw_" + sid).value_or("");
            boxes.push_back({{"field", "hw_" + sid},
                             {"value", value},
                             {"said", said},
                             {"emp_field", "hwe_" + sid},
                             {"emp", emp},
                             {"key_field", "hwk_" + sid},
                             {"key", occ.key},
                             {"date_field", "hwd_" + sid},
                             {"iso", iso},
                             {"label", "Hours " + full_name(inp) + " worked on " + occ.name + ", " +
                                           dates::with_weekday(day)}});
        }
        card.worked.push_back({{"name", full_name(inp)}, {"boxes", boxes}});
    }
    return card;
}

// The question Finalize asks before it locks the payroll, with the figures the page shows.
json finalize_question(std::int64_t run_id, std::size_t paychecks, double net) {
    return {{"text", fmt::format("Finalize payroll #{}: {}, net {}? This locks it.", run_id,
                                 text::counted(static_cast<long long>(paychecks), "paycheck"),
                                 money::dollars(net))},
            {"paychecks", paychecks},
            {"net", money::dollars(net)}};
}

json steps_json(const std::vector<NextStep>& steps) {
    json out = json::array();
    for (const auto& s : steps) {
        json links = json::array();
        for (const auto& l : s.links)
            links.push_back({{"label", l.label}, {"href", l.href}});
        out.push_back({{"text", s.text},
                       {"links", links},
                       {"post", s.post},
                       {"post_label", s.post_label},
                       {"has_links", !s.links.empty() || !s.post.empty()},
                       {"done", s.done}});
    }
    return out;
}

} // namespace

web::Response show_run(web::Request& rq, const LoadedRun& loaded,
                       const BeforeDrawing& before_drawing) {
    db::Connection& conn = *rq.g.conn;
    // The page only reads: the employer's companies, asked for by the cash needed, the review and
    // the W-2 question alike, are read once for all of them.
    const employer::ReadMemo employer_reads(conn);
    const db::Row& run = loaded.run;
    const db::Row& company = loaded.company;
    const std::int64_t run_id = run.integer("id");
    const std::int64_t company_id = company.integer("id");
    const std::string status = db::column_text(run, "status");
    const bool draft = status == "draft";
    const bool final = status == "final";
    std::string run_type = db::column_text(run, "run_type");
    if (run_type.empty())
        run_type = "regular";
    const std::string ps = db::column_text(run, "period_start");
    const std::string pe = db::column_text(run, "period_end");

    // The boxes already hold the Timesheet: every change it takes from brings the drafts up to
    // date as it is made, so the page shows them as stored.
    // A draft's boxes, employees and lines are read once, for the page, its fingerprint, the
    // leave available and the "Check this" list alike. The boxes read here are all of them
    // unless an employee is gone; then the fingerprint and the list read theirs themselves.
    // Neither of the others reads the SSN or the time clock PIN, which the kept rows leave out.
    const auto kept_emps =
        draft ? kept_sig_employees(conn, run_id) : std::make_shared<const SigEmployees>();
    const db::Rows& sig_emps = kept_emps->rows;
    const auto kept_boxes =
        draft ? kept_inputs(conn, run_id, kept_emps)
              : std::make_shared<const db::Rows>(read_inputs(conn, run_id, nullptr));
    const db::Rows& inputs = *kept_boxes;
    const auto kept_lines = draft ? engine::kept_shown_lines(conn, run_id, DRAFT_DETAIL)
                                  : engine::kept_shown_lines(conn, run_id, SHOWN_DETAIL);
    const std::vector<engine::RunLine>& lines = *kept_lines;
    std::map<std::int64_t, const db::Row*> emp_rows;
    for (const auto& e : sig_emps)
        emp_rows.emplace(e.integer("id"), &e);
    // Whether the boxes and lines read are all of the payroll's: a box or line whose employee is
    // gone is left out of them, and then the fingerprint and the cash needed read their own.
    bool all_inputs = false, all_lines = false;
    if (draft) {
        const auto n = conn.query_one("SELECT (SELECT COUNT(*) FROM run_inputs WHERE run_id = ?1) "
                                      "AS n, (SELECT COUNT(*) FROM pay_lines WHERE run_id = ?1) "
                                      "AS lines",
                                      {run_id});
        all_inputs = n && n->integer("n") == std::int64_t(inputs.size());
        all_lines = n && n->integer("lines") == std::int64_t(lines.size());
    }
    // The form carries the fingerprint of what this page shows: Finalize pays only a preview
    // it showed, and no post saves the boxes of a page the payroll has moved on from, previewed
    // or not. The form is where it is kept: a page view stores nothing.
    std::string drawn_sig;
    if (draft && all_inputs && !inputs.empty())
        drawn_sig = kept_drawn_sig(conn, run, kept_boxes, kept_emps, kept_lines, all_lines);
    else if (draft)
        drawn_sig = preview_sig(conn, run_id);
    const std::string shown_sig = draft && !lines.empty() ? drawn_sig : std::string();

    std::vector<std::int64_t> emp_ids;
    for (const auto& inp : inputs)
        emp_ids.push_back(inp.integer("employee_id"));
    const auto kept_leave_of =
        draft ? kept_leave(conn, company, run, emp_ids, kept_emps, emp_rows) : nullptr;
    const LeaveOf no_leave;
    const LeaveOf& leave = kept_leave_of ? *kept_leave_of : no_leave;

    // Found by the payroll's own index: by the company's (company and check number) SQLite
    // would walk every check the company ever wrote to spare the sort of a few. Ties go by id,
    // as that index's walk left them.
    const db::Rows checks = conn.query("SELECT * FROM checks WHERE run_id = ? AND +company_id = ? "
                                       "ORDER BY check_number, id",
                                       {run_id, company_id});
    const db::Rows ach =
        conn.query(std::string("SELECT id, file_name, entry_count, total_credit, created_at, "
                               "status, ") +
                       services::SUPERSEDED_COLUMN +
                       " FROM ach_files WHERE company_id = ? AND run_id = ? AND COALESCE(kind, "
                       "'payroll') = 'payroll' ORDER BY id DESC",
                   {company_id, run_id});

    const LineFigures fig(lines);
    Totals tot;
    for (const auto& l : lines) {
        tot.gross += fig(l.row, GROSS);
        tot.net += fig(l.row, NET);
        tot.total_taxes += fig(l.row, TOTAL_TAXES);
        tot.total_deductions += fig(l.row, TOTAL_DEDUCTIONS);
        tot.dd_amount += fig(l.row, DD_AMOUNT);
        tot.check_amount += fig(l.row, CHECK_AMOUNT);
        tot.reimburse += fig(l.row, REIMBURSE);
        tot.fit += fig(l.row, FIT);
        tot.ss += fig(l.row, SS);
        tot.medicare += fig.medicare(l.row);
        tot.mi += fig(l.row, MI_TAX);
        tot.city += fig(l.row, CITY_TAX);
    }

    const db::Rows email_log =
        conn.query("SELECT l.*, e.first_name, e.last_name FROM email_log l LEFT JOIN employees e "
                   "ON e.id = l.employee_id WHERE l.run_id = ? ORDER BY l.id DESC",
                   {run_id});
    const auto tor = timeoff::for_run(conn, company, run);
    const auto callins = timeoff::callin_notes(conn, run);
    const auto ts_time_off =
        draft ? timesheet::time_off_left_off(conn, run) : std::map<std::int64_t, std::string>{};

    const auto tc_imports =
        timeclock::imports(conn, company_id, 200, [&](const timeclock::ImportSummary& imp) {
            return (imp.run_id && *imp.run_id == run_id) ||
                   (imp.period_start == ps && imp.period_end == pe);
        });

    const db::Rows hol_rows = holidays::rows_for_run(conn, run_id);
    std::vector<holidays::Occurrence> hol_open;
    if (draft)
        hol_open = holidays::open_collisions_for_run(conn, company, run);

    const bool imp = imported::is_imported(run);
    std::optional<cashneed::CashNeed> cash;
    if (!lines.empty() && !imp)
        cash = cashneed::build(conn, company, run, draft && all_lines ? &lines : nullptr);

    auto [notes, salary_paid] = paid_notes(conn, company, run);

    engine::ReviewState review;
    if (draft && !lines.empty()) {
        engine::ReviewReads reads;
        reads.lines = &lines;
        reads.inputs = all_inputs ? &inputs : nullptr;
        reads.employees = &emp_rows;
        reads.run = &run;
        reads.company = &company;
        review = engine::review_state(conn, run_id, engine::review_checks(conn, run_id, reads),
                                      all_inputs ? &inputs : nullptr);
    }

    auto [copied, copied_sum] = copied_view(company, run, inputs);

    bool tt_mismatch = false;
    for (const auto& l : lines)
        if (const auto m = l.detail.find("tt_mismatch"); m != l.detail.end())
            tt_mismatch = tt_mismatch || numbers::truthy(*m);

    std::vector<timeclock::DstQuestion> open_dst;
    if (draft)
        open_dst = timeclock::open_dst_for_run(conn, company, run);

    const auto orig = original_paid(conn, company, run);
    std::optional<W2Question> w2_asked;
    if (draft && !imp && !lines.empty())
        w2_asked = w2_question(conn, company.integer("id"), run_id);
    std::vector<ReadyItem> ready;
    if (draft && !imp) {
        ReadyFacts facts;
        facts.review_open = review.open;
        if (cash) {
            facts.cash_payday = cash->payday_total;
            facts.cash_later = cash->later_total;
        }
        facts.tt_mismatch = tt_mismatch;
        if (!lines.empty())
            facts.tt_version = db::column_text(lines.front().row, "tax_table_version");
        facts.open_dst = !open_dst.empty();
        facts.hol_open = !hol_open.empty();
        facts.salary_paid = !salary_paid.empty();
        if (w2_asked)
            facts.w2_change = w2_asked->said;
        if (orig)
            facts.original = given_out_of(*orig);
        // the check Finalize refuses by, on the lines as figured
        if (!lines.empty())
            facts.paid_twice = engine::paid_twice(conn, run);
        ready = ready_list(company, rq.g.today, run, inputs, lines, facts);
    }

    const bool reimb_applies = switch_on(company, "feature_reimburse") && run_type != "bonus";
    std::string mile_cents;
    if (reimb_applies)
        mile_cents = reimburse::cents(reimburse::rate_for(company, pe).first);
    bool reimb_cols = reimb_applies;
    for (const auto& l : lines)
        reimb_cols = reimb_cols || fig(l.row, REIMBURSE) != 0.0;
    // The city column: a company with city tax, or a line that withheld some all the same.
    bool city_col = switch_on(company, "feature_city_tax");
    for (const auto& l : lines)
        city_col = city_col || fig(l.row, CITY_TAX) != 0.0;

    // Finished payroll: may it be deleted outright, and the one main button.
    std::string del_block, del_why;
    std::optional<engine::GivenOut> given_out;
    if (final) {
        del_block = engine::delete_final_block(conn, run);
        del_why = engine::delete_final_why(conn, run).first;
        given_out = engine::delete_given_out(conn, run_id);
    }
    json hw_view = json::array();
    if (db::column_text(company, "check_method") == "handwritten")
        for (const auto& pending : engine::handwritten_pending(conn, company_id, run_id)) {
            const db::Row& h = pending.row;
            hw_view.push_back({{"name", full_name(h)},
                               {"amount", money::dollars(db::number_or_zero(h, "check_amount"))}});
        }
    // Said only beside the checks still to write by hand: read only then, as the company's
    // checks of every payroll are looked through for it.
    const auto last_hw =
        hw_view.empty() ? std::nullopt : engine::last_handwritten_check(conn, company_id);

    const std::string freq = db::column_text(company, "pay_frequency");
    const bool biweekly = freq == "biweekly";
    const bool multi = freq == "semimonthly" || freq == "monthly";
    const auto ps_date = dates::read_date(ps), pe_date = dates::read_date(pe);
    std::vector<engine::Piece> segs, tip_pieces;
    if (ps_date && pe_date) {
        if (multi)
            segs = hours_pieces(conn, company, run);
        tip_pieces = runs::tip_pieces(conn, company, run);
    }
    const bool tips_on = switch_on(company, "feature_tips");
    // The employees whose cash tips are spread over the workweeks by the hours they worked.
    std::map<std::int64_t, db::Row> tip_emps;
    if (tips_on && !tip_pieces.empty())
        for (auto& e : conn.query("SELECT e.* FROM employees e JOIN run_inputs ri ON "
                                  "ri.employee_id = e.id WHERE ri.run_id = ?",
                                  {run_id}))
            tip_emps.emplace(e.integer("id"), e);
    const json tbank = tbank_rows(conn, company, run, inputs, lines);
    const std::string tt_used =
        lines.empty() ? std::string() : db::column_text(lines.front().row, "tax_table_version");
    const auto elsewhere = paid_elsewhere(conn, company, run);
    std::string primary;
    if (final && !imp)
        primary = primary_action(company, tot.dd_amount, tot.check_amount, !ach.empty());

    // The view record: only what the page shows, money and dates already written out.
    std::optional<engine::Company> co;
    if (multi)
        co = engine::read_company(company);
    std::map<std::int64_t, const engine::EmployeeReview*> review_of;
    for (const auto& e : review.employees)
        review_of[e.employee_id] = &e;

    // Who has a holiday row, found once rather than looked for through every row per line.
    std::set<std::int64_t> holiday_emps;
    for (const auto& h : hol_rows)
        holiday_emps.insert(h.integer("employee_id"));
    std::vector<HoursRow> rows;
    rows.reserve(inputs.size());
    const BoxReader box_of(inputs);
    for (const auto& inp : inputs) {
        const std::int64_t id = inp.integer("employee_id");
        const std::string sid = std::to_string(id);
        HoursRow& r = rows.emplace_back();
        r.id = id;
        r.name = full_name(inp);
        r.number = box_of.text(inp, IN_EMPLOYEE_NUMBER);
        r.include = box_of.on(inp, IN_INCLUDE);
        if (multi) {
            const auto weeks = engine::input_weeks(*co, engine::read_run_input(inp));
            for (std::size_t i = 0; i < segs.size(); ++i)
                r.hours.push_back(grid_box(fmt::format("week_hours_{}_{}", i, id),
                                           i < weeks.size() ? weeks[i] : 0.0,
                                           engine::segment_label(segs[i].first, segs[i].second)));
        } else {
            r.hours.push_back(grid_box("hours_wk1_" + sid, box_of.number(inp, IN_HOURS_WK1),
                                       biweekly ? "Week 1" : ""));
            if (biweekly)
                r.hours.push_back(
                    grid_box("hours_wk2_" + sid, box_of.number(inp, IN_HOURS_WK2), "Week 2"));
        }
        r.sick_days = box_of.text(inp, IN_SICK_UNIT) == "days";
        r.sick = grid_box("sick_hours_" + sid,
                          box_of.number(inp, r.sick_days ? IN_SICK_DAYS : IN_SICK_HOURS));
        const std::string vunit = box_of.text(inp, IN_VACATION_UNIT);
        const double vac = vunit == "days"    ? box_of.number(inp, IN_VACATION_DAYS)
                           : vunit == "weeks" ? box_of.number(inp, IN_VACATION_WEEKS)
                                              : box_of.number(inp, IN_VACATION_HOURS);
        r.vacation = grid_box("vacation_hours_" + sid, vac);
        r.vac_days = vunit == "days";
        r.vac_weeks = vunit == "weeks";
        r.holiday = grid_box("holiday_hours_" + sid, box_of.number(inp, IN_HOLIDAY_HOURS));
        r.bonus = grid_box("bonus_" + sid, box_of.number(inp, IN_BONUS));
        r.bonus_nd = grid_box("bonus_nd_" + sid, box_of.number(inp, IN_BONUS_ND));
        if (tips_on) {
            if (!tip_pieces.empty()) {
                auto emp = tip_emps.find(id);
                const auto shares = week_tips(
                    conn, company, run, inp,
                    emp == tip_emps.end() ? std::nullopt : std::optional(emp->second), tip_pieces);
                for (std::size_t i = 0; i < tip_pieces.size(); ++i)
                    r.tips_cash.push_back(
                        grid_box(fmt::format("week_tips_{}_{}", i, id), shares[i],
                                 engine::segment_label(tip_pieces[i].first, tip_pieces[i].second)));
            } else {
                r.tips_cash.push_back(
                    grid_box("tips_cash_" + sid, box_of.number(inp, IN_TIPS_CASH), "Cash tips"));
            }
            r.tips_charged = grid_box("tips_charged_" + sid, box_of.number(inp, IN_TIPS_CHARGED),
                                      "Charged tips");
        }
        if (reimb_applies && draft)
            r.reimb =
                GridExpenses{grid_box("reimb_miles_" + sid, box_of.number(inp, IN_REIMB_MILES)),
                             grid_box("reimb_other_" + sid, box_of.number(inp, IN_REIMB_OTHER)),
                             "reimb_note_" + sid, box_of.text(inp, IN_REIMB_NOTE)};
        // "Pay it anyway" matters only with a paid holiday on the line; a salary is prorated only
        // in a partial period (hired, leaving, or days paid in another group).
        const bool holiday_here = holiday_emps.count(id) != 0;
        if (holiday_here || box_of.on(inp, IN_LEAVE_OVER_HOLIDAY_OK))
            r.leave_over_holiday_ok = GridTick{
                "leave_over_holiday_ok_" + sid, {}, box_of.on(inp, IN_LEAVE_OVER_HOLIDAY_OK)};
        const std::string hired = box_of.text(inp, IN_HIRE_DATE).substr(0, 10);
        const std::string leaves = box_of.text(inp, IN_TERM_DATE).substr(0, 10);
        const bool partial = (!hired.empty() && hired > ps && hired <= pe) ||
                             (!leaves.empty() && leaves >= ps && leaves < pe) || notes.count(id) ||
                             elsewhere.count(id);
        if (box_of.text(inp, IN_PAY_TYPE).rfind("salary", 0) == 0 &&
            (partial || box_of.on(inp, IN_SALARY_FULL_OK)))
            r.salary_full = GridTick{"salary_full_ok_" + sid, "salary_full_shown_" + sid,
                                     box_of.on(inp, IN_SALARY_FULL_OK)};
        if (auto it = copied.find(id); it != copied.end()) {
            r.copied_hours = it->second.hours;
            r.copied_tips = it->second.tips_cash || it->second.tips_charged;
            if (it->second.note)
                r.copied_note = *it->second.note;
        }
        if (auto it = elsewhere.find(id); it != elsewhere.end())
            r.paid_elsewhere = it->second;
        if (auto it = callins.find(id); it != callins.end())
            r.callin = it->second;
        if (auto it = notes.find(id); it != notes.end())
            r.paid_note = it->second;
        if (auto it = ts_time_off.find(id); it != ts_time_off.end())
            r.ts_time_off = it->second;
        // The Timesheet writes these boxes again on every save, so they are shown, not typed.
        if (const auto from = timesheet::fields_used(inp);
            draft && (from[0] || from[1] || from[2])) {
            r.ts_used = true;
            // Only the boxes of the kinds of hours the Timesheet holds come from it.
            r.ts_worked = from[0];
            r.ts_sick = from[1];
            r.ts_vacation = from[2];
            static const char* const WHAT[] = {"",
                                               "Hours worked come",
                                               "Sick hours come",
                                               "Hours worked and sick hours come",
                                               "Vacation hours come",
                                               "Hours worked and vacation hours come",
                                               "Sick and vacation hours come",
                                               "Hours worked, sick and vacation hours come"};
            r.ts_what = WHAT[(from[0] ? 1 : 0) + (from[1] ? 2 : 0) + (from[2] ? 4 : 0)];
            r.ts_clear_action =
                link(rq, "timesheet.clear_week",
                     {{"emp_id", id}, {"start", ps}, {"end", pe}, {"back_run", run_id}});
        }
        if (auto it = leave.find(id); it != leave.end()) {
            std::string t = "Sick " + engine::balance_text(it->second.sick) + " h";
            if (it->second.vac_on)
                t += ", vacation " + engine::balance_text(it->second.vac) +
                     (it->second.vac_weeks ? " wk" : " h");
            r.leave_avail = t + " available";
        }
        if (auto hpd = engine::scheduled_hours_per_day(inp))
            r.day_hours = engine::hours_text(*hpd);
        // Said only under a line whose time off is counted in days: under everyone else it
        // answers a question nobody asked.
        r.day_varies = (r.sick_days || r.vac_days) && schedule::explicit_week(inp) &&
                       !engine::days_refused(inp).empty();
    }

    std::vector<PreviewLine> preview;
    preview.reserve(lines.size());
    for (const auto& l : lines) {
        const std::int64_t id = l.row.integer("employee_id");
        const std::string sid = std::to_string(id);
        PreviewLine& p = preview.emplace_back();
        p.id = id;
        p.name = full_name(l.row);
        p.hours = engine::hours_text(fig(l.row, REG_HOURS) + fig(l.row, OT_HOURS) +
                                     fig(l.row, SICK_HOURS) + fig(l.row, VAC_HOURS) +
                                     fig(l.row, HOLIDAY_HOURS));
        p.gross = fig(l.row, GROSS);
        p.taxes = fig(l.row, TOTAL_TAXES);
        p.fit = fig(l.row, FIT);
        p.ss = fig(l.row, SS);
        p.medicare = fig.medicare(l.row);
        p.mi = fig(l.row, MI_TAX);
        p.city = fig(l.row, CITY_TAX);
        p.deductions = fig(l.row, TOTAL_DEDUCTIONS);
        p.net = fig(l.row, NET);
        p.dd = fig(l.row, DD_AMOUNT);
        p.check = fig(l.row, CHECK_AMOUNT);
        p.reimburse = fig(l.row, REIMBURSE);
        p.sick_balance = short_number(engine::balance_shown(fig(l.row, SICK_BALANCE)));
        p.vac_balance = short_number(engine::balance_shown(fig(l.row, VAC_BALANCE)));
        p.vac_unit = l.detail.value("vac_unit", std::string()) == "weeks" ? "wk" : "h";
        // A detail's keys are looked for one by one: each is found once.
        if (const auto block_at = l.detail.find("block");
            block_at != l.detail.end() && block_at->is_string())
            p.block = block_at->get<std::string>();
        // The line's warnings carry its blocking sentences too; those are drawn once, as the
        // block.
        for (const std::string_view w : string_list(l.detail, "warnings"))
            if (p.block.empty() || p.block.find(w) == std::string::npos)
                p.warnings.emplace_back(w);
        if (const auto deps = l.detail.find("deposits"); deps != l.detail.end() && deps->is_array())
            for (const auto& d : *deps)
                if (d.is_object())
                    p.deposits.push_back({masked_account(conn, d),
                                          numbers::number_or_zero(d.value("amount", json(0)))});
        p.has_check = p.check > 0.0 || p.deposits.empty();
        const auto reviewed = review_of.find(id);
        if (reviewed != review_of.end()) {
            PreviewReview& rv = p.review.emplace();
            std::vector<std::string> shown;
            for (const auto& w : reviewed->second->warnings) {
                rv.warnings.push_back({w.text, w.id, w.ok});
                shown.push_back(w.id);
            }
            // The ticks count only for the warnings this page showed, named by their fingerprints.
            rv.shown_name = "review_shown_" + sid;
            rv.shown_value = text::join(shown, ",");
            rv.ack_name = "review_ack_" + sid;
            rv.note_name = "review_note_" + sid;
            rv.line_name = "review_line_" + sid;
            rv.note = reviewed->second->note;
            rv.all_ok = reviewed->second->all_ok;
        }
        p.has_notes = !p.block.empty() || !p.warnings.empty() || p.review.has_value();
    }

    // Room for every field first: an object's fields are a vector whose keys are const, so each
    // time it grew it would copy every field, the grid and the preview among them.
    json view = object_of(160);
    view["title"] = fmt::format("Payroll #{}", run_id);
    view["run"] = {
        {"id", run_id},
        {"status", status},
        {"status_label", status_label(status)},
        {"draft", draft},
        {"final", final},
        {"void", status == "void"},
        {"run_type", run_type},
        {"bonus", run_type == "bonus"},
        {"period_start", dates::us(ps)},
        {"period_end", dates::us(pe)},
        {"pay_date", dates::us(db::column_text(run, "pay_date"))},
        {"period_start_iso", ps},
        {"period_end_iso", pe},
        {"pay_date_iso", db::column_text(run, "pay_date")},
        {"note", db::column_text(run, "note")},
        {"replaces", run.is_null("replaces_run_id") ? 0 : run.integer("replaces_run_id")},
        // "Calculated by" only over figures: a draft not yet figured was calculated by nobody,
        // whoever changed its boxes.
        {"prepared_by", lines.empty() ? std::string() : db::column_text(run, "prepared_by")},
        {"finalized_by", db::column_text(run, "finalized_by")},
        {"finalized_at", db::column_text(run, "finalized_at")},
        {"shown_sig_field", SHOWN_SIG_FIELD},
        {"shown_sig", shown_sig},
        {"drawn_sig_field", DRAWN_SIG_FIELD},
        {"drawn_sig", drawn_sig}};
    view["dates_form"] =
        draft ? change_dates_form(rq, run_id, ps, pe, db::column_text(run, "pay_date")) : json();
    view["imp"] = imp;
    view["imported_no"] = imp ? engine::IMPORTED_NO : std::string();
    // Checks a bank machine can't read are said before they are printed.
    view["micr_problem"] = std::string();
    if (final && !imp && tot.check_amount > 0.0 &&
        db::column_text(company, "check_method") != "handwritten") {
        try {
            view["micr_problem"] = checks::micr_problem(checks::stock_of(company));
        } catch (const UserError&) {
            // an unreadable offset is said when the checks are printed
        }
    }
    // A wrong upload of old checks goes as a whole payroll; no other payroll offers it.
    if (imp && rq.app.router.has_endpoint("runs.run_action")) {
        view["remove_imported"] =
            rq.url_for("runs.run_action", {{"run_id", run_id}, {"action", "remove_imported"}});
        view["ask_remove_imported"] =
            made_ask::view(rq, REMOVE_IMPORTED_ACTION,
                           madeforms::of_payroll(*rq.g.conn, run.integer("company_id"), run_id));
    }
    view["urls"] = {
        {"self", rq.url_for("runs.edit_run", {{"run_id", run_id}})},
        {"change_dates", link(rq, "runs.change_dates", {{"run_id", run_id}})},
        {"review_ticks", link(rq, "runs.review_ticks", {{"run_id", run_id}})},
        {"stubs", link(rq, "runs.stubs", {{"run_id", run_id}})},
        {"register", link(rq, "runs.register", {{"run_id", run_id}})},
        {"checks_pdf", link(rq, "runs.checks_pdf", {{"run_id", run_id}})},
        {"cash_needed", link(rq, "runs.cash_needed", {{"run_id", run_id}})},
        {"cash_needed_xlsx",
         link(rq, "runs.cash_needed", {{"run_id", run_id}, {"format", "xlsx"}})},
        {"ach", link(rq, "runs.run_action", {{"run_id", run_id}, {"action", "ach"}})},
        {"record_handwritten", link(rq, "runs.record_handwritten", {{"run_id", run_id}})},
        {"list", link(rq, "runs.list_runs", json::object())}};
    // A finished payroll's register and cash needed may go to the accountant from here too.
    view["acct_send"] = nullptr;
    if (final && !imp && acctsend_views::buttons_shown(rq)) {
        const auto& u = view["urls"];
        auto one = [&](const char* endpoint, const std::string& href, const char* label) {
            return acctsend_views::send_button(rq, endpoint, href, label);
        };
        const std::string register_pdf =
            rq.url_for("runs.register", {{"run_id", run_id}, {"format", "pdf"}});
        view["acct_send"] = {
            {"register", json::array({one("runs.register", register_pdf, "Register (PDF)")})},
            {"cash",
             json::array({one("runs.cash_needed", u.value("cash_needed", ""), "PDF"),
                          one("runs.cash_needed", u.value("cash_needed_xlsx", ""), "Excel")})},
            {"dialog", acctsend_views::send_dialog(rq)}};
    }
    view["can_open_employee"] = rq.app.router.has_endpoint("employees.edit_employee");
    view["biweekly"] = biweekly;
    view["multi"] = multi;
    json seg_labels = json::array();
    for (const auto& s : segs)
        seg_labels.push_back(engine::segment_label(s.first, s.second));
    view["segs"] = seg_labels;
    // The hours columns: one per workweek piece, else week 1 (and week 2), each with its help.
    json hour_heads = json::array();
    if (multi)
        for (std::size_t i = 0; i < seg_labels.size(); ++i)
            hour_heads.push_back({{"label", seg_labels[i]}, {"slot", i == 0 ? "week_hours" : ""}});
    else if (biweekly)
        hour_heads = json::array({{{"label", "Week 1"}, {"slot", "hours_wk1"}},
                                  {{"label", "Week 2"}, {"slot", "hours_wk2"}}});
    else
        hour_heads = json::array({{{"label", "Hours worked"}, {"slot", "hours_wk1"}}});
    view["hour_heads"] = hour_heads;
    view["note_span"] =
        5 + hour_heads.size() + (tips_on ? 1 : 0) + (reimb_applies && draft ? 1 : 0);
    view["tips_on"] = tips_on;
    json tip_labels = json::array();
    for (const auto& s : tip_pieces)
        tip_labels.push_back(engine::segment_label(s.first, s.second));
    view["tip_segs"] = tip_labels;
    view["reimb_on"] = reimb_applies && draft;
    view["mile_cents"] = mile_cents;
    view["reimb_cols"] = reimb_cols;
    view["city_col"] = city_col;
    // The draft's preview: employee, hours, gross, four or five taxes, deductions, [expenses], net,
    // deposit and check.
    view["preview_span"] = 11 + (city_col ? 1 : 0) + (reimb_cols ? 1 : 0);
    view["has_rows"] = !rows.empty();
    view["has_lines"] = !lines.empty();
    view["tot"] = {{"gross", money::dollars(tot.gross)},
                   {"net", money::dollars(tot.net)},
                   {"taxes", money::dollars(tot.total_taxes)},
                   {"deductions", money::dollars(tot.total_deductions)},
                   {"dd", money::dollars(tot.dd_amount)},
                   {"check", money::dollars(tot.check_amount)},
                   {"reimburse", money::dollars(tot.reimburse)},
                   {"fit", money::dollars(money::r2(tot.fit))},
                   {"ss", money::dollars(money::r2(tot.ss))},
                   {"medicare", money::dollars(money::r2(tot.medicare))},
                   {"mi", money::dollars(money::r2(tot.mi))},
                   {"city", money::dollars(tot.city)}};
    view["review_open"] = review.open;
    if (review.open != 0)
        view["review_open_text"] = text::counted(review.open, "\"Check this\" warning") +
                                   " below: look at each one and tick it.";

    json ready_view = json::array();
    for (const auto& item : ready)
        ready_view.push_back({{"state", item.state},
                              {"text", item.text},
                              {"href", item.href},
                              {"stop", item.state == "stop"},
                              {"note", item.state == "note"},
                              {"ok", item.state == "ok"},
                              {"hint", item.state == "hint"}});
    view["ready"] = ready_view;
    view["has_ready"] = !ready.empty();

    if (copied_sum) {
        view["copied_sum"] = {{"run", copied_sum->run},
                              {"pay_date", dates::us(copied_sum->pay_date)},
                              {"hours", text::join(copied_sum->hours, ", ")},
                              {"tips", text::join(copied_sum->tips, ", ")},
                              {"notes", copied_sum->notes},
                              {"has_notes", !copied_sum->notes.empty()}};
        view["copy_not_copied"] = engine::COPY_NOT_COPIED;
    }

    json check_rows = json::array();
    for (const auto& c : checks)
        check_rows.push_back({{"number", c.integer("check_number")},
                              {"payee", db::column_text(c, "payee")},
                              {"amount", money::dollars(db::number_or_zero(c, "amount"))},
                              {"status", db::column_text(c, "status")},
                              {"handwritten", db::number_or_zero(c, "handwritten") != 0.0},
                              {"issue_date", dates::us(db::column_text(c, "issue_date"))}});
    view["checks"] = check_rows;
    json ach_rows = json::array();
    for (const auto& f : ach) {
        const bool superseded = db::number_or_zero(f, "superseded") != 0;
        const bool replaced = !superseded && db::column_text(f, "status") == "replaced";
        ach_rows.push_back(
            {{"file_name", db::column_text(f, "file_name")},
             // a replaced or superseded file is listed but never handed out again
             {"download", replaced || superseded
                              ? std::string()
                              : link(rq, "runs.ach_download", {{"file_id", f.integer("id")}})},
             {"entries", f.integer("entry_count")},
             {"total", money::dollars(db::number_or_zero(f, "total_credit"))},
             {"created_at", views::local_time(db::column_text(f, "created_at"))},
             {"replaced", replaced},
             {"superseded", superseded}});
    }
    view["ach"] = ach_rows;

    if (final) {
        view["del_block"] = del_block;
        view["del_why"] = del_why;
    }
    // Void, Void & correct and deleting, for a payroll of this program that can still change.
    if ((final || draft) && !imp && rq.app.router.has_endpoint("runs.run_action")) {
        auto action = [&](const char* a) {
            return rq.url_for("runs.run_action", {{"run_id", run_id}, {"action", a}});
        };
        view["fix"] = {{"final", final},
                       {"draft", draft},
                       {"copy", draft && !run.is_null("replaces_run_id")},
                       {"void", action("void")},
                       {"correct", action("correct")},
                       {"delete", action("delete")},
                       {"delete_final", action("delete_final")},
                       {"can_delete", final && del_why.empty()},
                       {"given_out", given_out && given_out->any},
                       {"given_out_tick", engine::DELETE_GIVEN_OUT_TICK}};
        // Each button that changes forms already made says so beside it, with its tick.
        if (final) {
            const auto changes =
                madeforms::of_payroll(*rq.g.conn, run.integer("company_id"), run_id);
            view["fix"]["ask_void"] = made_ask::view(rq, VOID_ACTION, changes);
            view["fix"]["ask_correct"] = made_ask::view(rq, CORRECT_ACTION, changes);
            view["fix"]["ask_delete"] = made_ask::view(rq, DELETE_ACTION, changes);
        } else if (!run.is_null("replaces_run_id")) {
            view["fix"]["ask_restore"] =
                made_ask::view(rq, RESTORE_ACTION,
                               madeforms::of_payroll(*rq.g.conn, run.integer("company_id"),
                                                     run.integer("replaces_run_id")));
        }
    }
    if (cash) {
        json cr = json::array();
        for (const auto& c : cash->rows)
            cr.push_back({{"what", c.what},
                          {"amount", money::dollars(c.amount)},
                          {"due", dates::us(c.due)},
                          {"note", c.note},
                          {"payday", c.group == "payday"}});
        view["cash"] = {{"rows", cr},
                        {"payday_total", money::dollars(cash->payday_total)},
                        {"later_total", money::dollars(cash->later_total)},
                        {"total", money::dollars(cash->total)}};
    }
    if (final && cash)
        view["funding"] = funding_card_json(rq, funding_view(rq, run), run_id);

    json tor_view = json::array();
    for (const auto& t : tor)
        tor_view.push_back(
            {{"name", t.first_name + " " + t.last_name},
             {"kind", timeoff::kind_label(t.kind)},
             {"dates", t.start_date == t.end_date
                           ? dates::us(t.start_date)
                           : dates::us(t.start_date) + " to " + dates::us(t.end_date)},
             {"amount", timeoff::amount_text(t.amount, t.unit)},
             {"status", timeoff::status_label(t.status)},
             {"in_run", timeoff::amount_text(t.in_run, t.unit)}});
    view["tor"] = tor_view;

    json tc_view = json::array();
    for (const auto& t : tc_imports)
        tc_view.push_back({{"file_name", t.file_name.empty() ? t.source_name : t.file_name},
                           {"status", t.status},
                           {"entries", t.n},
                           {"hours", engine::hours_text(t.total)},
                           {"created_at", views::local_time(t.created_at)}});
    view["tc_imports"] = tc_view;

    const HolidayCard hol = holiday_card(rq, conn, company, run, inputs, hol_rows, draft);
    view["hol_rows"] = hol.rows;

    view["email"] = email_log_json(email_view(email_log));
    view["has_email"] = !email_log.empty();
    // Stubs are e-mailed from a finished payroll of this program only.
    view["email"]["can_send"] = final && !imp;
    view["email"]["has_resolved"] = view["email"]["resolved"].get<int>() > 0;
    view["email"]["resolved_text"] =
        text::counted(view["email"]["resolved"].get<int>(), "failed attempt");
    view["email"]["urls"] = {
        {"send", link(rq, "runs.email_stubs", {{"run_id", run_id}})},
        {"retry", link(rq, "runs.email_stubs", {{"run_id", run_id}, {"retry", "1"}})},
        {"clear", link(rq, "runs.clear_email_failures", {{"run_id", run_id}})}};
    view["show_email"] = !email_log.empty() || (final && !imp);

    view["hw_pending"] = hw_view;
    if (given_out && given_out->any) {
        json gc = json::array(), ge = json::array();
        for (const auto& c : given_out->checks)
            gc.push_back({{"number", c.check_number}, {"payee", c.payee}, {"how", c.how}});
        for (const auto& e : given_out->emails)
            ge.push_back({{"name", e.name}, {"sent_at", views::local_stamp(e.sent_at)}});
        view["given_out"] = {{"checks", gc}, {"emails", ge}};
    }
    json dst_view = json::array();
    for (const auto& q : open_dst)
        dst_view.push_back({{"detail", q.detail}});
    view["open_dst"] = dst_view;
    view["has_open_dst"] = !dst_view.empty();
    json collisions = json::array();
    for (const auto& h : hol_open)
        collisions.push_back({{"name", h.name},
                              {"date", dates::with_weekday(h.collision->date)},
                              {"with", h.collision->with}});
    view["hol_open"] = collisions;
    view["has_hol_open"] = !collisions.empty();
    view["hol_slots"] = hol.slots;
    view["hol_worked"] = hol.worked;
    view["has_hol_worked"] = !hol.worked.empty();
    view["hol_urls"] = hol.urls;
    view["show_holidays"] = !collisions.empty() || !hol_rows.empty() || hol.offered;
    json tb_view = json::array();
    for (const auto& t : tbank) {
        const std::string sid = std::to_string(t.value("eid", std::int64_t(0)));
        tb_view.push_back(
            {{"name", t.value("name", std::string())},
             {"before", money::dollars(numbers::number_or_zero(t.value("before", json(0))))},
             {"before_hours",
              box_number(numbers::number_or_zero(t.value("before_hours", json(0))))},
             {"put_in", money::dollars(numbers::number_or_zero(t.value("put_in", json(0))))},
             {"out", money::dollars(numbers::number_or_zero(t.value("out", json(0))))},
             {"why", t.value("why", std::string())},
             {"seen_field", "tb_seen_" + sid},
             {"hours",
              box("tb_take_hours_" + sid, numbers::number_or_zero(t.value("take_hours", json(0))))},
             {"amount", box("tb_take_amount_" + sid,
                            numbers::number_or_zero(t.value("take_amount", json(0))))},
             {"all_field", "tb_take_all_" + sid},
             {"all", numbers::number_or_zero(t.value("take_all", json(0))) != 0.0}});
    }
    view["tbank"] = tb_view;
    view["has_tbank"] = !tb_view.empty() && draft;
    view["last_hw"] = last_hw ? std::to_string(*last_hw) : std::string();

    view["tt_mismatch"] = tt_mismatch;
    view["tt_used"] = tt_used;
    // The tick's words come from the one place the refusals quote them from; a payroll that was
    // given the tick before needs it no more.
    view["tt_confirm_label"] = engine::older_table_tick(tt_used);
    view["tt_confirm_needed"] = tt_mismatch && db::column_text(run, "tt_confirmed").empty();
    if (w2_asked)
        view["w2_change"] = {
            {"said", w2_asked->said}, {"tick", w2_asked->tick}, {"field", W2_TICK_FIELD}};

    json salary_view = json::array();
    for (const auto& s : salary_paid)
        salary_view.push_back({{"name", s.name}, {"text", s.text}});
    view["salary_paid"] = salary_view;
    view["has_salary_paid"] = !salary_view.empty();
    view["has_tor"] = !tor_view.empty();
    // Approved time off can be added by hand to a draft, for those who may.
    view["tor_apply_url"] = draft && run_type != "bonus" &&
                                    rq.app.router.has_endpoint("timeoff.apply_run") &&
                                    security::can_open(rq, "timeoff.apply_run")
                                ? rq.url_for("timeoff.apply_run", {{"run_id", run_id}})
                                : std::string();
    view["has_hol_rows"] = !hol.rows.empty();
    view["has_tc_imports"] = !tc_view.empty();
    view["has_checks"] = !check_rows.empty();
    view["has_ach"] = !ach_rows.empty();
    view["has_hw_pending"] = !hw_view.empty();

    if (orig) {
        json oc = json::array();
        for (const auto& c : orig->checks)
            oc.push_back({{"number", c.check_number},
                          {"payee", c.payee},
                          {"amount", money::dollars(c.amount)},
                          {"status", c.status},
                          {"handwritten", c.handwritten}});
        json oa = json::array();
        for (const auto& f : orig->ach)
            oa.push_back({{"file_name", f.file_name},
                          {"superseded", f.superseded},
                          {"entries", f.entry_count},
                          {"total", money::dollars(f.total_credit)},
                          {"created_at", views::local_time(f.created_at)}});
        view["orig_paid"] = {{"id", orig->id},
                             {"status", orig->status},
                             {"status_label", status_label(orig->status)},
                             {"pay_date", dates::us(orig->pay_date)},
                             {"net", money::dollars(orig->net)},
                             {"dd", money::dollars(orig->dd)},
                             {"ach", oa},
                             {"has_ach", !oa.empty()},
                             {"checks", oc},
                             {"has_checks", !oc.empty()}};
    }

    if (!primary.empty()) {
        const std::string ach_url = view["urls"]["ach"].get<std::string>();
        json p = {{"kind", primary}};
        if (primary == "ach")
            p.update({{"label", "Make the bank deposit file"}, {"post", ach_url}});
        else if (primary == "checks")
            p.update({{"label", "Print the checks"},
                      {"href", view["urls"]["checks_pdf"].get<std::string>()}});
        else if (primary == "handwritten")
            p.update({{"label", "Record the checks written by hand"}, {"href", "#checks"}});
        else
            p.update(
                {{"label", "Print pay stubs"}, {"href", view["urls"]["stubs"].get<std::string>()}});
        view["primary"] = p;
    }
    // Finalize asks once, with the paychecks and the net pay this page shows; a post without
    // the answer comes back here with the question as a card of its own.
    if (draft && !lines.empty()) {
        view["finalize_confirm"] = finalize_question(run_id, lines.size(), tot.net);
        view["finalize_confirm"]["field"] = FINALIZE_CONFIRMED_FIELD;
        view["finalize_confirm"]["ask"] = rq.args.get_or("confirm") == "finalize";
        view["finalize_confirm"]["table"] = rq.args.get_or("table") == "1";
        view["finalize_confirm"]["w2"] = rq.args.get_or("w2") == "1";
        view["finalize_confirm"]["w2_field"] = W2_TICK_FIELD;
    }
    if (final && !imp && cash) {
        NextStepsFacts f;
        if (auto pd = dates::read_date(db::column_text(run, "pay_date")))
            f.pay_date = *pd;
        f.today = dates::read_date(rq.g.today).value_or(dates::local_today());
        f.dd_total = tot.dd_amount;
        f.bank_file = !ach.empty();
        if (!ach.empty())
            f.bank_file_on =
                dates::us(local_time::from_utc(db::column_text(ach.front(), "created_at")));
        f.check_total = tot.check_amount;
        for (const auto& l : lines)
            f.checks += db::number_or_zero(l.row, "check_amount") > 0.0 ? 1 : 0;
        f.handwritten = db::column_text(company, "check_method") == "handwritten";
        f.federal = cash->federal;
        f.mi_tax = cash->mi_tax;
        f.city_tax = cash->city_tax;
        f.cities = cash->cities;
        f.depositor_schedule = db::column_text(company, "depositor_schedule");
        f.mi_filing_frequency = db::column_text(company, "mi_filing_frequency");
        f.make_bank_file = view["urls"]["ach"].get<std::string>();
        f.checks_pdf = view["urls"]["checks_pdf"].get<std::string>();
        f.stubs = view["urls"]["stubs"].get<std::string>();
        f.email_stubs = view["email"]["urls"]["send"].get<std::string>();
        f.cash_needed = "#cash-needed";
        const auto details = taxpay::facts(conn);
        f.extra_holidays = details.at("extra_holidays");
        f.federal_due = dates::read_date(cash->federal_due);
        f.mi_due = dates::read_date(cash->mi_due);
        f.city_due = dates::read_date(cash->city_due);
        f.city_due_day = taxpay::month_due_day(details, "city_due_day", 15);
        view["next_steps"] = steps_json(next_steps(f));
        view["has_next_steps"] = true;
    }
    add_paid_with(rq, run, view);
    if (before_drawing)
        before_drawing(view, rows);
    // The grid is drawn here, after any typed boxes are put back into it.
    view["rows_html"] =
        hours_rows_html(rows, {view["can_open_employee"].get<bool>(), tips_on,
                               reimb_applies && draft, view["note_span"].get<std::size_t>()});
    if (draft)
        view["preview_html"] = preview_rows_html(
            preview, {city_col, reimb_cols, view["preview_span"].get<std::size_t>()});
    else
        view["preview"] = preview_json(preview);
    return rq.render("run_edit.html", view);
}

} // namespace tw::views::runs

#include "views/runs/boxes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/line_format.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/line/workweeks.hpp"
#include "engine/rules/reimburse.hpp"
#include "engine/rules/timebank.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "views/shared/runs_sig.hpp"

namespace tw::views::runs {

using json = nlohmann::ordered_json;

namespace {

// The most each box holds, from what it means. A money box holds less than ten million dollars:
// more is a slip of the keyboard.
constexpr double MOST_DOLLARS = 9999999.99;
constexpr double MOST_OTHER_EXPENSES = 1000000.0;
constexpr double MOST_BANK_HOURS = 10000.0;
constexpr double HOURS_IN_A_WEEK = 168.0;
constexpr double HOURS_IN_A_MONTH = 744.0; // 31 days: the longest pay period
constexpr double HOURS_IN_A_YEAR = 8784.0; // leave paid out at once is at most a (leap) year's
constexpr double DAYS_IN_A_YEAR = 366.0;
constexpr double WEEKS_IN_A_YEAR = 53.0;
constexpr std::size_t REIMB_NOTE_LIMIT = 80;
constexpr std::size_t REVIEW_NOTE_LIMIT = 200;

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

engine::Date run_date(const db::Row& run, const char* column) {
    return engine::parse_date(db::column_text(run, column).substr(0, 10));
}

double sum_of(const std::vector<double>& xs) {
    double total = 0.0;
    for (double x : xs)
        total += x;
    return total;
}

// A list of amounts as it is stored in a line's text column.
std::string amounts_text(const std::vector<double>& xs) {
    json list = json::array();
    for (double x : xs)
        list.push_back(x);
    return stored_json::dumps(list);
}

// The stored pieces of a line's week_tips, each rounded; nothing when the text is no JSON list
// of readable amounts.
std::optional<std::vector<double>> stored_pieces(const std::string& text) {
    json list;
    try {
        list = stored_json::loads(text.empty() ? "[]" : text);
    } catch (const std::exception&) {
        return std::nullopt; // unreadable pieces: the total is spread again instead
    }
    if (!list.is_array())
        return std::nullopt;
    std::vector<double> out;
    for (const auto& item : list) {
        double v = 0.0;
        if (numbers::truthy(item)) {
            auto n = numbers::read_number(item);
            if (!n || !std::isfinite(*n))
                return std::nullopt;
            v = *n;
        }
        out.push_back(box_round(v));
    }
    return out;
}

// Whether a stored value and the one about to be written are the same, so that saving a page
// unchanged records nobody as having changed the figures. Lists kept as JSON text are compared
// by their values: an older copy may have written them with other spacing.
bool same_value(const db::Value& old, const db::Value& now, bool json_text) {
    const bool old_null = std::holds_alternative<std::monostate>(old);
    const bool now_null = std::holds_alternative<std::monostate>(now);
    if (old_null || now_null)
        return old_null && now_null;
    if (std::holds_alternative<std::int64_t>(now) || std::holds_alternative<double>(now)) {
        if (!std::holds_alternative<std::int64_t>(old) && !std::holds_alternative<double>(old))
            return false;
        return db::value_number(old) == db::value_number(now);
    }
    const std::string a = db::value_text(old), b = db::value_text(now);
    if (a == b)
        return true;
    if (!json_text || a.empty() || b.empty())
        return false;
    try {
        return stored_json::loads(a) == stored_json::loads(b);
    } catch (const std::exception&) {
        return false; // texts that differ and don't both read count as a change
    }
}

struct Write {
    std::string column;
    db::Value value;
    bool json_text = false;
};

// Reads one posted line's boxes, gathering a sentence for each box it can't read.
struct LineReader {
    const web::MultiDict& form;
    std::int64_t emp;
    std::string person;
    std::vector<BoxRefusal>& refused;

    // The box's value: 0 when it is absent or blank, and when it is refused (nothing is then
    // written at all).
    double read(const std::string& field, const std::string& what, const BoxRule& rule) {
        const auto typed = form.get(field);
        if (!typed)
            return 0.0;
        // A box of dollars names itself as its sentence begins: "Ann Able's bonus must be ...".
        const bool dollars = rule.kind == BoxKind::money;
        auto v = dollars ? read_box(*typed, rule, person + "'s " + what) : read_box(*typed, rule);
        if (v)
            return *v;
        refused.push_back(
            {emp, field, *typed, dollars ? v.error : person + ", " + what + ": " + v.error});
        return 0.0;
    }
    double box(std::string_view stem, const std::string& what, const BoxRule& rule) {
        return read(box_name(stem, emp), what, rule);
    }
};

const BoxRule WEEK_HOURS{BoxKind::hours, HOURS_IN_A_WEEK};
const BoxRule PIECE_HOURS{BoxKind::hours, HOURS_IN_A_WEEK, true};
const BoxRule LEAVE_HOURS{BoxKind::hours, HOURS_IN_A_YEAR};
const BoxRule LEAVE_DAYS{BoxKind::days, DAYS_IN_A_YEAR};
const BoxRule LEAVE_WEEKS{BoxKind::weeks, WEEKS_IN_A_YEAR};
const BoxRule HOLIDAY_HOURS{BoxKind::hours, HOURS_IN_A_MONTH};
const BoxRule DOLLARS{BoxKind::money, MOST_DOLLARS};
const BoxRule MILES{BoxKind::miles, reimburse::MAX_MILES, true};
const BoxRule OTHER_EXPENSES{BoxKind::money, MOST_OTHER_EXPENSES};
const BoxRule BANK_HOURS{BoxKind::hours, MOST_BANK_HOURS};

// A tick's unit as posted: days and weeks are read as such only when the page said so.
const BoxRule& leave_rule(const std::string& unit) {
    return unit == "days" ? LEAVE_DAYS : unit == "weeks" ? LEAVE_WEEKS : LEAVE_HOURS;
}

// The values one posted line writes, in the order the save handles its boxes.
std::vector<Write> line_writes(const db::Row& stored, const web::MultiDict& form, LineReader& rd,
                               const std::vector<engine::Piece>& hours_pieces,
                               const std::vector<engine::Piece>& tip_pieces, bool keeps_tips) {
    const std::int64_t emp = rd.emp;
    auto box = [emp](std::string_view stem) { return box_name(stem, emp); };
    std::vector<Write> out;
    auto put = [&out](std::string column, db::Value value, bool json_text = false) {
        out.push_back({std::move(column), std::move(value), json_text});
    };
    auto piece_label = [](const engine::Piece& p) {
        return engine::segment_label(p.first, p.second);
    };

    const std::string vac_unit_posted = form.get_or(box("vacation_unit"));
    const bool weeks_posted = form.has(box("vacation_weeks"));
    const bool sick_in_days = form.get_or(box("sick_unit")) == "days";

    // A payroll typed in workweek pieces shows no week boxes: what else comes is not read.
    double wk1 = 0.0, wk2 = 0.0;
    if (hours_pieces.empty()) {
        const bool two_weeks = form.has(box("hours_wk2"));
        wk1 =
            rd.box("hours_wk1", two_weeks ? "hours worked in week 1" : "hours worked", WEEK_HOURS);
        wk2 = rd.box("hours_wk2", "hours worked in week 2", WEEK_HOURS);
    }
    const double sick = rd.box("sick_hours", "sick time", sick_in_days ? LEAVE_DAYS : LEAVE_HOURS);
    const double vac_box =
        rd.box("vacation_hours", "vacation",
               leave_rule(weeks_posted ? std::string("hours") : vac_unit_posted));
    const double holiday = rd.box("holiday_hours", "holiday hours", HOLIDAY_HOURS);
    const double bonus = rd.box("bonus", "bonus", DOLLARS);
    const double weeks_box =
        rd.box("vacation_weeks", "vacation", vac_unit_posted == "days" ? LEAVE_DAYS : LEAVE_WEEKS);
    const double bonus_nd = rd.box("bonus_nd", "non-discretionary bonus", DOLLARS);

    std::string week_hours;
    if (!hours_pieces.empty()) {
        std::vector<double> pieces;
        for (std::size_t i = 0; i < hours_pieces.size(); ++i)
            pieces.push_back(rd.read(piece_box_name("week_hours", i, emp),
                                     "hours worked " + piece_label(hours_pieces[i]), PIECE_HOURS));
        week_hours = amounts_text(pieces);
        wk1 = box_round(sum_of(pieces));
        wk2 = 0.0;
    }

    put("bonus_nd", bonus_nd);
    if (!week_hours.empty())
        put("week_hours", week_hours, true);
    put("leave_over_holiday_ok", std::int64_t{ticked(form, box("leave_over_holiday_ok"))});
    if (ticked(form, box("salary_full_shown")))
        put("salary_full_ok", std::int64_t{ticked(form, box("salary_full_ok"))});
    if (auto review = review_value(form, emp))
        put("review_ok", *review);

    if (keeps_tips) {
        std::string week_tips_text;
        bool typed_in_pieces = false;
        for (std::size_t i = 0; i < tip_pieces.size() && !typed_in_pieces; ++i)
            typed_in_pieces = form.has(piece_box_name("week_tips", i, emp));
        // The boxes the page showed: one per piece, or the one total.
        double cash = typed_in_pieces ? 0.0 : rd.box("tips_cash", "cash tips", DOLLARS);
        const double charged = rd.box("tips_charged", "charged tips", DOLLARS);
        if (typed_in_pieces) {
            std::vector<double> pieces;
            for (std::size_t i = 0; i < tip_pieces.size(); ++i)
                pieces.push_back(rd.read(piece_box_name("week_tips", i, emp),
                                         "cash tips " + piece_label(tip_pieces[i]), DOLLARS));
            week_tips_text = amounts_text(pieces);
            cash = box_round(sum_of(pieces));
        }
        put("tips_cash", cash);
        put("tips_charged", charged);
        put("week_tips", week_tips_text, true);
    }

    if (form.has(box("reimb_miles")) || form.has(box("reimb_other"))) {
        put("reimb_miles", rd.box("reimb_miles", "miles", MILES));
        put("reimb_other", rd.box("reimb_other", "other expenses", OTHER_EXPENSES));
        put("reimb_note", squeeze(form.get_or(box("reimb_note")), REIMB_NOTE_LIMIT));
    }

    if (form.has(box("tb_seen"))) {
        put("tb_take_hours",
            rd.box("tb_take_hours", "hours to take out of the time bank", BANK_HOURS));
        put("tb_take_amount",
            rd.box("tb_take_amount", "dollars to take out of the time bank", DOLLARS));
        put("tb_take_all", std::int64_t{ticked(form, box("tb_take_all"))});
    }

    std::string vac_unit = "hours";
    double vac_hours = vac_box, vac_days = 0.0, vac_weeks = weeks_box;
    if (vac_unit_posted == "days") {
        vac_unit = "days";
        vac_hours = weeks_posted ? vac_box : 0.0;
        vac_days = weeks_posted ? weeks_box : vac_box;
        vac_weeks = 0.0;
    } else if (vac_unit_posted == "weeks" && !weeks_posted) {
        vac_unit = "weeks";
        vac_hours = 0.0;
        vac_weeks = vac_box;
    }
    const std::int64_t include = ticked(form, box("include"));

    // Overtime a time clock import left on the line holds only while the hours stay as imported.
    const db::Value& old_wk1 = stored["hours_wk1"];
    const db::Value& old_wk2 = stored["hours_wk2"];
    auto near = [](const db::Value& old, double now) {
        auto v = db::value_number(old);
        return v && std::fabs(now - *v) < 0.005;
    };
    if (!(near(old_wk1, wk1) && near(old_wk2, wk2))) {
        put("ot_hours", db::Value{});
        put("ot_weeks", std::string());
    }

    put("hours_wk1", wk1);
    put("hours_wk2", wk2);
    put("sick_hours", sick_in_days ? 0.0 : sick);
    put("vacation_hours", vac_hours);
    put("holiday_hours", holiday);
    put("bonus", bonus);
    put("vacation_weeks", vac_weeks);
    put("vacation_days", vac_days);
    put("vacation_unit", vac_unit);
    put("include", include);
    put("sick_unit", std::string(sick_in_days ? "days" : "hours"));
    put("sick_days", sick_in_days ? sick : 0.0);
    return out;
}

} // namespace

double box_round(double x) {
    return rounding::half_even_on_binary(x, 2);
}

web::fields::Field<double> read_box(std::string_view typed, const BoxRule& rule,
                                    const std::string& label) {
    using Read = web::fields::Field<double>;
    // Dollars are read as every box of dollars is: "$1,000" is a thousand dollars, and a
    // refusal says what is wrong with what was typed.
    if (rule.kind == BoxKind::money)
        return web::fields::money(typed, {.label = label, .max = rule.most, .if_empty = 0.0});
    // Hours, days, weeks and miles are read as every such box is.
    const quantity::Unit unit = rule.kind == BoxKind::hours   ? quantity::Unit::hours
                                : rule.kind == BoxKind::days  ? quantity::Unit::days
                                : rule.kind == BoxKind::weeks ? quantity::Unit::weeks
                                                              : quantity::Unit::miles;
    auto v = quantity::read_box(typed, {.unit = unit, .most = rule.most, .cents = rule.cents});
    if (!v)
        return Read::refused(std::move(v.sentence));
    return {v.value, {}};
}

bool ticked(const web::MultiDict& form, const std::string& name) {
    auto v = form.get(name);
    return v && !v->empty();
}

std::string squeeze(std::string_view typed, std::size_t limit) {
    const std::string mended = text::mend_utf8(typed);
    const std::string_view text = mended;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !is_blank(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start) {
            if (!out.empty())
                out += ' ';
            out.append(text.substr(start, i - start));
        }
    }
    return text::truncate(out, limit);
}

std::string box_name(std::string_view stem, std::int64_t emp_id) {
    return std::string(stem) + "_" + std::to_string(emp_id);
}

std::string piece_box_name(std::string_view stem, std::size_t piece, std::int64_t emp_id) {
    return std::string(stem) + "_" + std::to_string(piece) + "_" + std::to_string(emp_id);
}

std::string line_marker(std::int64_t emp_id) {
    return box_name("line", emp_id);
}

std::vector<engine::Piece> hours_pieces(db::Connection& conn, const db::Row& company,
                                        const db::Row& run) {
    if (!engine::read_company(company).multi())
        return {};
    return engine::period_segments(conn, company, run_date(run, "period_start"),
                                   run_date(run, "period_end"));
}

std::vector<engine::Piece> tip_pieces(db::Connection& conn, const db::Row& company,
                                      const db::Row& run) {
    if (db::column_text(run, "run_type") == "bonus")
        return {};
    auto pieces = engine::workweek_pieces(conn, company, run_date(run, "period_start"),
                                          run_date(run, "period_end"));
    if (pieces.size() < 2)
        return {};
    return pieces;
}

std::vector<double> week_tips(db::Connection& conn, const db::Row& company, const db::Row& run,
                              const db::Row& input, const std::optional<db::Row>& emp,
                              const std::vector<engine::Piece>& pieces) {
    const std::size_t n = pieces.size();
    if (n == 0)
        return {};
    auto stored = stored_pieces(db::column_text(input, "week_tips"));
    if (stored && stored->size() == n)
        return *stored;

    const double total = box_round(db::number_or_zero(input, "tips_cash"));
    std::vector<double> weights;
    if (emp) {
        try {
            const auto inp = engine::read_run_input(input);
            const auto weeks = engine::input_weeks(engine::read_company(company), inp);
            weights = engine::hours_by_piece(conn, company, run, *emp, weeks, pieces, inp.ot_hours);
        } catch (const std::exception&) {
            // the boxes still show the whole amount, evenly, rather than none of it
            tw::log_ignored("Reading the hours a line worked in each workweek");
            weights.clear();
        }
    }
    if (weights.size() != n || !(sum_of(weights) > 0.0))
        weights.assign(n, 1.0);
    const double weight_sum = sum_of(weights);
    std::vector<double> out;
    for (double w : weights)
        out.push_back(box_round(total * w / weight_sum));
    double others = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        others += out[i];
    out.back() = box_round(total - others);
    return out;
}

json tbank_rows(db::Connection& conn, const db::Row& company, const db::Row& run,
                const db::Rows& inputs, const std::vector<engine::RunLine>& lines) {
    json rows = json::array();
    const std::string run_type = db::column_text(run, "run_type");
    if (!run_type.empty() && run_type != "regular")
        return rows;
    std::map<std::int64_t, const json*> banks;
    for (const auto& line : lines) {
        const auto it = line.detail.find("time_bank");
        if (it != line.detail.end() && it->is_object())
            banks[line.row.integer("employee_id")] = &*it;
    }
    const std::string pay_date = db::column_text(run, "pay_date");
    const std::int64_t run_id = run.integer("id");
    auto num = [](const json& rec, const char* key) {
        auto it = rec.find(key);
        if (it == rec.end())
            return 0.0;
        auto v = numbers::read_number(*it);
        return v && std::isfinite(*v) ? *v : 0.0;
    };
    // Every bank the page shows read at once, not line by line.
    std::vector<std::int64_t> unfigured;
    for (const auto& inp : inputs)
        if (!banks.count(inp.integer("employee_id")))
            unfigured.push_back(inp.integer("employee_id"));
    const auto bank_lines = timebank::lines_by_employee(conn, unfigured, run_id);
    // Nobody saves into the bank of a company that keeps none: asked once, not per line.
    const bool bank_on = timebank::on(company);
    for (const auto& inp : inputs) {
        if (inp.has("include") && !numbers::truthy(db::value_json(inp["include"])))
            continue;
        const std::int64_t eid = inp.integer("employee_id");
        // The line's own record is read where it is, not copied.
        json unfigured_record;
        const json* line_record = nullptr;
        if (auto it = banks.find(eid); it != banks.end()) {
            line_record = it->second;
        } else {
            // held to what the paycheck may pay out, so the page never offers more
            const auto bal = timebank::usable(bank_lines, eid, pay_date);
            if (bal.amount <= 0 && !(bank_on && timebank::saving(company, inp, pay_date)))
                continue;
            unfigured_record = {{"before", bal.amount},
                                {"before_hours", bal.hours},
                                {"in", 0.0},
                                {"out", 0.0},
                                {"why", ""}};
            line_record = &unfigured_record;
        }
        const json& record = *line_record;
        const auto why = record.find("why");
        rows.push_back({
            {"eid", eid},
            {"name", db::column_text(inp, "first_name") + " " + db::column_text(inp, "last_name")},
            {"before", num(record, "before")},
            {"before_hours", num(record, "before_hours")},
            {"put_in", num(record, "in")},
            {"out", num(record, "out")},
            {"why", why != record.end() && why->is_string() ? why->get<std::string>() : ""},
            {"take_hours", db::number_or_zero(inp, "tb_take_hours")},
            {"take_amount", db::number_or_zero(inp, "tb_take_amount")},
            {"take_all", static_cast<std::int64_t>(db::number_or_zero(inp, "tb_take_all"))},
        });
    }
    return rows;
}

std::optional<std::string> review_value(const web::MultiDict& form, std::int64_t emp_id) {
    auto posted = form.get(box_name("review_shown", emp_id));
    if (!posted)
        return std::nullopt;
    const std::string shown_text = text::mend_utf8(*posted);
    std::set<std::string> shown;
    std::size_t start = 0;
    while (start <= shown_text.size()) {
        std::size_t comma = shown_text.find(',', start);
        if (comma == std::string::npos)
            comma = shown_text.size();
        if (comma > start)
            shown.insert(shown_text.substr(start, comma - start));
        start = comma + 1;
    }
    std::set<std::string> ok;
    if (ticked(form, box_name("review_line", emp_id))) {
        ok = shown;
    } else {
        // a tick counts only for a warning the line showed this time
        for (const auto& fp : form.getlist(box_name("review_ack", emp_id)))
            if (shown.count(text::mend_utf8(fp)))
                ok.insert(text::mend_utf8(fp));
    }
    const std::string note =
        squeeze(form.get_or(box_name("review_note", emp_id)), REVIEW_NOTE_LIMIT);
    if (ok.empty() && note.empty())
        return std::string();
    json value = {{"ok", json(std::vector<std::string>(ok.begin(), ok.end()))}, {"note", note}};
    return stored_json::dumps(value);
}

void save_review(db::Connection& conn, const web::MultiDict& form, std::int64_t run_id,
                 std::int64_t emp_id) {
    if (auto value = review_value(form, emp_id))
        conn.execute("UPDATE run_inputs SET review_ok = ? WHERE run_id = ? AND employee_id = ?",
                     {*value, run_id, emp_id});
}

SaveOutcome save_boxes(db::Connection& conn, const db::Row& company, const db::Row& run,
                       const web::MultiDict& form, const std::string& user,
                       const std::string& shown) {
    const std::int64_t run_id = run.integer("id");
    const auto hours_cut = hours_pieces(conn, company, run);
    const auto tips_cut = tip_pieces(conn, company, run);
    const bool keeps_tips = db::flag(company, "feature_tips");

    db::Transaction tx(conn);
    SaveOutcome outcome;
    // Holds the payroll as a draft until the boxes are in: a Finalize that claimed it first
    // finishes the figures it claimed, and these boxes are not written under it.
    if (tx.execute("UPDATE payroll_runs SET status = 'draft' WHERE id = ? AND status = 'draft'",
                   {run_id}) != 1) {
        auto now = conn.query_one("SELECT status FROM payroll_runs WHERE id = ?", {run_id});
        outcome.status = now ? now->text("status") : "";
        tx.rollback();
        return outcome;
    }
    // Read under the write lock, so no change can land between this look and the writes.
    if (!shown.empty() && preview_sig(conn, run_id) != shown) {
        outcome.stale = true;
        outcome.status = "draft";
        tx.rollback();
        return outcome;
    }

    for (const auto& stored :
         conn.query("SELECT ri.*, e.first_name AS typed_first, e.last_name AS typed_last FROM "
                    "run_inputs ri LEFT JOIN employees e ON e.id = ri.employee_id WHERE "
                    "ri.run_id = ? ORDER BY e.last_name, e.first_name, ri.employee_id",
                    {run_id})) {
        const std::int64_t emp = stored.integer("employee_id");
        // A line the page did not show (added after it was drawn) keeps what it holds.
        if (!form.has(line_marker(emp)))
            continue;
        LineReader rd{form, emp,
                      text::strip(db::column_text(stored, "typed_first") + " " +
                                  db::column_text(stored, "typed_last")),
                      outcome.refused};
        const auto writes = line_writes(stored, form, rd, hours_cut, tips_cut, keeps_tips);
        if (!outcome.refused.empty())
            continue; // nothing is written once a box is refused; the rest are still read
        std::string sql = "UPDATE run_inputs SET ";
        db::Params params;
        for (const auto& w : writes) {
            if (!params.empty())
                sql += ", ";
            sql += w.column + " = ?";
            params.push_back(w.value);
            // ticks of "Check this" are a review of the figures, not a change of them
            if (w.column != "review_ok" && !same_value(stored[w.column], w.value, w.json_text))
                outcome.changed = true;
        }
        sql += " WHERE run_id = ? AND employee_id = ?";
        params.push_back(run_id);
        params.push_back(emp);
        tx.execute(sql, params);
        for (const auto& w : writes)
            if (w.column == "include" && db::value_number(w.value).value_or(0) != 0 &&
                db::number_or_zero(stored, "include") == 0)
                outcome.joined.push_back(emp);
    }
    // A box that can't be read saves nothing: the page shows every box as typed, each refusal
    // beside its box, and nothing is figured from it.
    if (!outcome.refused.empty()) {
        outcome.changed = false;
        outcome.status = "draft";
        tx.rollback();
        return outcome;
    }

    // A correction draft pays exactly the lines of the payroll it replaces.
    const bool correction = db::number_or_zero(run, "replaces_run_id") != 0;
    if (!correction) {
        auto [member, member_params] = paygroups::member_sql(paygroups::run_group(run), "e");
        db::Params params{run.integer("company_id"), run_id, db::column_text(run, "period_end"),
                          db::column_text(run, "period_start")};
        params.insert(params.end(), member_params.begin(), member_params.end());
        // Employed during the period; a hire date with a time after it counts as its day.
        const auto hires = conn.query(
            "SELECT e.id, e.first_name, e.last_name FROM employees e WHERE e.company_id = ? "
            "AND e.active = 1 AND NOT EXISTS (SELECT 1 FROM run_inputs ri WHERE ri.run_id = ? "
            "AND ri.employee_id = e.id) "
            "AND (COALESCE(e.hire_date, '') = '' OR substr(e.hire_date, 1, 10) <= ?) "
            "AND (COALESCE(e.term_date, '') = '' OR e.term_date >= ?)" +
                member + " ORDER BY e.last_name, e.first_name",
            params);
        for (const auto& e : hires) {
            if (tx.execute("INSERT OR IGNORE INTO run_inputs (run_id, employee_id) VALUES (?, ?)",
                           {run_id, e.integer("id")}) == 1) {
                outcome.added.push_back(e.text("first_name") + " " + e.text("last_name"));
                outcome.joined.push_back(e.integer("id"));
            }
        }
        if (!outcome.added.empty())
            outcome.changed = true;
    }

    // Whoever changes the figures prepared them, so the two-person rule looks at that person.
    if (outcome.changed &&
        tx.execute("UPDATE payroll_runs SET prepared_by = ? WHERE id = ? AND status = 'draft'",
                   {user, run_id}) != 1)
        throw std::logic_error("the draft held by this save is gone");
    tx.commit();
    outcome.saved = true;
    return outcome;
}

namespace {

// Each box of a part of the view record (an object with its `field` and `value`) takes the text
// typed in it and, when refused, its sentence; each tick (`field` and `on`) the posted state.
void put_back(json& node, const web::MultiDict& form,
              const std::map<std::string, std::string>& why) {
    if (node.is_array()) {
        for (auto& item : node)
            put_back(item, form, why);
        return;
    }
    if (!node.is_object())
        return;
    const auto field = node.find("field");
    if (field != node.end() && field->is_string()) {
        const std::string name = field->get<std::string>();
        if (node.contains("value")) {
            if (auto typed = form.get(name))
                node["value"] = *typed;
            if (auto it = why.find(name); it != why.end()) {
                node["box_error"] = it->second;
                node["box_error_id"] = "why-" + name;
            }
        } else if (node.contains("on")) {
            node["on"] = ticked(form, name);
        }
        return;
    }
    for (auto& [key, value] : node.items())
        put_back(value, form, why);
}

// A box of the grid takes the text typed in it and, when refused, its sentence.
void put_back(GridBox& box, const web::MultiDict& form,
              const std::map<std::string, std::string>& why) {
    if (box.field.empty())
        return;
    if (auto typed = form.get(box.field))
        box.value = *typed;
    if (auto it = why.find(box.field); it != why.end())
        box.error = it->second;
}

void put_back(std::optional<GridTick>& tick, const web::MultiDict& form) {
    if (tick)
        tick->on = ticked(form, tick->field);
}

} // namespace

void put_back_typed(json& view, std::vector<HoursRow>& rows, const web::MultiDict& form,
                    const std::vector<BoxRefusal>& refused) {
    std::map<std::string, std::string> why;
    for (const auto& r : refused)
        why.emplace(r.field, r.message);
    for (auto& row : rows) {
        const std::int64_t id = row.id;
        if (!form.has(line_marker(id)))
            continue; // a line the page did not post shows what it holds
        for (auto& b : row.hours)
            put_back(b, form, why);
        for (GridBox* b :
             {&row.sick, &row.vacation, &row.holiday, &row.bonus, &row.bonus_nd, &row.tips_charged})
            put_back(*b, form, why);
        for (auto& b : row.tips_cash)
            put_back(b, form, why);
        put_back(row.leave_over_holiday_ok, form);
        put_back(row.salary_full, form);
        row.include = ticked(form, box_name("include", id));
        row.sick_days = form.get_or(box_name("sick_unit", id)) == "days";
        const std::string vunit = form.get_or(box_name("vacation_unit", id));
        row.vac_days = vunit == "days";
        row.vac_weeks = vunit == "weeks";
        if (row.reimb) {
            put_back(row.reimb->miles, form, why);
            put_back(row.reimb->other, form, why);
            if (auto note = form.get(box_name("reimb_note", id)))
                row.reimb->note = *note;
        }
    }
    if (view.contains("tbank") && view["tbank"].is_array())
        for (auto& t : view["tbank"]) {
            if (!form.has(t.value("seen_field", std::string())))
                continue;
            put_back(t, form, why);
            t["all"] = ticked(form, t.value("all_field", std::string()));
        }
}

} // namespace tw::views::runs

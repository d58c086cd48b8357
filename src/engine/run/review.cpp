#include "engine/run/review.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/json_value.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/facts.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/stored_detail.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/line/prefill.hpp"
#include "engine/rules/benefits.hpp"
#include "engine/run/copy_last.hpp"
#include "store/id_lists.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/holidays/holidays.hpp"

namespace tw::engine {

using json = nlohmann::ordered_json;

namespace {

// "%.2f": two decimals, no thousands separator, rounded on the binary value as printf does.
std::string two_places(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

template <class... Args> std::string format(const char* pattern, Args... args) {
    int n = std::snprintf(nullptr, 0, pattern, args...);
    std::string out(std::size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.resize(std::size_t(n));
    return out;
}

// A number of a stored record: a missing, empty or unreadable one counts as 0, as does a
// non-finite one.
double num(const json& rec, const char* key) {
    if (!rec.is_object())
        return 0.0;
    auto it = rec.find(key);
    if (it == rec.end())
        return 0.0;
    auto v = numbers::read_number(*it);
    return v && std::isfinite(*v) ? *v : 0.0;
}

// A text member of a stored record ("" when missing or null).
std::string text_of(const json& rec, const char* key) {
    if (!rec.is_object())
        return "";
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return json_value::str(*it);
}

const json& list_of(const json& rec, const char* key) {
    static const json none = json::array();
    if (!rec.is_object())
        return none;
    auto it = rec.find(key);
    return it != rec.end() && it->is_array() ? *it : none;
}

double worked(const ReviewFigures& l) {
    return l.reg_hours + l.ot_hours;
}

// The pay date as payroll lists show a day; the text itself when it is no date.
std::string day_text(const std::string& iso_date) {
    auto d = dates::read_date(iso_date.substr(0, std::min<std::size_t>(iso_date.size(), 10)));
    return d ? dates::with_weekday(*d) : iso_date;
}

} // namespace

double average(const std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

std::string review_id(std::int64_t employee_id, std::string_view key, std::string_view text,
                      double gross, double net) {
    std::string s = std::to_string(employee_id);
    s += '|';
    s += key;
    s += '|';
    s += text;
    s += '|';
    s += two_places(gross);
    s += '|';
    s += two_places(net);
    return digest::sha256_hex(s).substr(0, 16);
}

json read_detail(std::string_view text) {
    if (text.empty())
        return json::object();
    try {
        json v = stored_json::loads(text);
        return v.is_object() ? v : json::object();
    } catch (const std::exception&) {
        // A detail that no longer reads says nothing about deductions or corrections; the
        // review goes on without it rather than stopping every later payroll.
        return json::object();
    }
}

namespace {

// Earlier lines where they are kept, read as a list of them.
class HistoryRefs {
public:
    explicit HistoryRefs(std::span<const HistoryLine* const> lines) : lines_(lines) {}
    struct iterator {
        std::span<const HistoryLine* const>::iterator at;
        const HistoryLine& operator*() const { return **at; }
        iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const iterator& other) const { return at != other.at; }
    };
    iterator begin() const { return {lines_.begin()}; }
    iterator end() const { return {lines_.end()}; }
    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const HistoryLine& front() const { return *lines_.front(); }

private:
    std::span<const HistoryLine* const> lines_;
};

// line_warnings over `h`, a list of HistoryLine or HistoryRefs; `detail` is the line's detail,
// read where it is.
template <class History>
std::vector<ReviewWarning> warnings_against(const ReviewContext& ctx, const ReviewFigures& line,
                                            const json& detail, const ReviewInput& inp,
                                            const History& h) {
    std::vector<std::pair<std::string, std::string>> found;
    const int n = int(h.size());
    const bool enough = n >= REVIEW_MIN_HISTORY;
    const bool exempt = inp.pay_type == "salary_exempt";
    const std::string pay_type = inp.pay_type.empty() ? "hourly" : inp.pay_type;
    const double hours = worked(line);
    const double time_off = line.sick_hours + line.vac_hours + line.holiday_hours;
    std::string direction;

    if (enough && !ctx.bonus_run && !exempt) {
        double sum = 0.0; // average() of the lines' hours, added in the same order
        for (const auto& l : h)
            sum += worked(l);
        const double usual = sum / double(n);
        if (usual >= REVIEW_MIN_HOURS) {
            if (hours > 2 * usual) {
                direction = "high";
                found.emplace_back("hours", format("Hours worked %.2f is more than twice the usual "
                                                   "%.2f (average of the last %d checks). Check "
                                                   "the hours.",
                                                   hours, usual, n));
            } else if (hours + time_off < usual / 2 && !inp.final_pay) {
                direction = "low";
                std::string off_words =
                    time_off != 0 ? format(" plus %.2f h time off", time_off) : std::string();
                found.emplace_back("hours",
                                   format("Hours worked %.2f%s is less than half the usual %.2f "
                                          "(average of the last %d checks). Check the hours.",
                                          hours, off_words.c_str(), usual, n));
            }
        }
    }

    if (!enough && !ctx.bonus_run && !exempt && inp.has_employee) {
        double scheduled = 0.0;
        if (ctx.scheduled_hours) {
            try {
                scheduled = ctx.scheduled_hours();
            } catch (const std::exception&) {
                // A schedule that cannot be read leaves the 80-hours-a-week limit to apply.
                log_ignored("Reading an employee's schedule for the payroll review");
                scheduled = 0.0;
            }
        }
        if (scheduled >= REVIEW_MIN_HOURS) {
            if (hours > 2 * scheduled) {
                direction = "high";
                found.emplace_back("new_hours",
                                   format("Hours worked %.2f is more than twice the %.2f scheduled "
                                          "for this pay period (the Weekly schedule on the "
                                          "employee's page). Check the hours.",
                                          hours, scheduled));
            }
        } else {
            auto ps = dates::read_date(ctx.period_start), pe = dates::read_date(ctx.period_end);
            if (ps && pe) {
                const long days = long((*pe - *ps).count()) + 1;
                const double limit = rounding::half_even_on_binary(80.0 * double(days) / 7.0, 2);
                if (hours > limit) {
                    direction = "high";
                    found.emplace_back("new_hours",
                                       format("Hours worked %.2f is more than 80 hours a week for "
                                              "this pay period (%ld days). Check the hours.",
                                              hours, days));
                }
            }
        }
    }

    if (!h.empty() && !ctx.bonus_run && pay_type == "hourly") {
        const double last = h.front().rate, now = line.rate;
        if (last > 0 && now > 0 && (now > 1.5 * last || now < last / 1.5))
            found.emplace_back(
                "rate", format("Hourly rate %s is very different from the %s on the last check "
                               "(pay date %s). Check the rate on the employee's page.",
                               money::dollars(now).c_str(), money::dollars(last).c_str(),
                               day_text(h.front().pay_date).c_str()));
    }

    if (enough) {
        double sum = 0.0;
        for (const auto& l : h)
            sum += l.tips_cash + l.tips_charged;
        const double usual = sum / double(n), now = line.tips_cash + line.tips_charged;
        if (usual >= REVIEW_MIN_TIPS && now > 2 * usual)
            found.emplace_back("tips", format("Tips of %s are more than twice the usual %s "
                                              "(average of the last %d checks). Check the cash "
                                              "and charged tips.",
                                              money::dollars(now).c_str(),
                                              money::dollars(usual).c_str(), n));
    }

    const double bonus = rounding::r2(inp.bonus + inp.bonus_nd);
    const bool correction_money =
        std::fabs(line.corr_pay) + std::fabs(line.overpay_recovery) > 0.004;

    if (enough && !ctx.bonus_run && !inp.final_pay && !correction_money) {
        std::vector<const HistoryLine*> plain, base;
        for (const auto& l : h)
            if (l.bonus == 0)
                plain.push_back(&l);
        if (int(plain.size()) >= REVIEW_MIN_HISTORY)
            base = plain;
        else
            for (const auto& l : h)
                base.push_back(&l);
        double sum = 0.0;
        for (const auto* l : base)
            sum += l->net - l->reimburse;
        const double usual = base.empty() ? 0.0 : sum / double(base.size());
        const double now = line.net - line.reimburse - line.tb_out + line.tb_in;
        const int count = int(base.size());
        if (usual > 0) {
            if (now > 1.75 * usual && bonus == 0 && direction != "high")
                found.emplace_back("net", format("Net pay %s is much higher than usual (%s on "
                                                 "average over the last %d checks). Check the "
                                                 "hours and amounts.",
                                                 money::dollars(now).c_str(),
                                                 money::dollars(usual).c_str(), count));
            else if (now < usual / 2 && direction != "low")
                found.emplace_back("net", format("Net pay %s is less than half the usual %s "
                                                 "(average of the last %d checks). Check the "
                                                 "hours and deductions.",
                                                 money::dollars(now).c_str(),
                                                 money::dollars(usual).c_str(), count));
        }
    }

    if (bonus > 0 && ctx.company_history) {
        double usual_gross = 0.0;
        if (enough) {
            double sum = 0.0;
            for (const auto& l : h)
                sum += l.gross - l.bonus;
            usual_gross = sum / double(n);
        }
        if (ctx.bonus_run) {
            if (usual_gross > 0 && bonus > 2 * usual_gross)
                found.emplace_back("bonus", format("The bonus of %s is more than twice the usual "
                                                   "check (%s gross). Check for an extra zero.",
                                                   money::dollars(bonus).c_str(),
                                                   money::dollars(usual_gross).c_str()));
        } else {
            const bool over = bonus > REVIEW_BONUS_DOLLARS;
            const bool half = usual_gross > 0 && bonus > usual_gross / 2;
            if (over || half) {
                std::string reason = over ? "over $500" : "";
                if (half)
                    reason += (reason.empty() ? "" : " and ") +
                              format("more than half the usual gross pay of %s",
                                     money::dollars(usual_gross).c_str());
                found.emplace_back("bonus", format("One-time bonus of %s is large (%s). Check the "
                                                   "amount, and that it is meant for this check.",
                                                   money::dollars(bonus).c_str(), reason.c_str()));
            }
        }
    }

    if (enough) {
        // Whether an earlier check took or wanted a deduction of the type: looked for in their
        // few types, nothing gathered for a line that takes none.
        const auto had = [&](const std::string& type) {
            for (const auto& l : h) {
                if (l.deduction_types) {
                    if (std::find(l.deduction_types->begin(), l.deduction_types->end(), type) !=
                        l.deduction_types->end())
                        return true;
                    continue;
                }
                for (const auto& d : list_of(l.detail, "deductions"))
                    if ((num(d, "amount") > 0 || num(d, "wanted") > 0) &&
                        text_of(d, "type") == type)
                        return true;
            }
            return false;
        };
        std::vector<std::string> warned;
        for (const auto& d : list_of(detail, "deductions")) {
            const double amount = num(d, "amount");
            if (!(amount > 0))
                continue;
            std::string type = text_of(d, "type");
            if (had(type) || std::find(warned.begin(), warned.end(), type) != warned.end())
                continue;
            warned.push_back(type);
            std::string label = ctx.deduction_label ? ctx.deduction_label(type) : "";
            if (label.empty())
                label = type == "garnish" ? "court order (garnishment)" : type;
            std::string name = text_of(d, "name");
            if (name.empty())
                name = label;
            found.emplace_back("deduction:" + type,
                               format("First check with a %s deduction (%s, %s): none of the last "
                                      "%d checks had one. Check that it should start now.",
                                      label.c_str(), name.c_str(), money::dollars(amount).c_str(),
                                      n));
        }
    }

    if (ctx.company_history && !ctx.bonus_run && inp.pay_type == "salary_nonexempt" &&
        (ctx.clock_used || !text::strip(inp.timeclock_id).empty())) {
        double typed = 0.0;
        for (double v : inp.hour_boxes)
            typed += v;
        const double off_typed = inp.sick_hours + inp.vacation_hours + inp.holiday_hours +
                                 inp.vacation_days + inp.vacation_weeks + inp.sick_days;
        if (typed <= 0 && off_typed <= 0)
            found.emplace_back("salary_hours",
                               format("Salaried non-exempt with no hours worked entered, while you "
                                      "use the time clock%s. Overtime is figured from the hours "
                                      "worked: import the time clock file or type the hours.",
                                      ctx.clock_used ? " for this payroll" : ""));
    }

    if (inp.copied_off && !ctx.bonus_run && inp.prefilled_untouched) {
        const auto& c = *inp.copied_off;
        found.emplace_back("copied_time_off",
                           format("Hours copied from payroll #%s, where %s %s also had %.2f h of "
                                  "%s; check the hours worked for this period.",
                                  c.run.c_str(), inp.first_name.c_str(), inp.last_name.c_str(),
                                  c.hours, c.words.c_str()));
    }

    std::vector<std::string> refs;
    for (const auto& c : list_of(detail, "corrections")) {
        if (text_of(c, "kind") != "correction")
            continue;
        std::string ref = text_of(c, "ref");
        if (!ref.empty() && std::find(refs.begin(), refs.end(), ref) == refs.end())
            refs.push_back(ref);
    }
    if (!refs.empty())
        found.emplace_back("correction",
                           "This check includes a correction for " + text::join(refs, ", ") + ".");

    std::vector<ReviewWarning> out;
    for (auto& [key, text] : found) {
        std::string id = review_id(line.employee_id, key, text, line.gross, line.net);
        out.push_back({std::move(key), std::move(text), std::move(id)});
    }
    return out;
}

} // namespace

std::vector<ReviewWarning> line_warnings(const ReviewContext& ctx, const ReviewFigures& line,
                                         const ReviewInput& inp,
                                         const std::vector<HistoryLine>& history) {
    return warnings_against(ctx, line, line.detail, inp, history);
}

ReviewSaved review_saved_text(std::string_view stored) {
    ReviewSaved saved;
    json rec;
    try {
        rec = stored.empty() ? json::object() : stored_json::loads(stored);
    } catch (const std::exception&) {
        // A record that no longer reads counts as nothing ticked: every warning stays open.
        return saved;
    }
    if (!rec.is_object())
        return saved;
    if (auto it = rec.find("ok"); it != rec.end()) {
        if (it->is_array())
            for (const auto& v : *it)
                saved.ticks.insert(json_value::str(v));
        else if (it->is_object())
            for (const auto& [k, v] : it->items())
                saved.ticks.insert(k);
    }
    if (auto it = rec.find("note"); it != rec.end() && numbers::truthy(*it))
        saved.note = json_value::str(*it);
    return saved;
}

ReviewSaved review_saved(const db::Row* inp) {
    if (inp == nullptr || !inp->has("review_ok"))
        return {};
    const db::Value& v = (*inp)["review_ok"];
    if (!std::holds_alternative<std::string>(v))
        return {};
    return review_saved_text(std::get<std::string>(v));
}

std::string review_record_text(const std::set<std::string>& ticks, std::string_view note) {
    std::string clean;
    bool space = false;
    for (char c : note) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
            (c >= '\x1c' && c <= '\x1f')) {
            space = !clean.empty();
            continue;
        }
        if (space)
            clean += ' ';
        space = false;
        clean += c;
    }
    clean = text::truncate(clean, 200);
    if (ticks.empty() && clean.empty())
        return "";
    json rec = json::object();
    rec["ok"] = json::array();
    for (const auto& t : ticks)
        rec["ok"].push_back(t);
    rec["note"] = clean;
    return stored_json::dumps(rec);
}

namespace {

std::string col_text(const db::Row& r, const char* column) {
    return r.has(column) ? r.text(column) : std::string();
}

// Columns of rows read by one statement, each found once by name for all of them and read by
// place: a payroll's lines and boxes are hundreds of rows of the same columns. A row of other
// columns has its own found again.
template <std::size_t N> class ColumnsAt {
public:
    explicit ColumnsAt(const std::array<const char*, N>& names) : names_(names) {}

    // number_or_zero of the k-th name.
    double number(const db::Row& row, std::size_t k) {
        const auto at = find(row, k);
        if (!at)
            return 0.0;
        const auto v = db::value_number(row[*at]);
        return v && std::isfinite(*v) ? *v : 0.0;
    }
    // col_text of the k-th name: missing or NULL is empty.
    std::string text(const db::Row& row, std::size_t k) {
        const auto at = find(row, k);
        if (!at || std::holds_alternative<std::monostate>(row[*at]))
            return std::string();
        return db::value_text(row[*at]);
    }

private:
    std::optional<std::size_t> find(const db::Row& row, std::size_t k) {
        if (&row.columns() != cols_) {
            cols_ = &row.columns();
            for (std::size_t i = 0; i < N; ++i)
                at_[i] = db::first_column(*cols_, names_[i]);
        }
        return at_[k];
    }

    const std::array<const char*, N>& names_;
    const std::vector<std::string>* cols_ = nullptr;
    std::array<std::optional<std::size_t>, N> at_{};
};

constexpr std::array<const char*, 16> FIGURE_COLUMNS{
    "reg_hours",     "ot_hours", "sick_hours", "vac_hours",
    "holiday_hours", "rate",     "tips_cash",  "tips_charged",
    "gross",         "net",      "bonus",      "reimburse",
    "tb_out",        "tb_in",    "corr_pay",   "overpay_recovery"};

// figures_of with the columns found once for rows of one read.
ReviewFigures figures_at(ColumnsAt<16>& at, const db::Row& r, json detail) {
    ReviewFigures f;
    f.employee_id = r.integer("employee_id");
    double* const into[16] = {&f.reg_hours,     &f.ot_hours, &f.sick_hours, &f.vac_hours,
                              &f.holiday_hours, &f.rate,     &f.tips_cash,  &f.tips_charged,
                              &f.gross,         &f.net,      &f.bonus,      &f.reimburse,
                              &f.tb_out,        &f.tb_in,    &f.corr_pay,   &f.overpay_recovery};
    for (std::size_t k = 0; k < FIGURE_COLUMNS.size(); ++k)
        *into[k] = at.number(r, k);
    f.detail = std::move(detail);
    return f;
}

ReviewFigures figures_of(const db::Row& r, json detail) {
    ReviewFigures f;
    f.employee_id = r.integer("employee_id");
    f.reg_hours = db::number_or_zero(r, "reg_hours");
    f.ot_hours = db::number_or_zero(r, "ot_hours");
    f.sick_hours = db::number_or_zero(r, "sick_hours");
    f.vac_hours = db::number_or_zero(r, "vac_hours");
    f.holiday_hours = db::number_or_zero(r, "holiday_hours");
    f.rate = db::number_or_zero(r, "rate");
    f.tips_cash = db::number_or_zero(r, "tips_cash");
    f.tips_charged = db::number_or_zero(r, "tips_charged");
    f.gross = db::number_or_zero(r, "gross");
    f.net = db::number_or_zero(r, "net");
    f.bonus = db::number_or_zero(r, "bonus");
    f.reimburse = db::number_or_zero(r, "reimburse");
    f.tb_out = db::number_or_zero(r, "tb_out");
    f.tb_in = db::number_or_zero(r, "tb_in");
    f.corr_pay = db::number_or_zero(r, "corr_pay");
    f.overpay_recovery = db::number_or_zero(r, "overpay_recovery");
    f.detail = std::move(detail);
    return f;
}

// Of an earlier line's stored detail, the deductions list alone (all the checks read of it),
// without building the rest of the detail: a year of history holds thousands of them. A detail
// read_detail would not read gives none, as it would.
json history_detail(std::string_view text) {
    json out = json::object();
    if (auto deductions = detail_member(text, "deductions"))
        out["deductions"] = std::move(*deductions);
    return out;
}

const char* const FINISHED_REGULAR =
    "pr.status='final' AND COALESCE(NULLIF(pr.run_type,''),'regular')<>'bonus'";

} // namespace

namespace {

const char* const HISTORY_COLUMNS =
    "pl.employee_id, pl.reg_hours, pl.ot_hours, pl.sick_hours, pl.vac_hours, pl.holiday_hours, "
    "pl.tips_cash, pl.tips_charged, pl.gross, pl.net, pl.bonus, pl.rate, pl.reimburse, pl.tb_out, "
    "pl.tb_in, pl.detail, r.pay_date";

// A line of HISTORY_COLUMNS as the review compares with it (its place in the employee's list
// left to the caller).
HistoryLine history_line(const db::Row& r) {
    HistoryLine l;
    static_cast<ReviewFigures&>(l) = figures_of(r, history_detail(col_text(r, "detail")));
    l.reimburse = db::number_or_zero(r, "reimburse") + db::number_or_zero(r, "tb_out") -
                  db::number_or_zero(r, "tb_in");
    l.tb_out = l.tb_in = 0.0;
    l.pay_date = col_text(r, "pay_date");
    // Worked out once as the line is read (and kept with it), not at every payroll's review.
    std::vector<std::string> types;
    for (const auto& d : list_of(l.detail, "deductions"))
        if (num(d, "amount") > 0 || num(d, "wanted") > 0)
            types.push_back(text_of(d, "type"));
    l.deduction_types = std::move(types);
    return l;
}

// The history of `ids` read from their lines: each employee's newest lines found from the
// index of employee and payroll alone, only the kept lines' rows read.
std::map<std::int64_t, std::vector<HistoryLine>> read_history(db::Connection& conn,
                                                              const std::string& where,
                                                              const db::Params& base,
                                                              const std::set<std::int64_t>& ids) {
    std::map<std::int64_t, std::vector<HistoryLine>> out;
    // Newest first (a later payroll first on the same pay date), cut in the statement to the
    // few compared with: each employee's newest lines are found from the index of employee and
    // payroll alone (CROSS JOIN keeps the lines found by employee first: by the company's
    // payrolls, every line of its history would be read for a payroll of new employees), and
    // only the kept lines' rows are read, so a year of history costs what six checks do.
    const std::string sql =
        std::string("SELECT ") + HISTORY_COLUMNS +
        " FROM (SELECT DISTINCT employee_id AS e FROM pay_lines WHERE employee_id IN (%IDS%)) ids "
        "CROSS JOIN pay_lines pl CROSS JOIN payroll_runs r ON r.id=pl.run_id WHERE pl.id IN "
        "(SELECT x.id FROM pay_lines x CROSS JOIN payroll_runs pr ON pr.id=x.run_id WHERE "
        "x.employee_id=ids.e AND " +
        where + " ORDER BY pr.pay_date DESC, pr.id DESC, x.id DESC LIMIT " +
        std::to_string(REVIEW_HISTORY) +
        ") ORDER BY pl.employee_id, r.pay_date DESC, r.id DESC, pl.id DESC";
    const std::vector<std::int64_t> all(ids.begin(), ids.end());
    db::for_id_chunks(conn, sql, all, {}, base, [&](const db::Row& r) {
        HistoryLine l = history_line(r);
        auto& list = out[l.employee_id];
        l.rn = int(list.size()) + 1;
        list.push_back(std::move(l));
    });
    return out;
}

// One finished payroll's lines as the review compares with them, each employee's newest first:
// kept while the payroll's lines stand (engine/base/kept_lines), as each is read whole and its
// detail parsed.
struct RunHistory {
    // By employee ascending: walked beside the payroll's people, in one block rather than a
    // map's scattered nodes.
    std::vector<std::pair<std::int64_t, std::vector<HistoryLine>>> by_employee;
    std::size_t lines = 0;
};
KeptOfPayrolls<RunHistory>& history_memo() {
    static KeptOfPayrolls<RunHistory> m;
    return m;
}
constexpr std::size_t HISTORY_LINES_LIMIT = 60000;

// The payrolls' lines, in one statement for a few payrolls.
std::map<std::int64_t, RunHistory> read_run_histories(db::Connection& conn,
                                                      const std::vector<std::int64_t>& runs) {
    std::map<std::int64_t, std::map<std::int64_t, std::vector<HistoryLine>>> by_run;
    std::map<std::int64_t, RunHistory> out;
    db::for_id_chunks(conn,
                      std::string("SELECT pl.run_id AS history_run, ") + HISTORY_COLUMNS +
                          " FROM pay_lines pl CROSS JOIN payroll_runs r ON r.id = pl.run_id "
                          "WHERE pl.run_id IN (%IDS%) ORDER BY pl.run_id, pl.id DESC",
                      runs, {}, {}, [&](const db::Row& r) {
                          const std::int64_t run_id = r.integer("history_run");
                          HistoryLine l = history_line(r);
                          auto& list = by_run[run_id][l.employee_id];
                          list.push_back(std::move(l));
                          ++out[run_id].lines;
                      });
    for (auto& [run_id, of] : by_run) {
        auto& into = out[run_id].by_employee;
        into.reserve(of.size());
        for (auto& [emp, list] : of)
            into.emplace_back(emp, std::move(list));
    }
    return out;
}

// A payroll's kept history under its key, once found or read.
struct KeptHistory {
    std::int64_t id = 0;
    std::optional<std::string> key;
    std::shared_ptr<const RunHistory> history;
};

// Each payroll's history from the memo, those not kept read in one pass and kept.
void kept_histories(db::Connection& conn, std::vector<KeptHistory>& runs) {
    std::vector<std::int64_t> missing;
    {
        std::lock_guard lock(history_memo().mutex);
        for (auto& n : runs)
            if (auto found = history_memo().find(*n.key))
                n.history = std::move(found);
            else
                missing.push_back(n.id);
    }
    if (missing.empty())
        return;
    auto read = read_run_histories(conn, missing);
    // A change to a line where it stands begun while they were read: kept for nobody.
    const bool keep = may_keep(*runs.front().key);
    std::lock_guard lock(history_memo().mutex);
    for (auto& n : runs) {
        if (n.history)
            continue;
        auto made = std::make_shared<const RunHistory>(std::move(read[n.id]));
        if (keep)
            history_memo().put(*n.key, made, made->lines, HISTORY_LINES_LIMIT);
        n.history = std::move(made);
    }
}

} // namespace

void keep_review_history(db::Connection& conn, std::int64_t run_id) {
    const auto ends =
        conn.query_one("SELECT MIN(x.id), MAX(x.id) FROM pay_lines x WHERE x.run_id = ?", {run_id});
    if (!ends || std::holds_alternative<std::monostate>((*ends)[0]))
        return;
    auto key = kept_run_key(conn, run_id, (*ends)[0], (*ends)[1]);
    if (!key)
        return;
    std::vector<KeptHistory> runs{{run_id, std::move(key), nullptr}};
    kept_histories(conn, runs);
}

namespace {

// review_history's lists as the lines where they are kept (`kept`) or were read for the caller
// (`read`): the review reads them where they are, never copying a year's lines.
struct HistoryOf {
    std::vector<std::shared_ptr<const RunHistory>> kept;
    std::map<std::int64_t, std::vector<HistoryLine>> read;
    // Each employee's lines, newest first, one list after another in `refs`; `places` tells
    // where each employee's list is, by employee ascending. A payroll's few hundred people are
    // listed without a map node and a list of their own each.
    struct Place {
        std::int64_t employee;
        std::size_t at, n;
    };
    std::vector<const HistoryLine*> refs;
    std::vector<Place> places;

    // The employee's lines; none when he has none.
    std::span<const HistoryLine* const> of(std::int64_t employee) const {
        const auto it =
            std::lower_bound(places.begin(), places.end(), employee,
                             [](const Place& p, std::int64_t e) { return p.employee < e; });
        if (it == places.end() || it->employee != employee)
            return {};
        return std::span<const HistoryLine* const>(refs).subspan(it->at, it->n);
    }
};

void refer_to_read(HistoryOf& out) {
    for (const auto& [emp, list] : out.read) {
        const std::size_t at = out.refs.size();
        for (const auto& l : list)
            out.refs.push_back(&l);
        out.places.push_back({emp, at, list.size()});
    }
    std::sort(out.places.begin(), out.places.end(),
              [](const HistoryOf::Place& a, const HistoryOf::Place& b) {
                  return a.employee < b.employee;
              });
}

HistoryOf history_of(db::Connection& conn, const db::Row& run,
                     const std::vector<std::int64_t>& emp_ids) {
    HistoryOf out;
    std::vector<std::int64_t> ids(emp_ids.begin(), emp_ids.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty())
        return out;
    std::string where =
        std::string("pr.company_id=? AND ") + FINISHED_REGULAR + " AND pr.id<>? AND pr.pay_date<=?";
    db::Params base{run.integer("company_id"), run.integer("id"), run.text("pay_date")};
    if (auto gid = paygroups::run_group(run)) {
        where += " AND COALESCE(NULLIF(pr.pay_group_id,''),0)=?";
        base.push_back(*gid);
    }
    // The newest payrolls compared with, newest first as each person's lines are ordered, from
    // what is kept of them: a person paid in each holds all his history there. Only the others
    // (new, or not paid every time) are looked for through the index of employee and payroll.
    std::vector<KeptHistory> newest;
    for (const auto& r : conn.query(
             "SELECT pr.id, (SELECT MIN(x.id) FROM pay_lines x WHERE x.run_id = pr.id), (SELECT "
             "MAX(x.id) FROM pay_lines x WHERE x.run_id = pr.id) FROM payroll_runs pr WHERE " +
                 where + " ORDER BY pr.pay_date DESC, pr.id DESC LIMIT " +
                 std::to_string(REVIEW_HISTORY),
             base)) {
        if (std::holds_alternative<std::monostate>(r[1]))
            continue; // a payroll without lines holds nobody's
        const std::int64_t id = r.integer("id");
        auto key = kept_run_key(conn, id, r[1], r[2]);
        if (!key) { // read for this caller alone
            out.read = read_history(conn, where, base, {ids.begin(), ids.end()});
            refer_to_read(out);
            return out;
        }
        newest.push_back({id, std::move(key), nullptr});
    }
    kept_histories(conn, newest);
    std::set<std::int64_t> others;
    // The people ascending, each payroll's people walked along beside them rather than looked
    // up one by one.
    using ByEmployee = std::vector<std::pair<std::int64_t, std::vector<HistoryLine>>>;
    std::vector<ByEmployee::const_iterator> at;
    at.reserve(newest.size());
    for (const auto& n : newest)
        at.push_back(n.history->by_employee.begin());
    out.refs.reserve(ids.size() * static_cast<std::size_t>(REVIEW_HISTORY));
    out.places.reserve(ids.size());
    for (const std::int64_t emp : ids) {
        // Gathered where it is kept; taken back when it is not all of his history.
        const std::size_t from = out.refs.size();
        for (std::size_t k = 0; k < newest.size(); ++k) {
            const ByEmployee& of = newest[k].history->by_employee;
            auto& found = at[k];
            while (found != of.end() && found->first < emp)
                ++found;
            if (found == of.end() || found->first != emp)
                continue;
            for (const auto& l : found->second) {
                if (out.refs.size() - from == static_cast<std::size_t>(REVIEW_HISTORY))
                    break;
                out.refs.push_back(&l);
            }
        }
        const std::size_t n = out.refs.size() - from;
        if (n < static_cast<std::size_t>(REVIEW_HISTORY)) {
            out.refs.resize(from);
            others.insert(others.end(), emp); // may hold older lines: looked for in his lines
        } else {
            out.places.push_back({emp, from, n});
        }
    }
    for (auto& n : newest)
        out.kept.push_back(std::move(n.history));
    if (!others.empty()) {
        out.read = read_history(conn, where, base, others);
        refer_to_read(out);
    }
    return out;
}

} // namespace

std::map<std::int64_t, std::vector<HistoryLine>>
review_history(db::Connection& conn, const db::Row& run, const std::vector<std::int64_t>& emp_ids) {
    std::map<std::int64_t, std::vector<HistoryLine>> out;
    const HistoryOf history = history_of(conn, run, emp_ids);
    for (const auto& place : history.places) {
        auto& list = out[place.employee];
        for (const HistoryLine* l : history.of(place.employee)) {
            list.push_back(*l);
            list.back().rn = int(list.size());
        }
    }
    return out;
}

namespace {

// SQL's "= 1" of a stored value.
bool is_one(const db::Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v))
        return *i == 1;
    if (auto d = std::get_if<double>(&v))
        return *d == 1.0;
    return false;
}

} // namespace

ReviewChecks review_checks(db::Connection& conn, std::int64_t run_id,
                           const std::vector<RunLine>* given) {
    ReviewReads reads;
    reads.lines = given;
    return review_checks(conn, run_id, reads);
}

ReviewChecks review_checks(db::Connection& conn, std::int64_t run_id, const ReviewReads& reads) {
    const std::vector<RunLine>* given = reads.lines;
    ReviewChecks out;
    const auto read_run = reads.run ? std::nullopt : get_run(conn, run_id);
    const db::Row* run = reads.run ? reads.run : read_run ? &*read_run : nullptr;
    if (!run)
        return out;
    const std::int64_t company_id = run->integer("company_id");
    const auto read_company_row = reads.company ? std::nullopt : db::get_company(conn, company_id);
    const db::Row* company = reads.company      ? reads.company
                             : read_company_row ? &*read_company_row
                                                : nullptr;
    if (!company)
        return out;
    // The caller's company is the payroll's already (its pay group's frequency in place).
    const db::Row co_row =
        reads.company ? *reads.company : paygroups::company_for_run(conn, *run, *company);
    const bool company_history =
        conn.query_one("SELECT 1 FROM payroll_runs pr WHERE pr.company_id=? AND pr.id<>? AND " +
                           std::string(FINISHED_REGULAR) + " LIMIT 1",
                       {company_id, run_id})
            .has_value();
    if (!company_history && company->has("is_demo") &&
        numbers::truthy(db::value_json((*company)["is_demo"])))
        return out;
    const bool bonus_run = run->text("run_type") == "bonus";

    std::vector<RunLine> read;
    if (!given)
        read = run_lines(conn, run_id);
    const std::vector<RunLine>& lines = given ? *given : read;
    if (lines.empty())
        return out;

    db::Rows read_inputs;
    if (!reads.inputs)
        read_inputs = conn.query("SELECT ri.*, e.pay_type, e.term_date, e.timeclock_id, "
                                 "e.first_name, e.last_name FROM run_inputs ri LEFT JOIN "
                                 "employees e ON e.id=ri.employee_id WHERE ri.run_id=? AND "
                                 "ri.include=1",
                                 {run_id});
    // By employee, the first box of each kept: a sorted list, not a map of a node for each.
    std::vector<std::pair<std::int64_t, const db::Row*>> inputs;
    for (const auto& r : reads.inputs ? *reads.inputs : read_inputs)
        if (!reads.inputs || is_one(r["include"]))
            inputs.emplace_back(r.integer("employee_id"), &r);
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    inputs.erase(std::unique(inputs.begin(), inputs.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 inputs.end());

    std::vector<std::int64_t> emp_ids;
    for (const auto& l : lines)
        emp_ids.push_back(l.row.integer("employee_id"));
    const HistoryOf history = company_history ? history_of(conn, *run, emp_ids) : HistoryOf{};
    std::map<std::int64_t, db::Row> read_employees;
    std::map<std::int64_t, const db::Row*> read_employee_rows;
    if (!reads.employees) {
        const std::set<std::int64_t> ids(emp_ids.begin(), emp_ids.end());
        const std::vector<std::int64_t> all(ids.begin(), ids.end());
        read_employees = employees_by_id(conn, all);
        for (const auto& [id, row] : read_employees)
            read_employee_rows.emplace(id, &row);
    }
    // The caller's rows are looked up where they are, not copied.
    const std::map<std::int64_t, const db::Row*>& employees =
        reads.employees ? *reads.employees : read_employee_rows;
    const std::string ps_text = run->text("period_start"), pe_text = run->text("period_end");
    const bool clock_used =
        conn.query_one("SELECT 1 FROM time_imports WHERE company_id=? AND "
                       "COALESCE(status,'')<>'superseded' AND (run_id=? OR (period_start=? AND "
                       "period_end=?)) LIMIT 1",
                       {company_id, run_id, ps_text, pe_text})
            .has_value();

    const Company co = read_company(co_row);
    ReviewContext ctx;
    ctx.bonus_run = bonus_run;
    ctx.company_history = company_history;
    ctx.clock_used = clock_used;
    ctx.period_start = ps_text;
    ctx.period_end = pe_text;
    ctx.deduction_label = [](const std::string& type) {
        return benefits::type_label(type).value_or("");
    };
    static constexpr std::array<const char*, 12> INPUT_COLUMNS{
        "bonus",         "bonus_nd",      "sick_hours",     "vacation_hours",
        "holiday_hours", "vacation_days", "vacation_weeks", "sick_days",
        "pay_type",      "timeclock_id",  "first_name",     "last_name"};
    ColumnsAt<12> input_at(INPUT_COLUMNS);
    ColumnsAt<16> figure_at(FIGURE_COLUMNS);
    // The employee whose hours the schedule gives, asked of the one function made for all lines.
    const db::Row* scheduled_of = nullptr;
    ctx.scheduled_hours = [&]() -> double {
        auto ps = dates::read_date(ps_text), pe = dates::read_date(pe_text);
        if (!ps || !pe || !scheduled_of)
            return 0.0;
        const Prefill p = schedule_prefill(conn, co_row, *scheduled_of, *ps, *pe);
        // Hours are rounded on the binary value, as the pre-fill rounds them.
        return rounding::half_even_on_binary(p.wk1 + p.wk2, 2);
    };

    for (const auto& line : lines) {
        const std::int64_t eid = line.row.integer("employee_id");
        const auto in = std::lower_bound(inputs.begin(), inputs.end(), eid,
                                         [](const auto& p, std::int64_t e) { return p.first < e; });
        if (in == inputs.end() || in->first != eid)
            continue;
        const db::Row& row = *in->second;
        ReviewInput inp;
        inp.bonus = input_at.number(row, 0);
        inp.bonus_nd = input_at.number(row, 1);
        inp.sick_hours = input_at.number(row, 2);
        inp.vacation_hours = input_at.number(row, 3);
        inp.holiday_hours = input_at.number(row, 4);
        inp.vacation_days = input_at.number(row, 5);
        inp.vacation_weeks = input_at.number(row, 6);
        inp.sick_days = input_at.number(row, 7);
        inp.pay_type = input_at.text(row, 8);
        inp.final_pay = final_pay(row, *run);
        inp.timeclock_id = input_at.text(row, 9);
        inp.first_name = input_at.text(row, 10);
        inp.last_name = input_at.text(row, 11);
        // The typed hours only the salaried non-exempt check reads.
        if (inp.pay_type == "salary_nonexempt") {
            try {
                for (double v : input_weeks(co, read_run_input(row)))
                    inp.hour_boxes.push_back(std::isfinite(v) ? v : 0.0);
            } catch (const std::invalid_argument&) {
                // Hours that no longer read as numbers count as none typed; the payroll's own
                // calculation reports them.
                inp.hour_boxes = {db::number_or_zero(row, "hours_wk1"),
                                  db::number_or_zero(row, "hours_wk2")};
            }
        }
        if (auto copied = copied_info(row); copied && copied->off && copied->hours) {
            inp.copied_off = ReviewInput::CopiedOff{std::to_string(copied->run), copied->off->hours,
                                                    time_off_words(copied->off->kinds)};
            inp.prefilled_untouched = prefilled_untouched(co_row, row);
        }
        auto emp = employees.find(eid);
        inp.has_employee = emp != employees.end();
        scheduled_of = inp.has_employee ? emp->second : nullptr;
        // The line's detail is read where it is: the page hands in lines it already read.
        auto warnings = warnings_against(ctx, figures_at(figure_at, line.row, json()), line.detail,
                                         inp, HistoryRefs(history.of(eid)));
        if (!warnings.empty())
            out.push_back({eid, std::move(warnings)});
    }
    return out;
}

ReviewState review_state(db::Connection& conn, std::int64_t run_id,
                         const std::optional<ReviewChecks>& given) {
    ReviewChecks figured;
    if (!given)
        figured = review_checks(conn, run_id);
    return review_state(conn, run_id, given ? *given : figured, nullptr);
}

ReviewState review_state(db::Connection& conn, std::int64_t run_id, const ReviewChecks& checks,
                         const db::Rows* inputs) {
    ReviewState state;
    if (checks.empty())
        return state;
    db::Rows read;
    if (!inputs)
        read = conn.query("SELECT employee_id, review_ok FROM run_inputs WHERE run_id=?", {run_id});
    std::map<std::int64_t, const db::Row*> rows;
    for (const auto& r : inputs ? *inputs : read)
        rows.emplace(r.integer("employee_id"), &r);
    for (const auto& e : checks) {
        auto r = rows.find(e.employee_id);
        const ReviewSaved saved = review_saved(r == rows.end() ? nullptr : r->second);
        EmployeeReview entry;
        entry.employee_id = e.employee_id;
        entry.note = saved.note;
        entry.all_ok = true;
        for (const auto& w : e.warnings) {
            const bool ok = saved.ticks.count(w.id) > 0;
            entry.warnings.push_back({w.key, w.text, w.id, ok});
            if (!ok) {
                entry.all_ok = false;
                ++state.open;
            }
        }
        state.employees.push_back(std::move(entry));
    }
    return state;
}

} // namespace tw::engine

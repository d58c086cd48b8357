#include "engine/garnish.hpp"

#include <algorithm>
#include <cstdio>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "store/json_column.hpp"

namespace tw::garnish {
namespace {

using json = nlohmann::ordered_json;
using rounding::r2;

double num(const db::Row& row, const char* column) {
    return row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
}

bool is_set(const db::Row& row, const char* column) {
    return num(row, column) != 0.0;
}

std::string text_of(const db::Row& row, const char* column) {
    return row.has(column) ? db::value_text(row[column]) : std::string();
}

double table_num(const json& section, const char* key, double fallback) {
    if (!section.is_object() || !section.contains(key))
        return fallback;
    auto v = numbers::read_number(section[key]);
    return v ? *v : fallback;
}

std::string money(const char* pattern, double a) {
    char buf[160];
    std::snprintf(buf, sizeof buf, pattern, a);
    return buf;
}

void append(std::string& note, const std::string& piece) {
    note += note.empty() ? piece : "; " + piece;
}

} // namespace

json Line::to_json() const {
    json j = {{"garnishment_id", garnishment_id},
              {"name", name},
              {"kind", kind},
              {"wanted", wanted},
              {"amount", amount},
              {"disposable", disposable},
              {"cap", cap},
              {"note", note}};
    if (exempt_used)
        j["exempt_used"] = *exempt_used;
    return j;
}

db::Rows active_orders(db::Connection& conn, std::int64_t employee_id,
                       const std::string& pay_date) {
    db::Rows rows = conn.query("SELECT * FROM garnishments WHERE employee_id = ? AND active = 1"
                               " AND (COALESCE(start_date, '') = '' OR start_date <= ?)"
                               " AND (COALESCE(end_date, '') = '' OR end_date >= ?) ORDER BY id",
                               {employee_id, pay_date, pay_date});
    auto rank = [](const db::Row& r) {
        const std::string kind = text_of(r, "kind");
        auto it = std::find(KIND_ORDER.begin(), KIND_ORDER.end(), kind);
        return static_cast<std::size_t>(it - KIND_ORDER.begin());
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const db::Row& a, const db::Row& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return num(a, "priority") < num(b, "priority");
    });
    return rows;
}

Result compute_orders(const db::Rows& all, const json& tt, const CheckFigures& c,
                      const BalanceLeft& balance_left, const std::optional<PeriodBefore>& period) {
    db::Rows orders;
    for (const auto& o : all)
        if (std::find(c.skip_kinds.begin(), c.skip_kinds.end(), text_of(o, "kind")) ==
            c.skip_kinds.end())
            orders.push_back(o);
    Result out;
    if (orders.empty())
        return out;
    const json g = tt.is_object() && tt.contains("garnishment") ? tt["garnishment"] : json();
    const json multiples =
        g.is_object() && g.contains("min_wage_multiple")
            ? g["min_wage_multiple"]
            : json{{"weekly", 30}, {"biweekly", 60}, {"semimonthly", 65}, {"monthly", 130}};
    const json sp = g.is_object() && g.contains("support_pct") ? g["support_pct"] : json();
    const double creditor_pct = table_num(g, "creditor_pct", 0.25);
    const double student_pct = table_num(g, "student_loan_pct", 0.15);

    const double de = r2(std::max(0.0, c.gross - c.taxes));
    const double protected_amt =
        r2(table_num(g, "federal_min_wage", 7.25) * table_num(multiples, c.freq.c_str(), 30.0));
    double left = r2(std::max(0.0, c.take_home));
    double support_total = 0.0;
    // a record of no earlier check counts as none
    const PeriodBefore* before = period && period->checks > 0 ? &*period : nullptr;
    const double de_p = before ? r2(de + before->de) : de;
    const double over_floor = r2(std::max(0.0, de_p - protected_amt));
    const double de_awg = r2(std::max(0.0, de - c.health_premiums));
    const double de_awg_p =
        r2(std::max(0.0, de_p - c.health_premiums - (before ? before->health : 0.0)));
    const double over_floor_awg = r2(std::max(0.0, de_awg_p - protected_amt));
    auto kind_before = [&](const char* kind) {
        if (!before)
            return 0.0;
        auto it = before->kinds.find(kind);
        return it == before->kinds.end() ? 0.0 : it->second;
    };
    double ccpa_used =
        r2(kind_before("support") + kind_before("student_loan") + kind_before("creditor"));
    double floor_used = r2(kind_before("student_loan") + kind_before("creditor"));
    auto taken_before = [&](const db::Row& o) {
        if (!before)
            return 0.0;
        auto it = before->taken.find(o.integer("id"));
        return it == before->taken.end() ? 0.0 : it->second;
    };

    auto wanted_of = [&](const db::Row& o) -> std::pair<double, std::string> {
        const std::string kind = text_of(o, "kind");
        double want;
        if (kind == "student_loan" || kind == "creditor") {
            const double base = kind == "student_loan" ? de_awg_p : de_p;
            if (is_set(o, "percent"))
                want = base * num(o, "percent") / 100;
            else if (is_set(o, "amount"))
                want = num(o, "amount");
            else if (kind == "student_loan")
                want = base * student_pct;
            else
                want = de_p *
                       std::min(creditor_pct, is_set(o, "max_pct") ? num(o, "max_pct") / 100 : 1.0);
            want = std::max(0.0, want - taken_before(o));
        } else {
            want = num(o, "amount");
            if (is_set(o, "percent"))
                want = de * num(o, "percent") / 100;
        }
        want = r2(want);
        if (num(o, "balance") > 0) {
            const double bal = r2(balance_left(o.integer("id"), num(o, "balance")));
            if (bal <= 0)
                return {0.0, "balance paid"};
            if (kind == "levy" || want > bal)
                return {bal, money("balance left $%.2f", bal)};
        }
        return {want, ""};
    };

    auto line_of = [](const db::Row& o, const std::string& kind) {
        Line l;
        l.garnishment_id = o.integer("id");
        l.name = text_of(o, "name");
        l.kind = kind;
        return l;
    };

    std::vector<const db::Row*> support;
    for (const auto& o : orders)
        if (text_of(o, "kind") == "support")
            support.push_back(&o);
    double support_wanted = 0.0;
    if (!support.empty()) {
        double pct = 0.0;
        for (const db::Row* o : support) {
            const bool others = !o->has("supporting_other") || o->is_null("supporting_other") ||
                                text_of(*o, "supporting_other").empty() ||
                                is_set(*o, "supporting_other");
            double p = others ? table_num(sp, "supporting_other", 0.5)
                              : table_num(sp, "not_supporting", 0.5);
            if (is_set(*o, "arrears_12wk"))
                p += table_num(sp, "arrears_extra", 0.0);
            pct = std::max(pct, p);
        }
        for (const db::Row* o : support)
            if (is_set(*o, "max_pct"))
                pct = std::min(pct, num(*o, "max_pct") / 100);
        const double cap = r2(std::min(de * pct, left));
        std::vector<std::pair<double, std::string>> wants;
        double total_want = 0.0;
        for (const db::Row* o : support) {
            wants.push_back(wanted_of(*o));
            total_want += wants.back().first;
        }
        total_want = r2(total_want);
        const double factor = total_want <= cap || total_want == 0 ? 1.0 : cap / total_want;
        for (std::size_t i = 0; i < support.size(); ++i) {
            Line l = line_of(*support[i], "support");
            l.wanted = wants[i].first;
            l.note = wants[i].second;
            l.amount = r2(l.wanted * factor);
            if (factor < 1.0)
                append(l.note,
                       money("support limit %.0f%% of disposable pay, shared pro rata", pct * 100));
            l.disposable = de;
            l.cap = cap;
            support_total = r2(support_total + l.amount);
            support_wanted += l.wanted;
            out.lines.push_back(std::move(l));
        }
        left = r2(left - support_total);
        ccpa_used = r2(ccpa_used + support_total);
    }

    for (const auto& o : orders) {
        const std::string kind = text_of(o, "kind");
        if (kind == "support")
            continue;
        auto [wanted, note] = wanted_of(o);
        Line l = line_of(o, kind);
        l.disposable = kind == "student_loan" ? de_awg : de;
        double cap;
        if (kind == "levy") {
            const double exempt_full = num(o, "levy_exempt");
            double used = 0.0;
            if (before) {
                auto it = before->exempt_used.find(o.integer("id"));
                used = it == before->exempt_used.end() ? 0.0 : it->second;
            }
            const double exempt = r2(std::max(0.0, exempt_full - used));
            const double in_place = r2(c.reserved_posttax + c.reserved_pretax);
            const double home = r2(std::max(0.0, left - in_place));
            cap = r2(std::max(0.0, home - exempt));
            if (!(num(o, "balance") > 0))
                wanted = cap;
            append(note, money("exempt amount $%.2f", exempt_full));
            if (used > 0.004)
                note += money(" ($%.2f of it already left on an earlier check for this pay period)",
                              std::min(used, exempt_full));
            if (in_place != 0)
                note += money("; deductions in place $%.2f", in_place);
            l.exempt_used = r2(std::min(exempt, home));
        } else if (kind == "student_loan") {
            const double pct =
                std::min(student_pct, is_set(o, "percent") ? num(o, "percent") / 100 : 1.0);
            cap = r2(std::max(
                0.0, std::min({de_awg_p * pct - taken_before(o), over_floor_awg - floor_used,
                               de_p * creditor_pct - ccpa_used})));
            if (c.health_premiums != 0 || (before && before->health != 0)) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "disposable pay $%.2f after health insurance $%.2f",
                              de_awg, c.health_premiums);
                append(note, buf);
            }
        } else if (kind == "creditor") {
            double pct = creditor_pct;
            if (is_set(o, "max_pct"))
                pct = std::min(pct, num(o, "max_pct") / 100);
            cap = r2(std::max(0.0, std::min(de_p * pct, over_floor) - ccpa_used));
        } else {
            cap = is_set(o, "max_pct") ? r2(de * num(o, "max_pct") / 100) : left;
        }
        if (before && (kind == "student_loan" || kind == "creditor")) {
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "pay period's disposable pay $%.2f with %d earlier check%s, $%.2f "
                          "already withheld",
                          de_p, before->checks, before->checks == 1 ? "" : "s",
                          kind_before(kind.c_str()));
            append(note, buf);
        }
        l.wanted = wanted;
        l.cap = cap;
        l.amount = r2(std::max(0.0, std::min({wanted, cap, left})));
        if (wanted - l.amount > 0.004) {
            const bool ccpa =
                (kind == "student_loan" || kind == "creditor") && l.amount >= cap - 0.004;
            const char* why = ccpa ? "CCPA limit" : "not enough pay left";
            char buf[200];
            std::snprintf(buf, sizeof buf, "%s: $%.2f of $%.2f taken", why, l.amount, wanted);
            append(note, buf);
            std::snprintf(buf, sizeof buf, "Garnishment '%s': only $%.2f of $%.2f withheld (%s).",
                          l.name.c_str(), l.amount, wanted, why);
            out.warnings.push_back(buf);
        }
        l.note = note;
        left = r2(left - l.amount);
        if (kind == "student_loan" || kind == "creditor") {
            ccpa_used = r2(ccpa_used + l.amount);
            floor_used = r2(floor_used + l.amount);
        }
        out.lines.push_back(std::move(l));
    }
    if (!support.empty() && support_total < r2(support_wanted) - 0.004) {
        char buf[300];
        std::snprintf(buf, sizeof buf,
                      "Support orders: $%.2f withheld of $%.2f ordered (limit of disposable "
                      "pay). Tell the agency (MiSDU) about the shortfall if the order requires "
                      "it.",
                      support_total, r2(support_wanted));
        out.warnings.push_back(buf);
    }
    double total = 0.0;
    for (const auto& l : out.lines)
        total += l.amount;
    out.total = r2(total);
    return out;
}

PeriodBefore period_before(db::Connection& conn, std::int64_t employee_id, const db::Row& run) {
    PeriodBefore rec;
    const std::int64_t run_id = run.has("id") && !run.is_null("id") ? run.integer("id") : -1;
    const db::Rows checks = conn.query(
        "SELECT pl.id, pl.gross, pl.tips_cash, pl.total_taxes, pl.net, pl.ded_125, pl.detail"
        " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id"
        " WHERE pl.employee_id = ? AND r.status = 'final' AND r.id != ? AND r.period_start = ?"
        " AND r.period_end = ? AND ABS(COALESCE(pl.gross, 0)) > 0.004",
        {employee_id, run_id, text_of(run, "period_start"), text_of(run, "period_end")});
    for (const auto& ck : checks) {
        ++rec.checks;
        rec.de = r2(rec.de + std::max(0.0, num(ck, "gross") - num(ck, "tips_cash") -
                                               num(ck, "total_taxes")));
        rec.health = r2(rec.health + num(ck, "ded_125"));
        const db::Rows rows =
            conn.query("SELECT gl.garnishment_id, gl.amount, gl.cap, g.kind, g.levy_exempt"
                       " FROM garnish_lines gl JOIN garnishments g ON g.id = gl.garnishment_id"
                       " WHERE gl.pay_line_id = ?",
                       {ck.integer("id")});
        // the stored lines of a detail that can't be read count as none
        std::map<std::int64_t, json> stored;
        try {
            const std::string text = text_of(ck, "detail");
            const json d = json::parse(text.empty() ? "{}" : text);
            if (d.is_object() && d.contains("garnish") && d["garnish"].is_array()) {
                std::map<std::int64_t, json> lines;
                bool ok = true;
                for (const auto& item : d["garnish"]) {
                    if (!item.is_object()) {
                        ok = false;
                        break;
                    }
                    if (item.contains("garnishment_id") && item["garnishment_id"].is_number())
                        lines[item["garnishment_id"].get<std::int64_t>()] = item;
                }
                if (ok)
                    stored = std::move(lines);
            }
        } catch (const json::exception&) {
            // a damaged detail: its levies fall back to the estimate below
        }
        double not_support = 0.0;
        for (const auto& g : rows)
            if (text_of(g, "kind") != "support")
                not_support += num(g, "amount");
        for (const auto& g : rows) {
            const std::int64_t id = g.integer("garnishment_id");
            const std::string kind = text_of(g, "kind");
            rec.taken[id] = r2(rec.taken[id] + num(g, "amount"));
            rec.kinds[kind] = r2(rec.kinds[kind] + num(g, "amount"));
            if (kind != "levy")
                continue;
            double used;
            auto it = stored.find(id);
            if (it != stored.end() && it->second.contains("exempt_used") &&
                it->second["exempt_used"].is_number())
                used = it->second["exempt_used"].get<double>();
            else if (num(g, "cap") > 0.004)
                used = num(g, "levy_exempt");
            else
                used = std::min(num(g, "levy_exempt"), std::max(0.0, num(ck, "net") + not_support));
            rec.exempt_used[id] = r2(rec.exempt_used[id] + used);
        }
    }
    return rec;
}

Result compute(db::Connection& conn, const db::Row& emp, const db::Row& run, const json& tt,
               const CheckFigures& check) {
    const std::int64_t run_id = run.has("id") && !run.is_null("id") ? run.integer("id") : -1;
    const db::Rows orders =
        active_orders(conn, emp.has("id") && !emp.is_null("id") ? emp.integer("id") : 0,
                      run.has("pay_date") ? run.text("pay_date") : "");
    std::optional<PeriodBefore> before;
    for (const auto& o : orders)
        if (text_of(o, "kind") != "support" &&
            std::find(check.skip_kinds.begin(), check.skip_kinds.end(), text_of(o, "kind")) ==
                check.skip_kinds.end()) {
            before = period_before(conn, emp.has("id") ? emp.integer("id") : 0, run);
            break;
        }
    return compute_orders(
        orders, tt, check,
        [&](std::int64_t order_id, double balance) {
            return balance - taken_to_date(conn, order_id, run_id);
        },
        before);
}

namespace {} // namespace

void save_lines(db::Connection& conn, std::int64_t pay_line_id,
                const nlohmann::ordered_json& lines) {
    if (!lines.is_array())
        return;
    for (const auto& g : lines) {
        if (!g.is_object())
            continue;
        auto field = [&g](const char* key) {
            const auto it = g.find(key);
            return it == g.end() ? db::Value() : db::json_column(*it);
        };
        conn.execute("INSERT INTO garnish_lines (pay_line_id, garnishment_id, wanted, amount, "
                     "disposable, cap, note) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {pay_line_id, field("garnishment_id"), field("wanted"), field("amount"),
                      field("disposable"), field("cap"), field("note")});
    }
}

std::string kind_label(const std::string& kind) {
    for (const auto& [code, label] : KINDS)
        if (code == kind)
            return label;
    return kind;
}

double taken_to_date(db::Connection& conn, std::int64_t garnishment_id,
                     std::optional<std::int64_t> exclude_run) {
    const auto row = conn.query_one(
        "SELECT COALESCE(SUM(gl.amount), 0) FROM garnish_lines gl"
        " JOIN pay_lines pl ON pl.id = gl.pay_line_id JOIN payroll_runs r ON r.id = pl.run_id"
        " WHERE gl.garnishment_id = ? AND r.status = 'final' AND r.id != ?",
        {garnishment_id, exclude_run.value_or(0)});
    return row ? db::value_number((*row)[0]).value_or(0.0) : 0.0;
}

} // namespace tw::garnish

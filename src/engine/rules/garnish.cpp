#include "engine/rules/garnish.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/line_format.hpp"
#include "store/json_column.hpp"

namespace tw::garnish {
namespace {

using json = nlohmann::ordered_json;
using engine::line_format::cformat;
using rounding::nanos;
using rounding::r2;
using rounding::Units;

// A number column of an order or pay line: missing, NULL or empty counts as 0.
double num(const db::Row& row, const char* column) {
    return row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
}

// A percent or limit that 0 or empty leaves unset.
bool is_set(const db::Row& row, const char* column) {
    return num(row, column) != 0.0;
}

std::string text_of(const db::Row& row, const char* column) {
    return row.has(column) ? db::value_text(row[column]) : std::string();
}

std::int64_t id_of(const db::Row& row) {
    return row.has("id") && !row.is_null("id") ? row.integer("id") : 0;
}

// A number of the table, or the fallback when the entry is missing, null or no number.
double table_num(const json& section, const char* key, double fallback) {
    if (!section.is_object())
        return fallback;
    const auto it = section.find(key);
    if (it == section.end() || it->is_null())
        return fallback;
    const auto v = numbers::read_number(*it);
    return v && std::isfinite(*v) ? *v : fallback;
}

void append(std::string& note, const std::string& piece) {
    note += note.empty() ? piece : "; " + piece;
}

double lookup(const std::map<std::int64_t, double>& m, std::int64_t key) {
    const auto it = m.find(key);
    return it == m.end() ? 0.0 : it->second;
}

// Whether an order supports another spouse or child: an empty flag counts as set.
bool supports_others(const db::Row& o) {
    if (!o.has("supporting_other") || o.is_null("supporting_other") ||
        text_of(o, "supporting_other").empty())
        return true;
    return is_set(o, "supporting_other");
}

// A share of pay the law says may not be exceeded (pay × part / whole), in whole cents: rounding
// it half up would put half a cent over the limit (50% of 2,170.33 is 1,085.165, of which
// 1,085.16 may be taken). Figured on the exact decimals, not a binary product.
double legal_share(double pay, double part, double whole = 1.0) {
    const double up = rounding::exact(2, {pay, part}, {whole});
    const double share = rounding::exact(8, {pay, part}, {whole});
    return up - share > 1e-9 ? r2(up - 0.01) : up;
}

// A share of pay on its exact decimal value, in units of 10^-9.
rounding::Units exact_share(double pay, double part, double whole = 1.0) {
    return rounding::nanos(rounding::exact(8, {pay, part}, {whole}));
}

// What an order asks (`want`, in cents) where it shares a limit with the orders before it:
// when they and it together ask no more than the limit on exact decimals (`asked` against
// `limit`), every cent the limit held back is rounding, and the order's share is figured as the
// limit is: at most `room`, what the limit in whole cents leaves it. Orders that together ask
// the whole limit are so never told they were short of it. Any other ask stands.
double within_shared(double want, rounding::Units asked, rounding::Units limit, double room) {
    return asked <= limit ? std::min(want, std::max(0.0, r2(room))) : want;
}

// The share of pay an order asks for at `percent`, held to its own `limit` (a decimal) as the
// shared limits are: an order asking that very share asks it rounded as the limit is.
double asked_share(double pay, double percent, double limit) {
    return within_shared(rounding::r2_share(pay, percent, 100), exact_share(pay, percent, 100),
                         exact_share(pay, limit), legal_share(pay, limit));
}

// Each support order's pro-rata part, to cents. Rounding each part on its own can bring the
// parts a cent or more above the shared cap, which the law forbids: the cents rounding added are
// then taken back, one at a time, from the parts that gained most by it (the later order on a
// tie), until the parts fit. No cent is added to reach the cap.
// Each part is wanted × cap / total_want (the cap shared in proportion), or all it wants when
// `share` is false.
std::vector<double> pro_rata(const std::vector<double>& wanted, bool share, double cap,
                             double total_want) {
    std::vector<double> exact, parts;
    double sum = 0.0;
    for (const double w : wanted) {
        exact.push_back(share ? rounding::exact(8, {w, cap}, {total_want}) : w);
        parts.push_back(share ? rounding::r2_share(w, cap, total_want) : r2(w));
        sum = r2(sum + parts.back());
    }
    long over = std::lround((sum - cap) * 100);
    while (over > 0) {
        std::optional<std::size_t> pick;
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i] >= 0.01 &&
                (!pick || parts[i] - exact[i] >= parts[*pick] - exact[*pick] - 1e-9))
                pick = i;
        if (!pick)
            break;
        parts[*pick] = r2(parts[*pick] - 0.01);
        --over;
    }
    return parts;
}

} // namespace

const std::map<std::string, std::string>& KIND_LABELS() {
    static const std::map<std::string, std::string> labels(KINDS.begin(), KINDS.end());
    return labels;
}

const std::map<std::string, int>& ORDER() {
    static const std::map<std::string, int> places = [] {
        std::map<std::string, int> m;
        for (const auto& [key, label] : KINDS)
            m.emplace(key, static_cast<int>(m.size()));
        return m;
    }();
    return places;
}

int place_of(const std::string& kind) {
    const auto it = ORDER().find(kind);
    return it == ORDER().end() ? UNLISTED_PLACE : it->second;
}

std::string kind_label(const std::string& kind) {
    const auto it = KIND_LABELS().find(kind);
    return it == KIND_LABELS().end() ? kind : it->second;
}

Rules rules(const json& tt) {
    Rules g = DEFAULTS;
    if (!tt.is_object())
        return g;
    const auto sec = tt.find("garnishment");
    if (sec == tt.end() || !sec->is_object())
        return g;
    const json& s = *sec;
    g.federal_min_wage = table_num(s, "federal_min_wage", g.federal_min_wage);
    g.creditor_pct = table_num(s, "creditor_pct", g.creditor_pct);
    g.student_loan_pct = table_num(s, "student_loan_pct", g.student_loan_pct);
    if (const auto m = s.find("min_wage_multiple"); m != s.end() && m->is_object()) {
        // the table's map stands whole: a frequency it lacks is not taken from the defaults
        g.min_wage_multiple.clear();
        for (auto it = m->begin(); it != m->end(); ++it)
            if (const auto v = numbers::read_number(it.value()); v && std::isfinite(*v))
                g.min_wage_multiple[it.key()] = *v;
    }
    if (const auto sp = s.find("support_pct"); sp != s.end() && sp->is_object()) {
        const SupportShares fallback;
        g.support_pct.supporting_other =
            table_num(*sp, "supporting_other", fallback.supporting_other);
        g.support_pct.not_supporting = table_num(*sp, "not_supporting", fallback.not_supporting);
        g.support_pct.arrears_extra = table_num(*sp, "arrears_extra", fallback.arrears_extra);
    }
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it.key() != "federal_min_wage" && it.key() != "creditor_pct" &&
            it.key() != "student_loan_pct" && it.key() != "min_wage_multiple" &&
            it.key() != "support_pct")
            g.extra[it.key()] = it.value();
    return g;
}

double protected_amount(const Rules& g, const std::string& freq) {
    const auto it = g.min_wage_multiple.find(freq.empty() ? "weekly" : freq);
    const double multiple = it == g.min_wage_multiple.end() ? 30.0 : it->second;
    return rounding::r2_times(multiple, g.federal_min_wage);
}

double protected_amount(const json& tt, const std::string& freq) {
    return protected_amount(rules(tt), freq);
}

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

namespace {

const char* const ORDER_DATES = " AND active = 1"
                                " AND (COALESCE(start_date, '') = '' OR start_date <= ?)"
                                " AND (COALESCE(end_date, '') = '' OR end_date >= ?)";

// Whether an order began before (-1) or after (1) the date; 0 when either date is unknown or
// they are the same day.
int began_against(const db::Row& o, const std::string& date) {
    const std::string start = text_of(o, "start_date");
    if (start.empty() || date.empty() || start == date)
        return 0;
    return start < date ? -1 : 1;
}

// A federal student-loan order goes before the levy and creditor orders served after it and
// after those served before it (34 CFR 34.20(a)), an order's start date standing for when it
// was served; support keeps its place ahead of every other order whenever it came. Orders of
// the same or no start date keep the order of their kinds.
db::Rows student_loans_by_service(db::Rows sorted) {
    db::Rows loans, rest;
    for (auto& r : sorted)
        (text_of(r, "kind") == "student_loan" ? loans : rest).push_back(std::move(r));
    if (loans.empty())
        return rest;
    auto by_date = [](const db::Row& r) {
        const std::string kind = text_of(r, "kind");
        return kind == "levy" || kind == "creditor";
    };
    std::size_t lowest = 0; // after the support orders and the loans placed before
    while (lowest < rest.size() && text_of(rest[lowest], "kind") == "support")
        ++lowest;
    for (auto& loan : loans) {
        const std::string start = text_of(loan, "start_date");
        std::size_t at = lowest;
        while (at < rest.size() && place_of(text_of(rest[at], "kind")) <= place_of("levy"))
            ++at; // the place of its kind: after the levies
        for (std::size_t i = lowest; i < rest.size(); ++i)
            if (by_date(rest[i]) && began_against(rest[i], start) > 0) {
                at = std::min(at, i);
                break;
            }
        for (std::size_t i = rest.size(); i-- > lowest;)
            if (by_date(rest[i]) && began_against(rest[i], start) < 0) {
                at = std::max(at, i + 1);
                break;
            }
        at = std::max(at, lowest);
        rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), std::move(loan));
        lowest = at + 1;
    }
    return rest;
}

// One employee's orders, by id, put in legal order.
db::Rows in_legal_order(db::Rows rows) {
    // read once: ids already in order, so a stable sort leaves them as the last tie-break
    std::vector<std::pair<int, double>> keys;
    for (const auto& r : rows)
        keys.emplace_back(place_of(text_of(r, "kind")), num(r, "priority"));
    std::vector<std::size_t> at(rows.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] = i;
    std::stable_sort(at.begin(), at.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    db::Rows sorted;
    sorted.reserve(rows.size());
    for (const std::size_t i : at)
        sorted.push_back(std::move(rows[i]));
    return student_loans_by_service(std::move(sorted));
}

} // namespace

db::Rows active_orders(db::Connection& conn, std::int64_t employee_id,
                       const std::string& pay_date) {
    return in_legal_order(
        conn.query(std::string("SELECT * FROM garnishments WHERE employee_id = ?") + ORDER_DATES +
                       " ORDER BY id",
                   {employee_id, pay_date, pay_date}));
}

std::map<std::int64_t, db::Rows> active_orders_for_run(db::Connection& conn, std::int64_t run_id,
                                                       const std::string& pay_date) {
    std::map<std::int64_t, db::Rows> by_id;
    for (auto& r : conn.query(std::string("SELECT * FROM garnishments WHERE employee_id IN "
                                          "(SELECT employee_id FROM run_inputs WHERE run_id = ? "
                                          "AND include = 1)") +
                                  ORDER_DATES + " ORDER BY employee_id, id",
                              {run_id, pay_date, pay_date}))
        by_id[r.integer("employee_id")].push_back(std::move(r));
    std::map<std::int64_t, db::Rows> out;
    for (auto& [emp, rows] : by_id)
        out.emplace(emp, in_legal_order(std::move(rows)));
    return out;
}

double taken_to_date(db::Connection& conn, std::int64_t garnishment_id,
                     std::optional<std::int64_t> exclude_run) {
    const db::Value excluded = exclude_run ? db::Value(*exclude_run) : db::Value();
    const auto row = conn.query_one(
        "SELECT COALESCE(SUM(gl.amount), 0) FROM garnish_lines gl"
        " JOIN pay_lines pl ON pl.id = gl.pay_line_id JOIN payroll_runs r ON r.id = pl.run_id"
        " WHERE gl.garnishment_id = ? AND r.status = 'final' AND (? IS NULL OR r.id != ?)",
        {garnishment_id, excluded, excluded});
    return row ? db::value_number((*row)[0]).value_or(0.0) : 0.0;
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
    const Rules g = rules(tt);

    // the check's figures
    const double de = r2(std::max(0.0, c.gross - c.taxes));
    const double protected_pay = protected_amount(g, c.freq);
    double left = r2(std::max(0.0, c.take_home));
    double support_total = 0.0;

    // the pay period's figures; a record of no earlier check counts as none
    const PeriodBefore* before = period && period->checks > 0 ? &*period : nullptr;
    const double de_p = before ? r2(de + before->de) : de;
    const double over_floor = r2(std::max(0.0, de_p - protected_pay));
    const double de_awg = r2(std::max(0.0, de - c.health_premiums));
    const double de_awg_p =
        r2(std::max(0.0, de_p - c.health_premiums - (before ? before->health : 0.0)));
    const double over_floor_awg = r2(std::max(0.0, de_awg_p - protected_pay));
    auto kind_before = [&](const std::string& kind) {
        if (!before)
            return 0.0;
        const auto it = before->kinds.find(kind);
        return it == before->kinds.end() ? 0.0 : it->second;
    };
    double ccpa_used =
        r2(kind_before("support") + kind_before("student_loan") + kind_before("creditor"));
    auto period_note = [&](const std::string& kind) {
        return cformat("pay period's disposable pay %s with %s, %s already withheld",
                       money::dollars(de_p).c_str(),
                       text::counted(before->checks, "earlier check").c_str(),
                       money::dollars(kind_before(kind)).c_str());
    };
    // the exact asks behind ccpa_used: what the earlier checks took, and each order of this
    // check at its exact share when met
    Units ccpa_asked = nanos(ccpa_used);
    double floor_used = r2(kind_before("student_loan") + kind_before("creditor"));
    // what the levies ahead of an order took this pay period: a student loan's quarter of
    // disposable pay is what the orders before it left (34 CFR 34.20(b))
    double levies_ahead = 0.0;
    auto taken_before = [&](const db::Row& o) {
        return before ? lookup(before->taken, id_of(o)) : 0.0;
    };

    // support: one share of this check's disposable pay for every support order
    std::vector<const db::Row*> support;
    for (const auto& o : orders)
        if (text_of(o, "kind") == "support")
            support.push_back(&o);
    double support_pct = 0.0;
    for (const db::Row* o : support) {
        double p =
            supports_others(*o) ? g.support_pct.supporting_other : g.support_pct.not_supporting;
        if (is_set(*o, "arrears_12wk"))
            p += g.support_pct.arrears_extra;
        support_pct = std::max(support_pct, p);
    }
    for (const db::Row* o : support)
        if (is_set(*o, "max_pct"))
            support_pct = std::min(support_pct, num(*o, "max_pct") / 100);

    // the share of disposable pay an order's cap is figured on
    auto student_loan_limit = [&](const db::Row& o) {
        return std::min(g.student_loan_pct, is_set(o, "percent") ? num(o, "percent") / 100 : 1.0);
    };
    auto creditor_limit = [&](const db::Row& o) {
        return is_set(o, "max_pct") ? std::min(g.creditor_pct, num(o, "max_pct") / 100)
                                    : g.creditor_pct;
    };
    auto limit_of = [&](const db::Row& o, const std::string& kind) {
        if (kind == "support")
            return support_pct;
        if (kind == "student_loan")
            return student_loan_limit(o);
        if (kind == "creditor")
            return creditor_limit(o);
        return is_set(o, "max_pct") ? num(o, "max_pct") / 100 : -1.0;
    };

    // what an order asks of this check, its exact value before rounding (what it counts for in
    // a limit it shares), and the note that says why when it is its balance
    struct Want {
        double amount = 0;
        Units exact = 0;
        std::string note;
    };
    auto wanted_of = [&](const db::Row& o) -> Want {
        const std::string kind = text_of(o, "kind");
        double want;
        Units exact;
        if (kind == "student_loan" || kind == "creditor") {
            const double base = kind == "student_loan" ? de_awg_p : de_p;
            if (is_set(o, "percent")) {
                want = asked_share(base, num(o, "percent"), limit_of(o, kind));
                exact = exact_share(base, num(o, "percent"), 100);
            } else if (is_set(o, "amount")) {
                want = num(o, "amount");
                exact = nanos(want);
            } else {
                const double pct =
                    kind == "student_loan" ? g.student_loan_pct : std::min(creditor_limit(o), 1.0);
                want = legal_share(base, pct);
                exact = exact_share(base, pct);
            }
            want = std::max(0.0, want - taken_before(o));
            exact = std::max(Units{0}, exact - nanos(taken_before(o)));
        } else {
            want = num(o, "amount");
            exact = nanos(want);
            if (is_set(o, "percent")) {
                want = asked_share(de_p, num(o, "percent"), limit_of(o, kind));
                exact = exact_share(de_p, num(o, "percent"), 100);
            }
            // an order's amount is for the pay period: what its earlier checks took is paid
            if (kind != "levy") {
                want = std::max(0.0, want - taken_before(o));
                exact = std::max(Units{0}, exact - nanos(taken_before(o)));
            }
        }
        want = r2(want);
        if (num(o, "balance") > 0) {
            const double bal = r2(balance_left(id_of(o), num(o, "balance")));
            if (bal <= 0)
                return {0.0, 0, "balance paid"};
            if (kind == "levy" || want > bal)
                return {bal, nanos(bal), cformat("balance left %s", money::dollars(bal).c_str())};
        }
        return {want, exact, ""};
    };
    // what an order counts for in the limits it shares with the orders after it: its exact ask
    // when it was met, else what it took
    auto counted = [](const Want& w, double amount) {
        return amount >= w.amount - 0.004 ? w.exact : nanos(amount);
    };

    auto line_of = [](const db::Row& o, const std::string& kind) {
        Line l;
        l.garnishment_id = id_of(o);
        l.name = text_of(o, "name");
        l.kind = kind;
        return l;
    };

    // support: one limit of the pay period's disposable pay, less what its earlier checks took,
    // shared pro rata
    double support_wanted = 0.0;
    if (!support.empty()) {
        const double pct = support_pct;
        const double taken_earlier = kind_before("support");
        const double limit = r2(std::max(0.0, legal_share(de_p, pct) - taken_earlier));
        const double cap = r2(std::min(limit, left));
        std::vector<Want> wants;
        std::vector<double> wanted;
        double total_want = 0.0;
        Units asked = nanos(taken_earlier);
        for (const db::Row* o : support) {
            Want w = wanted_of(*o);
            asked += w.exact;
            w.amount = within_shared(w.amount, asked, exact_share(de_p, pct), limit - total_want);
            total_want = r2(total_want + w.amount);
            wanted.push_back(w.amount);
            wants.push_back(std::move(w));
        }
        const double factor = total_want <= cap || total_want == 0 ? 1.0 : cap / total_want;
        const std::vector<double> parts = pro_rata(wanted, factor < 1.0, cap, total_want);
        for (std::size_t i = 0; i < support.size(); ++i) {
            Line l = line_of(*support[i], "support");
            l.wanted = wants[i].amount;
            l.note = wants[i].note;
            l.amount = parts[i];
            if (factor < 1.0)
                append(l.note, cformat("support limit %.0f%% of disposable pay, shared pro rata",
                                       pct * 100));
            if (before)
                append(l.note, period_note("support"));
            l.disposable = de;
            l.cap = cap;
            support_total = r2(support_total + l.amount);
            support_wanted += l.wanted;
            ccpa_asked += counted(wants[i], l.amount);
            out.lines.push_back(std::move(l));
        }
        left = r2(left - support_total);
        ccpa_used = r2(ccpa_used + support_total);
    }

    // every other order, in order
    for (const auto& o : orders) {
        const std::string kind = text_of(o, "kind");
        if (kind == "support")
            continue;
        Want want = wanted_of(o);
        double wanted = want.amount;
        std::string note = want.note;
        Line l = line_of(o, kind);
        l.disposable = kind == "student_loan" ? de_awg : de;
        const bool ccpa_kind = kind == "student_loan" || kind == "creditor";
        double cap;
        if (kind == "levy") {
            const double exempt_full = num(o, "levy_exempt");
            const double used = before ? lookup(before->exempt_used, id_of(o)) : 0.0;
            const double exempt = r2(std::max(0.0, exempt_full - used));
            const double in_place = r2(c.reserved_posttax + c.reserved_pretax);
            // a levy takes from take-home pay, never from deductions already in place
            const double home = r2(std::max(0.0, left - in_place));
            cap = r2(std::max(0.0, home - exempt));
            if (!(num(o, "balance") > 0))
                wanted = cap;
            append(note, cformat("exempt amount %s", money::dollars(exempt_full).c_str()));
            if (used > 0.004)
                note += cformat(" (%s of it already left on an earlier check for this pay "
                                "period)",
                                money::dollars(std::min(used, exempt_full)).c_str());
            if (in_place != 0)
                note += cformat("; deductions in place %s", money::dollars(in_place).c_str());
            // only what this check really left: the rest stays exempt for a later check
            l.exempt_used = r2(std::min(exempt, home));
        } else if (kind == "student_loan") {
            const double pct = student_loan_limit(o);
            // the quarter is of the loan's own disposable pay, after health premiums, less
            // every order ahead of it (34 CFR 34.20(b))
            const double quarter = legal_share(de_awg_p, g.creditor_pct);
            const double aggregate = r2(quarter - ccpa_used - levies_ahead);
            wanted = within_shared(wanted, ccpa_asked + nanos(levies_ahead) + want.exact,
                                   exact_share(de_awg_p, g.creditor_pct), aggregate);
            cap = r2(std::max(0.0, std::min({legal_share(de_awg_p, pct) - taken_before(o),
                                             over_floor_awg - floor_used, aggregate})));
            if (c.health_premiums != 0 || (before && before->health != 0))
                append(note, cformat("disposable pay %s after health insurance %s",
                                     money::dollars(de_awg).c_str(),
                                     money::dollars(c.health_premiums).c_str()));
        } else if (kind == "creditor") {
            const double pct = creditor_limit(o);
            const double share = r2(legal_share(de_p, pct) - ccpa_used);
            wanted = within_shared(wanted, ccpa_asked + want.exact, exact_share(de_p, pct), share);
            cap = r2(std::max(0.0, std::min(legal_share(de_p, pct), over_floor) - ccpa_used));
        } else {
            // "other" and kinds the program doesn't know: their own cap of the pay period only
            cap =
                is_set(o, "max_pct")
                    ? r2(std::max(0.0, legal_share(de_p, num(o, "max_pct"), 100) - taken_before(o)))
                    : left;
        }
        if (before && kind != "levy")
            append(note, period_note(kind));
        l.wanted = wanted;
        l.cap = cap;
        l.amount = r2(std::max(0.0, std::min({wanted, cap, left})));
        if (wanted - l.amount > 0.004) {
            const char* why =
                ccpa_kind && l.amount >= cap - 0.004 ? "CCPA limit" : "not enough pay left";
            append(note, cformat("%s: %s of %s taken", why, money::dollars(l.amount).c_str(),
                                 money::dollars(wanted).c_str()));
            out.warnings.push_back(cformat("Garnishment '%s': only %s of %s withheld (%s).",
                                           l.name.c_str(), money::dollars(l.amount).c_str(),
                                           money::dollars(wanted).c_str(), why));
        }
        l.note = note;
        left = r2(left - l.amount);
        if (kind == "levy")
            levies_ahead = r2(levies_ahead + l.amount + taken_before(o));
        if (ccpa_kind) {
            ccpa_used = r2(ccpa_used + l.amount);
            floor_used = r2(floor_used + l.amount);
            ccpa_asked += counted(Want{wanted, want.exact, ""}, l.amount);
        }
        out.lines.push_back(std::move(l));
    }

    if (!support.empty() && support_total < r2(support_wanted) - 0.004)
        out.warnings.push_back(cformat(
            "Support orders: %s withheld of %s ordered (limit of disposable pay). "
            "Tell the agency (MiSDU) about the shortfall if the order requires it.",
            money::dollars(support_total).c_str(), money::dollars(r2(support_wanted)).c_str()));
    double total = 0.0;
    for (const auto& l : out.lines)
        total += l.amount;
    out.total = r2(total);
    return out;
}

PeriodBefore period_before(db::Connection& conn, std::int64_t employee_id, std::int64_t run_id,
                           const engine::pay_period::Period& period) {
    PeriodBefore rec;
    const db::Rows checks = conn.query(
        "SELECT pl.id, pl.gross, pl.tips_cash, pl.total_taxes, pl.net, pl.ded_125, pl.detail"
        " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id"
        " WHERE pl.employee_id = ? AND r.status = 'final' AND r.id != ? AND r.pay_date >= ?"
        " AND r.pay_date <= ? AND ABS(COALESCE(pl.gross, 0)) > 0.004 ORDER BY r.pay_date, r.id,"
        " pl.id",
        {employee_id, run_id, dates::iso(period.first), dates::iso(period.last)});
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
            const auto list = d.is_object() ? d.find("garnish") : d.end();
            if (d.is_object() && list != d.end() && list->is_array()) {
                std::map<std::int64_t, json> lines;
                bool ok = true;
                for (const auto& item : *list) {
                    if (!item.is_object()) {
                        ok = false;
                        break;
                    }
                    const auto gid = item.find("garnishment_id");
                    if (gid != item.end() && gid->is_number())
                        lines[gid->get<std::int64_t>()] = item;
                }
                if (ok)
                    stored = std::move(lines);
            }
        } catch (const json::exception&) {
            // a damaged detail: its levies fall back to the estimate below
        }
        double not_support = 0.0;
        for (const auto& row : rows)
            if (text_of(row, "kind") != "support")
                not_support += num(row, "amount");
        for (const auto& row : rows) {
            const std::int64_t id = row.integer("garnishment_id");
            const std::string kind = text_of(row, "kind");
            rec.taken[id] = r2(rec.taken[id] + num(row, "amount"));
            rec.kinds[kind] = r2(rec.kinds[kind] + num(row, "amount"));
            if (kind != "levy")
                continue;
            double used;
            const auto it = stored.find(id);
            const auto eu = it == stored.end() ? json() : it->second.value("exempt_used", json());
            if (eu.is_number())
                used = eu.get<double>();
            else if (num(row, "cap") > 0.004)
                // the levy could take more than the exempt amount: all of it was left
                used = num(row, "levy_exempt");
            else
                used =
                    std::min(num(row, "levy_exempt"), std::max(0.0, num(ck, "net") + not_support));
            rec.exempt_used[id] = r2(rec.exempt_used[id] + used);
        }
    }
    return rec;
}

Result compute(db::Connection& conn, const db::Row& company, const db::Row& emp, const db::Row& run,
               const json& tt, const CheckFigures& check) {
    return compute(conn, company, emp, run, tt, check,
                   active_orders(conn, id_of(emp), text_of(run, "pay_date")));
}

Result compute(db::Connection& conn, const db::Row& company, const db::Row& emp, const db::Row& run,
               const json& tt, const CheckFigures& check, const db::Rows& orders) {
    const std::int64_t emp_id = id_of(emp);
    const std::int64_t run_id = id_of(run);
    std::optional<PeriodBefore> before;
    for (const auto& o : orders)
        if (std::find(check.skip_kinds.begin(), check.skip_kinds.end(), text_of(o, "kind")) ==
            check.skip_kinds.end()) {
            // every order's limits are the pay period's, whatever dates this payroll carries
            before = period_before(
                conn, emp_id, run_id,
                engine::pay_period::employee_period(conn, company, emp, text_of(run, "pay_date")));
            break;
        }
    return compute_orders(
        orders, tt, check,
        [&](std::int64_t order_id, double balance) {
            return balance - taken_to_date(conn, order_id, run_id);
        },
        before);
}

void save_lines(db::Connection& conn, std::int64_t pay_line_id, const json& lines) {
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

std::vector<ReportRow> report(db::Connection& conn, std::int64_t company_id,
                              const std::string& start, const std::string& end) {
    // one read: each order's sums come through the index of garnish_lines on its order
    const db::Rows rows = conn.query(
        "SELECT g.*, e.first_name AS rep_first_name, e.last_name AS rep_last_name,"
        " e.ssn AS rep_ssn,"
        " (SELECT COALESCE(SUM(gl.amount), 0) FROM garnish_lines gl"
        "   JOIN pay_lines pl ON pl.id = gl.pay_line_id JOIN payroll_runs r ON r.id = pl.run_id"
        "   WHERE gl.garnishment_id = g.id AND r.status = 'final'"
        "   AND r.pay_date >= ? AND r.pay_date <= ?) AS rep_taken,"
        " (SELECT COUNT(*) FROM garnish_lines gl"
        "   JOIN pay_lines pl ON pl.id = gl.pay_line_id JOIN payroll_runs r ON r.id = pl.run_id"
        "   WHERE gl.garnishment_id = g.id AND r.status = 'final' AND gl.amount > 0"
        "   AND r.pay_date >= ? AND r.pay_date <= ?) AS rep_checks,"
        " (SELECT COALESCE(SUM(gl.amount), 0) FROM garnish_lines gl"
        "   JOIN pay_lines pl ON pl.id = gl.pay_line_id JOIN payroll_runs r ON r.id = pl.run_id"
        "   WHERE gl.garnishment_id = g.id AND r.status = 'final') AS rep_taken_all"
        " FROM garnishments g JOIN employees e ON e.id = g.employee_id"
        " WHERE e.company_id = ? ORDER BY e.last_name, e.first_name, g.id",
        {start, end, start, end, company_id});
    std::vector<ReportRow> out;
    constexpr std::size_t OWN = 6; // the report's own columns, after the order's
    for (const auto& r : rows) {
        ReportRow rep;
        const std::size_t n = r.size() - OWN;
        auto columns = std::make_shared<std::vector<std::string>>(r.columns().begin(),
                                                                  r.columns().begin() + n);
        std::vector<db::Value> values;
        for (std::size_t i = 0; i < n; ++i)
            values.push_back(r[i]);
        rep.order = db::Row(std::move(columns), std::move(values));
        rep.first_name = text_of(r, "rep_first_name");
        rep.last_name = text_of(r, "rep_last_name");
        rep.ssn = text_of(r, "rep_ssn");
        rep.taken = num(r, "rep_taken");
        rep.checks = static_cast<int>(r.integer("rep_checks"));
        rep.taken_all = num(r, "rep_taken_all");
        out.push_back(std::move(rep));
    }
    return out;
}

} // namespace tw::garnish

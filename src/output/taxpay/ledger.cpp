#include "output/taxpay/ledger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "engine/base/kept_lines.hpp"
#include "output/figures/scope.hpp"
#include "output/figures/totals.hpp"
#include "store/id_lists.hpp"
#include "store/row_numbers.hpp"

namespace tw::taxpay {

namespace {

// The sums of each payroll's lines: the Form 941 parts as taxpay::sums reads them (P941), the
// Form 941 tax as one sum of each line's six taxes (the next-day rule's and the quarter
// liability's), and the wages the unemployment taxes are figured on.
const char* const SUMS_SQL =
    "SELECT pl.run_id AS run_id, COUNT(*) AS n, COALESCE(SUM(pl.ss + pl.er_ss),0) AS ss, "
    "COALESCE(SUM(pl.medicare + pl.er_medicare + pl.addl_medicare),0) AS medicare, "
    "COALESCE(SUM(pl.fit),0) AS fitw, COALESCE(SUM(pl.mi_tax),0) AS mi, "
    "COALESCE(SUM(pl.suta),0) AS uia, COALESCE(SUM(pl.futa),0) AS futa, "
    "SUM(pl.fit + pl.ss + pl.er_ss + pl.medicare + pl.er_medicare + pl.addl_medicare) AS liab, "
    "COALESCE(SUM(pl.suta_wages),0) AS suta_wages, COALESCE(SUM(pl.futa_wages),0) AS futa_wages "
    "FROM pay_lines pl WHERE pl.run_id IN (%IDS%) GROUP BY pl.run_id";

const char* const CITIES_SQL =
    "SELECT pl.run_id AS run_id, pl.city_name AS city, COALESCE(SUM(pl.city_tax),0) AS tax "
    "FROM pay_lines pl WHERE pl.run_id IN (%IDS%) AND pl.city_name IS NOT NULL AND "
    "pl.city_name<>'' GROUP BY pl.run_id, pl.city_name ORDER BY pl.run_id, pl.city_name";

// The payrolls' sums read in two statements whatever their number; a payroll without lines
// gets all zeros.
std::map<std::int64_t, RunTax> read_sums(db::Connection& conn,
                                         const std::vector<std::int64_t>& run_ids) {
    std::map<std::int64_t, RunTax> out;
    for (const std::int64_t id : run_ids)
        out.emplace(id, RunTax{});
    db::for_id_chunks(conn, SUMS_SQL, run_ids, {}, {}, [&](db::Row& row) {
        RunTax& t = out[row.integer("run_id")];
        t.lines = row.integer("n");
        t.ss = db::number_or_zero(row, "ss");
        t.medicare = db::number_or_zero(row, "medicare");
        t.fitw = db::number_or_zero(row, "fitw");
        t.mi = db::number_or_zero(row, "mi");
        t.uia = db::number_or_zero(row, "uia");
        t.futa = db::number_or_zero(row, "futa");
        t.has_liab = !row.is_null("liab");
        t.liab = db::number_or_zero(row, "liab");
        t.suta_wages = db::number_or_zero(row, "suta_wages");
        t.futa_wages = db::number_or_zero(row, "futa_wages");
    });
    db::for_id_chunks(conn, CITIES_SQL, run_ids, {}, {}, [&](db::Row& row) {
        out[row.integer("run_id")].cities.emplace_back(db::column_text(row, "city"),
                                                       db::number_or_zero(row, "tax"));
    });
    return out;
}

// The kept sums, each under its payroll's key (engine::kept_run_key: the file, the settled count
// of lines changed where they stand, the payroll and its lines' ends).
engine::KeptOfPayrolls<RunTax>& memo() {
    static engine::KeptOfPayrolls<RunTax> m;
    return m;
}
constexpr std::size_t MEMO_LIMIT = 20000; // payrolls

} // namespace

namespace {

// The payrolls of the companies, all of them or those paid from `span.first` to before
// `span.second`.
Ledger read_ledger(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                   const std::optional<std::pair<std::string, std::string>>& span) {
    Ledger out;
    out.ids = company_ids;
    const reports::InScope scope = reports::in(company_ids);
    db::Params params = scope.params;
    if (span) {
        params.emplace_back(span->first);
        params.emplace_back(span->second);
    }
    const db::Rows rows = conn.query(
        fmt::format("SELECT r.id AS id, r.company_id AS company_id, r.pay_date AS pay_date, "
                    "COALESCE(NULLIF(r.run_type,''),'regular') AS run_type, {} FROM payroll_runs "
                    "r WHERE r.company_id {} AND r.status='final' AND r.pay_date IS NOT NULL{} "
                    "ORDER BY r.pay_date, r.id",
                    reports::LINE_ENDS_SQL, scope.sql,
                    span ? " AND r.pay_date >= ? AND r.pay_date < ?" : ""),
        params);

    // Inside a write that has changed a pay line, or while another's change to one where it
    // stands is open, the sums are read for this view alone.
    const auto state = engine::kept_lines_state(conn);
    std::vector<std::optional<std::string>> keys(rows.size());
    std::vector<std::int64_t> missing;
    out.runs.resize(rows.size());
    {
        std::lock_guard lock(memo().mutex);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const db::Row& row = rows[i];
            Payroll& p = out.runs[i];
            p.id = row.integer("id");
            p.company_id = row.integer("company_id");
            p.pay_date = db::column_text(row, "pay_date");
            p.imported = db::column_text(row, "run_type") == "imported";
            if (row.is_null("first_line")) {
                p.tax = std::make_shared<const RunTax>();
                continue;
            }
            if (!p.imported && state)
                keys[i] =
                    engine::kept_run_key(conn, *state, p.id, row["first_line"], row["last_line"]);
            if (keys[i]) {
                if (auto kept = memo().find(*keys[i])) {
                    p.tax = std::move(kept);
                    continue;
                }
            }
            missing.push_back(p.id);
        }
    }
    if (missing.empty())
        return out;

    std::map<std::int64_t, RunTax> read = read_sums(conn, missing);
    std::lock_guard lock(memo().mutex);
    for (std::size_t i = 0; i < out.runs.size(); ++i) {
        Payroll& p = out.runs[i];
        if (p.tax)
            continue;
        auto made = std::make_shared<const RunTax>(std::move(read[p.id]));
        p.tax = made;
        // An old-program payroll is never kept; nor what a change to a line where it stands,
        // begun while the sums were read, may have changed.
        if (keys[i] && engine::may_keep(*keys[i]))
            memo().put(*keys[i], std::move(made), 1, MEMO_LIMIT);
    }
    return out;
}

} // namespace

Ledger ledger(db::Connection& conn, const std::vector<std::int64_t>& company_ids) {
    return read_ledger(conn, company_ids, std::nullopt);
}

Ledger ledger(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
              const std::string& from, const std::string& before) {
    return read_ledger(conn, company_ids, std::pair{from, before});
}

std::pair<std::vector<Payroll>::const_iterator, std::vector<Payroll>::const_iterator>
paid_between(const Ledger& ledger, const std::string& first, const std::string& last) {
    return paid_between(ledger.runs, first, last);
}

std::pair<std::vector<Payroll>::const_iterator, std::vector<Payroll>::const_iterator>
paid_between(const std::vector<Payroll>& runs, const std::string& first, const std::string& last) {
    const auto lo =
        std::lower_bound(runs.begin(), runs.end(), first,
                         [](const Payroll& p, const std::string& d) { return p.pay_date < d; });
    const auto hi =
        std::upper_bound(lo, runs.end(), last,
                         [](const std::string& d, const Payroll& p) { return d < p.pay_date; });
    return {lo, hi};
}

} // namespace tw::taxpay

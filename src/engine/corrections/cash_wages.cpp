#include "engine/corrections/cash_wages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "engine/base/ytd.hpp"
#include "store/row_numbers.hpp"
#include "taxes/tables/store.hpp"

namespace tw::corrections {

using rounding::r2;

namespace {

// The year-to-date wages a repayment is measured against.
const std::vector<std::string>& ytd_fields() {
    static const std::vector<std::string> fields{
        "gross",      "fit_wages",    "ss_wages",   "med_wages",    "state_wages",
        "city_wages", "futa_subject", "futa_wages", "suta_subject", "suta_wages"};
    return fields;
}

// The Additional Medicare rate and threshold of a table; a rate of 0 when the table has none.
std::pair<double, double> addl_medicare_of(const nlohmann::json& data) {
    if (!data.contains("fica"))
        return {0.0, 0.0};
    const auto& fica = data["fica"];
    const bool both =
        fica.contains("addl_medicare_rate") && fica["addl_medicare_rate"].is_number() &&
        fica.contains("addl_medicare_threshold") && fica["addl_medicare_threshold"].is_number();
    if (!both)
        return {0.0, 0.0};
    return {fica["addl_medicare_rate"].get<double>(),
            fica["addl_medicare_threshold"].get<double>()};
}

double fica_rate(const nlohmann::json& data, const char* key) {
    if (!data.contains("fica") || !data["fica"].contains(key) || !data["fica"][key].is_number())
        throw std::runtime_error(std::string("The tax table has no social security or Medicare "
                                             "rate (") +
                                 key + ").");
    return data["fica"][key].get<double>();
}

// What the year's figures come down by when `repaid` comes off the pay of the year so far.
// A wage without a base falls by the amount (never below 0); a wage with a yearly base stays at
// the base while the pay it is figured on stays above it: after the repayment it is the smaller
// of what it was and that pay less the repayment.
std::map<std::string, double> lowered(const engine::YtdTotals& ytd, double repaid, bool city_taxed,
                                      double addl_threshold) {
    std::map<std::string, double> out;
    const auto plain = [&](const char* f) { out[f] = r2(std::clamp(ytd.get(f), 0.0, repaid)); };
    const auto capped = [&](const char* f, double subject) {
        const double was = std::max(0.0, ytd.get(f));
        out[f] = r2(was - std::min(was, std::max(0.0, subject - repaid)));
    };
    plain("gross");
    plain("fit_wages");
    plain("med_wages");
    plain("state_wages");
    plain("futa_subject");
    plain("suta_subject");
    if (city_taxed)
        plain("city_wages");
    // Social security is figured on the Medicare wages; the unemployment wages on their own
    // subject pay, or the Medicare wages where none was kept.
    capped("ss_wages", ytd.get("med_wages"));
    const double futa_on =
        ytd.get("futa_subject") > 0 ? ytd.get("futa_subject") : ytd.get("med_wages");
    const double suta_on =
        ytd.get("suta_subject") > 0 ? ytd.get("suta_subject") : ytd.get("med_wages");
    capped("futa_wages", futa_on);
    capped("suta_wages", suta_on);
    // Only the repaid wages above the threshold were Additional Medicare wages.
    if (addl_threshold > 0)
        out["addl_med_wages"] =
            r2(std::min(out["med_wages"], std::max(0.0, ytd.get("med_wages") - addl_threshold)));
    return out;
}

} // namespace

double CashWages::get(std::string_view figure) const {
    for (const auto& [name, value] : figures)
        if (name == figure)
            return value;
    return 0.0;
}

double CashWages::fica_owed_back() const {
    return r2(get("ss") + get("medicare") + get("addl_medicare"));
}

double CashWages::liability_941() const {
    return r2(get("ss") + get("er_ss") + get("medicare") + get("er_medicare") +
              get("addl_medicare"));
}

bool same_year(std::string_view orig_pay_date, std::string_view paid_date) {
    return orig_pay_date.size() >= 4 && paid_date.size() >= 4 &&
           orig_pay_date.substr(0, 4) == paid_date.substr(0, 4);
}

std::vector<CashWages> same_year_cash(db::Connection& conn,
                                      const std::vector<std::int64_t>& company_ids,
                                      const std::string& start, const std::string& end,
                                      std::optional<std::int64_t> overpayment_id) {
    std::vector<CashWages> out;
    if (company_ids.empty() || start.size() < 4 || end < start)
        return out;
    std::string marks;
    db::Params params;
    for (const auto id : company_ids) {
        marks += marks.empty() ? "?" : ",?";
        params.emplace_back(id);
    }
    // Every repayment of the years from the start's January 1 on: an earlier one of the year
    // comes off the pay before a later one is measured.
    params.emplace_back(start.substr(0, 4) + "-01-01");
    params.emplace_back(end);
    const db::Rows rows = conn.query(
        "SELECT c.id AS cash_id, c.overpayment_id AS op, c.amount AS amount, c.paid_date AS "
        "paid_date, o.employee_id AS employee_id, o.company_id AS company_id, "
        "COALESCE(pl.city_wages, 0) AS city_wages, COALESCE(pl.city_name, '') AS city_name, "
        "pl.tax_table_id AS tt_id FROM overpayment_cash c JOIN overpayments o ON o.id = "
        "c.overpayment_id "
        "JOIN pay_corrections pc ON pc.id = o.correction_id "
        "JOIN payroll_runs r ON r.id = pc.orig_run_id "
        "LEFT JOIN pay_lines pl ON pl.id = pc.line_id "
        "WHERE o.company_id IN (" +
            marks +
            ") AND r.status = 'final' AND COALESCE(o.decision, '') <> 'cancel' "
            "AND substr(c.paid_date, 1, 4) = substr(o.orig_pay_date, 1, 4) "
            "AND c.paid_date >= ? AND c.paid_date <= ? "
            "ORDER BY o.employee_id, c.paid_date, c.id",
        params);
    if (rows.empty())
        return out;

    struct Rates {
        double ss = 0, medicare = 0, addl = 0, addl_threshold = 0;
    };
    std::map<std::string, Rates> rates; // by the table's id, or the year for a check naming none
    // The rates of the table the repaid check was figured with, however the tables changed
    // since; the year's for a check that names none.
    const auto rates_of = [&](const std::string& year, const db::Row& row) {
        const bool own = row.has("tt_id") && !row.is_null("tt_id");
        const std::string key = own ? "#" + std::to_string(row.integer("tt_id")) : year;
        auto it = rates.find(key);
        if (it == rates.end()) {
            std::optional<taxtables::TableRecord> kept;
            if (own)
                kept = taxtables::table_by_id(conn, row.integer("tt_id"));
            const auto table =
                kept ? std::move(*kept) : taxtables::table_for_date(conn, year + "-12-31");
            const auto [addl, threshold] = addl_medicare_of(table.data);
            it = rates
                     .emplace(key, Rates{fica_rate(table.data, "ss_rate"),
                                         fica_rate(table.data, "medicare_rate"), addl,
                                         addl > 0 ? threshold : 0.0})
                     .first;
        }
        return it->second;
    };

    // What earlier repayments of the same person and year took off already.
    std::map<std::pair<std::int64_t, std::string>, std::map<std::string, double>> taken;
    for (const auto& row : rows) {
        CashWages w;
        w.cash_id = row.integer("cash_id");
        w.overpayment_id = row.integer("op");
        w.employee_id = row.integer("employee_id");
        w.company_id = row.integer("company_id");
        w.paid_date = db::column_text(row, "paid_date");
        w.amount = r2(db::number_or_zero(row, "amount"));
        const bool city_taxed = db::number_or_zero(row, "city_wages") > 0;
        if (city_taxed)
            w.city_name = db::column_text(row, "city_name");
        const std::string year = w.paid_date.substr(0, 4);
        auto& before = taken[{w.employee_id, year}];

        engine::YtdTotals ytd =
            engine::ytd_totals(conn, w.employee_id, w.paid_date, std::nullopt, ytd_fields());
        for (const auto& f : ytd_fields())
            ytd.set(f, ytd.get(f) - before[f]);
        const Rates rate = rates_of(year, row);
        const auto down = lowered(ytd, w.amount, city_taxed, rate.addl_threshold);
        for (const auto& [f, v] : down)
            before[f] += v;

        const double ss = rounding::r2_times(down.at("ss_wages"), rate.ss);
        const double med = rounding::r2_times(down.at("med_wages"), rate.medicare);
        const auto addl_wages = down.find("addl_med_wages");
        const double addl =
            addl_wages == down.end() ? 0.0 : rounding::r2_times(addl_wages->second, rate.addl);
        for (std::string_view f : CASH_WAGE_FIGURES) {
            const std::string name(f);
            double v = 0;
            if (name == "ss" || name == "er_ss")
                v = ss;
            else if (name == "medicare" || name == "er_medicare")
                v = med;
            else if (name == "addl_medicare")
                v = addl;
            else if (name == "total_taxes")
                v = r2(ss + med + addl);
            else if (const auto it = down.find(name); it != down.end())
                v = it->second;
            w.figures.emplace_back(name, v);
        }
        if ((!overpayment_id || *overpayment_id == w.overpayment_id) && w.paid_date >= start)
            out.push_back(std::move(w));
    }
    return out;
}

} // namespace tw::corrections

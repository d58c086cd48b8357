#include "output/taxpay.hpp"

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "engine/prior/prior.hpp"
#include "output/report_record.hpp"
#include "output/report_scope.hpp"
#include "store/row_numbers.hpp"

namespace tw::taxpay {

double table_number(const nlohmann::json& data, const char* block, const char* key,
                    double fallback) {
    if (!data.is_object() || !data.contains(block) || !data[block].is_object())
        return fallback;
    const auto& b = data[block];
    if (!b.contains(key) || !b[key].is_number())
        return fallback;
    return b[key].get<double>();
}

namespace {

double next_day_amount(db::Connection& conn, int year, std::optional<double> threshold) {
    if (threshold)
        return *threshold;
    return table_number(reports::tt_for_year(conn, year).data, "deposits", "next_day_threshold",
                        100000);
}

bool says_semiweekly(const db::Row& company) {
    return db::column_text(company, "depositor_schedule") == "semiweekly";
}

} // namespace

std::string semiweekly_period(const std::string& payday) {
    const dates::Date d = dates::parse_date(payday);
    const int wd = dates::weekday(d); // 0 Monday .. 6 Sunday
    // Wednesday..Friday end on that Friday; Saturday..Tuesday on the next Tuesday.
    const int ahead = (wd >= 2 && wd <= 4) ? 4 - wd : (1 - wd + 7) % 7;
    return dates::iso(d + std::chrono::days{ahead}) + "#" +
           std::to_string(dates::quarter_of(payday));
}

std::vector<Trigger> next_day_triggers(db::Connection& conn, const db::Row& company, int year,
                                       std::optional<double> threshold) {
    const double limit = next_day_amount(conn, year, threshold);
    const reports::InScope scope = reports::in(employer::tax_ids(conn, company));
    db::Params params = scope.params;
    params.emplace_back(fmt::format("{}-01-01", year));
    params.emplace_back(fmt::format("{}-12-31", year));
    const auto days = conn.query(
        "SELECT r.pay_date AS d, COALESCE(SUM(pl.fit + pl.ss + pl.er_ss + pl.medicare + "
        "pl.er_medicare + pl.addl_medicare),0) AS liab FROM pay_lines pl JOIN payroll_runs r ON "
        "r.id=pl.run_id WHERE r.company_id " +
            scope.sql +
            " AND r.status='final' AND r.pay_date BETWEEN ? AND ? GROUP BY r.pay_date ORDER BY "
            "r.pay_date",
        params);
    std::vector<Trigger> out;
    bool semiweekly = says_semiweekly(company);
    std::string period, since;
    double built = 0;
    for (const auto& row : days) {
        const std::string d = db::column_text(row, "d");
        const std::string p = semiweekly ? "s" + semiweekly_period(d) : "m" + d.substr(0, 7);
        if (p != period) {
            period = p;
            built = 0;
            since.clear();
        }
        if (since.empty())
            since = d;
        built = rounding::r2(built + row.real("liab"));
        if (built >= limit - 0.005) {
            out.push_back({d, built, since});
            // A deposit is made the next business day, so the count starts again; a monthly
            // depositor is semiweekly from here on.
            semiweekly = true;
            period = "s" + semiweekly_period(d);
            built = 0;
            since.clear();
        }
    }
    return out;
}

std::optional<Lookback> lookback_semiweekly(db::Connection& conn, const db::Row& company,
                                            int year) noexcept {
    try {
        const std::string setting = db::column_text(company, "depositor_schedule");
        if (!setting.empty() && setting != "monthly")
            return std::nullopt;
        double total = 0;
        for (const auto& c : employer::group_rows(conn, company)) {
            const prior::Liability l = prior::lookback(conn, c, year);
            if (!l.known)
                return std::nullopt;
            total = rounding::r2(total + l.amount);
        }
        const double limit = table_number(reports::tt_for_year(conn, year).data, "deposits",
                                          "lookback_monthly_threshold", 50000);
        if (total <= limit)
            return std::nullopt;
        return Lookback{year, total, limit, fmt::format("{}-07-01", year - 2),
                        fmt::format("{}-06-30", year - 1)};
    } catch (...) {
        return std::nullopt;
    }
}

bool is_semiweekly_for_year(db::Connection& conn, const db::Row& company, int year,
                            std::optional<double> threshold) {
    if (says_semiweekly(company) || lookback_semiweekly(conn, company, year))
        return true;
    const reports::InScope scope = reports::in(employer::tax_ids(conn, company));
    db::Params params = scope.params;
    params.emplace_back(fmt::format("{}-01-01", year));
    const bool earlier = conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id " + scope.sql +
                                            " AND status='final' AND pay_date < ? LIMIT 1",
                                        params)
                             .has_value();
    return earlier && !next_day_triggers(conn, company, year - 1, threshold).empty();
}

} // namespace tw::taxpay

// ---- Agency details ----

namespace tw::taxpay {

const std::vector<std::pair<std::string, std::string>> FACT_DEFAULTS = {
    {"mi_due_day", "20"},
    {"city_due_day", "15"},
    {"uia_due_day", "25"},
    {"extra_holidays", ""},
};

std::map<std::string, std::string> facts(db::Connection& conn) {
    std::map<std::string, std::string> out;
    db::Params keys;
    std::string marks;
    for (const auto& [key, value] : FACT_DEFAULTS) {
        out[key] = value;
        keys.emplace_back("taxpay_" + key);
        marks += marks.empty() ? "?" : ",?";
    }
    for (const auto& row :
         conn.query("SELECT key, value FROM app_settings WHERE key IN (" + marks + ")", keys))
        out[row.text("key").substr(7)] = row.text("value");
    return out;
}

} // namespace tw::taxpay

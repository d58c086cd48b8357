#include "output/contractors/nec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "core/json_value.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "store/id_lists.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/table_extras.hpp"

namespace tw::contractors {

using json = nlohmann::ordered_json;

namespace {

constexpr const char* SECTION = "information_returns";
constexpr const char* KEY = "nec_threshold";
// A reporting amount a table may hold: more than nothing, and not beyond any the law has set.
constexpr double LARGEST_THRESHOLD = 1'000'000.0;

// Within this of the reporting amount counts as reaching it: the sums are of floating-point
// dollars, so a total of exact cents can land a hair below.
constexpr double CENT_SLACK = 0.004;

// What a year's payments to one contractor add up to, unrounded.
struct Sums {
    double paid = 0, card = 0, fw = 0;
};

// The sums of each contractor of the companies in the year, by contractor id.
std::map<std::int64_t, Sums> year_sums(db::Connection& conn,
                                       const std::vector<std::int64_t>& company_ids, int year) {
    std::map<std::int64_t, Sums> out;
    const std::string from = fmt::format("{}-01-01", year), to = fmt::format("{}-12-31", year);
    db::for_id_chunks(conn,
                      "SELECT contractor_id, method, SUM(amount) AS amt, SUM(fed_withheld) AS fw "
                      "FROM contractor_payments WHERE company_id IN (%IDS%) AND pay_date BETWEEN "
                      "? AND ? GROUP BY contractor_id, method",
                      company_ids, {}, {from, to}, [&](const db::Row& r) {
                          Sums& s = out[r.integer("contractor_id")];
                          const double amt = r.real("amt");
                          s.paid += amt;
                          s.fw += r.real("fw");
                          if (r.text("method") == "card")
                              s.card += amt;
                      });
    return out;
}

// A TIN as opened from the row: its 9 digits, or nothing for none, a malformed one or one
// still sealed (the data key in use doesn't open it).
std::optional<std::string> full_tin(const std::string& tin) {
    if (tin.size() != 9)
        return std::nullopt;
    for (char ch : tin)
        if (ch < '0' || ch > '9')
            return std::nullopt;
    return tin;
}

// What another company of the payer's EIN paid a contractor of one TIN in the year.
struct OtherPaid {
    std::string company;
    double nec = 0, fw = 0; // unrounded
};

// The other companies' payments by (TIN type, TIN), in their company order.
std::map<std::pair<std::string, std::string>, std::vector<OtherPaid>>
paid_by_others(db::Connection& conn, const db::Row& company, int year) {
    std::map<std::pair<std::string, std::string>, std::vector<OtherPaid>> out;
    const std::int64_t own = company.integer("id");
    std::vector<std::int64_t> others;
    for (std::int64_t id : employer::tax_ids(conn, company))
        if (id != own)
            others.push_back(id);
    if (others.empty())
        return out;
    std::map<std::int64_t, std::string> names;
    db::for_id_chunks(conn, "SELECT id, name FROM companies WHERE id IN (%IDS%)", others, {}, {},
                      [&](const db::Row& r) { names[r.integer("id")] = r.text("name"); });
    const auto sums = year_sums(conn, others, year);
    // Of one TIN, each company once, its contractor records of that TIN added together.
    std::map<std::pair<std::string, std::string>, std::map<std::int64_t, OtherPaid>> found;
    db::for_id_chunks(
        conn,
        "SELECT id, company_id, tin_type, tin FROM contractors WHERE company_id IN (%IDS%) "
        "ORDER BY company_id, id",
        others, {}, {}, [&](const db::Row& r) {
            const auto tin = full_tin(r.text("tin"));
            const auto s = sums.find(r.integer("id"));
            if (!tin || s == sums.end())
                return;
            const std::int64_t cid = r.integer("company_id");
            OtherPaid& o = found[{r.text("tin_type"), *tin}][cid];
            o.company = names[cid];
            o.nec += s->second.paid - s->second.card;
            o.fw += s->second.fw;
        });
    for (auto& [tin, by_company] : found)
        for (auto& [cid, o] : by_company)
            if (rounding::r2(o.nec) > 0 || rounding::r2(o.fw) > 0)
                out[tin].push_back(std::move(o));
    return out;
}

bool blank(const std::string& s) {
    return s.empty();
}

} // namespace

double threshold(int year) {
    return year <= 2025 ? 600.0 : 2000.0;
}

double threshold(int year, const json& table) {
    const double rule = threshold(year);
    if (!table.is_object())
        return rule;
    const json* table_year = json_value::member_at(table, {"year"});
    if (!table_year || numbers::whole_number(*table_year) != year)
        return rule;
    const json* figure = json_value::member_at(table, {SECTION, KEY});
    if (!figure || !numbers::is_number(*figure))
        return rule;
    // A figure carried from another year's table is that year's amount, not this one's.
    if (const json* carried = json_value::member_at(table, {"_extras_carried", "sections"});
        carried && carried->is_array() &&
        std::find(carried->begin(), carried->end(), json(SECTION)) != carried->end())
        return rule;
    const auto [figures, from_year] = table_extras::defaults_for(year);
    if (from_year != year)
        if (const json* program = json_value::member_at(figures, {SECTION, KEY});
            program && json_value::equal(*figure, *program))
            return rule; // the program's figure of another year, filled into this table
    const double value = figure->get<double>();
    if (!std::isfinite(value) || value <= 0 || value > LARGEST_THRESHOLD)
        return rule;
    return value;
}

double threshold(db::Connection& conn, int year) {
    if (year < 1 || year > 9999)
        return threshold(year);
    try {
        const auto table =
            taxtables::shared_table_for_date(conn, fmt::format("{:04d}-12-31", year));
        return threshold(year, table.parsed->data);
    } catch (const taxtables::NoTaxTable&) {
        return threshold(year);
    } catch (const taxtables::TaxTableError&) {
        return threshold(year);
    }
}

bool needs_1099(std::string_view kind) {
    return kind != "corporation";
}

std::vector<YearEntry> year_list(db::Connection& conn, const db::Row& company, int year) {
    const std::int64_t company_id = company.integer("id");
    const auto sums = year_sums(conn, {company_id}, year);
    const double limit = threshold(conn, year);
    const auto others = paid_by_others(conn, company, year);

    std::vector<YearEntry> out;
    for (const auto& row :
         conn.query("SELECT * FROM contractors WHERE company_id=? ORDER BY name", {company_id})) {
        const Contractor c = from_row(row);
        Sums s;
        if (auto it = sums.find(c.id); it != sums.end())
            s = it->second;
        const bool active = row.integer("active", 0) != 0;
        if (!active && s.paid == 0)
            continue;

        YearEntry e;
        e.c = view(c);
        e.paid = rounding::r2(s.paid);
        e.card = rounding::r2(s.card);
        e.nec = rounding::r2(s.paid - s.card);
        e.fw = rounding::r2(s.fw);

        // What the companies sharing the EIN paid the same TIN, counted with this company's.
        double together_nec = s.paid - s.card, together_fw = s.fw;
        if (const auto tin = full_tin(c.tin)) {
            if (auto it = others.find({c.tin_type, *tin}); it != others.end())
                for (const OtherPaid& o : it->second) {
                    together_nec += o.nec;
                    together_fw += o.fw;
                    const std::string withheld =
                        rounding::r2(o.fw) > 0 ? fmt::format(fmt::runtime(ALSO_WITHHELD),
                                                             money::dollars(rounding::r2(o.fw)))
                                               : std::string();
                    e.also_paid.push_back(fmt::format(fmt::runtime(ALSO_PAID), o.company,
                                                      money::dollars(rounding::r2(o.nec)),
                                                      withheld));
                }
        }

        if (!needs_1099(c.kind)) {
            e.why = WHY_CORPORATION;
        } else if (e.nec >= limit - CENT_SLACK || s.fw > 0) {
            e.needs = true;
            e.why = fmt::format(fmt::runtime(WHY_PAID), money::dollars(e.nec),
                                money::whole_dollars(limit));
        } else if ((e.nec > 0 || s.fw > 0) &&
                   (rounding::r2(together_nec) >= limit - CENT_SLACK || together_fw > 0)) {
            // One payer: this company's own payments go on a form once the payer's reach it.
            e.needs = true;
            e.why = fmt::format(fmt::runtime(WHY_PAID_TOGETHER),
                                money::dollars(rounding::r2(together_nec)),
                                money::whole_dollars(limit));
        } else if (e.nec > 0) {
            e.why = fmt::format(fmt::runtime(WHY_UNDER), money::whole_dollars(limit));
        }

        if (e.needs) {
            if (c.tin_last4.empty())
                e.problems.emplace_back(NO_TIN);
            if (blank(c.address) || blank(c.city) || blank(c.zip))
                e.problems.emplace_back(ADDRESS_INCOMPLETE);
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace tw::contractors

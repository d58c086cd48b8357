/*
 * Builds what an ACH credit for one tax obligation carries: the addenda text, the receiving
 * account and the identification number, plus a list of identifier problems. Each function works
 * only from the company row, the obligation and, where needed, the agency details map, and keeps
 * no state. The identifiers go into the text as they stand, so validate_payment is the separate
 * check of them.
 */
#include "output/taxpay/txp.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "output/taxpay/slip.hpp"
#include "store/row_numbers.hpp"

namespace tw::taxpay {

namespace {

// Whole cents, an exact half to the even neighbour.
std::int64_t cents(double dollars) {
    // Rounding instead of truncating matters because 1.15 * 100 is slightly under 115 in binary
    // and would lose a cent. The half-to-even result relies on the default floating-point rounding
    // mode.
    return static_cast<std::int64_t>(std::nearbyint(dollars * 100.0));
}

// A part the obligation doesn't list counts as 0, so in a split 941 text its money falls into the
// third amount.
double part(const Obligation& o, const char* key) {
    const auto it = o.parts.find(key);
    return it == o.parts.end() ? 0.0 : it->second;
}

// True for a whole-year key such as "2026"; the hyphen in "2026-03" or "2026-Q1" makes it false.
bool annual_key(const std::string& key) {
    return !key.empty() && digits(key) == key;
}

// "123456789", or "ME"/"TR" and 1 to 7 ASCII letters, digits, underscores or hyphens.
bool michigan_id_ok(const std::string& id) {
    if (id.size() == 9 && digits(id) == id)
        return true;
    if (id.size() < 3 || id.size() > 9 || !(id.starts_with("ME") || id.starts_with("TR")))
        return false;
    // Starts after the two-letter prefix. The explicit ranges keep the test to ASCII whatever the
    // locale.
    for (std::size_t i = 2; i < id.size(); ++i) {
        const char c = id[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::string txp(const db::Row& company, const Obligation& o,
                const std::map<std::string, std::string>& f) {
    if (o.kind == "city")
        return "";
    // City tax has returned by now, so its end date is never parsed here.
    const dates::Date end = dates::parse_date(o.txp_end);
    const std::string iso = dates::iso(end);
    // An end date of 2026-03-31 gives "2603" here and "260331" below.
    const std::string yymm = iso.substr(2, 2) + iso.substr(5, 2);
    const std::string yymmdd = yymm + iso.substr(8, 2);
    const std::string ein9 = digits(db::column_text(company, "ein"));
    // The amount type of the one-total form is an agency detail the user can change: the code
    // repeated is what the copies of the EFTPS layout show.
    const auto single = [&](const std::string& code, std::int64_t total) {
        const std::string type =
            text::fill_braced(f.at("irs_single_amount_type"), {{"tax_type", code}});
        return fmt::format("TXP*{}*{}*{}01*{}*{}\\", ein9, code, yymm, type, total);
    };
    if (o.kind == "941") {
        const std::string& code = f.at("irs_941_code");
        const std::int64_t total = cents(o.remaining);
        // The parts describe the full amount, so a partly settled payment can't be split by them.
        // Comparing whole cents keeps floating-point noise from counting as a difference.
        if (total != cents(o.amount))
            return single(code, total);
        const std::int64_t ss = cents(part(o, "ss"));
        const std::int64_t medicare = cents(part(o, "medicare"));
        // TXP amounts carry no sign: a period a correction made negative in one part goes as
        // the single total, which EFTPS posts.
        if (ss < 0 || medicare < 0 || total - ss - medicare < 0)
            return single(code, total);
        // The third amount is what is left of the total, so the three always add up to it: 1000.00
        // with 620.00 and 145.00 gives 62000, 14500 and 23500.
        return fmt::format("TXP*{}*{}*{}01*1*{}*2*{}*3*{}\\", ein9, code, yymm, ss, medicare,
                           total - ss - medicare);
    }
    if (o.kind == "940")
        return single(f.at("irs_940_code"), cents(o.remaining));
    // The amount is cents padded to ten digits: 1234.56 becomes 0000123456.
    if (o.agency == "mi")
        return fmt::format("TXP*{}*{}*{}*T*{:010d}\\", mi_taxpayer_id(company),
                           f.at(annual_key(o.period_key) ? "mi_annual_tax_type" : "mi_tax_type"),
                           yymmdd, cents(o.remaining));
    return text::fill_braced(f.at("uia_txp_layout"),
                             {{"ean10", ean10(company)},
                              {"tax_type", f.at("uia_tax_type")},
                              {"date", yymmdd},
                              {"amount", fmt::format("{:010d}", cents(o.remaining))}});
}

Destination destination(const Obligation& o, const std::map<std::string, std::string>& f) {
    Destination d;
    d.agency_name = o.agency_name;
    // The obligation's own name wins, then the table's, then the bare agency code.
    if (d.agency_name.empty()) {
        const auto it = AGENCY_NAMES.find(o.agency);
        d.agency_name = it == AGENCY_NAMES.end() ? o.agency : it->second;
    }
    // City payments keep these fields empty. For the others, a detail missing from the map throws
    // std::out_of_range.
    if (o.kind != "city" && (o.agency == "irs" || o.agency == "mi" || o.agency == "uia")) {
        d.routing = f.at(o.agency + "_ach_routing");
        d.account = f.at(o.agency + "_ach_account");
        d.name = f.at(o.agency + "_ach_name");
    }
    return d;
}

std::string ident_number(const db::Row& company, const Obligation& o) {
    if (o.agency == "irs")
        return digits(db::column_text(company, "ein"));
    if (o.agency == "mi")
        return mi_taxpayer_id(company);
    return ean10(company);
}

// An empty list means no problem was found; an agency outside these three gets no check.
std::vector<std::string> validate_payment(const db::Row& company, const Obligation& o) {
    std::vector<std::string> out;
    if (o.agency == "irs") {
        if (digits(db::column_text(company, "ein")).size() != 9)
            out.push_back("Enter your 9-digit federal EIN in Company Setup.");
    } else if (o.agency == "mi") {
        if (!michigan_id_ok(mi_taxpayer_id(company)))
            out.push_back("Michigan needs your 9-digit FEIN or Treasury account number (Tax "
                          "payments > Payment setup and tax bank accounts).");
    } else if (o.agency == "uia") {
        if (ean10(company).size() != 10)
            out.push_back("Enter your 7-digit UIA employer account number (EAN) in Company Setup.");
    }
    return out;
}

} // namespace tw::taxpay

/*
 * Brings typed company numbers into one stored form each, or a message for the field, and takes
 * limits from the tax table. validate_company_ids rewrites `vals` in place with the help of
 * digits_of and the small character tests, and gathers every problem instead of stopping at the
 * first. Its percent limit is an argument: identity_group gets it from max_uia_rate first, and
 * uia_range_sentence words the refusal from the same figure. sick_rate_warning only advises. The
 * functions that take a connection look up the table for `today` and have a fallback when that
 * lookup finds none.
 */
#include "views/company/checks.hpp"

#include "core/numbers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/log.hpp"
#include "core/text.hpp"
#include "taxes/formulas/rates.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/store.hpp"

namespace tw::views::company_setup {

namespace {

// Plain ASCII ranges, whatever the locale. The bytes of a non-ASCII character are no letter, digit
// or blank, so an EIN typed with a long dash is refused.
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Nothing but digits, white space and hyphens.
bool digits_blanks_hyphens(std::string_view s) {
    for (char c : s)
        if (!is_digit(c) && !is_blank(c) && c != '-')
            return false;
    return true;
}

// A looser test than digits_blanks_hyphens: parentheses, dots and a plus sign pass, as in "(517)
// 555.0100".
bool has_letter(std::string_view s) {
    for (char c : s)
        if (is_letter(c))
            return true;
    return false;
}

// A column absent from `vals` reads as empty text, so validate_company_ids skips it and doesn't
// add it.
std::string text_of(const Vals& vals, const std::string& column) {
    const db::Value* v = find(vals, column);
    return v ? db::value_text(*v) : std::string();
}

} // namespace

std::string digits_of(std::string_view text) {
    std::string out;
    for (char c : text)
        if (is_digit(c))
            out += c;
    return out;
}

// The sign is let through here so that callers can judge the range themselves: "-1" reads as -1,
// not as unreadable text.
std::optional<double> plain_decimal(std::string_view text) {
    return numbers::read_typed(text, {.sign = true});
}

std::vector<Problem> validate_company_ids(Vals& vals, std::optional<double> suta_pct,
                                          double max_rate) {
    // A value that fails its check stays in `vals` as typed, so the caller must look at the
    // returned problems before storing anything.
    std::vector<Problem> errs;

    if (std::string ein = text_of(vals, "ein"); !ein.empty()) {
        const std::string d = digits_of(ein);
        if (d.size() == 9 && digits_blanks_hyphens(ein))
            set(vals, "ein", d.substr(0, 2) + "-" + d.substr(2));
        else
            errs.push_back({"ein", "Federal EIN must be 9 digits, like 38-1234567 (it is on your "
                                   "IRS letter CP 575)."});
    }

    if (std::string zip = text_of(vals, "zip"); !zip.empty()) {
        const std::string d = digits_of(zip);
        // The digits alone decide the form: "48933 1234" has nine and becomes "48933-1234".
        if ((d.size() == 5 || d.size() == 9) && digits_blanks_hyphens(zip))
            set(vals, "zip", d.size() == 5 ? d : d.substr(0, 5) + "-" + d.substr(5));
        else
            errs.push_back({"zip", "ZIP must be 5 digits (48933) or ZIP+4 (48933-1234)."});
    }

    if (std::string phone = text_of(vals, "phone"); !phone.empty()) {
        std::string d = digits_of(phone);
        // Drops the country code: "1-517-555-0100" has 11 digits and ends as "(517) 555-0100".
        // Eleven digits starting otherwise fail the length test below.
        if (d.size() == 11 && d[0] == '1')
            d = d.substr(1);
        if (d.size() == 10 && !has_letter(phone))
            set(vals, "phone", "(" + d.substr(0, 3) + ") " + d.substr(3, 3) + "-" + d.substr(6));
        else
            errs.push_back({"phone", "Phone must be a 10-digit number with area code, like "
                                     "517-555-0100."});
    }

    if (std::string acct = text_of(vals, "mi_withholding_acct"); !acct.empty()) {
        std::string squeezed;
        for (char c : acct)
            if (!is_blank(c) && c != '-')
                squeezed += c;
        squeezed = text::upper(squeezed);
        // Text equal to its own digits holds nothing else, so this is nine digits exactly.
        const bool nine = squeezed.size() == 9 && digits_of(squeezed) == squeezed;
        // Six to ten digits after "TR". The size is tested first, which keeps substr(2) within the
        // text.
        const bool tr = squeezed.size() >= 8 && squeezed.size() <= 12 &&
                        squeezed.compare(0, 2, "TR") == 0 &&
                        digits_of(squeezed.substr(2)) == squeezed.substr(2);
        if (nine)
            set(vals, "mi_withholding_acct", squeezed.substr(0, 2) + "-" + squeezed.substr(2));
        else if (tr)
            set(vals, "mi_withholding_acct", squeezed);
        else
            errs.push_back({"mi_withholding_acct",
                            "Michigan Treasury account must be your 9-digit federal EIN (the "
                            "usual case) or a TR number like TR1234567 from Treasury."});
    }

    if (std::string uia = text_of(vals, "mi_uia_acct"); !uia.empty()) {
        const std::string d = digits_of(uia);
        if ((d.size() == 7 || d.size() == 10) && !has_letter(uia))
            set(vals, "mi_uia_acct", d);
        else
            errs.push_back({"mi_uia_acct", "Michigan UIA employer account must be 10 digits "
                                           "(older notices show 7), as printed on your UIA rate "
                                           "notice."});
    }

    // The table's maximum is a fraction times 100 (0.103 gives 10.299999999999999): the typed
    // rate that equals the printed maximum passes.
    if (suta_pct && (*suta_pct < -1e-9 || *suta_pct > max_rate + 1e-9))
        errs.push_back({"suta_rate_pct", uia_range_sentence(max_rate)});
    return errs;
}

std::string uia_range_sentence(double max_rate) {
    // The g format keeps six significant digits, so 10.299999999999999 prints as 10.3.
    return fmt::format("Michigan unemployment (UIA) rate must be from 0% to {}%. Use the rate on "
                       "your UIA rate notice (new employers: 2.7%).",
                       fmt::format("{:g}", max_rate));
}

std::string sick_rate_warning(const db::Value& rate) {
    if (std::holds_alternative<std::monostate>(rate))
        return "";
    std::optional<double> r;
    nlohmann::ordered_json as_json;
    if (const auto* s = std::get_if<std::string>(&rate)) {
        if (text::strip(*s).empty())
            return "";
        r = plain_decimal(*s);
        // The message formats the rate from the text as typed, while the comparison uses the
        // number read from it.
        as_json = *s;
    } else {
        r = db::value_number(rate);
        as_json = db::value_json(rate);
    }
    // Text that isn't a number gives no warning here. The margin is narrow: 0.0333 still warns,
    // 0.033333333 doesn't.
    if (!r || !std::isfinite(*r) || *r >= ESTA_MIN_RATE - 1e-9)
        return "";
    return fmt::format("Warning: a sick accrual rate of {} (1 hour per {} hours worked) is below "
                       "the Michigan Earned Sick Time Act minimum of 1 hour per 30 hours worked. "
                       "The setting was saved, but Michigan employees must earn at least 1/30.",
                       rates::format_rate(as_json), rates::per_hours(as_json));
}

// When the table lookup fails, this returns before esta_refresh is reached, so `company` is left
// as it came.
std::optional<engine::EstaStatus> esta(db::Connection& conn, db::Row& company, dates::Date today) {
    nlohmann::ordered_json doc;
    try {
        doc = taxtables::table_for_date(conn, dates::iso(today)).data;
    } catch (const taxtables::NoTaxTable&) {
        return std::nullopt; // no table yet: the size can't be figured, the page still opens
    } catch (const taxtables::TaxTableError&) {
        return std::nullopt; // a table without the sick figures: likewise
    }
    return engine::esta_refresh(conn, company, doc, today);
}

double max_uia_rate(db::Connection& conn, dates::Date today) {
    try {
        const auto table = taxtables::table_for_date(conn, dates::iso(today));
        // `doc` and `suta` refer into `table`, which must outlive them.
        const auto& doc = table.data;
        // Each key is tested before it is read, because the const operator[] of the JSON library
        // must not be given a missing key.
        if (!doc.is_object() || !doc.contains("suta") || !doc["suta"].is_object())
            return UIA_MAX_RATE;
        const auto& suta = doc["suta"];
        if (!suta.contains("max_rate"))
            return UIA_MAX_RATE;
        const auto& m = suta["max_rate"];
        std::optional<double> frac;
        if (m.is_number() && !m.is_boolean())
            frac = m.get<double>();
        else if (m.is_string())
            frac = plain_decimal(m.get<std::string>());
        if (!frac || !std::isfinite(*frac))
            return UIA_MAX_RATE;
        // From the table's fraction to the percent that rates are typed in: 0.06 gives 6.
        return *frac * 100.0;
    } catch (const taxtables::NoTaxTable&) {
        return UIA_MAX_RATE;
    } catch (const taxtables::TaxTableError&) {
        return UIA_MAX_RATE;
    }
}

} // namespace tw::views::company_setup

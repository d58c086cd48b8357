/*
 * Puts together the wording for a tax payment from the company row, the obligation and the map of
 * agency details. check_instructions() branches by kind and agency and hands the memo templates to
 * fill(), which takes its values from mi_taxpayer_id(), ean10() and period_words(). Year, month
 * and quarter are cut from period_start by position, so that field has to be YYYY-MM-DD.
 */
#include "output/taxpay/slip.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "taxes/taxpay/deposit_due.hpp"

namespace tw::taxpay {

namespace {

// August gives (8 - 1) / 3 + 1 = 3. Text too short to hold a month counts as January; otherwise
// the month must be 01 to 12, because period_words() uses the result as an index into four
// ordinals.
int quarter_of(const std::string& iso) {
    const int month = iso.size() >= 7 ? std::atoi(iso.substr(5, 2).c_str()) : 1;
    return (month - 1) / 3 + 1;
}

std::string year_of(const std::string& iso) {
    return iso.substr(0, 4);
}

// at() throws std::out_of_range when the details lack the key, so a missing payee or address stops
// the work instead of printing as blank. The reference points into the map and lives only as long
// as it does.
const std::string& fact(const std::map<std::string, std::string>& f, const char* key) {
    return f.at(key);
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower() is undefined for the negative values a
    // plain char can hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

std::string ean10(const db::Row& company) {
    std::string d = digits(db::column_text(company, "mi_uia_acct"));
    // Separators are gone before the count, so "123-4567" has seven digits and becomes
    // "1234567000".
    if (d.size() == 7)
        d += "000";
    return d;
}

std::string mi_taxpayer_id(const db::Row& company) {
    std::string typed = text::strip(db::column_text(company, "taxpay_mi_taxpayer_id"));
    // A typed id keeps its inner punctuation; only the EIN used in its place is reduced to digits.
    if (!typed.empty())
        return typed;
    return digits(db::column_text(company, "ein"));
}

std::string period_words(const Obligation& o) {
    static constexpr std::array<const char*, 4> ORDINAL = {"1st", "2nd", "3rd", "4th"};
    const int q = quarter_of(o.period_start);
    const std::string year = year_of(o.period_start);
    if (o.kind == "941")
        return fmt::format("{} Quarter {}", ORDINAL[std::size_t(q - 1)], year);
    // The quarter test has to precede the month test below, since "2026-Q1" has a single hyphen
    // just like "2026-03".
    if (o.kind == "uia" || (o.kind == "mi_wh" && o.period_key.find('Q') != std::string::npos))
        return fmt::format("Q{} {}", q, year);
    // Exactly one hyphen marks a month key. Keys such as "2026-03-06" or "2026-03-nd" have two and
    // get the plain year.
    if (o.kind == "mi_wh" && std::count(o.period_key.begin(), o.period_key.end(), '-') == 1 &&
        o.period_start.size() >= 7)
        return o.period_start.substr(5, 2) + "-" + year;
    return year;
}

std::string fill(std::string_view tmpl, const db::Row& company, const Obligation* o,
                 const TaxBank* bank) {
    if (tmpl.empty())
        return "";
    const std::string ein = db::column_text(company, "ein");
    std::string mi_acct = mi_taxpayer_id(company);
    // The withholding account steps in only when there is neither a typed id nor a digit in the
    // EIN.
    if (mi_acct.empty())
        mi_acct = db::column_text(company, "mi_withholding_acct");
    // Without an obligation or a bank, their placeholders are replaced by nothing rather than left
    // in the text. The transparent comparator lets the map be searched with a string_view.
    const std::map<std::string, std::string, std::less<>> names = {
        {"ein", ein},
        {"ein9", digits(ein)},
        {"mi_acct", mi_acct},
        {"uia_acct", db::column_text(company, "mi_uia_acct")},
        {"ean10", ean10(company)},
        {"period", o ? period_words(*o) : std::string()},
        {"year", o ? year_of(o->period_start) : std::string()},
        {"bank_company_id", bank ? bank->ach_company_id : std::string()},
    };
    return text::fill_braced(tmpl, names);
}

// Each branch returns its own finished record, and whatever is neither a city, the IRS nor
// Michigan ends in the UIA lines at the bottom. Entries of f are read only in the branch that
// needs them.
CheckInstructions check_instructions(const db::Row& company, const Obligation& o,
                                     const std::map<std::string, std::string>& f) {
    CheckInstructions c;
    if (o.kind == "city") {
        const std::string label = o.period_label;
        const bool detroit = lower(label).ends_with("detroit");
        // The city is what follows the last " - " of the label: "March 2026 - Lansing" gives
        // "Lansing". A label without that separator is used whole.
        const std::size_t dash = label.rfind(" - ");
        const std::string city = dash == std::string::npos ? label : label.substr(dash + 3);
        c.payee = detroit ? "State of Michigan - City of Detroit" : "City of " + city;
        c.memo = "City income tax withheld, " + label;
        c.voucher = detroit ? "Form 5323 (City of Detroit monthly withholding return)"
                            : "The city's own withholding return or voucher";
        c.address =
            detroit ? "See Form 5323 for the mailing address" : "See the city's instructions";
        c.deadline = "Due " + o.due_date + ".";
        if (detroit)
            c.warning = "Detroit asks for electronic payment of monthly withholding (Form 5469).";
        return c;
    }
    if (o.agency == "irs") {
        const std::string form = o.kind == "941" ? "941" : "940";
        c.payee = fact(f, "irs_check_payee");
        c.memo = fill(fact(f, form == "941" ? "irs_941_memo" : "irs_940_memo"), company, &o);
        c.voucher = fact(f, form == "941" ? "irs_941_voucher" : "irs_940_voucher");
        c.address = fact(f, form == "941" ? "irs_941_address" : "irs_940_address");
        if (o.pay_with_return) {
            // Paid with the return: the obligation's date is the return's.
            c.deadline =
                fmt::format("Mail with Form {} by its due date, {} (postmark).", form, o.due_date);
        } else {
            // A deposit is due on its own date, weeks before the return it is reported on.
            const auto extra = f.find("extra_holidays");
            // Extra holidays are optional, so they are looked up with find() and not fact();
            // without them the due dates are worked out from an empty list.
            const std::string_view closed =
                extra == f.end() ? std::string_view() : std::string_view(extra->second);
            // If the period start can't be read, only the sentence about the return's due date is
            // left out; the deposit's own deadline still appears.
            const auto start = dates::read_date(o.period_start);
            std::string filed;
            if (start && form == "941")
                filed =
                    fmt::format(" Form 941 for {} is due {}: that date is the return's, not "
                                "this deposit's.",
                                period_words(o), dates::iso(taxes::form_941_due(*start, closed)));
            else if (start)
                filed = fmt::format(" Form 940 for {} is due {}: that date is the return's, not "
                                    "this deposit's.",
                                    year_of(o.period_start),
                                    dates::iso(taxes::form_940_due(
                                        int(std::chrono::year_month_day{*start}.year()), closed)));
            c.deadline = fmt::format("This deposit is due {}.{}", o.due_date, filed);
        }
        // Payee, memo and address are filled in even for a deposit, so callers must look at
        // allowed before offering a check.
        c.allowed = o.pay_with_return;
        if (!o.pay_with_return)
            c.warning = "Federal tax DEPOSITS must be made electronically (EFTPS, Direct Pay or "
                        "ACH credit). A check is only for an amount you may pay with the return "
                        "(under $2,500 for the quarter).";
        return c;
    }
    if (o.agency == "mi") {
        // A key of digits alone, such as "2026", is the annual return; "2026-03" loses its hyphen
        // in digits() and no longer equals itself. The test for empty is needed because an empty
        // key would also compare equal.
        const bool annual = !o.period_key.empty() && digits(o.period_key) == o.period_key;
        c.payee = fact(f, "mi_check_payee");
        c.memo = fill(fact(f, annual ? "mi_annual_memo" : "mi_memo"), company, &o);
        c.voucher = annual ? std::string("Form 5081 annual return")
                           : fact(f, "mi_voucher") + " - or send it with your Form 5080 return";
        c.address = fact(f, annual ? "mi_annual_address" : "mi_voucher_address");
        // Set for annual payments as well, where address_alt stays without a value; the flag and
        // the address are therefore two separate questions.
        c.has_address_alt = true;
        if (!annual)
            c.address_alt = fact(f, "mi_return_address");
        c.deadline = "Postmarked by " + o.due_date + ".";
        return c;
    }
    c.payee = fact(f, "uia_check_payee");
    c.memo = fill(fact(f, "uia_memo"), company, &o);
    c.voucher = fact(f, "uia_voucher");
    c.address = fact(f, "uia_address");
    c.deadline = "UIA must RECEIVE it by " + o.due_date + ".";
    return c;
}

} // namespace tw::taxpay

/*
 * Turns one installment of an owner's estimate into a title and the text for paying it online or
 * by check. The amount is checked first, then the title is set, and then the first case that fits
 * returns: paid in full, past the return's due date, federal, Michigan, and last the city. The
 * order matters, because the first two cases override the agency's own instructions. Nothing is
 * stored or looked up; the result depends on the arguments alone.
 */
#include "output/owners/how_to_pay.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/money.hpp"
#include "core/text.hpp"

namespace tw::selfemp {
namespace {

// The city's name: the estimate's city record, else the profile's, else `fallback`.
std::string city_word(const Owner& owner, const CityEstimate* city, std::string_view fallback) {
    // A city record with an empty name falls through to the profile, just as a null pointer does,
    // so a title never starts with a blank.
    if (city && !city->name.empty())
        return city->name;
    if (!owner.city_name.empty())
        return owner.city_name;
    return std::string(fallback);
}

// Any code other than "irs" or "mi" is taken as a city, so a mistyped code gets a city title and
// not an error.
std::string general_title(std::string_view agency, const Owner& owner, int year, int quarter,
                          const CityEstimate* city) {
    if (agency == "irs")
        return fmt::format("Federal estimated tax (Form 1040-ES), {} payment {}", year, quarter);
    if (agency == "mi")
        return fmt::format("Michigan estimated income tax (MI-1040ES), {} payment {}", year,
                           quarter);
    return fmt::format("{} estimated income tax, {} payment {}", city_word(owner, city, "City"),
                       year, quarter);
}

// The result is set in the middle of a sentence, after "with" and before a comma, so it has to
// stay a noun phrase without a closing period.
std::string return_phrase(std::string_view agency, int year) {
    if (agency == "irs")
        return fmt::format("your {} Form 1040 (any underpayment penalty is figured on Form 2210)",
                           year);
    if (agency == "mi")
        return fmt::format(
            "your {} MI-1040 (Michigan figures any penalty and interest on Form MI-2210)", year);
    return fmt::format("your {} city income tax return (the city figures any penalty and interest)",
                       year);
}

} // namespace

// A null `city` is allowed, and without `today` the past-due case is skipped. An amount that is
// not finite throws even when the installment is paid in full, since that check comes first.
PayInstructions how_to_pay(std::string_view agency, const Owner& owner, int year, int quarter,
                           double amount, const CityEstimate* city, bool paid_in_full,
                           std::optional<dates::Date> today) {
    // "$nan" is no amount to pay.
    if (!std::isfinite(amount))
        throw std::invalid_argument("The amount of the installment is not a number.");
    // The texts add "'s" to this, so an owner without a name reads as "the owner's SSN".
    const std::string name = owner.owner_name.empty() ? "the owner" : owner.owner_name;
    const std::string amount_due = money::dollars(amount);
    PayInstructions out;
    // The paid and past-due results keep this title. Only the city case at the end builds it
    // again, to say "your city" and not "City" when no name is known.
    out.title = general_title(agency, owner, year, quarter, city);

    // A paid installment is never late.
    if (paid_in_full) {
        // `online` is not filled here or in the past-due case, so the message in `check` has to
        // stand on its own.
        out.check = {"Nothing is due for this payment: it is paid in full."};
        return out;
    }
    // After April 15 of the next year (fixed, not moved for weekends) the return takes it.
    const dates::Date return_due{std::chrono::year{year + 1} / std::chrono::April / 15};
    // For 2026 the limit is April 15, 2027: on that day the usual instructions still apply, and
    // from April 16 the return's do.
    if (today && *today > return_due) {
        out.check = {fmt::format(
            "The {} estimated-tax payments are past. Pay what is still due, {}, with {}, or as a "
            "payment on that return's balance due; estimated-tax vouchers are no longer used for "
            "it.",
            year, amount_due, return_phrase(agency, year))};
        return out;
    }

    if (agency == "irs") {
        // The year shown is the tax year and not the year of payment: a fourth installment for
        // 2026 paid in January 2027 still has to name 2026, or it could be credited to the wrong
        // year.
        out.online = {
            fmt::format("IRS Direct Pay (free, from a checking or savings account): {} > Direct "
                        "Pay. Choose 'Estimated Tax', 'Form 1040-ES' and tax year {}. Save the "
                        "confirmation number.",
                        IRS_PAYMENTS_URL, year),
            fmt::format("EFTPS (free, enroll first; the PIN comes by mail): {} or 800-555-4477.",
                        EFTPS_URL),
            "Your IRS Online Account, or a debit/credit card (the card processor charges a fee).",
        };
        // The installment's number doubles as the voucher's number, so `quarter` 3 asks for
        // payment voucher 3.
        out.check = {
            "Make the check payable to \"United States Treasury\".",
            fmt::format("Write {}'s SSN (the first SSN shown on a joint return) and \"{} Form "
                        "1040-ES\" on the check.",
                        name, year),
            fmt::format("Fill in payment voucher {} from the {} Form 1040-ES ({}) with the "
                        "amount, {}.",
                        quarter, year, IRS_1040ES_URL, amount_due),
            "Enclose the check with the voucher - don't staple or attach them. Don't send cash.",
            "Mail to (Michigan residents): Internal Revenue Service, P.O. Box 1300, Charlotte, NC "
            "28201-1300. If you live outside Michigan, use the address for your state in the Form "
            "1040-ES instructions.",
        };
        return out;
    }
    if (agency == "mi") {
        out.online = {fmt::format("Michigan e-payment: {} > e-Payments (from a bank account or "
                                  "with a card; the card processor charges a fee).",
                                  MI_INCOME_TAX_URL)};
        out.check = {
            "Make the check payable to \"State of Michigan\".",
            fmt::format("Write the last four digits of {}'s SSN and \"{} MI-1040ES\" on the check.",
                        name, year),
            fmt::format("Use the MI-1040ES voucher for payment {} ({} > forms), amount {}.",
                        quarter, MI_TAXES_URL, amount_due),
            "Mail to: Michigan Department of Treasury, P.O. Box 30774, Lansing, MI 48909.",
        };
        return out;
    }
    // Every other code is the city's.
    out.title = fmt::format("{} estimated income tax, {} payment {}",
                            city_word(owner, city, "your city"), year, quarter);
    out.online = {"Use the city income tax office's online payment page, if it has one."};
    // Every city comes through here, so the text names no payee or address and refers to the
    // voucher for both.
    out.check = {
        "Use the city's own estimated-tax voucher (for example Detroit D-1040ES, Grand Rapids "
        "GR-1040ES). Make the check payable as the voucher says, and write the SSN and tax year "
        "on it.",
        fmt::format("Mail it to the address on the voucher. Amount: {}.", amount_due),
    };
    return out;
}

} // namespace tw::selfemp

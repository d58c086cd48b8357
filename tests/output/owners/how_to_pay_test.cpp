// How to pay an installment: every line of the IRS, Michigan and city instructions with the
// owner's name, the year, the payment number and the amount filled in; a paid installment and
// one past the return's due date get one line instead, the paid one first.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/owners/how_to_pay.hpp"

namespace tw::selfemp {
namespace {

using Lines = std::vector<std::string>;

// Builds the profile the tests share, filling in the name, year and city that the expected lines
// mention. It returns by value, so a test can clear a field of its own copy without disturbing
// another test.
Owner robin() {
    Owner o;
    o.owner_name = "Robin Hale";
    o.tax_year = 2026;
    o.city_name = "Grand Rapids";
    return o;
}

// The whole wording of the paid line. The paid test compares it with the entire check list, so a
// second line beside it would fail.
const std::string PAID = "Nothing is due for this payment: it is paid in full.";

TEST(HowToPay, TheIrsInstallmentOfTheWorkedOwner) {
    // The arguments are the agency code, the owner, the year, the payment number and the amount.
    // The city record, the paid flag and today's date are left at their defaults, which gives the
    // ordinary unpaid instructions.
    const PayInstructions p = how_to_pay("irs", robin(), 2026, 2, 1750);
    EXPECT_EQ(p.title, "Federal estimated tax (Form 1040-ES), 2026 payment 2");
    // Neighbouring literals without a comma between them join into one string, so a comma here
    // marks the start of a new instruction line. The outer parentheses keep the macro from taking
    // those commas as separators of its own arguments.
    EXPECT_EQ(p.online,
              (Lines{"IRS Direct Pay (free, from a checking or savings account): "
                     "https://www.irs.gov/payments > Direct Pay. Choose 'Estimated Tax', 'Form "
                     "1040-ES' and tax year 2026. Save the confirmation number.",
                     "EFTPS (free, enroll first; the PIN comes by mail): https://www.eftps.gov or "
                     "800-555-4477.",
                     "Your IRS Online Account, or a debit/credit card (the card processor "
                     "charges a fee)."}));
    // The order is compared as well as the wording. The payment number 2 shows up in the voucher
    // line, and the amount 1750 is written with a thousands comma and two places, $1,750.00.
    EXPECT_EQ(p.check,
              (Lines{"Make the check payable to \"United States Treasury\".",
                     "Write Robin Hale's SSN (the first SSN shown on a joint return) and \"2026 "
                     "Form 1040-ES\" on the check.",
                     "Fill in payment voucher 2 from the 2026 Form 1040-ES "
                     "(https://www.irs.gov/forms-pubs/about-form-1040-es) with the amount, "
                     "$1,750.00.",
                     "Enclose the check with the voucher - don't staple or attach them. Don't "
                     "send cash.",
                     "Mail to (Michigan residents): Internal Revenue Service, P.O. Box 1300, "
                     "Charlotte, NC 28201-1300. If you live outside Michigan, use the address for "
                     "your state in the Form 1040-ES instructions."}));

    // Without a name, "the owner"; an amount of 0 is $0.00.
    Owner nameless = robin();
    // Only this copy loses its name; the year stays 2026, so the name is the one thing that can
    // change the SSN line checked below.
    nameless.owner_name.clear();
    const PayInstructions q = how_to_pay("irs", nameless, 2026, 1, 0);
    EXPECT_EQ(q.check.at(1), "Write the owner's SSN (the first SSN shown on a joint return) and "
                             "\"2026 Form 1040-ES\" on the check.");
    // Just the tail is compared, since the voucher number in front is not the point here. The
    // streamed text shows the whole line if the check fails.
    EXPECT_TRUE(q.check.at(2).ends_with("with the amount, $0.00.")) << q.check.at(2);
    // NaN can't be written as dollars and cents, so the call has to throw std::invalid_argument
    // instead of putting it into the voucher line.
    EXPECT_THROW(how_to_pay("irs", nameless, 2026, 1, std::nan("")), std::invalid_argument);
}

TEST(HowToPay, APaidInstallmentGetsOneLineEvenAfterTheReturnIsDue) {
    for (const auto& today :
         {std::optional<dates::Date>{}, std::optional{dates::parse_date("2027-04-16")}}) {
        // The paid flag is what decides, not the amount: the test above also passes an amount of
        // 0, but without the flag, and gets the full instructions. With the flag set, the late
        // date of the second round changes nothing.
        const PayInstructions p = how_to_pay("irs", robin(), 2026, 2, 0, nullptr, true, today);
        EXPECT_EQ(p.title, "Federal estimated tax (Form 1040-ES), 2026 payment 2");
        EXPECT_TRUE(p.online.empty());
        EXPECT_EQ(p.check, Lines{PAID});
    }
}

TEST(HowToPay, MichiganBeforeAndAfterTheReturnIsDue) {
    const std::string title = "Michigan estimated income tax (MI-1040ES), 2026 payment 4";
    PayInstructions p =
        how_to_pay("mi", robin(), 2026, 4, 1234.5, nullptr, false, dates::parse_date("2027-04-16"));
    EXPECT_EQ(p.title, title);
    // The late notice replaces both lists: nothing is offered online and the check list shrinks to
    // one line. April 16, 2027 is the first late day for 2026, as April 15 still gives the
    // ordinary instructions below.
    EXPECT_TRUE(p.online.empty());
    EXPECT_EQ(p.check,
              Lines{"The 2026 estimated-tax payments are past. Pay what is still due, $1,234.50, "
                    "with your 2026 MI-1040 (Michigan figures any penalty and interest on Form "
                    "MI-2210), or as a payment on that return's balance due; estimated-tax "
                    "vouchers are no longer used for it."});

    // On April 15 itself, and with no day at all, the ordinary instructions.
    for (const auto& today :
         {std::optional{dates::parse_date("2027-04-15")}, std::optional<dates::Date>{}}) {
        // The end of the range is pinned from both sides: the 15th belongs to the ordinary
        // instructions, and an empty optional means the late check doesn't apply.
        p = how_to_pay("mi", robin(), 2026, 4, 1234.5, nullptr, false, today);
        EXPECT_EQ(p.title, title);
        EXPECT_EQ(p.online,
                  Lines{"Michigan e-payment: https://www.michigan.gov/taxes/iit > e-Payments (from "
                        "a bank account or with a card; the card processor charges a fee)."});
        EXPECT_EQ(p.check,
                  (Lines{"Make the check payable to \"State of Michigan\".",
                         "Write the last four digits of Robin Hale's SSN and \"2026 MI-1040ES\" "
                         "on the check.",
                         "Use the MI-1040ES voucher for payment 4 (https://www.michigan.gov/taxes "
                         "> forms), amount $1,234.50.",
                         "Mail to: Michigan Department of Treasury, P.O. Box 30774, Lansing, MI "
                         "48909."}));
    }

    // The late line of the IRS and of a city name their own returns.
    EXPECT_TRUE(
        how_to_pay("irs", robin(), 2026, 3, 10, nullptr, false, dates::parse_date("2027-05-01"))
            .check.at(0)
            .find("with your 2026 Form 1040 (any underpayment penalty is figured on Form "
                  "2210), or") != std::string::npos);
    // Only the stretch that names the return is searched for, because the rest of the late line is
    // compared in full for Michigan above. find gives npos when the text isn't there.
    EXPECT_TRUE(
        how_to_pay("city", robin(), 2026, 3, 10, nullptr, false, dates::parse_date("2027-05-01"))
            .check.at(0)
            .find("with your 2026 city income tax return (the city figures any penalty "
                  "and interest), or") != std::string::npos);
}

TEST(HowToPay, TheCityAndItsNames) {
    CityEstimate city;
    city.name = "Detroit";
    // A city record takes precedence over the profile: robin() lives in Grand Rapids, yet the
    // title says Detroit, the name held by the record.
    PayInstructions p = how_to_pay("city", robin(), 2026, 1, 344.25, &city);
    EXPECT_EQ(p.title, "Detroit estimated income tax, 2026 payment 1");
    EXPECT_EQ(p.online, Lines{"Use the city income tax office's online payment page, if it has "
                              "one."});
    EXPECT_EQ(p.check,
              (Lines{"Use the city's own estimated-tax voucher (for example Detroit D-1040ES, "
                     "Grand Rapids GR-1040ES). Make the check payable as the voucher says, and "
                     "write the SSN and tax year on it.",
                     "Mail it to the address on the voucher. Amount: $344.25."}));
    // The profile's city without a record.
    EXPECT_EQ(how_to_pay("city", robin(), 2026, 1, 1).title,
              "Grand Rapids estimated income tax, 2026 payment 1");

    // Neither: "your city" in the instructions, "City" on the paid and late titles.
    Owner no_city = robin();
    // With no record passed and no city in the profile, no name is left to use, so the title falls
    // back to a general word.
    no_city.city_name.clear();
    EXPECT_EQ(how_to_pay("city", no_city, 2026, 1, 1).title,
              "your city estimated income tax, 2026 payment 1");
    // The paid and late titles start with a capital "City", while the ordinary title keeps "your
    // city" in small letters even at its start.
    EXPECT_EQ(how_to_pay("city", no_city, 2026, 1, 1, nullptr, true).title,
              "City estimated income tax, 2026 payment 1");
    EXPECT_EQ(
        how_to_pay("city", no_city, 2026, 1, 1, nullptr, false, dates::parse_date("2027-04-16"))
            .title,
        "City estimated income tax, 2026 payment 1");

    // Any other code is the city's.
    p = how_to_pay("county", robin(), 2026, 2, 5);
    // A code that isn't "irs" or "mi" is not refused but gets the city's title and lines, so a
    // mistyped code won't show up as an error.
    EXPECT_EQ(p.title, "Grand Rapids estimated income tax, 2026 payment 2");
    EXPECT_EQ(p.check.at(1), "Mail it to the address on the voucher. Amount: $5.00.");
}

} // namespace
} // namespace tw::selfemp

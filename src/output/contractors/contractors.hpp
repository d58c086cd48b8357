// The people and businesses a company pays for work who are not its employees, and what it pays
// them: the contractor record (its TIN sealed at rest, opened when read), adding or changing one
// from the contractor form with every check answered at once, the payment form, a year's
// payments, and a TIN written with dashes or masked for a page.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tw::contractors {

// One choice of a form's list: the stored code and the words the form shows.
struct Choice {
    std::string_view code;
    std::string_view label;
};

// Whether a Form 1099-NEC is due at all depends on the kind: a corporation gets none, an
// attorney or law firm gets one even when it is a corporation.
inline constexpr std::array<Choice, 4> KINDS = {{
    {"individual", "A person, sole proprietor or single-member LLC"},
    {"partnership", "A partnership (or an LLC taxed as one)"},
    {"corporation", "A C or S corporation (or an LLC taxed as one)"},
    {"attorney", "An attorney or law firm (legal services)"},
}};

inline constexpr std::array<Choice, 2> TIN_TYPES = {{
    {"SSN", "Social Security number"},
    {"EIN", "Employer ID number (EIN)"},
}};

// Card and payment-app payments are reported by the card company or app on Form 1099-K, so the
// 1099-NEC leaves them out.
inline constexpr std::array<Choice, 4> METHODS = {{
    {"check", "Check"},
    {"bank", "Bank transfer or direct deposit"},
    {"cash", "Cash"},
    {"card", "Credit or debit card, PayPal or a payment app (not on the 1099-NEC)"},
}};

// Whether `code` is one of the list's codes.
template <std::size_t N> bool is_code(const std::array<Choice, N>& list, std::string_view code) {
    for (const auto& c : list)
        if (c.code == code)
            return true;
    return false;
}

// The check messages of the contractor form, in the order they are given.
inline constexpr std::string_view NEED_NAME =
    "Type the contractor's name (a person's name, or the business name).";
inline constexpr std::string_view BAD_TIN =
    "The SSN or EIN has 9 digits (like 123-45-6789 or 12-3456789).";
inline constexpr std::string_view BAD_ZIP = "The ZIP code is 5 digits, or 9 like 48933-1234.";
// How a refusal of the W-9 date box names it ("The W-9 date must be a date written ...").
inline constexpr std::string_view W9_DATE_LABEL = "The W-9 date";

// The check messages of the payment form, in the order they are given.
inline constexpr std::string_view NEED_CONTRACTOR = "Choose the contractor who was paid.";
inline constexpr std::string_view NEED_PAY_DATE = "Type the date it was paid.";
// How every other refusal of the pay date box names it: a payment's date falls in the years the
// contractors' year pages list (dates::LISTED_YEARS), or no page would show it.
inline constexpr std::string_view PAY_DATE_LABEL = "The date paid";
inline constexpr std::string_view NEED_AMOUNT = "Type the amount paid (more than $0).";
// How every other refusal of the amount box names it ("The amount paid must be ...").
inline constexpr std::string_view AMOUNT_LABEL = "The amount paid";
// An amount with more than two places after the point ("2.675"): refused, never rounded.
const std::string& AMOUNT_CENTS();

// The longest texts kept, in characters.
inline constexpr std::size_t NAME_CHARS = 80;
inline constexpr std::size_t CHECK_NUMBER_CHARS = 20;
inline constexpr std::size_t MEMO_CHARS = 120;
// An amount paid is more than 0 and less than this, in dollars.
inline constexpr double AMOUNT_LIMIT = 100'000'000.0;

// One contractor as stored, the TIN opened (its 9 digits, or empty when none is known).
struct Contractor {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::string name, business_name;
    std::string kind = "individual";
    std::string tin_type = "SSN";
    std::string tin;       // full digits: for the agency's copy of a form, never for a page
    std::string tin_last4; // kept plain: for the masked display and whether a TIN is on file
    std::string address, city;
    std::string state = "MI";
    std::string zip, email, w9_date, note;
    bool active = true;
    std::string created_at;
};

// What a page may show of a contractor: the TIN only masked.
struct ContractorView {
    std::int64_t id = 0;
    std::string name, business_name, kind, tin_type;
    std::string masked_tin;
    bool has_tin = false;
    std::string address, city, state, zip, email, w9_date, note;
    bool active = true;
};

// One payment to a contractor, with the contractor's names.
struct Payment {
    std::int64_t id = 0;
    std::int64_t company_id = 0;
    std::int64_t contractor_id = 0;
    std::string pay_date; // YYYY-MM-DD
    double amount = 0.0;  // dollars, whole cents
    std::string method = "check";
    std::string check_number, memo;
    double fed_withheld = 0.0;
    std::string created_at;
    std::string name, business_name;
    // It repeats a payment recorded a moment before it (REPEAT_MINUTES) with the same contractor,
    // date, amount and check number: two windows recording one payment, or two real payments
    // that look alike. Both are kept; the page says so beside this one.
    bool repeat = false;
};

// How close together two alike payments are recorded for the later to be called a repeat.
inline constexpr int REPEAT_MINUTES = 10;

// A posted form: field name to typed text; a missing field reads as empty.
using Form = std::map<std::string, std::string>;

// The outcome of saving the contractor form: the contractor's id (the id passed in when
// refused, the new row's when one was added) and every check that failed, in order; nothing
// was written when `errors` is not empty.
struct Saved {
    std::optional<std::int64_t> id;
    std::vector<std::string> errors;
    // The new-contractor form's one-time token (`form_token`) had already added it: nothing more.
    bool again = false;
};

// A contractor of a `contractors` row as read through the connection (the TIN opened).
Contractor from_row(const db::Row& r);

// The company's contractor with that id; nothing when the company has none with it.
std::optional<Contractor> get(db::Connection& conn, std::int64_t company_id, std::int64_t cid);

// Adds a contractor (no `cid`, 0, or an id that names none of the company's) or changes one from
// the contractor form, and commits. A blank TIN on an existing contractor keeps the stored one.
// The TIN is sealed with the data key; with no key in memory the save is refused rather than the
// TIN being stored in the clear. Writes no change-history row: the page does after a save.
Saved save(db::Connection& conn, std::int64_t company_id, const Form& form,
           std::optional<std::int64_t> cid = std::nullopt);

// What a posted payment form did: every failed check in order (nothing stored), or stored now,
// or `again`: its one-time token (`form_token`) had already recorded it, and nothing more is.
struct PaymentAdded {
    std::vector<std::string> errors;
    bool again = false;
    // The stored payment repeats one recorded a moment ago (Payment::repeat).
    bool repeat = false;
    std::int64_t id = 0; // the stored payment's, when one was stored
};

// Records one payment from the payment form and commits, once per form token.
PaymentAdded record_payment(db::Connection& conn, std::int64_t company_id, const Form& form);

// record_payment's failed checks alone: empty when the payment is stored.
std::vector<std::string> add_payment(db::Connection& conn, std::int64_t company_id,
                                     const Form& form);

// The company's payments dated in the calendar year, only the contractor's when `cid` is given
// (and not 0): latest pay date first, and of one date the one added last first.
std::vector<Payment> payments(db::Connection& conn, std::int64_t company_id, int year,
                              std::optional<std::int64_t> cid = std::nullopt);

// The TIN with dashes (12-3456789 for an EIN, 123-45-6789 otherwise); the text as given when it
// doesn't hold exactly 9 digits.
std::string fmt_tin(std::string_view tin_type, std::string_view tin);

// The TIN masked down to its last 4 digits ("????" when none is known).
std::string masked_tin(std::string_view tin_type, std::string_view last4);

// The view record of a contractor for a page.
ContractorView view(const Contractor& c);

} // namespace tw::contractors

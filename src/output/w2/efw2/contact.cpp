/*
 * Checks the contact e-mail and the Employer Signature PIN before they go into the electronic
 * file. The e-mail check runs a chain of tests and returns the sentence of the first that fails,
 * with later tests relying on what earlier ones established. The PIN check tests the shape first
 * and then compares the last digit with the computed Luhn digit. No state is kept between calls.
 */
#include "output/w2/efw2/contact.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.hpp"

namespace tw::w2forms {
namespace {

// Plain ASCII ranges are compared, so accented letters fail whatever the locale. The period is
// accepted here because its placement is tested separately.
bool local_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("~!#$%^&*_+{}|?'-=/`.").find(c) != std::string_view::npos;
}
bool domain_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}
bool only(std::string_view s, bool (*ok)(char)) {
    return std::all_of(s.begin(), s.end(), ok);
}

} // namespace

// The order of the tests matters: exactly one @ makes the split below valid, and non-empty halves
// make the front() and back() calls valid.
std::string email_problem(std::string_view email) {
    const std::string e(email);
    const std::string q = text::quoted(e);
    // Spaces are stripped just to see whether anything was typed. The address itself stays as
    // given, so a leading space is reported further down.
    if (text::strip_spaces(e).empty())
        return "The contact email is required: SSA writes to it about the file.";
    if (const std::size_t n = text::length(e); n > 40)
        return fmt::format("The contact email {} has {} characters; SSA's field holds 40. Use a "
                           "shorter address.",
                           q, n);
    if (e.find_first_of(" \t") != std::string::npos)
        return fmt::format("The contact email {} has a space in it.", q);
    if (std::count(e.begin(), e.end(), '@') != 1)
        return fmt::format("The contact email {} must have exactly one @.", q);
    const std::size_t at = e.find('@');
    const std::string_view local = std::string_view(e).substr(0, at);
    const std::string_view domain = std::string_view(e).substr(at + 1);
    if (local.empty() || domain.empty())
        return fmt::format("The contact email {} can't start or end with @.", q);
    if (e.front() == '.' || e.back() == '.')
        return fmt::format("The contact email {} can't start or end with a period.", q);
    if (e.find("..") != std::string::npos)
        return fmt::format("The contact email {} has two periods in a row.", q);
    if (local.back() == '.' || domain.front() == '.')
        return fmt::format("The contact email {} has a period next to the @.", q);
    if (!only(local, local_char))
        return fmt::format("The contact email {} has a character SSA doesn't accept before the @ "
                           "(letters, digits and ~!#$%^&*_+{{}}|?'-=/` only).",
                           q);
    if (!only(domain, domain_char))
        return fmt::format("The contact email {} may have only letters, digits, hyphens and "
                           "periods after the @.",
                           q);
    // A hyphen at the very end isn't caught here. It stays in the last label, "com-" for instance,
    // which then fails the top-level domain lookup.
    if (domain.front() == '-' || domain.find("-.") != std::string_view::npos ||
        domain.find(".-") != std::string_view::npos)
        return fmt::format("The contact email {} has a hyphen next to the @ or a period.", q);
    // The last label is lowered before the lookup, so "mail.example.COM" is searched as "com". The
    // binary search needs the list sorted and in lower case.
    const std::size_t dot = domain.rfind('.');
    const std::string tld =
        dot == std::string_view::npos ? std::string() : text::lower(domain.substr(dot + 1));
    const auto& tlds = iana_tlds();
    if (dot == std::string_view::npos || !std::binary_search(tlds.begin(), tlds.end(), tld))
        return fmt::format("The contact email {} doesn't end in a real top-level domain (such as "
                           ".com, .org, .net or .us).",
                           q);
    return "";
}

// Works from the right, doubling every other digit and taking 9 off a result above 9. For "123456"
// the terms are 3, 5, 8, 3, 4 and 1, which sum to 24 and give check digit 6. The input must be
// digits, as nothing here tests it.
int luhn_digit(std::string_view digits) {
    int sum = 0;
    bool twice = true; // the digit next to the check digit is doubled
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
    return (10 - sum % 10) % 10;
}

// The length is tested first, which keeps the fixed positions below in range. The digit tests must
// come before luhn_digit, which subtracts '0' from whatever it gets.
bool signature_pin_ok(std::string_view pin) {
    if (pin.size() != 10 || pin.substr(0, 2) != "S-" || pin[8] != '-')
        return false;
    for (std::size_t i = 2; i < 8; ++i)
        if (pin[i] < '0' || pin[i] > '9')
            return false;
    if (pin[9] < '0' || pin[9] > '9')
        return false;
    return luhn_digit(pin.substr(2, 6)) == pin[9] - '0';
}

} // namespace tw::w2forms

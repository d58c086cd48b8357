#include "core/cents.hpp"

#include <cmath>
#include <functional>

#include "core/comma_rule.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/read_probe.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"

namespace tw::cents {

bool whole_cents(double x) {
    if (!std::isfinite(x))
        return false;
    const std::string t = numbers::shortest_text(x);
    // The shortest text is plain digits and a point, or a number with an exponent.
    if (t.find_first_of("eE") != std::string::npos) {
        bool negative = false;
        std::string digits;
        long exp = 0;
        if (!numbers::split_decimal(t, negative, digits, exp))
            return false;
        return exp >= -2 || digits.find_first_not_of('0') == std::string::npos;
    }
    const auto dot = t.find('.');
    return dot == std::string::npos || t.size() - dot - 1 <= 2;
}

std::optional<double> file_cents(double x) {
    if (whole_cents(x))
        return x;
    if (!std::isfinite(x) || std::fabs(x) >= 1e13)
        return std::nullopt;
    // The nearest cent, on the exact decimal value; then how far the number is from it.
    const double cent = rounding::exact(2, {x}) + 0.0;
    const double ulp = std::nextafter(std::fabs(cent), HUGE_VAL) - std::fabs(cent);
    if (!whole_cents(cent) || std::fabs(x - cent) > 16 * ulp)
        return std::nullopt;
    return cent;
}

Reading read(std::string_view text, const numbers::AmountForm& form) {
    const auto x = numbers::read_amount(text, form);
    if (!x)
        return {std::nullopt,
                numbers::decimal_comma(text, form) ? Refusal::decimal_comma : Refusal::not_amount};
    if (!whole_cents(*x))
        return {std::nullopt, Refusal::finer};
    return {x, Refusal::none};
}

std::string finer_sentence(std::string_view label) {
    return std::string(label) +
           " must be in dollars and cents, at most two places after the point, like 2.68.";
}

namespace {

// What a box of dollars reads to, for the sentences that refuse it.
struct Kind {
    std::string_view what;    // "an amount in dollars and cents"
    std::string_view one;     // "an amount", what an empty box is asked for
    std::string_view example; // "1,234.50"
    std::function<bool(double)> in_places;
    std::function<std::string(std::string_view)> finer;
};

std::string refusal(std::string_view label, std::string_view typed, const numbers::AmountForm& form,
                    const Kind& kind) {
    const std::string name(label);
    const std::string like = ", like " + std::string(kind.example) + ".";
    if (typed.size() > 400)
        return name + " has more digits than any amount.";
    const std::string t = text::strip(typed);
    if (t.empty())
        return name + " is empty: type " + std::string(kind.one) + like;
    if (numbers::decimal_comma(t, form))
        return numbers::with_comma_rule(name + " must be " + std::string(kind.what) + ".", t, form);
    // What the text would be with every form a person may write an amount in.
    numbers::AmountForm loose = numbers::FILE_AMOUNT;
    loose.blank_groups = form.blank_groups;
    const auto as_loose = numbers::read_amount(t, loose);
    if (as_loose && !kind.in_places(*as_loose) &&
        (form.exponent || t.find_first_of("eE") == std::string::npos))
        return kind.finer(label);
    for (const char c : t)
        if (static_cast<unsigned char>(c) >= 0x80)
            return name + " must be typed with the digits 0 to 9" + like;
    if (t.find_first_not_of("0123456789,.$ ") == std::string::npos && t.size() > form.max_length)
        return name + " has more digits than any amount.";
    if (!as_loose)
        return name + " must be " + std::string(kind.what) + like;
    if (!form.exponent && t.find_first_of("eE") != std::string::npos)
        return name + " must be written out in digits, like 1500.00, without an exponent.";
    if (!form.accounting && (t.front() == '(' || t.back() == '-'))
        return name + (form.minus ? " must be typed without parentheses, like 12.50 or -12.50."
                                  : " must be 0 or more, without parentheses or a minus sign.");
    if (!form.minus && t.find('-') != std::string::npos)
        return name + " must be 0 or more, without a minus sign.";
    if (!form.plus && t.find('+') != std::string::npos)
        return name + " must be typed without a plus sign.";
    if (t.size() > form.max_length)
        return name + " has more digits than any amount.";
    return name + " must be " + std::string(kind.what) + like;
}

const Kind DOLLARS{"an amount in dollars and cents", "an amount", "1,234.50", whole_cents,
                   finer_sentence};

// A rate of dollars an hour is kept to four places, as the pay figures read it.
bool rate_places(double x) {
    return rounding::r4(x) == x;
}

std::string rate_finer(std::string_view label) {
    return std::string(label) + " can have at most 4 decimal places (like 15.1250).";
}

const Kind RATE{"a rate in dollars an hour", "a rate", "18.50", rate_places, rate_finer};

// The box's reading in `kind`, or the one sentence refusing it.
BoxReading read_in(std::string_view typed, const Box& box, const Kind& kind) {
    if (box.if_empty && (typed.size() <= 400 && text::strip(typed).empty()))
        return {box.if_empty, {}};
    numbers::AmountForm form = numbers::TYPED_AMOUNT;
    form.minus = box.minus;
    const auto x = numbers::read_amount(typed, form);
    // A figure already stored is taken back as it stands, its places and all.
    if (!x || (!kind.in_places(*x) && !(box.stored && *box.stored == *x)))
        return {std::nullopt, refusal(box.label, typed, form, kind)};
    const double v = *x;
    if (v > box.max)
        return {std::nullopt, box.label + " must be at most " + money::dollars(box.max) + "."};
    if (v < box.min || (box.above_min && v == box.min))
        return {std::nullopt, box.label +
                                  (box.above_min ? " must be more than " : " must be at least ") +
                                  money::dollars(box.min) + "."};
    return {v, {}};
}

} // namespace

std::string refusal_sentence(std::string_view label, std::string_view typed,
                             const numbers::AmountForm& form) {
    return refusal(label, typed, form, DOLLARS);
}

BoxReading read_box(std::string_view typed, const Box& box) {
    read_probe::note(typed, read_probe::DOLLARS, box.minus);
    return read_in(typed, box, DOLLARS);
}

BoxReading read_rate_box(std::string_view typed, const Box& box) {
    read_probe::note(typed, read_probe::RATE, box.minus);
    return read_in(typed, box, RATE);
}

} // namespace tw::cents

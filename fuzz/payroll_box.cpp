// The payroll page's box reading: the input as one box's typed text, and as a posted form whose
// boxes (amounts, caps, ticks, "Check this" lists and notes) are read for employee 7.
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "views/runs/boxes.hpp"
#include "web/request.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

namespace runs = tw::views::runs;

void expect(bool ok) {
    if (!ok)
        __builtin_trap();
}

void amount_rules(const tw::web::MultiDict& form, const std::string& name) {
    const double plain = runs::form_num(form, name);
    expect(std::isfinite(plain) && plain >= 0.0);
    const double m = runs::money(form, name);
    expect(std::isfinite(m) && m >= 0.0 && m < 10000000.0);
    expect(runs::box_round(m) == m);
    const double c = runs::capped(form, name, 20000.0);
    expect(c >= 0.0 && c <= 20000.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    tw::web::MultiDict one;
    one.add("hours_wk1_7", text);
    amount_rules(one, "hours_wk1_7");
    expect(runs::plain_number(text) == runs::form_num(one, "hours_wk1_7"));

    const tw::web::MultiDict form = tw::web::parse_query(text);
    for (const auto& [name, value] : form.items())
        amount_rules(form, name);
    if (auto review = runs::review_value(form, 7); review && !review->empty()) {
        const auto stored = tw::stored_json::loads(*review);
        expect(stored.at("ok").is_array() && stored.at("note").is_string());
        expect(tw::text::length(stored.at("note").get<std::string>()) <= 200);
    }
    const std::string note = runs::squeeze(text, 80);
    expect(tw::text::length(note) <= 80 && note.find("  ") == std::string::npos);
    expect(note.empty() || note.front() != ' ');
    return 0;
}

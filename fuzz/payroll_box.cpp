// The payroll page's box reading: the input as one box's typed text, and as a posted form whose
// boxes (hours, miles, amounts, "Check this" lists and notes) are read for employee 7.
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "views/runs/boxes.hpp"
#include "web/request.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace runs = tw::views::runs;

void expect(bool ok) {
    if (!ok)
        __builtin_trap();
}

// A grid box is read within its rule or refused with a sentence; a reading is never negative,
// never past the rule's most, and money keeps at most cents.
void box_rules(std::string_view typed) {
    for (const runs::BoxRule rule : {runs::BoxRule{runs::BoxKind::hours, 168.0},
                                     runs::BoxRule{runs::BoxKind::miles, 20000.0, true},
                                     runs::BoxRule{runs::BoxKind::money, 9999999.99, true}}) {
        const auto got = runs::read_box(typed, rule);
        if (!got) {
            expect(!got.error.empty());
            continue;
        }
        expect(std::isfinite(*got) && *got >= 0.0 && *got <= rule.most);
        if (rule.cents)
            expect(std::fabs(*got * 100 - std::round(*got * 100)) < 1e-6);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    box_rules(text);

    const tw::web::MultiDict form = tw::web::parse_query(text);
    for (const auto& [name, value] : form.items())
        box_rules(value);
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

#include "app/guide_build.hpp"

#include <vector>

#include "app/app_factory.hpp"
#include "output/guide/builds.hpp"
#include "taxes/taxpay/facts.hpp"
#include "views/main/main.hpp"
#include "web/help_text.hpp"

namespace tw::guide_build {

std::string build_docs_pdf() {
    // The field help's agency entries come from the tax payment facts, as they do for the pages,
    // so the manual's settings tables say what the "?" buttons say.
    std::vector<help_text::Fact> facts;
    for (const auto& f : taxpay::FACTS)
        facts.push_back({f.key, f.default_value, f.label, f.source});
    help_text::set_facts(std::move(facts));
    return guide_pdf::build(views::main::manual_marks(app_factory::build_date()));
}

} // namespace tw::guide_build

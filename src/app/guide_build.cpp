#include "app/guide_build.hpp"

#include <vector>

#include "app/app_factory.hpp"
#include "output/guide/builds.hpp"
#include "output/guide/files.hpp"
#include "taxes/taxpay/facts.hpp"
#include "views/main/main.hpp"
#include "web/help_text.hpp"

namespace tw::guide_build {

namespace {

// The marks the manual is filled with. The field help's agency entries come from the tax payment
// facts, as they do for the pages, so the manual's settings tables say what the "?" buttons say.
guide::Marks marks() {
    std::vector<help_text::Fact> facts;
    for (const auto& f : taxpay::FACTS)
        facts.push_back({f.key, f.default_value, f.label, f.source});
    help_text::set_facts(std::move(facts));
    return views::main::manual_marks(app_factory::build_date());
}

} // namespace

std::string build_docs_pdf() {
    return guide_pdf::build(marks());
}

std::vector<std::string> build_docs() {
    const guide::Marks m = marks();
    std::vector<std::string> wrote;
    guide::build_md(m);
    wrote.push_back(guide::doc_path(guide::MD));
    // Built from the Users_Manual.md just written, as the running program would.
    wrote.push_back(guide_pdf::build(m));
    wrote.push_back(guide::doc_path(guide::INDEX));
    const guide::PageIndex index = guide::load_index();
    guide::build_startup_md(index);
    wrote.push_back(guide::doc_path(guide::STARTUP_MD));
    wrote.push_back(guide_pdf::build_startup({}, index));
    return wrote;
}

} // namespace tw::guide_build

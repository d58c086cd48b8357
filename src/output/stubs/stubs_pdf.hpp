// Pay stubs on plain letter paper, two to a page, each drawn by the pay stub, under the page's
// marks.
#pragma once

#include <string>
#include <vector>

#include "output/pdf/page_writer.hpp"
#include "output/stubs/pay_stub.hpp"

namespace tw::stubs {

// The stubs from a new page on, two to a page with a dashed cut line between them; each page
// with the demo company's mark and a draft's. A stub paid wholly by direct deposit says above it
// that it is the deposit's advice. Draws nothing for no stubs.
void draw_stub_pages(pdf::PageWriter& w, const std::vector<StubData>& stubs, bool demo, bool draft);

// Every stub, or `empty_text` alone on a page without marks when there is none; the dates
// printed in `dates`.
std::string stubs_pdf(const std::vector<StubData>& stubs, bool demo, bool draft,
                      pdf::DateStyle dates, const std::string& empty_text = "No pay stubs.");

} // namespace tw::stubs

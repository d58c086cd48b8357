// The marks across a printed page: a draft's and the demo company's.
#pragma once

#include <string>

namespace tw::pdf {

class PageWriter;

// The draft mark and the line under the top edge of a draft page.
inline constexpr char DRAFT_MARK[] = "DRAFT - NOT FINAL";
inline constexpr char DRAFT_NOTICE[] = "DRAFT - NOT FINAL: preview only, do not hand out. "
                                       "Finalize the payroll to print the real stubs.";
inline constexpr char DEMO_MARK[] = "DEMO DATA";

// The marks of one page (`width` by `height` points), drawn over what the page shows and
// leaving the writer's font and colours as they were: for a draft, "DRAFT - NOT FINAL" large
// across the centre (230 points higher when the demo mark is drawn too) and the notice line
// under the top edge; for the demo company, "DEMO DATA" across the centre.
void watermark(PageWriter& w, bool demo, float width, float height, bool draft = false);

// A finished PDF (a filled form, a copy drawn elsewhere) with the demo company's "DEMO DATA"
// over every page, as `watermark` draws it, centred on each page's media box; its pages, their
// order and its form fields stay. One mark is made for each page size, however many pages share
// it. std::runtime_error when `pdf` can't be read as a PDF.
std::string stamp_demo(const std::string& pdf);

} // namespace tw::pdf

// The manual and the Startup Guide as letter-size PDFs: title page, a contents page of links,
// numbered headings with bookmarks and named destinations, Back and Contents links on every
// page, screenshots with captions; and the lossless palette pass that makes the screenshots small.
#pragma once

#include <map>
#include <string>

namespace tw::guide_pdf {

// The anchor name of the contents page's destination.
inline constexpr const char* CONTENTS_KEY = "contents";

// Lays `text` (already expanded) out as a PDF at `out` and returns `out`. `numbers` maps a
// heading's anchor to its section number; the contents page goes in front of the heading whose
// anchor is `toc_after`. With `index_out` set, also writes the page index there (anchor ->
// number, page, title). Throws std::runtime_error with a sentence when it can't.
std::string build_pdf(const std::string& text, const std::string& out,
                      const std::string& title_text = "Tallyworth User's Manual",
                      const std::map<std::string, std::string>& numbers = {},
                      const std::string& toc_after = "quick-start",
                      const std::string& index_out = {});

// Rewrites the 8-bit RGB images of the PDF at `path` that have at most 256 colours and no soft
// mask as palette images, losslessly, through a ".tmp" file; returns how many were rewritten.
int index_pdf_images(const std::string& path);

} // namespace tw::guide_pdf

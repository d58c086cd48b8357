// The lossless palette pass of the manual PDF: a screenshot of at most 256 colours drawn as
// three bytes a pixel holds the same picture as one byte a pixel into a palette of its colours.
// The pass itself is guide_pdf::index_pdf_images (pdf.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::guide_pdf {

// An RGB picture as a palette: `colours` holds 3 bytes a colour, each colour once, in the order
// the picture first shows them; `indices` one byte a pixel.
struct Palette {
    std::string colours;
    std::string indices;
};

// The palette form of `pixels` (`count` pixels of 3 bytes), or nothing when the picture has
// more than 256 colours.
std::optional<Palette> to_palette(std::string_view pixels, std::size_t count);

} // namespace tw::guide_pdf

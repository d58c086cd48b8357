// Which characters a TrueType font file draws: its character map ("cmap" table) read straight
// from the file, so a font can be judged before anything is printed with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::pdf {

// The characters of `chars` (ASCII) that the TrueType data maps to no glyph, in the order
// given; "" when every one has a glyph. Nothing when the data isn't a TrueType font whose
// character map can be read. A symbol font's map (characters moved to U+F000 and up, as MICR
// fonts often have it) counts as well as a Unicode one.
std::optional<std::string> unmapped_chars(std::string_view font_data, std::string_view chars);

// The same for the file at `path`; nothing also when the file can't be read or is larger than
// any font (64 MB).
std::optional<std::string> unmapped_chars_in_file(const std::string& path, std::string_view chars);

} // namespace tw::pdf

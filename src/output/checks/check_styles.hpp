// Which third of a voucher check sheet holds the check. A sheet is US letter cut by two
// perforations 3.5 and 7 inches below its top edge; the check is one section, the other two are
// stubs.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::check_styles {

// (key, display name) in offer order: "top", "middle", "bottom".
const std::vector<std::pair<std::string, std::string>>& NAMES();

// A style as the Company Setup page offers it: key, short name, what it is, and which third of
// the sheet (0 top, 1 middle, 2 bottom) holds the check.
struct Style {
    std::string key, name, text;
    int part = 0;
};
const std::vector<Style>& STYLES();

// A small drawing of the sheet for a style key, `width` pixels wide, as one SVG element: the
// check part in green with its amount box, pay line, signature line and bank number line, the
// stubs as grey lines, the perforations dashed. Made of fixed text and numbers for a style key;
// anything else is drawn as "top" and named escaped.
std::string svg(std::string_view key, int width);

// The display name of a style key ("Check on top" for an unknown one).
std::string name(std::string_view key);

// A style key from its stored text, trimmed and lower-cased; "top" when it is none of them.
std::string key(std::string_view style);

// The company's style (its `check_style`); "top" when unset or unknown.
std::string key(const db::Row& company);

// A section of the sheet, in inches below its top edge.
struct Section {
    double start = 0.0, end = 0.0;
};

// The sheet's two perforations, in inches below its top edge.
inline constexpr std::array<double, 2> PERFORATIONS_IN = {3.5, 7.0};

// The check's section of the sheet for a style key exactly as given (not trimmed or
// lower-cased: pass `key` of a stored value); anything else gives the "top" section.
Section check_section(std::string_view key);

// The two stub sections for a style key as given, the upper one first; anything else gives
// those of "top".
std::array<Section, 2> stub_sections(std::string_view key);

} // namespace tw::check_styles

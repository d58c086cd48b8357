// Comparing the layout of a downloaded blank form with the built-in blank of its kind: the widget
// fields, the printed words of every page and the place of the printed lines next to which the
// program stamps figures. Each difference is one short phrase; none means the same layout.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/official/reading.hpp"
#include "output/official/shown_text.hpp"

namespace tw::form_updates {

// What identifies a widget's place and kind on its form.
struct Field {
    int page = 0;                    // from 0
    std::string type;                // /FT of the widget, else its parent ("/Tx"), else ""
    std::vector<double> rect;        // its own /Rect in stored order, each to 2 places
    long long max_len = 0;           // /MaxLen of the widget, else its parent, else 0
    long long flags = 0;             // /Ff the same way
    std::vector<std::string> states; // the entry names of its normal appearance, sorted
};

// Every widget of the document in page and /Annots order, keyed by its qualified name; a name
// taken already gets "#2", "#3", ... (the kids of a radio group named X: X, X#2, X#3).
using FieldMap = std::vector<std::pair<std::string, Field>>;

// A printed line whose place the program relies on.
struct Anchor {
    int page = 0; // from 0
    std::string label;
    double x = 0, y = 0;
};

// The largest difference of one rectangle coordinate that still counts as the same place.
inline constexpr double RECT_TOLERANCE = 1.0;
// How far a printed line's text may lie from its anchor, in x and in y, and still be in place.
inline constexpr double ANCHOR_TOLERANCE = 1.5;

// The printed lines of each form kind next to which figures are stamped at fixed points.
const std::map<std::string, std::vector<Anchor>>& STAMP_ANCHORS();

FieldMap fields(const Document& r);

// The widget's partial names from the outermost ancestor down, joined with "."; at most 20
// dictionaries are looked at, which also ends a parent chain that loops.
std::string qualified(qpdf_data q, qpdf_oh widget);

// The runs of shown text of a page (from 0) in the order they are drawn; never fails: a page whose
// content can't be read gives the runs read before the fault.
std::vector<Fragment> fragments(const Document& r, int page);

// The differences of the downloaded blank `next` from the built-in `base`, in plain phrases.
std::vector<std::string> compare(const std::string& kind, const Document& next,
                                 const Document& base);

struct FileCheck {
    std::optional<int> year;
    std::string revision;
    std::vector<std::string> differences;
};

// The year, revision and layout differences of a candidate blank against `base_data`, or against
// the built-in blank of the kind when that is empty. LayoutError for bytes that aren't a readable
// PDF; tw::UserError when the built-in blank can't be read.
FileCheck compare_files(const std::string& kind, const std::string& new_data,
                        const std::string& base_data = {});

// What a check by hand prints: the form's name, whether its layout is the built-in one's, and
// each difference on a line of its own.
std::string describe(const std::string& kind, const FileCheck& check);

} // namespace tw::form_updates

// The text a PDF page shows, read from its content stream as a text extraction reads it: each run
// of shown text with the point where it starts, the text matrix's origin carried through the
// transformation in effect, in the page's default user space.
#pragma once

#include <qpdf/qpdf-c.h>

#include <string>
#include <vector>

namespace tw::form_updates {

// A run of shown text: its words with white space folded and trimmed, and the origin of the
// text matrix where it starts.
struct Fragment {
    std::string text;
    double x = 0, y = 0;
};

// The runs of shown text of the page in the order they are drawn, text inside form XObjects in
// place; never fails: content that can't be read gives the runs read before the fault.
std::vector<Fragment> shown_text(qpdf_data q, qpdf_oh page);

} // namespace tw::form_updates

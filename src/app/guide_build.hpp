// The launcher's option that builds the User's Manual PDF (the installer runs it once): the PDF
// and its page index into the program's docs folder, nothing else started.
#pragma once

#include <string>

namespace tw::guide_build {

// Builds the docs folder's manual PDF (and manual_index.json beside it) from the manual's text,
// replacing an earlier one; returns its path. Throws with a sentence when it can't.
std::string build_docs_pdf();

} // namespace tw::guide_build

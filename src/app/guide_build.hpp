// The launcher's option that builds the User's Manual PDF (the installer runs it once): the PDF
// and its page index into the program's docs folder, nothing else started; and the build step
// that makes every file of the docs folder from the two hand-written guides.
#pragma once

#include <string>
#include <vector>

namespace tw::guide_build {

// Builds the docs folder's manual PDF (and manual_index.json beside it) from the manual's text,
// replacing an earlier one; returns its path. Throws with a sentence when it can't.
std::string build_docs_pdf();

// The build step, in the order the files depend on each other: Users_Manual.md from
// guide_src.md, the manual PDF with manual_index.json, then Startup_Guide.md and the Startup
// Guide PDF, whose references are filled from that index. Returns the files written, in order;
// throws with a sentence at the first that can't be made, leaving the later ones as they were.
std::vector<std::string> build_docs();

} // namespace tw::guide_build

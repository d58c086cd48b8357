// The manual's builds: its PDF (with the page index when it goes to the docs folder's name), the
// Startup Guide's PDF, and the manual PDF the Help page serves, built once per version into the
// data folder when the docs folder has none. One build of a target runs at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

#include "output/guide/expand.hpp"

namespace tw::guide_pdf {

// Builds the manual PDF at `out` (empty: the docs folder's) from the manual's text
// (Users_Manual.md, else guide_src.md expanded with `marks`): laid out into "<out>.part", its
// screenshots made palette images when `compact`, then put in place whole with the rights `mode`. A
// target named like the docs PDF also gets manual_index.json beside it. Creates the target's
// folder. Returns the target; on a failure the target stays as it was.
std::string build(const guide::Marks& marks, const std::string& out = {}, bool compact = true,
                  mode_t mode = 0644);

// Builds the Startup Guide PDF at `out` (empty: the docs folder's) from startup_src.md, its
// references filled in from `index` as section and page numbers. Creates no folder.
std::string build_startup(const std::string& out, const guide::PageIndex& index);
// The same with the page index the manual's build wrote.
std::string build_startup(const std::string& out = {});

namespace testing {
// Stands in for the layout (build_pdf's arguments) and the palette pass (the ".part" path) while
// set; empty: the real ones again.
using Layout = std::function<void(const std::string& text, const std::string& out,
                                  const std::string& title_text,
                                  const std::map<std::string, std::string>& numbers,
                                  const std::string& toc_after, const std::string& index_out)>;
void set_layout(Layout layout);
void set_palette_pass(std::function<void(const std::string& path)> pass);
} // namespace testing

} // namespace tw::guide_pdf

namespace tw::guide {

// The manual PDF to serve: the docs folder's, else this version's copy in `data_dir`, built the
// first time it is asked for (a second request meanwhile waits for that build and gets its file).
std::string pdf_file(const std::string& data_dir, const Marks& marks);

} // namespace tw::guide

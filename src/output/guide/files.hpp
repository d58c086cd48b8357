// Where the manual's files are and how they are read: the docs folder of the program's resource
// folder with the two hand-written sources, the screenshots and what is built from them; the
// per-version manual PDF of the data folder; the page index; and the generated Markdown copies.
#pragma once

#include <string>

#include "output/guide/expand.hpp"

namespace tw::guide {

// File names in the docs folder.
inline constexpr const char* SRC = "guide_src.md";                // the manual, by hand
inline constexpr const char* MD = "Users_Manual.md";              // the manual, expanded
inline constexpr const char* PDF = "Tallyworth_Users_Manual.pdf"; // the manual's PDF
inline constexpr const char* STARTUP_SRC = "startup_src.md";      // the Startup Guide, by hand
inline constexpr const char* STARTUP_MD = "Startup_Guide.md";     // ... with its links
inline constexpr const char* STARTUP_PDF = "Tallyworth_Startup_Guide.pdf";
inline constexpr const char* INDEX = "manual_index.json"; // the manual's page index
inline constexpr const char* IMAGES = "images";           // the screenshots' folder

// The first lines of the generated Markdown copies (comments: no page shows them).
inline constexpr const char* MD_HEADER =
    "<!-- Generated from docs/guide_src.md and payroll_app/help_text by tools/build_guide. Edit "
    "those files, not this one. -->";
inline constexpr const char* STARTUP_MD_HEADER =
    "<!-- Generated from docs/startup_src.md and the User's Manual's page index by "
    "tools/build_guide. Edit startup_src.md, not this one. -->";

// The program's docs folder, formed once from the resource folder (or the one set for tests).
std::string docs_dir();
// A file of the docs folder.
std::string doc_path(const std::string& name);
// Whether that file exists (as a file).
bool has_doc(const std::string& name);

// The per-version manual PDF of the data folder `data_dir`:
// <data_dir>/guide/Tallyworth_Users_Manual-<version>.pdf. Creates nothing.
std::string pdf_cache_path(const std::string& data_dir);
// Whether the manual PDF can be offered: the docs PDF, Users_Manual.md or guide_src.md exists.
// A per-version copy alone doesn't count: without the manual's text it isn't offered.
bool pdf_available();

// A manual file's text, read as UTF-8 (a leading byte-order mark dropped). Throws
// std::runtime_error with a sentence naming the file when it can't be read or isn't UTF-8.
std::string read_text(const std::string& path);

// The manual's text: Users_Manual.md as it stands when it exists, else guide_src.md expanded.
std::string manual_text(const Marks& marks);

// The page index the manual's PDF build wrote: anchor -> section number and page. Entries that
// aren't objects, or lack a number or a page, are left out; an index that can't be read or
// decoded gives none. Never throws.
PageIndex load_index();

// Writes Users_Manual.md (its header line, then guide_src.md expanded) and returns the text
// without the header. Nothing is written when the expansion fails.
std::string build_md(const Marks& marks);
// Writes Startup_Guide.md (its header line, then startup_src.md with its references as links
// into the manual page) and returns the text without the header.
std::string build_startup_md(const PageIndex& index);
std::string build_startup_md();

// Whether `name` is a screenshot file name the images route may send: one plain name of
// letters, digits, "-", "_" and dots (not first, never two together), ending in a picture
// extension.
bool image_name_ok(const std::string& name);
// The content type of a picture by its extension.
std::string image_type(const std::string& name);

namespace testing {
// Puts the docs folder at `folder` (empty: the program's own again).
void set_docs_dir(const std::string& folder);
} // namespace testing

} // namespace tw::guide

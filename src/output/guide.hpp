// The User's Manual and the Startup Guide that ship in the program's docs folder: their Markdown
// read into page HTML with a contents list and numbered sections, and the manual as a PDF.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::guide {

inline constexpr const char* MD = "Users_Manual.md";
inline constexpr const char* SRC = "guide_src.md";
inline constexpr const char* PDF = "Tallyworth_Users_Manual.pdf";
inline constexpr const char* STARTUP_MD = "Startup_Guide.md";
inline constexpr const char* STARTUP_PDF = "Tallyworth_Startup_Guide.pdf";
inline constexpr const char* IMAGES = "images";

// The docs folder: the program folder's "docs", unless set (tests).
std::string docs_dir();
void set_docs_dir(const std::string& folder); // empty: the program folder's again
// A file of the docs folder.
std::string doc_path(const std::string& name);

// The manual's source with its version and build date and its section references filled in:
// "{{version}}", "{{build_date}}" and "[[#anchor]]" (the number of the section with that anchor).
std::string expand(const std::string& src, const std::string& version,
                   const std::string& build_date);

// The anchor of a heading: lower case, letters and digits kept, runs of others made one "-".
std::string anchor(const std::string& title);

// Section numbers by anchor: "## " headings are sections 1, 2, 3 ... through the whole text,
// "### " headings their subsections (21.1, 21.2 ...); "# " titles and "## Part ..." headings are
// not numbered.
std::map<std::string, std::string> section_numbers(const std::string& text);

struct Html {
    std::string body;
    nlohmann::ordered_json toc; // [{level, anchor, title, number}]
};
// The Markdown as page HTML: every text escaped; images under "images/" fetched from
// `img_prefix`; links only to http(s) addresses, this program's pages or anchors.
Html to_html(const std::string& text, const std::string& img_prefix,
             const std::map<std::string, std::string>& numbers = {});

// Whether the manual PDF can be offered: the shipped PDF, the manual or its source exists.
bool pdf_available();
// The shipped manual PDF, else a copy for this version in `data_dir`, built once when missing.
// Throws std::runtime_error when neither the manual nor its source can be read.
std::string pdf_file(const std::string& data_dir, const std::string& version,
                     const std::string& build_date);

// Whether `name` is a screenshot file name the images route may send: one plain name of
// letters, digits, "-", "_" and dots (not first), ending in a picture extension.
bool image_name_ok(const std::string& name);
// The content type of a picture by its extension.
std::string image_type(const std::string& name);

} // namespace tw::guide

// The shared readers of downloaded official documents: the text of a PDF page by page, whether
// a PDF is an early-release draft, the visible text and the links of a web page, and the
// amounts and percentages the publications print. They keep no state and download nothing.
// The web page readers are hand scanners: a page of any size costs time in proportion to it.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::official_sources {

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (one per maximal invalid part,
// as Python's "replace" decoding does).
std::string decode_utf8(std::string_view bytes);

// UTF-8 text with its HTML character references decoded as HTML5 reads them: named ones
// (also the legacy names without ";"), decimal and hexadecimal ones.
std::string decode_references(std::string_view text);

// A web page's visible text: scripts, styles and noscript blocks and then every tag made one
// blank each, character references decoded after that (so "&lt;b&gt;" stays text), every run of
// Unicode white space one blank. Not trimmed.
std::string html_text(std::string_view data);

// Every href="..." value of the page (lower-case name, double quotes, not empty), in page
// order with repeats, its references decoded and resolved against the page's address `base`.
std::vector<std::string> html_links(std::string_view data, std::string_view base);

// The links of html_links that an agency's own page may lead to: https addresses on the host
// of the page `page` itself. Everything else on the page (other sites, local files) is dropped.
std::vector<std::string> page_links(std::string_view data, std::string_view page);

// Whether the first two page texts mark an early-release draft: "DRAFT", at most three
// characters that are not letters, digits or underscores, "NOT FOR FILING"; or "early release
// draft"; either in any letter case.
bool is_draft(const std::vector<std::string>& texts);

// The most pages, and the most seconds of reading, one PDF is given: the publications run to
// a hundred pages or so, and poppler is held by one document at a time.
inline constexpr int MAX_PDF_PAGES = 500;
inline constexpr int MAX_PDF_SECONDS = 60;

// The text of a PDF's pages: every page, or the pages of `pages` in that order (repeats kept,
// indexes past the last page left out). One line per printed line, the words of a line one
// blank apart. SourceError "The file is not a PDF (the site may have returned an error page)."
// or "The PDF could not be read (%s).", also for a document of more than MAX_PDF_PAGES pages or
// one whose pages take longer than MAX_PDF_SECONDS to read.
std::vector<std::string> pdf_text(const std::string& data,
                                  const std::optional<std::vector<int>>& pages = std::nullopt);

// A PDF's page texts one at a time, read only as they are asked for, so a reader can stop at
// the page it looks for. Making it reads nothing; the first next() checks and opens the
// document (with pdf_text's sentences), each later one reads one more page.
class PdfPages {
public:
    explicit PdfPages(std::string data);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // The next page's text, or nothing after the last page.
    std::optional<std::string> next();

private:
    struct Doc;
    std::string data_;
    std::unique_ptr<Doc> doc_;
    int at_ = 0;
    std::chrono::steady_clock::time_point opened_;
};

// An amount as printed ("$12,900", "1,234.56"): without "$" and "," read as a decimal number.
// std::invalid_argument when what is left is not one.
double money(std::string_view s);

// A number as an integer when it has no fractional part, else the number unchanged.
nlohmann::ordered_json num(double v);

// A percentage as printed ("12.5%") as a fraction, rounded to 6 places half to even on the
// binary value (the rule the tables were always made with). std::invalid_argument when the
// text is not a number.
double rate(std::string_view tok);

// Every run of Unicode white space made one blank; not trimmed.
std::string one_blank(std::string_view text);

} // namespace tw::official_sources

// The manual's button names and quoted labels checked against the program: every button the
// manual tells the reader to click, press or tap must be written somewhere in the page templates
// or the source code, or be one the operating system shows itself; every label it quotes (a text
// in double quotes, a box it says to tick) must be words a page or message shows. A check for the
// manual's authors, run by a unit test over the source tree; nothing in the program runs it, and
// an installed program has no source to search.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::guide {

// The buttons Windows and macOS show themselves, counted as present without a search (matched
// exactly, letter case included).
const std::vector<std::string>& OUTSIDE_BUTTONS();

// The distinct bold names that follow click, press or tap (the word may end a longer one, as in
// double-click), each cut to the last item of a menu path "A > B", in ascending character order.
std::vector<std::string> button_names(std::string_view text);

// The text of every searched file below the source tree `root`: the page templates directly in
// root/payroll_app/templates (*.html), then root/src/**/*.{cpp,hpp}, names beginning with a dot
// passed over, each file's HTML character references decoded as a browser reads them. Throws
// std::runtime_error naming a file that can't be read or isn't UTF-8.
std::string search_text(const std::filesystem::path& root);

// The button names of `text` (manual Markdown, used as given) found neither among the outside
// buttons, nor as file names (.exe, .dmg, .bat), nor anywhere in `haystack`; in the order of
// button_names, each once.
std::vector<std::string> missing_in(std::string_view text, std::string_view haystack);

// The same against the source tree `root` (search_text of it).
std::vector<std::string> missing_buttons(std::string_view text, const std::filesystem::path& root);

// The string literals of a C++ source, each run of adjacent literals joined as the compiler joins
// them and its escapes read (\n, \t, \", \\, \', \xHH); comments and character literals
// passed over.
std::vector<std::string> literals(std::string_view cpp);

// Where the program fills in a value: a template's placeholder, fmt's "{}" or printf's "%s".
inline constexpr char FILLED = '\x01';

// The words the program shows, for the quoted labels: every page template's text directly in
// root/payroll_app/templates as a person reads it (each tag a break that no label runs across,
// each placeholder FILLED, character references read), then every string literal of
// root/src/**/*.{cpp,hpp} (each a text of its own, fmt's and printf's blanks FILLED) except the
// field help table's (src/web/help_text*.cpp: it names each box in its own words, and the manual
// quotes the pages), each run of white space one blank. Breaks are '\0'. Throws as search_text.
std::string shown_text(const std::filesystem::path& root);

// The labels the manual quotes: every text between double quotes (straight or curly) on one
// line, and every bold name after tick or untick (either first letter's case); distinct, in
// ascending character order, each run of white space one blank.
std::vector<std::string> quoted_labels(std::string_view text);

// The manual's own quoted words, not the program's: how to read a section number, an example
// password, the print dialog's choice (matched exactly).
const std::vector<std::string>& MANUAL_OWN_WORDS();

// The quoted labels of `text` that are neither the manual's own words nor in `shown` (a
// shown_text): in one text of it, with a number of the label ("2026", "2026.1") standing for a
// FILLED value or for the value between two texts of it. In the order of quoted_labels.
std::vector<std::string> missing_labels_in(std::string_view text, std::string_view shown);

// The same against the source tree `root` (shown_text of it).
std::vector<std::string> missing_labels(std::string_view text, const std::filesystem::path& root);

} // namespace tw::guide

// The manual's button names checked against the program: every button the manual tells the
// reader to click, press or tap must be written somewhere in the page templates or the source
// code, or be one the operating system shows itself. A check for the manual's authors, run by a
// unit test over the source tree; nothing in the program runs it, and an installed program has
// no source to search.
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

} // namespace tw::guide

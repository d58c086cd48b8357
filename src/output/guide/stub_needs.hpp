// What the PDF builder reads of the manual's file and page modules: the docs folder with its
// file names, the screenshot name check, a picture's type and a heading's numbered title,
// declared in the forms those modules give them. The builder includes this one header for them.
#pragma once

#include <string>
#include <string_view>

namespace tw::guide {

inline constexpr const char* PDF = "Tallyworth_Users_Manual.pdf"; // the manual's PDF
inline constexpr const char* IMAGES = "images";                   // the screenshots' folder

// The program's docs folder (or the one set for tests).
std::string docs_dir();
// Whether `name` is a screenshot file name the images route may send: one plain name.
bool image_name_ok(const std::string& name);
// The content type of a picture by its extension.
std::string image_type(const std::string& name);
// The title with its number in front: "21. Paper checks", "21.1 Which checks to buy".
std::string numbered(std::string_view title, std::string_view num);

namespace testing {
// Puts the docs folder at `folder` (empty: the program's own again).
void set_docs_dir(const std::string& folder);
} // namespace testing

} // namespace tw::guide

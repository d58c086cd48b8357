// What the tests of the forms that add a row share: the sentence of a form sent twice, the token
// a page draws its form with, and a case of the table each of them walks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tw::testing_views::form_once_cases {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Flashes = std::vector<std::pair<std::string, std::string>>;

inline std::string again(const std::string& what) {
    return "This " + what + " was just recorded; the form was sent twice, so it is recorded once.";
}

// The token of the first `form_token` field after `marker` on the page, or "" without one.
inline std::string token_after(const std::string& page, const std::string& marker) {
    const auto form_at = page.find(marker);
    if (form_at == std::string::npos)
        return "";
    const std::string name = "name=\"form_token\" value=\"";
    const auto at = page.find(name, form_at);
    return at == std::string::npos ? "" : page.substr(at + name.size(), 32);
}

// A file a form sends with its fields (multipart), under `field`.
struct File {
    std::string field, name, bytes;
};

struct Case {
    std::string what;   // the row, as the second answer names it
    std::string page;   // the page that draws the form
    std::string marker; // text of the page just before the form's token
    std::string post;   // where the form posts
    Fields fields;
    std::string rows; // counts the rows the form adds
    File file = {};   // the file the form sends, when it sends one
};

} // namespace tw::testing_views::form_once_cases

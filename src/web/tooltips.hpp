// Help buttons beside the form fields of HTML pages: the finished page is rewritten once, each
// field with help getting a "?" button, a popover linking into the User's Manual and an
// aria-describedby that points at it.
#pragma once

#include <string>
#include <utility>

#include "web/application.hpp"
#include "web/help_text.hpp"

namespace tw::tooltips {

// Registers the after-request hook that adds the buttons.
void init_app(web::Application& app);
// The after-request hook.
void add_tips(web::Request& rq, web::Response& res);
// The page with its help buttons, for the page context `ctx`; with no `guide_url` (a sign-in
// that can't open the manual) no popover links to it and help that only names its section is
// left out.
std::string inject(const std::string& page, const std::string& ctx,
                   const std::string& guide_url = "/help/guide");
// One button with its popover; answers (markup, popover id).
std::pair<std::string, std::string> tip_html(const std::string& key, const help_text::Entry& entry,
                                             const std::string& guide_url,
                                             const std::string& suffix = "");
// The value of a double-quoted attribute, or nothing.
std::optional<std::string> attr(const std::string& attrs, const std::string& name);

} // namespace tw::tooltips

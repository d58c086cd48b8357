// The application settings page shared by every company (name, colours, tax-table update
// address, change dates, date format, text size, theme) and the menu bar's text-size buttons.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::settings_views {

using Choices = std::vector<std::pair<std::string, std::string>>; // value, label

// The keys the page saves, in saving order.
extern const std::vector<std::string> KEYS;
extern const Choices DATE_FORMATS;
extern const Choices TEXT_SIZES;
extern const Choices THEMES;
// The longest reminder window the page accepts, in days: a year ahead of a change date.
inline constexpr int MAX_REMINDER_WINDOW = 365;
// The browser cookie that keeps the colour theme.
inline constexpr const char* THEME_COOKIE = "tw_theme";

// The failures of a settings form, each the box it stands beside and one sentence, in checking
// order.
std::vector<std::pair<std::string, std::string>> check_boxes(const web::MultiDict& form);

// The same failures' sentences alone.
std::vector<std::string> check_form(const web::MultiDict& form);

// GET/POST /settings/.
web::Response app_settings(web::Request& rq);
// POST /settings/text-size.
web::Response text_size(web::Request& rq);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::settings_views

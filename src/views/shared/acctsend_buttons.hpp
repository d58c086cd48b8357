// The Send to my accountant buttons beside a page's downloads: what each posts (the download's
// link, the page to come back to, the form the file goes in) and whether it asks first, drawn by
// the template partial `_acct_send_button.html`, with one dialog per page
// (`_acct_send_dialog.html`) that the page's script opens for a button that asks.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "web/request.hpp"

namespace tw::views::acctsend_views {

// Whether the current company can send: an accountant address and password are saved.
bool buttons_shown(const web::Request& rq);

// The button of one download: `endpoint` is the download's page, `doc_url` its link (a path of
// this server with its query) and `label` the word the button shows ("PDF", "Excel", "CSV").
// Null while nothing can be sent for the company.
nlohmann::ordered_json send_button(web::Request& rq, std::string_view endpoint,
                                   const std::string& doc_url, const std::string& label);

// What the page's one dialog posts to, or null while nothing can be sent.
nlohmann::ordered_json send_dialog(web::Request& rq);

} // namespace tw::views::acctsend_views

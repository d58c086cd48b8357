// What the pages that send to the accountant tell the user: the way to the accountant's part of
// the e-mail settings, and what a send did.
#pragma once

#include <string>

#include "output/acctsend/send.hpp"
#include "web/request.hpp"

namespace tw::views::acctsend_views {

// Flashes `text` with a link to the accountant's part of the e-mail settings after it
// ("Setup > E-mail settings"); the text stays escaped.
void settings_link_message(web::Request& rq, const std::string& text,
                           const std::string& category = "error");

// Flashes what was sent (`words` say what it was), the zip note when it went zipped, and the
// files left out because they can go only zipped.
void flash_result(web::Request& rq, const acctsend::SendResult& result, const std::string& words);

} // namespace tw::views::acctsend_views

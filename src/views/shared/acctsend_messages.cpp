#include "views/shared/acctsend_messages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "output/lockfile/locks.hpp"
#include "web/application.hpp"

namespace tw::views::acctsend_views {

void settings_link_message(web::Request& rq, const std::string& text, const std::string& category) {
    const std::string href = rq.app.router.has_endpoint("main.email_settings")
                                 ? rq.url_for("main.email_settings")
                                 : std::string("/company/email");
    rq.flash_link(text, href + "#acct-send", "Setup > E-mail settings", category);
}

void flash_result(web::Request& rq, const acctsend::SendResult& result, const std::string& words) {
    rq.flash(fmt::format("Sent {} to your accountant at {}: {}, locked with the accountant "
                         "password.",
                         words, result.to, fmt::join(result.attachments, ", ")),
             "success");
    if (result.zip && !result.zip_note.empty())
        rq.flash(result.zip_note, "info");
    if (!result.left_out.empty())
        rq.flash(fmt::format("Not sent: {}. {}", fmt::join(result.left_out, ", "),
                             lockfile::ZIP_ONLY_TEXT),
                 "warning");
}

} // namespace tw::views::acctsend_views

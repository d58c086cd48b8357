// The forms that add a row, done once: every page that shows one puts `{{form_once}}` in the
// form's hidden `form_token` field (a fresh token for each page shown), and its post claims that
// token inside the write transaction of its insert (store/form_token.hpp). The second post of
// the same form adds nothing and is told so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/application.hpp"
#include "web/request.hpp"

namespace tw::views::form_once {

// The template value a form's hidden field shows: `<input type="hidden" name="form_token"
// value="{{form_once}}">`.
inline constexpr const char* GLOBAL = "form_once";

// Makes `{{form_once}}` a fresh token on every page whose template names it.
void register_global(web::Application& app);

// What the second post of a form is told, `what` naming the row ("payment", "employee"…): "This
// payment was just recorded; the form was sent twice, so it is recorded once."
std::string again(std::string_view what);

// Claims the request's posted token for `form` on the request's connection, inside the write
// transaction already open for the insert: false when that form already used it.
bool claim(web::Request& rq, std::string_view form);

// The request's posted token as form_token::read() reads it.
std::optional<std::string> posted(web::Request& rq);

// For work that can't run inside a transaction (a backup copying the data on a connection of its
// own, e-mails each logged as it goes): claims the posted token for `form` in a write transaction
// of its own, committed before the work starts, so a second post meanwhile waits for it and finds
// it. False when that form already used the token.
bool claim_ahead(web::Request& rq, std::string_view form);

// Gives claim_ahead's claim back when the work made nothing, so the same form may ask again; a
// failure to give it back is logged, never thrown over the work's own answer.
void give_back(web::Request& rq, std::string_view form) noexcept;

} // namespace tw::views::form_once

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

// The claim of a form whose work can't run inside a transaction (a backup copying the data on a
// connection of its own, e-mails each logged as it goes): committed in a write transaction of its
// own before the work starts. A second post of the same form meanwhile waits until the first ends.
// The claim stays only when the work says it made something (made()); a refusal, a failure or
// work that made nothing gives it back before a waiting post looks, so the form is free to be
// sent again and that post answers for what it does itself.
class Ahead {
public:
    Ahead(web::Request& rq, std::string_view form);
    ~Ahead();
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    // False when an earlier post of the same form made what it makes.
    bool taken() const { return taken_; }
    // The work made something: the same form sent again is told so.
    void made() { made_ = true; }

private:
    void leave() noexcept;
    web::Request& rq_;
    std::string form_;
    std::optional<std::string> token_;
    std::string key_; // the form's token among those whose work runs now, empty when not there
    bool taken_ = false, made_ = false;
};

} // namespace tw::views::form_once

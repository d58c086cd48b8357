// Send to my accountant (/send-to-accountant/): the posts behind the Send to my accountant
// buttons beside the downloads of the register, cash needed, reports and filled forms, the W-2
// copies and file and a tax payment's papers. The send makes the very file the button's
// download gives, inside the request, and has it locked and e-mailed; the confirm page offers
// the choice between the file locked on its own and the encrypted zip; the reminder post turns
// off the question asked before a zip.
#pragma once

#include <optional>
#include <string>

#include "web/application.hpp"
#include "web/inner_request.hpp"

namespace tw::views::acctsend_views {

// The send, confirm and reminder posts.
void register_routes(web::Blueprint& bp);

// A download link judged: which page it is, the document in words and the form its file can
// travel in without a zip ("pdf", "excel" or "zip_only").
struct Resolved {
    web::InnerLink link;
    std::string what;
    std::string kind;
};

// Judges a posted link: only a path of this server (with its query) that a GET of one of the
// pages whose downloads may be sent answers, and that the request's own sign-in could open from
// where it is, with the page's arguments the accountant may get. SendError with the sentence
// for the user otherwise.
Resolved resolve(web::Request& rq, const std::optional<std::string>& doc_url);

// A made download: the file's name and its bytes.
struct Produced {
    std::string name;
    std::string bytes;
};

// Makes the file by running the link's page inside the request. SendError when the page
// refused (an HTTP error, another status than 200, an HTML page, no file name); any other
// error of the page reaches the caller.
Produced produce(web::Request& rq, const Resolved& doc);

// The file name a Content-Disposition value gives (`filename=` with or without quotes, the
// first one, blanks around it dropped); nothing when it gives none.
std::optional<std::string> disposition_name(std::string_view header);

// Whether the request's own sign-in, from where it is, could open the page: the role's pages and
// the pages done at the office computer only, as the guard judges a request of its own.
bool may_open(const web::Request& rq, const std::string& endpoint);

// Where a post goes back to: the posted `back` without trailing "?" when it is a path of this
// program, else the Dashboard.
std::string back_path(web::Request& rq);

} // namespace tw::views::acctsend_views

// What the Tax Tables page files share: reaching the database and the day of a request, the
// document helpers, and the pages themselves for the routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "store/db.hpp"
#include "taxes/tables/store.hpp"
#include "views/taxtables/taxtables.hpp"

namespace tw::views::taxtable_views {

using web::Request;
using web::Response;

db::Connection& conn_of(Request& rq);

std::optional<std::chrono::sys_days> today_of(Request& rq);

std::optional<std::int64_t> company_id(Request& rq);

// A figure as shown on a page: text as it is, lists and maps as JSON, other values as Python
// writes them.
std::string shown(const json& v);

std::string index_url(Request& rq);

std::string dashboard_url(Request& rq);

json parse_or(const std::string& text, json fallback);

json pending_tables(db::Connection& conn);

void stash(db::Connection& conn, const json& tables, const std::string& origin);

json without_meta(const json& doc);

std::string replace_all(std::string s, char from, char to);

// Row-number text compared as whole numbers.
bool digits_less(const std::string& a, const std::string& b);

std::string pretty(const json& doc);

json notice_view(const json& n);

// The owner's answer to the tables' question on the post (its tick), with where the write says
// what it changed of the forms made or filed.
taxtables::Asked asked_of(Request& rq, std::string* done);
// The question a refused write asked, kept for the page it goes back to under the name `form`,
// and taken there: {said, tick, field} for _made_ask.html, or null when none was kept.
void keep_question(Request& rq, const std::string& form, const taxtables::FormsWouldChange& e);
json kept_question(Request& rq, const std::string& form);

Response index(Request& rq);
Response view(Request& rq);
Response rollback(Request& rq);
Response kept_dismiss(Request& rq);
Response import_file(Request& rq);
Response check_now(Request& rq);
Response preview(Request& rq);
Response apply(Request& rq);
Response edit(Request& rq);
Response updates(Request& rq);
Response update_now(Request& rq);
Response auto_rollback(Request& rq);
Response auto_dismiss(Request& rq);
Response auto_settings(Request& rq);
Response forms_check(Request& rq);
Response forms_dismiss(Request& rq);
Response forms_add(Request& rq);

} // namespace tw::views::taxtable_views

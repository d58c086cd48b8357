/*
 * Answers the photo card's requests and fills the card's part of the page context. Three sources
 * end in the same photo::store call, told apart by its last argument: "file", "camera" or "phone".
 * Uploads pass through photo::process first, while a phone picture is taken as the session holds
 * it. A phone session runs over several requests: start hands out a sid, status and the preview
 * look it up again, and accept stores the picture and drops the session.
 */
#include "views/employees/photo.hpp"

#include <system_error>

#include "office/phone_photo.hpp"
#include "office/photo.hpp"
#include "store/row_numbers.hpp"
#include "views/employees/employees.hpp"

namespace tw::views::employees_photo {

namespace {

using json = nlohmann::ordered_json;

web::Response photo_back(web::Request& rq, std::int64_t emp_id) {
    return employees::back_to_card(rq, emp_id, "#photo");
}

// Status 200 is the default, so a refusal sent without a status is told from success only by its
// "ok" field.
web::Response no_store_json(const json& record, int status = 200) {
    web::Response r = web::json_response(record, status);
    r.set_header("Cache-Control", "no-store");
    return r;
}

web::Response jpeg_answer(std::string bytes) {
    web::Response r;
    r.body = std::move(bytes);
    r.set_header("Content-Type", "image/jpeg");
    r.set_header("Cache-Control", "no-store");
    return r;
}

// Gives -1 when no company is open, so that the GET handlers can run their lookup and end in their
// own 404 instead of dereferencing an empty company.
std::int64_t company_or_none(const web::Request& rq) {
    return rq.g.company ? rq.g.company->integer("id") : -1;
}

// Every reason alike answers 404: no such employee here, no photo, or one that won't open.
web::Response photo_image(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    if (!rq.g.conn)
        throw web::HttpError(404);
    // Only the photo column: nothing else of the employee is opened.
    const auto row =
        rq.g.conn->query_one("SELECT photo FROM employees WHERE id = ? AND company_id = ?",
                             {emp_id, company_or_none(rq)});
    // A missing row gives nullopt without touching the column, so it falls into the same 404 as a
    // photo that can't be turned into a JPEG.
    const auto bytes = row ? photo::jpeg_of((*row)["photo"]) : std::nullopt;
    if (!bytes || bytes->empty())
        throw web::HttpError(404);
    return jpeg_answer(*bytes);
}

// One route serves two callers. A non-empty "camera" field marks the camera shot, which gets JSON,
// with 400 on a bad picture; a plain form post gets a flash message and the way back to the card.
// The "remove" action is handled before any of this and ignores both the field and the files.
web::Response photo_upload(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    if (rq.form().get_or("action") == "remove") {
        photo::remove(conn, company_id, emp_id);
        rq.flash("Photo removed.", "success");
        return photo_back(rq, emp_id);
    }
    const bool camera = !rq.form().get_or("camera").empty();
    // A file part without a file name is no file; a larger file is judged by its first
    // 8 MB and one byte, which is all the size test needs.
    std::string data;
    const auto& files = rq.files();
    if (auto it = files.find("photo_file"); it != files.end() && !it->second.filename.empty())
        data = it->second.read(photo::MAX_BYTES + 1);
    std::string jpeg;
    try {
        // Without a chosen file the data is empty and still comes here, so "no picture" has no
        // branch of its own in this handler.
        jpeg = photo::process(data);
    } catch (const photo::PhotoError& e) {
        if (camera)
            return no_store_json({{"ok", false}, {"error", e.what()}}, 400);
        rq.flash(e.what(), "error");
        return photo_back(rq, emp_id);
    }
    photo::store(conn, company_id, emp_id, jpeg, camera ? "camera" : "file");
    if (camera)
        return no_store_json({{"ok", true}});
    rq.flash("Photo saved.", "success");
    return photo_back(rq, emp_id);
}

// The "action" field picks the step, and a missing one means start. The other steps need the sid
// that start returned, and they find the session by sid and company together.
web::Response photo_phone(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    employees::get_emp(rq, emp_id);
    const std::int64_t company_id = rq.g.company->integer("id");
    const std::string action = rq.form().get("action").value_or("start");
    const std::string sid = rq.form().get_or("sid");
    if (action == "start") {
        std::shared_ptr<phone_photo::Session> s;
        try {
            s = phone_photo::start(company_id, emp_id);
        } catch (const std::system_error& e) {
            // Sent with status 200, so the reason reaches the script as an ordinary answer with
            // "ok" false.
            return no_store_json(
                {{"ok", false},
                 {"error", "The phone link couldn't start on this computer's network (" +
                               e.code().message() + ")."}});
        }
        return no_store_json({{"ok", true},
                              {"sid", s->sid},
                              {"url", s->url()},
                              {"qr", phone_photo::qr_svg(s->url())},
                              {"seconds", s->seconds_left()}});
    }
    const auto s = phone_photo::get(sid, company_id);
    // The sid must also belong to the employee in the address: a session begun for employee 7 is
    // "gone" when asked for under employee 8, and it is left running.
    if (!s || s->employee_id != emp_id)
        return no_store_json({{"ok", false}, {"state", "gone"}});
    if (action == "status")
        return no_store_json({{"ok", true},
                              {"state", s->state()},
                              {"error", s->error()},
                              {"hint", s->hint()},
                              {"seconds", s->seconds_left()}});
    if (action == "accept" && s->state() == "received") {
        if (const auto jpeg = s->jpeg(); jpeg && !jpeg->empty()) {
            // Store comes before drop: if storing throws, the session and its picture are not
            // dropped by this request.
            photo::store(*rq.g.conn, company_id, emp_id, *jpeg, "phone");
            phone_photo::drop(sid);
            return no_store_json({{"ok", true}, {"state", "saved"}});
        }
    }
    // Reached by any action other than start and status that stored nothing, including an accept
    // before a picture was received; the session ends here either way.
    phone_photo::drop(sid);
    return no_store_json({{"ok", true}, {"state", "closed"}});
}

web::Response photo_phone_preview(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    // The frame's segment takes the whole "<sid>.jpg"; the session id is what comes before.
    const auto it = rq.view_args.find("file");
    std::string sid = it == rq.view_args.end() ? "" : it->second;
    // The suffix test also guards the resize below, which would wrap around on a name shorter than
    // four characters. "abc.jpg" has 7 characters and is cut to 3, leaving "abc".
    if (!sid.ends_with(".jpg"))
        throw web::HttpError(404);
    sid.resize(sid.size() - 4);
    const auto s = phone_photo::get(sid, company_or_none(rq));
    const auto jpeg = s && s->employee_id == emp_id ? s->jpeg() : std::nullopt;
    if (!jpeg || jpeg->empty())
        throw web::HttpError(404);
    return jpeg_answer(*jpeg);
}

} // namespace

void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx) {
    if (!rq.g.company || !emp.has("id") || emp.is_null("id"))
        return;
    const std::int64_t id = emp.integer("id");
    const std::string set = db::column_text(emp, "photo_set");
    const bool has_photo = !db::column_text(emp, "photo").empty();
    ctx["photo_card"] = {
        {"has_photo", has_photo},
        {"photo_set", set},
        {"initials",
         photo::initials(db::column_text(emp, "first_name"), db::column_text(emp, "last_name"))},
        {"max_mb", photo::MAX_BYTES / (1024 * 1024)},
        {"urls",
         {{"image", rq.url_for("employees.photo_image", {{"emp_id", id}})},
          {"upload", rq.url_for("employees.photo_upload", {{"emp_id", id}})},
          {"phone", rq.url_for("employees.photo_phone", {{"emp_id", id}})},
          // The script puts the session's id in place of the marker.
          {"preview", rq.url_for("employees.photo_phone_preview",
                                 {{"emp_id", id}, {"file", "SESSION.jpg"}})}}},
    };
}

// The third argument is the endpoint name that add_context passes to url_for after "employees.",
// so a rename has to be made in both places. The "emp_id" and "file" placeholders are likewise
// read by name in the handlers.
void register_routes(web::Blueprint& bp) {
    bp.route("/<int:emp_id>/photo.jpg", {"GET"}, "photo_image", photo_image);
    bp.route("/<int:emp_id>/photo", {"POST"}, "photo_upload", photo_upload);
    bp.route("/<int:emp_id>/photo/phone", {"POST"}, "photo_phone", photo_phone);
    bp.route("/<int:emp_id>/photo/phone/<file>", {"GET"}, "photo_phone_preview",
             photo_phone_preview);
}

} // namespace tw::views::employees_photo

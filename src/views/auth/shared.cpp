#include "views/auth/shared.hpp"

#include "core/local_time.hpp"

#include <hpdf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "backup/backup.hpp"
#include "core/json_value.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "platform/paths.hpp"
#include "security/users.hpp"
#include "store/db.hpp"
#include "store/protect.hpp"
#include "store/vault.hpp"
#include "web/agreement.hpp"
#include "web/links.hpp"
#include "web/rows.hpp"
#include "web/security.hpp"

namespace tw::views::auth_views {

namespace fs = std::filesystem;

std::string dashboard(const web::Request& rq) {
    return address(rq, "main.dashboard", "/");
}

bool ticked(const web::MultiDict& form, const std::string& field) {
    return !form.get_or(field).empty();
}

// The target of a request's `next` (query string, then form), when it is a local path.
std::optional<std::string> next_target(web::Request& rq) {
    std::string raw;
    if (auto v = rq.args.get("next"))
        raw = *v;
    else if (rq.method == "POST")
        raw = rq.form().get_or("next");
    return security::safe_next(raw);
}

web::Response page(web::Request& rq, const std::string& tmpl, json view) {
    view["auth_page"] = true;
    // Every address these pages link to or post to, so the templates write none by hand.
    view["links"] = {{"home", web::home_link(rq)},
                     {"agreement", rq.url_for("auth.agreement_page")},
                     {"setup", rq.url_for("auth.setup")},
                     {"setup_import", rq.url_for("auth.setup_import")},
                     {"setup_restore", rq.url_for("auth.setup_restore")},
                     {"recovery_key_pdf", rq.url_for("auth.recovery_key_pdf")},
                     {"recovery_key_done", rq.url_for("auth.recovery_key_done")},
                     {"login", rq.url_for("auth.login")},
                     {"recover", rq.url_for("auth.recover")},
                     {"quit", rq.url_for("auth.quit_app")}};
    return rq.render(tmpl, view);
}

void flash_all(web::Request& rq, const std::vector<std::string>& messages) {
    for (const auto& m : messages)
        rq.flash(m, "success");
}

// Runs the unlock sequence and flashes its messages. False when it stopped before upgrading the
// data: the sign-in just made is taken back, and the key too when this attempt loaded it.
bool unlock_sequence(web::Request& rq, bool loaded_here) {
    try {
        flash_all(rq, security::on_unlocked(rq.app));
        return true;
    } catch (const security::UpgradeWaits& e) {
        security::undo_sign_in(rq);
        if (loaded_here)
            vault::forget(db_path(rq));
        flash_all(rq, e.messages);
        rq.flash(e.what(), "error");
        return false;
    }
}

void owner_signed_in(const std::string& path) {
    try {
        db::Connection conn = db::connect(path);
        users::signed_in(conn, std::string("owner"));
    } catch (const std::exception&) {
        // The sign-in time is a record, not a condition of signing in.
        tw::log_ignored("Writing down the owner's sign-in");
    }
}

// Whether anyone besides the owner has a password in the key file.
bool several(const std::string& path) {
    for (const auto& u : vault::password_users(path))
        if (u != "owner")
            return true;
    return false;
}

// Whether the data this key opens lists `who` as an active user: a password slot alone signs
// nobody in (the owner needs no row).
bool on_the_list(const std::string& path, const std::string& who, const std::string& dk) {
    if (who == "owner")
        return true;
    try {
        db::Connection conn = db::connect(path, dk);
        return users::active_role(conn, who).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

Person signed_in_person(const std::string& path, const std::string& who, bool loaded_here) {
    std::optional<db::Row> row;
    std::optional<db::Connection> conn;
    try {
        conn = db::connect(path);
        row = users::get(*conn, who);
    } catch (const std::exception&) {
        row.reset(); // a failed read counts as no row
    }
    if (who != "owner" && (!row || web::row_int(*row, "active").value_or(0) == 0)) {
        if (loaded_here) // never the key other signed-in people are using
            vault::forget(path);
        throw vault::WrongPassword("Wrong user name or password.");
    }
    try {
        if (conn)
            users::signed_in(*conn, who);
    } catch (const std::exception&) {
        // The sign-in time is a record, not a condition of signing in.
    }
    Person p{who, "owner", false, who};
    if (row) {
        if (who != "owner")
            p.role = web::row_text(*row, "role");
        p.needs_password = web::row_int(*row, "needs_password").value_or(0) != 0;
        std::string name = text::strip(web::row_text(*row, "display_name"));
        if (!name.empty())
            p.label = name;
    }
    return p;
}

} // namespace tw::views::auth_views

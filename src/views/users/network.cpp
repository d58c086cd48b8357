/*
 * Two request handlers behind the office network section of the Users page. The first checks the
 * posted switch and port, stores them, logs the change if there is one, and then stops or starts
 * the listener to match; the second sends the office certificate as a download. Outcomes travel as
 * flashed messages, and a refused port is also kept under KEPT_NETWORK_FORM, which the Users page
 * takes up when it is next drawn. The settings are saved before the listener is touched.
 */
#include "views/users/network.hpp"

#include <filesystem>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "office/network.hpp"
#include "store/audit.hpp"
#include "views/shared/typed_form.hpp"
#include "web/fields.hpp"
#include "web/request.hpp"
#include "web/security.hpp"

namespace tw::views::network_views {

namespace {

web::Response to_section(web::Request& rq) {
    std::string users =
        rq.app.router.has_endpoint("users.index") ? rq.url_for("users.index") : "/users/";
    return web::redirect(users + "#office-network");
}

// The wording used for both sides of the log entry: true and 6000 give "on 6000".
std::string described(bool on, int port) {
    return (on ? "on " : "off ") + std::to_string(port);
}

} // namespace

web::Response network_settings(web::Request& rq) {
    web::Application& app = rq.app;
    const std::string folder = network::folder_for(security::db_path(app));
    const auto& f = rq.form();
    // A browser leaves an unticked checkbox out of the post, so a missing field means off.
    const bool on = !f.get_or("network_on").empty();
    // Leading zeros are still the same port.
    const auto typed = web::fields::whole_number(
        f.get_or("network_port"),
        web::fields::WholeNumberRule(
            1024, 65535,
            "The port is a number from 1024 to 65535 (5443 unless another program uses it).")
            .empty_means(std::to_string(network::DEFAULT_PORT)));
    // A refused port returns here, before anything is stored or the listener is touched.
    if (!typed) {
        // Said beside the Port box, the form as typed.
        typed_form::keep(
            rq, KEPT_NETWORK_FORM,
            {{"network_port", f.get_or("network_port")}, {"network_on", on ? "1" : ""}},
            {typed.error}, {{"network_port", typed.error}});
        rq.flash(typed.error, "error");
        return to_section(rq);
    }
    const int port = static_cast<int>(*typed);
    // Read before save_config overwrites it, because the log entry needs the old values as well as
    // the new.
    const network::Config before = network::load_config(folder);
    network::save_config(folder, on, port);
    if ((before.on != on || before.port != port) && rq.g.conn) {
        audit::Entry e;
        e.entity = "app";
        e.field = "office_network";
        e.old_value = db::Value(described(before.on, before.port));
        e.new_value = db::Value(described(on, port));
        e.commit = true;
        audit::log(*rq.g.conn, "settings", e);
    }
    if (web::network_running(app)) {
        // The type is tested before get<int>, which throws on a value that is not a number. The
        // running listener is left alone only if the switch is on, the port is the same and
        // unservable reports nothing; going from 5500 to 5600 stops it here, and the start below
        // follows with the new port.
        auto now = network::info(app)["port_now"];
        // A certificate no client accepts is made again by a fresh start.
        if (!on || !now.is_number_integer() || now.get<int>() != port ||
            !network::unservable(folder).empty())
            network::stop(app);
    }
    if (on) {
        std::string error = network::start(app);
        if (error.empty()) {
            auto urls = network::info(app)["urls"];
            std::string where;
            // At most two addresses are named, joined by " or ".
            for (std::size_t i = 0; i < urls.size() && i < 2; ++i)
                where += (i ? " or " : "") + urls[i].get<std::string>();
            rq.flash("The other computers in the office can now use Tallyworth at " + where + ".",
                     "success");
        } else {
            rq.flash(error, "error");
        }
    } else {
        rq.flash("Office network off: Tallyworth answers only on this computer.", "success");
    }
    return to_section(rq);
}

web::Response office_certificate(web::Request& rq) {
    std::string der;
    try {
        der = network::ca_der(network::folder_for(security::db_path(rq.app)));
    } catch (const std::filesystem::filesystem_error&) {
        rq.flash("Turn the office network on first; the office certificate is made then.", "error");
        return to_section(rq);
    }
    web::Response res;
    res.body = std::move(der);
    res.set_header("Content-Type", "application/x-x509-ca-cert");
    res.set_header("Content-Disposition", "attachment; filename=Tallyworth-office-certificate.crt");
    res.direct_passthrough = true;
    return res;
}

void register_routes(web::Blueprint& bp) {
    bp.route("/network", {"POST"}, "network_settings", network_settings);
    bp.route("/office-certificate.crt", {"GET"}, "office_certificate", office_certificate);
}

} // namespace tw::views::network_views

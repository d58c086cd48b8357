/*
 * Keeps the office listener's stored switch and port, opens and closes the listener, and reports
 * its state. start takes the port it is given or the one load_config reads, has the certificates
 * made, opens the listener through the current opener, and then publishes a new view in the
 * application's network state, which info reads. start and stop both change that state under its
 * lock: the closing function and the published view belong together. A failed start publishes its
 * sentence as the view's error, so the reason outlives the call.
 */
#include "office/network.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/text.hpp"
#include "office/listener.hpp"
#include "web/application.hpp"
#include "web/security.hpp"

namespace tw::network {

namespace {

namespace fs = std::filesystem;

std::mutex opener_mutex;
Opener installed_opener;

// The closing function holds the shared pointer, so the listener lives as long as that function is
// kept. The port is asked of the listener, not copied from the argument, since asking for 0 yields
// whichever port was free.
Opened open_listener(web::Application& app, int port, const CertificatePaths& files) {
    auto listener = std::make_shared<Listener>(app, files.cert, files.key, port);
    listener->start();
    return {[listener] { listener->close(); }, listener->port()};
}

// Answers a copy, so the opening itself runs without opener_mutex held and a set_opener meanwhile
// affects the next start, not this one.
Opener current_opener() {
    std::lock_guard lock(opener_mutex);
    return installed_opener ? installed_opener : Opener(open_listener);
}

// A certificate that couldn't be made or loaded: said so, not blamed on the port.
struct CertificateFailure : std::runtime_error {
    CertificateFailure(const std::string& what, bool of_name)
        : std::runtime_error(what), name(of_name) {}
    bool name; // a name or address of this computer can't be written into one
};

// Judges by kind, not by wording: 0, "", [], {} and null are false, while the texts "false" and
// "0" are true because they aren't empty.
bool truthy(const nlohmann::ordered_json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    if (v.is_string())
        return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object())
        return !v.empty();
    return false;
}

// A stored port read leniently: a number's whole part, true as 1 and false as 0, a text of an
// optional sign and digits with blanks around; anything else is no port.
std::optional<long long> port_reading(const nlohmann::ordered_json& v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    // An unsigned value is bounded before it is read as signed, where a huge one could turn
    // negative. Negative numbers pass here and fall to load_config's range check.
    if (v.is_number_integer())
        return v.is_number_unsigned() && v.get<unsigned long long>() > 1000000000ULL
                   ? std::nullopt
                   : std::optional<long long>(v.get<long long>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Checked before the cast, because converting a double that doesn't fit the integer type
        // is undefined. 5443.9 passes and becomes 5443.
        if (!std::isfinite(d) || std::fabs(d) > 1e9)
            return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (!v.is_string())
        return std::nullopt;
    std::string s = v.get<std::string>();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    s = s.substr(b, e - b);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    // Nine digits at most, so std::stoll can't overflow. " +5443 " has become "5443" by now; "54
    // 43", a lone "-" and a ten-digit text with leading zeros are no port.
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long long n = std::stoll(s);
    return negative ? -n : n;
}

std::mutex save_mutex;

std::string upper(std::string s) {
    // The character goes through unsigned char because std::toupper is undefined for negative
    // values, which bytes outside ASCII can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

void set_opener(Opener opener) {
    std::lock_guard lock(opener_mutex);
    installed_opener = std::move(opener);
}

std::string folder_for(const std::string& db_path) {
    // Made absolute first: a bare file name would otherwise have an empty parent instead of the
    // current folder. The ".." steps are resolved in the text alone, without following links.
    return fs::absolute(db_path).lexically_normal().parent_path().string();
}

Config load_config(const std::string& folder) {
    Config c;
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    try {
        std::ifstream in(fs::path(folder) / CONFIG, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            auto parsed = nlohmann::ordered_json::parse(text.str());
            if (parsed.is_object())
                doc = std::move(parsed);
        }
    } catch (...) {
        // unreadable or not JSON: the defaults stand
    }
    // Each key is judged by itself, so a bad port doesn't undo the switch.
    if (auto it = doc.find("on"); it != doc.end())
        c.on = truthy(*it);
    if (auto it = doc.find("port"); it != doc.end()) {
        auto p = port_reading(*it);
        // 0 is kept and means any free port. 80 or 70000 leaves the default 5443 standing, and so
        // does a stored true, which reads as 1.
        if (p && (*p == 0 || (*p >= 1024 && *p <= 65535)))
            c.port = static_cast<int>(*p);
    }
    return c;
}

// The port is stored as given; its range is judged on reading, so 80 saved here would come back
// from load_config as 5443.
Config save_config(const std::string& folder, bool on, int port) {
    // Two saves share the temporary file.
    std::lock_guard lock(save_mutex);
    const std::string text = std::string("{\"on\": ") + (on ? "true" : "false") +
                             ", \"port\": " + std::to_string(port) + "}";
    atomic_file::write(fs::path(folder) / CONFIG, text, atomic_file::Sync::forced, 0644, ".tmp");
    return {on, port};
}

nlohmann::ordered_json info(web::Application& app) {
    const std::string folder = folder_for(security::db_path(app));
    // Taken once, so that running, error, port and names all come from the same published view
    // even if a start or stop comes in between.
    auto view = web::state_for(app)->view();
    const Config c = load_config(folder);
    nlohmann::ordered_json out = {{"on", c.on}, {"port", c.port}};
    out["running"] = view->running;
    out["error"] = view->error;
    // A listener that runs with a certificate no client accepts is said, not shown as fine.
    if (view->running && view->error.empty())
        try {
            out["error"] = unservable(folder);
        } catch (...) {
            // what can't be judged is left to the listener
        }
    // The port really held, null when stopped. It differs from "port" when that is 0 or was saved
    // after the listener started.
    out["port_now"] = view->running ? nlohmann::ordered_json(view->port) : nlohmann::ordered_json();
    auto urls = nlohmann::ordered_json::array();
    if (view->running) {
        const std::string port = ":" + std::to_string(view->port);
        std::vector<std::string> names;
        for (const auto& n : view->names)
            if (n != "localhost")
                names.push_back(n);
        std::vector<std::string> short_names;
        for (const auto& n : names)
            if (n.find('.') == std::string::npos)
                short_names.push_back(n);
        if (!short_names.empty())
            names = short_names;
        for (std::size_t i = 0; i < names.size() && i < 2; ++i)
            urls.push_back("https://" +
                           (names[i].find('.') == std::string::npos ? upper(names[i]) : names[i]) +
                           port);
        const auto addresses = web::computer_addresses();
        for (std::size_t i = 0; i < addresses.size() && i < 2; ++i)
            urls.push_back("https://" + addresses[i] + port);
        if (urls.empty())
            urls.push_back("https://THIS-COMPUTER'S-NAME" + port);
    }
    out["urls"] = urls;
    std::string fp;
    try {
        const fs::path ca = fs::path(folder) / CA_CERT;
        if (fs::exists(ca))
            fp = fingerprint(ca.string());
    } catch (...) {
        // a damaged certificate has no fingerprint to show
    }
    out["fingerprint"] = fp;
    return out;
}

std::string start(web::Application& app, std::optional<int> given_port) {
    const std::string folder = folder_for(security::db_path(app));
    auto st = web::state_for(app);
    std::string first_name;
    int held = 0;
    {
        // Held from the check until the view is published, so two starts at once can't both open a
        // listener; the second finds it running and answers empty.
        std::lock_guard lock(st->lock);
        if (st->view()->running)
            return "";
        const int port = given_port ? *given_port : load_config(folder).port;
        std::string error;
        try {
            const auto names = web::computer_names();
            const auto addresses = web::computer_addresses();
            CertificatePaths files;
            try {
                files = ensure_certificates(folder, names, addresses);
            } catch (const CertificateError& e) {
                throw CertificateFailure(e.what(), true);
            } catch (const std::exception& e) {
                // Wrapped so that a failure to write the certificate files, which may be a
                // std::system_error too, isn't reported below as a port in use.
                throw CertificateFailure(e.what(), false);
            }
            Opened opened;
            try {
                opened = current_opener()(app, port, files);
            } catch (const CertificateError& e) {
                throw CertificateFailure(e.what(), false);
            }
            st->close = std::move(opened.close);
            web::NetworkView running;
            running.running = true;
            running.port = opened.port;
            running.names.insert(names.begin(), names.end());
            running.names.insert("localhost");
            // Nothing is carried over from the view it replaces, so the error of an earlier failed
            // start goes away.
            st->publish(std::move(running));
            held = opened.port;
            first_name = names.empty() ? "this-computer" : names.front();
        } catch (const CertificateFailure& e) {
            const std::string at =
                "Tallyworth couldn't answer on the office network on port " + std::to_string(port);
            error = e.name ? at + ": " + e.what() + ", so the office certificate can't be made."
                           : at + ": the office certificate couldn't be made or read (" + e.what() +
                                 "). Check that the data folder can be written to.";
        } catch (const std::system_error& e) {
            error = "Tallyworth couldn't answer on the office network on port " +
                    std::to_string(port) + ": " + e.code().message() +
                    ". Another program may be using that port; choose another one.";
        } catch (const std::exception& e) {
            error = "Tallyworth couldn't answer on the office network on port " +
                    std::to_string(port) + ": " + e.what() +
                    ". Another program may be using that port; choose another one.";
        }
        if (!error.empty()) {
            web::NetworkView stopped;
            stopped.error = error;
            st->publish(std::move(stopped));
            return error;
        }
    }
    std::printf(" Tallyworth also answers on the office network: https://%s:%d\n",
                upper(first_name).c_str(), held);
    std::fflush(stdout);
    return "";
}

void stop(web::Application& app) {
    auto st = web::state_of(app);
    if (!st)
        return;
    std::function<void()> close;
    {
        std::lock_guard lock(st->lock);
        // Taking the function out under the lock lets one of two simultaneous stops do the
        // closing; the other finds none and returns. It is then set to null because a moved-from
        // std::function has no specified content.
        close = std::move(st->close);
        st->close = nullptr;
        web::NetworkView stopped;
        // The error is kept, so stopping after a failed start doesn't erase the reason from the
        // status.
        stopped.error = st->view()->error;
        st->publish(std::move(stopped));
    }
    // Closed outside the lock: readers and a following start never wait for it.
    if (!close)
        return;
    try {
        close();
    } catch (...) {
        // the remote sign-ins end all the same
    }
    close = nullptr;
    // Comes after the closing: were the sign-ins ended first, a request still being served could
    // make a new one that outlasts the stop.
    security::end_remote_sessions(app);
}

void resume(web::Application& app) {
    try {
        // A start that fails answers its sentence instead of throwing, and the view keeps it, so
        // the result is dropped here. The handlers catch what is thrown outside that, such as
        // while finding the folder.
        if (load_config(folder_for(security::db_path(app))).on)
            (void)start(app);
    } catch (const std::exception& e) {
        std::printf(" Office network not started: %s\n", e.what());
        std::fflush(stdout);
    } catch (...) {
        std::printf(" Office network not started: unknown failure\n");
        std::fflush(stdout);
    }
}

} // namespace tw::network

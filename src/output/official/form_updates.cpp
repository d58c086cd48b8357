#include "output/official/form_updates.hpp"

#include <set>

#include <fmt/format.h>

#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "engine/base/pay_schedule.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"

namespace tw::form_updates {

namespace {

constexpr std::size_t NOTICES_KEEP = 20;

std::string text_of(const json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>()
                                                                  : std::string();
}

std::string agency(const std::string& kind) {
    return kind.rfind("mi", 0) == 0 ? "Michigan Treasury" : "IRS";
}

const bool settings_registered = [] {
    for (const auto& [k, v] : SETTINGS())
        db::add_default_setting(k, v);
    return true;
}();

json load_notices(db::Connection& conn) {
    std::string text = db::get_setting(conn, setting_keys::FORMS_AUTO_NOTICES);
    try {
        json list = stored_json::loads(text.empty() ? "[]" : text);
        return list.is_array() ? list : json::array();
    } catch (const std::exception&) {
        return json::array();
    }
}

// Reads the notices, changes them and stores them in one write transaction, so a dismissal and
// a check's new notices never overwrite each other's change.
template <class Change> void update_notices(db::Connection& conn, Change change) {
    db::Transaction tx(conn);
    json list = load_notices(conn);
    change(list);
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {std::string(setting_keys::FORMS_AUTO_NOTICES), stored_json::dumps(list)});
    tx.commit();
}

json last_of(const json& list, std::size_t keep) {
    json kept = json::array();
    std::size_t from = list.size() > keep ? list.size() - keep : 0;
    for (std::size_t i = from; i < list.size(); ++i)
        kept.push_back(list[i]);
    return kept;
}

// The check itself: finds, downloads and judges each kind's current blank. This copy cannot
// read the agencies' websites, so no form is checked and the result says so plainly.
json run_locked(db::Connection& conn, const std::optional<std::string>&, Date) {
    const std::string now = local_time::now("%Y-%m-%dT%H:%M:%S");
    json result = {{"status", "failed"},
                   {"message", "The official forms could not be checked, because this copy of "
                               "Tallyworth cannot read the agencies' websites yet. Nothing was "
                               "changed."},
                   {"checked_at", now},
                   {"forms", json::array()}};
    db::set_setting(conn, setting_keys::FORMS_AUTO_LAST_RUN, db::Value(now));
    db::set_setting(conn, setting_keys::FORMS_AUTO_RESULT, db::Value(stored_json::dumps(result)));
    add_notices(conn, result["forms"]);
    return result;
}

} // namespace

const std::vector<std::string>& KINDS() {
    static const std::vector<std::string> kinds = {"941", "941sb", "940", "mi5080", "mi5081"};
    return kinds;
}

const std::vector<std::pair<std::string, std::string>>& LABELS() {
    static const std::vector<std::pair<std::string, std::string>> labels = {
        {"941", "Form 941"},
        {"941sb", "Schedule B (Form 941)"},
        {"940", "Form 940"},
        {"mi5080", "Michigan Form 5080"},
        {"mi5081", "Michigan Form 5081"},
    };
    return labels;
}

std::string label(const std::string& kind) {
    for (const auto& [k, words] : LABELS())
        if (k == kind)
            return words;
    return kind;
}

const std::vector<std::pair<std::string, std::string>>& SETTINGS() {
    static const std::vector<std::pair<std::string, std::string>> settings = {
        {setting_keys::FORMS_AUTO_LAST_RUN, ""},
        {setting_keys::FORMS_AUTO_LAST_OK, ""},
        {setting_keys::FORMS_AUTO_RESULT, ""},
        {setting_keys::FORMS_AUTO_NOTICES, "[]"},
    };
    return settings;
}

std::timed_mutex& run_lock() {
    static std::timed_mutex lock;
    return lock;
}

json run_check(db::Connection& conn, const std::optional<std::string>& data_dir,
               const RunOptions& options) {
    (void)settings_registered;
    std::unique_lock<std::timed_mutex> lock(run_lock(), std::defer_lock);
    bool got = options.manual ? lock.try_lock_for(std::chrono::seconds(1)) : lock.try_lock();
    if (!got)
        return {{"status", "busy"},
                {"message", "A form check is already running. Try again in a minute."},
                {"forms", json::array()}};
    Date today = options.today ? *options.today : engine::local_today();
    return run_locked(conn, data_dir, today);
}

std::optional<json> load_result(db::Connection& conn) {
    return db::setting_json(conn, setting_keys::FORMS_AUTO_RESULT);
}

json notices(db::Connection& conn) {
    json out = json::array();
    for (const auto& n : load_notices(conn)) {
        if (!n.is_object() || numbers::truthy(n.value("dismissed", json(false))))
            continue;
        json banner = n;
        banner["code"] =
            n.value("level", json()) == json("info") ? "form_installed" : "form_changed";
        out.push_back(banner);
    }
    return out;
}

void dismiss(db::Connection& conn, const std::string& nid) {
    update_notices(conn, [&](json& list) {
        for (auto& n : list)
            if (n.is_object() && n.value("id", json()) == json(nid))
                n["dismissed"] = true;
    });
}

void add_notices(db::Connection& conn, const json& forms) {
    const std::string today = local_time::now("%Y-%m-%d");
    update_notices(conn, [&](json& list) {
        std::set<std::string> ids;
        for (const auto& n : list)
            if (n.is_object() && n.contains("id") && n["id"].is_string())
                ids.insert(n["id"].get<std::string>());
        for (const auto& f : forms) {
            const std::string state = text_of(f, "state"), sha = text_of(f, "sha256");
            if ((state != "installed" && state != "changed") || sha.empty())
                continue;
            const std::string kind = text_of(f, "kind");
            const std::string id = fmt::format("{}-{}", kind, sha.substr(0, 16));
            if (!ids.insert(id).second)
                continue;
            json n;
            if (state == "installed") {
                n["level"] = "info";
                n["message"] = fmt::format(
                    "Tallyworth added the official {} from the {} website. It has the same "
                    "layout as before, so the Official form button can fill it in.",
                    text_of(f, "name"), agency(kind));
            } else {
                n["level"] = "warning";
                n["message"] = fmt::format("{} Until then, use the worksheet with the official "
                                           "form from the agency's website.",
                                           text_of(f, "message"));
            }
            n["id"] = id;
            n["kind"] = kind;
            n["url"] = text_of(f, "url");
            n["dismissed"] = false;
            n["added"] = today;
            list.push_back(std::move(n));
        }
        list = last_of(list, NOTICES_KEEP);
    });
}

} // namespace tw::form_updates

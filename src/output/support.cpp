#include "output/support.hpp"

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "core/scan.hpp"
#include "core/text.hpp"
#include "core/zip_memory.hpp"

namespace tw::support {

namespace fs = std::filesystem;

const std::vector<std::string> SETTINGS_SHOWN = {"date_format",
                                                 "text_size",
                                                 "theme",
                                                 "known_change_dates",
                                                 "reminder_window_days",
                                                 "snooze_until",
                                                 "last_check",
                                                 "backup_local_enabled",
                                                 "backup_remote_enabled",
                                                 "backup_keep",
                                                 "backup_history",
                                                 "backup_auto_finalize",
                                                 "backup_auto_daily",
                                                 "backup_last_at",
                                                 "backup_last_status",
                                                 "backup_last_success_at",
                                                 "two_person_finalize",
                                                 "app_version_tried",
                                                 "app_version_latest",
                                                 "schema_version"};

namespace {

std::string local_time(std::time_t now, const char* format) {
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// The last `max` bytes of the file, starting at a line when it was cut.
std::string log_tail(const std::string& path, std::size_t max) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return "";
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    const std::size_t start = size > max ? size - max : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string out(size - start, '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    if (start > 0)
        if (auto nl = out.find('\n'); nl != std::string::npos)
            out.erase(0, nl + 1);
    return out;
}

std::string company_outline(db::Connection& conn) {
    std::string out;
    const auto companies = conn.query(
        "SELECT c.id, c.is_demo, c.business_type, c.pay_frequency, c.feature_city_tax, "
        "c.feature_direct_deposit, c.feature_checks, c.feature_tips, c.feature_certified, "
        "c.feature_reimburse, c.feature_time_bank, "
        "(SELECT COUNT(*) FROM employees e WHERE e.company_id = c.id) AS employees, "
        "(SELECT COUNT(*) FROM employees e WHERE e.company_id = c.id AND e.active = 1) AS active, "
        "(SELECT COUNT(*) FROM payroll_runs r WHERE r.company_id = c.id) AS payrolls, "
        "(SELECT COUNT(*) FROM payroll_runs r WHERE r.company_id = c.id AND r.status = 'final') "
        "AS finished FROM companies c ORDER BY c.id");
    int n = 0;
    for (const auto& c : companies) {
        ++n;
        std::vector<std::string> features;
        for (const char* f :
             {"feature_city_tax", "feature_direct_deposit", "feature_checks", "feature_tips",
              "feature_certified", "feature_reimburse", "feature_time_bank"})
            if (c.integer(f) != 0)
                features.push_back(std::string(f).substr(8));
        out +=
            "Company " + std::to_string(n) + (c.integer("is_demo") ? " (demo)" : "") +
            ": business type " + (c.text("business_type").empty() ? "-" : c.text("business_type")) +
            ", pays " + c.text("pay_frequency") +
            ", features: " + (features.empty() ? std::string("none") : text::join(features, ", ")) +
            "; " + std::to_string(c.integer("employees")) + " employees (" +
            std::to_string(c.integer("active")) + " active), " +
            std::to_string(c.integer("payrolls")) + " payrolls (" +
            std::to_string(c.integer("finished")) + " finished)\n";
    }
    return out.empty() ? "No companies.\n" : out;
}

std::string about_text(db::Connection& conn, const About& about, std::time_t now) {
    std::string out = "Tallyworth " + about.version + " (" + about.build + ")\n";
    out += "Made: " + local_time(now, "%Y-%m-%d %H:%M") + "\n";
    struct utsname u {};
    if (::uname(&u) == 0)
        out += std::string("Computer: ") + u.sysname + " " + u.release + " " + u.machine + "\n";
    out += "Data folder: " + about.data_folder + "\n\nTax tables installed:\n";
    for (const auto& t : conn.query("SELECT year, version, effective_date, status, origin FROM "
                                    "tax_tables ORDER BY year, effective_date, id"))
        out += "  " + t.text("year") + " " + t.text("version") + " from " +
               t.text("effective_date") + " (" + t.text("status") + ", " + t.text("origin") + ")\n";
    out += "\nCompanies:\n" + company_outline(conn) + "\nSettings:\n";
    const std::set<std::string> shown(SETTINGS_SHOWN.begin(), SETTINGS_SHOWN.end());
    for (const auto& s : conn.query("SELECT key, value FROM app_settings ORDER BY key"))
        if (shown.count(s.text("key")))
            out += "  " + s.text("key") + " = " + s.text("value").substr(0, 500) + "\n";
    return mask(out);
}

} // namespace

std::string mask(const std::string& text) {
    // A date written YYYY-MM-DD is kept whole; otherwise the 3-2-4 shape of an SSN, or groups of
    // digits joined by single blanks or dashes, six digits or more in all, each standing as a
    // word of its own (no letter, digit or underscore touching it).
    const std::string_view t(text);
    auto sep = [&](std::size_t j) { return j < t.size() && (t[j] == '-' || t[j] == ' '); };
    auto ssn_end = [&](std::size_t i) -> std::size_t {
        if (scan::digits(t, i) < 3)
            return 0;
        std::size_t j = i + 3;
        j += sep(j);
        if (scan::digits(t, j) < 2)
            return 0;
        j += 2;
        j += sep(j);
        if (scan::digits(t, j) < 4)
            return 0;
        j += 4;
        return scan::boundary(t, j) ? j : 0;
    };
    // The longest chain of digits, each after at most one separator, ending before a non-word.
    auto joined_end = [&](std::size_t i) -> std::size_t {
        std::size_t j = i + 1, count = 1, best = 0;
        for (;;) {
            if (count >= 6 && scan::boundary(t, j))
                best = j;
            if (j < t.size() && scan::digit(t[j]))
                j += 1;
            else if (sep(j) && j + 1 < t.size() && scan::digit(t[j + 1]))
                j += 2;
            else
                return best;
            ++count;
        }
    };
    std::string out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (scan::shaped_at(t, i, "####-##-##") && !(i + 10 < t.size() && scan::digit(t[i + 10]))) {
            out.append(t.substr(i, 10));
            i += 10;
            continue;
        }
        std::size_t end = 0;
        if (scan::digit(t[i]) && scan::boundary(t, i)) {
            end = ssn_end(i);
            if (!end)
                end = joined_end(i);
        }
        if (end) {
            out += HIDDEN;
            i = end;
        } else {
            out += t[i++];
        }
    }
    return out;
}

std::pair<std::string, std::string> package(db::Connection& conn, const About& about,
                                            const std::string& what_happened, std::time_t now) {
    std::string what = text::strip(what_happened);
    if (what.empty())
        what = "(nothing typed)";
    std::string log = log_tail(about.error_log, MAX_LOG_BYTES);
    log = log.empty() ? std::string("There is no error log.\n") : mask(log);
    const std::string zip = zip_memory::write({{"what_happened.txt", mask(what) + "\n"},
                                               {"about.txt", about_text(conn, about, now)},
                                               {"error_log.txt", log}},
                                              zip_memory::Method::deflated);
    return {"Tallyworth support " + local_time(now, "%Y-%m-%d %H%M") + ".zip", zip};
}

} // namespace tw::support

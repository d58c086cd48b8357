// A company on the real application for the Holidays pages: holiday choices, own days and saved
// one-year dates made directly in the database, forms posted as the pages post them, and what
// each answer flashed and where it went.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"

namespace tw::testing_views {

class HolidayPages : public ::testing::Test {
protected:
    using Flashes = std::vector<std::pair<std::string, std::string>>; // (message, category)

    RealApp real;
    std::int64_t co = 0;
    Browser owner;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency, hol_weekend, hol_collision) "
                         "VALUES ('Acme Tool', 'biweekly', 'fri_mon', 'ask')");
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        owner = real.as();
    }

    // A library holiday chosen by the company.
    void choose(const std::string& key, bool paid = true, double premium = 1.0,
                const std::string& weekend = "company") {
        real.insert("INSERT INTO company_holidays (company_id, hkey, paid, premium, weekend) "
                    "VALUES (?, ?, ?, ?, ?)",
                    {co, key, std::int64_t(paid), premium, weekend});
    }
    // A day of the company's own on one date only.
    std::int64_t own_day(const std::string& name, const std::string& date, bool paid = true,
                         std::int64_t id = 0) {
        return real.insert("INSERT INTO custom_holidays (id, company_id, name, rule, once_date, "
                           "paid) VALUES (NULLIF(?, 0), ?, ?, 'once', ?, ?)",
                           {id, co, name, date, std::int64_t(paid)});
    }
    db::Rows rows(const std::string& sql, const db::Params& params = {}) {
        auto c = db::connect(real.db_path);
        return c.query(sql, params);
    }

    struct Posted {
        int status = 0;
        std::string location;
        Flashes flashes;
    };
    Posted post(Browser& b, const std::string& path, const std::string& body) {
        auto r = b.post(path, body);
        return {r.status, r.location(), real.flashes(b)};
    }
    std::string page(const std::string& path) {
        auto r = owner.get(path);
        EXPECT_EQ(r.status, 200) << path;
        return r.body;
    }
    static std::string this_year() {
        const auto ymd = std::chrono::year_month_day{tw::dates::local_today()};
        return std::to_string(int(ymd.year()));
    }
};

} // namespace tw::testing_views

// An encrypted database with the full schema in a temporary folder, and tax-table documents made
// from the shipped 2026 table for the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../store/store_fixture.hpp"
#include "shipped_table.hpp"
#include "store/db.hpp"

namespace tw::testing {

class TaxTableDb : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        conn_ = db::connect(db_path_, std::string(32, '\x5a'));
        db::init_db(conn_);
    }
    void TearDown() override {
        conn_.close();
        TempFolder::TearDown();
    }
    // The shipped document as another version, effective date and year.
    static nlohmann::ordered_json doc(const std::string &version,
                                      const std::string &effective_date = "2026-01-01") {
        nlohmann::ordered_json t = shipped_2026();
        t["version"] = version;
        t["effective_date"] = effective_date;
        t["year"] = std::stoi(effective_date.substr(0, 4));
        return t;
    }
    std::string status(std::int64_t id) {
        return conn_.query_one("SELECT status FROM tax_tables WHERE id=?", {id})->text("status");
    }
    db::Connection conn_;
};

} // namespace tw::testing

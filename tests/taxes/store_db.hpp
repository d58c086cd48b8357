// The test database with tax-table documents made from the shipped 2026 table for the store's
// tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "shipped_table.hpp"
#include "store/db.hpp"
#include "support/test_db.hpp"

namespace tw::testing {

class TaxTableDb : public EncryptedDb {
protected:
    // The shipped document as another version, effective date and year.
    static nlohmann::ordered_json doc(const std::string& version,
                                      const std::string& effective_date = "2026-01-01") {
        nlohmann::ordered_json t = shipped_2026();
        t["version"] = version;
        t["effective_date"] = effective_date;
        t["year"] = std::stoi(effective_date.substr(0, 4));
        return t;
    }
    std::string status(std::int64_t id) {
        return conn_.query_one("SELECT status FROM tax_tables WHERE id=?", {id})->text("status");
    }
};

} // namespace tw::testing

// A frame whose request connections open one real encrypted database, with the Tax Tables
// pages registered: the pages under test drive real tables in-process.
#pragma once

#include <gtest/gtest.h>

#include "../taxes/shipped_table.hpp"
#include "store/db.hpp"
#include "support/pages.hpp"
#include "taxes/tables/store.hpp"
#include "views/taxtables/taxtables.hpp"

namespace tw::testing_views {

struct TaxTablePages {
    testing_frame::Frame f;
    std::string db_path;
    std::string key = std::string(32, '\x42');
    db::Connection conn;

    TaxTablePages() {
        db_path = (f.dir.path() / "tt.db").string();
        conn = db::connect(db_path, key);
        db::init_db(conn);
        f.app->services.connect = [this](const std::string&) {
            return std::make_shared<db::Connection>(db::connect(db_path, key));
        };
        // The frame fixture stands in its own pages; this module is the one under test.
        web::Blueprint pages("taxtables", "/tax-tables");
        views::taxtable_views::register_routes(pages);
        f.app->register_blueprint(pages);
    }
    std::string status(std::int64_t id) {
        return conn.query_one("SELECT status FROM tax_tables WHERE id=?", {id})->text("status");
    }
    std::vector<std::pair<std::string, std::string>> flashes(testing_frame::Browser& b) {
        return f.flashes(b);
    }
};

} // namespace tw::testing_views

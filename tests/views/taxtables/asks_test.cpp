// Every Tax Tables page that writes a table (the editor, the install of a file's table, the
// rollback) asks the made-forms question beside its own button when the write would change a
// form made or filed: nothing is written until the owner ticks, the page drawn again holds the
// tick, and the ticked post says what it changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/stored_json.hpp"
#include "fixture.hpp"
#include "output/made_forms.hpp"
#include "output/made_forms_tables.hpp"
#include "taxes/tables/store.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
using testing_frame::Browser;

// Stands in for the forms made and filed: every write changes the Q1 941 marked filed.
struct EveryWriteChangesAFiledReturn {
    EveryWriteChangesAFiledReturn() {
        taxtables::set_write_guard([](db::Connection&, taxtables::TableWrite what) {
            return taxtables::WriteCheck([what](const taxtables::Asked& asked) {
                const madeforms::Action action = madeforms::table_action(what);
                if (!asked.ticked)
                    throw taxtables::FormsWouldChange(action.not_done + ": it changes the Q1 941.",
                                                      "it changes the Q1 941 marked filed",
                                                      action.anyway + ": I'll file a 941-X");
                if (asked.done)
                    *asked.done = "This changed the Q1 941, already filed: file a 941-X.";
            });
        });
    }
    ~EveryWriteChangesAFiledReturn() { taxtables::set_write_guard({}); }
};

TEST(TaxTableAsks, EachWriterAsksBesideItsButtonAndWritesOnlyWhenTicked) {
    testing_views::TaxTablePages p;
    json shipped = shipped_2026();
    const std::int64_t first = taxtables::apply_table(p.conn, shipped, "file");
    json newer = shipped_2026();
    newer["version"] = "2026.2";
    const std::int64_t second = taxtables::apply_table(p.conn, newer, "file");
    const EveryWriteChangesAFiledReturn guard;
    Browser br = p.f.signed_in();
    json edited = taxtables::get_table(p.conn, first)->at("data");
    edited["suta"]["wage_base_qualified"] = 5000;
    json uploaded = shipped_2026();
    uploaded["version"] = "2026.3";
    struct Case {
        const char* what;
        std::function<void()> before; // what the page needs first
        std::string post, body, page;
        const char* refused;
    };
    const std::string raw = "raw=" + web::url_quote(stored_json::dumps(edited));
    const Case cases[] = {
        {"a rollback", [] {}, "/tax-tables/" + std::to_string(second) + "/rollback", "",
         "/tax-tables/" + std::to_string(second), "Not rolled back: "},
        {"the editor", [] {}, "/tax-tables/" + std::to_string(first) + "/edit", raw,
         "/tax-tables/" + std::to_string(first) + "/edit", "Not saved: "},
        {"the install of a file's table",
         [&] {
             br.get("/tax-tables/");
             br.post_file("/tax-tables/import", "file", "t.json", stored_json::dumps(uploaded),
                          "application/json");
             p.flashes(br);
         },
         "/tax-tables/apply/0", "", "/tax-tables/preview", "Not installed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const std::int64_t stored =
            p.conn.query_one("SELECT COUNT(*) AS n FROM tax_tables")->integer("n");
        const std::string statuses =
            p.conn.query_one("SELECT group_concat(status) AS s FROM tax_tables")->text("s");
        auto r = br.post(c.post, c.body);
        ASSERT_EQ(r.status, 302);
        auto msgs = p.flashes(br);
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs.front().first, "error");
        EXPECT_EQ(msgs.front().second.rfind(c.refused, 0), 0u) << msgs.front().second;
        EXPECT_EQ(p.conn.query_one("SELECT COUNT(*) AS n FROM tax_tables")->integer("n"), stored);
        EXPECT_EQ(p.conn.query_one("SELECT group_concat(status) AS s FROM tax_tables")->text("s"),
                  statuses);
        const auto page = br.get(c.page);
        ASSERT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("It changes the Q1 941 marked filed"), std::string::npos);
        EXPECT_NE(page.body.find("name=\"" + std::string(madeforms::TICK_FIELD) + "\""),
                  std::string::npos);

        if (c.post.find("/apply/") != std::string::npos)
            c.before(); // the install's list of tables is read again from the file
        r = br.post(c.post, c.body + (c.body.empty() ? "" : "&") + madeforms::TICK_FIELD + "=1");
        ASSERT_EQ(r.status, 302);
        msgs = p.flashes(br);
        bool said = false;
        for (const auto& [kind, text] : msgs)
            said = said || (kind == "warning" &&
                            text == "This changed the Q1 941, already filed: file a 941-X.");
        EXPECT_TRUE(said);
        EXPECT_NE(p.conn.query_one("SELECT group_concat(status) AS s FROM tax_tables")->text("s"),
                  statuses)
            << "written once ticked";
    }
    EXPECT_NE(first, second);
}

} // namespace
} // namespace tw

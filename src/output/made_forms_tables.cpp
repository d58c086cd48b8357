/*
 * Starts a watch over the kept forms of every company when a tax table write begins, and returns a
 * check that asks that same watch what changed, then throws the question or fills in the caller's
 * note.
 */
#include "output/made_forms_tables.hpp"

#include <memory>

#include "core/dates.hpp"
#include "output/made_forms_watch.hpp"

namespace tw::madeforms {

Action table_action(taxtables::TableWrite what) {
    switch (what) {
    case taxtables::TableWrite::edit:
        return {"saving this table", "Not saved", "save it", "Save as new version", "Save anyway"};
    case taxtables::TableWrite::install:
        return {"installing this table", "Not installed", "install it", "Install",
                "Install anyway"};
    case taxtables::TableWrite::roll_back:
        break;
    }
    return {"rolling back this table", "Not rolled back", "roll it back", "Roll back",
            "Roll back anyway"};
}

taxtables::WriteGuard table_write_guard() {
    return [](db::Connection& conn, taxtables::TableWrite what) -> taxtables::WriteCheck {
        std::vector<std::int64_t> ids;
        for (const auto& row : conn.query("SELECT id FROM companies ORDER BY id"))
            ids.push_back(row.integer("id"));
        // Without a company there is no first id for the watch to start from.
        if (ids.empty())
            return {};
        // The full id list goes in too, since the first company alone brings in just those of its
        // own employer.
        auto watch = std::make_shared<Watch>(conn, ids.front(), dates::local_today(), ids);
        return [watch, what](const taxtables::Asked& asked) {
            // This ends the watch's recording, so table writes made after it go unseen.
            const Changes changes = watch->changed();
            const Action action = table_action(what);
            if (const std::string why = refusal(action, changes, asked.ticked); !why.empty()) {
                const auto q = question(action, changes);
                throw taxtables::FormsWouldChange(why, q ? q->said : "", q ? q->tick : "");
            }
            if (asked.done)
                *asked.done = done_note(changes);
        };
    };
}

} // namespace tw::madeforms

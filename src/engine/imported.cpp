/*
 * Tells imported payrolls from others by the row's run type alone.
 */
#include "engine/imported.hpp"

#include "store/row_numbers.hpp"

namespace tw::imported {

bool is_imported(const db::Row& run) {
    return db::column_text(run, "run_type") == "imported";
}

} // namespace tw::imported

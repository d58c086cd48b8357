// The question every write of the tax tables asks before it commits (taxtables::set_write_guard):
// a table serves every company, so every form made and return marked filed of every company is
// figured before the write and again just before its commit, and each that then reads otherwise
// is named, in the words of the write's page.
#pragma once

#include "output/made_forms.hpp"
#include "taxes/tables/store.hpp"

namespace tw::madeforms {

// The words of a write of the tables: an edit saved, a table installed, one rolled back.
Action table_action(taxtables::TableWrite what);

// The guard the program sets at start-up.
taxtables::WriteGuard table_write_guard();

} // namespace tw::madeforms

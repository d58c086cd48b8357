// When a backup was made, as people read a moment, on every page and message that names it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tw::views {

// The manifest's `created_at` (the local wall clock of the computer that made it) read on the
// clock it was written on, which the manifest's `created_zone` names, and shown on that clock:
// a backup made at 4:19 AM in Detroit reads "4:19 AM EST" on a computer set to UTC too. A
// manifest without a zone (an older program's) is read on the thread's clock. "?" when there is
// no stamp; text that is no stamp comes back as it is. A page's date keeps the user's date
// setting; `for_record` writes it "01/02/2027" always (the change history's notes).
std::string backup_made_at(const nlohmann::ordered_json& manifest, bool for_record = false);

} // namespace tw::views

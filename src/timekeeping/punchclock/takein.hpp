// Taking punches in: while the data key is known, the sealed lines of punches.log are opened and
// added to clock_punches, each once (by the hash of its line). The log is first moved aside to
// punches.importing under the folder lock, so the clock can go on punching meanwhile; every step
// leaves the files so that a stop at any point loses no punch and doubles none.
#pragma once

#include "store/db.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace tw::punchclock {

struct Taken {
    int added = 0;      // rows added to clock_punches
    int unreadable = 0; // lines set aside in punches.unreadable by this pass
};

// Takes the waiting punches in with the data key (given, else the one held for the database);
// nothing without a key, and nothing while another pass runs in this process. Throws on file
// and database errors, leaving punches.importing for the next pass.
Taken take_in(db::Connection& conn, const std::string& db_path,
              std::optional<std::string> dk = std::nullopt);

// Keeps the clock key of a data key that is being replaced, in memory only, so that a punch
// sealed to it before the new key was published still opens at the next pass.
void remember_old_key(const std::string& db_path, const std::string& old_dk);

// How many lines were ever set aside as unreadable (for the administration page's warning).
int unreadable_count(const std::string& db_path);

// Whether an opened record is one the clock writes: integers e and c, kind "in" or "out", a
// punch time text with its offset, and texts (or nothing) for dev and ip.
bool valid_record(const nlohmann::ordered_json& record);

namespace testing {
// Called after each step of a pass ("moved", "appended", "deleted-log", "inserted",
// "committed", "set-aside", "done"): tests stop the process there.
void set_take_in_step(std::function<void(const std::string&)> step);
} // namespace testing

} // namespace tw::punchclock

// The restore gate: one per process. Every request that may use the database, the daily backup
// and each step of the background update loop hold it shared; a restore into the running program
// holds it alone, from reading the settings to the schema update, so nothing commits between the
// safety backup and the copy that would then lose it, and one restore runs at a time.
#pragma once

#include "backup/restore.hpp"
#include "core/errors.hpp"
#include "web/request.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::web {

struct Application;
struct Request;
struct Response;

namespace restore_gate {

// The sentence of a wait that ran out while a restore held the gate.
inline constexpr const char* RUNNING = "A restore is running; try again in a minute.";
// How long a request (or a second restore) waits for a running restore before it is told so.
inline constexpr std::chrono::seconds WAIT{20};
// How long a restore waits for the requests already under way to end.
inline constexpr std::chrono::seconds DRAIN{60};

// A wait for the gate that ran out: the sentence above.
class RestoreRunning : public UserError {
public:
    using UserError::UserError;
};

// The shared side, held for the object's life. Waits while a restore holds (or waits for) the
// gate, at most `wait` (WAIT unless given), then throws RestoreRunning. A thread that already
// holds the gate, either side, passes at once.
class Shared {
public:
    Shared();
    explicit Shared(std::chrono::milliseconds wait);
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
};

// Runs `work` holding the gate alone. The calling thread's own shared hold (the restore page's
// request) is set aside meanwhile and taken back before the gate opens again. Waits for another
// restore at most WAIT (RestoreRunning), then for the requests under way at most DRAIN
// (backup::BackupError BUSY_RESTORE); no new holder gets in while it waits.
void exclusive(const std::function<void()>& work);

// The frame's answer to a request whose wait ran out: a form's post flashes RUNNING and goes back
// to the page it came from; a page asked for shows it with status 503.
Response running_answer(Request& rq);

namespace testing {
// Other waits than WAIT and DRAIN (zero: those again), so a test sees them run out.
void waits(std::chrono::milliseconds wait, std::chrono::milliseconds drain);
// How many hold the gate shared now, and whether a restore holds it.
int shared_holders();
bool held_alone();
} // namespace testing

} // namespace restore_gate

// The restore page's call: backup::restore of the application's database under the gate.
// `first` (when given) runs once the gate is held alone, before anything is written: the page
// claims its staged backup there, so one confirmation sent twice restores once. `then` (when
// given) runs once the data is in place, still holding the gate alone: the sign-ins of the data
// replaced end there, before any request waiting for the gate reaches the restored data.
backup::Restored run_restore(Application& app, const backup::Source& backup,
                             std::optional<std::string> passphrase = std::nullopt,
                             std::optional<std::string> password = std::nullopt,
                             std::optional<std::string> recovery = std::nullopt,
                             const std::function<void()>& first = nullptr,
                             const std::function<void()>& then = nullptr);

// An uploaded backup as a restore reads it: where the upload was spooled to the disk, its file,
// read a part at a time; else its bytes.
backup::Source upload_source(const FileUpload& upload);

} // namespace tw::web

// Refused forms kept on the server between a post and the page that shows it again: what was
// typed and the sentences it was refused with, under the session's own server-side id, so a
// form of any size comes back whole and nothing typed rides in the cookie.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::web {

struct KeptForm {
    std::vector<std::pair<std::string, std::string>> fields; // as posted, in order
    std::vector<std::string> refused;                        // the sentences, in order
    // The sentences that belong beside one box: the box's field name, the sentence.
    std::vector<std::pair<std::string, std::string>> boxes;
    std::string page; // the address the form was posted to, where a frame refusal is drawn

    std::size_t bytes() const;
};

// Bounded per session (a few forms, each no larger than the largest form the frame reads) and
// in all, and forgotten after an hour or when taken.
class KeptForms {
public:
    static constexpr std::size_t MAX_FORMS_PER_SESSION = 4;
    static constexpr std::size_t MAX_BYTES_PER_SESSION = 2 * 1048576;
    static constexpr std::size_t MAX_BYTES = 64 * 1048576;
    static constexpr auto MAX_AGE = std::chrono::hours(1);

    // Keeps `form` as `slot` of the session `sid`, in place of what that slot held. A form
    // larger than a session may hold is not kept.
    void put(const std::string& sid, const std::string& slot, KeptForm form);
    // The form of the slot, taken out; nothing when none is kept (or it is too old).
    std::optional<KeptForm> take(const std::string& sid, const std::string& slot);
    // Forgets every kept form (the program locks: what was typed goes with the sign-ins).
    void clear();
    std::size_t bytes() const;

private:
    struct Entry {
        KeptForm form;
        std::size_t size = 0;
        std::chrono::steady_clock::time_point kept;
    };
    struct Session {
        std::map<std::string, Entry> slots;
        std::size_t size = 0;
        std::chrono::steady_clock::time_point touched;
    };
    void drop_locked(std::map<std::string, Session>::iterator it);
    void prune_locked(std::chrono::steady_clock::time_point now);
    mutable std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    std::size_t total_ = 0;
};

} // namespace tw::web

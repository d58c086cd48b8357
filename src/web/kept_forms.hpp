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

    // The memory the form holds: every text's object and its block of the heap, and the lists'
    // places, as the allocator gives them out (a small field costs far more than its bytes).
    std::size_t bytes() const;
};

// Who posted a form: anyone who can reach the program may post one without a sign-in.
enum class Poster { signed_in, signed_out };

struct Request;
// Who posted the form of `rq`: signed out unless its sign-in stands.
Poster poster_of(const Request& rq);

// Bounded per session (a few forms, each no larger than the largest form the frame reads) and
// in all, and forgotten after an hour or when taken. A form posted without a sign-in is held to
// the few boxes of a sign-in page, and such forms have a small bound of their own together.
class KeptForms {
public:
    static constexpr std::size_t MAX_FORMS_PER_SESSION = 4;
    static constexpr std::size_t MAX_BYTES_PER_SESSION = 2 * 1048576;
    static constexpr std::size_t MAX_BYTES = 64 * 1048576;
    static constexpr std::size_t SIGNED_OUT_FIELDS = 16;
    static constexpr std::size_t SIGNED_OUT_FORM_BYTES = 16384;
    static constexpr std::size_t SIGNED_OUT_BYTES = 1048576;
    static constexpr auto MAX_AGE = std::chrono::hours(1);

    // Keeps `form` as `slot` of the session `sid`, in place of what that slot held. A form
    // larger than a session (or, signed out, a sign-in page) may hold is not kept.
    void put(const std::string& sid, const std::string& slot, KeptForm form,
             Poster poster = Poster::signed_in);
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
        bool signed_out = false;
    };
    struct Session {
        std::map<std::string, Entry> slots;
        std::size_t size = 0;
        std::chrono::steady_clock::time_point touched;
    };
    void drop_locked(std::map<std::string, Session>::iterator it);
    // Takes one slot's entry out, its bytes off the totals.
    void erase_locked(Session& s, std::map<std::string, Entry>::iterator slot);
    void prune_locked(std::chrono::steady_clock::time_point now);
    mutable std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    std::size_t total_ = 0;
    std::size_t signed_out_total_ = 0;
};

} // namespace tw::web

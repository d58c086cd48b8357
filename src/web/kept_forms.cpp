#include "web/kept_forms.hpp"

#include <algorithm>

#include "web/security.hpp"

namespace tw::web {

Poster poster_of(const Request& rq) {
    return security::sign_in_stands(rq) ? Poster::signed_in : Poster::signed_out;
}

namespace {

// A block of `n` bytes (header and rounding counted) as the allocator may hold it: a large one is
// mapped in whole pages of its own; a small one may be given a free block 16 bytes larger whole,
// as the rest would be too small to keep apart.
std::size_t held_block(std::size_t n) {
    constexpr std::size_t mapped_from = 128 * 1024, page = 4096;
    return n >= mapped_from ? (n + 8 + page - 1) / page * page : n + 16;
}

// The heap block a text holds beyond its own object: none while its characters fit inside it,
// else its capacity, the end mark and the allocator's header, rounded as the allocator does.
std::size_t heap_of(const std::string& s) {
    const char* own = reinterpret_cast<const char*>(&s);
    if (s.data() >= own && s.data() < own + sizeof s)
        return 0;
    return held_block(std::max<std::size_t>(32, (s.capacity() + 1 + 8 + 15) / 16 * 16));
}

template <class T> std::size_t places_of(const std::vector<T>& v) {
    return v.capacity() == 0 ? 0
                             : held_block(std::max<std::size_t>(32, v.capacity() * sizeof(T) + 16));
}

// The lists hold no spare places while kept.
void fit(KeptForm& form) {
    form.fields.shrink_to_fit();
    form.refused.shrink_to_fit();
    form.boxes.shrink_to_fit();
}

} // namespace

std::size_t KeptForm::bytes() const {
    std::size_t n = sizeof(KeptForm) + heap_of(page) + places_of(fields) + places_of(refused) +
                    places_of(boxes);
    for (const auto& [k, v] : fields)
        n += heap_of(k) + heap_of(v);
    for (const auto& s : refused)
        n += heap_of(s);
    for (const auto& [k, v] : boxes)
        n += heap_of(k) + heap_of(v);
    return n;
}

void KeptForms::erase_locked(Session& s, std::map<std::string, Entry>::iterator slot) {
    s.size -= slot->second.size;
    total_ -= slot->second.size;
    if (slot->second.signed_out)
        signed_out_total_ -= slot->second.size;
    s.slots.erase(slot);
}

void KeptForms::drop_locked(std::map<std::string, Session>::iterator it) {
    auto& s = it->second;
    while (!s.slots.empty())
        erase_locked(s, s.slots.begin());
    sessions_.erase(it);
}

void KeptForms::prune_locked(std::chrono::steady_clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        auto& s = it->second;
        for (auto slot = s.slots.begin(); slot != s.slots.end();) {
            auto next = std::next(slot);
            if (now - slot->second.kept > MAX_AGE)
                erase_locked(s, slot);
            slot = next;
        }
        if (s.slots.empty())
            it = sessions_.erase(it);
        else
            ++it;
    }
}

void KeptForms::put(const std::string& sid, const std::string& slot, KeptForm form, Poster poster) {
    const auto now = std::chrono::steady_clock::now();
    const bool signed_out = poster == Poster::signed_out;
    fit(form);
    // The slot's place in its session's map, its name and the entry counted with the form.
    const std::size_t size =
        form.bytes() + heap_of(slot) + sizeof(std::pair<const std::string, Entry>) + 48;
    std::lock_guard lock(mutex_);
    prune_locked(now);
    auto& s = sessions_[sid];
    if (auto old = s.slots.find(slot); old != s.slots.end())
        erase_locked(s, old);
    const bool kept_whole =
        signed_out ? form.fields.size() <= SIGNED_OUT_FIELDS && size <= SIGNED_OUT_FORM_BYTES
                   : size <= MAX_BYTES_PER_SESSION;
    if (!kept_whole) {
        if (s.slots.empty())
            sessions_.erase(sid);
        return;
    }
    // The session's oldest forms make room for the newest.
    while (!s.slots.empty() &&
           (s.slots.size() >= MAX_FORMS_PER_SESSION || s.size + size > MAX_BYTES_PER_SESSION)) {
        auto oldest = std::min_element(s.slots.begin(), s.slots.end(), [](auto& a, auto& b) {
            return a.second.kept < b.second.kept;
        });
        erase_locked(s, oldest);
    }
    s.slots[slot] = Entry{std::move(form), size, now, signed_out};
    s.size += size;
    s.touched = now;
    total_ += size;
    if (signed_out)
        signed_out_total_ += size;
    // Then other signed-out forms, least lately kept first, make room among themselves.
    while (signed_out && signed_out_total_ > SIGNED_OUT_BYTES) {
        auto stalest = sessions_.end();
        std::map<std::string, Entry>::iterator stalest_slot;
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->first == sid)
                continue;
            for (auto e = it->second.slots.begin(); e != it->second.slots.end(); ++e)
                if (e->second.signed_out &&
                    (stalest == sessions_.end() || e->second.kept < stalest_slot->second.kept)) {
                    stalest = it;
                    stalest_slot = e;
                }
        }
        if (stalest == sessions_.end())
            break;
        erase_locked(stalest->second, stalest_slot);
        if (stalest->second.slots.empty())
            sessions_.erase(stalest);
    }
    // Then other sessions' forms, least lately kept first, make room in all.
    while (total_ > MAX_BYTES) {
        auto stalest = sessions_.end();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->first != sid &&
                (stalest == sessions_.end() || it->second.touched < stalest->second.touched))
                stalest = it;
        if (stalest == sessions_.end())
            break;
        drop_locked(stalest);
    }
}

std::optional<KeptForm> KeptForms::take(const std::string& sid, const std::string& slot) {
    if (sid.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sid);
    if (it == sessions_.end())
        return std::nullopt;
    auto found = it->second.slots.find(slot);
    if (found == it->second.slots.end())
        return std::nullopt;
    std::optional<KeptForm> out;
    if (std::chrono::steady_clock::now() - found->second.kept <= MAX_AGE)
        out = std::move(found->second.form);
    erase_locked(it->second, found);
    if (it->second.slots.empty())
        sessions_.erase(it);
    return out;
}

void KeptForms::clear() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    total_ = 0;
    signed_out_total_ = 0;
}

std::size_t KeptForms::bytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

} // namespace tw::web

#include "web/kept_forms.hpp"

#include <algorithm>

namespace tw::web {

std::size_t KeptForm::bytes() const {
    std::size_t n = page.size();
    for (const auto& [k, v] : fields)
        n += k.size() + v.size() + 16;
    for (const auto& s : refused)
        n += s.size() + 16;
    for (const auto& [k, v] : boxes)
        n += k.size() + v.size() + 16;
    return n;
}

void KeptForms::drop_locked(std::map<std::string, Session>::iterator it) {
    total_ -= it->second.size;
    sessions_.erase(it);
}

void KeptForms::prune_locked(std::chrono::steady_clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        auto& s = it->second;
        for (auto slot = s.slots.begin(); slot != s.slots.end();) {
            if (now - slot->second.kept > MAX_AGE) {
                s.size -= slot->second.size;
                total_ -= slot->second.size;
                slot = s.slots.erase(slot);
            } else {
                ++slot;
            }
        }
        if (s.slots.empty())
            it = sessions_.erase(it);
        else
            ++it;
    }
}

void KeptForms::put(const std::string& sid, const std::string& slot, KeptForm form) {
    const auto now = std::chrono::steady_clock::now();
    const std::size_t size = form.bytes() + slot.size();
    std::lock_guard lock(mutex_);
    prune_locked(now);
    auto& s = sessions_[sid];
    if (auto old = s.slots.find(slot); old != s.slots.end()) {
        s.size -= old->second.size;
        total_ -= old->second.size;
        s.slots.erase(old);
    }
    if (size > MAX_BYTES_PER_SESSION) {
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
        s.size -= oldest->second.size;
        total_ -= oldest->second.size;
        s.slots.erase(oldest);
    }
    s.slots[slot] = Entry{std::move(form), size, now};
    s.size += size;
    s.touched = now;
    total_ += size;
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
    it->second.size -= found->second.size;
    total_ -= found->second.size;
    it->second.slots.erase(found);
    if (it->second.slots.empty())
        sessions_.erase(it);
    return out;
}

void KeptForms::clear() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    total_ = 0;
}

std::size_t KeptForms::bytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

} // namespace tw::web

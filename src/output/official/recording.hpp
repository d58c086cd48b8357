// What the form builders write, collected instead of filled: while a Recording lives on a
// thread, `blank` hands out a token naming the kind in place of the blank's bytes, and the
// filler records the pages it is given under that kind and hands the token back unfilled. The
// builders themselves so say which boxes they need, with no second list to keep.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tw::official_forms {

// A blank's pages to fill, each with its values by field name (fill.hpp's PageMap).
using RecordedPages = std::map<int, std::map<std::string, std::string>>;

class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Every page map handed to the filler, by the kind of the blank it was to fill.
    const std::map<std::string, std::vector<RecordedPages>>& written() const { return written_; }

    // The recording of this thread, or none.
    static Recording* current();
    // The token `blank` gives for the kind while recording.
    static std::string token(const std::string& kind);
    // Whether the bytes are a token, not a blank.
    static bool is_token(const std::string& bytes);
    // Records the pages when `bytes` is a token; false (nothing recorded) for a real blank.
    bool record(const std::string& bytes, const RecordedPages& pages);

private:
    std::map<std::string, std::vector<RecordedPages>> written_;
    Recording* outer_;
};

} // namespace tw::official_forms

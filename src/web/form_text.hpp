// Every box of a form holds text: a field whose bytes aren't UTF-8 is refused by the frame before
// any page reads the form, with a sentence beside that box and the rest of what was typed kept,
// so no page, log or JSON record ever meets bytes that are not text.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "web/kept_forms.hpp"
#include "web/request.hpp"

namespace tw::web {

// The sentence beside a box whose bytes aren't text.
inline constexpr char NOT_TEXT_BOX[] =
    "This box held bytes that are not text (not UTF-8): type what belongs here again.";
// The sentence at the top of the page the refused form goes back to.
inline constexpr char NOT_TEXT_FORM[] =
    "Nothing was saved: a box on this form held bytes that are not text (not UTF-8). The box is "
    "marked; type what belongs there again.";

// The sentence at the top of the page whose address held such bytes, opened without its query.
inline constexpr char NOT_TEXT_QUERY[] =
    "The address of this page held bytes that are not text (not UTF-8), so it opened without "
    "them; type what belongs in its boxes again.";

// The slot of the session's kept forms a form refused by the frame is kept in.
inline constexpr char NOT_TEXT_SLOT[] = "frame_not_text";

// A form (or an address's query) with a field that isn't text: what was posted, as text, with
// the sentence beside each such box (a field name that isn't text has no box: the form alone is
// refused).
class FieldNotText : public HttpError {
public:
    explicit FieldNotText(KeptForm kept) : HttpError(400, NOT_TEXT_FORM), kept_(std::move(kept)) {}
    const KeptForm& kept() const { return kept_; }

private:
    KeptForm kept_;
};

// The refusal of `fields` posted to `page`, when a name or value isn't text; nothing when all are.
// The fields named in `files` were sent as files, whose bytes are no text to judge.
std::optional<FieldNotText> not_text(const MultiDict& fields, const std::string& page,
                                     const std::set<std::string>& files = {});

// The answer to a form the frame refused for its bytes: the sentence flashed, the form kept
// for its page (only when the post carried the session's own token, so no other site can fill
// a form of this program) and back to the page it came from.
Response not_text_answer(Request& rq, const FieldNotText& e);

// The frame's answer to status 400: a form refused for its bytes as above, anything else the
// plain page of the status.
Response bad_request(Request& rq, const HttpError& e);

// The form the frame refused on the way to `rq`'s page, taken: `page` the address it was
// posted to, the boxes refused and the fields typed (less tokens and secrets). Nothing when
// the session keeps none.
std::optional<KeptForm> take_not_text(Request& rq);

} // namespace tw::web

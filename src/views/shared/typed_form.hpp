// A refused form that is saved by one page and shown on another: its post redirects, so what
// was typed and the sentences it was refused with are kept on the server, under the session's
// own id, for the next showing of the page that holds the form, and are gone after it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/request.hpp"

namespace tw::views::typed_form {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The company's time-off settings: saved by the time-off pages, shown on the Time settings page.
inline constexpr char TIMEOFF_SETTINGS[] = "timeoff_settings";
// A payroll's hours worked on a holiday: saved by the holiday pages, shown on the payroll page.
inline constexpr char HOLIDAY_WORKED[] = "holiday_worked";

struct Kept {
    Fields fields;                    // as posted, in order
    std::vector<std::string> refused; // the sentences, in order
    Fields boxes;                     // a box's field name and the sentence beside it

    // The typed text of a field; nothing when it wasn't posted.
    std::optional<std::string> typed(const std::string& field) const;
    // The sentences beside one box, joined; "" for none.
    std::string beside(const std::string& field) const;
};

// Keeps the posted fields and the sentences for the form `name`, in place of any kept before,
// whatever its size. The form's cross-site token is never kept.
void keep(web::Request& rq, const std::string& name, const Fields& fields,
          const std::vector<std::string>& refused, const Fields& boxes = {});

// The top of a refused page whose boxes each say why under them: "Nothing was saved: 2 boxes
// need correcting; each says why under it."
std::string refused_boxes_sentence(std::size_t boxes);

// The sentence beside the box of field `box`, as a page's template draws it: its element's id
// ("err-" and the field's name, which the box's aria-describedby names) and its text.
web::json beside_box(const std::string& box, const std::string& sentence);

// What was kept for the form `name`, taken out; nothing when none was.
std::optional<Kept> take(web::Request& rq, const std::string& name);

} // namespace tw::views::typed_form

// What the clock page and the database share about PINs: the punch clock's error, the PIN
// secret and the PIN tag. The clock never sees a PIN: only keyed digests of them.
#pragma once

#include "store/db.hpp"
#include "timekeeping/punchclock/terms.hpp"

#include <string>
#include <string_view>

namespace tw::punchclock {

inline constexpr char PIN_SECRET_KEY[] = "clock_pin_secret";
inline constexpr char DEVICES_KEY[] = "clock_devices";
inline constexpr char DEVICE_COOKIE[] = "tw_clock_device";

// The PIN secret's text (32 random bytes in the clock text form), made and stored on first need.
// Never replaced while it holds a value: the stored text is re-read inside the write.
std::string pin_secret(db::Connection& conn);

// The tag of a PIN under the secret: the first 16 bytes of HMAC-SHA256, lower-case hex.
std::string pin_tag(std::string_view secret_b64, std::string_view pin);

} // namespace tw::punchclock

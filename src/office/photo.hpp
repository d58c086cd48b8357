// Employee photos: a picture file, camera shot or phone picture tested and made into a small
// upright square JPEG that carries nothing else of the file, kept sealed in the employee's row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace tw::photo {

inline constexpr std::size_t MAX_BYTES = 8 * 1024 * 1024; // the messages call it "8 MB"
inline constexpr std::int64_t MAX_PIXELS = 40'000'000;
inline constexpr int SIZE = 256;   // side of the stored square
inline constexpr int QUALITY = 85; // JPEG quality of the stored photo
// The most pixels a picture is held at while it is made the stored square: a larger one is
// shrunk by a whole factor as it is decoded (12 MB of pixels; an interlaced PNG alone comes
// whole from its decoder first, up to 120 MB, so it decodes alone).
inline constexpr std::int64_t HELD_PIXELS = 4'000'000;
// How many pictures may be decoded at once.
inline constexpr int MAX_DECODES = 2;

// A refused picture; the message is the one sentence the pages show.
class PhotoError : public std::invalid_argument {
public:
    explicit PhotoError(const std::string& sentence) : std::invalid_argument(sentence) {}
};

extern const char* const CHOOSE_FIRST; // "Choose a picture first."
extern const char* const TOO_BIG;      // more than MAX_BYTES
extern const char* const TOO_MANY_MP;  // more than MAX_PIXELS
extern const char* const NOT_PICTURE;  // not a JPEG, PNG or WebP picture
extern const char* const UNREADABLE;   // the picture data can't be decoded

// What the header says, read without decoding any pixel.
struct Probe {
    std::string format; // "JPEG", "PNG", "WEBP", "MPO", or another type's name
    std::int64_t width = 0;
    std::int64_t height = 0;
};
// Recognises the type from the content and reads the size, running the structural test (every
// PNG chunk's CRC up to the end chunk); throws PhotoError as process() would.
Probe probe(std::string_view data);

// The EXIF orientation (1 to 8) that the picture carries; 1 when it has none.
int exif_orientation(std::string_view data);

// An 8-bit RGB picture in memory, rows top to bottom.
struct Rgb {
    int width = 0;
    int height = 0;
    std::string pixels; // width * height * 3 bytes
};
// Turns a picture upright by an EXIF orientation value (2 to 8 flip and rotate).
Rgb upright(const Rgb& in, int orientation);
// The centred square; an odd excess falls away on the right or at the bottom.
Rgb centre_square(const Rgb& in);
// Lanczos (a = 3) resampling to a new size.
Rgb resize(const Rgb& in, int width, int height);
// A JPEG of the pixels alone (no EXIF, profile or comment) with optimised Huffman tables.
std::string encode_jpeg(const Rgb& in, int quality = QUALITY);
// The first picture of JPEG, PNG or WebP data as RGB at its full size (alpha dropped, not
// blended); throws PhotoError(UNREADABLE) when the data is cut short or damaged.
Rgb decode(std::string_view data, const std::string& format);

// Tests a picture and makes the stored 256 x 256 JPEG of it; throws PhotoError.
std::string process(std::string_view data);

// Stores JPEG bytes made by process() as the employee's photo dated today, writes the history
// row and commits. `how` is "file", "camera" or "phone". The caller has checked the employee.
void store(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
           const std::string& jpeg, const std::string& how);
// Removes the employee's photo, writes the history row (even when there was none) and commits.
void remove(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id);
// The JPEG bytes of a `photo` value as read; nothing for empty, still sealed or not base64.
std::optional<std::string> jpeg_of(const db::Value& row_value);
// The ids of the company's employees that have a photo; empty on any failure.
std::set<std::int64_t> ids_with_photo(db::Connection& conn, std::int64_t company_id);
// Upper-case initials of a first and a last name, or "?".
std::string initials(const std::string& first, const std::string& last);

namespace testing {
// Runs at the start of every decode, while its slot is held, so a test can count the decodes
// under way; the program never sets it. Set it only while no picture is being processed.
void set_decode_hook(std::function<void()> hook);
} // namespace testing

} // namespace tw::photo

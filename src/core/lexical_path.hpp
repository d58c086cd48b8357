// Path text handled lexically the way Python's os.path does on POSIX, for paths that are hashed,
// compared or shown: normpath drops "." parts, resolves ".." and a trailing separator.
#pragma once

#include <string>
#include <string_view>

namespace tw::lexical_path {

// os.path.normpath: "." parts, doubled and trailing separators removed, ".." resolved lexically.
std::string normpath(std::string_view path);

// os.path.abspath: joined to the current folder when relative, then normpath.
std::string abspath(std::string_view path);

// os.path.expanduser: a leading "~" or "~user" replaced by that home folder.
std::string expanduser(std::string_view path);

// os.path.join for two parts: the second wins when absolute.
std::string join(std::string_view a, std::string_view b);

// os.path.dirname and os.path.basename.
std::string dirname(std::string_view path);
std::string basename(std::string_view path);

// The running user's home folder (Path.home()).
std::string home();

} // namespace tw::lexical_path

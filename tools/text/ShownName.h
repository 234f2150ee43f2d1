// Names that come from outside the tool (a user, a server, the path or URI of
// the database) as its messages show them: a name of any length is taken,
// but no message repeats a long one whole, so that a line stays readable
// and a mistyped megabyte does not fill the terminal. Also the check that a
// name is text a PostgreSQL database can hold.
#pragma once

#include <cstddef>
#include <string>

namespace ShownName {

// The most characters a message shows of one name.
constexpr std::size_t kLongest = 200;

// `name` whole when it has at most kLongest characters, else its first
// kLongest characters followed by "…". Characters are UTF-8 sequences; a
// byte that begins none counts as one, so a name that is not UTF-8 is cut
// between bytes and a valid one never inside a character.
std::string Of(const std::string& name);

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// truncated, overlong or surrogate sequence, nothing beyond U+10FFFF.
bool IsValidUtf8(const std::string& text);

// The length of the well-formed UTF-8 sequence at `at` (as IsValidUtf8
// takes it), or 0 when none begins there.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at);

}  // namespace ShownName

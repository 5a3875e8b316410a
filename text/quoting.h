// Quoting text for the two places it leaves the program: a message a person
// reads, and a command a shell runs.
//
//   Quoted("a\nb")         -> "a\x0ab"       one line, nothing the terminal obeys
//   ShellQuote("x;touch y") -> 'x;touch y'   one word, nothing the shell runs
//
// Every piece of user text a message echoes goes through Quoted, and every
// piece of a command the user may paste or a shell may run goes through
// ShellQuote: there is no second spelling of either anywhere in the project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ecosim {

// The longest text Quoted echoes whole: longer text is cut there and its
// length in bytes given, so that a refused 8 MB name costs one short line.
// Text the program must show whole (a path in a replay command) goes
// through Shown instead.
inline constexpr size_t kMaxQuoted = 200;

// `text` in double quotes on one line. Bytes that would split the line,
// steer the terminal or hide what follows (C0 and C1 controls, DEL, NUL,
// the bidirectional overrides and isolates, and bytes that are not UTF-8),
// and the quote and backslash themselves, are written as \xNN, one per
// byte; other UTF-8 is kept. Text longer than kMaxQuoted bytes is cut at a
// character boundary: "abc..." (N bytes).
std::string Quoted(std::string_view text);

// Text that is mostly the program's own, such as a file name in the
// --output-dir folder or a command to paste, in a message: as it is when
// it holds nothing that would split the line, steer the terminal or hide
// what follows (what Quoted escapes but the quote and the backslash, which
// only matter within its quotes), else Quoted. Such text so reads as it
// always has; it is not cut, since a command cut short replays nothing.
std::string Shown(std::string_view text);

// `text` as one word of a POSIX shell command: unchanged when it holds only
// characters no shell treats specially (letters, digits, "/._-+=:,") and is
// not empty, otherwise in single quotes, each ' written '\''.
std::string ShellQuote(std::string_view text);

}  // namespace ecosim

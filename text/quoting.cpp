/*
 * Turns arbitrary bytes into text for a message or a shell command. Quoted and Shown walk the
 * input one UTF-8 sequence at a time through SequenceLength, whose code point Unsafe then judges;
 * Shown returns its input unchanged or hands all of it to Quoted. ShellQuote works byte by byte,
 * apart from both.
 */
#include "text/quoting.h"

#include <cstdio>

namespace ecosim {
namespace {

// The length of the UTF-8 sequence that starts `text` at `at` when it is
// well formed (no overlong forms, no surrogates, nothing past U+10FFFF), else 0.
size_t SequenceLength(std::string_view text, size_t at, char32_t* code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                                  : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The mask strips the length bits from the lead: e2 82 ac starts as 2, then becomes 0x82 and
  // 0x20ac.
  char32_t value = length == 1 ? lead : lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3f);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // The lead byte alone cannot rule these out: e0 80 80 decodes to 0, below 0x800, and f4 90 80 80
  // to 0x110000.
  if (value < kSmallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *code = value;
  return length;
}

// Characters a message must not pass on as they are.
bool Unsafe(char32_t code) {
  return code < 0x20 || code == '"' || code == '\\' || (code >= 0x7f && code <= 0x9f) ||
         (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || code == 0x200e ||
         code == 0x200f || code == 0x061c;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  // Unsigned, since a negative char would widen to eight hex digits and overrun the four-character
  // escape.
  for (unsigned char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    out += escaped;
  }
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  size_t at = 0;
  while (at < text.size() && at < kMaxQuoted) {
    char32_t code = 0;
    size_t length = SequenceLength(text, at, &code);
    if (length == 0) {
      AppendEscaped(quoted, text.substr(at, 1));
      // Skipping one byte lets a valid sequence right after a bad byte still be read.
      at += 1;
      continue;
    }
    // With 199 bytes taken, a two-byte character followed by more text is left out, not split.
    if (at + length > kMaxQuoted && at + length < text.size()) break;
    if (Unsafe(code)) {
      AppendEscaped(quoted, text.substr(at, length));
    } else {
      quoted.append(text.substr(at, length));
    }
    at += length;
  }
  if (at < text.size()) return quoted + "...\" (" + std::to_string(text.size()) + " bytes)";
  return quoted + "\"";
}

std::string Shown(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = SequenceLength(text, at, &code);
    if (length == 0 || (Unsafe(code) && code != '"' && code != '\\')) return Quoted(text);
    at += length;
  }
  return std::string(text);
}

std::string ShellQuote(std::string_view text) {
  // Empty text must become '' or the word would vanish from the command.
  bool plain = !text.empty();
  for (char c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("/._-+=:,").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return std::string(text);
  std::string quoted = "'";
  // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace ecosim

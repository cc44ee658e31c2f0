#pragma once

// Texts from discs and sheets in the encodings they are written in, turned
// into UTF-8, the program's one encoding for text.

#include <string>
#include <string_view>

namespace tolvane {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool isUtf8(std::string_view text);

// Windows-1252, which rippers on Windows write; in the printable range a
// superset of ISO-8859-1. Its five unassigned bytes stand for the C1
// controls of the same value, as ISO-8859-1 reads them.
std::string utf8FromWindows1252(std::string_view text);
std::string utf8FromLatin1(std::string_view text);
// Seven-bit ASCII; a byte above it becomes U+FFFD.
std::string utf8FromAscii(std::string_view text);
// MS-JIS (Shift JIS as Windows writes it, code page 932); what cannot be
// read becomes U+FFFD.
std::string utf8FromMsJis(std::string_view text);

}  // namespace tolvane

// Titles as UTF-8 text: the bytes of a title line come from whatever editor
// wrote the input data file. A title whose bytes are valid UTF-8 is kept as
// it is; any other title is read byte by byte as Windows-1252 (the usual
// single-byte code page of such files), whose five undefined bytes become
// U+FFFD. The results table and the paper both show titles through this.
#pragma once

#include <string>
#include <string_view>

namespace format {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The title as UTF-8, by the rule above.
std::string title_to_utf8(std::string_view bytes);

}  // namespace format

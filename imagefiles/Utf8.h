// UTF-8 decoding of one character, for text that must stay valid (JSON) or printable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Length of the valid UTF-8 sequence at text[i], with its code point; 0 when the bytes there
// are not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t* codePoint);

#pragma once
// Places a text in a rectangle: line breaks, word wrap and alignment, the same for every font
// backend. Pixels, y down.
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/Device.h"

namespace platform::gfx {

struct TextLine {
    size_t begin = 0;  // [begin, end) of the text, without the breaking spaces or newline
    size_t end = 0;
    float x = 0;  // left edge of the line
    float y = 0;  // top edge of the line
    float width = 0;
};

// Lays out the text with the placement flags (kTextCenter, kTextRight, kTextVCenter,
// kTextBottom, kTextWordBreak, kTextSingleLine). advance gives a character's width in pixels.
// Without kTextSingleLine a newline starts a new line; with kTextWordBreak a line also breaks
// before a word that would pass the right edge (a word wider than the rectangle stays whole).
std::vector<TextLine> LayoutText(const std::wstring& text, const Rect& rect, uint32_t format,
                                 float lineHeight, const std::function<float(wchar_t)>& advance);

}  // namespace platform::gfx

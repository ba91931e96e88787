/*
 * Splits text into lines and places them in a rectangle. Lines are first collected as index ranges
 * into the text with their widths, at position 0; only when their number is known can the second
 * pass set y from the total height and x from each width. Nothing is clipped, so text larger than
 * the rectangle runs over its edges.
 */
#include "platform/gfx/TextLayout.h"

namespace platform::gfx {

namespace {

float Width(const std::wstring& text, size_t begin, size_t end,
            const std::function<float(wchar_t)>& advance) {
    float w = 0;
    for (size_t i = begin; i < end; ++i) {
        w += advance(text[i]);
    }
    return w;
}

// Splits one paragraph [begin, end) into lines no wider than maxWidth, breaking at spaces.
void WrapParagraph(const std::wstring& text, size_t begin, size_t end, float maxWidth,
                   const std::function<float(wchar_t)>& advance, std::vector<TextLine>& lines) {
    size_t lineBegin = begin;
    size_t lineEnd = begin;  // end of the last whole word on the line
    float lineWidth = 0;
    size_t i = begin;
    while (i < end) {
        // The next word, with the spaces before it.
        size_t wordBegin = i;
        while (wordBegin < end && text[wordBegin] == L' ') {
            ++wordBegin;
        }
        size_t wordEnd = wordBegin;
        while (wordEnd < end && text[wordEnd] != L' ') {
            ++wordEnd;
        }
        if (wordBegin == wordEnd) {
            break;  // only spaces remain
        }
        // Measured from the start of the line, so the spaces between words count. With 10 per
        // character and maxWidth 50, "ab cd ef" gives "ab cd" at 50, then 80 with the next word,
        // so "ef" starts a new line.
        const float withWord = Width(text, lineBegin, wordEnd, advance);
        // The first test holds once the line has a word; a single word wider than maxWidth
        // therefore stays whole.
        if (lineEnd > lineBegin && withWord > maxWidth) {
            lines.push_back(TextLine{lineBegin, lineEnd, 0, 0, lineWidth});
            // The spaces at the break belong to neither line.
            lineBegin = wordBegin;
            lineWidth = Width(text, wordBegin, wordEnd, advance);
        } else {
            lineWidth = withWord;
        }
        lineEnd = wordEnd;
        i = wordEnd;
    }
    // Also runs for an empty paragraph, so a blank line keeps its height.
    lines.push_back(TextLine{lineBegin, lineEnd, 0, 0, lineWidth});
}

}  // namespace

std::vector<TextLine> LayoutText(const std::wstring& text, const Rect& rect, uint32_t format,
                                 float lineHeight, const std::function<float(wchar_t)>& advance) {
    std::vector<TextLine> lines;
    const float rectWidth = static_cast<float>(rect.right - rect.left);
    // Takes precedence over word breaking, and line breaks in the text are measured like other
    // characters.
    if (format & kTextSingleLine) {
        lines.push_back(TextLine{0, text.size(), 0, 0, Width(text, 0, text.size(), advance)});
    } else {
        size_t begin = 0;
        // Empty text gives one empty line, and text ending in a newline gives an empty last line.
        while (true) {
            size_t end = text.find(L'\n', begin);
            const size_t stop = end == std::wstring::npos ? text.size() : end;
            size_t trimmed = stop;
            // Drops the carriage return of a CR LF pair from the line and its width.
            if (trimmed > begin && text[trimmed - 1] == L'\r') {
                --trimmed;
            }
            if (format & kTextWordBreak) {
                WrapParagraph(text, begin, trimmed, rectWidth, advance, lines);
            } else {
                lines.push_back(
                    TextLine{begin, trimmed, 0, 0, Width(text, begin, trimmed, advance)});
            }
            if (end == std::wstring::npos) {
                break;
            }
            begin = end + 1;
        }
    }
    const float total = lineHeight * static_cast<float>(lines.size());
    float top = static_cast<float>(rect.top);
    if (format & kTextVCenter) {
        // Two lines of height 20 in a rectangle from 0 to 100 start at 30 and 50.
        top =
            static_cast<float>(rect.top) + (static_cast<float>(rect.bottom - rect.top) - total) / 2;
    } else if (format & kTextBottom) {
        top = static_cast<float>(rect.bottom) - total;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        TextLine& line = lines[i];
        line.y = top + lineHeight * static_cast<float>(i);
        if (format & kTextCenter) {
            line.x = static_cast<float>(rect.left) + (rectWidth - line.width) / 2;
        } else if (format & kTextRight) {
            line.x = static_cast<float>(rect.right) - line.width;
        } else {
            line.x = static_cast<float>(rect.left);
        }
    }
    return lines;
}

}  // namespace platform::gfx

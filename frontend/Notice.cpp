/*
 * Keeps one notice as plain state and mirrors it into a keyed text record. Showing or hiding
 * changes the state, then runs UpdateNotice, which alone expires the text and writes the record.
 */
#include "frontend/Notice.h"

#include "core/Globals.h"
#include "graphics/GraphicsManager.h"
#include "platform/clock/Clock.h"

namespace {

constexpr const wchar_t* kNoticeKey = L"notice";
constexpr float kNoticeX = 0.5f;
constexpr float kNoticeY = 0.6f;
constexpr float kNoticeLineHeight = 0.03f;
constexpr float kNoticeLineWidth = 0.6f;
constexpr uint8_t kAlignCentreMiddle = 0x22;

// Empty means no notice, whatever lasting and until hold.
std::wstring shown;
bool lasting = false;
uint32_t until = 0;

ScreenText* Record() {
    return graphicsManager.FindText(kNoticeKey);
}

}  // namespace

void ShowNotice(const std::wstring& text, uint32_t ms) {
    shown = text;
    lasting = false;
    until = platform::TimeGetTime() + ms;
    UpdateNotice();
}

void ShowLastingNotice(const std::wstring& text) {
    shown = text;
    lasting = true;
    UpdateNotice();
}

void HideNotice() {
    shown.clear();
    UpdateNotice();
}

void UpdateNotice() {
    // The signed difference survives the 32-bit clock wrapping: with until at 16 and the clock at
    // 0xFFFFFFF0, it is -32, so the text stays. Durations of 2^31 ms or more would count as
    // expired at once.
    if (!shown.empty() && !lasting && static_cast<int32_t>(platform::TimeGetTime() - until) >= 0) {
        shown.clear();
    }
    ScreenText* text = Record();
    if (text == nullptr) {
        if (shown.empty()) {
            return;
        }
        // Placement and font are set only on creation; text and visibility are rewritten every
        // call.
        text = &graphicsManager.AddText(kNoticeKey)->second;
        text->x = kNoticeX;
        text->y = kNoticeY;
        text->lineHeight = kNoticeLineHeight;
        text->lineWidth = kNoticeLineWidth;
        text->wrap = false;
        text->align = kAlignCentreMiddle;
        text->font = graphicsManager.FindFont(L"ScoreFont2");
    }
    text->text = shown;
    text->visible = !shown.empty();
}

const std::wstring& NoticeText() {
    return shown;
}

void ResetNotice() {
    // Leaves the record alone; the next UpdateNotice hides it if it still exists.
    shown.clear();
    lasting = false;
    until = 0;
}

namespace {
const GlobalReset noticeReset(ResetStep::kNotice, ResetNotice);
}  // namespace

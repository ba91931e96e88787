/*
 * Checks the window that needs no display, whose messages come from PostMessage and whose message
 * boxes become text on standard error, and the UTF-8 conversions, which must replace malformed
 * input and keep the text around it.
 */
#include <gtest/gtest.h>

#include "platform/Utf8.h"
#include "platform/window/headless_window.h"

TEST(HeadlessWindow, HandsOutOneQueuedMessageAtATimeInOrder) {
    platform::HeadlessWindow window;
    ASSERT_TRUE(window.Create(platform::WindowDesc{L"Tamo Framework", L"TamoFRAMEWORK"}));
    platform::WindowMessage message;
    EXPECT_FALSE(window.PeekMessage(message));
    window.PostMessage(platform::WindowMessage::Close);
    window.PostMessage(platform::WindowMessage::Destroy);
    ASSERT_TRUE(window.PeekMessage(message));
    EXPECT_EQ(message, platform::WindowMessage::Close);
    ASSERT_TRUE(window.PeekMessage(message));
    EXPECT_EQ(message, platform::WindowMessage::Destroy);
    EXPECT_FALSE(window.PeekMessage(message));
    window.Destroy();
    EXPECT_FALSE(window.Exists());
}

TEST(HeadlessWindow, MessageBoxesGoToStandardError) {
    platform::HeadlessWindow window;
    testing::internal::CaptureStderr();
    // An empty title still leaves its colon and space in the output.
    window.ShowMessageBox(L"", L"D3DERR_INVALIDCALL");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ": D3DERR_INVALIDCALL\n");
}

TEST(Utf8, RoundTripsAndReplacesBrokenSequences) {
    // The last three characters take two, three and four bytes in UTF-8.
    const std::wstring text = L"Tamo \u00e9\u4e16\U0001F680";
    EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(text)), text);
    EXPECT_EQ(platform::FromUtf8("a\xC3"), L"a\uFFFD");  // cut in the middle
    // The literal is split because \xFFb would be read as a single escape.
    EXPECT_EQ(platform::FromUtf8("\xFF"
                                 "b"),
              L"\uFFFDb");  // not a lead byte
    EXPECT_EQ(platform::FromUtf8("\xC3"
                                 "b"),
              L"\uFFFDb");  // bad continuation
}

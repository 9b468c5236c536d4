/*
 * Checks what a message box does without a screen: it prints its caption and text to stderr and
 * answers as its default button would, unless an installed handler takes over. The handler is
 * shared by the whole process, so the test that installs one takes it out again; otherwise later
 * boxes would go to it.
 */
#include "platform/kernel/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageBox, HeadlessBoxesPrintOneLineAndAnswerTheDefaultButton) {
    testing::internal::CaptureStderr();
    int answer = MessageBoxA(nullptr, "\nABORT in file Blist at line 614\n\n  message\n", "DEBUG_abortPrintf().",
                             MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TOPMOST);
    int second = MessageBoxA(nullptr, "no caption given", nullptr, MB_OK);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(second, IDOK);
    // A null caption prints as "Error". The first text already ends in a newline and gets no
    // second one, while the other gets the one it lacks.
    EXPECT_EQ(printed,
              "DEBUG_abortPrintf().: \nABORT in file Blist at line 614\n\n  message\n"
              "Error: no caption given\n");
}

TEST(MessageBox, DefaultAnswersFollowTheButtonsAndTheDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDTRYAGAIN},
    };
    // MB_DEFBUTTON2 and MB_DEFBUTTON3 pick a button by position in its set: the second of MB_YESNO
    // is No. Icon bits leave the answer alone.
    for (const Case& c : cases) EXPECT_EQ(PLATFORM_defaultMessageBoxAnswer(c.type), c.answer) << c.type;
}

struct SeenBox {
    std::string text, caption;
    UINT type = 0;
};
// A global, because the handler is a plain function pointer and cannot carry state of its own.
SeenBox g_seen;

// IDNO is not what an MB_YESNO box answers by default, so getting it back proves that the handler
// was asked.
int recordBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    g_seen = {text, caption, type};
    return IDNO;
}

TEST(MessageBox, AnInstalledHandlerShowsTheBoxesInstead) {
    EXPECT_EQ(PLATFORM_setMessageBoxHandler(recordBox), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Quit?", "LM ENGINE", MB_YESNO), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_seen.text, "Quit?");
    EXPECT_EQ(g_seen.caption, "LM ENGINE");
    EXPECT_EQ(g_seen.type, MB_YESNO);
    // Setting a handler returns the previous one, and null brings back the printing.
    EXPECT_EQ(PLATFORM_setMessageBoxHandler(nullptr), recordBox);
}

}  // namespace

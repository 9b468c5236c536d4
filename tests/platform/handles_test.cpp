/*
 * Checks that file, event, thread and find calls refuse handles that are dead, made up or of
 * another kind, and that a refused call leaves live objects usable.
 */
#include "platform/kernel/handles.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

namespace {

TEST(Handles, UnknownAndClosedHandlesAreRefusedEverywhere) {
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    // A new object may take the closed handle's slot; the old handle must stay dead.
    HANDLE reused = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(reused, closed);

    // The last value needs 36 bits, so a lookup that kept only the low 32 would see 0xEADBEEF0
    // instead.
    HANDLE bad[] = {nullptr, INVALID_HANDLE_VALUE, closed, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(4)),
                    reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xDEADBEEF0ull))};
    for (HANDLE handle : bad) {
        char buffer[4];
        DWORD count = 0;
        // Clears the code left by the previous pass, so the check after CloseHandle can't succeed
        // on a stale value.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ReadFile(handle, buffer, 4, &count, nullptr));
        EXPECT_FALSE(WriteFile(handle, buffer, 4, &count, nullptr));
        EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
        EXPECT_FALSE(SetEvent(handle));
        // Failure is all ones because 0 is a valid previous suspend count.
        EXPECT_EQ(ResumeThread(handle), 0xFFFFFFFFu);
        EXPECT_FALSE(FindClose(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // Succeeds only if closing the stale handle did not close this newer event.
    EXPECT_TRUE(CloseHandle(reused));
}

TEST(Handles, EachCallTakesOnlyItsOwnKindOfHandle) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char buffer[4];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(event, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SuspendThread(event), 0xFFFFFFFFu);
    EXPECT_FALSE(FindClose(event));
    // The event was created unsignaled, so a zero wait times out; a dead handle would give
    // WAIT_FAILED.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // still a working event
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));
}

}  // namespace

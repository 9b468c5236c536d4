// A worker thread that has claimed a context fills its deferred lists while the main thread
// keeps changing the direct ones; the worker's entries reach the main thread at the commit.
#include "lm/context/lm_context.h"
#include "lm/context/lm_render_list.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class RenderListThreads : public ::testing::Test {
protected:
    void SetUp() override {
        LMCONTEXT_init();
        context = LMCONTEXT_findById(LMCONTEXT_create("World"));
    }
    void TearDown() override { LMCONTEXT_destroyAll(); }
    LM_Context* context = nullptr;
};

TEST_F(RenderListThreads, AWorkersChangesWaitInTheDeferredListsUntilTheCommit) {
    LM_Object part{};
    LM_Instance instance{};
    instance.firstPart = &part;
    instance.partCount = 1;
    part.ownerInstance = &instance;
    int object = 0;
    std::atomic<int> stage{0};
    int seenByWorkerBefore = -1, seenByWorkerAfter = -1;
    std::thread worker([&] {
        LMCONTEXT_claimLists(context);
        LM_renderListAddInstance(context, &instance);
        LM_contextAddObject(context, &object);
        seenByWorkerBefore = LM_renderListContains(context, &instance);
        stage.store(1, std::memory_order_release);
        while (stage.load(std::memory_order_acquire) != 2) std::this_thread::yield();
        // After the commit the worker's own view is the deferred list, now empty.
        seenByWorkerAfter = LM_renderListContains(context, &instance);
    });
    while (stage.load(std::memory_order_acquire) != 1) std::this_thread::yield();
    // The main thread sees only the direct lists: nothing yet.
    EXPECT_EQ(LM_renderListContains(context, &instance), 0);
    EXPECT_EQ(LM_contextHasObject(context, &object), 0);
    EXPECT_EQ(PTRLIST_count(&context->deferredParts), 1u);
    LM_renderListCommitDeferred(context);
    EXPECT_EQ(LM_renderListContains(context, &instance), 1);
    EXPECT_EQ(LM_contextHasObject(context, &object), 1);
    stage.store(2, std::memory_order_release);
    worker.join();
    EXPECT_EQ(seenByWorkerBefore, 1);
    EXPECT_EQ(seenByWorkerAfter, 0);
    // Another thread is not the claimant: its changes are direct.
    int direct = 0;
    std::thread other([&] { LM_contextAddObject(context, &direct); });
    other.join();
    EXPECT_EQ(PTRLIST_contains(&context->objects, &direct), 1);
}

TEST_F(RenderListThreads, BothThreadsAddAtOnceAndTheCommitJoinsThem) {
    constexpr int kParts = 200;
    std::vector<LM_Object> workerParts(kParts), mainParts(kParts);
    std::atomic<bool> claimed{false};
    std::thread worker([&] {
        LMCONTEXT_claimLists(context);
        claimed.store(true, std::memory_order_release);
        for (LM_Object& part : workerParts) LM_renderListAddPart(context, &part);
    });
    while (!claimed.load(std::memory_order_acquire)) std::this_thread::yield();
    for (LM_Object& part : mainParts) LM_renderListAddPart(context, &part);
    worker.join();
    EXPECT_EQ(PTRLIST_count(&context->parts), static_cast<uint32_t>(kParts));
    EXPECT_EQ(PTRLIST_count(&context->deferredParts), static_cast<uint32_t>(kParts));
    LM_renderListCommitDeferred(context);
    EXPECT_EQ(PTRLIST_count(&context->parts), static_cast<uint32_t>(2 * kParts));
    EXPECT_EQ(LM_renderListContainsPart(context, &workerParts[7]), 1);
}

}  // namespace

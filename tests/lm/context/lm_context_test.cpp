// Render contexts, their lists, the render cells and the game's two slots.
#include "lm/context/lm_context.h"
#include "base/system/debug.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/context/lm_render_list.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/text/lm_text_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the callbacks saw, in order.
std::vector<std::string>& contextCalls() {
    // The static is built on the first call and lives for the whole run, so entries from one test
    // stay until something clears them.
    static std::vector<std::string> calls;
    return calls;
}

// An entry is the context's name, a space and the event, such as "World create". The name is read
// from the context itself, so it must still be valid, even in the destroy callback.
void noteCall(LM_Context* context, const char* what) {
    contextCalls().push_back(std::string(context->name) + " " + what);
}

// None of these lambdas captures anything, so they convert to plain function pointers. This is why
// they reach the log through contextCalls() rather than through the fixture.
const LMCONTEXT_Callbacks kNoting = {[](LM_Context* c) { noteCall(c, "create"); },
                                     [](LM_Context* c) {
                                         // The gather callback also checks that the context being
                                         // rendered is the current one while it runs. The tests
                                         // then check that the caller's current context is back
                                         // afterwards.
                                         noteCall(c, "gather");
                                         EXPECT_EQ(LMCONTEXT_getCurrent(), c);
                                     },
                                     [](LM_Context* c) { noteCall(c, "render"); },
                                     [](LM_Context* c) { noteCall(c, "end"); },
                                     [](LM_Context* c) { noteCall(c, "destroy"); },
                                     [](LM_Context* c, uint32_t code, void*) {
                                         noteCall(c, "hint");
                                         // The answer depends on the code, so a test can tell that
                                         // its own hint arrived: code 41 gives 42.
                                         return static_cast<int>(code) + 1;
                                     }};

class ContextListTest : public ::testing::Test {
protected:
    // The log is cleared here and not in TearDown, because destroying the contexts there adds
    // "destroy" entries after the test body has ended.
    void SetUp() override {
        contextCalls().clear();
        LMCONTEXT_init();
    }
    void TearDown() override { LMCONTEXT_destroyAll(); }

    // LMCONTEXT_setCallbacks takes no context and works on the current one, so the new context is
    // made current just for that call. Putting the previous one back lets a test create contexts
    // without disturbing the current one, which may be null.
    LM_Context* make(const char* name) {
        LM_Context* context = LMCONTEXT_findById(LMCONTEXT_create(name));
        LM_Context* previous = LMCONTEXT_getCurrent();
        LMCONTEXT_setCurrent(context);
        LMCONTEXT_setCallbacks(&kNoting);
        LMCONTEXT_setCurrent(previous);
        return context;
    }
};

TEST_F(ContextListTest, ContextsRunInCreationOrderAndOnlyWhenEnabled) {
    LM_Context* world = make("World");
    LM_Context* ui = make("UI+HUD");
    EXPECT_EQ(world->id, 0u);
    EXPECT_EQ(ui->id, 1u);
    EXPECT_EQ(LMCONTEXT_getCurrent(), nullptr);
    EXPECT_EQ(LMCONTEXT_getCurrentId(), -1);
    EXPECT_EQ(LMCONTEXT_getUserWord(), 0u);
    // Creating a context does not run its create callback; LMCONTEXT_createAll does, once per
    // context. The log therefore holds three entries after three calls, not five.
    LMCONTEXT_createAll();
    LMCONTEXT_createAll();  // never twice
    LM_Context* late = make("Late");
    LMCONTEXT_createAll();  // the late one only
    EXPECT_EQ(contextCalls(), (std::vector<std::string>{"World create", "UI+HUD create", "Late create"}));
    contextCalls().clear();
    LMCONTEXT_setCurrent(late);
    // This acts on the current context, which is why "Late" was made current first. It stays
    // created while disabled, and the two states are read separately.
    LMCONTEXT_disable();
    EXPECT_EQ(LMCONTEXT_isEnabled(), 0);
    EXPECT_EQ(LMCONTEXT_isCreated(), 1);
    LMCONTEXT_renderNow(late->id);  // disabled: nothing
    LMCONTEXT_renderNow(ui->id);
    LMCONTEXT_renderNow(77);  // unknown: nothing
    // Rendering "UI+HUD" made it current for its gather callback, yet "Late" is current again once
    // the call returns.
    EXPECT_EQ(LMCONTEXT_getCurrent(), late);
    EXPECT_EQ(contextCalls(), (std::vector<std::string>{"UI+HUD gather", "UI+HUD render", "UI+HUD end"}));
    contextCalls().clear();
    // By name, without regard to case; an unknown name renders nothing and keeps the current one.
    LMCONTEXT_renderByName("world");
    LMCONTEXT_renderByName("Nowhere");
    EXPECT_EQ(LMCONTEXT_getCurrent(), late);
    EXPECT_EQ(contextCalls(), (std::vector<std::string>{"World gather", "World render", "World end"}));
    // Unlike LMCONTEXT_renderByName, this lookup changes the current context: a match becomes
    // current and a miss leaves null. Code that needs the old one must save it before searching.
    EXPECT_EQ(LMCONTEXT_findByName("WORLD"), world);
    EXPECT_EQ(LMCONTEXT_getCurrent(), world);
    EXPECT_EQ(LMCONTEXT_findByName("Nowhere"), nullptr);
    EXPECT_EQ(LMCONTEXT_getCurrent(), nullptr);
    LMCONTEXT_select(1);
    EXPECT_EQ(LMCONTEXT_getCurrent(), ui);
    // The hint goes to the current context, here "UI+HUD", and the callback's result comes back
    // unchanged: 41 + 1 = 42.
    EXPECT_EQ(LMCONTEXT_hint(41, nullptr), 42);
    // No context has id 9, so selecting it clears the current context instead of keeping the old
    // one.
    LMCONTEXT_select(9);
    EXPECT_EQ(LMCONTEXT_getCurrent(), nullptr);
}

TEST_F(ContextListTest, DestroyingTheTailLetsTheNextContextFollowTheNewTail) {
    make("A");
    LM_Context* b = make("B");
    LMCONTEXT_setCurrent(b);
    // The current context is the one destroyed, and the current pointer becomes null rather than
    // moving to a neighbour.
    LMCONTEXT_destroy();
    EXPECT_EQ(LMCONTEXT_getCurrent(), nullptr);
    EXPECT_EQ(contextCalls(), std::vector<std::string>{"B destroy"});
    LM_Context* c = make("C");
    EXPECT_EQ(c->id, 2u);  // ids are not reused
    ASSERT_NE(LMCONTEXT_getFirst(), nullptr);
    // After "B" goes, "A" is the tail again, so "C" must hang from it. A tail still pointing at
    // "B" would link "C" to a destroyed context and lose it from the list.
    EXPECT_EQ(LMCONTEXT_getFirst()->next, c);
    EXPECT_EQ(c->next, nullptr);
}

// A frame holds 8,192 cells (the sample's busiest frames take about 130).
TEST_F(ContextListTest, RenderCellsStopAtTheEndOfTheBuffer) {
    constexpr uint32_t kFrameCells = 8192;
    // ASSERT stops at the first null cell and prints its index. The loop reaches the end only if
    // no cell was in use at the start.
    for (uint32_t i = 0; i < kFrameCells; ++i) ASSERT_NE(LM_takeRenderCell(), nullptr) << i;
    EXPECT_EQ(LM_renderCellsUsed(), kFrameCells);
    // Two refused calls in a row show that a failed take does not advance the counter, which stays
    // at 8,192.
    EXPECT_EQ(LM_takeRenderCell(), nullptr);
    EXPECT_EQ(LM_takeRenderCell(), nullptr);
    EXPECT_EQ(LM_renderCellsUsed(), kFrameCells);
    LM_resetRenderCells();
    LM_RenderCell* first = LM_takeRenderCell();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->item, nullptr);
    EXPECT_EQ(LM_renderCellsUsed(), 1u);
}

// --- Render lists ------------------------------------------------------------------------------

// An instance of three parts.
struct TestModel {
    LM_Object parts[3] = {};
    LM_Object* others[2];
    LM_Instance instance{};

    // The first part hangs from firstPart and the other two from the pointer array, while
    // partCount counts all three. The pointers lead into this same object, so a copied TestModel
    // would still refer to the original's parts.
    TestModel() {
        for (LM_Object& part : parts) part.ownerInstance = &instance;
        others[0] = &parts[1];
        others[1] = &parts[2];
        instance.firstPart = &parts[0];
        instance.partCount = 3;
        instance.parts = others;
    }
};

// A scene object that notes the parts it hears of.
struct ListeningObject {
    // This must stay the first member: the callback gets an LM_ContextObject pointer and casts it
    // back to the whole ListeningObject.
    LM_ContextObject head;
    std::vector<void*> heard;
};

// The caller owns the returned object. It has to be taken out of a living context before it is
// deleted, or a later removal notice would reach freed memory.
ListeningObject* listener(uint32_t flags) {
    auto* object = new ListeningObject{};
    object->head.flags = flags;
    object->head.partRemoved = [](LM_ContextObject* o, LM_Context*, void* part) {
        reinterpret_cast<ListeningObject*>(o)->heard.push_back(part);
    };
    return object;
}

class RenderListTest : public ContextListTest {
protected:
    void SetUp() override {
        // The base SetUp runs LMCONTEXT_init, so it has to come before the first context is made.
        ContextListTest::SetUp();
        context = make("World");
    }
    LM_Context* context = nullptr;
};

TEST_F(RenderListTest, AnInstanceIsAddedOnceAndRemovedPartByPart) {
    TestModel model;
    EXPECT_EQ(LM_renderListAddInstance(context, &model.instance), &model.instance);
    // Adding the same instance again leaves three entries, one for each part, not six.
    LM_renderListAddInstance(context, &model.instance);
    EXPECT_EQ(PTRLIST_count(&context->parts), 3u);
    EXPECT_EQ(LM_renderListContains(context, &model.instance), 1);
    // The latest entries first.
    EXPECT_EQ(PTRLIST_next(&context->parts, nullptr)->value, &model.parts[2]);
    LM_renderListRemoveInstance(context, &model.instance);
    EXPECT_EQ(PTRLIST_count(&context->parts), 0u);
    EXPECT_EQ(LM_renderListContains(context, &model.instance), 0);
}

TEST_F(RenderListTest, RemovalNoticesReachActiveSceneObjectsWhateverTheList) {
    ListeningObject* active = listener(LM_CONTEXTOBJECT_ACTIVE);  // enabled or not
    ListeningObject* inactive = listener(LM_CONTEXTOBJECT_ENABLED);
    LM_contextAddSceneObject(context, &active->head);
    LM_contextAddSceneObject(context, &inactive->head);
    EXPECT_EQ(LM_contextHasSceneObject(context, &active->head), 1);
    TestModel model;
    int stranger = 0;
    // The address of an int serves as a part because nothing here reads through it; it is only
    // compared and handed on.
    LM_renderListRemove(context, &stranger);  // in no list: still told
    // A part in both lists leaves the parts list only.
    LM_renderListAddPart(context, &model.parts[0]);
    PTRLIST_add(&context->parts2, &model.parts[0]);
    LM_renderListRemove(context, &model.parts[0]);
    EXPECT_EQ(PTRLIST_contains(&context->parts, &model.parts[0]), 0);
    EXPECT_EQ(PTRLIST_contains(&context->parts2, &model.parts[0]), 1);
    // The part is still found through parts2, so one removal is not enough for a part that sits in
    // both lists.
    EXPECT_EQ(LM_renderListContainsPart(context, &model.parts[0]), 1);
    EXPECT_EQ(active->heard, (std::vector<void*>{&stranger, &model.parts[0]}));
    EXPECT_TRUE(inactive->heard.empty());
    // Both objects leave the context before they are deleted, since TearDown destroys the context
    // and that sends notices too.
    LM_contextRemoveSceneObject(context, &active->head);
    LM_contextRemoveSceneObject(context, &inactive->head);
    delete active;
    delete inactive;
}

TEST_F(RenderListTest, DestroyingAContextTellsItsSceneObjectsOfEveryPart) {
    ListeningObject* object = listener(LM_CONTEXTOBJECT_ACTIVE);
    LM_contextAddSceneObject(context, &object->head);
    TestModel model;
    LM_renderListAddInstance(context, &model.instance);
    PTRLIST_add(&context->parts2, &model.parts[1]);
    LMCONTEXT_setCurrent(context);
    LMCONTEXT_destroy();
    // Three notices come from the parts list and one from parts2. parts[1] is in both, so it is
    // told twice.
    EXPECT_EQ(object->heard.size(), 4u);
    delete object;
}

TEST_F(RenderListTest, CommitMovesDeferredEntriesOnceInReverseOrder) {
    TestModel model;
    int objectA = 0, objectB = 0;
    // Entries as a claiming thread leaves them.
    PTRLIST_add(&context->deferredParts, &model.parts[0]);
    PTRLIST_add(&context->deferredParts, &model.parts[1]);
    PTRLIST_add(&context->deferredParts2, &model.parts[2]);
    PTRLIST_add(&context->deferredObjects, &objectA);
    PTRLIST_add(&context->deferredObjects, &objectB);
    // The lists are not claimed here, so this entry goes straight into parts, ahead of the commit.
    LM_renderListAddPart(context, &model.parts[1]);  // already there: one entry stays
    LM_renderListCommitDeferred(context);
    EXPECT_EQ(PTRLIST_count(&context->deferredParts), 0u);
    EXPECT_EQ(PTRLIST_count(&context->deferredObjects), 0u);
    EXPECT_EQ(PTRLIST_count(&context->parts), 2u);
    // New entries go to the front, so the deferred list reads parts[1], parts[0]. The commit takes
    // them in that order: parts[1] is already there and is skipped, then parts[0] goes in front of
    // it. The objects turn round the same way, which leaves objectA first.
    EXPECT_EQ(PTRLIST_next(&context->parts, nullptr)->value, &model.parts[0]);
    EXPECT_EQ(PTRLIST_contains(&context->parts2, &model.parts[2]), 1);
    EXPECT_EQ(PTRLIST_next(&context->objects, nullptr)->value, &objectA);
    EXPECT_EQ(LM_contextHasObject(context, &objectB), 1);
}

TEST_F(RenderListTest, TheMainThreadsOwnClaimDefersItsChanges) {
    int object = 0;
    EXPECT_EQ(LMCONTEXT_isDeferred(context), 0);
    LMCONTEXT_claimLists(context);
    EXPECT_EQ(LMCONTEXT_isDeferred(context), 1);
    // With the lists claimed, the object waits in deferredObjects and objects stays empty.
    // LM_contextHasObject still answers 1 because it counts waiting entries too.
    LM_contextAddObject(context, &object);
    EXPECT_EQ(PTRLIST_count(&context->objects), 0u);
    EXPECT_EQ(LM_contextHasObject(context, &object), 1);
    // Cameras have no twin.
    LM_Camera camera{};
    // The camera goes straight into the live list in spite of the claim. It is a local variable,
    // so it must be removed before the test returns.
    LM_contextAddCamera(context, &camera);
    EXPECT_EQ(PTRLIST_count(&context->cameras), 1u);
    LM_contextRemoveCamera(context, &camera);
    // Removing an object that is still waiting takes it out of the deferred list, so a later
    // commit cannot bring it back.
    LM_contextRemoveObject(context, &object);
    EXPECT_EQ(PTRLIST_count(&context->deferredObjects), 0u);
}

// --- The game's slots --------------------------------------------------------------------------

class GameContextTest : public ContextListTest {
protected:
    void SetUp() override {
        ContextListTest::SetUp();
        // The callback sets must be in place before CONTEXT_init, which already runs the create
        // callbacks.
        CONTEXT_setCallbackSet(CONTEXT_WORLD, &kNoting);
        CONTEXT_setCallbackSet(CONTEXT_UI_HUD, &kNoting);
        CONTEXT_init();
    }
    void TearDown() override {
        // The slots go first, while their callbacks are still set. The sets outlive a test, so
        // they are then put back to null for the next one.
        CONTEXT_destroyAll();
        CONTEXT_setCallbackSet(CONTEXT_WORLD, nullptr);
        CONTEXT_setCallbackSet(CONTEXT_UI_HUD, nullptr);
        ContextListTest::TearDown();
    }
};

TEST_F(GameContextTest, InitMakesWorldThenUiEnabledWithUiCurrent) {
    CONTEXT_init();  // once only
    EXPECT_EQ(contextCalls(), (std::vector<std::string>{"World create", "UI+HUD create"}));
    EXPECT_EQ(CONTEXT_getCurrentSlot(), 1);
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(LMCONTEXT_getCurrent(), ui);
    EXPECT_EQ(LMCONTEXT_getFirst(), world);
    EXPECT_EQ(world->flags, LMCONTEXT_ENABLED | LMCONTEXT_CREATED | LMCONTEXT_CLEAR_COLOUR | LMCONTEXT_CLEAR_DEPTH);
    EXPECT_EQ(ui->flags, LMCONTEXT_ENABLED | LMCONTEXT_CREATED);
    EXPECT_STREQ(world->name, "World");
    EXPECT_EQ(CONTEXT_getId(CONTEXT_UI_HUD), ui->id);
    // On-screen print draws on "UI+HUD" until the contexts go.
    EXPECT_EQ(LMTEXTWIN_getContextId(), static_cast<int32_t>(ui->id));
    CONTEXT_destroyAll();
    EXPECT_EQ(LMTEXTWIN_getContextId(), -1);
}

TEST_F(GameContextTest, SelectingTheCurrentSlotAgainDoesNothing) {
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    // This changes the engine's current context but not the game's current slot, which stays 1
    // after CONTEXT_init. The two can differ from here on.
    LMCONTEXT_setCurrent(world);
    CONTEXT_select(1);  // already the slot: the engine's current context stays
    EXPECT_EQ(LMCONTEXT_getCurrent(), world);
    // Slot 1 is already selected, so no switch takes place, and the disable lands on the engine's
    // current context. The result is that World loses its flag although slot 1 was named.
    CONTEXT_disable(1);  // clears whatever context is current
    EXPECT_EQ(world->flags & LMCONTEXT_ENABLED, 0u);
}

TEST_F(GameContextTest, CamerasGoOnEachSlotOfTheMaskOnce) {
    LM_Camera camera{};
    camera.flags = LM_CAMERA_CLEAR_COLOUR | LM_CAMERA_CLEAR_DEPTH | LM_CAMERA_DIRTY;
    // The mask has one bit per slot: 3 is binary 11, so slots 0 and 1 both get the camera.
    CONTEXT_addCameraMask(3, &camera);
    CONTEXT_addCameraMask(3, &camera);
    // Adding the camera strips both of its clear flags and leaves the other flag alone.
    EXPECT_EQ(camera.flags, LM_CAMERA_DIRTY);
    EXPECT_EQ(PTRLIST_count(&CONTEXT_get(0)->cameras), 1u);
    EXPECT_EQ(PTRLIST_count(&CONTEXT_get(1)->cameras), 1u);
    // Here 1 is a mask, bit 0, and means slot 0. In CONTEXT_removeCamera below, 1 is the slot
    // number itself.
    CONTEXT_removeCameraMask(1, &camera);
    EXPECT_EQ(PTRLIST_count(&CONTEXT_get(0)->cameras), 0u);
    EXPECT_EQ(PTRLIST_count(&CONTEXT_get(1)->cameras), 1u);
    CONTEXT_removeCamera(1, &camera);
}

TEST_F(GameContextTest, RemovingAnInstanceNeverAddedSendsNoNotice) {
    ListeningObject* object = listener(LM_CONTEXTOBJECT_ACTIVE);
    LM_contextAddSceneObject(CONTEXT_get(0), &object->head);
    TestModel model, other;
    // CONTEXT_removeInstance sends nothing for an instance that is not in the context, whereas
    // LM_renderListRemove tells the scene objects even of an unknown part.
    CONTEXT_removeInstance(0, &model.instance);
    EXPECT_TRUE(object->heard.empty());
    CONTEXT_addInstance(0, &other.instance);
    CONTEXT_removeInstance(0, &other.instance);
    EXPECT_EQ(object->heard.size(), 3u);
    LM_contextRemoveSceneObject(CONTEXT_get(0), &object->head);
    delete object;
}

}  // namespace

// The level's command arena, the list table, running lists and the active array.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/core/call_trace.h"
#include "game/script/script.h"
#include "game/script/script_fixture.h"
#include "game/script/script_services.h"

namespace {

using ScriptArena = ScriptFixture;

// Remaining falls by the rounded size, not the size asked for: 1 byte takes 8 and 13 bytes take
// 16, so 24 are gone after two calls and the second block starts 8 past the first.
TEST_F(ScriptArena, AllocRoundsToEightAndRefusesWhatDoesNotFit) {
    SCRIPT_ARENA* arena = SCRIPT::LevelArena();
    ASSERT_EQ(arena->remaining, SCRIPT_ARENA_BYTES);
    auto* first = static_cast<uint8_t*>(SCRIPT::Alloc(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(arena->remaining, SCRIPT_ARENA_BYTES - 8);
    auto* second = static_cast<uint8_t*>(SCRIPT::Alloc(13));
    EXPECT_EQ(second, first + 8);
    EXPECT_EQ(arena->remaining, SCRIPT_ARENA_BYTES - 24);

    // Down to exactly 16 left: 16 fits, then even one byte does not.
    ASSERT_NE(SCRIPT::Alloc(arena->remaining - 16), nullptr);
    EXPECT_EQ(arena->remaining, 16u);
    EXPECT_NE(SCRIPT::Alloc(16), nullptr);
    uint8_t* const cursor = arena->cursor;
    // One byte rounds up to 8 and nothing is left, so the call gives null. The cursor and the
    // count must stay put, or a refused call would cost later ones their place.
    EXPECT_EQ(SCRIPT::Alloc(1), nullptr);
    EXPECT_EQ(arena->cursor, cursor);
    EXPECT_EQ(arena->remaining, 0u);
}

TEST_F(ScriptArena, AnArenaNeverOpenedAndOneOfItsOwnAllocateApart) {
    SCRIPT_ARENA never;
    EXPECT_EQ(never.Alloc(8), nullptr);

    SCRIPT_ARENA own;
    ASSERT_TRUE(own.Open(64));
    const uint32_t levelLeft = SCRIPT::LevelArena()->remaining;
    // 64 bytes are an exact fit, so the next single byte is refused. The level's count, read
    // beforehand, shows that neither call fell back on the level's arena.
    EXPECT_NE(own.Alloc(64), nullptr);
    EXPECT_EQ(own.Alloc(1), nullptr);
    EXPECT_EQ(SCRIPT::LevelArena()->remaining, levelLeft);
    own.Close();
    EXPECT_EQ(own.Alloc(1), nullptr);
}

// The line parsed last runs first, so steps that depend on each other have to be written bottom
// up.
TEST_F(ScriptArena, LinesRunInTheReverseOfTheirOrder) {
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(NAMEID("doors"));
    ASSERT_NE(list, nullptr);
    for (const char* line : {"x note A", "x note B", "x note C"}) parseInto(line, list);
    SCRIPT::RunList(list);
    EXPECT_EQ(takeRan(), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(ScriptArena, FindOrCreateMakesOneHeadPerIdAndTheTableCountsIt) {
    const uint32_t before = SCRIPT::LevelArena()->remaining;
    SCRIPT_LIST* first = SCRIPT::FindOrCreateList(NAMEID("gate"));
    SCRIPT_LIST* again = SCRIPT::FindOrCreateList(NAMEID("gate"));
    EXPECT_EQ(first, again);
    // A head is an id and a pointer: 16 bytes with 64-bit pointers, taken once.
    EXPECT_EQ(SCRIPT::LevelArena()->remaining, before - 16);
    // The id ignores letter case, so "GATE" finds the head made for "gate". FindList only looks:
    // an unknown id gives null and enters no head, which the count of 1 confirms.
    EXPECT_EQ(SCRIPT::FindList(NAMEID("GATE")), first);
    EXPECT_EQ(SCRIPT::FindList(NAMEID("other")), nullptr);
    EXPECT_EQ(SCRIPT::CountLists(), 1);

    // A head in the caller's storage is entered by the id of its name.
    SCRIPT_LIST own;
    // The table points at the caller's own head, so that storage must last as long as the list can
    // be looked up.
    SCRIPT::CreateList(&own, "Key_Three");
    EXPECT_EQ(SCRIPT::FindList(NAMEID("key_three")), &own);
    SCRIPT_LIST unnamed;
    SCRIPT::CreateList(&unnamed, nullptr);
    // A null name gives id 0 and the head is still entered: "gate", "Key_Three" and this one make
    // 3.
    EXPECT_EQ(unnamed.nameId, 0u);
    EXPECT_EQ(SCRIPT::CountLists(), 3);
}

TEST_F(ScriptArena, AFullArenaMakesNoHeadAndDropsLinesWithoutTakingBytes) {
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(NAMEID("kept"));
    parseInto("x note first", list);
    // Leaves 8 bytes, fewer than the 16 of a head, so the list made earlier stays usable while a
    // new one cannot be started.
    SCRIPT::Alloc(SCRIPT::LevelArena()->remaining - 8);
    EXPECT_EQ(SCRIPT::FindOrCreateList(NAMEID("new")), nullptr);
    parseInto("x note second", list);  // object and text need 32 bytes
    EXPECT_EQ(SCRIPT::LevelArena()->remaining, 8u);
    SCRIPT::RunList(list);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"first"});
}

TEST_F(ScriptArena, WithoutTheLevelsArenaNothingIsFoundOrMade) {
    SCRIPT::Shutdown();
    EXPECT_EQ(SCRIPT::FindOrCreateList(NAMEID("any")), nullptr);
    EXPECT_EQ(SCRIPT::FindList(NAMEID("any")), nullptr);
    EXPECT_EQ(SCRIPT::Alloc(8), nullptr);
    EXPECT_EQ(SCRIPT::CountLists(), 0);
    SCRIPT::Init();
}

TEST_F(ScriptArena, DeletedCommandsStayInTheirListAndRunAsNothing) {
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(NAMEID("gone"));
    parseInto("x note one", list);
    parseInto("x note two", list);
    SCRIPT_COMMAND* first = list->first;
    SCRIPT::DeleteListCommands(list);
    // Deleting does not unlink: the head still points at the same command and its next link still
    // holds. RunList can therefore walk a list whose commands are gone and have no effect from any
    // of them.
    EXPECT_EQ(list->first, first);
    ASSERT_NE(first->next, nullptr);
    SCRIPT::RunList(list);
    EXPECT_TRUE(takeRan().empty());
}

TEST_F(ScriptArena, RunCommandParsesAFormattedLineAndRefusesAnOverlongOne) {
    SCRIPT_LIST* list = SCRIPT::FindOrCreateList(NAMEID("formatted"));
    // Despite its name, RunCommand only formats the line and parses it into the list. The words
    // turn up once in the end, from RunList.
    SCRIPT::RunCommand(list, "x note %s %d", "count", 3);
    // The word alone fills the limit, so the seven characters of "x note " in front push the line
    // over it whatever the limit is.
    const std::string longWord(SCRIPT_RUN_LINE_MAX, 'w');
    const uint32_t before = SCRIPT::LevelArena()->remaining;
    SCRIPT::RunCommand(list, "x note %s", longWord.c_str());  // 1,030 characters: not cut short
    EXPECT_EQ(SCRIPT::LevelArena()->remaining, before);
    SCRIPT::RunList(list);
    EXPECT_EQ(takeRan(), std::vector<std::string>{"count 3"});
}

// A lasting command counts its updates and can take itself out on a given one.
class LastingCommand : public SCRIPT_COMMAND {
public:
    void Update(float dt) override {
        ++updates;
        seconds += dt;
        // This takes the command out while UpdateActive is still walking the array. The count has
        // already gone up, so leaveOn = 1 means the first update.
        if (updates == leaveOn) SCRIPT::Deactivate(this);
    }
    int updates = 0;
    int leaveOn = -1;
    float seconds = 0.0f;
};

TEST_F(ScriptArena, TheActiveArrayHoldsEightAndUpdatesEachEntry) {
    LastingCommand commands[9];
    for (LastingCommand& command : commands) SCRIPT::Activate(&command);
    EXPECT_EQ(SCRIPT::ActiveCount(), SCRIPT_MAX_ACTIVE);
    SCRIPT::UpdateActive(0.25f);
    EXPECT_EQ(commands[7].updates, 1);
    EXPECT_FLOAT_EQ(commands[0].seconds, 0.25f);
    EXPECT_EQ(commands[8].updates, 0);  // the ninth runs without updates

    // No duplicate check: one started twice is updated twice; each Deactivate takes one.
    SCRIPT::Deactivate(&commands[8]);  // not in the array: nothing
    EXPECT_EQ(SCRIPT::ActiveCount(), 8);
    // The array is full, so one entry must leave before commands[0] can go in again. It then gets
    // one update from the first round and two from the second, 3 in all, and the count goes 8, 7,
    // 8, then 6 after both removals.
    SCRIPT::Deactivate(&commands[1]);
    SCRIPT::Activate(&commands[0]);
    SCRIPT::UpdateActive(0.25f);
    EXPECT_EQ(commands[0].updates, 3);
    SCRIPT::Deactivate(&commands[0]);
    SCRIPT::Deactivate(&commands[0]);
    EXPECT_EQ(SCRIPT::ActiveCount(), 6);
}

TEST_F(ScriptArena, TheCommandThatMovesIntoARemovedSlotWaitsForTheNextFrame) {
    LastingCommand a;
    LastingCommand b;
    LastingCommand c;
    a.leaveOn = 1;
    for (LastingCommand* command : {&a, &b, &c}) SCRIPT::Activate(command);
    // a removes itself from slot 0 and the rest close up in order, so a, b, c becomes b, c. The
    // walk goes on to slot 1, which now holds c, and b in slot 0 is passed over until the next
    // call.
    SCRIPT::UpdateActive(0.1f);
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 0);
    EXPECT_EQ(c.updates, 1);
    SCRIPT::UpdateActive(0.1f);
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(SCRIPT::ActiveCount(), 2);
}

TEST_F(ScriptArena, ShutdownDropsTheActiveCommandsAndInitStartsClean) {
    LastingCommand a;
    SCRIPT::Activate(&a);
    SCRIPT::FindOrCreateList(NAMEID("old"));
    SCRIPT::Init();  // a second Init frees what the first took
    EXPECT_EQ(SCRIPT::ActiveCount(), 0);
    EXPECT_EQ(SCRIPT::CountLists(), 0);
    EXPECT_EQ(SCRIPT::LevelArena()->remaining, SCRIPT_ARENA_BYTES);
}

}  // namespace

namespace {

// The level loader thread takes the arena and fills the lists; the main thread runs them and
// gives the arena back.
TEST(ScriptThreads, TheArenaTakenOnTheLoaderThreadIsRunAndFreedOnTheMainThread) {
    SCRIPT_LIST* list = nullptr;
    std::thread loader([&list] {
        SCRIPT::Init();
        list = SCRIPT::FindOrCreateList(NAMEID("loaded"));
        SCRIPT::RunCommand(list, "O note %s", "from the loader");
        SCRIPT::RunCommand(list, "O note %s", "second");
    });
    // The join orders the loader's writes before the reads below, so the list and the arena need
    // no lock.
    loader.join();
    ASSERT_NE(list, nullptr);
    // The observer captures nothing, so what it writes to must be static; it is cleared because a
    // static outlives one run of the test.
    static std::vector<std::string> s_ran;
    s_ran.clear();
    GAME_setCallObserver([](const char* step, float) { s_ran.emplace_back(step); });
    SCRIPT::RunList(SCRIPT::FindList(NAMEID("loaded")));
    GAME_setCallObserver(nullptr);
    EXPECT_EQ(s_ran, (std::vector<std::string>{"SCRIPT command second", "SCRIPT command from the loader"}));
    SCRIPT::Shutdown();
    EXPECT_EQ(SCRIPT::LevelArena()->base, nullptr);
}

}  // namespace

namespace {

// An alias whose names no loaded bank holds (none is loaded here) changes nothing and says so
// once, naming the list that ran it.
TEST_F(ScriptArena, AnAliasNoBankHoldsIsNamedWithItsList) {
    SCRIPT_SERVICES services;
    SCRIPT_setServices(&services);
    SCRIPT_LIST* inner = SCRIPT::FindOrCreateList(NAMEID("yard_sounds"));
    ASSERT_NE(inner, nullptr);
    parseInto("x alias gunz gun1 gun2", inner);
    // Capture starts after the parse, so only what running the list prints is checked.
    testing::internal::CaptureStderr();
    SCRIPT::RunList(inner);
    EXPECT_EQ(SCRIPT::RunningListId(), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    char list[16];
    // The message gives the list's id as eight hex digits, not its name, so the expected text is
    // built from the same hash.
    std::snprintf(list, sizeof list, "%08x", NAMEID("yard_sounds"));
    EXPECT_NE(said.find(std::string("list ") + list + ": alias \"gunz\" changes no sound"), std::string::npos) << said;
    // The first newline being the last character means exactly one line. Empty output would also
    // pass here, as both sides would be npos, so the check above has to come with it.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    // Withdraws the pointer before the local services go out of scope.
    SCRIPT_setServices(nullptr);
}

}  // namespace

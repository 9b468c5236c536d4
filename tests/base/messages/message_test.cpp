/*
 * Drives the message system from registration through sending to delivery and removal. A send
 * looks up its message by name, then either calls the handlers of that message and its ancestors
 * at once or waits in a queue until MSG_deliverQueued runs. Handlers are plain functions, so they
 * report back through the context pointer given when they were added. The registry, the queue and
 * the last error outlive a single test, which is why the fixture closes and reopens the system
 * around each of its tests.
 */
#include "base/messages/message.h"

#include "base/memory/memory_pool.h"
#include "base/memory/test_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Handlers append "<tag>" to the log their context points at.
struct Call {
    // Not owned: it points at the fixture's log, so the records of one test write to one common
    // sequence.
    std::vector<std::string>* log;
    std::string tag;
};

// The context must be a Call whenever this handler really runs. Tests that register it with null
// or with the address of an int never send that message. Returning 0 adds nothing to the combined
// result of a send.
uint32_t record(MSG_MESSAGE*, const MSG_ARGS&, void* context) {
    auto* call = static_cast<Call*>(context);
    call->log->push_back(call->tag);
    return 0;
}

class MessageTest : public testing::Test {
protected:
    void SetUp() override {
        // Closing first drops whatever an earlier test left registered or queued. The last error
        // is reset as well, so that a stale code cannot satisfy a check.
        MSG_close();
        MSG_init();
        MSG_setError(MSG_ERROR_NONE);
    }
    void TearDown() override { MSG_close(); }

    // A handler that logs `tag`; the call records live as long as the test.
    MSG_HANDLER* add(const char* message, const std::string& tag, uint32_t flags) {
        // The system holds a raw pointer to the Call, so each one has its own allocation and stays
        // put when the vector grows. TearDown closes the system before the fixture's members are
        // destroyed.
        m_calls.push_back(std::make_unique<Call>(Call{&m_log, tag}));
        return MSG_addHandler(message, record, flags, m_calls.back().get());
    }

    std::vector<std::string> m_log;
    std::vector<std::unique_ptr<Call>> m_calls;
};

}  // namespace

TEST_F(MessageTest, ThreePassesRunOverTheMessageThenEachAncestor) {
    ASSERT_NE(MSG_register("ROOT", nullptr, 0, MSG_IMMEDIATE), nullptr);
    ASSERT_NE(MSG_register("MID", "ROOT", 0, MSG_IMMEDIATE), nullptr);
    ASSERT_NE(MSG_register("LEAF", "MID", 0, MSG_IMMEDIATE), nullptr);
    for (const char* name : {"LEAF", "MID", "ROOT"}) {
        const std::string n(name);
        // The handlers are added in the reverse of the expected order, so the sequence below can
        // come only from the flags. The pass is the outer loop and the ancestor chain the inner
        // one: ROOT.first runs before LEAF.plain.
        add(name, n + ".last", MSG_HANDLER_LAST);
        add(name, n + ".plain", 0);
        add(name, n + ".first", MSG_HANDLER_FIRST);
    }
    EXPECT_EQ(MSG_send("LEAF"), 0u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"LEAF.first", "MID.first", "ROOT.first", "LEAF.plain", "MID.plain",
                                               "ROOT.plain", "LEAF.last", "MID.last", "ROOT.last"}));
    m_log.clear();
    // Delivery climbs from the message that was sent, so the handlers of its child LEAF stay
    // silent.
    MSG_send("MID");
    EXPECT_EQ(m_log, (std::vector<std::string>{"MID.first", "ROOT.first", "MID.plain", "ROOT.plain", "MID.last",
                                               "ROOT.last"}));
}

TEST_F(MessageTest, HandlerListsKeepPassOrderWhateverTheOrderOfAddition) {
    MSG_register("M", nullptr, 0, MSG_IMMEDIATE);
    add("M", "L1", MSG_HANDLER_LAST);  // a plain handler added later must not end up behind it
    add("M", "P1", 0);
    add("M", "F1", MSG_HANDLER_FIRST);
    add("M", "P2", 0);
    add("M", "F2", MSG_HANDLER_FIRST);
    // Last-pass handlers run in the order they were added, L1 before L2, whereas in the other two
    // groups the newest runs first, P2 before P1.
    add("M", "L2", MSG_HANDLER_LAST);
    add("M", "FL", MSG_HANDLER_FIRST | MSG_HANDLER_LAST);  // both flags: first pass only
    MSG_send("M");
    // First-pass handlers lead (newest first), plain ones follow, last-pass ones close.
    EXPECT_EQ(m_log, (std::vector<std::string>{"FL", "F2", "F1", "P2", "P1", "L1", "L2"}));
}

TEST_F(MessageTest, ThePlaceholderOfAnUnknownNameIsTakenOverWithItsHandlers) {
    std::vector<float> received;
    auto onValue = [](MSG_MESSAGE*, const MSG_ARGS& args, void* context) -> uint32_t {
        static_cast<std::vector<float>*>(context)->push_back(args.real(0));
        return 0;
    };
    // Adding a handler to an unknown name succeeds and still sets the last error, so a non-null
    // result alone does not prove that the message was registered.
    ASSERT_NE(MSG_addHandler("LATE", onValue, 0, &received), nullptr);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NOT_REGISTERED);
    MSG_MESSAGE* placeholder = MSG_findEntry("LATE");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->flags & (MSG_IMMEDIATE | MSG_PLACEHOLDER), MSG_IMMEDIATE | MSG_PLACEHOLDER);

    MSG_register("PARENT", nullptr, 0, MSG_IMMEDIATE);
    // A separate array has an address of its own, which lets the test see that the record now
    // points at the name given to MSG_register. The name is kept by pointer, so it has to live as
    // long as the record.
    static const char kName[] = "LATE";
    MSG_MESSAGE* late = MSG_register(kName, "PARENT", MSG_TYPES(MSG_ARG_FLOAT), MSG_IMMEDIATE);
    ASSERT_EQ(late, placeholder);
    EXPECT_EQ(late->name, kName);
    EXPECT_EQ(late->parent, MSG_findEntry("PARENT"));
    EXPECT_EQ(MSG_getParent("LATE"), MSG_findEntry("PARENT"));
    MSG_send("LATE", 0.5);
    EXPECT_EQ(received, std::vector<float>{0.5f});

    // Only a placeholder can be taken over. By now LATE is a full registration, so a second one is
    // refused.
    EXPECT_EQ(MSG_register("LATE", nullptr, 0, 0), nullptr);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_REFUSED);
}

TEST_F(MessageTest, SendingAnUnknownNameRegistersItImmediateAndCallsNothing) {
    // The return value is 0, just as for a message without handlers; only the last error reveals
    // that the name was unknown.
    EXPECT_EQ(MSG_send("NEVER_SEEN", 5), 0u);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NOT_REGISTERED);
    MSG_MESSAGE* message = MSG_findEntry("NEVER_SEEN");
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->flags & MSG_IMMEDIATE, 0u);
    EXPECT_EQ(message->firstHandler, nullptr);
}

TEST_F(MessageTest, RegistrationErrors) {
    EXPECT_EQ(MSG_register("ORPHAN", "NO_PARENT", 0, 0), nullptr);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NO_PARENT);
    EXPECT_EQ(MSG_findEntry("ORPHAN"), nullptr);  // nothing half-registered
    // A placeholder cannot be given a parent that descends from it.
    MSG_addHandler("A", record, 0, nullptr);
    MSG_register("B", "A", 0, 0);
    // B already hangs below A, so accepting B as the parent of A would close a loop, A to B to A,
    // and a climb through the ancestors would never end.
    EXPECT_EQ(MSG_register("A", "B", 0, 0), nullptr);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NO_PARENT);
    EXPECT_EQ(MSG_addHandler("A", nullptr, 0, nullptr), nullptr);
    // Unregistering answers 1 on failure and 0 on success, the opposite of the nonzero-means-yes
    // answer of MSG_isInitialised.
    EXPECT_EQ(MSG_unregister("NOT_THERE"), 1);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NOT_REGISTERED);
    // A reference is the registered record's name word; an unknown name has none.
    const char* const* reference = MSG_getReference("B");
    ASSERT_NE(reference, nullptr);
    EXPECT_STREQ(*reference, "B");
    EXPECT_EQ(reference, &MSG_findEntry("B")->name);
    EXPECT_EQ(MSG_getReference("NOT_THERE"), nullptr);
}

TEST_F(MessageTest, ArgumentsArriveInTheTypesTheMessageDeclares) {
    struct Case {
        uint32_t types;
        MSG_ARGS sent;  // as the handler must see them
    };
    int object = 0;
    const uintptr_t pointer = reinterpret_cast<uintptr_t>(&object);
    uint32_t half;
    const float halfValue = 0.5f;
    // Copying the bytes gives the bit pattern of 0.5f, where a cast would convert the value to 0.
    std::memcpy(&half, &halfValue, sizeof(half));
    MSG_ARGS seen{};
    auto capture = [](MSG_MESSAGE*, const MSG_ARGS& args, void* context) -> uint32_t {
        *static_cast<MSG_ARGS*>(context) = args;
        return 0;
    };
    MSG_register("ARGS_1", nullptr, MSG_TYPES(MSG_ARG_INT), MSG_IMMEDIATE);
    MSG_register("ARGS_2", nullptr, MSG_TYPES(MSG_ARG_FLOAT, MSG_ARG_INT), MSG_IMMEDIATE);
    MSG_register("ARGS_3", nullptr, MSG_TYPES(MSG_ARG_INT, MSG_ARG_FLOAT, MSG_ARG_WORD, MSG_ARG_INT), MSG_IMMEDIATE);
    for (const char* name : {"ARGS_1", "ARGS_2", "ARGS_3"}) {
        MSG_addHandler(name, capture, 0, &seen);
    }

    MSG_send("ARGS_1", -7);
    EXPECT_EQ(seen.integer(0), -7);
    MSG_send("ARGS_2", 0.5f, 9);
    // A float travels as its own 32-bit pattern in the low part of the word, not as a converted
    // integer.
    EXPECT_EQ(static_cast<uint32_t>(seen.word[0]), half);
    EXPECT_EQ(seen.real(0), 0.5f);
    EXPECT_EQ(seen.integer(1), 9);
    MSG_send("ARGS_3", 1, 2, &object, 4);  // an integer sent for a float converts
    EXPECT_EQ(seen.integer(0), 1);
    EXPECT_EQ(seen.real(1), 2.0f);
    EXPECT_EQ(seen.word[2], pointer);
    EXPECT_EQ(seen.integer(3), 4);
    // The capture still holds 1, 2.0, the pointer and 4 from the send before, so the zeros below
    // show that the missing arguments were really filled in.
    MSG_send("ARGS_3", 3);  // missing arguments are 0
    EXPECT_EQ(seen.integer(0), 3);
    EXPECT_EQ(seen.word[1], 0u);
    EXPECT_EQ(seen.word[3], 0u);
}

TEST_F(MessageTest, InvalidArgumentTypesCallNoHandlerAndSetError1) {
    // The three cases are a gap between two types, a type code that is not accepted, and a gap
    // before the first type.
    for (uint32_t types : {MSG_TYPES(MSG_ARG_INT, 0, MSG_ARG_INT), MSG_TYPES(5), MSG_TYPES(0, MSG_ARG_FLOAT)}) {
        SCOPED_TRACE(types);
        // BAD is registered anew with other types in each round, and a name that is already
        // registered would be refused, so the system starts afresh.
        MSG_close();
        MSG_init();
        EXPECT_EQ(MSG_typesValid(types), 0);
        MSG_register("BAD", nullptr, types, MSG_IMMEDIATE);
        add("BAD", "called", 0);
        // Handlers could also combine to 1, so the last error and the empty log are needed to tell
        // this failure from an ordinary result.
        EXPECT_EQ(MSG_send("BAD", 1, 2, 3), 1u);
        EXPECT_EQ(MSG_getLastError(), MSG_ERROR_TYPES);
        EXPECT_TRUE(m_log.empty());
    }
    EXPECT_EQ(MSG_typesValid(MSG_TYPES(MSG_ARG_BLOCK, MSG_ARG_WORD, MSG_ARG_FLOAT, MSG_ARG_INT)), 1);
}

TEST_F(MessageTest, DeliveryAnswersTheOrOfTheResultsExceptForHandlersThatTakeNoArguments) {
    MSG_register("OR", nullptr, 0, MSG_IMMEDIATE);
    MSG_addHandler(
        "OR", [](MSG_MESSAGE*, const MSG_ARGS&, void*) -> uint32_t { return 1; }, 0);
    MSG_addHandler(
        "OR", [](MSG_MESSAGE*, const MSG_ARGS&, void*) -> uint32_t { return 4; }, MSG_HANDLER_LAST);
    MSG_addHandler(
        "OR", [](MSG_MESSAGE*, const MSG_ARGS&, void*) -> uint32_t { return 16; }, MSG_HANDLER_NO_ARGS);
    // Each handler returns a bit of its own, so the sum shows who counted: 1 | 4 = 5, while
    // including the third result would give 21.
    EXPECT_EQ(MSG_send("OR"), 5u);
}

TEST_F(MessageTest, APostFromAWorkerThreadIsDeliveredAtTheNextFrameStep) {
    MSG_register("WORK_DONE", nullptr, MSG_TYPES(MSG_ARG_INT), 0);
    std::vector<int> values;
    std::thread::id deliveredOn;
    // A handler gets a single context pointer, so both outputs are bundled behind it.
    struct Seen {
        std::vector<int>* values;
        std::thread::id* thread;
    } seen{&values, &deliveredOn};
    MSG_addHandler(
        "WORK_DONE",
        [](MSG_MESSAGE*, const MSG_ARGS& args, void* context) -> uint32_t {
            auto* s = static_cast<Seen*>(context);
            s->values->push_back(args.integer(0));
            *s->thread = std::this_thread::get_id();
            return 0;
        },
        0, &seen);
    std::thread worker([] {
        for (int i = 1; i <= 3; ++i) {
            // A queued send answers 0 because no handler has run yet, so handler results never
            // reach the sender this way.
            EXPECT_EQ(MSG_send("WORK_DONE", i), 0u);
        }
    });
    // Joining first makes sure that all three posts are in the queue before it is counted, and
    // that the worker no longer runs when the values are read.
    worker.join();
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(MSG_countQueued(), 3u);
    MSG_deliverQueued();
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    EXPECT_EQ(MSG_countQueued(), 0u);
    // A second step finds an empty queue and must not repeat the three deliveries.
    MSG_deliverQueued();
    EXPECT_EQ(values.size(), 3u);
    // The send-now flag bypasses the queue.
    MSG_sendFlags("WORK_DONE", MSG_SEND_NOW, 4);
    EXPECT_EQ(values.back(), 4);
}

// The order is kept within each group: the keyboard queues typed characters and the pads a
// press and its release in one frame, and reversing them would garble text and hold buttons.
TEST_F(MessageTest, QueuedSendsComeOutAheadPlainBehindEachInSendingOrder) {
    // None of the three messages is immediate, so each send waits, and the flag decides only which
    // group it joins.
    MSG_register("A", nullptr, MSG_TYPES(MSG_ARG_INT), MSG_QUEUE_AHEAD);
    MSG_register("P", nullptr, MSG_TYPES(MSG_ARG_INT), 0);
    MSG_register("B", nullptr, MSG_TYPES(MSG_ARG_INT), MSG_QUEUE_BEHIND);
    std::vector<std::string> order;
    auto log = [](MSG_MESSAGE* message, const MSG_ARGS& args, void* context) -> uint32_t {
        static_cast<std::vector<std::string>*>(context)->push_back(std::string(message->name) +
                                                                   std::to_string(args.integer(0)));
        return 0;
    };
    for (const char* name : {"A", "P", "B"}) {
        MSG_addHandler(name, log, 0, &order);
    }
    struct Case {
        std::vector<std::string> sends;  // message name and argument, in sending order
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {{"B1", "P1", "A1", "P2", "B2", "A2"}, {"A1", "A2", "P1", "P2", "B1", "B2"}},
        // Typed characters and a pad's press then release are plain sends within one frame.
        {{"P1", "P2", "P3"}, {"P1", "P2", "P3"}},
        {{"A1", "A2", "B1", "B2"}, {"A1", "A2", "B1", "B2"}},
        {{"A1", "A2", "P1"}, {"A1", "A2", "P1"}},
        {{"P1", "A1", "P2"}, {"A1", "P1", "P2"}},
        {{"P1", "A1", "B1", "P2"}, {"A1", "P1", "P2", "B1"}},
    };
    // Each round ends with a delivery that empties the queue, so the cases do not influence one
    // another.
    for (const Case& c : cases) {
        order.clear();
        for (const std::string& send : c.sends) {
            // "B2" is split into the message name "B" and the argument 2. The temporary name lasts
            // until the call returns, which is enough because the message is already registered.
            MSG_send(send.substr(0, 1).c_str(), std::stoi(send.substr(1)));
        }
        MSG_deliverQueued();
        EXPECT_EQ(order, c.delivered) << "sent " << ::testing::PrintToString(c.sends);
    }
}

TEST_F(MessageTest, BlockArgumentsAreFreedAfterDeliveryQueuedOrNot) {
    // The pool is destroyed when the test body ends, before TearDown closes the system, so no
    // queued send may still hold one of its blocks by then.
    TestPool pool("msgblocks", 1 << 16);
    MSG_register("BLOCK_NOW", nullptr, MSG_TYPES(MSG_ARG_INT, MSG_ARG_BLOCK), MSG_IMMEDIATE);
    MSG_register("BLOCK_LATER", nullptr, MSG_TYPES(MSG_ARG_BLOCK), 0);
    std::vector<std::string> contents;
    auto read = [](MSG_MESSAGE* message, const MSG_ARGS& args, void* context) -> uint32_t {
        // BLOCK_NOW carries an integer first, so its block is argument 1; BLOCK_LATER has nothing
        // but the block, at 0.
        const int index = message->types == MSG_TYPES(MSG_ARG_BLOCK) ? 0 : 1;
        // The text is copied into a string here because the block is freed once delivery is over.
        static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(args.pointer(index)));
        return 0;
    };
    MSG_addHandler("BLOCK_NOW", read, 0, &contents);
    MSG_addHandler("BLOCK_LATER", read, 0, &contents);
    // Sending hands the block over: the sender must not free it or use it afterwards.
    auto block = [&](const char* text) {
        auto* p = static_cast<char*>(MEM_allocMemory(pool.pool(), 16, 0));
        std::strcpy(p, text);
        return p;
    };
    MSG_send("BLOCK_NOW", 1, block("now"));
    EXPECT_EQ(pool.stats().allocations, 0u);
    MSG_send("BLOCK_LATER", block("later"));
    // The block must outlive the send here, since the handler reads it only when the queue is
    // delivered.
    EXPECT_EQ(pool.stats().allocations, 1u);
    MSG_deliverQueued();
    EXPECT_EQ(contents, (std::vector<std::string>{"now", "later"}));
    pool.expectEmpty();

    // Sends dropped by an unregister free their blocks too.
    MSG_send("BLOCK_LATER", block("dropped"));
    EXPECT_EQ(MSG_unregister("BLOCK_LATER"), 0);
    pool.expectEmpty();
    // The dropped send must not turn up later: the contents stay at the two texts already read.
    MSG_deliverQueued();
    EXPECT_EQ(contents.size(), 2u);
}

TEST_F(MessageTest, AHandlerRemovingItselfStaysReadableUntilTheReleaseStep) {
    MSG_register("ONCE", nullptr, 0, MSG_IMMEDIATE);
    struct Self {
        MSG_HANDLER* handler;
        int calls;
    } self{nullptr, 0};
    // The handler needs its own reference to remove itself, and that exists only once the add
    // returns. The context therefore points at self, whose field is filled in before the first
    // send.
    self.handler = MSG_addHandler(
        "ONCE",
        [](MSG_MESSAGE*, const MSG_ARGS&, void* context) -> uint32_t {
            auto* s = static_cast<Self*>(context);
            ++s->calls;
            // Removing a handler during its own call only marks it. The record keeps its contents,
            // so the delivery under way can carry on to the last pass.
            EXPECT_EQ(MSG_removeHandlerRef(s->handler), 0);
            return 0;
        },
        0, &self);
    add("ONCE", "after", 0);  // added later, so it sits after the first plain handler
    add("ONCE", "last", MSG_HANDLER_LAST);
    MSG_send("ONCE");
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"after", "last"}));
    EXPECT_NE(self.handler->callback, nullptr);
    EXPECT_NE(self.handler->flags & MSG_HANDLER_REMOVED, 0u);
    // The mark alone is enough to keep a handler from being called again, even before the release
    // step has run.
    MSG_send("ONCE");
    EXPECT_EQ(self.calls, 1);
    // Release clears the record in place, as the reads through the old pointer below show. After
    // this step the reference no longer stands for a handler.
    MSG_releaseRemovedHandlers();
    EXPECT_EQ(self.handler->callback, nullptr);
    EXPECT_EQ(self.handler->flags, 0u);
}

TEST_F(MessageTest, RemovalByCallbackAndByContext) {
    MSG_register("R", nullptr, 0, MSG_IMMEDIATE);
    int one = 1;
    int two = 2;
    // The same callback may be added twice to one message; the context tells the two entries
    // apart.
    MSG_addHandler("R", record, 0, &one);
    MSG_addHandler("R", record, 0, &two);
    // This takes away only the entry with &one. The entry with &two remains and is what the
    // removal by callback finds further down.
    EXPECT_EQ(MSG_removeHandlerContext("R", record, &one), 0);
    EXPECT_EQ(MSG_removeHandlerContext("R", record, &one), 1);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NO_HANDLER);
    EXPECT_EQ(MSG_removeHandlerCallback("R", record), 0);
    EXPECT_EQ(MSG_removeHandlerCallback("R", record), 1);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NO_HANDLER);
    EXPECT_EQ(MSG_removeHandlerCallback("NOT_THERE", record), 1);
    EXPECT_EQ(MSG_getLastError(), MSG_ERROR_NOT_REGISTERED);
}

TEST_F(MessageTest, MarkingQueuedSendsImmediateDropsThemAndDeliversLaterSendsAtOnce) {
    MSG_register("Cancel_Me", nullptr, 0, 0);
    add("Cancel_Me", "called", 0);
    MSG_send("Cancel_Me");
    MSG_send("Cancel_Me");
    // The name is matched without regard to case, and the answer is the number of queued sends
    // dropped, here 2.
    EXPECT_EQ(MSG_markQueuedImmediate("CANCEL_ME"), 2);
    MSG_deliverQueued();
    EXPECT_TRUE(m_log.empty());
    // No delivery step follows this send: the message itself is now immediate, so its handler runs
    // inside the call.
    MSG_send("Cancel_Me");
    EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(MessageTest, UnregisterAllKeepsMarkedMessagesAndDropsTheirChildrensLinks) {
    MSG_register("KEPT", nullptr, 0, MSG_IMMEDIATE | MSG_KEEP);
    MSG_register("GONE", nullptr, 0, MSG_IMMEDIATE);
    // This message survives while its parent does not, so the parent link must be cleared or it
    // would point at a record that is gone.
    MSG_register("KEPT_CHILD", "GONE", 0, MSG_IMMEDIATE | MSG_KEEP);
    add("KEPT", "kept", 0);
    add("GONE", "gone", 0);
    MSG_unregisterAll();
    EXPECT_NE(MSG_findEntry("KEPT"), nullptr);
    EXPECT_EQ(MSG_findEntry("GONE"), nullptr);
    ASSERT_NE(MSG_findEntry("KEPT_CHILD"), nullptr);
    EXPECT_EQ(MSG_findEntry("KEPT_CHILD")->parent, nullptr);
    MSG_send("KEPT");
    // Without a parent the climb ends at KEPT_CHILD, which has no handler, so nothing is logged.
    // The handler on KEPT survived along with its message.
    MSG_send("KEPT_CHILD");
    EXPECT_EQ(m_log, std::vector<std::string>{"kept"});
}

TEST_F(MessageTest, TheNameTableGrowsPastItsStaticSlots) {
    std::vector<std::string> names;
    // All the names are built before the first registration, because records keep the pointer they
    // are given and a growing vector may move short strings to new addresses.
    for (int i = 0; i < 300; ++i) {
        names.push_back("GROWN_" + std::to_string(i));
    }
    for (const std::string& name : names) {
        ASSERT_NE(MSG_register(name.c_str(), nullptr, 0, MSG_IMMEDIATE), nullptr) << name;
    }
    for (const std::string& name : names) {
        ASSERT_NE(MSG_findEntry(name.c_str()), nullptr) << name;
        // Comparing addresses shows that each lookup finds the record registered with that very
        // string.
        EXPECT_EQ(MSG_findEntry(name.c_str())->name, name.c_str());
    }
    // Taking one name out of the grown table must not make another one unreachable.
    EXPECT_EQ(MSG_unregister("GROWN_150"), 0);
    EXPECT_EQ(MSG_findEntry("GROWN_150"), nullptr);
    EXPECT_NE(MSG_findEntry("GROWN_151"), nullptr);
}

TEST_F(MessageTest, FindNextChildWalksTheChildrenOfAMessage) {
    MSG_register("SYSMSG", nullptr, 0, MSG_IMMEDIATE);
    MSG_register("SYSMSG_A", "SYSMSG", 0, MSG_IMMEDIATE);
    // OTHER is registered between the two children and has no parent, so the walk has to step over
    // it.
    MSG_register("OTHER", nullptr, 0, MSG_IMMEDIATE);
    MSG_register("SYSMSG_B", "SYSMSG", 0, MSG_IMMEDIATE);
    // A null first argument starts the walk; passing the name of the last child found continues
    // it, until null marks the end.
    MSG_MESSAGE* first = MSG_findNextChild(nullptr, "SYSMSG");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "SYSMSG_A");
    MSG_MESSAGE* second = MSG_findNextChild("SYSMSG_A", "SYSMSG");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name, "SYSMSG_B");
    EXPECT_EQ(MSG_findNextChild("SYSMSG_B", "SYSMSG"), nullptr);
    EXPECT_STREQ(MSG_findNextChild(nullptr, nullptr)->name, "SYSMSG");
}

// This test does without the fixture, whose SetUp would initialise the system before the first
// send.
TEST(MessageSystem, SendsBeforeInitialisationDoNothingAndAnswer1) {
    MSG_close();
    EXPECT_EQ(MSG_isInitialised(), 0);
    EXPECT_EQ(MSG_send("ANYTHING"), 1u);
    EXPECT_EQ(MSG_deliverQueued(), 0u);
    MSG_init();
    EXPECT_EQ(MSG_isInitialised(), 1);
    // Once initialised, a send to an unknown name registers it; the early send must have left no
    // such entry behind.
    EXPECT_EQ(MSG_findEntry("ANYTHING"), nullptr);
    MSG_close();
}

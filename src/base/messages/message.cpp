// Named messages: registration, handler lists, the three delivery passes and the
// locked queue for sends that are not immediate.
//
// Sections: state; helpers; set-up; messages; handlers; sending and the queue;
// delivery.

#include "base/messages/message.h"

#include "base/memory/block_list.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/text/name_table.h"
#include "platform/ascii_case.h"

#include <atomic>
#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

constexpr uint32_t kMessagesPerBlock = 128;
// Records per block, used both for the static first block and in the BLOCKLIST_create calls in
// MSG_init. Count and record size must agree in the two places, so change them through these
// constants.
constexpr uint32_t kHandlersPerBlock = 128;
constexpr uint32_t kBuffersPerBlock = 64;
constexpr uint32_t kStaticNameSlots = 64;
constexpr uint32_t kNameTableGrowth = 64;

// A queued send.
struct MSG_BUFFER {
    // First word of the record, where MSG_MESSAGE and MSG_HANDLER keep their flags with MSG_USED
    // in the top bit. Nothing in the message code writes it, and enqueue fills in only the other
    // fields.
    uint32_t mark;
    MSG_BUFFER* next;
    MSG_BUFFER* previous;
    // Null once the send is spent: its message was unregistered, or its delivery is over. Whoever
    // frees the block arguments sets this to null, so they are freed only once.
    MSG_MESSAGE* message;
    uint32_t rank;  // 0 ahead, 1 plain, 2 behind
    MSG_ARGS args;
};

struct MessageSystem {
    bool initialised;
    LOCK_RECORD* lock;  // guards the queue, its nodes and the last error
    // Points at staticNames at first. MSG_register hands its address to NAMETABLE_insertGrowing,
    // which can repoint it, so read it afresh instead of keeping a copy.
    NAMETABLE* names;
    NAMETABLE staticNames;
    BLOCKLIST* messages;
    BLOCKLIST* handlers;
    BLOCKLIST* buffers;
    MSG_BUFFER* queueHead;
    MSG_BUFFER* queueTail;
    uint32_t queued;
    MSG_BUFFER* delivering;  // sends taken off the queue by the delivery under way
    MSG_HANDLER* removed;    // handlers waiting for the release step
    // Deliveries now running, nested ones included. While it is above 0, removed handlers are not
    // released, since a loop in MSG_deliver may be standing on one.
    int deliveryDepth;
};

MessageSystem g_msg;
// Kept outside g_msg because an atomic cannot be copy-assigned, and MSG_close clears g_msg by
// assigning a fresh MessageSystem. MSG_close therefore resets this one by itself.
std::atomic<uint32_t> g_lastError{0};
NAMETABLE_SLOT g_staticSlots[kStaticNameSlots];
alignas(16) unsigned char g_messageStorage[BLOCKLIST_storageSize(kMessagesPerBlock, sizeof(MSG_MESSAGE))];
alignas(16) unsigned char g_handlerStorage[BLOCKLIST_storageSize(kHandlersPerBlock, sizeof(MSG_HANDLER))];
alignas(16) unsigned char g_bufferStorage[BLOCKLIST_storageSize(kBuffersPerBlock, sizeof(MSG_BUFFER))];

// Holds the queue lock for a scope. Both ends read g_msg.lock, so the lock must exist beforehand
// and g_msg must not be cleared while one of these is alive.
class QueueLock {
public:
    QueueLock() { LOCK_enter(g_msg.lock); }
    ~QueueLock() { LOCK_leave(g_msg.lock); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

uint32_t typeAt(uint32_t types, int i) {
    return (types >> (8 * i)) & 0xFFu;
}

// Frees the block words of one send and skips null ones. The words are not cleared afterwards, so
// the caller must see to it that the same arguments do not come here twice.
void freeBlockArguments(uint32_t types, const MSG_ARGS& args) {
    for (int i = 0; i < 4; ++i) {
        if (typeAt(types, i) == MSG_ARG_BLOCK && args.word[i] != 0) {
            MEM_freeMemory(args.pointer(i));
        }
    }
}

// Rounds toward zero and clamps, because casting a double outside the int32 range is undefined.
// 3e9 gives 2147483647, -7.9 gives -7 and NaN gives 0.
int32_t clampToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Turns a sender's value into the argument word for the declared type, so that the matching
// MSG_ARGS accessor reads it back whatever number type the sender used.
uintptr_t convert(const MSG_VALUE& value, uint32_t type) {
    switch (type) {
        case MSG_ARG_INT: {
            int32_t i = 0;
            if (value.kind == MSG_VALUE::REAL) {
                i = clampToInt32(value.real);
            } else if (value.kind == MSG_VALUE::INTEGER) {
                // Only the low 32 bits of an integer are kept, without clamping: 4294967301
                // becomes 5, whereas the real 4294967301.0 becomes 2147483647.
                i = static_cast<int32_t>(value.integer);
            } else {
                i = static_cast<int32_t>(reinterpret_cast<intptr_t>(value.pointer));
            }
            // Going through uint32_t leaves the upper half of a 64-bit word zero: -1 is stored as
            // 0xFFFFFFFF, and integer() reads -1 again.
            return static_cast<uint32_t>(i);
        }
        // The word carries the bit pattern of the float, not its number: 1.0 is stored as
        // 0x3F800000. A pointer sent for a float argument becomes 0.0.
        case MSG_ARG_FLOAT: {
            float f = 0.0f;
            if (value.kind == MSG_VALUE::REAL) {
                f = static_cast<float>(value.real);
            } else if (value.kind == MSG_VALUE::INTEGER) {
                f = static_cast<float>(value.integer);
            }
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof(bits));
            return bits;
        }
        case MSG_ARG_WORD:
        case MSG_ARG_BLOCK:
            if (value.kind == MSG_VALUE::POINTER) {
                return reinterpret_cast<uintptr_t>(value.pointer);
            }
            if (value.kind == MSG_VALUE::INTEGER) {
                return static_cast<uintptr_t>(value.integer);
            }
            // Sign-extended to the full word, unlike the int case: -1.5 becomes -1, with all bits
            // of the word set.
            return static_cast<uintptr_t>(static_cast<intptr_t>(clampToInt32(value.real)));
        default: return 0;
    }
}

MSG_MESSAGE* findMessage(const char* name) {
    if (!g_msg.initialised || name == nullptr) {
        return nullptr;
    }
    NAMETABLE_SLOT* slot = NAMETABLE_findKeys(g_msg.names, name, nullptr);
    return slot != nullptr ? static_cast<MSG_MESSAGE*>(slot->value) : nullptr;
}

// The placeholder has no argument types, so MSG_sendValues drops the arguments sent to it until a
// registration takes it over. The record keeps the caller's name pointer, so a name given to
// MSG_addHandler or to a send must live on too.
MSG_MESSAGE* registerPlaceholder(const char* name) {
    // Set before registering, so that a failure inside MSG_register has the last word: an empty
    // name ends with MSG_ERROR_NO_RECORD, not with this code.
    MSG_setError(MSG_ERROR_NOT_REGISTERED);
    return MSG_register(name, nullptr, MSG_TYPES(), MSG_IMMEDIATE | MSG_PLACEHOLDER);
}

// The message of that name; an unknown name becomes an immediate placeholder.
MSG_MESSAGE* findOrPlaceholder(const char* name) {
    MSG_MESSAGE* message = findMessage(name);
    return message != nullptr ? message : registerPlaceholder(name);
}

// Moves every handler of the message to the removed list.
void removeAllHandlers(MSG_MESSAGE* message) {
    // Takes from the head until the list is empty. Each handler's own next link is left as it was,
    // so a delivery standing on one can still walk on; the removed list runs over nextRemoved
    // instead.
    while (MSG_HANDLER* handler = message->firstHandler) {
        message->firstHandler = handler->next;
        handler->flags |= MSG_HANDLER_REMOVED;
        handler->nextRemoved = g_msg.removed;
        g_msg.removed = handler;
    }
}

// Blanks the sends of a message without unlinking them, because MSG_deliverQueued may be walking
// the same list. The nodes go back to their block list at the end of a delivery, and until their
// list is taken over they still count in g_msg.queued. The caller holds the queue lock.
void dropSendsOf(MSG_BUFFER* list, const MSG_MESSAGE* message) {
    for (MSG_BUFFER* node = list; node != nullptr; node = node->next) {
        if (node->message == message) {
            freeBlockArguments(message->types, node->args);
            node->message = nullptr;
        }
    }
}

// Visitor for BLOCKLIST_find. It answers 0 for every record so that the search goes on and reaches
// all children instead of stopping at the first.
int clearParentLink(BLOCKLIST*, void* item, void* argument) {
    auto* child = static_cast<MSG_MESSAGE*>(item);
    if (child->parent == argument) {
        child->parent = nullptr;
    }
    return 0;
}

// Forgets a message whose name has left the table: its handlers, its queued
// sends and the links of its children.
void releaseMessage(MSG_MESSAGE* message) {
    message->flags |= MSG_UNREGISTERING;
    removeAllHandlers(message);
    {
        // Both lists are searched, as a handler may unregister a message while MSG_deliverQueued
        // has its sends on the delivering list.
        QueueLock lock;
        dropSendsOf(g_msg.queueHead, message);
        dropSendsOf(g_msg.delivering, message);
    }
    // Must come before the record is freed: MSG_deliver and isAncestorOrSelf follow parent links
    // and would otherwise step from a child into a freed record.
    BLOCKLIST_find(g_msg.messages, clearParentLink, message);
    BLOCKLIST_free(g_msg.messages, message);
}

// True when `message` is the candidate itself or is met on the way up the candidate's parents. The
// walk ends only because parent chains have no cycle, which MSG_register keeps up by asking here
// first. A null candidate gives false.
bool isAncestorOrSelf(const MSG_MESSAGE* candidate, const MSG_MESSAGE* message) {
    for (const MSG_MESSAGE* m = candidate; m != nullptr; m = m->parent) {
        if (m == message) {
            return true;
        }
    }
    return false;
}

// Handler lists are kept in pass order: first-pass handlers lead, last-pass
// handlers close.
void MSG_linkHandler(MSG_MESSAGE* message, MSG_HANDLER* handler) {
    // The newest first-pass handler goes to the front and so runs first in its pass. A handler
    // with both pass flags also takes this way.
    MSG_HANDLER* head = message->firstHandler;
    if (head == nullptr || (handler->flags & MSG_HANDLER_FIRST) != 0) {
        handler->next = head;
        message->firstHandler = handler;
        return;
    }
    // Last-pass handlers go to the tail and so run in the order they were added.
    if ((handler->flags & MSG_HANDLER_LAST) != 0) {
        MSG_HANDLER* tail = head;
        while (tail->next != nullptr) {
            tail = tail->next;
        }
        tail->next = handler;
        return;
    }
    // A plain handler never goes behind a last-pass handler, where the second pass
    // would not reach it.
    if ((head->flags & (MSG_HANDLER_FIRST | MSG_HANDLER_LAST)) == MSG_HANDLER_LAST) {
        handler->next = head;
        message->firstHandler = handler;
        return;
    }
    // Goes in right behind the leading first-pass handlers. With F, P1, L in the list, adding the
    // plain P2 gives F, P2, P1, L. When the head itself is plain, the new handler goes second:
    // adding P1, P2, P3 to an empty list gives P1, P3, P2. Plain handlers thus do not run in the
    // order they were added.
    MSG_HANDLER* after = head;
    while (after->next != nullptr && (after->next->flags & MSG_HANDLER_FIRST) != 0) {
        after = after->next;
    }
    handler->next = after->next;
    after->next = handler;
}

// A handler with both pass flags runs in the first pass only.
bool isLastPass(const MSG_HANDLER* handler) {
    return (handler->flags & (MSG_HANDLER_FIRST | MSG_HANDLER_LAST)) == MSG_HANDLER_LAST;
}

// A smaller rank is delivered earlier. When a message has both queue flags, MSG_QUEUE_AHEAD wins.
uint32_t rankOf(const MSG_MESSAGE* message) {
    if ((message->flags & MSG_QUEUE_AHEAD) != 0) {
        return 0;
    }
    return (message->flags & MSG_QUEUE_BEHIND) != 0 ? 2 : 1;
}

// Queues a send: sends ahead of others first, then plain ones, then those behind,
// each group in the order sent.
uint32_t enqueue(MSG_MESSAGE* message, const MSG_ARGS& args) {
    QueueLock lock;
    auto* node = static_cast<MSG_BUFFER*>(BLOCLIST_alloc(g_msg.buffers));
    if (node == nullptr) {
        // MSG_setError enters the queue lock again while this function holds it, so the lock must
        // let the thread that owns it enter a second time.
        MSG_setError(MSG_ERROR_NO_RECORD);
        // The send has taken over its blocks by now, and with no node to carry them they are freed
        // here.
        freeBlockArguments(message->types, args);
        return 1;
    }
    node->message = message;
    node->rank = rankOf(message);
    node->args = args;
    // Searches from the tail past nodes of higher rank and stops at an equal one, which keeps the
    // order of sending within a group. With ranks 0, 1, 1, 2 queued, a new 1 passes the 2 and
    // lands behind the second 1. If every node ranks higher, `after` ends as null and the new node
    // becomes the head.
    MSG_BUFFER* after = g_msg.queueTail;
    while (after != nullptr && after->rank > node->rank) {
        after = after->previous;
    }
    node->previous = after;
    node->next = after != nullptr ? after->next : g_msg.queueHead;
    if (after != nullptr) {
        after->next = node;
    } else {
        g_msg.queueHead = node;
    }
    if (node->next != nullptr) {
        node->next->previous = node;
    } else {
        g_msg.queueTail = node;
    }
    ++g_msg.queued;
    return 0;
}

// Where a send's block arguments change hands. A send delivered now has them freed as soon as the
// handlers return, so a handler must neither free a block nor keep its pointer; a queued send
// passes them on to its node.
uint32_t dispatch(MSG_MESSAGE* message, const MSG_ARGS& args, uint32_t sendFlags) {
    if ((message->flags & MSG_IMMEDIATE) != 0 || (sendFlags & MSG_SEND_NOW) != 0) {
        const uint32_t result = MSG_deliver(message, args);
        freeBlockArguments(message->types, args);
        return result;
    }
    return enqueue(message, args);
}

// State of one MSG_findNextChild search while BLOCKLIST_find visits the records. `passed` turns
// true at the record to start after, and a null parent accepts any message.
struct ChildSearch {
    const MSG_MESSAGE* after;
    const MSG_MESSAGE* parent;
    bool passed;
};

int matchChild(BLOCKLIST*, void* item, void* argument) {
    auto* search = static_cast<ChildSearch*>(argument);
    auto* message = static_cast<MSG_MESSAGE*>(item);
    if (!search->passed) {
        // The start record only flips the switch and is not itself a match, so the search answers
        // the record visited after it.
        search->passed = message == search->after;
        return 0;
    }
    return (search->parent == nullptr || message->parent == search->parent) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

void MSG_init() {
    // Each part is made only if it is missing, so a call after a partly failed one makes just what
    // is still lacking. `initialised` turns true only when all five parts exist.
    if (g_msg.lock == nullptr) {
        g_msg.lock = LOCK_create();
    }
    if (g_msg.messages == nullptr) {
        g_msg.messages =
            BLOCKLIST_create(g_messageStorage, kMessagesPerBlock, sizeof(MSG_MESSAGE), BLOCKLIST_USED_TOP_BIT,
                             kMessagesPerBlock, BLOCKLIST_RECORDED_OPTION, "MSG_MESSAGE");
    }
    if (g_msg.handlers == nullptr) {
        g_msg.handlers =
            BLOCKLIST_create(g_handlerStorage, kHandlersPerBlock, sizeof(MSG_HANDLER), BLOCKLIST_USED_TOP_BIT,
                             kHandlersPerBlock, BLOCKLIST_RECORDED_OPTION, "MSG_HANDLER");
    }
    if (g_msg.buffers == nullptr) {
        g_msg.buffers = BLOCKLIST_create(g_bufferStorage, kBuffersPerBlock, sizeof(MSG_BUFFER), BLOCKLIST_USED_TOP_BIT,
                                         kBuffersPerBlock, BLOCKLIST_RECORDED_OPTION, "MSG_BUFFER");
    }
    if (g_msg.names == nullptr && NAMETABLE_initStatic(&g_msg.staticNames, g_staticSlots, kStaticNameSlots, 0)) {
        g_msg.names = &g_msg.staticNames;
    }
    g_msg.initialised = g_msg.lock != nullptr && g_msg.messages != nullptr && g_msg.handlers != nullptr &&
                        g_msg.buffers != nullptr && g_msg.names != nullptr;
}

int MSG_isInitialised() {
    return g_msg.initialised ? 1 : 0;
}

void MSG_close() {
    if (g_msg.lock == nullptr) {
        g_msg = MessageSystem{};
        return;
    }
    // Entered by hand, not through QueueLock, whose destructor would read g_msg.lock after g_msg
    // has been cleared below.
    LOCK_enter(g_msg.lock);
    // Has to run before the lists are destroyed: the blocks are found through the queue nodes and
    // through the types in the message records.
    for (MSG_BUFFER* node = g_msg.queueHead; node != nullptr; node = node->next) {
        if (node->message != nullptr) {
            freeBlockArguments(node->message->types, node->args);
        }
    }
    BLOCKLIST_destroy(g_msg.buffers);
    BLOCKLIST_destroy(g_msg.handlers);
    BLOCKLIST_destroy(g_msg.messages);
    if (g_msg.names != nullptr) {
        NAMETABLE_destroy(g_msg.names);
    }
    // The pointer is saved because the next line clears g_msg, and the lock must still be left
    // before it is deleted.
    LOCK_RECORD* lock = g_msg.lock;
    g_msg = MessageSystem{};
    g_lastError.store(0);
    LOCK_leave(lock);
    LOCK_delete(lock);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

MSG_MESSAGE* MSG_register(const char* name, const char* parentName, uint32_t types, uint32_t flags) {
    if (!g_msg.initialised) {
        MSG_init();
    }
    if (!g_msg.initialised || name == nullptr || name[0] == '\0') {
        MSG_setError(MSG_ERROR_NO_RECORD);
        return nullptr;
    }
    // The parent has to be registered first. An unknown parent is an error and does not become a
    // placeholder, unlike an unknown name in a send or in MSG_addHandler.
    MSG_MESSAGE* parent = nullptr;
    if (parentName != nullptr && parentName[0] != '\0') {
        parent = findMessage(parentName);
        if (parent == nullptr) {
            MSG_setError(MSG_ERROR_NO_PARENT);
            return nullptr;
        }
    }
    MSG_MESSAGE* message = findMessage(name);
    if (message != nullptr) {
        if ((message->flags & MSG_PLACEHOLDER) == 0) {
            MSG_setError(MSG_ERROR_REFUSED);
            return nullptr;
        }
        // Only a takeover can close a cycle, as a new record is nobody's parent yet. Example: b is
        // registered under the placeholder a, then a is registered with parent b; the walk up from
        // b meets a, and the call is refused.
        if (isAncestorOrSelf(parent, message)) {
            MSG_setError(MSG_ERROR_NO_PARENT);
            return nullptr;
        }
        // The table keeps the key pointer: it now belongs to the registering caller.
        NAMETABLE_findKeys(g_msg.names, name, nullptr)->key = name;
    } else {
        message = static_cast<MSG_MESSAGE*>(BLOCLIST_alloc(g_msg.messages));
        if (message == nullptr) {
            MSG_setError(MSG_ERROR_NO_RECORD);
            return nullptr;
        }
        const uint32_t hash = NAMETABLE_hashKeys(g_msg.names, name, nullptr);
        if (NAMETABLE_insertGrowing(&g_msg.names, hash, name, nullptr, message, kNameTableGrowth) == nullptr) {
            // Without a table entry the record could not be found by name again, so it goes
            // straight back to its list.
            BLOCKLIST_free(g_msg.messages, message);
            MSG_setError(MSG_ERROR_NO_RECORD);
            return nullptr;
        }
        // Set for a new record only. A takeover skips this line, which is how handlers added to
        // the placeholder early stay attached.
        message->firstHandler = nullptr;
    }
    message->name = name;
    // A caller cannot set the unregistering mark or leave out the used mark. On a takeover the new
    // flags replace the old ones, so MSG_PLACEHOLDER goes unless the caller passes it again.
    message->flags = (flags & ~(MSG_USED | MSG_UNREGISTERING)) | MSG_USED;
    message->types = types;
    message->id = 0;
    message->spare = 0;
    message->parent = parent;
    message->parentName = parent != nullptr ? parentName : nullptr;
    return message;
}

int MSG_unregister(const char* name) {
    MSG_MESSAGE* message = findMessage(name);
    if (message == nullptr) {
        MSG_setError(MSG_ERROR_NOT_REGISTERED);
        return 1;
    }
    // The name leaves the table before the record is freed, so no lookup can return a freed
    // record. The handlers only move to the removed list here and are freed by
    // MSG_releaseRemovedHandlers.
    NAMETABLE_removeKeys(g_msg.names, name, nullptr);
    releaseMessage(message);
    return 0;
}

void MSG_unregisterAll() {
    if (!g_msg.initialised) {
        return;
    }
    const uint32_t slots = g_msg.names->mask + 1;
    for (uint32_t i = 0; i < slots; ++i) {
        NAMETABLE_SLOT* slot = &g_msg.names->slots[i];
        if (!NAMETABLE_isLive(*slot)) {
            continue;
        }
        // The message is read from the slot before the slot is removed, since releaseMessage still
        // needs the record.
        auto* message = static_cast<MSG_MESSAGE*>(slot->value);
        if ((message->flags & MSG_KEEP) != 0) {
            continue;
        }
        NAMETABLE_removeSlot(g_msg.names, slot);
        releaseMessage(message);
    }
    MSG_releaseRemovedHandlers();
}

MSG_MESSAGE* MSG_findEntry(const char* name) {
    return findMessage(name);
}

const char* const* MSG_getReference(const char* name) {
    MSG_MESSAGE* message = findMessage(name);
    return message != nullptr ? &message->name : nullptr;
}

MSG_MESSAGE* MSG_getParent(const char* name) {
    MSG_MESSAGE* message = findMessage(name);
    return message != nullptr ? message->parent : nullptr;
}

// Walks in the order of the record list, not by name or time of registration. To go through all
// children, pass the name of the last result as `after`; an `after` that is no longer registered
// gives null, just like the end of the list.
MSG_MESSAGE* MSG_findNextChild(const char* after, const char* parentName) {
    if (!g_msg.initialised) {
        return nullptr;
    }
    ChildSearch search{nullptr, nullptr, true};
    if (parentName != nullptr) {
        search.parent = findMessage(parentName);
        if (search.parent == nullptr) {
            return nullptr;
        }
    }
    if (after != nullptr) {
        search.after = findMessage(after);
        if (search.after == nullptr) {
            return nullptr;
        }
        search.passed = false;
    }
    return static_cast<MSG_MESSAGE*>(BLOCKLIST_find(g_msg.messages, matchChild, &search));
}

// Counts sends, not messages: three queued sends of one message give 3. The queue stays as it is;
// MSG_deliverQueued later sees the flag, skips the handlers and only frees the blocks. The flag
// stays on the message.
int MSG_markQueuedImmediate(const char* name) {
    if (!g_msg.initialised || name == nullptr) {
        return 0;
    }
    QueueLock lock;
    int matched = 0;
    for (MSG_BUFFER* node = g_msg.queueHead; node != nullptr; node = node->next) {
        if (node->message != nullptr && PLATFORM_compareIgnoringCase(node->message->name, name) == 0) {
            node->message->flags |= MSG_IMMEDIATE;
            ++matched;
        }
    }
    return matched;
}

uint32_t MSG_getLastError() {
    return g_lastError.load();
}

// Start-up can fail before there is a lock, hence the second branch. Successful calls do not reset
// the code, so it tells of the latest failure, not of the latest call.
void MSG_setError(uint32_t code) {
    if (g_msg.lock != nullptr) {
        QueueLock lock;
        g_lastError.store(code);
    } else {
        g_lastError.store(code);
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

MSG_HANDLER* MSG_addHandler(const char* name, MSG_CALLBACK callback, uint32_t flags, void* context) {
    // Checked before the name is looked up, so that a null callback does not leave a placeholder
    // behind.
    if (callback == nullptr) {
        return nullptr;
    }
    if (!g_msg.initialised) {
        MSG_init();
    }
    MSG_MESSAGE* message = findOrPlaceholder(name);
    if (message == nullptr) {
        return nullptr;
    }
    auto* handler = static_cast<MSG_HANDLER*>(BLOCLIST_alloc(g_msg.handlers));
    if (handler == nullptr) {
        MSG_setError(MSG_ERROR_NO_RECORD);
        return nullptr;
    }
    // The used and removed marks belong to this module; whatever the caller passes for them is
    // overridden.
    handler->flags = (flags & ~(MSG_USED | MSG_HANDLER_REMOVED)) | MSG_USED;
    handler->next = nullptr;
    handler->nextRemoved = nullptr;
    handler->callback = callback;
    handler->message = message;
    handler->context = context;
    handler->spare = 0;
    MSG_linkHandler(message, handler);
    return handler;
}

int MSG_removeHandler(const char* name, MSG_HANDLER* handler, MSG_CALLBACK callback, int matchContext, void* context) {
    if (!g_msg.initialised) {
        return 1;
    }
    MSG_MESSAGE* message = nullptr;
    if (handler != nullptr) {
        // A handler that was already removed is refused. Linking it into the removed list a second
        // time would overwrite its nextRemoved and break that list.
        if ((handler->flags & MSG_USED) == 0 || (handler->flags & MSG_HANDLER_REMOVED) != 0) {
            MSG_setError(MSG_ERROR_NO_HANDLER);
            return 1;
        }
        // With a handler given, its own record tells the message and `name` is not looked at,
        // which is why MSG_removeHandlerRef can pass null.
        message = handler->message;
    } else {
        message = findMessage(name);
        if (message == nullptr) {
            MSG_setError(MSG_ERROR_NOT_REGISTERED);
            return 1;
        }
    }
    // `link` is the address of the pointer that leads to the current handler, so taking out the
    // first one needs no special case.
    for (MSG_HANDLER** link = &message->firstHandler; *link != nullptr; link = &(*link)->next) {
        MSG_HANDLER* h = *link;
        const bool matches = h == handler || (callback != nullptr && h->callback == callback);
        if (matches && (matchContext == 0 || h->context == context)) {
            // The unlinked handler keeps its next link so that a delivery standing on
            // it carries on with the rest of the list.
            *link = h->next;
            h->flags |= MSG_HANDLER_REMOVED;
            h->nextRemoved = g_msg.removed;
            g_msg.removed = h;
            return 0;
        }
    }
    MSG_setError(MSG_ERROR_NO_HANDLER);
    return 1;
}

int MSG_removeHandlerRef(MSG_HANDLER* handler) {
    return handler != nullptr ? MSG_removeHandler(nullptr, handler, nullptr, 0, nullptr) : 1;
}

int MSG_removeHandlerCallback(const char* name, MSG_CALLBACK callback) {
    return callback != nullptr ? MSG_removeHandler(name, nullptr, callback, 0, nullptr) : 1;
}

// The context is always compared here, so a null context matches only handlers that were added
// with a null context.
int MSG_removeHandlerContext(const char* name, MSG_CALLBACK callback, void* context) {
    return callback != nullptr ? MSG_removeHandler(name, nullptr, callback, 1, context) : 1;
}

int MSG_releaseRemovedHandlers() {
    // Refused inside a delivery, since the handlers freed here may still be the ones a pass is
    // standing on. They stay on the list for a later call.
    if (!g_msg.initialised || g_msg.deliveryDepth > 0) {
        return 0;
    }
    while (MSG_HANDLER* handler = g_msg.removed) {
        g_msg.removed = handler->nextRemoved;
        // The record is wiped except for its used mark, so BLOCKLIST_free receives it still marked
        // as in use.
        const uint32_t mark = handler->flags & MSG_USED;
        std::memset(handler, 0, sizeof(*handler));
        handler->flags = mark;
        BLOCKLIST_free(g_msg.handlers, handler);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Sending and the queue
// ---------------------------------------------------------------------------

uint32_t MSG_sendValues(const char* name, uint32_t sendFlags, const MSG_VALUE* values, int count) {
    if (!g_msg.initialised) {
        return 1;
    }
    MSG_MESSAGE* message = findOrPlaceholder(name);
    if (message == nullptr) {
        return 1;
    }
    // Starts with all words zero, which is what a handler reads for an argument the sender left
    // out.
    MSG_ARGS args{};
    for (int i = 0; i < 4; ++i) {
        const uint32_t type = typeAt(message->types, i);
        if (type == MSG_ARG_NONE) {
            break;
        }
        if (i < count && values != nullptr) {
            args.word[i] = convert(values[i], type);
        }
    }
    return dispatch(message, args, sendFlags);
}

uint32_t MSG_sendArgs(const char* name, const MSG_ARGS& args, uint32_t sendFlags) {
    if (!g_msg.initialised) {
        return 1;
    }
    MSG_MESSAGE* message = findOrPlaceholder(name);
    if (message == nullptr) {
        return 1;
    }
    // The words go through as they are, without convert, so the caller must have stored them in
    // the form of the declared types.
    return dispatch(message, args, sendFlags);
}

uint32_t MSG_deliverQueued() {
    // A handler that calls this during a delivery gets 0 at once; the outer call goes on with the
    // list it has taken.
    if (!g_msg.initialised || g_msg.delivering != nullptr) {
        return 0;
    }
    {
        QueueLock lock;
        // The whole queue is taken in one step under the lock. Handlers then run without the lock,
        // and what they send goes into the emptied queue and waits for the next call, so a message
        // that sends itself again cannot keep this loop going forever.
        g_msg.delivering = g_msg.queueHead;
        g_msg.queueHead = nullptr;
        g_msg.queueTail = nullptr;
        g_msg.queued = 0;
    }
    uint32_t result = 0;
    // Nodes stay linked until the whole list is done, so node->next holds even when a handler
    // blanks other sends of the list.
    for (MSG_BUFFER* node = g_msg.delivering; node != nullptr; node = node->next) {
        MSG_MESSAGE* message = node->message;
        if (message == nullptr) {
            continue;  // unregistered while it waited
        }
        // Became immediate after it was queued, through MSG_markQueuedImmediate: the handlers are
        // skipped, but its blocks are still freed below.
        if ((message->flags & MSG_IMMEDIATE) == 0) {
            result |= MSG_deliver(message, node->args);
        }
        // The message may have been unregistered by its own handlers.
        if (node->message != nullptr) {
            freeBlockArguments(message->types, node->args);
            node->message = nullptr;
        }
    }
    // Other threads take nodes from the same block list in enqueue, so the nodes go back under the
    // lock. `delivering` ends as null, which lets the next call in.
    QueueLock lock;
    while (MSG_BUFFER* node = g_msg.delivering) {
        g_msg.delivering = node->next;
        BLOCKLIST_free(g_msg.buffers, node);
    }
    return result;
}

uint32_t MSG_countQueued() {
    if (!g_msg.initialised) {
        return 0;
    }
    QueueLock lock;
    return g_msg.queued;
}

// ---------------------------------------------------------------------------
// Delivery
// ---------------------------------------------------------------------------

int MSG_typesValid(uint32_t types) {
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        const uint32_t type = typeAt(types, i);
        if (type > MSG_ARG_BLOCK || (ended && type != MSG_ARG_NONE)) {
            return 0;
        }
        ended = ended || type == MSG_ARG_NONE;
    }
    return 1;
}

uint32_t MSG_callHandler(MSG_HANDLER* handler, MSG_MESSAGE* message, const MSG_ARGS& args) {
    // Handlers with either of these two flags run before the type check, so they are called even
    // when the types are invalid. They add 0 to the result of the delivery. With both flags set,
    // the arguments are empty.
    if ((handler->flags & MSG_HANDLER_NO_ARGS) != 0) {
        handler->callback(message, MSG_ARGS{}, handler->context);
        return 0;
    }
    if ((handler->flags & MSG_HANDLER_BUFFER) != 0) {
        handler->callback(message, args, handler->context);
        return 0;
    }
    if (MSG_typesValid(message->types) == 0) {
        MSG_setError(MSG_ERROR_TYPES);
        return 1;
    }
    // `message` is the one that was sent, also when the handler belongs to an ancestor, so a
    // handler on a parent can tell which child was sent.
    return handler->callback(message, args, handler->context);
}

// Leaves block arguments alone; freeing them is up to dispatch or MSG_deliverQueued. The depth
// counter keeps removed handlers readable until the outermost delivery is over.
uint32_t MSG_deliver(MSG_MESSAGE* message, const MSG_ARGS& args) {
    uint32_t result = 0;
    ++g_msg.deliveryDepth;
    // Pass 1: the leading first-pass handlers of each list.
    for (MSG_MESSAGE* m = message; m != nullptr; m = m->parent) {
        // Stops at the first handler without the first-pass flag, which is enough only because
        // MSG_linkHandler keeps these in front. A removed handler is skipped but still leads on
        // through its next link.
        for (MSG_HANDLER* h = m->firstHandler; h != nullptr && (h->flags & MSG_HANDLER_FIRST) != 0; h = h->next) {
            if ((h->flags & MSG_HANDLER_REMOVED) == 0) {
                result |= MSG_callHandler(h, message, args);
            }
        }
    }
    // Pass 2: the plain handlers, up to the first last-pass handler.
    for (MSG_MESSAGE* m = message; m != nullptr; m = m->parent) {
        for (MSG_HANDLER* h = m->firstHandler; h != nullptr && !isLastPass(h); h = h->next) {
            // First-pass handlers lie in front of the plain ones, so this pass has to step over
            // them and not stop there.
            if ((h->flags & (MSG_HANDLER_FIRST | MSG_HANDLER_REMOVED)) == 0) {
                result |= MSG_callHandler(h, message, args);
            }
        }
    }
    // Pass 3: the last-pass handlers.
    for (MSG_MESSAGE* m = message; m != nullptr; m = m->parent) {
        for (MSG_HANDLER* h = m->firstHandler; h != nullptr; h = h->next) {
            if (isLastPass(h) && (h->flags & MSG_HANDLER_REMOVED) == 0) {
                result |= MSG_callHandler(h, message, args);
            }
        }
    }
    --g_msg.deliveryDepth;
    return result;
}

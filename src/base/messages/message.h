// Named messages.
//
// Components talk through messages registered by name. A message has up to four
// typed arguments, an optional parent message and a list of handlers. Sending a
// message calls its handlers and those of its ancestors in three passes: the
// first-pass handlers (MSG_HANDLER_FIRST), then the plain ones, then the last-pass
// ones (MSG_HANDLER_LAST); each pass runs over the message and then each ancestor
// in parent order. A message that is not immediate is queued instead (under a
// lock, so any thread may send it) and delivered on the main thread when the
// frame step calls MSG_deliverQueued. Queued sends come out in three groups (marked
// ahead, plain, marked behind), each in the order sent: input messages queued within
// one frame (typed characters, a pad's press and release masks) keep their order.
//
// Every handler has one signature:
//     uint32_t handler(MSG_MESSAGE* message, const MSG_ARGS& args, void* context)
// `args` holds the four argument words, read with the accessor matching the
// message's argument types; `context` is the word given when the handler was
// added. Delivery answers the OR of the handler results.
//
// Registration, handler changes and immediate sends belong to the main thread
// (or start-up). Failures set the last-error code (MSG_ERROR_*).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// Argument type bytes, packed from the lowest byte without gaps:
// MSG_TYPES(MSG_ARG_INT, MSG_ARG_FLOAT) describes (int, float).
constexpr uint32_t MSG_ARG_NONE = 0;
constexpr uint32_t MSG_ARG_INT = 1;    // 32-bit integer
constexpr uint32_t MSG_ARG_FLOAT = 2;  // 32-bit float
constexpr uint32_t MSG_ARG_WORD = 3;   // pointer-sized word: pointer or handle
constexpr uint32_t MSG_ARG_BLOCK = 4;  // memory block owned by the message, freed after delivery

constexpr uint32_t MSG_TYPES(uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

// Message flags.
constexpr uint32_t MSG_IMMEDIATE = 1;     // delivered when sent
constexpr uint32_t MSG_QUEUE_AHEAD = 2;   // queued ahead of other messages
constexpr uint32_t MSG_QUEUE_BEHIND = 4;  // queued behind other messages
constexpr uint32_t MSG_PLACEHOLDER = 8;   // a later registration may take it over
constexpr uint32_t MSG_KEEP = 0x40;       // survives MSG_unregisterAll
constexpr uint32_t MSG_UNREGISTERING = 0x80;
constexpr uint32_t MSG_USED = 0x80000000u;

// Handler flags.
constexpr uint32_t MSG_HANDLER_FIRST = 8;        // first pass
constexpr uint32_t MSG_HANDLER_LAST = 16;        // last pass
constexpr uint32_t MSG_HANDLER_NO_ARGS = 0x20;   // called with empty arguments; its result is not used
constexpr uint32_t MSG_HANDLER_BUFFER = 0x40;    // called with the argument buffer; its result is not used
constexpr uint32_t MSG_HANDLER_REMOVED = 0x100;  // taken off its message, released at the frame step

// Send flags.
constexpr uint32_t MSG_SEND_NOW = 0x80;  // deliver now even when the message is not immediate

// Last-error codes.
constexpr uint32_t MSG_ERROR_NONE = 0;
constexpr uint32_t MSG_ERROR_TYPES = 1;      // argument types with a gap or a byte above 4
constexpr uint32_t MSG_ERROR_NO_RECORD = 2;  // no record left, or the name table refused
constexpr uint32_t MSG_ERROR_NOT_REGISTERED = 3;
constexpr uint32_t MSG_ERROR_NO_PARENT = 4;  // parent not registered (or would make a cycle)
constexpr uint32_t MSG_ERROR_NO_HANDLER = 5;
constexpr uint32_t MSG_ERROR_REFUSED = 7;  // the name is registered and not a placeholder

// The four argument words of one send.
struct MSG_ARGS {
    uintptr_t word[4];

    int32_t integer(int i) const { return static_cast<int32_t>(static_cast<uint32_t>(word[i])); }
    float real(int i) const {
        const auto bits = static_cast<uint32_t>(word[i]);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    void* pointer(int i) const { return reinterpret_cast<void*>(word[i]); }
};

struct MSG_MESSAGE;
struct MSG_HANDLER;

using MSG_CALLBACK = uint32_t (*)(MSG_MESSAGE* message, const MSG_ARGS& args, void* context);

struct MSG_MESSAGE {
    uint32_t flags;
    const char* name;  // not copied: it must live as long as the message
    const char* parentName;
    uint32_t id;  // free for the owner
    uint32_t spare;
    uint32_t types;  // argument type bytes
    MSG_MESSAGE* parent;
    MSG_HANDLER* firstHandler;
};

struct MSG_HANDLER {
    uint32_t flags;
    MSG_HANDLER* next;
    MSG_HANDLER* nextRemoved;
    MSG_CALLBACK callback;
    MSG_MESSAGE* message;
    void* context;
    uintptr_t spare;
};

// One argument as the sender gave it; converted to the message's declared type.
struct MSG_VALUE {
    enum Kind : uint8_t { INTEGER, REAL, POINTER } kind;
    int64_t integer;
    double real;
    const void* pointer;
};

template <typename T>
MSG_VALUE MSG_value(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        return MSG_VALUE{MSG_VALUE::REAL, 0, static_cast<double>(value), nullptr};
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return MSG_VALUE{MSG_VALUE::INTEGER, static_cast<int64_t>(value), 0.0, nullptr};
    } else if constexpr (std::is_null_pointer_v<T>) {
        return MSG_VALUE{MSG_VALUE::POINTER, 0, 0.0, nullptr};
    } else {
        static_assert(std::is_pointer_v<T>, "message arguments are numbers or pointers");
        return MSG_VALUE{MSG_VALUE::POINTER, 0, 0.0, static_cast<const void*>(value)};
    }
}

// --- Set-up -------------------------------------------------------------------

// Creates the lock, the record lists and the name table (each only if missing).
void MSG_init();
int MSG_isInitialised();
// Drops everything: queued messages (their blocks freed), handlers, messages.
void MSG_close();

// --- Messages -----------------------------------------------------------------

// Registers a message (or takes over a placeholder of that name, keeping its
// handlers); the record, or null with the last error set.
MSG_MESSAGE* MSG_register(const char* name, const char* parentName, uint32_t types, uint32_t flags);

// 0 done, 1 with error 3 when absent.
int MSG_unregister(const char* name);
// Unregisters every message without MSG_KEEP, then releases removed handlers.
void MSG_unregisterAll();

MSG_MESSAGE* MSG_findEntry(const char* name);
// The address of the named message's name word (the record's second word), or null when the
// name is not registered.
const char* const* MSG_getReference(const char* name);
// The parent of the named message, or null.
MSG_MESSAGE* MSG_getParent(const char* name);
// The next live message after `after` (from the start when null) whose parent is
// the message named `parentName` (any message when null).
MSG_MESSAGE* MSG_findNextChild(const char* after, const char* parentName);

// Makes the message of every queued send whose name matches `name` (case-blind)
// immediate: those queued sends are dropped at delivery, later sends are
// delivered at once. Returns how many queued sends matched.
int MSG_markQueuedImmediate(const char* name);

uint32_t MSG_getLastError();
void MSG_setError(uint32_t code);

// --- Handlers -----------------------------------------------------------------

// Adds a handler (registering an immediate placeholder when the name is unknown,
// with error 3); the handler, or null (null callback, no record left).
MSG_HANDLER* MSG_addHandler(const char* name, MSG_CALLBACK callback, uint32_t flags, void* context = nullptr);

// Removes the first handler of the message that is `handler` or has `callback`
// (and, with matchContext, the given context). 0 removed, 1 not found. The
// handler stays readable until MSG_releaseRemovedHandlers, so it may remove
// itself or another handler while a delivery runs.
int MSG_removeHandler(const char* name, MSG_HANDLER* handler, MSG_CALLBACK callback, int matchContext, void* context);
int MSG_removeHandlerRef(MSG_HANDLER* handler);
int MSG_removeHandlerCallback(const char* name, MSG_CALLBACK callback);
int MSG_removeHandlerContext(const char* name, MSG_CALLBACK callback, void* context);

// Returns the handlers removed since the last call to their list (frame step).
// Returns 0.
int MSG_releaseRemovedHandlers();

// --- Sending ------------------------------------------------------------------

// The result of the handlers when delivered now, 0 when queued, 1 before MSG_init
// or when the queue has no room. Unknown names become immediate placeholders
// (error 3). Arguments beyond the message's types are ignored; missing ones are 0.
uint32_t MSG_sendValues(const char* name, uint32_t sendFlags, const MSG_VALUE* values, int count);
// With a prepared argument buffer.
uint32_t MSG_sendArgs(const char* name, const MSG_ARGS& args, uint32_t sendFlags);

template <typename... T>
uint32_t MSG_send(const char* name, T... args) {
    static_assert(sizeof...(T) <= 4, "a message has at most four arguments");
    const MSG_VALUE values[sizeof...(T) + 1] = {MSG_value(args)..., MSG_VALUE{}};
    return MSG_sendValues(name, 0, values, static_cast<int>(sizeof...(T)));
}

template <typename... T>
uint32_t MSG_sendFlags(const char* name, uint32_t sendFlags, T... args) {
    static_assert(sizeof...(T) <= 4, "a message has at most four arguments");
    const MSG_VALUE values[sizeof...(T) + 1] = {MSG_value(args)..., MSG_VALUE{}};
    return MSG_sendValues(name, sendFlags, values, static_cast<int>(sizeof...(T)));
}

// --- Delivery -----------------------------------------------------------------

// Runs the three passes over the message and its ancestors; OR of the results.
uint32_t MSG_deliver(MSG_MESSAGE* message, const MSG_ARGS& args);
// Calls one handler; 1 with error 1 when the message's argument types are invalid.
uint32_t MSG_callHandler(MSG_HANDLER* handler, MSG_MESSAGE* message, const MSG_ARGS& args);

// Delivers every queued send in queue order (frame step, main thread); OR of the
// results.
uint32_t MSG_deliverQueued();
// Sends waiting in the queue.
uint32_t MSG_countQueued();

// 1 when the type word has at most four bytes of types 1-4 packed without gaps.
int MSG_typesValid(uint32_t types);

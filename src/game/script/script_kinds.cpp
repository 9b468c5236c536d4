#include "game/script/script_kinds.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "base/text/ini_file.h"
#include "game/core/call_trace.h"

namespace {

// The kind is the class: the object holds nothing beyond the two words every command has,
// so that it fits the smallest kind's bytes.
template <uint16_t Kind>
class INERT_COMMAND final : public SCRIPT_COMMAND {
public:
    void Execute() override {
        char step[64];
        std::snprintf(step, sizeof step, "SCRIPT %s", SCRIPT_KINDS[Kind].name);
        GAME_noteCall(step);
    }
};

class RECORD_COMMAND final : public SCRIPT_COMMAND {
public:
    explicit RECORD_COMMAND(const char* words) : text(words) {}
    void Execute() override {
        char step[SCRIPT_RUN_LINE_MAX + 24];
        std::snprintf(step, sizeof step, "SCRIPT command %s", text);
        GAME_noteCall(step);
    }
    const char* text;
};

using MAKE_INERT = SCRIPT_COMMAND* (*)(void* at);

template <uint16_t Kind>
SCRIPT_COMMAND* makeInert(void* at) {
    static_assert(sizeof(INERT_COMMAND<Kind>) <= SCRIPT_KINDS[Kind].bytes);
    return new (at) INERT_COMMAND<Kind>();
}

template <size_t... Kinds>
constexpr std::array<MAKE_INERT, sizeof...(Kinds)> inertMakers(std::index_sequence<Kinds...>) {
    return {&makeInert<static_cast<uint16_t>(Kinds)>...};
}

constexpr auto kInertMakers = inertMakers(std::make_index_sequence<SCRIPT_KIND_COUNT>{});

static_assert(sizeof(RECORD_COMMAND) <= SCRIPT_KINDS[SCRIPT_KIND_RECORD].bytes);

// The vtable of each inert kind tells the kind back.
template <size_t... Kinds>
SCRIPT_KIND kindFromType(const SCRIPT_COMMAND* command, std::index_sequence<Kinds...>) {
    SCRIPT_KIND found = SCRIPT_KIND_NONE;
    ((dynamic_cast<const INERT_COMMAND<static_cast<uint16_t>(Kinds)>*>(command) != nullptr
          ? (found = static_cast<SCRIPT_KIND>(Kinds), true)
          : false) ||
     ...);
    return found;
}

}  // namespace

SCRIPT_KIND SCRIPT_kindOf(const SCRIPT_COMMAND* command) {
    if (command == nullptr) return SCRIPT_KIND_NONE;
    if (dynamic_cast<const RECORD_COMMAND*>(command) != nullptr) return SCRIPT_KIND_RECORD;
    return kindFromType(command, std::make_index_sequence<SCRIPT_KIND_COUNT>{});
}

SCRIPT_COMMAND* SCRIPT_makeInertCommand(SCRIPT_KIND kind, SCRIPT_ARENA* arena) {
    if (kind <= SCRIPT_KIND_NONE || kind >= SCRIPT_KIND_COUNT) return nullptr;
    void* at = arena->Alloc(SCRIPT_KINDS[kind].bytes);
    return at != nullptr ? kInertMakers[kind](at) : nullptr;
}

SCRIPT_COMMAND* SCRIPT_makeRecordCommand(const INIFILE_TOKENS* tokens, SCRIPT_ARENA* arena) {
    size_t length = 0;
    for (uint32_t t = 2; t < tokens->count; ++t) length += std::strlen(tokens->tokens[t]) + 1;
    const size_t textBytes = (std::max<size_t>(length, 1) + 7u) & ~size_t{7};
    const uint32_t objectBytes = SCRIPT_KINDS[SCRIPT_KIND_RECORD].bytes;
    if (arena->cursor == nullptr || objectBytes + textBytes > arena->remaining) return nullptr;
    void* at = arena->Alloc(objectBytes);
    auto* text = static_cast<char*>(arena->Alloc(static_cast<uint32_t>(textBytes)));
    text[0] = '\0';
    size_t used = 0;
    for (uint32_t t = 2; t < tokens->count; ++t) {
        const size_t n = std::strlen(tokens->tokens[t]);
        if (used != 0) text[used++] = ' ';
        std::memcpy(text + used, tokens->tokens[t], n);
        used += n;
        text[used] = '\0';
    }
    return new (at) RECORD_COMMAND(text);
}

// Fuzzes the level.bin reader. An accepted image must let every accessor
// reach only bytes of the image: the graph offsets, the NPC records, the type
// records and every effect and sound string they name. The NPC set-up then
// reads sections A and B as NPC definitions and placements: whatever it keeps
// must be readable whole, each response, parameter record and placement.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/entities/level_bin.h"
#include "game/npc/npc_level.h"
#include "game/npc/npc_state.h"

namespace {

void checkInside(const LEVELBIN& bin, const void* p, size_t bytes) {
    const auto* at = static_cast<const uint8_t*>(p);
    if (at < bin.image || at + bytes > bin.image + bin.size) __builtin_trap();
}

void checkAccepted(const LEVELBIN& bin) {
    for (uint32_t i = 0; i < bin.targetCount; ++i) {
        if (LEVELBIN_graphTarget(&bin, i) >= bin.sizeA) __builtin_trap();
    }
    for (uint32_t i = 0; i < bin.npcCount; ++i) checkInside(bin, LEVELBIN_npcRecord(&bin, i), LEVELBIN_NPC_SIZE);
    for (uint32_t t = 0; t < bin.typeCount; ++t) {
        checkInside(bin, LEVELBIN_typeRecord(&bin, t), LEVELBIN_TYPE_SIZE);
        float thresholds[LEVELBIN_MAX_STAGES];
        const int32_t stages = LEVELBIN_typeStages(&bin, t, thresholds);
        const int32_t stage = LEVELBIN_stageForDamage(stages, thresholds, 50.0f);
        if (stage < 0 || stage >= (stages > 0 ? stages : 1)) __builtin_trap();
        for (uint32_t word : {0u, 1u, 2u, 6u}) {
            uint32_t parameter = 0;
            if (const char* name = LEVELBIN_effectName(&bin, t, word, &parameter)) {
                checkInside(bin, name, std::strlen(name) + 1);
            }
        }
        for (uint32_t word : {3u, 4u, 5u}) {
            const char* sample = nullptr;
            if (const char* bank = LEVELBIN_soundName(&bin, t, word, &sample)) {
                checkInside(bin, bank, std::strlen(bank) + 1);
                checkInside(bin, sample, std::strlen(sample) + 1);
            }
        }
    }
}

// Every definition's responses, every parameter record at each state kind's size, every
// placement: reading them must stay inside what the set-up kept.
void checkNpcSetUp(const LEVELBIN& bin) {
    volatile uint32_t sink = 0;
    if (NPC_loadDefinitions(LEVELBIN_sectionA(&bin), bin.sizeA, "fuzz/level.bin")) {
        for (int32_t d = 0; d < NPC_definitionCount(); ++d) {
            const NPC_DEFINITION* definition = NPC_definition(static_cast<uint32_t>(d));
            for (uint32_t r = 0; r < definition->responseCount; ++r) sink = sink + definition->responses[r].parameter;
            sink = sink + static_cast<uint32_t>(std::strlen(definition->name));
        }
        for (int32_t p = 0; p < NPC_parameterCount(); ++p) {
            for (uint16_t kind = 0; kind < NPC_STATE_KINDS; ++kind) {
                const uint32_t size = NPCSTATE_recordSize(kind);
                if (const auto* record = static_cast<const uint8_t*>(NPC_parameter(static_cast<uint16_t>(p), size))) {
                    for (uint32_t i = 0; i < size; ++i) sink = sink + record[i];
                }
            }
        }
    }
    if (NPC_loadPlacements(LEVELBIN_sectionB(&bin), bin.sizeB, "fuzz/level.bin")) {
        for (int32_t i = 0; i < NPC_placementCount(); ++i) {
            const uint8_t* record = NPC_placement(i);
            for (uint32_t b = 0; b < NPC_PLACEMENT_SIZE; ++b) sink = sink + record[b];
        }
    }
    NPC_freeLevel();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the image is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(image.get(), data, size);
    LEVELBIN bin;
    if (LEVELBIN_parse(image.get(), size, "fuzz/level.bin", &bin)) {
        checkAccepted(bin);
        checkNpcSetUp(bin);
    }
    return 0;
}

// Fuzzes the collision material reader over arbitrary "collis.ini" text. Every
// name the reader hands on must be a terminated text within its 259-character
// field, and every material must hold counts and choices inside their ranges.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/text/ini_file.h"
#include "physics/collision_material.h"

namespace {

void checkName(const char* name) {
    if (name == nullptr || std::strlen(name) > static_cast<size_t>(COLLISMATERIAL_TEXT_LENGTH)) __builtin_trap();
}

void findEffect(GAMESOUND* sound, const char* bank, const char* effect) {
    checkName(bank);
    checkName(effect);
    sound->bank = nullptr;
    sound->sample = static_cast<int32_t>(std::strlen(effect));
}

PARTICLEDEF* findParticle(const char* name) {
    checkName(name);
    return nullptr;
}

PARTICLEDEF* loadParticle(int32_t, const char* file, const char* name) {
    checkName(file);
    if (file != name) __builtin_trap();
    return nullptr;
}

void loadDecal(const char* name, LM_Texture** texture) {
    checkName(name);
    *texture = nullptr;
}

const COLLISMATERIAL_SERVICES kServices = {findEffect, findParticle, loadParticle, nullptr, loadDecal};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so that any read past the text is caught.
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    COLLISMATERIAL_setServices(&kServices);
    std::unique_ptr<BinifileClass> ini(INIFILE_openMemory(text.get(), size));
    COLLISMATERIAL_readIni(ini.get());
    const uint32_t count = COLLISMATERIAL_count();
    if (count > size) __builtin_trap();
    for (uint32_t i = 0; i < count; ++i) {
        COLLISMATERIAL* m = COLLISMATERIAL_get(i);
        if (m->impactSoundCount < 0 || m->impactSoundCount > COLLISMATERIAL_IMPACT_SOUNDS) __builtin_trap();
        if (m->ricochetReact < 0 || m->ricochetReact > 3 || m->type < 0 || m->type > 2) __builtin_trap();
        if (COLLISMATERIAL_pickImpactSound(m, -1) == nullptr) __builtin_trap();
    }
    COLLISMATERIAL_free();
    return 0;
}

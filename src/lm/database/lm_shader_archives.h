// Shader archives and the start of the modifiers: the engine keeps up to nine mounted archives
// of compiled shaders, the folder the modifiers load their vertex shaders from and the folder of
// the pixel shaders. Each LMMOD_initAll unmounts the archives of the call before, mounts the new
// ones and starts the modifiers again.
#pragma once

#include <cstdint>

struct MFS_ARCHIVE;

constexpr uint32_t LMMOD_ARCHIVE_SLOTS = 9;

// Registers the Direct3D modifiers and runs their init operations; installed by the modifier
// code (until then starting the modifiers does nothing).
using LMMOD_StartHook = void (*)();
void LMMOD_setStartHook(LMMOD_StartHook hook);

// archives: names ending with a null entry (at most nine are mounted); folder: the vertex
// shaders' folder, macros expanded; pixelShaderFolder: the folder every pixel shader is loaded
// from from now on (LMPS_setFolder; the file layer expands its macros at each load).
void LMMOD_initAll(const char* const* archives, const char* folder, const char* pixelShaderFolder);
void LMMOD_initOne(const char* archive, const char* folder, const char* pixelShaderFolder);
void LMMOD_setShaderFolder(const char* path);
const char* LMMOD_getShaderFolder();
// The archive mounted in a slot, or null.
MFS_ARCHIVE* LMMOD_getArchive(uint32_t slot);
// Unmounts every archive of the last call and clears the folder (the engine's close).
void LMMOD_closeArchives();

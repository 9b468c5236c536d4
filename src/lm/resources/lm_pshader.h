// Pixel-shader records, shared by name (compared without case) and counted. Each is loaded
// from "<folder>/<name>_pc.pso", the folder being the engine's pixel-shader folder setting.
#pragma once

#include "lm/resources/lm_resource.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_PShader {
    LM_BaseResource resource;
    char* name;
    uint16_t references;
    LM_PShader* next;
    IDirect3DPixelShader9* shader;
};

// The engine's pixel-shader folder (at most 259 characters are kept; null: none).
void LMPS_setFolder(const char* folder);
const char* LMPS_getFolder();

// Loads the named shader into the record: the name is copied and the Direct3D pixel shader is
// made from the file. Source memory must be null (loading from memory ends the program). A file
// that is missing or holds no whole pixel shader leaves the shader null, with a log line.
void LMPS_load(const char* name, LM_PShader* record, const void* memory);
// Releases the Direct3D pixel shader and frees the name.
void LMPS_destroy(LM_PShader* record);

// The record of that name with one more reference; a new record (count 1, at the head of the
// list) is loaded when none is listed.
LM_PShader* LMPSHADER_acquire(const char* name);
// One reference less; at 0 the record leaves the list and is destroyed. The new count.
uint32_t LMPSHADER_release(LM_PShader* shader);
// The list, newest first.
LM_PShader* LMPSHADER_getList();

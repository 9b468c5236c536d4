// chars.ini: every character model the game can build (skin and body textures, the engine models
// of body, head variants and hands, a helmet, the bind pose and the scale). The global file under
// "places/global/" is read at start-up into bank 0, a level's own into bank 1; lookups try the
// level's models first. The global file's "bindposes" sections list up to ten bind poses, each
// one animation frame from which the inverse bone matrices of a skeleton are computed.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class CHARMODEL;
class ENTITY;
struct INVENTORY;
struct LM_Instance;

constexpr int32_t CHARS_NAME_SIZE = 260;
constexpr int32_t CHARS_BANKS = 2;
constexpr int32_t CHARS_GLOBAL_BANK = 0;
constexpr int32_t CHARS_LEVEL_BANK = 1;
constexpr int32_t CHARS_BIND_POSES = 10;
constexpr int32_t CHARS_BONES = 20;
constexpr float CHARS_DEFAULT_BLEND = 0.8f;

struct CHARS_MODEL {
    uint32_t id;
    char skinTexture[CHARS_NAME_SIZE];
    char bodyTexture[CHARS_NAME_SIZE];
    char body[CHARS_NAME_SIZE];
    char head[CHARS_NAME_SIZE];
    char headClosed[CHARS_NAME_SIZE];
    char headOpen1[CHARS_NAME_SIZE];
    char headOpen2[CHARS_NAME_SIZE];
    char headBlink[CHARS_NAME_SIZE];
    char headSkinned[CHARS_NAME_SIZE];
    char leftHand[CHARS_NAME_SIZE];
    char rightHand[CHARS_NAME_SIZE];
    char bindPose[CHARS_NAME_SIZE];
    char helmet[CHARS_NAME_SIZE];
    float scale;
    // The section's name and the bank whose file gave it, for messages about its parts.
    char name[CHARS_NAME_SIZE];
    int32_t bank;
};

struct CHARS_BINDPOSE {
    uint32_t id;
    float blend;
    char animation[CHARS_NAME_SIZE];
    MATRIX inverseBind[CHARS_BONES];  // entry 0 is not written
};

// Reads "chars.ini" of the folder into the bank (0 global, 1 the level's).
void CHARS_load(const char* folder, int32_t bank);
// Clears the bind-pose slots (before the global file is read).
void CHARS_clearBindPoses();
// Level end: the level's bank goes; program end (CHARS_unloadAll): both.
void CHARS_unload();
void CHARS_unloadAll();

int32_t CHARS_modelCount(int32_t bank);
const CHARS_MODEL* CHARS_findModel(uint32_t id);
int32_t CHARS_findModelByName(const char* name);
int32_t CHARS_findBindPoseIndex(uint32_t id);
const CHARS_BINDPOSE* CHARS_findBindPose(uint32_t id);
const CHARS_BINDPOSE* CHARS_getBindPose(int32_t slot);

// Builds a character's model from a record: body, textures, bind pose, heads, hands and helmet.
// A part whose model cannot be loaded (none of that name, a folder, not a model), and a
// "head_skinned" model that cannot be rigged, is left out with one line naming the chars.ini file,
// the character, the key and the model.
void CHARS_loadModel(const CHARS_MODEL* record, CHARMODEL* model, INVENTORY* inventory, ENTITY* owner = nullptr);
void CHAR_loadModelById(uint32_t id, CHARMODEL* model, INVENTORY* inventory, ENTITY* owner = nullptr);
void CHAR_loadModelByName(const char* name, CHARMODEL* model, INVENTORY* inventory, ENTITY* owner = nullptr);
void CHARS_applyTextures(const CHARS_MODEL* record, LM_Instance* instance);

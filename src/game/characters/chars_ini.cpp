/*
 * Reads chars.ini into tables of character records, one table per bank, plus one set of bind poses
 * shared by the banks, and builds character models from those records. CHARS_load counts the
 * sections, makes room for them and parses the file, with a section callback that opens records
 * and a line callback that fills them. The callbacks share file-scope reader state, so only one
 * file can be read at a time. Records are found by the hash of their name. The model loaders then
 * turn a record into body, bind pose, head, hands and helmet, so the bank must be loaded before
 * them.
 */
#include "game/characters/chars_ini.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "anim/anm_controller.h"
#include "anim/anm_file.h"
#include "base/files/data_table.h"
#include "base/files/file.h"
#include "base/maths/matrix.h"
#include "base/system/debug.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/characters/char_model.h"
#include "game/weapons/inventory.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/database/lm_model_cache.h"
#include "lm/instance/lm_instance.h"
#include "lm/resources/lm_texture.h"

namespace {

// The bank owns its models array. Capacity is the number of sections in the file and count the
// records opened, which is lower when some sections hold bind poses.
struct CharsBank {
    CHARS_MODEL* models;
    int32_t capacity;
    int32_t count;
    char path[CHARS_NAME_SIZE * 2];  // the file read, for messages
};

CharsBank g_banks[CHARS_BANKS] = {};
// Slots are allocated when first used and outlive the bank they were read with: only
// CHARS_clearBindPoses frees them.
CHARS_BINDPOSE* g_bindPoses[CHARS_BIND_POSES] = {};
// The reader's state.
int32_t g_readBank = 0;
// -1 until the first model section has been opened, so that earlier lines are not written to any
// record.
int32_t g_readRecord = -1;
// -1 outside a bind pose section. Inside one it is the slot the next line will fill, which is how
// charsLine knows where a line belongs.
int32_t g_readBindPose = -1;
// Points at a local buffer of CHARS_load while it parses, and is set back to an empty string
// before that buffer goes.
const char* g_readFile = "";

constexpr uint32_t kText = CHARS_NAME_SIZE;

// texture0 and skintexture fill the same field, as do texture1 and bodytexture, so a record may
// use either name. The null entry ends the table.
const INFILE_LINE_DATA kCharsModelKeys[] = {
    {"texture0", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, skinTexture)},
    {"texture1", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, bodyTexture)},
    {"skintexture", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, skinTexture)},
    {"bodytexture", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, bodyTexture)},
    {"body", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, body)},
    {"head", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, head)},
    {"lefthand", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, leftHand)},
    {"righthand", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, rightHand)},
    {"scale", INIFILE_FLOATS, 1, offsetof(CHARS_MODEL, scale)},
    {"bindpose", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, bindPose)},
    {"head_closed", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, headClosed)},
    {"head_open1", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, headOpen1)},
    {"head_open2", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, headOpen2)},
    {"head_blink", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, headBlink)},
    {"head_skinned", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, headSkinned)},
    {"helmet", INIFILE_TEXT, kText, offsetof(CHARS_MODEL, helmet)},
    {nullptr, 0, 0, 0},
};

// Token 0 of a line is its key (or a section's name); INIFILE_getString counts from the next one.
const char* charsKey(const INIFILE_TOKENS* tokens) {
    return tokens->count > 0 ? tokens->tokens[0] : "";
}

// The parts already said to be left out, by file, character, key and model: every character
// built from one record would otherwise say the same line again.
std::set<std::string> g_charsPartsSaid;

// Pointers handed out by CHARS_findModel lead into this array and are dead afterwards. A bank that
// was never filled can be freed too, as deleting null does nothing.
void charsFreeBank(int32_t bank) {
    delete[] g_banks[bank].models;
    g_banks[bank] = CharsBank{};
    // A file read again is said about again.
    g_charsPartsSaid.clear();
}

void charsOpenRecord(INIFILE_TOKENS* tokens) {
    CharsBank& bank = g_banks[g_readBank];
    if (g_readRecord + 1 >= bank.capacity) return;
    ++g_readRecord;
    bank.count = g_readRecord + 1;
    CHARS_MODEL& record = bank.models[g_readRecord];
    // The id is hashed from the full section name, while the stored name may be cut to fit its
    // field. Lookups therefore go by the id.
    record.id = NAMEHASH_fromString(charsKey(tokens));
    // The array starts zeroed, so the scale needs its default here for records that give none.
    record.scale = 1.0f;
    std::snprintf(record.name, sizeof record.name, "%s", charsKey(tokens));
    record.bank = g_readBank;
}

void charsSection(INIFILE_TOKENS* tokens) {
    // The name is special in the global bank only, in any letter case. In another bank a section
    // called bindposes would open an ordinary model record.
    if (g_readBank == CHARS_GLOBAL_BANK && STRING_hashNoCase(0, charsKey(tokens)) == NAMEID("bindposes")) {
        // Goes from -1 to 0, the first slot, when the section follows the start of the file or a
        // model section.
        ++g_readBindPose;
        return;
    }
    g_readBindPose = -1;
    charsOpenRecord(tokens);
}

// The inverse bone matrices of the animation's first frame, computed by the animation library on
// a skeleton of its own.
void charsComputeBindPose(CHARS_BINDPOSE* pose) {
    // Works on a temporary skeleton and fills in only the bones the animation has. The caller has
    // set every matrix to identity, and that is what remains for the other bones or when the
    // animation cannot be loaded.
    char file[CHARS_NAME_SIZE + 8];
    std::snprintf(file, sizeof(file), "%s.ani", pose->animation);
    uint32_t size = 0;
    DATABASE_ENTRY* entry = DATABASE_load(&size, DATABASE_getGlobal(), file, 0, 0, 0);
    if (entry == nullptr) {
        DEBUG_printf("%s: bind pose \"%s\" has no animation %s\n", g_readFile, pose->animation, file);
        return;
    }
    ANM_FILECONTROLLER* animation = ANM_createFileController(entry->data, entry->size);
    ANM_SKELETON* skeleton = animation != nullptr ? ANM_createSkeleton(CHARS_BONES, 0) : nullptr;
    if (skeleton != nullptr) {
        ANM_SYSTEM* system = ANM_getSystem();
        // The frame time belongs to the animation system as a whole. It is saved, set to 1 for
        // this single evaluation and put back, so that other animation does not run on the wrong
        // step.
        const float frameTime = system->frameTime;
        ANIMCTRL controller(skeleton, animation);
        skeleton->rootController = &controller;
        system->frameTime = 1.0f;
        ANM_updateRootController(skeleton);
        ANM_evaluateSkeleton(skeleton);
        system->frameTime = frameTime;
        // Bone 0 is passed over and keeps its identity matrix, as do bones the file does not
        // animate.
        for (int bone = 1; bone < CHARS_BONES; ++bone) {
            if (controller.SkeletonToFileBone(bone) < 0) continue;
            MAT_invert(&skeleton->pose[skeleton->current][bone], &pose->inverseBind[bone]);
        }
        // The controller is a local object, so the skeleton is parted from it before being freed.
        skeleton->rootController = nullptr;
        ANM_freeSkeleton(skeleton);
    }
    // The file controller was made from the entry's data, so it goes before the entry is released.
    if (animation != nullptr) ANM_freeFileController(animation);
    DATABASE_release(entry);
}

void charsBindPoseLine(INIFILE_TOKENS* tokens) {
    if (g_readBindPose >= CHARS_BIND_POSES) {
        DEBUG_printf("%s: more than %d bind poses, \"%s\" ignored\n", g_readFile, CHARS_BIND_POSES, charsKey(tokens));
        return;
    }
    // A slot already allocated is filled again in place. Reading the file anew therefore changes
    // the pose behind pointers already handed out, but does not free it.
    CHARS_BINDPOSE*& pose = g_bindPoses[g_readBindPose];
    if (pose == nullptr) pose = new CHARS_BINDPOSE{};
    pose->id = NAMEHASH_fromString(charsKey(tokens));
    const char* animation = INIFILE_getString(0, tokens);
    std::snprintf(pose->animation, sizeof(pose->animation), "%s", animation != nullptr ? animation : "");
    // Tokens are counted with the name, values without it. A line of name, animation and blend has
    // 3 tokens and its blend is value 1. With only two tokens the default is used.
    pose->blend = tokens->count >= 3 ? INIFILE_getFloat(1, tokens) : CHARS_DEFAULT_BLEND;
    for (MATRIX& m : pose->inverseBind) MAT_identity(&m);
    charsComputeBindPose(pose);
    ++g_readBindPose;
}

// Lines of a bind pose section go to the pose reader, all others to the record opened last.
void charsLine(INIFILE_TOKENS* tokens) {
    if (g_readBindPose >= 0) {
        charsBindPoseLine(tokens);
        return;
    }
    // Lines before the first section belong to no model.
    if (g_readRecord < 0) return;
    const char* value = INIFILE_getString(0, tokens);
    if (value == nullptr) {
        // A key without its model (or texture, or scale) would quietly clear what an earlier line
        // gave, or leave the character without the part.
        DEBUG_printf("%s: [%s] %s gives no value, ignored\n", g_readFile, g_banks[g_readBank].models[g_readRecord].name,
                     charsKey(tokens));
        return;
    }
    // A text of exactly CHARS_NAME_SIZE characters is refused as well, since the field also needs
    // its terminating zero. An overlong name is dropped whole, because a shortened one would name
    // a different model or texture.
    if (std::strlen(value) >= static_cast<size_t>(CHARS_NAME_SIZE)) {
        DEBUG_printf("%s: \"%s\" is longer than %d characters, ignored\n", g_readFile, charsKey(tokens),
                     CHARS_NAME_SIZE - 1);
        return;
    }
    INIFILE_processLine(kCharsModelKeys, tokens, &g_banks[g_readBank].models[g_readRecord]);
}

// Textures are the body's: a part takes the named texture in its own slot.
void charsSetNamedTexture(LM_Instance* instance, const char* slotName, const char* textureName) {
    // With no name, no such slot or no such texture, the instance keeps the texture it came with.
    if (textureName[0] == 0) return;
    const int slot = LMINSTANCE_findNameByString(instance, slotName);
    if (slot < 0) return;
    LM_Texture* texture = LMTEXTURE_acquire(textureName);
    if (texture == nullptr) return;
    LMINSTANCE_setTexture(instance, slot, texture);
    // Gives back the reference taken by the acquire above, once the texture has been put in the
    // slot.
    LMTEXTURE_release(texture);
}

// A part the character goes without: one line naming the file, the character, the key and the
// model, as a head or hand that silently is not there looks like a fault of the game.
void charsSayPartLeftOut(const CHARS_MODEL* record, const char* key, const char* name, const char* why) {
    const char* path = record->bank >= 0 && record->bank < CHARS_BANKS && g_banks[record->bank].path[0] != 0
                           ? g_banks[record->bank].path
                           : "chars.ini";
    // The line breaks keep the fields apart, so that key "ab" with name "c" does not read the same
    // as key "a" with name "bc".
    const std::string said = std::string(path) + '\n' + record->name + '\n' + key + '\n' + name + '\n' + why;
    if (!g_charsPartsSaid.insert(said).second) return;
    DEBUG_printf("CHARS > %s: [%s] %s \"%s\" %s; the character goes without it\n", path, record->name, key, name, why);
}

void charsAddPart(CHARMODEL* model, int32_t kind, const char* key, const char* name, const CHARS_MODEL* record,
                  int32_t rigged = 0) {
    if (name[0] == 0) return;
    // Taken before the call so that a failure can be told apart. An ordinary part that met a full
    // table is skipped without a message, while a face variant, whose kind is negative, is
    // reported in either case.
    const int32_t partsBefore = model->partCount;
    LM_Instance* part = CHARMODEL_addPart(model, kind, name, rigged);
    if (part == nullptr) {
        // A full part table is the table's limit, not the file's fault.
        if (kind < 0 || partsBefore < CHARMODEL_MAX_PARTS)
            charsSayPartLeftOut(record, key, name, "is no model that loads");
        return;
    }
    if (rigged && !model->head.rigged) charsSayPartLeftOut(record, key, name, "cannot take the head rig");
    CHARS_applyTextures(record, part);
}

}  // namespace

// Leaves every slot null, so it may be called repeatedly. Poses obtained earlier from
// CHARS_findBindPose or CHARS_getBindPose are no longer valid.
void CHARS_clearBindPoses() {
    for (CHARS_BINDPOSE*& pose : g_bindPoses) {
        delete pose;
        pose = nullptr;
    }
}

// The separator is added only when the folder lacks one. If the file does not exist the bank keeps
// what it had, because the check comes before the old records are freed.
void CHARS_load(const char* folder, int32_t bank) {
    if (bank < 0 || bank >= CHARS_BANKS) return;
    char path[CHARS_NAME_SIZE * 2];
    const size_t length = std::strlen(folder);
    const bool separated = length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\');
    std::snprintf(path, sizeof(path), "%s%schars.ini", folder, separated ? "" : "/");
    if (!FILE_exists(path)) return;
    charsFreeBank(bank);
    BinifileClass* ini = INIFILE_open(path, 0);
    // The number of sections is needed to size the array. When it is still 0 after opening, a pass
    // without callbacks runs first to find it.
    if (ini->sectionCount == 0) INIFILE_parse(ini, nullptr, nullptr, nullptr);
    const int32_t sections = static_cast<int32_t>(ini->sectionCount);
    if (sections > 0) {
        // Zeroed, so that a key missing from the file reads as an empty name, which the model
        // loader takes to mean no such part.
        g_banks[bank].models = new CHARS_MODEL[sections]{};
        g_banks[bank].capacity = sections;
        g_readBank = bank;
        g_readRecord = -1;
        g_readBindPose = -1;
        g_readFile = path;
        std::snprintf(g_banks[bank].path, sizeof g_banks[bank].path, "%s", path);
        INIFILE_parse(ini, charsSection, charsLine, nullptr);
        g_readFile = "";
    }
    INIFILE_close(ini);
    delete ini;
}

// Only the level's records go. The global ones and the bind poses stay until CHARS_unloadAll.
void CHARS_unload() {
    charsFreeBank(CHARS_LEVEL_BANK);
}

void CHARS_unloadAll() {
    charsFreeBank(CHARS_LEVEL_BANK);
    charsFreeBank(CHARS_GLOBAL_BANK);
    CHARS_clearBindPoses();
}

int32_t CHARS_modelCount(int32_t bank) {
    return bank >= 0 && bank < CHARS_BANKS ? g_banks[bank].count : 0;
}

// Banks are searched from the highest down, so a record in a higher bank hides one of the same
// name in a lower bank. The pointer leads into the bank and is good until that bank is freed or
// read again.
const CHARS_MODEL* CHARS_findModel(uint32_t id) {
    for (int32_t bank = CHARS_BANKS - 1; bank >= 0; --bank) {
        for (int32_t i = 0; i < g_banks[bank].count; ++i) {
            if (g_banks[bank].models[i].id == id) return &g_banks[bank].models[i];
        }
    }
    return nullptr;
}

// 0 is both the first slot and the answer for a missing model, name or pose. A caller that has to
// tell these apart needs CHARS_findBindPose, which gives null instead.
int32_t CHARS_findBindPoseIndex(uint32_t id) {
    const CHARS_MODEL* model = CHARS_findModel(id);
    if (model == nullptr || model->bindPose[0] == 0) return 0;
    const uint32_t pose = NAMEHASH_fromString(model->bindPose);
    for (int32_t slot = 0; slot < CHARS_BIND_POSES; ++slot) {
        if (g_bindPoses[slot] != nullptr && g_bindPoses[slot]->id == pose) return slot;
    }
    return 0;
}

// The result is a bind pose slot, not the position of a model record. A null name is looked up as
// id 0.
int32_t CHARS_findModelByName(const char* name) {
    return CHARS_findBindPoseIndex(name != nullptr ? NAMEHASH_fromString(name) : 0);
}

const CHARS_BINDPOSE* CHARS_findBindPose(uint32_t id) {
    const CHARS_MODEL* model = CHARS_findModel(id);
    if (model == nullptr || model->bindPose[0] == 0) return nullptr;
    const uint32_t pose = NAMEHASH_fromString(model->bindPose);
    for (const CHARS_BINDPOSE* slot : g_bindPoses) {
        if (slot != nullptr && slot->id == pose) return slot;
    }
    return nullptr;
}

// Null also comes back for a slot within range that has not been filled.
const CHARS_BINDPOSE* CHARS_getBindPose(int32_t slot) {
    return slot >= 0 && slot < CHARS_BIND_POSES ? g_bindPoses[slot] : nullptr;
}

void CHARS_applyTextures(const CHARS_MODEL* record, LM_Instance* instance) {
    if (record == nullptr || instance == nullptr) return;
    charsSetNamedTexture(instance, "SKIN", record->skinTexture);
    charsSetNamedTexture(instance, "BODY", record->bodyTexture);
}

// The body goes in first, then the bind pose, the head with its variants and the hands. A body
// that does not load is reported and the other parts are still added.
void CHARS_loadModel(const CHARS_MODEL* record, CHARMODEL* model, INVENTORY* inventory, ENTITY* owner) {
    if (record->body[0] != 0) {
        LM_Instance* body =
            LM_loadDatabase(record->body, 0) != nullptr ? LM_createInstanceByName(record->body) : nullptr;
        if (body != nullptr) {
            CHARMODEL_setBody(model, body);
            model->hasBody = 1;
            model->scale = record->scale;
            CHARS_applyTextures(record, body);
        } else {
            charsSayPartLeftOut(record, "body", record->body, "is no model that loads");
        }
    }
    // The default is set first because a record may name no pose, or one that was not read. The
    // matrices are then passed as null.
    model->bindBlend = CHARS_DEFAULT_BLEND;
    const CHARS_BINDPOSE* pose = CHARS_findBindPose(record->id);
    if (pose != nullptr) model->bindBlend = pose->blend;
    CHARMODEL_setBindPose(model, pose != nullptr ? pose->inverseBind : nullptr);
    if (record->headSkinned[0] == 0) {
        charsAddPart(model, CHARMODEL_HEAD_KIND, "head", record->head, record);
        const char* variants[CHARMODEL_HEAD_VARIANTS] = {record->headClosed, record->headOpen1, record->headOpen2,
                                                         record->headBlink};
        const char* keys[CHARMODEL_HEAD_VARIANTS] = {"head_closed", "head_open1", "head_open2", "head_blink"};
        // The complement turns slots 0 to 3 into kinds -1 to -4, and a negative kind is how
        // charsAddPart recognises a face variant. The two arrays above must stay in the same
        // order, as the key is used only for messages.
        for (int32_t slot = 0; slot < CHARMODEL_HEAD_VARIANTS; ++slot)
            charsAddPart(model, ~slot, keys[slot], variants[slot], record);
    } else {
        // A skinned head poses its own skeleton with the shared head rig: that is how it talks
        // and blinks, having no face models to swap.
        charsAddPart(model, CHARMODEL_HEAD_KIND, "head_skinned", record->headSkinned, record, 1);
    }
    charsAddPart(model, INVENTORY_BONE_HAND0, "lefthand", record->leftHand, record);
    charsAddPart(model, INVENTORY_BONE_HAND1, "righthand", record->rightHand, record);
    // The parts join the world's render list once the closed head has taken the head's place.
    for (int32_t p = 0; p < model->partCount; ++p) CONTEXT_addInstance(CONTEXT_WORLD, model->parts[p]);
    if (inventory != nullptr) {
        // The old prop and its flag go before the helmet is looked at, so a record without one
        // leaves the character bareheaded.
        inventory->DeleteProp();
        inventory->flags &= ~INVENTORY_FLAG_PROP;
        if (record->helmet[0] != 0) inventory->AttachProp(record->helmet, owner);
    }
}

void CHAR_loadModelById(uint32_t id, CHARMODEL* model, INVENTORY* inventory, ENTITY* owner) {
    const CHARS_MODEL* record = CHARS_findModel(id);
    // CHARS_loadModel reads the record without a null check, so an unknown id has to be stopped
    // here.
    if (record == nullptr) DEBUG_abortPrintf("ERROR: Attempting to load model not specified in CHARS.INI\n");
    CHARS_loadModel(record, model, inventory, owner);
}

void CHAR_loadModelByName(const char* name, CHARMODEL* model, INVENTORY* inventory, ENTITY* owner) {
    CHAR_loadModelById(name != nullptr ? NAMEHASH_fromString(name) : 0, model, inventory, owner);
}

#include "lib/char_model_writer.h"

#include "lib/ani_writer.h"
#include "lib/byte_writer.h"
#include "lib/texture_file_writer.h"

#include <algorithm>
#include <array>

namespace tools {

namespace {

constexpr const char* kFolder = "chars/models";
// Unlit materials show their texture alone: one texture of each colour.
constexpr const char* kBodyTexture = "chars\\models\\bodycolour";
constexpr const char* kSkinTexture = "chars\\models\\skincolour";
constexpr const char* kPatrollerTexture = "chars\\models\\patrollercolour";

struct BoneBox {
    float size[3];
    float centre[3];  // about the bone, in the rest pose
};

// Indexed by skeleton bone. Limbs hang down their bone's -z; the left side is -x.
const BoneBox kBoneBoxes[20] = {
    {{0.0f, 0.0f, 0.0f}, {0, 0, 0}},             // 0 root: no box
    {{0.02f, 0.02f, 0.02f}, {0, 0, 0}},          // 1 head: the head model
    {{0.32f, 0.2f, 0.2f}, {0, 0, 0}},            // 2 pelvis
    {{0.08f, 0.08f, 0.28f}, {0, 0, -0.14f}},     // 3 left upper arm
    {{0.1f, 0.22f, 0.06f}, {0, 0.06f, -0.03f}},  // 4 left foot
    {{0.07f, 0.07f, 0.25f}, {0, 0, -0.125f}},    // 5 left forearm
    {{0.02f, 0.02f, 0.02f}, {0, 0, 0}},          // 6 left hand: the hand model
    {{0.1f, 0.1f, 0.45f}, {0, 0, -0.225f}},      // 7 left calf
    {{0.15f, 0.08f, 0.08f}, {-0.075f, 0, 0}},    // 8 left clavicle
    {{0.12f, 0.12f, 0.45f}, {0, 0, -0.225f}},    // 9 left thigh
    {{0.36f, 0.2f, 0.15f}, {0, 0, 0.075f}},      // 10 chest
    {{0.08f, 0.08f, 0.28f}, {0, 0, -0.14f}},     // 11 right upper arm
    {{0.1f, 0.22f, 0.06f}, {0, 0.06f, -0.03f}},  // 12 right foot
    {{0.07f, 0.07f, 0.25f}, {0, 0, -0.125f}},    // 13 right forearm
    {{0.02f, 0.02f, 0.02f}, {0, 0, 0}},          // 14 right hand: the hand model
    {{0.1f, 0.1f, 0.45f}, {0, 0, -0.225f}},      // 15 right calf
    {{0.15f, 0.08f, 0.08f}, {0.075f, 0, 0}},     // 16 right clavicle
    {{0.12f, 0.12f, 0.45f}, {0, 0, -0.225f}},    // 17 right thigh
    {{0.3f, 0.18f, 0.3f}, {0, 0, 0.15f}},        // 18 spine
    {{0.08f, 0.08f, 0.1f}, {0, 0, 0.05f}},       // 19 neck
};

// Bones whose box is another model (the head and hands), and the root at the feet, which the
// bind pose leaves unset and which carries nothing.
bool drawnElsewhere(int bone) {
    return bone == 0 || bone == 1 || bone == 6 || bone == 14;
}

// Knees and elbows: the upper box's lower end and the lower box's upper end follow both bones
// half each, so that the limb bends in one piece.
struct Joint {
    int upper;
    int lower;
};
constexpr Joint kJoints[4] = {{9, 7}, {17, 15}, {3, 5}, {11, 13}};

// Where each skeleton bone stands in the rest pose: its file bone's first offset added up the
// chain of parents.
std::array<std::array<float, 3>, 20> restPlaces() {
    const AniDescription rest = sampleRestPoseAni();
    std::array<std::array<float, 3>, 20> places{};
    for (size_t b = 0; b < rest.bones.size(); ++b) {
        std::array<float, 3> at{};
        for (int link = static_cast<int>(b); link >= 0; link = rest.bones[static_cast<size_t>(link)].parent) {
            const AniBone& bone = rest.bones[static_cast<size_t>(link)];
            for (int i = 0; i < 3; ++i) at[static_cast<size_t>(i)] += bone.positions.front().v[i];
        }
        const int skeletonBone = rest.bones[b].skeletonBone < 0 ? static_cast<int>(b) : rest.bones[b].skeletonBone;
        if (skeletonBone >= 0 && skeletonBone < 20) places[static_cast<size_t>(skeletonBone)] = at;
    }
    return places;
}

LmdMeshPart boxAbout(const std::string& name, const float size[3], const float centre[3], uint32_t colour) {
    LmdMeshPart part = lmdBoxPart(name, colour == kSampleCharacterBodyColour ? "body" : "skin", size, colour);
    for (LmdMeshVertex& v : part.vertices) {
        for (int i = 0; i < 3; ++i) v.position[i] += centre[i];
    }
    return part;
}

LmdMesh characterMesh(const std::string& name, const char* bodyTexture = kBodyTexture) {
    LmdMesh mesh;
    mesh.partTransforms = true;
    mesh.names = {name};
    mesh.materials = {{"body", bodyTexture, true}, {"skin", kSkinTexture, true}};
    return mesh;
}

}  // namespace

LmdMesh sampleCharacterBody(bool patroller) {
    LmdMesh mesh = characterMesh("body", patroller ? kPatrollerTexture : kBodyTexture);
    const std::array<std::array<float, 3>, 20> places = restPlaces();
    LmdMeshPart body;
    body.name = "body";
    body.material = "body";
    for (int bone = 0; bone < 20; ++bone) {
        if (drawnElsewhere(bone)) continue;
        const BoneBox& box = kBoneBoxes[bone];
        float centre[3];
        for (int i = 0; i < 3; ++i)
            centre[i] = places[static_cast<size_t>(bone)][static_cast<size_t>(i)] + box.centre[i];
        LmdMeshPart part = boxAbout("bone", box.size, centre, kSampleCharacterBodyColour);
        for (LmdMeshVertex& v : part.vertices) {
            v.bones[0] = static_cast<uint8_t>(bone);
            v.weights[0] = 1.0f;
            for (const Joint& joint : kJoints) {
                const bool upperEnd = bone == joint.upper && v.position[2] < centre[2];
                const bool lowerEnd = bone == joint.lower && v.position[2] > centre[2];
                if (!upperEnd && !lowerEnd) continue;
                v.bones[0] = static_cast<uint8_t>(joint.upper);
                v.bones[1] = static_cast<uint8_t>(joint.lower);
                v.weights[0] = v.weights[1] = 0.5f;
            }
        }
        const auto first = static_cast<uint16_t>(body.vertices.size());
        body.vertices.insert(body.vertices.end(), part.vertices.begin(), part.vertices.end());
        for (uint16_t index : part.indices) body.indices.push_back(static_cast<uint16_t>(first + index));
    }
    mesh.parts.push_back(body);
    return mesh;
}

LmdMesh sampleCharacterHead(int face) {
    LmdMesh mesh = characterMesh("head");
    const float skull[3] = {0.2f, 0.22f, 0.24f};
    const float up[3] = {0, 0, 0.12f};
    mesh.parts.push_back(boxAbout("head", skull, up, kSampleCharacterSkinColour));
    // The mouth's height tells the faces apart; shut eyes are a band across the face.
    const float mouth[3] = {0.1f, 0.02f, face == 1 ? 0.03f : face == 2 ? 0.06f : 0.01f};
    const float mouthAt[3] = {0, 0.115f, 0.05f};
    mesh.parts.push_back(boxAbout("mouth", mouth, mouthAt, kSampleCharacterBodyColour));
    if (face == 3) {
        const float eyes[3] = {0.14f, 0.02f, 0.02f};
        const float eyesAt[3] = {0, 0.115f, 0.16f};
        mesh.parts.push_back(boxAbout("eyes", eyes, eyesAt, kSampleCharacterBodyColour));
    }
    return mesh;
}

LmdMesh sampleCharacterRiggedHead() {
    LmdMesh mesh = characterMesh("head");
    // The head rig's bones stand up the neck (sampleHeadRigAni): each bone's inverse bind takes
    // its rest place off, so the head is modelled in one space about its own origin.
    const AniDescription rig = sampleHeadRigAni();
    for (const AniBone& bone : rig.bones) {
        const float lift = bone.positions.front().v[2];
        const float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -lift, 1};
        ByteWriter out;
        for (float f : inverse) out.f32(f);
        LmdBone record{};
        std::copy(out.bytes().begin(), out.bytes().end(), record.begin());
        mesh.bones.push_back(record);
    }
    const float skull[3] = {0.2f, 0.22f, 0.24f};
    const float up[3] = {0, 0, 0.12f};
    LmdMeshPart head = boxAbout("head", skull, up, kSampleCharacterSkinColour);
    for (LmdMeshVertex& v : head.vertices) v.weights[0] = 1.0f;
    // The mouth hangs from the rig's jaw bone, which turns it open as the voice is loud.
    const float mouth[3] = {0.1f, 0.02f, 0.02f};
    const float mouthAt[3] = {0, 0.115f, 0.05f};
    LmdMeshPart jaw = boxAbout("mouth", mouth, mouthAt, kSampleCharacterBodyColour);
    for (LmdMeshVertex& v : jaw.vertices) {
        v.bones[0] = kSampleHeadRigJawBone;
        v.weights[0] = 1.0f;
    }
    mesh.parts.push_back(head);
    mesh.parts.push_back(jaw);
    return mesh;
}

LmdMesh sampleCharacterHand() {
    LmdMesh mesh = characterMesh("hand");
    const float size[3] = {0.06f, 0.1f, 0.12f};
    const float centre[3] = {0, 0, -0.06f};
    mesh.parts.push_back(boxAbout("hand", size, centre, kSampleCharacterSkinColour));
    return mesh;
}

AniDescription sampleRestPoseAni() {
    // The walk's bones standing straight: one key each, at the walk's first offsets.
    AniDescription rest = walkCycleAni();
    rest.length = 1.0f;
    rest.hasRootOffset = false;
    rest.events.clear();
    for (AniBone& bone : rest.bones) {
        bone.rotations = {{0.0f, {0, 0, 0, 1}}};
        bone.positions = {{0.0f, {bone.positions.front().v[0], 0.0f, bone.positions.front().v[2]}}};
    }
    return rest;
}

AniDescription sampleHeadRigAni() {
    // Bone 0 the neck, 1 to 17 the face under it, each nodding a little over a second.
    AniDescription d;
    d.length = 30.0f;
    for (int bone = 0; bone < 18; ++bone) {
        AniBone b;
        b.parent = bone == 0 ? -1 : 0;
        const float half = bone == 0 ? 0.0f : 0.02f;
        b.rotations = {{0.0f, {0, 0, 0, 1}}, {15.0f, {half, 0, 0, 1.0f}}, {30.0f, {0, 0, 0, 1}}};
        b.positions = {{0.0f, {0, 0, bone == 0 ? 0.0f : 0.01f * static_cast<float>(bone)}}};
        d.bones.push_back(b);
    }
    return d;
}

std::string sampleCharsIni() {
    std::string text = "; The characters the game can build: engine models, textures, bind pose and scale.\n";
    text += "[bindposes]\nrest chars/anims/rest\n";
    // The patroller differs from the guard in its body alone, the talker in its head: one skinned
    // head that the head rig poses.
    struct Model {
        const char* name;
        const char* body;
        bool rigged;
    };
    for (const Model& model : {Model{kSampleTalkerName, "body", true}, Model{kSampleCharacterName, "body", false},
                               Model{kSamplePatrollerName, "body_patroller", false}}) {
        text += std::string("[") + model.name + "]\n";
        text += std::string("body chars/models/") + model.body + "\n";
        if (model.rigged) {
            text += "head_skinned chars/models/head_rigged\n";
        } else {
            text += "head chars/models/head_closed\n";
            text += "head_closed chars/models/head_closed\n";
            text += "head_open1 chars/models/head_open1\n";
            text += "head_open2 chars/models/head_open2\n";
            text += "head_blink chars/models/head_blink\n";
        }
        text += "lefthand chars/models/hand\n";
        text += "righthand chars/models/hand\n";
        text += "bindpose rest\n";
        text += "scale 1\n";
    }
    return text;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> sampleCharacterFiles() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    const std::string folder = kFolder;
    files.emplace_back(folder + "/body.lmd", lmdDatabaseBytes(buildLmdDatabase(sampleCharacterBody())));
    files.emplace_back(folder + "/body_patroller.lmd", lmdDatabaseBytes(buildLmdDatabase(sampleCharacterBody(true))));
    const char* faces[4] = {"head_closed", "head_open1", "head_open2", "head_blink"};
    for (int face = 0; face < 4; ++face) {
        files.emplace_back(folder + "/" + faces[face] + ".lmd",
                           lmdDatabaseBytes(buildLmdDatabase(sampleCharacterHead(face))));
    }
    files.emplace_back(folder + "/head_rigged.lmd", lmdDatabaseBytes(buildLmdDatabase(sampleCharacterRiggedHead())));
    files.emplace_back(folder + "/hand.lmd", lmdDatabaseBytes(buildLmdDatabase(sampleCharacterHand())));
    for (const auto& [name, colour] :
         {std::pair<const char*, uint32_t>{"bodycolour", kSampleCharacterBodyColour},
          std::pair<const char*, uint32_t>{"skincolour", kSampleCharacterSkinColour},
          std::pair<const char*, uint32_t>{"patrollercolour", kSamplePatrollerBodyColour}}) {
        const uint32_t texel = colour;
        files.emplace_back(folder + "/" + name + ".wim",
                           writeWim({makeWimImage(WimFormat::A8R8G8B8, 4, 4, false, 1,
                                                  [texel](uint32_t, uint32_t, uint32_t) { return texel; })}));
    }
    const std::string ini = sampleCharsIni();
    files.emplace_back("places/global/chars.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    const std::vector<uint8_t> walk = writeAni(walkCycleAni());
    files.emplace_back("chars/anims/walk.ani", walk);
    files.emplace_back("chars/anims/rest.ani", writeAni(sampleRestPoseAni()));
    files.emplace_back("chars/global/heads/headrig.ani", writeAni(sampleHeadRigAni()));
    return files;
}

}  // namespace tools

/*
 * Turns a rig of bodies, hinges and universal joints into sectioned text, and builds the sample
 * rig and the fuzz seeds that go through the same writer. Each record becomes one section whose
 * lines come in a fixed order, since the reader goes by position and not by key word. Records
 * refer to one another by name alone: a parent or a joint's body is a plain string that has to
 * match another record's name. Nothing here checks those names, and the seeds use that to write
 * rigs with broken links.
 */
#include "cribs_ini_writer.h"

#include "ini_text_writer.h"

#include <string>

namespace tools {
namespace {

// Three words for one line, so a vector takes a single place in the reader's count.
std::vector<std::string> vector3(const VEC3& v) {
    return {iniNumber(v.x), iniNumber(v.y), iniNumber(v.z)};
}

// The five lines that open body, hinge and universal sections alike. Adding or moving a line here
// shifts the later values in all three.
void writeHead(IniTextWriter& ini, const std::string& name, int32_t active, const std::string& parent,
               const VEC3& offset, const VEC3& attach) {
    ini.line("name", {name});
    ini.line("active", {iniNumber(active)});
    ini.line("parent", {parent});
    ini.line("offset", vector3(offset));
    ini.line("attach", vector3(attach));
}

void writeBody(IniTextWriter& ini, const CribBody& b) {
    ini.section("body");
    writeHead(ini, b.name, b.active, b.parent, b.offset, b.attach);
    ini.line("reference", vector3(b.reference));
    ini.line("shape", {b.shape});
    ini.line("size", vector3(b.size));
    ini.line("density", {iniNumber(b.density)});
    ini.line("spare", {iniNumber(b.spare)});
    ini.line("surface", {iniNumber(b.surface)});
    // A boneCount of 0 or more is written as it stands, even where it disagrees with the list; the
    // default of -1 gives the list's own length, 4 for the sample's chest.
    ini.line("bones", {iniNumber(b.boneCount >= 0 ? b.boneCount : static_cast<int32_t>(b.bones.size()))});
    // A body without bones still writes a 0 here, because leaving the line out would move the bone
    // offset and what follows it up by one place.
    ini.line("bone", {iniNumber(b.bones.empty() ? 0 : b.bones[0])});
    ini.line("bone_offset", vector3(b.boneOffset));
    for (const VEC3& row : b.boneRotation) ini.line("bone_rotation", vector3(row));
    ini.line("up_bone", {iniNumber(b.upBone)});
    ini.line("from_bone", {iniNumber(b.fromBone)});
    ini.line("to_bone", {iniNumber(b.toBone)});
    ini.line("frame_sign", {iniNumber(b.frameSign)});
    for (size_t i = 1; i < b.bones.size(); ++i) ini.line("bone", {iniNumber(b.bones[i])});
}

void writeJointHead(IniTextWriter& ini, const char* section, const CribJoint& j) {
    ini.section(section);
    writeHead(ini, j.name, j.active, j.parent, j.offset, j.attach);
    ini.line("body_a", {j.bodyA});
    ini.line("body_b", {j.bodyB});
}

void writeHinge(IniTextWriter& ini, const CribHinge& h) {
    writeJointHead(ini, "hinge", h);
    ini.line("axis", vector3(h.axis));
    ini.line("unused", vector3({}));
    ini.line("unused", vector3({}));
    ini.line("upper_limit", {iniNumber(h.upperLimit)});
    ini.line("lower_limit", {iniNumber(h.lowerLimit)});
    ini.line("softness", {iniNumber(h.softness)});
}

void writeUniversal(IniTextWriter& ini, const CribUniversal& u) {
    writeJointHead(ini, "universal", u);
    ini.line("a1", vector3(u.a1));
    ini.line("a2", vector3(u.a2));
    ini.line("b1", vector3(u.b1));
    ini.line("b2", vector3(u.b2));
    for (float limit : u.limits) ini.line("limit", {iniNumber(limit)});
    ini.line("cone_softness", {iniNumber(u.coneSoftness)});
}

// Body densities of the sample: water, roughly a body's.
constexpr float DENSITY = 1000.0f;
constexpr float SURFACE = 0.5f;

// Fields not set here keep the defaults of CribBody, among them an identity bone rotation, an
// upBone of -1 and a bone count taken from the list. The upper limbs set their frame bones on the
// result.
CribBody body(const std::string& name, const std::string& parent, const std::string& shape, VEC3 size, VEC3 attach,
              VEC3 offset, VEC3 reference, std::vector<int32_t> bones, VEC3 boneOffset) {
    CribBody b;
    b.name = name;
    b.parent = parent;
    b.shape = shape;
    b.size = size;
    b.attach = attach;
    b.offset = offset;
    b.reference = reference;
    b.density = DENSITY;
    b.surface = SURFACE;
    b.bones = std::move(bones);
    b.boneOffset = boneOffset;
    return b;
}

// A limb hanging from its parent: the top of the capsule at the attach point.
CribBody limb(const std::string& name, const std::string& parent, VEC3 size, VEC3 attach, VEC3 offset,
              std::vector<int32_t> bones) {
    // The bone offset is half the z size: an upper arm of 0.28 gets 0.14 along z.
    return body(name, parent, "CAPSULE", size, attach, offset, {0.0f, 0.0f, 1.0f}, std::move(bones),
                {0.0f, 0.0f, 0.5f * size.z});
}

// Both bodies get the same two axes, so a1 equals b1 and a2 equals b2. The limits argument must
// hold at least six values, as six are copied by index.
CribUniversal universal(const std::string& name, const std::string& parent, VEC3 attach, VEC3 offset,
                        const std::string& a, const std::string& b, VEC3 mainAxis, VEC3 sideAxis,
                        std::vector<float> limits) {
    CribUniversal u;
    u.name = name;
    u.parent = parent;
    u.attach = attach;
    u.offset = offset;
    u.bodyA = a;
    u.bodyB = b;
    u.a1 = mainAxis;
    u.a2 = sideAxis;
    u.b1 = mainAxis;
    u.b2 = sideAxis;
    for (size_t i = 0; i < 6; ++i) u.limits[i] = limits[i];
    return u;
}

// The parent serves twice, as the record the hinge hangs on and as body A. The attach and offset
// values are those the sample's forearms and lower legs use on the same parent, so the two must
// change together.
CribHinge hinge(const std::string& name, const std::string& parent, const std::string& child, float upper,
                float lower) {
    CribHinge h;
    h.name = name;
    h.parent = parent;
    h.attach = {0.0f, 0.0f, -1.0f};
    h.offset = {0.0f, 0.0f, -0.01f};
    h.bodyA = parent;
    h.bodyB = child;
    h.axis = {1.0f, 0.0f, 0.0f};
    h.upperLimit = upper;
    h.lowerLimit = lower;
    h.softness = 2.0f;
    return h;
}

}  // namespace

// Sections are grouped by kind, so a hinge comes after the bodies even when one of them hangs on
// it. Within a kind the vector's order is kept, which carries the sample's body-part order into
// the text.
std::string writeCribsIni(const CribRig& rig) {
    IniTextWriter ini;
    ini.comment("Crib rig: the n-th line of a section is value n; the key words only label the values.");
    if (rig.writeMain) {
        ini.section("main");
        ini.line("gravity", vector3(rig.gravity));
    }
    for (const CribBody& b : rig.bodies) writeBody(ini, b);
    for (const CribHinge& h : rig.hinges) writeHinge(ini, h);
    for (const CribUniversal& u : rig.universals) writeUniversal(ini, u);
    return ini.text();
}

// The push order gives the body index: chest 0, pelvis 1, head 2, upper arms 3 and 4, forearms 5
// and 6, upper legs 7 and 8, lower legs 9 and 10. It is not parent order: the chest comes before
// the pelvis it hangs on.
CribRig sampleCribRig() {
    CribRig rig;
    const VEC3 down = {0.0f, 0.0f, -1.0f};
    const VEC3 top = {0.0f, 0.0f, 1.0f};
    const VEC3 up = {0.0f, 0.0f, 1.0f};
    const VEC3 across = {1.0f, 0.0f, 0.0f};
    const VEC3 ahead = {0.0f, 1.0f, 0.0f};
    // The ragdolls' body-part order.
    rig.bodies.push_back(
        body("Chest", "Pelvis", "BOX", {0.38f, 0.22f, 0.44f}, top, {0.0f, 0.0f, 0.02f}, down,
             {SAMPLE_BONE_CHEST, SAMPLE_BONE_SPINE, SAMPLE_BONE_RIGHT_CLAVICLE, SAMPLE_BONE_LEFT_CLAVICLE},
             {0.0f, 0.0f, -0.2f}));
    // The root of the figure: the other bodies lead back to the pelvis through their parents, and
    // it alone hangs on World.
    rig.bodies.push_back(
        body("Pelvis", "World", "BOX", {0.32f, 0.2f, 0.2f}, {}, {0.0f, 0.0f, 1.0f}, {}, {SAMPLE_BONE_PELVIS}, {}));
    rig.bodies.push_back(body("Head", "Chest", "SPHERE", {0.11f, 0.22f, 0.22f}, top, {0.0f, 0.0f, 0.06f}, down,
                              {SAMPLE_BONE_HEAD, SAMPLE_BONE_NECK}, {0.0f, 0.0f, -0.1f}));
    // Limbs hang down the sides, right (+x) then left of each kind.
    struct Side {
        std::string name;
        float x;
        int32_t upperarm, forearm, hand, thigh, calf, foot;
    };
    // x works as a sign, so one expression serves both sides: 0.06 * x is 0.06 on the right and
    // -0.06 on the left.
    const Side sides[2] = {
        {"Right", 1.0f, SAMPLE_BONE_RIGHT_UPPERARM, SAMPLE_BONE_RIGHT_FOREARM, SAMPLE_BONE_RIGHT_HAND,
         SAMPLE_BONE_RIGHT_THIGH, SAMPLE_BONE_RIGHT_CALF, SAMPLE_BONE_RIGHT_FOOT},
        {"Left", -1.0f, SAMPLE_BONE_LEFT_UPPERARM, SAMPLE_BONE_LEFT_FOREARM, SAMPLE_BONE_LEFT_HAND,
         SAMPLE_BONE_LEFT_THIGH, SAMPLE_BONE_LEFT_CALF, SAMPLE_BONE_LEFT_FOOT},
    };
    // Upper limbs take their frame from the limb's two bones and the trunk.
    for (const Side& side : sides) {
        // Attach and offset repeat those of the shoulder joint below; changing one alone would
        // part the joint from the top of the arm.
        CribBody arm = limb(side.name + "Upperarm", "Chest", {0.05f, 0.1f, 0.28f}, {side.x, 0.0f, 1.0f},
                            {0.06f * side.x, 0.0f, -0.03f}, {side.upperarm});
        arm.upBone = SAMPLE_BONE_CHEST;
        arm.fromBone = side.upperarm;
        arm.toBone = side.forearm;
        rig.bodies.push_back(arm);
    }
    for (const Side& side : sides) {
        // The parent string must come out the same as the name given to the upper arm above. The
        // hand has no body of its own; its bone is the forearm's second.
        rig.bodies.push_back(limb(side.name + "Forearm", side.name + "Upperarm", {0.045f, 0.09f, 0.26f}, down,
                                  {0.0f, 0.0f, -0.01f}, {side.forearm, side.hand}));
    }
    for (const Side& side : sides) {
        CribBody leg = limb(side.name + "Upperleg", "Pelvis", {0.08f, 0.16f, 0.42f}, {0.6f * side.x, 0.0f, -1.0f},
                            {0.0f, 0.0f, -0.02f}, {side.thigh});
        leg.upBone = SAMPLE_BONE_PELVIS;
        leg.fromBone = side.thigh;
        leg.toBone = side.calf;
        rig.bodies.push_back(leg);
    }
    for (const Side& side : sides) {
        rig.bodies.push_back(limb(side.name + "Lowerleg", side.name + "Upperleg", {0.06f, 0.12f, 0.42f}, down,
                                  {0.0f, 0.0f, -0.01f}, {side.calf, side.foot}));
    }
    struct Bend {
        const char* joint;
        const char* upper;
        const char* lower;
        float upperLimit;
        float lowerLimit;
    };
    // Both joints turn about the same x axis in opposite senses: the elbow from 0 to 140 degrees,
    // the knee from -140 to 0.
    for (const Bend& bend :
         {Bend{"Elbow", "Upperarm", "Forearm", 140.0f, 0.0f}, Bend{"Knee", "Upperleg", "Lowerleg", 0.0f, -140.0f}}) {
        for (const Side& side : sides) {
            rig.hinges.push_back(hinge(side.name + bend.joint, side.name + bend.upper, side.name + bend.lower,
                                       bend.upperLimit, bend.lowerLimit));
        }
    }

    // Limits in the file's order: the swing half-angles toward -a1, +a1, -a2, +a2, then the twist
    // range's two ends. The cone holds only while the +a1 value is the greater and the twist only
    // while its two values differ, so the -a1 half-angle and the first twist value are written
    // negative (the cone uses the half-angles' squares; the twist runs from -(sixth) to -(fifth)).
    rig.universals.push_back(universal("Waist", "Pelvis", top, {0.0f, 0.0f, 0.01f}, "Pelvis", "Chest", up, across,
                                       {-20.0f, 20.0f, 30.0f, 30.0f, -15.0f, 15.0f}));
    // The joint's offset of 0.03 is half the head's 0.06, as the waist's 0.01 is half the chest's
    // 0.02, which puts each joint midway in the gap.
    rig.universals.push_back(universal("Neck", "Chest", top, {0.0f, 0.0f, 0.03f}, "Chest", "Head", up, across,
                                       {-30.0f, 40.0f, 35.0f, 35.0f, -50.0f, 50.0f}));
    for (const Side& side : sides) {
        rig.universals.push_back(universal(side.name + "Shoulder", "Chest", {side.x, 0.0f, 1.0f},
                                           {0.06f * side.x, 0.0f, -0.03f}, "Chest", side.name + "Upperarm", down, ahead,
                                           {-80.0f, 80.0f, 80.0f, 80.0f, -45.0f, 45.0f}));
    }
    for (const Side& side : sides) {
        // The two a1 half-angles differ, 60 and 20. Written as -60 and 20 they still leave the +a1
        // value the greater.
        rig.universals.push_back(universal(side.name + "Hip", "Pelvis", {0.6f * side.x, 0.0f, -1.0f},
                                           {0.0f, 0.0f, -0.01f}, "Pelvis", side.name + "Upperleg", down, ahead,
                                           {-60.0f, 20.0f, 30.0f, 30.0f, -20.0f, 20.0f}));
    }
    return rig;
}

std::vector<std::pair<std::string, std::string>> cribsIniFuzzSeeds() {
    std::vector<std::pair<std::string, std::string>> seeds;
    seeds.emplace_back("sample.ini", writeCribsIni(sampleCribRig()));

    // Twelve bodies in a chain, deepest first, hung alternately on bodies and
    // hinges: growth and many placement passes.
    CribRig chain;
    chain.writeMain = false;
    // Counting down puts children ahead of parents: B11 hangs on H10, H10 on B10, and so on to B0
    // on World, the last body written.
    for (int i = 11; i >= 0; --i) {
        CribBody b;
        b.name = "B" + std::to_string(i);
        b.parent = i == 0 ? "World" : "H" + std::to_string(i - 1);
        b.shape = i % 3 == 0 ? "BOX" : i % 3 == 1 ? "SPHERE" : "CAPSULE";
        b.size = {0.1f, 0.2f, 0.3f};
        b.reference = {0.0f, 0.0f, 1.0f};
        b.density = 500.0f;
        b.bones = {i % 20};
        chain.bodies.push_back(b);
        // B0 hangs on World and needs no hinge, so twelve bodies get eleven hinges.
        if (i == 0) continue;
        CribHinge h;
        h.name = "H" + std::to_string(i - 1);
        h.parent = "B" + std::to_string(i - 1);
        h.attach = {0.0f, 0.0f, -1.0f};
        h.bodyA = h.parent;
        h.bodyB = b.name;
        h.axis = {0.0f, 1.0f, 0.0f};
        chain.hinges.push_back(h);
    }
    seeds.emplace_back("chain.ini", writeCribsIni(chain));

    IniTextWriter odd;
    // A line ahead of the first section head, belonging to no section.
    odd.raw("stray 1 2 3");
    odd.section("main");
    odd.line("gravity", {"-", "9.81", "-1e3"});
    odd.line("ignored", {"1"});
    // A body section with no lines at all, closed at once by a section of an unknown name.
    odd.section("body");
    odd.section("nothing_known");
    odd.line("name", {"skipped"});
    odd.section("body");
    // Thirty lines run past the 21 fixed ones into the further bones. The twelfth, i = 11, falls
    // on the bone count and starts with 8.
    for (int i = 0; i < 30; ++i) odd.line("line", {iniNumber(i - 3), "-", iniNumber(i * 0.5f)});
    odd.section("hinge");
    odd.line("name", {"orphan"});
    odd.line("active", {"1"});
    odd.line("parent", {"NotABody"});
    odd.line("offset");
    odd.line("attach");
    // One name merely contains World, the other is World in lower case.
    odd.line("body_a", {"MyWorldly"});
    odd.line("body_b", {"world"});
    odd.section("universal");
    // Two lines more than the 18 a universal joint is written with.
    for (int i = 0; i < 20; ++i) odd.line("u", {"World", "1e40", "-"});
    seeds.emplace_back("odd_lines.ini", odd.text());

    // A body hung on a name no body has, and a hinge hung on that body: both stay unplaced,
    // and the rig is read all the same.
    CribRig unplaced;
    for (const char* name : {"Anchor", "Loose"}) {
        CribBody b;
        b.name = name;
        b.parent = std::string(name) == "Anchor" ? "World" : "Nowhere";
        b.size = {0.2f, 0.2f, 0.2f};
        b.density = 800.0f;
        b.bones = {std::string(name) == "Anchor" ? 0 : 1};
        unplaced.bodies.push_back(b);
    }
    CribHinge hung;
    hung.name = "Hung";
    hung.parent = "Loose";
    hung.bodyA = "Anchor";
    hung.bodyB = "Loose";
    hung.axis = {1.0f, 0.0f, 0.0f};
    hung.upperLimit = 45.0f;
    hung.lowerLimit = -45.0f;
    unplaced.hinges.push_back(hung);
    seeds.emplace_back("unplaced.ini", writeCribsIni(unplaced));

    // The sample rig with limit lines that cannot be taken: in the waist, a word with two more
    // values, a value past the float range and lines of three values; in the neck, a lost limit
    // line. Each joint stays in the rig, holding 0 for what it could not take.
    std::string faulty;
    // Counts section heads, so 1 is the waist and 2 the neck only while sampleCribRig pushes them
    // in that order.
    int universalsSeen = 0;
    int limitsSeen = 0;
    const std::string sample = writeCribsIni(sampleCribRig());
    for (size_t at = 0; at < sample.size();) {
        size_t end = sample.find('\n', at);
        // The newline stays with its line, so untouched lines are copied exactly; a last line
        // without one ends at the end of the text.
        end = end == std::string::npos ? sample.size() : end + 1;
        std::string line = sample.substr(at, end - at);
        at = end;
        if (line.rfind("[universal]", 0) == 0) {
            ++universalsSeen;
            limitsSeen = 0;
        } else if (universalsSeen <= 2 && line.rfind("limit ", 0) == 0) {
            // One replacement for each of the waist's first four limit lines, in order; its last
            // two stay as they were.
            static const char* const WAIST[] = {"u World 1e40 -\n", "limit 1e40\n", "limit 30 30 30\n",
                                                "limit 30 30 30\n"};
            if (universalsSeen == 1 && limitsSeen < 4) line = WAIST[limitsSeen];
            // The line goes with its newline, so the neck's later values move up one place and the
            // cone softness lands where the sixth limit belongs.
            if (universalsSeen == 2 && limitsSeen == 0) line.clear();
            // Counts the removed line too; otherwise the neck's next limit would also be taken for
            // the first and removed.
            ++limitsSeen;
        }
        faulty += line;
    }
    seeds.emplace_back("faulty_limits.ini", faulty);
    return seeds;
}

}  // namespace tools

// The car's animated parts: wheels, body, bonnet, boot, doors, windows and rotors, each a
// named model node turned (or, for helicopter doors, slid) towards open or closed.
#include <cmath>

#include "base/maths/matrix.h"
#include "base/text/name_hash.h"
#include "game/vehicles/car.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"

// Keeps an angle, a turning speed and a slide factor for each part and poses the model's nodes
// from them. MovePart and ClosePart set speeds, StepParts and StepWheels turn those into angles
// and factors, and ApplyPartNodes writes the result into the nodes that CAR_findPartNodes looked
// up by name. The names must stay in the order of the CAR_PART_ numbers, because the part number
// is the index; the body's name comes from the car instead.
const char* const CAR_PART_NAMES[CAR_PART_COUNT] = {
    "front_right_wheel",
    "back_right_wheel",
    "back_left_wheel",
    "front_left_wheel",
    "",
    "bonnet",
    "boot",
    "front_right_door",
    "back_right_door",
    "back_left_door",
    "front_left_door",
    "windscreen",
    "back_window",
    "front_right_window",
    "back_right_window",
    "back_left_window",
    "front_left_window",
    "extra_propel1",
    "extra_propel2",
};

namespace {

// Door 7 goes with window 13 and door 10 with window 16, so both groups must keep the same order.
constexpr int32_t kCarWindowOfDoor = 6;  // a door's window is part + 6

bool carIsDoor(int32_t part) {
    return part >= CAR_PART_FRONT_RIGHT_DOOR && part <= CAR_PART_FRONT_LEFT_DOOR;
}

bool carValidPart(int32_t part) {
    return part >= 0 && part < CAR_PART_COUNT;
}

VEC3 carNodePosition(const LM_Object* node) {
    return VEC3{node->local.m[3][0], node->local.m[3][1], node->local.m[3][2]};
}

// A rotation about X (rows (1,0,0), (0,c,s), (0,-s,c)) or Z (rows (c,s,0), (-s,c,0), (0,0,1))
// written into the node's local matrix; its position row stays.
void carTurnNode(LM_Object* node, bool aboutX, float a) {
    const float c = std::cos(a);
    const float s = std::sin(a);
    MATRIX& m = node->local;
    // The rotation is rewritten from the absolute angle, so no error builds up over frames. Row 3
    // is left out because it holds the node's offset, which slid doors change separately.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) m.m[row][column] = 0.0f;
    }
    if (aboutX) {
        m.m[0][0] = 1.0f;
        m.m[1][1] = c;
        m.m[1][2] = s;
        m.m[2][1] = -s;
        m.m[2][2] = c;
    } else {
        m.m[0][0] = c;
        m.m[0][1] = s;
        m.m[1][0] = -s;
        m.m[1][1] = c;
        m.m[2][2] = 1.0f;
    }
}

}  // namespace

LM_Object* MODEL_findNode(const char* name, LM_Instance* instance) {
    if (instance == nullptr) return nullptr;
    return LMINSTANCE_findNode(instance, name != nullptr ? STRING_hashNoCase(0, name) : 0u);
}

const char* CCar::PartName(int32_t part) const {
    if (part == CAR_PART_BODY) return bodyPartName;
    return carValidPart(part) ? CAR_PART_NAMES[part] : "";
}

void CAR_findPartNodes(CCar* car, LM_Instance* model) {
    CAR_RIG* rig = car->rig;
    if (rig == nullptr) return;
    // Cleared before the model is checked, so a car that loses its model keeps no pointers into
    // the old one.
    for (LM_Object*& node : rig->partNodes) node = nullptr;
    if (model == nullptr) return;
    for (int32_t part = 0; part < CAR_PART_COUNT; ++part)
        rig->partNodes[part] = MODEL_findNode(car->PartName(part), model);
}

// The part nodes belong to one model instance, so binding another must look them up again before
// ApplyPartNodes writes to them.
void CCar::BindLights(LM_Instance* model, float radiusScale) {
    FURNITURE::BindLights(model, radiusScale);
    CAR_findPartNodes(this, model);
}

// Starts from fixed sizes and replaces those that can be measured between two wheel nodes: track
// is right minus left along X, wheelbase is front minus back along Y. Front wheels at x 0.75 and
// -0.75 give a track of 1.5. A missing wheel keeps the fixed value. The rig's part nodes are
// looked up anew as a side effect.
void CAR_computeDefaults(CCar* car, CAR_DEFAULTS* defaults) {
    CAR_findPartNodes(car, car->renderInstance);
    *defaults = CAR_DEFAULTS{1.5f, 1.5f, 2.5f, {0.15f, 0.15f, 0.15f, 0.15f}, {0.25f, 0.25f, 0.25f, 0.25f}};
    if (car->rig == nullptr) return;
    LM_Object* const* nodes = car->rig->partNodes;
    const LM_Object* fr = nodes[CAR_PART_FRONT_RIGHT_WHEEL];
    const LM_Object* br = nodes[CAR_PART_BACK_RIGHT_WHEEL];
    const LM_Object* bl = nodes[CAR_PART_BACK_LEFT_WHEEL];
    const LM_Object* fl = nodes[CAR_PART_FRONT_LEFT_WHEEL];
    if (fr != nullptr && fl != nullptr) defaults->frontTrack = carNodePosition(fr).x - carNodePosition(fl).x;
    if (br != nullptr && bl != nullptr) defaults->backTrack = carNodePosition(br).x - carNodePosition(bl).x;
    if (fr != nullptr && br != nullptr) defaults->wheelbase = carNodePosition(fr).y - carNodePosition(br).y;
}

// Copies a door's motion to its window, so the two step alike without being linked. The rest
// position is not copied, since the window sits elsewhere; CopyWindowRest reads it from the
// window's own node.
void CCar::ApplyPartPose(int32_t part) {
    if (!carIsDoor(part)) return;
    const int32_t window = part + kCarWindowOfDoor;
    partAngle[window] = partAngle[part];
    partSpeed[window] = partSpeed[part];
    partOpenAngle[window] = partOpenAngle[part];
    partSlideOffset[window] = partSlideOffset[part];
    partSlideFactor[window] = partSlideFactor[part];
    partSlideSpeed[window] = partSlideSpeed[part];
}

void CCar::CopyWindowRest(int32_t part) {
    if (!carIsDoor(part) || rig == nullptr) return;
    const int32_t window = part + kCarWindowOfDoor;
    if (const LM_Object* node = rig->partNodes[window]) partRestPosition[window] = carNodePosition(node);
}

// Does nothing for a part that is open or already opening. A helicopter door slides, with
// openSpeed as a share of the way per second; its rest position is taken first because
// ApplyPartNodes adds the slide to it. Other parts turn, with openSpeed in degrees per second.
void CCar::MovePart(int32_t part, float openSpeed, float angle) {
    if (!carValidPart(part)) return;
    if (partAngle[part] >= partOpenAngle[part] || partSlideFactor[part] == 1.0f || partSpeed[part] > 0.0f ||
        partSlideSpeed[part] > 0.0f) {
        return;
    }
    if (helicopter && carIsDoor(part)) {
        partSlideSpeed[part] = openSpeed;
        partSlideFactor[part] = 0.0f;
        if (rig != nullptr && rig->partNodes[part] != nullptr)
            partRestPosition[part] = carNodePosition(rig->partNodes[part]);
        CopyWindowRest(part);
        ApplyPartPose(part);
        return;
    }
    partSpeed[part] = openSpeed * CAR_DEGREES_TO_RADIANS;
    // An angle of 0 keeps the limit the part already has, which is what TogglePartByName relies
    // on.
    if (angle > 0.0f) partOpenAngle[part] = angle * CAR_DEGREES_TO_RADIANS;
    ApplyPartPose(part);
}

// Skips a part that is closed or already closing. The exact test against 0 works because StepParts
// sets a finished slide to exactly 0. The speed is stored negative, and StepParts stops the part
// at its closed end.
void CCar::ClosePart(int32_t part, float closeSpeed) {
    if (!carValidPart(part)) return;
    if (partAngle[part] <= 0.0f && partSlideFactor[part] == 0.0f) return;
    if (partSpeed[part] < 0.0f || partSlideSpeed[part] < 0.0f) return;
    if (helicopter && carIsDoor(part)) {
        partSlideSpeed[part] = 0.0f - closeSpeed;
    } else {
        partSpeed[part] = 0.0f - closeSpeed * CAR_DEGREES_TO_RADIANS;
    }
    ApplyPartPose(part);
}

// Opens the part at once by writing the end state and a speed of 0, so StepParts has nothing left
// to move.
void CCar::SnapPart(int32_t part, float angle) {
    if (!carValidPart(part)) return;
    if (helicopter && carIsDoor(part)) {
        partSlideFactor[part] = 1.0f;
        partSlideSpeed[part] = 0.0f;
        if (rig != nullptr && rig->partNodes[part] != nullptr)
            partRestPosition[part] = carNodePosition(rig->partNodes[part]);
    } else {
        if (angle > 0.0f) partOpenAngle[part] = angle * CAR_DEGREES_TO_RADIANS;
        partAngle[part] = partOpenAngle[part];
        partSpeed[part] = 0.0f;
    }
    ApplyPartPose(part);
}

// Stops at the first part whose name matches; an unknown hash changes nothing. A helicopter door
// opens in about 5 seconds at 0.2 per second and closes in 2.5 at 0.4, while a car's parts turn at
// 720 and 60 degrees per second.
void CCar::TogglePartByName(uint32_t nameHash, int open) {
    for (int32_t part = 0; part < CAR_PART_COUNT; ++part) {
        if (STRING_hashNoCase(0, PartName(part)) != nameHash) continue;
        if (open)
            MovePart(part, helicopter ? 0.2f : 720.0f, 0.0f);
        else
            ClosePart(part, helicopter ? 0.4f : 60.0f);
        return;
    }
}

// Starts at the bonnet because wheels turn without a limit and are stepped by StepWheels. With a
// limit of 1.0, an angle of 0.98 and a step of 0.1, a part shows 1.08 for one frame; the next sets
// it to 1.0 and its speed to 0, so the addition that follows changes nothing.
void CCar::StepParts(float dt) {
    for (int32_t part = CAR_PART_BONNET; part < CAR_PART_COUNT; ++part) {
        float& angle = partAngle[part];
        float& angularSpeed = partSpeed[part];
        float& factor = partSlideFactor[part];
        float& slideSpeed = partSlideSpeed[part];
        if (angularSpeed == 0.0f && slideSpeed == 0.0f) continue;
        // The limit is applied before the step, so a fast part passes it for one frame.
        if (angularSpeed > 0.0f && angle > partOpenAngle[part]) {
            angle = partOpenAngle[part];
            angularSpeed = 0.0f;
        } else if (angularSpeed <= 0.0f && angle < 0.0f) {
            angle = 0.0f;
            angularSpeed = 0.0f;
        }
        angle += angularSpeed * dt;
        if (slideSpeed > 0.0f && factor > 1.0f) {
            factor = 1.0f;
            slideSpeed = 0.0f;
        } else if (slideSpeed <= 0.0f && factor < 0.0f) {
            factor = 0.0f;
            slideSpeed = 0.0f;
        }
        factor += dt * slideSpeed;
    }
}

void CCar::StepWheels(float dt) {
    for (int32_t part = CAR_PART_FRONT_RIGHT_WHEEL; part <= CAR_PART_FRONT_LEFT_WHEEL; ++part) {
        if (partSpeed[part] != 0.0f) partAngle[part] += partSpeed[part] * dt;
    }
}

void CCar::ApplyPartNodes() {
    if (rig == nullptr) return;
    for (int32_t part = 0; part < CAR_PART_COUNT; ++part) {
        LM_Object* node = rig->partNodes[part];
        if (node == nullptr) continue;
        const float a = partAngle[part];
        switch (part) {
            case CAR_PART_FRONT_RIGHT_WHEEL:
            // Front wheels take the steering angle on top of their roll, so steeringAngle must be
            // up to date before this runs.
            case CAR_PART_FRONT_LEFT_WHEEL: FURNITURE_turnNode(node, a, 0.0f, steeringAngle); break;
            case CAR_PART_BACK_RIGHT_WHEEL:
            case CAR_PART_BACK_LEFT_WHEEL: FURNITURE_turnNode(node, a, 0.0f, 0.0f); break;
            case CAR_PART_BODY:
                if (const MATRIX* world = World()) node->world = *world;
                break;
            case CAR_PART_BONNET:
            case CAR_PART_TAIL_ROTOR: carTurnNode(node, true, a); break;
            case CAR_PART_BOOT: carTurnNode(node, true, -a); break;
            case CAR_PART_WINDSCREEN:
            case CAR_PART_BACK_WINDOW: break;
            case CAR_PART_MAIN_ROTOR: carTurnNode(node, false, a); break;
            default: {
                // Doors 7-10 and their windows 13-16: the left side opens the other way.
                const int32_t door = part > CAR_PART_FRONT_LEFT_DOOR ? part - kCarWindowOfDoor : part;
                const bool left = door == CAR_PART_BACK_LEFT_DOOR || door == CAR_PART_FRONT_LEFT_DOOR;
                carTurnNode(node, false, left ? -a : a);
                // The offset is counted from the rest position, not from where the node is, so it
                // does not add up over frames: rest y 2.0, slide y -1.0 and a factor of 0.5 give
                // 1.5.
                if (partSlideFactor[part] != 0.0f) {
                    const VEC3& rest = partRestPosition[part];
                    const VEC3& slide = partSlideOffset[part];
                    const float f = partSlideFactor[part];
                    node->local.m[3][0] = rest.x + slide.x * f;
                    node->local.m[3][1] = rest.y + slide.y * f;
                    node->local.m[3][2] = rest.z + slide.z * f;
                }
                break;
            }
        }
    }
    // The parts with their own transform hang below the model's node: their world matrices
    // follow the poses just written.
    FURNITURE_refreshRender(this);
}

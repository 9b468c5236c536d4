// The character entity: construction from placements and templates, the per-frame update's
// burning and falling, hits, damage and death with their brain and group events.
#include "game/characters/character.h"
#include "game/npc/npc_state.h"

#include <gtest/gtest.h>

#include "base/system/debug.h"
#include "character_fixture.h"
#include "game/cells/section.h"
#include "game/characters/char_anim.h"
#include "game/core/character_hooks.h"
#include "game/furniture/furniture.h"
#include "game/weapons/weapon.h"

namespace {

using chartest::CharacterRoom;

// The timings are worked out when the character is created, so the difficulty is set before each
// guard is made. From the placement's 0.4, 3 and 1.0, difficulty 0 only lengthens the pause to
// 1.2, 1 changes nothing, and 2 halves the interval and the pause and raises the burst from 3 to
// 5.
TEST_F(CharacterRoom, DifficultyScalesTheShotTiming) {
    struct Row {
        int32_t difficulty;
        float interval, burst, pause;
    };
    for (const Row& row : {Row{0, 0.4f, 3.0f, 1.2f}, Row{1, 0.4f, 3.0f, 1.0f}, Row{2, 0.2f, 5.0f, 0.5f}}) {
        NPCS_setDifficulty(row.difficulty, 0);
        const CHARACTER* c = guard();
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->shotInterval, row.interval) << row.difficulty;
        EXPECT_FLOAT_EQ(c->burstSize, row.burst) << row.difficulty;
        EXPECT_FLOAT_EQ(c->burstPause, row.pause) << row.difficulty;
    }
}

TEST_F(CharacterRoom, APlacementBecomesAnArmedEnabledCharacterInItsCell) {
    NPC_PLACEMENT p = placement("guard1", NPC_RECORD_GLOBAL | NPC_RECORD_GUARD | 0x10000);
    p.groupNameId = NAMEHASH_fromString("gang");
    // The push direction is stored normalised, apart from its strength: (3, 4) has length 5 and
    // becomes (0.6, 0.8).
    p.deathPush[0] = 3.0f;
    p.deathPush[1] = 4.0f;
    p.deathPushStrength = 2.0f;
    p.shotTiming = 0.0f;
    CHARACTER* c = make(p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cell, cellAt(0));
    EXPECT_EQ(c->characterFlags & (CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_GLOBAL | CHARACTER_FLAG_FEMALE),
              CHARACTER_FLAG_ACTIVE | CHARACTER_FLAG_GLOBAL | CHARACTER_FLAG_FEMALE);
    EXPECT_NE(c->flags & ENTITY_FLAG_GLOBAL, 0u) << "in the global list at once";
    EXPECT_EQ(c->characterFlags & CHARACTER_FLAG_INVULNERABLE, 0u);
    EXPECT_NE(c->characterFlags & CHARACTER_FLAG_POSE_RIFLE, 0u) << "a pistol's pose";
    EXPECT_NE(c->characterFlags & CHARACTER_FLAG_HEAD_A, 0u) << "head mode 0";
    EXPECT_NE(c->flags2 & CHARACTER_FLAG2_GUARD, 0u);
    EXPECT_NE(c->characterFlags & CHARACTER_FLAG_DEATH_PUSH, 0u);
    EXPECT_FLOAT_EQ(c->deathPushDirection.x, 0.6f);
    EXPECT_FLOAT_EQ(c->deathPushDirection.y, 0.8f);
    EXPECT_FLOAT_EQ(c->brain.shots.shotTimer, 0.3f) << "0 reads as 0.3";
    EXPECT_FLOAT_EQ(c->health, 100.0f);
    ASSERT_NE(c->group.group, nullptr);
    EXPECT_EQ(c->group.group->key, NAMEHASH_fromString("gang"));
    ASSERT_NE(c->inventory.InHand(1), nullptr);
    EXPECT_EQ(c->inventory.InHand(1)->type->id, NAMEHASH_fromString("beretta"));
}

// Refused damage returns 0, the same value as a killing blow, so the return alone does not tell
// the two apart; health and raised events show that nothing happened.
TEST_F(CharacterRoom, WithoutTheVulnerableFlagDamageIsRefused) {
    NPC_PLACEMENT p = placement("statue");
    p.recordFlags &= ~NPC_RECORD_VULNERABLE;
    CHARACTER* c = make(p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CHAR_damage(c, 50.0f), 0);
    EXPECT_FLOAT_EQ(c->health, 100.0f);
    EXPECT_EQ(c->brain.raisedEvents, 0u);
}

TEST_F(CharacterRoom, RefusedPlacementsAndUnposedWeapons) {
    NPC_PLACEMENT p = placement("ghost");
    // A max health of 0 is refused quietly with a null, unlike the weapons below, which end the
    // process.
    p.maxHealth = 0.0f;
    EXPECT_EQ(make(p), nullptr) << "percentages divide by the max health";
    // An unknown first weapon, a throwable or a knife-less class above 6 gives no pose: fatal,
    // naming the weapon and the armoury file (not the code that found it) as "NPC > ...".
    const struct {
        const char* weapon;
        const char* said;  // the whole last line
    } unposed[] = {
        {"UZI",
         "fatal: NPC > 'broken' holds a first weapon 'UZI' that armoury\\.ini does not define: "
         "it gives no weapon pose\n$"},
        {"no_such_gun",
         "fatal: NPC > 'broken' holds a first weapon of name id 0x[0-9A-F]{8} that "
         "armoury\\.ini does not define: it gives no weapon pose\n$"},
        {"grenade",
         "fatal: NPC > 'broken' holds a first weapon '[Gg]renade' whose kind or class in "
         "armoury\\.ini gives no weapon pose\n$"},
    };
    for (const auto& u : unposed) {
        NPC_PLACEMENT q = placement("broken");
        q.weapon1 = NAMEHASH_fromString(u.weapon);
        // The fatal exit happens in a child process, so the test itself goes on to the next
        // weapon. The pattern is matched against what the child wrote to stderr, and its closing $
        // makes the message the last thing said.
        EXPECT_EXIT(make(q), ::testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), u.said) << u.weapon;
    }
}

// Burning takes a fifth of the max health per second: at 30 frames a second that is 100 * 0.2 /
// 30, about 0.667 a frame, so a guard starting at 50.667 ends the update at exactly half health.
// The brain is then given a longer step than the frame's, between 1.125 and 1.175 times dt.
TEST_F(CharacterRoom, BurningAtHalfHealthStepsFasterThanTheFrame) {
    CHARACTER* c = guard();
    c->characterFlags |= CHARACTER_FLAG_BURNING;
    c->health = 50.0f + 100.0f * 0.2f / 30.0f;  // half health after this frame's burn
    const float dt = 1.0f / 30.0f;
    // The step is checked against a range, not one value, so several frames are tried. Health is
    // put back each time because the burn would otherwise carry it below the half.
    for (int i = 0; i < 8; ++i) {
        c->health = 50.0f + 100.0f * 0.2f * dt;
        // The brain's shot timer counts down by the step its think was given.
        c->brain.shots.shotTimer = 10.0f;
        CHAR_update(c, dt);
        EXPECT_FLOAT_EQ(c->health, 50.0f);
        const float thought = 10.0f - c->brain.shots.shotTimer;
        EXPECT_GE(thought, dt * 1.125f);
        EXPECT_LT(thought, dt * 1.175f);
    }
}

// The limit is strict: 5.0 seconds of falling is survived and 5.01 is not. Both updates pass a
// step of 0 so that the time set by hand is the time compared. Unlike a death by damage, this one
// removes the character at once and leaves no body.
TEST_F(CharacterRoom, FallingTooLongKillsWithoutACorpse) {
    CHARACTER* c = guard();
    c->fallTime = 5.0f;
    CHAR_update(c, 0.0f);
    EXPECT_FALSE(c->Dead()) << "5.0 s is still falling";
    c->fallTime = 5.01f;
    CHAR_update(c, 0.0f);
    EXPECT_TRUE(c->Dead());
    EXPECT_NE(c->characterFlags & CHARACTER_FLAG_LOST, 0u);
    EXPECT_NE(c->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_EQ(liveCorpses(), 0);
    // Without a cell it is lost at once.
    CHARACTER* d = guard("guard2");
    // Being outside all cells counts as lost without any fall time: the same zero step that spared
    // the falling guard at 5.0 is enough here.
    CELL_ENTITY::SetCell(d, nullptr);
    CHAR_update(d, 0.0f);
    EXPECT_TRUE(d->Dead());
    EXPECT_EQ(liveCorpses(), 0);
}

// A spawned copy takes its weapons, group and health from a living template instead of a
// placement. It starts inactive, and enabling or disabling it moves it into or out of the global
// list, because the template is global.
TEST_F(CharacterRoom, ASpawnedCopyTakesTheTemplatesWeaponsAndThrowables) {
    NPC_PLACEMENT p = placement("template", NPC_RECORD_GLOBAL);
    p.extraCount = 1;
    p.extraIndex = 1;  // molotov
    p.groupNameId = NAMEHASH_fromString("gang");
    CHARACTER* model = make(p);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->inventory.GetWeapon(NAMEHASH_fromString("molotov")), nullptr);
    CHARACTER* copy =
        CHAR_createSpawned(ENTITY_MANAGER::CreateEntity(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME)), model, "MG1");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "MG1");
    EXPECT_EQ(copy->characterFlags & CHARACTER_FLAG_ACTIVE, 0u) << "its generator enables it";
    EXPECT_NE(copy->characterFlags & CHARACTER_FLAG_EXTRA_THROWABLE, 0u);
    // The copy must own its throwable: a shared instance would let one character use up the
    // other's count. The cast also proves that the weapon is a throwable, since it gives null
    // otherwise.
    const auto* molotov =
        dynamic_cast<const ThrowableInstance*>(copy->inventory.GetWeapon(NAMEHASH_fromString("molotov")));
    ASSERT_NE(molotov, nullptr);
    EXPECT_NE(molotov, model->inventory.GetWeapon(NAMEHASH_fromString("molotov"))) << "one of its own";
    EXPECT_GT(molotov->count, 0);
    EXPECT_EQ(copy->inventory.InHand(1)->type->id, NAMEHASH_fromString("beretta"));
    EXPECT_EQ(copy->group.group, model->group.group);
    EXPECT_FLOAT_EQ(copy->health, 100.0f);
    CHAR_setEnabled(copy, 1);
    EXPECT_NE(copy->flags & ENTITY_FLAG_GLOBAL, 0u);
    CHAR_setEnabled(copy, 0);
    EXPECT_EQ(copy->flags & ENTITY_FLAG_GLOBAL, 0u);
}

// --- hits ---

struct HitCase {
    const char* name;
    int32_t part;
    const char* gun;
    uint8_t instaKill, headInstaKill;
    uint32_t flags2;
    float travelled;
    float health;  // after the hit
    bool dead;
};

// Damage fades in a straight line with distance, then takes the part's factor. Half way along the
// range the bullet's 40 becomes 20, and a limb halves it to 10, leaving 90. Beyond the range the
// fade stops at 0, as a negative factor would add health. When damage equals damage_min there is
// no fade, so dudgun takes 25 at distance 0 and at 90. A refused head kill falls back to ordinary
// damage: 3 * 40 is 120, which still kills.
TEST_F(CharacterRoom, ShotsTakeHealthByPartFallOffAndInstaKill) {
    const HitCase cases[] = {
        {"head insta-kill", CHARACTER_PART_HEAD, "beretta", 0, 1, 0, 0.0f, -1.0f, true},
        {"head insta-kill refused", CHARACTER_PART_HEAD, "beretta", 0, 1, CHARACTER_FLAG2_NO_HEAD_KILL, 0.0f,
         100.0f - 3.0f * 40.0f, true},
        {"torso insta-kill", CHARACTER_PART_TORSO, "beretta", 1, 0, 0, 0.0f, -1.0f, true},
        {"torso at the muzzle", CHARACTER_PART_TORSO, "beretta", 0, 0, 0, 0.0f, 60.0f, false},
        {"limb half way", 5, "beretta", 0, 0, 0, 50.0f, 100.0f - 0.5f * 20.0f, false},
        {"past the range heals nothing", CHARACTER_PART_TORSO, "beretta", 0, 0, 0, 150.0f, 100.0f, false},
        {"damage equal to damage_min: full damage near", CHARACTER_PART_TORSO, "dudgun", 0, 0, 0, 0.0f, 75.0f, false},
        {"damage equal to damage_min: full damage far", CHARACTER_PART_TORSO, "dudgun", 0, 0, 0, 90.0f, 75.0f, false},
    };
    for (const HitCase& hit : cases) {
        CHARACTER* c = guard(hit.name);
        ASSERT_NE(c, nullptr);
        c->flags2 |= hit.flags2;
        // The part is read from the character, not from the shot, so it has to be set before
        // CHAR_takeHit.
        c->lastHitPart = hit.part;
        CHAR_SHOT shot{};
        shot.bullet = bullet(hit.gun);
        ASSERT_NE(shot.bullet, nullptr);
        shot.travelled = hit.travelled;
        shot.range = 100.0f;
        shot.instaKill = hit.instaKill;
        shot.headInstaKill = hit.headInstaKill;
        CHAR_takeHit(c, shot, CHAR_HIT{});
        EXPECT_FLOAT_EQ(c->health, hit.health) << hit.name;
        EXPECT_EQ(c->Dead(), hit.dead) << hit.name;
    }
}

// The kill leaves its cause in flags2 for later readers: the head bit for the kind, and the
// unowned bit because the zeroed shot names no shooter.
TEST_F(CharacterRoom, AHeadInstaKillRecordsItsKindAndLeavesACorpse) {
    CHARACTER* c = guard();
    c->lastHitPart = CHARACTER_PART_HEAD;
    CHAR_SHOT shot{};
    shot.bullet = bullet("beretta");
    shot.headInstaKill = 1;
    CHAR_takeHit(c, shot, CHAR_HIT{});
    EXPECT_TRUE(c->Dead());
    EXPECT_EQ(c->flags2 & CHARACTER_FLAG2_NO_HEAD_KILL, 0u);
    EXPECT_NE(c->flags2 & CHARACTER_FLAG2_KILLED_HEAD, 0u);
    EXPECT_NE(c->flags2 & CHARACTER_FLAG2_KILLED_UNOWNED, 0u) << "no shooter";
    EXPECT_EQ(liveCorpses(), 1);
    EXPECT_EQ(c->inventory.InHand(1), nullptr) << "the gun was dropped";
}

// Walks one guard down over both limits: 69 leaves 31, which is injured but not low; 1 more leaves
// 30, which is already low; the last 30 leaves 0, which is death. CHAR_damage returns 1 while the
// character survives and 0 when the blow kills.
TEST_F(CharacterRoom, HealthEventsSplitAtThirtyPercentAndDeathComesAtZero) {
    CHARACTER* c = guard();
    EXPECT_EQ(CHAR_damage(c, 69.0f), 1);
    EXPECT_TRUE(raised(c, NPC_EVENT_HEALTH_INJURED));
    EXPECT_FALSE(raised(c, NPC_EVENT_HEALTH_LOW));
    // Events pile up as bits, so the first blow's are cleared to make sure the low-health event
    // comes from the second.
    c->brain.raisedEvents = 0;
    EXPECT_EQ(CHAR_damage(c, 1.0f), 1);
    EXPECT_FLOAT_EQ(c->health, 30.0f);
    EXPECT_TRUE(raised(c, NPC_EVENT_HEALTH_LOW)) << "exactly 30 % is low";
    EXPECT_EQ(CHAR_damage(c, 30.0f), 0);
    EXPECT_FLOAT_EQ(c->health, 0.0f);
    EXPECT_TRUE(c->Dead()) << "damage that leaves exactly 0 kills: a guard at 0 fought on";
}

// A blow that leaves a gang member standing cuts its reaction in at once: whatever was queued
// goes, the slot stops waiting for its current animation, and the reaction is asked over the
// whole body.
TEST_F(CharacterRoom, AMeleeBlowsReactionReplacesWhatWasQueued) {
    CHARACTER* c = guard();
    ASSERT_NE(c->animation, nullptr);
    ANIMSLOT& slot = c->animation->base;
    ANIM_REQUEST_RING& queue = slot.queue;
    // A stale request for the reaction to replace. Without it, a queue of one would not show that
    // anything had been thrown away.
    ANIM_queueRequest(&queue, 244, 1, 0.0f, 0.2f, 0.0f, 1.0f, 0.0f);
    slot.flagsA |= 0x40u;  // waiting for the current animation to end
    const VEC3 at = CHAR_position(c);
    CHAR_meleeHit(c, VEC3{at.x + 1.0f, at.y, at.z}, 10.0f, 1.0f, 0, 0);
    ASSERT_FALSE(c->Dead());
    // The number waiting in the ring. Adding the size before the remainder keeps it right once
    // write has wrapped round behind read: in a ring of 8, write 1 and read 7 give 2.
    ASSERT_EQ((queue.write - queue.read + ANIM_REQUEST_RING_SIZE) % ANIM_REQUEST_RING_SIZE, 1) << "only the reaction";
    const ANIM_REQUEST& reaction = queue.entries[queue.read];
    // Either of two reactions may be chosen, so both ids are accepted.
    EXPECT_TRUE(reaction.id == 332 || reaction.id == 333) << reaction.id;
    EXPECT_EQ(reaction.flags, 129u);
    EXPECT_EQ(slot.flagsA & 0x40u, 0u) << "the reaction does not wait";
    EXPECT_NE(c->brain.aiFlags & 0x1000u, 0u);
    EXPECT_EQ(c->brain.aiFlags & 0x800u, 0u);
}

// Each death tells the surviving members how many are left, as the base event plus that number:
// the first death of three raises base + 2, the second base + 1. The placement is reused with only
// its name text changed, so all three share the group id that ties them together.
TEST_F(CharacterRoom, GroupDeathsCountTheLivingMembers) {
    NPC_PLACEMENT p = placement("a");
    p.groupNameId = NAMEHASH_fromString("trio");
    CHARACTER* a = make(p);
    std::strcpy(p.name, "b");
    CHARACTER* b = make(p);
    std::strcpy(p.name, "c");
    CHARACTER* c = make(p);
    CHAR_damage(a, 200.0f);
    EXPECT_TRUE(raised(b, NPC_EVENT_GROUP_REMAINING_BASE + 2));
    EXPECT_TRUE(raised(c, NPC_EVENT_GROUP_REMAINING_BASE + 2)) << "event_group_2_remaining";
    CHAR_damage(b, 200.0f);
    EXPECT_TRUE(raised(c, NPC_EVENT_GROUP_REMAINING_BASE + 1)) << "event_group_1_remaining";
    EXPECT_EQ(liveCorpses(), 2);
}

// Catching fire starts the flames, drops the gun and changes the brain's state in the same call.
// The flames have one owner: at death they pass to the corpse and the character's pointer becomes
// null, so they are not released twice.
TEST_F(CharacterRoom, FireTakesHoldOnceAndTheDeadOnlyGetTheFlag) {
    CHARACTER* c = guard();
    CHAR_setOnFire(c);
    EXPECT_NE(c->characterFlags & CHARACTER_FLAG_BURNING, 0u);
    EXPECT_NE(c->fire, nullptr);
    EXPECT_EQ(c->inventory.InHand(1), nullptr) << "a burning guard drops his gun";
    EXPECT_EQ(c->brain.stateId, NPC_STATE_MENTAL) << "a burning guard loses his mind";
    // Apart from the name, only the extra record bit sets this guard apart from the first one, so
    // that bit is what keeps the fire off.
    NPC_PLACEMENT p = placement("asbestos", 0x80000);
    CHARACTER* proof = make(p);
    CHAR_setOnFire(proof);
    EXPECT_EQ(proof->characterFlags & CHARACTER_FLAG_BURNING, 0u);
    // Dying while burning hands the flames to the corpse.
    CHAR_damage(c, 500.0f);
    ASSERT_EQ(liveCorpses(), 1);
    const CORPSE* corpse = CORPSE_ringAt(0);
    ASSERT_NE(corpse, nullptr);
    EXPECT_NE(corpse->corpseFlags & CORPSE_FLAG_BURNING, 0u);
    EXPECT_NE(corpse->fire, nullptr);
    EXPECT_EQ(c->fire, nullptr);
}

TEST_F(CharacterRoom, TheMotionStepStandsOnTheFloorFallsWithoutOneAndWades) {
    // After the level, which reads the tree's own (empty) table.
    writeHostFile("mats/collis.ini", "[ROCK]\n[WATER]\n");
    COLLISMATERIAL_readFile("mats");
    tools::TriangleMesh floor;
    tree_test::appendFloor(floor, 4, 2.0f);  // z = 0 over c0's middle
    // One material index per triangle; 1 is WATER, the second section of the file above. It is
    // sized before the floor is moved into the cell, after which the mesh can no longer be counted
    // on for its triangles.
    const std::vector<uint16_t> water(floor.triangleCount(), 1);
    attachTree(cellAt(0), std::move(floor));
    NPC_PLACEMENT p = placement("wader", 0x400);
    // Without the keep-height flag, creation looks for the floor, so a guard placed at 0.3 starts
    // at 0.
    p.recordFlags &= ~NPC_RECORD_KEEP_HEIGHT;
    p.position[2] = 0.3f;
    CHARACTER* c = make(p);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(CHAR_position(c).z, 0.0f) << "dropped onto the floor below";
    const float dt = 1.0f / 30.0f;
    CHAR_moveStep(c, dt);
    EXPECT_EQ(c->flags2 & (CHARACTER_FLAG2_FALLING | CHARACTER_FLAG2_IN_WATER), 0u);
    EXPECT_NE(c->flags2 & CHARACTER_FLAG2_NO_CONTACT, 0u);
    // On water it wades with its middle at the surface.
    cellAt(0)->collision.triangleMaterials = water.data();
    // The water's height comes from the player, so there has to be one even though it stands in
    // the other cell, away from the wader. At level 2 the character's position is 2 less half its
    // capsule's length.
    PLAYER* player = addPlayer(cellAt(1), VEC3{30.0f, 0.0f, 0.0f});
    ASSERT_NE(player, nullptr);
    player->waterLevel = 2.0f;
    CHAR_moveStep(c, dt);
    EXPECT_NE(c->flags2 & CHARACTER_FLAG2_IN_WATER, 0u);
    EXPECT_FLOAT_EQ(CHAR_position(c).z, 2.0f - 0.5f * c->body.capsule.length);
    // Off the floor's edge it falls, faster each step, and counts the time.
    cellAt(0)->collision.triangleMaterials = nullptr;
    CHAR_setPosition(c, 4.5f, 4.5f, 1.0f);
    CHAR_moveStep(c, dt);
    CHAR_moveStep(c, dt);
    EXPECT_NE(c->flags2 & CHARACTER_FLAG2_FALLING, 0u);
    // Shows that the speed builds up over both steps. One step of 1/30 second at 19.62 gives about
    // -0.654 and two give -1.308; the bound of 1.5 steps, -0.981, lies between them, so a speed
    // that was reset on the second step would fail.
    EXPECT_LT(c->verticalSpeed, -19.62f * dt * 1.5f);
    EXPECT_FLOAT_EQ(c->fallTime, 2.0f * dt);
    EXPECT_LT(CHAR_position(c).z, 1.0f);
}

}  // namespace

namespace {

using chartest::CharacterRoom;

// The fire zones of the effects reach the characters through the hooks the manager installs:
// only an enabled, living, not yet burning person catches fire, and catching it is CHAR_setOnFire.
TEST_F(CharacterRoom, TheEffectsSetOnlyLivingEnabledPeopleOnFire) {
    const CHARACTER_HOOKS& hooks = CHARACTER_hooks();
    CHARACTER* c = guard();
    EXPECT_TRUE(hooks.canCatchFire(c));
    // Each flag is tried alone and then cleared, so a refusal can only come from the flag being
    // tested.
    for (uint32_t flag : {CHARACTER_FLAG_DEAD, CHARACTER_FLAG_BURNING}) {
        c->characterFlags |= flag;
        EXPECT_FALSE(hooks.canCatchFire(c)) << flag;
        c->characterFlags &= ~flag;
    }
    CHAR_setEnabled(c, 0);
    EXPECT_FALSE(hooks.canCatchFire(c)) << "disabled";
    CHAR_setEnabled(c, 1);
    hooks.setOnFire(c);
    EXPECT_NE(c->characterFlags & CHARACTER_FLAG_BURNING, 0u);
    EXPECT_FALSE(hooks.canCatchFire(c));
    // The hook is handed any entity, so it has to tell what kind it is before reading character
    // fields from it.
    FURNITURE crate(nullptr, "crate");
    EXPECT_FALSE(hooks.canCatchFire(&crate)) << "only characters burn";
}

// The player's idle in an alerted section is the tense one (long guns their own); elsewhere,
// and for everyone else, the idle stays as it was.
TEST_F(CharacterRoom, ThePlayersIdleIsTenseInAnAlertedSection) {
    writeHostFile("sections.ini", "[section 1]\n[section 2]\nalert 1\n");
    SECTION::LoadAllFrom("sections.ini");
    struct Row {
        int32_t section;
        uint32_t flags;
        uint32_t flags2;
        int32_t idle;
    };
    // Only section 2 is alerted. There the player's idle goes from 244 to 207, or with the heavy
    // pose from 247 to 208. The last row has no player flag and keeps 244 in the alerted section,
    // which shows that the section alone does not change the idle.
    const Row rows[] = {
        {1, CHARACTER_FLAG_PLAYER, 0, 244},
        {1, CHARACTER_FLAG_PLAYER | CHARACTER_FLAG_POSE_HEAVY, CHARACTER_FLAG2_NO_HEAD_KILL, 247},
        {2, CHARACTER_FLAG_PLAYER, 0, 207},
        {2, CHARACTER_FLAG_PLAYER | CHARACTER_FLAG_POSE_HEAVY, CHARACTER_FLAG2_NO_HEAD_KILL, 208},
        {2, 0, 0, 244},
    };
    for (const Row& row : rows) {
        // The choice depends on the current section, not on a cell of the character's, so the
        // section is set before each pick and a bare character with just its flags is enough.
        SECTION::SetCurrent(row.section, 0, 0);
        CHARACTER c(nullptr, "idler");
        c.characterFlags = row.flags;
        c.flags2 = row.flags2;
        EXPECT_EQ(CHAR_selectAnim(&c, 0), row.idle) << row.section << " " << row.flags << " " << row.flags2;
    }
    SECTION::LoadAllFrom("none.ini");
}

}  // namespace

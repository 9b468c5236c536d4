// Weapon instances: a gun's clip and reserve, its reloads, the bullets it fires (flags, tracer
// cadence, damage, pellets, noise) and thrown objects' flight records.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/furniture/furniture.h"
#include "game/furniture/furniture_model.h"
#include "game/npc/npc_board.h"
#include "weapons_fixture.h"

namespace {

class Guns : public WeaponsTest {
protected:
    GunInstance* make(const char* name, int32_t rounds, int32_t reserve) {
        GunInstance* gun = WEAPON::AsGun(ARMOURY::CreateWeapon(NAMEHASH_fromString(name), rounds, reserve));
        EXPECT_NE(gun, nullptr) << name;
        return gun;
    }
    static FIRE_REQUEST playerShot() {
        FIRE_REQUEST request;
        request.source = VEC3{0.0f, 0.0f, 1.0f};
        request.target = VEC3{10.0f, 0.0f, 1.0f};
        return request;
    }
};

TEST_F(Guns, CreationSplitsRoundsBetweenClipAndReserve) {
    const struct {
        int32_t rounds, reserve, clip, expectReserve;
    } cases[] = {{-1, 0, 15, 0}, {7, 3, 7, 3}, {15, 0, 15, 0}, {20, 3, 15, 8}};
    for (const auto& c : cases) {
        GunInstance* gun = make("Beretta", c.rounds, c.reserve);
        EXPECT_EQ(gun->clip, c.clip) << c.rounds;
        EXPECT_EQ(gun->reserve, c.expectReserve) << c.rounds;
        EXPECT_EQ(gun->shotCounter, 1000);
        EXPECT_FLOAT_EQ(gun->cooldown, 0.1f);
        EXPECT_EQ(gun->valid, 1u);
    }
}

TEST_F(Guns, ClipAndReserveNeverPassTheCapacity) {
    // Capacity 15 x 4 = 60.
    GunInstance* gun = make("Beretta", -1, 0);
    EXPECT_EQ(gun->AddClips(2), 1);
    EXPECT_EQ(gun->reserve, 30);
    EXPECT_EQ(gun->AddClips(2), 1);  // would pass 60: raised to it
    EXPECT_EQ(gun->reserve, 45);
    EXPECT_EQ(gun->AddClips(1), 0);  // full: nothing changes
    EXPECT_EQ(gun->clip, 15);
    EXPECT_EQ(gun->reserve, 45);
    EXPECT_EQ(gun->AddRounds(5), 0);

    GunInstance* other = make("Beretta", 5, 0);
    EXPECT_EQ(other->AddRounds(100), 55);
    EXPECT_EQ(other->SetRounds(40), 15);  // no room left for the excess
    EXPECT_EQ(other->clip, 15);

    GunInstance* loading = make("Beretta", 0, 20);
    loading->LoadClip();
    EXPECT_EQ(loading->clip, 15);
    EXPECT_EQ(loading->reserve, 5);
    loading->LoadClip();
    EXPECT_EQ(loading->clip, 20);
    EXPECT_EQ(loading->reserve, 0);
    loading->UnloadSecondClip();
    EXPECT_EQ(loading->clip, 5);
    EXPECT_EQ(loading->reserve, 15);
}

TEST_F(Guns, ReloadTimers) {
    GunInstance* gun = make("Beretta", 0, 30);
    gun->StartReload();
    EXPECT_NEAR(gun->reloadTimer, 30 * GUN_RELOAD_FRAME, 1e-6);
    gun->SetReloadTimer(-1.0f);
    EXPECT_FLOAT_EQ(gun->reloadTimer, 20.0f / 30.0f);
    EXPECT_TRUE(gun->IsReloading());
    gun->Update(nullptr, 0.5f, nullptr);
    EXPECT_EQ(gun->clip, 0);
    gun->Update(nullptr, 0.2f, nullptr);
    EXPECT_EQ(gun->clip, 15);
    EXPECT_EQ(gun->reserve, 15);
    EXPECT_FALSE(gun->IsReloading());

    // A reload with nothing in reserve waits where it is.
    GunInstance* dry = make("Beretta", 0, 0);
    dry->SetReloadTimer(0.5f);
    dry->Update(nullptr, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(dry->reloadTimer, 0.5f);
    EXPECT_FALSE(dry->IsReloading());

    // No reload time: the next update reloads.
    load("[gun instant]\nclip_size 4\nclips 3\n");
    GunInstance* instant = make("instant", 0, 8);
    instant->SetReloadTimer(-1.0f);
    instant->Update(nullptr, 1.0f / 60.0f, nullptr);
    EXPECT_EQ(instant->clip, 4);
    instant->clip = 0;
    instant->StartReload();
    instant->Update(nullptr, 1.0f / 60.0f, nullptr);
    EXPECT_EQ(instant->clip, 4);
}

TEST_F(Guns, ShellByShellReloadsOneShellForThePlayerOnly) {
    FURNITURE playerModel(nullptr, "held");
    FURNITURE npcModel(nullptr, "held2");
    FURNITURE player(nullptr, "player1");  // any entity stands for the shooter
    FURNITURE npc(nullptr, "npc");         // any entity stands for the shooter
    playerModel.owner = &player;
    npcModel.owner = &npc;
    WEAPON_setPlayer(&player);

    const struct {
        FURNITURE* model;
        int32_t clipAfter;
    } cases[] = {{&playerModel, 1}, {&npcModel, 6}, {nullptr, 6}};
    for (const auto& c : cases) {
        GunInstance* shotgun = make("mossberg", 0, 12);
        shotgun->StartReload();
        shotgun->Update(c.model, 1.0f, nullptr);
        EXPECT_EQ(shotgun->clip, c.clipAfter);
        EXPECT_EQ(shotgun->reserve, 12 - c.clipAfter);
    }
}

TEST_F(Guns, EmptyClipClicksAndFiresNothing) {
    GunInstance* gun = make("Beretta", 0, 0);
    gun->SetReloadTimer(1.0f);
    EXPECT_EQ(gun->Fire(playerShot()), 0);
    EXPECT_TRUE(shots().empty());
    EXPECT_EQ(gun->empty, 1u);
    EXPECT_FLOAT_EQ(gun->reloadTimer, 0.0f);

    // A dry shot spends nothing and is not refused.
    FIRE_REQUEST dry = playerShot();
    dry.dry = 1;
    EXPECT_EQ(gun->Fire(dry), 1);
    EXPECT_EQ(gun->clip, 0);
}

TEST_F(Guns, InfiniteAmmunitionRefillsTheReserveWhenTheClipEmpties) {
    GunInstance* gun = make("Beretta", 2, 0);
    FIRE_REQUEST shot = playerShot();
    shot.infiniteAmmo = 1;
    gun->Fire(shot);
    EXPECT_EQ(gun->reserve, 0);
    gun->Fire(shot);
    EXPECT_EQ(gun->clip, 0);
    EXPECT_EQ(gun->reserve, 1);
}

TEST_F(Guns, ShotFlagsAndTracerCadence) {
    // Sight mode 2 with fixed hands: a tracer every third shot, the fixed-hands bits.
    GunInstance* rifle = make("AK47", -1, 0);
    std::vector<uint32_t> flags;
    for (int i = 0; i < 6; ++i) {
        rifle->Fire(playerShot());
        flags.push_back(shots().back().flags);
    }
    // Every bullet aimed at the point, with its cartridge; the streak every third.
    constexpr uint32_t kTracer = HITFX_FLAG_AT_POINT | HITFX_FLAG_CARTRIDGE | HITFX_FLAG_STREAK;
    constexpr uint32_t kPlain = HITFX_FLAG_AT_POINT | HITFX_FLAG_CARTRIDGE;
    // The player's fixed-hands rifle aims from the manned gun's aim points and flashes by turns.
    constexpr uint32_t kAim = HITFX_FLAG_AIM_POINTS | HITFX_FLAG_ALTERNATE_FLASH;
    EXPECT_EQ(flags, (std::vector<uint32_t>{kTracer | kAim, kPlain | kAim, kPlain | kAim, kTracer | kAim, kPlain | kAim,
                                            kPlain | kAim}));
    EXPECT_EQ(GUN_hitfxFlags(0x73), kTracer | kAim);
    EXPECT_EQ(GUN_hitfxFlags(0x77), kPlain | kAim);
    EXPECT_EQ(GUN_hitfxFlags(0x23), kTracer | HITFX_FLAG_ALTERNATE_FLASH)
        << "an NPC's fixed-hands gun flashes by turns but aims from its own muzzle";
    // The sniper's and the silenced gun's bytes pass on.
    EXPECT_EQ(GUN_hitfxFlags(SHOT_FLAG_SNIPER), kTracer | 0x80u);
    EXPECT_EQ(GUN_hitfxFlags(SHOT_FLAG_SILENCED), kTracer | 0x100u);

    // Sight mode 0: every shot the same.
    clearShots();
    GunInstance* pistol = make("Beretta", -1, 0);
    pistol->Fire(playerShot());
    FIRE_REQUEST extra = playerShot();
    extra.extra = 1;
    pistol->Fire(extra);
    ASSERT_EQ(shots().size(), 2u);
    EXPECT_EQ(shots()[0].flags, kTracer);
    EXPECT_EQ(shots()[1].flags, kTracer);
    EXPECT_FLOAT_EQ(shots()[0].damage, 30.0f);
    EXPECT_EQ(shots()[0].shooter, &player);
    // From the muzzle towards the target point, as far as the gun type reaches.
    EXPECT_NEAR(shots()[0].direction.x, 10.0f / std::sqrt(101.0f), 1e-5f);
    EXPECT_EQ(shots()[0].speed, GUN_BULLET_SPEED);
    EXPECT_FLOAT_EQ(shots()[0].range, 50.0f) << "the Beretta's own range";
    ASSERT_NE(shots()[0].bullet, nullptr) << "the shot carries the gun's bullet type";
    EXPECT_EQ(shots()[0].bullet->id, NAMEID("bullet9mm"));
    EXPECT_FALSE(HITFX_followUpAllowed(shots()[0].bullet, HITFX_FOLLOW_RICOCHET)) << "bullet9mm does not ricochet";

    // An NPC's shot.
    clearShots();
    FIRE_REQUEST npcShot = playerShot();
    FURNITURE* npc = shooter("npc");
    npcShot.shooter = npc;
    GunInstance* npcRifle = make("AK47", -1, 0);
    npcRifle->cooldown = 0.0f;
    EXPECT_EQ(npcRifle->Fire(npcShot), 1);
    EXPECT_EQ(shots().back().flags, kTracer | HITFX_FLAG_ALTERNATE_FLASH) << "a fixed-hands gun";
    EXPECT_EQ(shots().back().shooter, npcShot.shooter);
    EXPECT_FLOAT_EQ(shots().back().range, HITFX_LONGEST_RANGE) << "a range of 0 is refused: as far as any shot can";
    // A shooter standing nowhere fires nothing.
    npc->cell = nullptr;
    npcRifle->cooldown = 0.0f;
    EXPECT_EQ(npcRifle->Fire(npcShot), 0);
}

TEST_F(Guns, AnNpcCannotFireFasterThanTheGun) {
    FIRE_REQUEST shot = playerShot();
    shot.shooter = shooter("npc");
    GunInstance* gun = make("Beretta", -1, 0);
    EXPECT_EQ(gun->Fire(shot), 0);  // a fresh gun starts cooling down
    gun->Update(nullptr, 0.1f, nullptr);
    EXPECT_EQ(gun->Fire(shot), 1);
    EXPECT_EQ(gun->Fire(shot), 0);
    EXPECT_EQ(gun->clip, 14);
    // The player is not held to the cadence here.
    EXPECT_EQ(gun->Fire(playerShot()), 1);
}

TEST_F(Guns, PelletsLoseDamageDownToOneHundred) {
    GunInstance* shotgun = make("mossberg", -1, 0);
    shotgun->Fire(playerShot());
    ASSERT_EQ(shots().size(), 7u);
    EXPECT_FLOAT_EQ(shots()[0].damage, 150.0f);
    EXPECT_EQ(shots()[0].bullet, nullptr);
    EXPECT_TRUE(HITFX_followUpAllowed(shots()[0].bullet, HITFX_FOLLOW_RICOCHET))
        << "a gun without a bullet type may ricochet";
    const float expected[6] = {125.0f, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f};
    const std::vector<HITFX_SHOT> fired = shots();
    for (int p = 0; p < 6; ++p) {
        const HITFX_SHOT& pellet = fired[1 + p];
        EXPECT_FLOAT_EQ(pellet.damage, expected[p]) << p;
        EXPECT_FLOAT_EQ(pellet.range, HITFX_LONGEST_RANGE) << "a range of 500 reaches no further than any shot";
        // No flash and no cartridge of their own, no streak.
        EXPECT_EQ(pellet.flags, HITFX_FLAG_AT_POINT | HITFX_FLAG_NO_FLASH) << p;
        // Scattered about the target (10, 0, 1): up to 0.4 across and 0.15 up or down.
        const float slope = pellet.direction.z / pellet.direction.x;
        EXPECT_GE(slope, 0.85f / 10.4f) << p;
        EXPECT_LE(slope, 1.15f / 9.6f) << p;
        EXPECT_LE(std::abs(pellet.direction.y / pellet.direction.x), 0.4f / 9.6f) << p;
    }
    // An NPC fires one pellet.
    clearShots();
    FIRE_REQUEST npcShot = playerShot();
    npcShot.shooter = shooter("npc");
    npcShot.extra = 1;
    shotgun->cooldown = 0.0f;
    shotgun->Fire(npcShot);
    ASSERT_EQ(shots().size(), 2u);
    EXPECT_EQ(shots()[1].flags, HITFX_FLAG_AT_POINT | HITFX_FLAG_NO_FLASH);
}

TEST_F(Guns, LoudGunsAlertNpcs) {
    NPC_initAi(nullptr, 1);
    make("Beretta", -1, 0)->Fire(playerShot());
    make("silentgun", -1, 0)->Fire(playerShot());
    FURNITURE npc(nullptr, "npc");  // any entity stands for the shooter
    FIRE_REQUEST npcShot = playerShot();
    npcShot.shooter = &npc;
    npcShot.shooterSide = 3;
    GunInstance* npcGun = make("Beretta", -1, 0);
    npcGun->cooldown = 0.0f;
    npcGun->Fire(npcShot);
    // The NPCs hear them from the next step on.
    NPC_stepBoard(0.0f);
    ASSERT_EQ(NPC_stimulusCount(), 2);
    EXPECT_EQ(NPC_stimulus(0)->level, 2);
    EXPECT_EQ(NPC_stimulus(0)->group, 1);
    EXPECT_EQ(NPC_stimulus(1)->group, 3);
}

TEST_F(Guns, AutomaticLoopEndsAfterTheLastShot) {
    GunInstance* rifle = make("AK47", -1, 0);
    WEAPON_setClock(10.0f);
    rifle->Fire(playerShot());
    WEAPON_setClock(10.1f);
    rifle->Fire(playerShot());
    EXPECT_FLOAT_EQ(rifle->loopEnd, 10.1f + GUN_LOOP_TAIL);
    // A gun without fire sounds plays none and starts no loop.
    load("[gun mute]\nsight automatic\nclip_size 5\nclips 1\n");
    GunInstance* mute = make("mute", -1, 0);
    EXPECT_EQ(mute->Fire(playerShot()), 1);
    EXPECT_FLOAT_EQ(mute->loopEnd, 0.0f);
    WEAPON_setClock(0.0f);
}

TEST_F(Guns, NonGunsAndTypelessInstancesDoNothing) {
    WeaponInstance* knife = ARMOURY::CreateWeapon(NAMEID("BKNIFE"), 0, 0);
    EXPECT_EQ(knife->Fire(playerShot()), 0);
    GunInstance orphan(NAMEID("nosuchgun"), -1, 5);
    EXPECT_EQ(orphan.type, nullptr);
    EXPECT_EQ(orphan.Fire(playerShot()), 0);
    orphan.Update(nullptr, 1.0f, nullptr);
    EXPECT_EQ(WEAPON::AddClips(knife, 2), 0);
    EXPECT_TRUE(shots().empty());
}

// A throwable given again (an NPC's extra grenade, a held type added to an inventory) is one more
// of it for each clip.
TEST_F(Guns, ClipsAddedToAThrowableRaiseItsCount) {
    WeaponInstance* grenade = ARMOURY::CreateWeapon(NAMEID("Grenade"), 0, 0);
    ASSERT_NE(grenade, nullptr);
    ASSERT_EQ(grenade->type->kind, WEAPON_KIND_THROWABLE);
    auto* held = static_cast<ThrowableInstance*>(grenade);
    const int32_t before = held->count;
    EXPECT_EQ(WEAPON::AddClips(grenade, 1), 1);
    EXPECT_EQ(held->count, before + 1);
    EXPECT_EQ(WEAPON::AddClips(grenade, 2), 1);
    EXPECT_EQ(held->count, before + 3);
    EXPECT_EQ(WEAPON::AddClips(grenade, 0), 0);
    EXPECT_EQ(held->count, before + 3);
    ARMOURY::DestroyWeapon(grenade);
}

TEST_F(Guns, ProjectileAttachTakesAThrowablesFlight) {
    FURNITURE object(nullptr, "thrown");
    EXPECT_EQ(PROJECTILE::Attach(&object, NAMEID("Beretta"), 0), 0);  // not a throwable
    EXPECT_EQ(PROJECTILE::Attach(&object, NAMEID("nothing"), 0), 0);
    EXPECT_EQ(PROJECTILE::FlightOf(&object), nullptr);

    ASSERT_EQ(PROJECTILE::Attach(&object, NAMEID("Grenade"), 0), 1);
    const PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(&object);
    ASSERT_NE(flight, nullptr);
    EXPECT_FLOAT_EQ(flight->fuse, 3.0f);
    EXPECT_FLOAT_EQ(flight->limit, 6.0f);
    EXPECT_FLOAT_EQ(flight->fireRadius, 2.0f);
    EXPECT_FLOAT_EQ(flight->playerRadius, 4.0f);
    EXPECT_FLOAT_EQ(flight->damage, 90.0f);
    EXPECT_FLOAT_EQ(flight->lifeTimer, 5.0f);
    EXPECT_EQ(flight->ownType, 0u);
    EXPECT_EQ(flight->state, 0);
    // Without a player in the game the fuse stands still.
    object.updateHook(&object, 0.1f);
    EXPECT_FLOAT_EQ(flight->fuse, 3.0f);

    // With no id the object's model names the type, and the object carries it.
    FURNITURE_MODEL model{};
    model.nameId = NAMEID("Pipebomb");
    FURNITURE named(nullptr, "bomb");
    named.model = &model;
    ASSERT_EQ(PROJECTILE::Attach(&named, 0, 0), 1);
    EXPECT_EQ(PROJECTILE::FlightOf(&named)->ownType, 1u);
    named.model = nullptr;
}

}  // namespace

// The armoury: what armoury.ini's sections and keys make, the finders, instance creation
// and the furniture damage unit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/files/environment.h"
#include "base/files/file_layer_fixture.h"
#include "game/weapons/inventory.h"
#include "lib/ini_text_writer.h"
#include "weapons_fixture.h"

namespace {

using Armoury = WeaponsTest;

TEST_F(Armoury, GunKeysFillTheGun) {
    const WeaponTypeGun* gun = type<WeaponTypeGun>("Beretta");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->kind, WEAPON_KIND_GUN);
    EXPECT_FLOAT_EQ(gun->timeBetweenShots, 0.1f);  // 600 rounds a minute
    EXPECT_FLOAT_EQ(gun->damage, 30.0f);
    EXPECT_FLOAT_EQ(gun->range, 50.0f);
    EXPECT_EQ(gun->clipSize, 15);
    EXPECT_EQ(gun->clipCount, 4);
    EXPECT_EQ(gun->shellByShell, 0);
    EXPECT_EQ(gun->weaponClass, 0);
    EXPECT_EQ(gun->fireSoundCount, 2);
    EXPECT_STREQ(gun->fireSounds[1].name, "global_effects::shot2");
    EXPECT_STREQ(gun->emptySound.name, "global_effects::Empty_Click");
    EXPECT_STREQ(gun->modelName, "beretta");
    EXPECT_EQ(gun->bullet, ARMOURY::FindBullet(NAMEID("bullet9mm")));
    EXPECT_EQ(gun->loud, 1);

    const WeaponTypeGun* shotgun = type<WeaponTypeGun>("mossberg");
    ASSERT_NE(shotgun, nullptr);
    EXPECT_EQ(shotgun->shellByShell, 1);
    EXPECT_EQ(shotgun->weaponClass, WEAPON_CLASS_PELLET);
    const WeaponTypeGun* rifle = type<WeaponTypeGun>("AK47");
    EXPECT_EQ(rifle->sightMode, 2);
    EXPECT_EQ(rifle->handMode, WEAPON_HAND_BOTH_FIXED);
    EXPECT_EQ(type<WeaponTypeGun>("silentgun")->loud, 0);
}

TEST_F(Armoury, GunKeyEdgeValues) {
    load(R"([gun odd]
rate_of_fire 0
clip_size 8 something
class nosuchclass
fire_sound a::1 a::2 a::3
fire_sound a::4 a::5
aim free
[gun aimed]
aim steady 12
clip_size -3
clips -2
)");
    const WeaponTypeGun* odd = type<WeaponTypeGun>("odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_FLOAT_EQ(odd->timeBetweenShots, 0.0f);  // no limit rather than a division by zero
    EXPECT_EQ(odd->shellByShell, 0);
    EXPECT_EQ(odd->weaponClass, WEAPON_CLASS_OTHER);
    EXPECT_EQ(odd->fireSoundCount, WEAPON_MAX_FIRE_SOUNDS);
    EXPECT_EQ(odd->aimFlag, 0);
    EXPECT_FLOAT_EQ(odd->aimValue, 30.0f);
    const WeaponTypeGun* aimed = type<WeaponTypeGun>("aimed");
    EXPECT_EQ(aimed->aimFlag, 1);
    EXPECT_FLOAT_EQ(aimed->aimValue, 12.0f);
    // Never below zero: a refused count takes the built-in one.
    EXPECT_EQ(aimed->clipSize, ARMOURY_BUILT_IN_CLIP_SIZE);
    EXPECT_EQ(aimed->clipCount, ARMOURY_BUILT_IN_CLIPS);
}

TEST_F(Armoury, ThrowTypes) {
    const struct {
        const char* name;
        int32_t throwType;
    } cases[] = {{"Grenade", THROW_TYPE_GRENADE}, {"Pipebomb", THROW_TYPE_PIPEBOMB}, {"rock", THROW_TYPE_OTHER}};
    for (const auto& c : cases) {
        const WeaponTypeThrowable* t = type<WeaponTypeThrowable>(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->throwType, c.throwType) << c.name;
        EXPECT_EQ(t->kind, WEAPON_KIND_THROWABLE);
    }
    const WeaponTypeThrowable* grenade = type<WeaponTypeThrowable>("Grenade");
    EXPECT_FLOAT_EQ(grenade->triggerTimer, 3.0f);
    EXPECT_FLOAT_EQ(grenade->strength, 90.0f);
    EXPECT_EQ(grenade->storable, 1);
    EXPECT_FLOAT_EQ(type<WeaponTypeThrowable>("rock")->strength, 1.0f);
}

// A throwable's surface line: particle, a word, the pool and a word, then its sound as the fifth
// value after the key; only a line of exactly eight words adds a second sound, the seventh value.
TEST_F(Armoury, ThrowableSurfaceLinesTakeTheFifthAndSeventhValuesAsSounds) {
    const struct {
        const char* name;
        const char* line;
        int surface;
        const char* first;
        const char* second;
        int32_t count;
    } cases[] = {
        {"six", "effect_solid none x 1 a global_effects::boom", 1, "global_effects::boom", "", 1},
        {"seven", "effect_mud none x 1 a global_effects::boom b", 2, "global_effects::boom", "", 1},
        {"eight", "effect_water none x 1 a global_effects::boom b global_effects::clack", 3, "global_effects::boom",
         "global_effects::clack", 2},
        {"nine", "effect_attach none x 1 a global_effects::boom b global_effects::clack c", 0, "global_effects::boom",
         "", 1},
    };
    for (const auto& c : cases) {
        load(std::string("[missile ") + c.name + "]\n" + c.line + "\n");
        const WeaponTypeThrowable* t = type<WeaponTypeThrowable>(c.name);
        ASSERT_NE(t, nullptr) << c.line;
        const THROW_SURFACE& s = t->surfaces[c.surface];
        EXPECT_STREQ(s.sounds[0].name, c.first) << c.line;
        EXPECT_STREQ(s.sounds[1].name, c.second) << c.line;
        EXPECT_EQ(s.soundCount, c.count) << c.line;
    }
}

TEST_F(Armoury, MeleeWithoutKeysKeepsItsDefaults) {
    const WeaponTypeMelee* knife = type<WeaponTypeMelee>("BKNIFE");
    ASSERT_NE(knife, nullptr);
    EXPECT_FLOAT_EQ(knife->blastFactor, 1.0f);
    EXPECT_FLOAT_EQ(knife->strength, 1.0f);
    EXPECT_FLOAT_EQ(knife->damage, 0.0f);
    EXPECT_TRUE(SOUNDREF_isEmpty(&knife->launchSound));
    EXPECT_TRUE(SOUNDREF_isEmpty(&knife->impactSound));
    EXPECT_EQ(knife->number, 302);
}

TEST_F(Armoury, WeaponNumbersComeFromTheNameTable) {
    const struct {
        const char* name;
        int32_t number;
    } cases[] = {{"Beretta", 154}, {"beretta", 154}, {"Pipebomb", 431}, {"AK47", 285}, {"rock", 6}, {" ", 6}};
    for (const auto& c : cases) EXPECT_EQ(ARMOURY_weaponIdFromName(NAMEHASH_fromString(c.name)), c.number) << c.name;
    EXPECT_EQ(type<WeaponType>("silentgun")->number, WEAPON_NUMBER_UNKNOWN);
}

TEST_F(Armoury, BulletsAndBoxes) {
    const BulletType* buckshot = ARMOURY::FindBullet(NAMEID("buckshot"));
    ASSERT_NE(buckshot, nullptr);
    EXPECT_FLOAT_EQ(buckshot->mass, -2.5f);
    EXPECT_FLOAT_EQ(buckshot->headMultiply, 3.0f);
    EXPECT_EQ(buckshot->ricochet, 1);

    const BoxType* ammo = ARMOURY::FindAmmoBox(NAMEID("ammo_beretta"));
    ASSERT_NE(ammo, nullptr);
    EXPECT_EQ(ammo->weaponId, NAMEID("Beretta"));
    EXPECT_EQ(ammo->amount, 2);
    EXPECT_STREQ(ammo->sample.name, "global_effects::reload");
    const BoxType* dispenser = ARMOURY::FindPickupType(NAMEID("dispenser"));
    ASSERT_NE(dispenser, nullptr);
    EXPECT_EQ(dispenser->kind, BOX_KIND_GAME);
    EXPECT_EQ(dispenser->amount, 2);
    EXPECT_FLOAT_EQ(dispenser->Time(), 1.5f);
    EXPECT_EQ(dispenser->pickupId, NAMEID("ammo_beretta"));
    // Each finder walks its own list only.
    EXPECT_EQ(ARMOURY::FindPickupType(NAMEID("ammo_beretta")), nullptr);
    EXPECT_EQ(ARMOURY::FindType(NAMEID("bullet9mm")), nullptr);

    load("[HealthBox small]\ntype 0\n[HealthBox big]\ntype 3\n");
    EXPECT_NE(ARMOURY::FindHealthBox(NAMEID("small"))->amount, ARMOURY::FindHealthBox(NAMEID("big"))->amount);
}

TEST_F(Armoury, FurnitureUnitIsGlobalFromAnyProjectileSection) {
    EXPECT_FLOAT_EQ(ARMOURY::FurnitureUnit(), ARMOURY_DEFAULT_FURNITURE_UNIT);
    load("[projectile slug]\ndamage 10\nfurniture_unit 500\n");
    EXPECT_FLOAT_EQ(ARMOURY::FurnitureUnit(), 500.0f);
    EXPECT_FLOAT_EQ(ARMOURY::FindBullet(NAMEID("slug"))->damage, 10.0f);
    ARMOURY::Clear();
    EXPECT_FLOAT_EQ(ARMOURY::FurnitureUnit(), ARMOURY_DEFAULT_FURNITURE_UNIT);
}

TEST_F(Armoury, UnknownSectionLinesGoNowhere) {
    // The lines under "[widget]" must not land in the gun above it.
    load("[gun first]\ndamage 5\n[widget thing]\ndamage 99\nclip_size 3\n[gun second]\ndamage 7\n");
    EXPECT_FLOAT_EQ(type<WeaponTypeGun>("first")->damage, 5.0f);
    EXPECT_EQ(type<WeaponTypeGun>("first")->clipSize, 0);
    EXPECT_FLOAT_EQ(type<WeaponTypeGun>("second")->damage, 7.0f);
}

TEST_F(Armoury, LongModelNamesAreRefused) {
    const std::string longName(WEAPON_MODEL_NAME_SIZE, 'm');
    load("[gun longer]\nmodel kept\nmodel " + longName + "\n");
    EXPECT_STREQ(type<WeaponType>("longer")->modelName, "kept");
    load("[gun fits]\nmodel " + longName.substr(1) + "\n");
    EXPECT_EQ(std::string(type<WeaponType>("fits")->modelName), longName.substr(1));
}

TEST_F(Armoury, CreateWeaponByKind) {
    WeaponInstance* gun = ARMOURY::CreateWeapon(NAMEID("Beretta"), -1, 20);
    WeaponInstance* knife = ARMOURY::CreateWeapon(NAMEID("BKNIFE"), 0, 7);
    WeaponInstance* grenade = ARMOURY::CreateWeapon(NAMEID("Grenade"), 3, 0);
    EXPECT_EQ(ARMOURY::CreateWeapon(NAMEID("nosuchweapon"), -1, 0), nullptr);
    ASSERT_NE(WEAPON::AsGun(gun), nullptr);
    EXPECT_EQ(WEAPON::AsGun(gun)->clip, 15);
    EXPECT_EQ(WEAPON::AsGun(gun)->reserve, 20);
    ASSERT_NE(dynamic_cast<MeleeInstance*>(knife), nullptr);
    EXPECT_EQ(dynamic_cast<MeleeInstance*>(knife)->value, 7);
    auto* thrown = dynamic_cast<ThrowableInstance*>(grenade);
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(thrown->count, 3);
    EXPECT_EQ(thrown->valid, 1u);  // the type is storable
    EXPECT_EQ(thrown->throwType, THROW_TYPE_GRENADE);
    EXPECT_EQ(ARMOURY::InstanceCount(), 3);
    ARMOURY::DestroyWeapon(knife);
    EXPECT_EQ(ARMOURY::InstanceCount(), 2);
    ARMOURY::Clear();
    EXPECT_EQ(ARMOURY::InstanceCount(), 0);
    EXPECT_EQ(ARMOURY::FindType(NAMEID("Beretta")), nullptr);
}

// A gun without a crosshair size draws its crosshair at no size at all: every gun of the sample
// armoury whose crosshair is drawn (all but the sniper rifle, which has its scope) gives one, the
// yard's mounted gun among them.
TEST_F(Armoury, EverySampleGunWhoseCrosshairIsDrawnGivesItASize) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/armoury.ini");
    const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(sample.empty());
    ARMOURY::Shutdown();
    load(sample);
    int guns = 0;
    for (const WeaponType* type = ARMOURY::FirstType(); type != nullptr; type = type->next) {
        if (type->kind != WEAPON_KIND_GUN || type->id == NAMEID("sniper")) continue;
        ++guns;
        EXPECT_GT(type->crosshairSize[0], 0.0f) << type->name;
        EXPECT_GE(type->crosshairSize[1], 0.0f) << type->name;
    }
    EXPECT_GE(guns, 2);
    ASSERT_NE(ARMOURY::FindType(NAMEID("Maxim")), nullptr);
}

}  // namespace

namespace {

// A gun's range and cover zoom as the file gives them: a range past the longest shot is held to
// it, one that is not a single number is refused; a cover zoom that is not four numbers ending in
// a field of view the camera can draw with is refused. Each says so naming the file, the line, the
// gun and the key.
TEST_F(Armoury, RangeAndCoverZoomTakeOnlyWhatAShotAndTheCameraCanUse) {
    struct Case {
        const char* line;
        float range;       // what the gun's range becomes (0: none given)
        float coverFov;    // what the cover zoom's field of view becomes (0: none given)
        const char* said;  // the message's text after the file, line and gun; empty for none
    };
    const std::string zoomRule =
        " is refused: it takes an offset X Y Z and a field of view above 0 and below 180 degrees";
    const Case cases[] = {
        {"range 150", 150.0f, 0.0f, ""},
        {"range 200", 200.0f, 0.0f, ""},
        {"range 250", 200.0f, 0.0f, "range 250 is past the farthest a shot reaches; it reaches 200"},
        {"range 1e20", 200.0f, 0.0f, "range 1e20 is past the farthest a shot reaches; it reaches 200"},
        {"range inf", 0.0f, 0.0f, "range inf is not one number; the line is refused"},
        {"range nan", 0.0f, 0.0f, "range nan is not one number; the line is refused"},
        {"range far", 0.0f, 0.0f, "range far is not one number; the line is refused"},
        {"range", 0.0f, 0.0f, "range (no value) is not one number; the line is refused"},
        {"range 50 60", 0.0f, 0.0f, "range 50 60 is not one number; the line is refused"},
        // A finite double that no float holds would reach the gun as infinity.
        {"range 1e39", 0.0f, 0.0f, "range 1e39 is not one number; the line is refused"},
        {"range 0", 0.0f, 0.0f, "a range of 0 reaches nothing; its shots reach as far as any shot can"},
        {"cover_zoom 0.1 -0.2 0.3 40", 0.0f, 40.0f, ""},
        {"cover_zoom 0.1 0.2 0.3 0", 0.0f, 0.0f, "cover_zoom 0.1 0.2 0.3 0"},
        {"cover_zoom 0.1 0.2 0.3 500", 0.0f, 0.0f, "cover_zoom 0.1 0.2 0.3 500"},
        {"cover_zoom 0.1 0.2 0.3 180", 0.0f, 0.0f, "cover_zoom 0.1 0.2 0.3 180"},
        {"cover_zoom 0.1 0.2 0.3 nan", 0.0f, 0.0f, "cover_zoom 0.1 0.2 0.3 nan"},
        {"cover_zoom near 0.2 0.3 40", 0.0f, 0.0f, "cover_zoom near 0.2 0.3 40"},
        {"cover_zoom 0.1 1e400 0.3 40", 0.0f, 0.0f, "cover_zoom 0.1 1e400 0.3 40"},
        {"cover_zoom 1e39 0 0 40", 0.0f, 0.0f, "cover_zoom 1e39 0 0 40"},
        {"cover_zoom 0 0 0 -1e39", 0.0f, 0.0f, "cover_zoom 0 0 0 -1e39"},
        {"cover_zoom 0.5 40", 0.0f, 0.0f, "cover_zoom 0.5 40"},
        {"cover_zoom 0.1 0.2 0.3 40 50", 0.0f, 0.0f, "cover_zoom 0.1 0.2 0.3 40 50"},
        {"cover_zoom", 0.0f, 0.0f, "cover_zoom (no value)"},
    };
    for (const Case& c : cases) {
        ARMOURY::Shutdown();
        testing::internal::CaptureStderr();
        load(std::string("[gun g]\n") + c.line + "\n");
        const std::string said = testing::internal::GetCapturedStderr();
        const WeaponTypeGun* gun = type<WeaponTypeGun>("g");
        ASSERT_NE(gun, nullptr) << c.line;
        EXPECT_FLOAT_EQ(gun->range, c.range) << c.line;
        EXPECT_FLOAT_EQ(gun->coverZoom[3], c.coverFov) << c.line;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(gun->coverZoom[i])) << c.line;
        std::string expected = c.said;
        if (expected.rfind("cover_zoom", 0) == 0) expected += zoomRule;
        if (expected.empty()) {
            EXPECT_EQ(said, "") << c.line;
        } else {
            EXPECT_EQ(said, "ARMOURY > armoury.ini line 2, g: " + expected + "\n") << c.line;
        }
    }
}

// A gun's other numbers as the file gives them: a zoom, muzzle, crosshair size, damage or reload
// time that is no number, or past what the camera, the model, the screen or a fight can use, is
// refused naming the file, the line, the gun and the key, and the gun keeps what it had.
TEST_F(Armoury, AGunsOtherNumbersTakeOnlyWhatTheGameCanUse) {
    struct Case {
        const char* line;
        const char* takes;  // the message's rule after "it takes "; empty when taken
    };
    const std::string zoomRule =
        "an offset X Y Z, a field of view above 0 and below 180 degrees and an optional last number";
    const std::string muzzleRule = "a whole index of 0 to 255 and an offset X Y Z within 1000";
    const std::string sizeRule = "a width and a height of 1 to 640 pixels of the virtual screen";
    const Case cases[] = {
        {"zoom 0 0 0 40", ""},
        {"zoom 0.1 0.2 0.3 40 2", ""},
        {"zoom 1e39 0 0 40", zoomRule.c_str()},
        {"zoom far 0 0 40", zoomRule.c_str()},
        {"zoom 0 0 0 0", zoomRule.c_str()},
        {"zoom 0 0 0 nan", zoomRule.c_str()},
        {"zoom 0 0 0", zoomRule.c_str()},
        {"muzzle 0 0 0.7 0.06", ""},
        {"muzzle nan 0 1e39 0.05", muzzleRule.c_str()},
        {"muzzle -1 0 0.7 0.06", muzzleRule.c_str()},
        {"muzzle 1.5 0 0.7 0.06", muzzleRule.c_str()},
        {"muzzle 0 0 5000 0.06", muzzleRule.c_str()},
        {"crosshair_size 24 16", ""},
        {"crosshair_size 1e10 -8", sizeRule.c_str()},
        {"crosshair_size 24", sizeRule.c_str()},
        {"damage 45", ""},
        {"damage 1e10", "one amount of 0 to 100000"},
        {"damage -5", "one amount of 0 to 100000"},
        {"damage lots", "one amount of 0 to 100000"},
        {"reload_time 45", ""},
        {"reload_time -45", "one time of 0 to 18000 frames"},
        {"reload_time nan", "one time of 0 to 18000 frames"},
        {"clip_size 30", ""},
        {"clip_size 6 shells", ""},
        {"clip_size 10000", ""},
        {"clip_size 99999999999", "a whole clip size of 0 to 10000"},
        {"clip_size 1000000000", "a whole clip size of 0 to 10000"},
        {"clip_size 10001", "a whole clip size of 0 to 10000"},
        {"clip_size abc", "a whole clip size of 0 to 10000"},
        {"clip_size 7.5", "a whole clip size of 0 to 10000"},
        {"clip_size -1", "a whole clip size of 0 to 10000"},
        {"clip_size", "a whole clip size of 0 to 10000"},
        {"clips 6", ""},
        {"clips -6", "a whole number of clips of 0 to 1000"},
        {"clips 1001", "a whole number of clips of 0 to 1000"},
        {"clips lots", "a whole number of clips of 0 to 1000"},
        {"clips nan", "a whole number of clips of 0 to 1000"},
    };
    for (const Case& c : cases) {
        ARMOURY::Shutdown();
        testing::internal::CaptureStderr();
        load(std::string("[gun g]\n") + c.line + "\n");
        const std::string said = testing::internal::GetCapturedStderr();
        const WeaponTypeGun* gun = type<WeaponTypeGun>("g");
        ASSERT_NE(gun, nullptr) << c.line;
        if (c.takes[0] == '\0') {
            EXPECT_EQ(said, "") << c.line;
            continue;
        }
        const std::string line(c.line);
        const size_t space = line.find(' ');
        const std::string values = space == std::string::npos ? "(no value)" : line.substr(space + 1);
        // A refused count takes the built-in one: a gun left at 0 would never fire.
        const bool clipSizeLine = line.rfind("clip_size", 0) == 0;
        const bool clipsLine = line.rfind("clips", 0) == 0;
        const std::string kept = clipSizeLine ? "; the gun takes the built-in clip size of 10"
                                 : clipsLine  ? "; the gun takes the built-in number of clips of 3"
                                              : "";
        EXPECT_EQ(said, "ARMOURY > armoury.ini line 2, g: " + line.substr(0, space) + " " + values +
                            " is refused: it takes " + c.takes + kept + "\n")
            << c.line;
        const WeaponTypeGun fresh("fresh");
        EXPECT_EQ(gun->clipSize, clipSizeLine ? ARMOURY_BUILT_IN_CLIP_SIZE : fresh.clipSize) << c.line;
        EXPECT_EQ(gun->clipCount, clipsLine ? ARMOURY_BUILT_IN_CLIPS : fresh.clipCount) << c.line;
        EXPECT_EQ(gun->shellByShell, fresh.shellByShell) << c.line;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gun->zoom[i], fresh.zoom[i]) << c.line;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gun->muzzle[i], fresh.muzzle[i]) << c.line;
        EXPECT_EQ(gun->muzzleIndex, fresh.muzzleIndex) << c.line;
        EXPECT_EQ(gun->crosshairSize[0], fresh.crosshairSize[0]) << c.line;
        EXPECT_EQ(gun->crosshairSize[1], fresh.crosshairSize[1]) << c.line;
        EXPECT_EQ(gun->damage, fresh.damage) << c.line;
        EXPECT_EQ(gun->reloadTime, fresh.reloadTime) << c.line;
    }
}

// A refused clip_size or clips after one the section gave keeps the earlier line's value, and
// says so: only a gun without any takes the built-in count.
TEST_F(Armoury, ARefusedCountKeepsTheEarlierLinesValue) {
    testing::internal::CaptureStderr();
    load("[gun g]\nclip_size 15\nclips 6\nclip_size 99999999999\nclips abc\n");
    const std::string said = testing::internal::GetCapturedStderr();
    const WeaponTypeGun* gun = type<WeaponTypeGun>("g");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->clipSize, 15);
    EXPECT_EQ(gun->clipCount, 6);
    EXPECT_EQ(said,
              "ARMOURY > armoury.ini line 4, g: clip_size 99999999999 is refused: it takes a whole clip size of 0 to "
              "10000; the gun keeps the earlier line's clip size of 15\n"
              "ARMOURY > armoury.ini line 5, g: clips abc is refused: it takes a whole number of clips of 0 to 1000; "
              "the gun keeps the earlier line's number of clips of 6\n");
}

// A sound word without both halves of bank::effect names no sound: kept, one of a gun's fire
// sounds would be a silent shot. It is refused naming the file, line, owner and key; the other
// words of the line stay, and a single sound keeps what it had.
TEST_F(Armoury, ASoundWordWithoutABankAndAnEffectIsRefusedNamingTheLine) {
    struct Case {
        const char* line;
        const char* said;  // after "ARMOURY > armoury.ini line 3, g: "; empty for nothing
        std::vector<std::string> fire;
        const char* empty;
    };
    const Case cases[] = {
        {"fire_sound weapons::bang weapons::boom", "", {"weapons::bang", "weapons::boom"}, "weapons::click"},
        {"fire_sound PISTOL", "fire_sound PISTOL is refused: a sound is written bank::effect", {}, "weapons::click"},
        {"fire_sound weapons::bang :: weapons::boom",
         "fire_sound :: is refused: a sound is written bank::effect",
         {"weapons::bang", "weapons::boom"},
         "weapons::click"},
        {"fire_sound weapons::",
         "fire_sound weapons:: is refused: a sound is written bank::effect",
         {},
         "weapons::click"},
        {"empty_sound ::click",
         "empty_sound ::click is refused: a sound is written bank::effect",
         {},
         "weapons::click"},
        {"fire_sound a::1 a::2 a::3 a::4 a::5",
         "fire_sound a::5 is refused: a gun has at most 4 fire sounds",
         {"a::1", "a::2", "a::3", "a::4"},
         "weapons::click"},
    };
    for (const Case& c : cases) {
        ARMOURY::Shutdown();
        testing::internal::CaptureStderr();
        load(std::string("[gun g]\nempty_sound weapons::click\n") + c.line + "\n");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said,
                  c.said[0] == '\0' ? std::string() : "ARMOURY > armoury.ini line 3, g: " + std::string(c.said) + "\n")
            << c.line;
        const WeaponTypeGun* gun = type<WeaponTypeGun>("g");
        ASSERT_NE(gun, nullptr) << c.line;
        ASSERT_EQ(gun->fireSoundCount, static_cast<int32_t>(c.fire.size())) << c.line;
        for (size_t i = 0; i < c.fire.size(); ++i) EXPECT_EQ(gun->fireSounds[i].name, c.fire[i]) << c.line;
        EXPECT_STREQ(gun->emptySound.name, c.empty) << c.line;
    }
}

// The armoury's messages name the file where it was looked for, its macros expanded: a reader of
// "$(INIS)/armoury.ini" would not know which file the game read.
TEST_F(Armoury, ItsMessagesNameTheFileReadNotTheMacro) {
    ARMOURY::Shutdown();
    const bool wasOpen = ENV_isOpen() != 0;
    if (!wasOpen) ENV_open();
    const std::string had = ENV_getValue("INIS") != nullptr ? ENV_getValue("INIS") : "";
    ASSERT_EQ(ENV_setValue("INIS", "nowhere/inis"), ENV_DONE);
    testing::internal::CaptureStderr();
    ARMOURY::Init();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string path = ARMOURY::FilePath();
    if (had.empty()) {
        ENV_removeValue("INIS");
    } else {
        ENV_setValue("INIS", had.c_str());
    }
    if (!wasOpen) ENV_close();
    EXPECT_EQ(path, "nowhere/inis/armoury.ini");
    EXPECT_EQ(path.find("$("), std::string::npos) << path;
    EXPECT_NE(path.find("nowhere"), std::string::npos) << path;
    EXPECT_EQ(path.rfind("armoury.ini"), path.size() - 11) << path;
    EXPECT_EQ(said, "ARMOURY > " + path + " was not found: the armoury is empty\n");
    ARMOURY::LoadText("", 0, "cut.ini");
    EXPECT_STREQ(ARMOURY::FilePath(), "cut.ini");
}

// A weapon section given twice: the second head and its lines are refused with a message naming
// the file and the section, so one id keeps one record; and a gun whose counts already pass its
// type's capacity takes no more clips rather than losing rounds below zero.
TEST_F(Armoury, ASectionGivenTwiceIsRefusedWithItsLines) {
    const struct {
        const char* kind;
        const char* secondLine;
    } cases[] = {{"gun", "clip_size 3"}, {"melee", "damage 9"}, {"missile", "damage 9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ARMOURY::Shutdown();
        tools::IniTextWriter ini;
        // A head of a kind and a name is two words, which a quoted section name would not be.
        ini.raw("[" + std::string(c.kind) + " twice]");
        ini.line("clip_size", {"8"});
        ini.raw("[" + std::string(c.kind) + " twice]");
        ini.raw(c.secondLine);
        testing::internal::CaptureStderr();
        ARMOURY::LoadText(ini.text().data(), ini.text().size(), "$(INIS)/armoury.ini");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(
            said.find("$(INIS)/armoury.ini line 3: the section [" + std::string(c.kind) + " twice] is given twice"),
            std::string::npos)
            << said;
        int records = 0;
        for (WeaponType* t = ARMOURY::FirstType(); t != nullptr; t = t->next) ++records;
        EXPECT_EQ(records, 1);
    }
    ARMOURY::Shutdown();
    load("[gun g]\nclip_size 8\n[gun g]\n");
    ASSERT_EQ(type<WeaponTypeGun>("g")->clipSize, 8);
    // Clip size 8 and no clip count: a capacity of 0, which the first gun already passes.
    INVENTORY inventory;
    for (int add = 0; add < 3; ++add) inventory.AddWeapon(-1, NAMEID("g"), 2, 0, nullptr);
    const GunInstance* held = WEAPON::AsGun(inventory.GetSlot(0));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->clip, 8);
    EXPECT_EQ(held->reserve, 8);
    EXPECT_EQ(inventory.GetSlot(1), nullptr);
    inventory.Clear();
}

// armoury.ini read where the game reads it, from the data tree or from inside KVT.MFS: its lines
// name the file as the data tree names it, as every other reader's do, with the line of each
// refusal; a file that is there but holds nothing is not said to be missing.
class ArmouryFile : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        ARMOURY::Shutdown();
        ASSERT_EQ(ENV_setValue("INIS", "global/inis"), ENV_DONE);
    }
    void TearDown() override {
        ARMOURY::Shutdown();
        FileLayerTest::TearDown();
    }
    static std::string init() {
        testing::internal::CaptureStderr();
        ARMOURY::Init();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(ArmouryFile, ItsLinesNameTheFileAsTheDataTreeDoesWhereverItIsRead) {
    const std::string text = "[gun g]\nclip_size abc\n[gun g]\nclips 3\n";
    const std::string expected =
        "ARMOURY > global/inis/armoury.ini line 2, g: clip_size abc is refused: it takes a whole clip size of 0 to "
        "10000; the gun takes the built-in clip size of 10\n"
        "ARMOURY > global/inis/armoury.ini line 3: the section [gun g] is given twice; the second and its lines are "
        "refused\n";
    for (const bool archived : {false, true}) {
        SCOPED_TRACE(archived ? "inside KVT.MFS" : "in the data tree");
        ARMOURY::Shutdown();
        MFS_ARCHIVE* archive = nullptr;
        if (archived) {
            archive = mount("KVT.MFS", {{"global/inis/armoury.ini", bytesOf(text)}});
            ASSERT_NE(archive, nullptr);
        } else {
            writeHostFile("global/inis/armoury.ini", text);
        }
        const std::string said = init();
        EXPECT_EQ(said.substr(0, expected.size()), expected) << said;
        const auto* gun = dynamic_cast<const WeaponTypeGun*>(ARMOURY::FindType(NAMEID("g")));
        ASSERT_NE(gun, nullptr);
        EXPECT_EQ(gun->clipSize, ARMOURY_BUILT_IN_CLIP_SIZE);
        EXPECT_EQ(gun->clipCount, 0);
        if (archive != nullptr) MFS_close(archive);
    }
}

TEST_F(ArmouryFile, AFileThatHoldsNothingIsNotSaidToBeMissing) {
    EXPECT_EQ(init(), "ARMOURY > global/inis/armoury.ini was not found: the armoury is empty\n");
    ARMOURY::Shutdown();
    writeHostFile("global/inis/armoury.ini", "");
    EXPECT_EQ(init(), "ARMOURY > global/inis/armoury.ini holds nothing: the armoury is empty\n");
    EXPECT_EQ(ARMOURY::FirstType(), nullptr);
}

}  // namespace

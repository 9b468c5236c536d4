#!/usr/bin/env bash
# Builds the sample data tree from the text sources under data/ with the
# project's own tools: scripts/build-data.sh <vantrel-tool> <out-folder>
#
# The tree the game runs on:
#   settings.ini  loose on disk, so a player can edit it
#   DUVU.MFS      pictures: the loading screen, the engine's default texture, font grids
#   KVT.MFS       text: the INI files start-up reads (global/inis, chars/global), a walk cycle
#                 (chars/anims/walk.ani), the animation database (chars/ANIM_DB_GLOBAL.ENT/.DAT)
#                 with the morph maps (chars/morph_maps.ini), and the sample car and helicopter
#                 models with their textures and car files (cars/)
#   global/vertex shaders skinning.mfs, global/vertex shaders projrcvr.mfs
#                 the modifiers' vertex shaders, each under "vertex shaders" in its archive;
#                 their pixel shaders are in DUVU.MFS under "global/pixel shaders"
#   places/sample/s01  a level of five cells in three sections, loose on disk, with its audio.ini;
#                 the same level as places/cemetery/m01 (the front end's background),
#                 places/gas/m02 (the level table's first row) and places/vietnam/m19 (its
#                 second, which the first's end starts)
#   places/sample/s02  the same level with a walker who pushes the hall's door open
#   AUDIO/        the sound banks the game audio loads at start-up (GLOBAL_EFFECTS: every
#                 effect the game and the data name: shots, reloads, pickups, impacts, footsteps,
#                 blows, grunts, the door; STREAMS: the car's engine loops, the wind and the
#                 yard's and the store's ambiences;
#                 MUSICBANK: the slow-motion sounds; MISC_26: the splash into water; SPEECH:
#                 the sample level's voice-over), tones
#                 and noise, loose on disk
# "DUVU.MFS" is mounted first, so a file in both archives comes from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ]; then
  echo "usage: $0 <vantrel-tool> <out-folder>" >&2
  exit 2
fi
tool=$1
out=$2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pictures=$stage/pictures
texts=$stage/texts
mkdir -p "$pictures/global/LM" "$texts"

# --- Pictures ----------------------------------------------------------------
"$tool" loading-screen "$pictures"
# What a texture that cannot be found is drawn as ("$(LM)/default").
"$tool" texture "$pictures/global/LM/default.wim" a8r8g8b8 64 64 1 colour=FFFF00FF >/dev/null

# The HUD's crosshair: four translucent white arms about a clear middle, which leaves what it
# points at in sight. Its two spread parts: translucent checkered squares. The menus' mouse
# pointer, drawn centred on the mouse: a white dot ringed in black (a checker is what a missing
# picture looks like).
mkdir -p "$pictures/ui/textures"
"$tool" texture "$pictures/ui/textures/HUD_tga1.wim" a8r8g8b8 16 16 1 cross colour=C0FFFFFF >/dev/null
for name in HUD_tgxx HUD_tgyy; do
  "$tool" texture "$pictures/ui/textures/$name.wim" a8r8g8b8 16 16 1 colour=C0FFFFFF >/dev/null
done
"$tool" texture "$pictures/ui/textures/HUD_tg00.wim" a8r8g8b8 16 16 1 pointer colour=FFFFFFFF >/dev/null
# The cover marker laid on a wall the player can take cover at: white, the game tints it orange.
# A round spot thinning to its rim: a plain square, see-through on the bricks, read as a pane
# hanging in the air beside him rather than a mark on the wall.
"$tool" texture "$pictures/ui/textures/hud_tgj1.wim" a8r8g8b8 16 16 1 blot colour=FFFFFFFF >/dev/null

# The UI's pages: the front end's "UI\ui.INI" (the splash page "Orbelle", "Main", "LevelSelect",
# the profile and option pages) and the
# in-game "UI\ui_InGame.ini" ("HUD", "PAUSE"), a layout file per page, and their placeholder
# pictures: solid squares (one checker block each) in the colours the pages show; the health
# and slow-motion bars' are white, the HUD colours them.
"$tool" ui-pages "$texts/ui" >/dev/null
# The profile page's slot picture for a level without its own ("profile_m00_00").
# The first legal page's two pictures in English (the layout's), and the two of each other
# language, which the splash loads in their place: one colour each, the first a reddish and the
# second a greenish grey, a language's shade lighter than the one before.
legal="leg1:FF602030 leg2:FF306020"
for shade in fr:70 de:80 it:90 sp:A0 ru:B0; do
  language=${shade%%:*}
  shade=${shade#*:}
  legal="$legal legal_${language}01:FF${shade}2030 legal_${language}02:FF30${shade}20"
done
# A profile slot's picture names its saved level and start point: the first level's start (its
# first room's brick) and its yard checkpoint (the yard's grey mist); any other saved game shows
# the general picture.
for picture in logo:FFE08020 health:FFFFFFFF killrack:FFFFFFFF healthnpc:FF20B020 profile_m00_00:FF8040C0 \
               profile_m02_01:FFC8A878 profile_m02_02:FF708898 $legal; do
  "$tool" texture "$pictures/ui/textures/${picture%%:*}.wim" a8r8g8b8 4 4 1 "colour=${picture#*:}" >/dev/null
done

# The decal textures the game names (blood, dust, scorch and bullet holes): small squares, red
# for blood and dark grey for the others (one checker block each: one colour); the blood's
# spatter and pool are round blots, so that a splash on a wall does not read as a red square
# hanging in the air.
mkdir -p "$pictures/effects/textures"
for name in $("$tool" particles --decal-textures); do
  case "$name" in
    decal_spt*|decal_poo*) "$tool" texture "$pictures/effects/textures/$name.wim" a8r8g8b8 16 16 1 blot colour=E0900000 >/dev/null ;;
    *) "$tool" texture "$pictures/effects/textures/$name.wim" a8r8g8b8 4 4 1 colour=C0303030 >/dev/null ;;
  esac
done
# The smoke's puff (effects/smoke.pea): a soft white blot the particles' colour tints.
"$tool" texture "$pictures/effects/textures/smoke_puff.wim" a8r8g8b8 32 32 1 blot colour=FFFFFFFF >/dev/null
# A flying bullet's streak (warm) and the tracer trail behind it (faint white).
"$tool" texture "$pictures/effects/textures/gunfire_tral.wim" a8r8g8b8 4 4 1 colour=FFFFE8B0 >/dev/null
"$tool" texture "$pictures/effects/textures/trail4.wim" a8r8g8b8 4 4 1 colour=60FFFFFF >/dev/null

# The sample sky's colour (one checker block: one colour), and the dust the yard's screen fog
# drifts before the eye: a soft round mote, clear at its rim (a flat square of colour drifted over
# the whole yard as pale panes, in front of player1 too).
mkdir -p "$pictures/skies"
"$tool" texture "$pictures/skies/sample_sky.wim" a8r8g8b8 4 4 1 colour=FF4A78B4 >/dev/null
"$tool" texture "$pictures/skies/dust.wim" a8r8g8b8 32 32 1 blot colour=90D8D0C0 >/dev/null

# The font grid "$(LM)/arial" of the engine's text windows (an image file, so the engine keeps
# it uncompressed), and the UI font "UI/FONTS/impact" in its six language files, rendered from
# a Debian TrueType font (fonts-dejavu-core).
mkdir -p "$pictures/ui/fonts"
"$tool" font-grid "$pictures/global/LM/arial.tga" >/dev/null
"$tool" font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$pictures/ui/fonts/impact" >/dev/null

# --- Shaders -----------------------------------------------------------------
shaders=$stage/shaders
"$tool" shaders "$root/data/shaders" "$shaders/vertex" "$shaders/pixel" >/dev/null
mkdir -p "$stage/skinning/vertex shaders" "$stage/projrcvr/vertex shaders" "$pictures/global/pixel shaders"
find "$shaders/vertex" -name '_SKINNING_*' -exec mv -t "$stage/skinning/vertex shaders" {} +
find "$shaders/vertex" -name '_projrcvr*' -exec mv -t "$stage/projrcvr/vertex shaders" {} +
cp -r "$shaders/pixel/." "$pictures/global/pixel shaders/"

# --- Texts -------------------------------------------------------------------
for folder in global/inis chars/global; do
  mkdir -p "$texts/$folder"
  cp "$root/data/$folder"/*.ini "$texts/$folder/"
done

# The UI's string tables under "$(TEXT)" (UI/TEXT): the 14 databases and the keyboard table,
# in English and French; the other four languages read the English text under their own names.
mkdir -p "$texts/ui/text"
for language in English French; do
  "$tool" tdb "$root/data/ui/text/$language.txt" "$texts/ui/text" "$language"
done
for language in German Italian Spanish Russian; do
  for table in "$texts/ui/text/"*_English.tdb; do
    name=$(basename "$table" _English.tdb)
    cp "$table" "$texts/ui/text/${name}_$language.tdb"
  done
done

# A generated walk cycle of a 20-bone skeleton, looping with root motion, for the characters.
mkdir -p "$texts/chars/anims"
"$tool" ani --walk-cycle "$texts/chars/anims/walk.ani"

# The sample character: a skinned body, heads and hands, their texture, the rest pose the body
# is modelled in (chars/anims/rest.ani), and the global chars.ini naming them
# (places/global/chars.ini) with the rest pose as the bind pose.
"$tool" char-model "$texts"

# The global animation database and the morph maps of the upper-body layer.
"$tool" anim-db "$root/data/chars/anim_db_global.txt" "$texts/chars/ANIM_DB_GLOBAL"
cp "$root/data/chars/morph_maps.ini" "$texts/chars/"

# The sample car and helicopter: engine database, collision primitives with seats, car file.
mkdir -p "$texts/cars"
"$tool" car-model car "$texts/cars" cars
"$tool" car-model helicopter "$texts/cars" cars

# --- Sounds ------------------------------------------------------------------
# 22050 Hz mono, every sound a tone or a noise of its own, so that a recording of a run tells
# them apart. The tones a run test listens for divide a window of 4800 samples of the 44100 Hz
# recording into whole periods: the door at 367.5 Hz, every crate impact at 1102.5 Hz, the pistol
# at 918.75 Hz, an ammunition box taken at 735 Hz, a clip pushed home at 459.375 Hz and a
# grenade's blast at 137.8 Hz, a punch at 1378.125 Hz and a head blow at 2205 Hz; the yard's ambience is a tone at 551.25 Hz, the store's at
# 183.75 Hz (whole periods in each loop), the engine loops and the wind are noise.
# GLOBAL_EFFECTS holds every sound the game, the armoury, the collision materials and the level
# name in it, in the case they are looked up in: the guns' shots, empty clicks and reloads, the
# boxes, the throws, the grenade's knocks and blast, the blows, the grunts and deaths, the
# bullets' impacts and the footsteps per material, and the interface's clicks. Shots, blasts and
# blows keep their full volume within 10 m (a blow lands on player1, whom the camera follows a
# few metres back, and must be heard as plainly as the shots around it), a door within 6 m, the
# rest within 3 m, and each falls off with the square beyond.
audio=$stage/audio
mkdir -p "$audio"
r=22050
global_effects=(
  --min-distance 10
  tone:PISTOL:$r:1:4410:16000:24 noise:SHOTGUN:$r:1:6615:16000:21 tone:SNIPER:$r:1:6615:16000:36
  tone:GRENADE_EXPLODE:$r:1:22050:20000:160 noise:MOLOTOV_SMASH:$r:1:11025:16000:33
  tone:PUNCH:$r:1:4410:16000:16 noise:STAMP:$r:1:4410:16000:72 tone:HEADBUTT:$r:1:4410:16000:10
  --loop noise:RIFLE_LOOP:$r:1:2205:12000:22 --once
  --min-distance 6 tone:DOOROPEN:$r:1:13230:16000:60
  --min-distance 3
  tone:EMPTY_CLICK:$r:1:1102:10000:16 tone:CLIP_IN:$r:1:6615:12000:48 tone:SHELL:$r:1:3308:12000:64
  tone:GUN_READY:$r:1:2205:10000:56 tone:MOSSBERG_RELOAD:$r:1:4410:12000:72 tone:RELOAD:$r:1:8820:12000:30
  noise:SWISH:$r:1:4410:6000:31 noise:STAB:$r:1:2205:10000:32 tone:THROW_SLOW:$r:1:6615:10000:75
  tone:GRENADE_BOUNCE:$r:1:2205:10000:32
  tone:IMPACT_WOOD1:$r:1:5512:12000:20 tone:IMPACT_WOOD2:$r:1:6615:12000:20 tone:IMPACT_WOOD3:$r:1:4410:12000:20
  noise:IMPACT_STONE1:$r:1:2205:8000:41 noise:IMPACT_STONE2:$r:1:2205:8000:42 noise:IMPACT_STONE3:$r:1:2205:8000:43
  tone:IMPACT_METAL1:$r:1:2205:8000:12 tone:IMPACT_METAL2:$r:1:2205:8000:13 tone:IMPACT_METAL3:$r:1:2205:8000:14
  tone:IMPACT_GLASS1:$r:1:2205:8000:9 tone:IMPACT_GLASS2:$r:1:2205:8000:10 tone:IMPACT_CHAINLINK1:$r:1:2205:8000:11
  noise:IMPACT_WATER1:$r:1:2205:8000:44 noise:IMPACT_WATER2:$r:1:2205:8000:45
  noise:IMPACT_MOVING1:$r:1:2205:8000:46 noise:IMPACT_MOVING2:$r:1:2205:8000:47 noise:IMPACT_MOVING3:$r:1:2205:8000:48
  noise:STEP_STONE:$r:1:1764:5000:51 noise:STEP_WOOD:$r:1:1764:5000:52 noise:STEP_METAL:$r:1:1764:5000:53
  noise:STEP_GLASS:$r:1:1764:5000:54 noise:STEP_WATER:$r:1:1764:5000:55 noise:STEP_MOVING:$r:1:1764:5000:56
  noise:BULLETHITFLESH:$r:1:3308:10000:61 noise:BULLETHITFLESH2:$r:1:3308:10000:62
  noise:BULLETHITFLESH3:$r:1:3308:10000:63
  tone:QUICK_DEATH1:$r:1:13230:12000:110 tone:QUICK_DEATH2:$r:1:13230:12000:115
  tone:QUICK_DEATH3:$r:1:13230:12000:125 tone:QUICK_DEATH4:$r:1:13230:12000:130 tone:FEM_DEATH:$r:1:13230:12000:70
  noise:COUGH1:$r:1:6615:8000:64 noise:COUGH2:$r:1:6615:8000:65 noise:COUGH1_F:$r:1:6615:8000:66
  noise:COUGH2_F:$r:1:6615:8000:67 noise:BODYFALL:$r:1:4410:14000:68 noise:FIRECRACKLE:$r:1:22050:6000:69
  tone:M1_VOCAL_ATTACK:$r:1:8820:12000:135 tone:M1_VOCAL_GUTS:$r:1:8820:12000:140
  tone:M2_VOCAL_GUTS:$r:1:8820:12000:145 tone:FATAL:$r:1:22050:12000:175
  tone:RICOCHET1:$r:1:3308:8000:7 noise:SPLATTER:$r:1:2205:6000:74 noise:SPLATTER2:$r:1:2205:6000:75
  tone:GREN_FLOOR:$r:1:1102:8000:18 tone:BULLETHITCERAMIC2:$r:1:2205:8000:15
)
"$tool" sound-bank "$audio/GLOBAL_EFFECTS" --positional --once "${global_effects[@]}"
# The car's five engine sounds (its start, idle, driving, driving in the driver's view and
# stop), the helicopter's rotor, the wind and the two rooms' ambiences: loops, streamed.
"$tool" sound-bank "$audio/STREAMS" --loop --plain noise:wind:$r:1:22050:2000:3 \
  tone:yardhum:$r:1:22040:2000:40 tone:storetone:$r:1:22080:2000:120 \
  --positional noise:car_idle:$r:1:22050:3000:7 noise:car_loop:$r:1:22050:5000:11 \
  noise:car_start:$r:1:22050:4000:13 noise:car_loop_near:$r:1:22050:5000:17 noise:car_stop:$r:1:22050:4000:19 \
  noise:heli_loop:$r:1:22050:5000:23
"$tool" sound-bank "$audio/MUSICBANK" --plain --once tone:SLOWDOWN:$r:1:11025:6000:100 \
  tone:SPEEDUP:$r:1:11025:6000:50 --loop tone:SLOWAMBIENCE:$r:1:22050:3000:200 \
  tone:EYE4EYE:$r:1:44100:2500:100 tone:PAUSELOOP:$r:1:22050:2000:150
# The sample level's misc bank (its audio.ini names it): the player's splash as he steps into
# water, a tone at 229.6875 Hz.
"$tool" sound-bank "$audio/MISC_26" --positional --once --min-distance 3 tone:M26_WATER_DROP:$r:1:4410:12000:96
# The sample level's speech bank (its audio.ini names it): the intro cutscene's voice-over, a
# plain tone at 275.625 Hz, and the wounded guard's two dying lines: 220.5 Hz for a second at its
# body, 441 Hz for 0.75 s at player1 as the WUMO move says it.
"$tool" sound-bank "$audio/SPEECH" --plain --once tone:INTRO:22050:1:22050:9000:80 \
  tone:DYING_WORDS:22050:1:22050:9000:100 tone:LAST_WORDS:22050:1:16538:9000:50

# --- The tree ----------------------------------------------------------------
mkdir -p "$out"
rm -rf "$out/AUDIO"
cp -r "$audio" "$out/AUDIO"
rm -f "$out/DUVU.MFS" "$out/KVT.MFS" "$out/global/vertex shaders skinning.mfs" "$out/global/vertex shaders projrcvr.mfs"
mkdir -p "$out/global"
# The sample level, loose on disk: vantrel level=places/sample/s01. The same level is also the
# front end's background level (the level table's "m01" folder), the first level of the
# table (row 0, "m02") and its second (row 1, "m19"), so that the main menu and the level
# select start real rows and the end of the first starts a level that is there.
for folder in sample/s01 cemetery/m01 gas/m02 vietnam/m19; do
  rm -rf "$out/places/$folder"
  "$tool" level --sample "$out/places/$folder"
done
# The same level with a fight in view of its start (a walker pushing the hall's door open), for the
# runs that show it: vantrel level=places/sample/s02.
rm -rf "$out/places/sample/s02"
"$tool" level --sample-fight "$out/places/sample/s02"
# Its sky model, loose on disk: skies\sample_sky.
rm -rf "$out/skies"
mkdir -p "$out/skies"
"$tool" lmd "$root/data/skies/sample_sky.txt" "$out/skies/sample_sky.lmd" >/dev/null
cp "$root/data/settings.ini" "$out/settings.ini"
"$tool" mfs-pack "$pictures" "$out/DUVU.MFS" >/dev/null
"$tool" mfs-pack "$texts" "$out/KVT.MFS" >/dev/null
"$tool" mfs-pack "$stage/skinning" "$out/global/vertex shaders skinning.mfs" >/dev/null
"$tool" mfs-pack "$stage/projrcvr" "$out/global/vertex shaders projrcvr.mfs" >/dev/null
# The sample particle effects, loose on disk under effects\ (one .pea file each).
rm -rf "$out/effects"
"$tool" pea --samples "$out/effects"
# Every effect the game names: blood, cartridges, impacts, dust, smoke and fire.
"$tool" particles --effects "$out/effects"
echo "sample data tree: $out"

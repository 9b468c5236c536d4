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
#   AUDIO/        the sound banks the game audio loads at start-up (GLOBAL_EFFECTS: the door
#                 and the crates' impacts; STREAMS: the car's engine loops, the wind and the
#                 yard's and the store's ambiences;
#                 MUSICBANK: the slow-motion sounds; SPEECH: the sample level's voice-over), tones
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
# points at in sight. Its two spread parts and the mouse cursor: translucent checkered squares.
mkdir -p "$pictures/ui/textures"
"$tool" texture "$pictures/ui/textures/HUD_tga1.wim" a8r8g8b8 16 16 1 cross colour=C0FFFFFF >/dev/null
for name in HUD_tgxx HUD_tgyy HUD_tg00; do
  "$tool" texture "$pictures/ui/textures/$name.wim" a8r8g8b8 16 16 1 colour=C0FFFFFF >/dev/null
done
# The cover marker laid on a wall the player can take cover at: white, the game tints it orange.
"$tool" texture "$pictures/ui/textures/hud_tgj1.wim" a8r8g8b8 4 4 1 colour=FFFFFFFF >/dev/null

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
for picture in logo:FFE08020 health:FFFFFFFF killrack:FFFFFFFF profile_m00_00:FF8040C0 \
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
# A flying bullet's streak (warm) and the tracer trail behind it (faint white).
"$tool" texture "$pictures/effects/textures/gunfire_tral.wim" a8r8g8b8 4 4 1 colour=FFFFE8B0 >/dev/null
"$tool" texture "$pictures/effects/textures/trail4.wim" a8r8g8b8 4 4 1 colour=60FFFFFF >/dev/null

# The sample sky's colour, and the dust the yard's screen fog drifts (one checker block each:
# one colour).
mkdir -p "$pictures/skies"
"$tool" texture "$pictures/skies/sample_sky.wim" a8r8g8b8 4 4 1 colour=FF4A78B4 >/dev/null
"$tool" texture "$pictures/skies/dust.wim" a8r8g8b8 4 4 1 colour=90D8D0C0 >/dev/null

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
# 22050 Hz mono. The door sounds at 367.5 Hz, every crate impact at 1102.5 Hz, so that a
# recording of a run tells them apart; the engine loops and the wind are noise. The yard's ambience
# is a tone at 551.25 Hz, the store's at 183.75 Hz (whole periods in each loop). The effects
# keep their full volume within 3 m (a door within 6 m), and fall off with the square beyond.
audio=$stage/audio
mkdir -p "$audio"
"$tool" sound-bank "$audio/GLOBAL_EFFECTS" --positional --once --min-distance 6 \
  tone:DOOROPEN:22050:1:13230:16000:60 --min-distance 3 \
  tone:IMPACT_WOOD1:22050:1:5512:12000:20 tone:IMPACT_WOOD2:22050:1:6615:12000:20 \
  tone:IMPACT_WOOD3:22050:1:4410:12000:20
"$tool" sound-bank "$audio/STREAMS" --loop --plain noise:wind:22050:1:22050:2000:3 \
  tone:yardhum:22050:1:22040:2000:40 tone:storetone:22050:1:22080:2000:120 \
  --positional noise:car_idle:22050:1:22050:3000:7 noise:car_loop:22050:1:22050:5000:11
"$tool" sound-bank "$audio/MUSICBANK" --plain --once tone:SLOWDOWN:22050:1:11025:6000:100 \
  tone:SPEEDUP:22050:1:11025:6000:50 --loop tone:SLOWAMBIENCE:22050:1:22050:3000:200 \
  tone:EYE4EYE:22050:1:44100:2500:100 tone:PAUSELOOP:22050:1:22050:2000:150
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

// STAND-INS for the components the level load and unload call that are not
// built yet. Each reports its call (GAME_noteCall, so the load and unload
// order can be read back) and does nothing else; the named ones are the hook
// points the real modules take over:
//   STANDIN_levelSimCreate      -> SIM_create (with HITFX_initPools, CRIBS_init, CCar::Init)
//   STANDIN_levelSimRelease     -> CONSTRAINTS_releaseColliders (with CRIBS_shutdown, "CCar")
//   STANDIN_levelObjectivesLoad -> OBJECTIVE_loadAll; STANDIN_levelObjectivesFree -> the objectives' release
//   STANDIN_levelPlacePlayer    -> finding "player1" in "Players" and placing it at the section's start
//   STANDIN_levelCheckpointRestore -> PLAYER::ResetInventory and the player's screen fade
//   STANDIN_levelEnterScriptsSuppressed -> the front end's current profile word that skips them
//   STANDIN_levelStartMovie     -> MOVIE_start and the movie player's run
//   STANDIN_levelComponent(name) -> every other component loader or release named by `name`
#pragma once

#include <cstdint>

struct SECTION;

void STANDIN_levelSimCreate();
void STANDIN_levelSimRelease();
void STANDIN_levelObjectivesLoad();
void STANDIN_levelObjectivesFree();
void STANDIN_levelPlacePlayer(const SECTION* section);
void STANDIN_levelCheckpointRestore();
int STANDIN_levelEnterScriptsSuppressed();
void STANDIN_levelStartMovie(const char* path);
void STANDIN_levelComponent(const char* name);

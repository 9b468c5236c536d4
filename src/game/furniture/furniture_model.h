// Furniture models: what every instance of one model name shares, the engine
// database that draws it, its collision primitives with the centre offset of
// its pivot, and the furniture type that sets its behaviour. Made on first
// use, kept in a table by name id and released with the level.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class CPrimitive;
class CBoxPrimitive;
struct FURNITURE_TYPE;
struct LM_Database;

struct FURNITURE_MODEL {
    uint32_t nameId;
    // The engine database from the model cache, null until loaded. Its template's instance
    // count carries one reference for the model besides one for each render instance made.
    LM_Database* database;
    VEC3 centreOffset;  // the ":cog" marker: added to an instance's position
    int32_t primitiveCount;
    CPrimitive** primitives;
    CBoxPrimitive* bounds;  // only with more than one primitive
    FURNITURE_TYPE* type;
    // Non-zero: a radial push (WORLD_pushFurnitureInRadius) passes the model's instances by.
    uint32_t pushExempt;
    char name[32];

    // Fills the record and enters it in the table under the name; a name
    // already present ends the program. The type is the type name's, or the
    // default type; 0 when there is neither (the model is then not entered).
    static int Create(FURNITURE_MODEL* model, const char* name, const char* typeName);
    // Reads the model's ".cpr" file and its database: 1 when either was
    // found, 0 when neither was (the caller deletes the model).
    int Load(const char* name, uint32_t flags);
    static FURNITURE_MODEL* Find(const char* name);
    // Takes the model out of the table and frees its primitives; releases the
    // database until its template's count is 0 (the template itself goes with the
    // next purge of the model cache).
    static void Destroy(FURNITURE_MODEL* model);
    // A new model record (zeroed), and its release.
    static FURNITURE_MODEL* New();
    static void Delete(FURNITURE_MODEL* model);

    static void InitTable();
    static void ReleaseAll();
    static int32_t Count();
    static void BuildBounds(FURNITURE_MODEL* model);
};

// The car seats a car model's nodes name, in this order.
constexpr int32_t FURNITURE_SEAT_COUNT = 5;
struct FURNITURE_SEAT {
    VEC3 position;
    VEC3 angles;  // radians
    int32_t present;
};
extern FURNITURE_SEAT FURNITURE_carSeats[FURNITURE_SEAT_COUNT];
extern const char* const FURNITURE_SEAT_NAMES[FURNITURE_SEAT_COUNT];

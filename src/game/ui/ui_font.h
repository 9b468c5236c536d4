// Bitmap fonts of the user interface: a font is a "wff" texture whose file also carries a table
// of glyph rectangles keyed by a 16-bit character code. Fonts are shared by name and counted,
// follow the current language (each language but English has a file of its own), and can be
// extended at run time with extra glyph sets: single-texture icons or aliases that stand for a
// string of other characters.
//
// Main thread only: the font list and the extra-set table are global and unlocked.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

struct LM_Texture;

constexpr int LM_FONT_NAME_SIZE = 32;  // 31 characters and a terminator
constexpr int LM_FONT_HEADER_SIZE = 32;
constexpr int LM_FONT_MAX_GLYPH_SETS = 32;
// How deep an alias may stand for other aliases; a deeper (or self-referring) one stops there.
constexpr int LM_FONT_ALIAS_DEPTH = 8;
constexpr float LM_FONT_DEFAULT_SPACE = 4.0f;

// One glyph: 12 bytes, as the font file stores it.
struct LM_Glyph {
    uint16_t code;
    uint16_t left;  // of the glyph rectangle in the texture, texels
    uint16_t top;
    uint8_t width;
    uint8_t height;
    uint8_t slot;        // 0 for the font's own glyph, else 1 + the extra set's table index
    int8_t bearingLeft;  // the quad starts this many texels left of the pen
    int8_t bearingTop;   // and this many above the pen's y
    int8_t right;        // the advance is right - bearingLeft
};
static_assert(sizeof(LM_Glyph) == 12);

constexpr uint32_t LM_GLYPHSET_ICON = 0;
constexpr uint32_t LM_GLYPHSET_ALIAS = 1;

// An extra glyph set, owned by whoever adds it and shared by all fonts. Its first 12 bytes are
// its glyph, so a lookup may hand the record out as a glyph.
struct LM_GlyphSet {
    LM_Glyph glyph;
    uint32_t kind;
    LM_Texture* icon;    // kind icon
    const WCHAR* alias;  // kind alias: zero-terminated, kept by pointer
};

struct LM_Font {
    uint32_t nameId;  // no-case hash of the resolved name, without suffix
    LM_Font* next;
    uint8_t header[LM_FONT_HEADER_SIZE];
    uint32_t glyphCount;
    LM_Glyph* glyphs;  // sorted by code
    LM_Texture* texture;
    float spaceAdvance;
    uint32_t references;
    int32_t language;  // -1 before the first load
    char name[LM_FONT_NAME_SIZE];
};

// The file-name suffix of a language index (0 English: none, then _FR _DE _IT _SP _RU); an index
// out of range reads as English.
const char* LMFONT_languageSuffix(int32_t language);

LM_Font* LMFONT_acquire(const char* name);
LM_Font* LMFONT_find(const char* name);
void LMFONT_unref(LM_Font* font);
// Unlinks the font and gives back its texture and table (the record stays the caller's).
void LMFONT_release(LM_Font* font);
// Loads the table and texture of the current language. A font whose file cannot be loaded or
// whose table is bad has no glyphs (with a message for a bad table).
void LMFONT_load(const char* name, LM_Font* font);
// Reloads every font loaded for another language than the current one.
void LMFONT_reloadAll();
LM_Font* LMFONT_getList();
// The glyph count of a font file's table when its header and records lie inside size bytes,
// else 0 with the reason set.
uint32_t LMFONT_checkTable(const uint8_t* data, size_t size, const char** reason);

// Line height in texels: the sum of the two header bytes.
uint32_t LMFONT_lineHeight(const LM_Font* font);
// Pen advance in texels, before scale and spacing: an extra set's glyph advances by the line
// height.
float LMFONT_advance(const LM_Font* font, const LM_Glyph* glyph);

// The font's glyph of the code, else the first extra set of it, else null.
const LM_Glyph* LMFONT_findGlyph(const LM_Font* font, uint32_t code);
// Writes the glyph(s) of one code to out (an alias set expands into the glyphs of its string,
// recursively down to LM_FONT_ALIAS_DEPTH) and returns how many, never more than room.
uint32_t LMFONT_expandGlyph(const LM_Font* font, uint32_t code, const LM_Glyph** out, uint32_t room);

// Fill and add an icon set (the texture acquired by name) or an alias set, after removing any
// set of the same code. Null when the table is full.
LM_GlyphSet* LMFONT_addGlyphSet(const char* textureName, uint16_t code, LM_GlyphSet* record);
LM_GlyphSet* LMFONT_addTextGlyph(const WCHAR* text, uint16_t code, LM_GlyphSet* record);
// Removes the set of the code; with freeRecord an icon's texture is released and the record
// freed (it must come from MEM_alloc*). 1 when a set went.
int LMFONT_removeGlyphSet(uint32_t code, int freeRecord);
int LMFONT_removeGlyphSetRecord(LM_GlyphSet* record, int freeRecord);
int LMFONT_removeGlyphSetAt(uint32_t index, int freeRecord);
uint32_t LMFONT_glyphSetCount();
LM_GlyphSet* LMFONT_glyphSetAt(uint32_t index);

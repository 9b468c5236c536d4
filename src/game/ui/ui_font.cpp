/*
 * Shares bitmap fonts by hashed name on a global list and counts their users. A load acquires the
 * current language's texture, takes the glyph table out of the file data kept with it and sorts
 * the glyphs by code for a binary search. Lookups try the font's own glyphs, then one global table
 * of extra sets, and LMFONT_expandGlyph turns an alias into the glyphs of its text.
 * LMFONT_reloadAll loads into the existing records, so font pointers survive a language change,
 * but glyph pointers do not.
 */
#include "game/ui/ui_font.h"

#include "base/files/environment.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/ui/string_db.h"
#include "lm/resources/lm_material_cache.h"
#include "lm/resources/lm_texture.h"
#include "platform/little_endian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

LM_Font* g_fontList;
LM_GlyphSet* g_glyphSets[LM_FONT_MAX_GLYPH_SETS];
uint32_t g_glyphSetCount;

const char* const kFontSuffixes[] = {"", "_FR", "_DE", "_IT", "_SP", "_RU"};

int32_t fontCurrentLanguage() {
    return TEXTDB_getLanguage();
}

// The name is resolved before hashing, so names that lead to the same path share one font,
// whatever their letter case.
uint32_t fontNameId(const char* name) {
    char resolved[ENV_PATH_SIZE];
    ENV_resolvePath(name, resolved);
    return STRING_hashNoCase(0, resolved);
}

// LMFONT_load calls this on a new record too, so texture and glyphs must be null or valid by then.
// Both are cleared here, which makes a second call harmless.
void fontForgetData(LM_Font* font) {
    if (font->texture != nullptr) {
        LMTEXTURE_release(font->texture);
        LMMAT_purge(0);
        font->texture = nullptr;
    }
    if (font->glyphs != nullptr) MEM_freeMemory(font->glyphs);
    font->glyphs = nullptr;
    font->glyphCount = 0;
}

// Takes the glyph table out of the texture's kept file. The texture loader has read the image
// behind a 16-bit record count, so the records of that count lie inside the file.
void fontTakeTable(LM_Font* font, LM_Texture* texture) {
    const auto* data = static_cast<const uint8_t*>(texture->keptData);
    if (data == nullptr) return;
    std::memcpy(font->header, data, LM_FONT_HEADER_SIZE);
    const char* reason = nullptr;
    // The size comes from the low 16 bits of the count, while LMFONT_checkTable reads all 32. A
    // count of 0x10002 gives 32 + 2 * 12 = 56 bytes here and is refused, because 65538 records do
    // not fit.
    const size_t known = LM_FONT_HEADER_SIZE + sizeof(LM_Glyph) * LE_getU16(data + 4);
    const uint32_t count = LMFONT_checkTable(data, known, &reason);
    if (reason != nullptr) {
        DEBUG_printf("[UI] Font \"%s\" has a bad glyph table (%s); it has no glyphs\n", font->name, reason);
        // Zeroes the count inside the copied header, so that it agrees with a font that has no
        // glyphs.
        std::memset(font->header + 4, 0, 4);
    } else if (count > 0) {
        auto* glyphs = static_cast<LM_Glyph*>(MEM_allocThreadPool(sizeof(LM_Glyph) * count));
        if (glyphs != nullptr) {
            std::memcpy(glyphs, data + LM_FONT_HEADER_SIZE, sizeof(LM_Glyph) * count);
            // fontOwnGlyph's binary search depends on this order.
            std::sort(glyphs, glyphs + count, [](const LM_Glyph& a, const LM_Glyph& b) { return a.code < b.code; });
            font->glyphs = glyphs;
            font->glyphCount = count;
        }
    }
    // The glyphs were copied, so the file data can go, also when the table was bad or empty.
    MEM_freeMemory(texture->keptData);
    texture->keptData = nullptr;
}

const LM_Glyph* fontOwnGlyph(const LM_Font* font, uint32_t code) {
    if (font == nullptr || font->glyphCount == 0) return nullptr;
    int32_t low = 0;
    // Signed, because the search lets high fall to -1 when the code lies below the first glyph's.
    int32_t high = static_cast<int32_t>(font->glyphCount) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint32_t at = font->glyphs[middle].code;
        if (at == code) return &font->glyphs[middle];
        if (at < code) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return nullptr;
}

uint32_t fontExpand(const LM_Font* font, uint32_t code, const LM_Glyph** out, uint32_t room, int depth) {
    if (room == 0) return 0;
    const LM_Glyph* glyph = LMFONT_findGlyph(font, code);
    if (glyph == nullptr) return 0;
    // The slot is tested before the cast: kind lies behind the 12 glyph bytes and exists only in
    // an LM_GlyphSet.
    if (glyph->slot == 0 || reinterpret_cast<const LM_GlyphSet*>(glyph)->kind != LM_GLYPHSET_ALIAS) {
        out[0] = glyph;
        return 1;
    }
    const WCHAR* text = reinterpret_cast<const LM_GlyphSet*>(glyph)->alias;
    // The depth limit ends an alias that refers to itself: the call at depth 8 writes nothing for
    // it.
    if (text == nullptr || depth >= LM_FONT_ALIAS_DEPTH) return 0;
    uint32_t written = 0;
    for (; *text != 0 && written < room; ++text) {
        // A character without a glyph adds 0 and leaves no gap: an alias of three characters, the
        // second unknown, fills out[0] and out[1].
        written += fontExpand(font, *text, out + written, room - written, depth + 1);
    }
    return written;
}

LM_GlyphSet* fontAddSet(LM_GlyphSet* record) {
    if (g_glyphSetCount >= LM_FONT_MAX_GLYPH_SETS) {
        DEBUG_printf("[UI] No room for another extra glyph set (code %u)\n", record->glyph.code);
        return nullptr;
    }
    // Counted from 1, because 0 marks a font's own glyph.
    record->glyph.slot = static_cast<uint8_t>(g_glyphSetCount + 1);
    g_glyphSets[g_glyphSetCount++] = record;
    return record;
}

// Re-adding a record that is already in the table must not free it under its caller.
void fontRemoveForAdd(uint16_t code, LM_GlyphSet* record) {
    for (uint32_t i = 0; i < g_glyphSetCount; ++i) {
        if (g_glyphSets[i]->glyph.code == code) {
            LMFONT_removeGlyphSetAt(i, g_glyphSets[i] == record ? 0 : 1);
            return;
        }
    }
}

}  // namespace

const char* LMFONT_languageSuffix(int32_t language) {
    if (language < 0 || language >= static_cast<int32_t>(std::size(kFontSuffixes))) return kFontSuffixes[0];
    return kFontSuffixes[language];
}

// A valid but empty table returns 0 as well, so a caller has to tell failure by the reason, not by
// the count.
uint32_t LMFONT_checkTable(const uint8_t* data, size_t size, const char** reason) {
    if (reason != nullptr) *reason = nullptr;
    if (data == nullptr || size < LM_FONT_HEADER_SIZE) {
        if (reason != nullptr) *reason = "the header is cut short";
        return 0;
    }
    // Held in 64 bits so that the product below cannot wrap. Two records need 32 + 24 = 56 bytes,
    // and a size of exactly 56 passes.
    const uint64_t count = LE_getU32(data + 4);
    if (LM_FONT_HEADER_SIZE + sizeof(LM_Glyph) * count > size) {
        if (reason != nullptr) *reason = "its glyph count runs past the data";
        return 0;
    }
    return static_cast<uint32_t>(count);
}

LM_Font* LMFONT_getList() {
    return g_fontList;
}

LM_Font* LMFONT_find(const char* name) {
    if (name == nullptr) return nullptr;
    const uint32_t id = fontNameId(name);
    for (LM_Font* font = g_fontList; font != nullptr; font = font->next) {
        if (font->nameId == id) return font;
    }
    return nullptr;
}

// Each non-null result holds one reference to be given back through LMFONT_unref. A font whose
// texture failed to load is listed all the same, so later calls share that glyphless record
// instead of trying the file again.
LM_Font* LMFONT_acquire(const char* name) {
    if (name == nullptr) return nullptr;
    if (LM_Font* font = LMFONT_find(name)) {
        font->references += 1;
        return font;
    }
    if (std::strlen(name) >= LM_FONT_NAME_SIZE) {
        DEBUG_printf("[UI] Font name \"%s\" is longer than %d characters\n", name, LM_FONT_NAME_SIZE - 1);
        return nullptr;
    }
    auto* font = static_cast<LM_Font*>(MEM_allocThreadPoolFlagged(sizeof(LM_Font)));
    if (font == nullptr) return nullptr;
    font->language = -1;
    LMFONT_load(name, font);
    font->next = g_fontList;
    g_fontList = font;
    font->references = 1;
    return font;
}

void LMFONT_unref(LM_Font* font) {
    if (font == nullptr) return;
    if (font->references > 0) font->references -= 1;
    if (font->references == 0) {
        LMFONT_release(font);
        MEM_freeMemory(font);
    }
}

void LMFONT_release(LM_Font* font) {
    // Walking the links rather than the fonts lets the head be removed like any other; a font that
    // is not listed is just emptied.
    for (LM_Font** link = &g_fontList; *link != nullptr; link = &(*link)->next) {
        if (*link == font) {
            *link = font->next;
            break;
        }
    }
    font->next = nullptr;
    fontForgetData(font);
}

void LMFONT_load(const char* name, LM_Font* font) {
    fontForgetData(font);
    std::memset(font->header, 0, sizeof font->header);
    // The name may be the record's own (a reload).
    char copy[LM_FONT_NAME_SIZE];
    // Formatting font->name into itself would overlap, which snprintf does not allow.
    std::snprintf(copy, sizeof copy, "%s", name);
    std::memcpy(font->name, copy, sizeof copy);
    font->nameId = fontNameId(font->name);
    // Room for the longest suffix: 31 + 3 characters and a terminator take 35 of the 40 bytes.
    char textureName[LM_FONT_NAME_SIZE + 8];
    font->language = fontCurrentLanguage();
    std::snprintf(textureName, sizeof textureName, "%s%s", font->name, LMFONT_languageSuffix(font->language));
    font->texture = LMTEXTURE_acquire(textureName);
    if (font->texture != nullptr) fontTakeTable(font, font->texture);
    // Code 32 is the space. It is sought among the font's own glyphs only, and a font without one
    // gets the default width.
    const LM_Glyph* space = fontOwnGlyph(font, 32);
    font->spaceAdvance =
        space != nullptr ? static_cast<float>(space->right - space->bearingLeft) : LM_FONT_DEFAULT_SPACE;
}

void LMFONT_reloadAll() {
    const int32_t language = fontCurrentLanguage();
    for (LM_Font* font = g_fontList; font != nullptr; font = font->next) {
        if (font->language != language) LMFONT_load(font->name, font);
    }
}

uint32_t LMFONT_lineHeight(const LM_Font* font) {
    // The bytes are added as 32-bit values, so 200 and 100 give 300 instead of wrapping.
    return font == nullptr ? 0u : static_cast<uint32_t>(font->header[8]) + font->header[9];
}

float LMFONT_advance(const LM_Font* font, const LM_Glyph* glyph) {
    if (glyph->slot != 0) return static_cast<float>(LMFONT_lineHeight(font));
    // Both values are signed: right 7 and bearingLeft -1 advance the pen by 8.
    return static_cast<float>(glyph->right - glyph->bearingLeft);
}

const LM_Glyph* LMFONT_findGlyph(const LM_Font* font, uint32_t code) {
    if (const LM_Glyph* glyph = fontOwnGlyph(font, code)) return glyph;
    for (uint32_t i = 0; i < g_glyphSetCount; ++i) {
        if (g_glyphSets[i]->glyph.code == code) return &g_glyphSets[i]->glyph;
    }
    return nullptr;
}

uint32_t LMFONT_expandGlyph(const LM_Font* font, uint32_t code, const LM_Glyph** out, uint32_t room) {
    return fontExpand(font, code, out, room, 0);
}

LM_GlyphSet* LMFONT_addGlyphSet(const char* textureName, uint16_t code, LM_GlyphSet* record) {
    // This runs before the null check, so a null record simply removes the set of that code and
    // frees its record.
    fontRemoveForAdd(code, record);
    if (record == nullptr) return nullptr;
    *record = LM_GlyphSet{};
    record->glyph.code = code;
    record->kind = LM_GLYPHSET_ICON;
    record->icon = LMTEXTURE_acquire(textureName);
    // A texture that cannot be acquired still yields a set, with a glyph of zero size.
    if (record->icon != nullptr) {
        record->glyph.width = static_cast<uint8_t>(record->icon->width);
        record->glyph.right = static_cast<int8_t>(record->icon->width);
        record->glyph.height = static_cast<uint8_t>(record->icon->height);
    }
    if (fontAddSet(record) == nullptr) {
        // With the table full the texture goes back, but the record stays the caller's to free.
        if (record->icon != nullptr) LMTEXTURE_release(record->icon);
        record->icon = nullptr;
        return nullptr;
    }
    return record;
}

LM_GlyphSet* LMFONT_addTextGlyph(const WCHAR* text, uint16_t code, LM_GlyphSet* record) {
    fontRemoveForAdd(code, record);
    if (record == nullptr) return nullptr;
    *record = LM_GlyphSet{};
    record->glyph.code = code;
    record->kind = LM_GLYPHSET_ALIAS;
    // fontExpand reads the text at each expansion, so it has to outlive the set.
    record->alias = text;
    return fontAddSet(record);
}

int LMFONT_removeGlyphSetAt(uint32_t index, int freeRecord) {
    if (index >= g_glyphSetCount) return 0;
    LM_GlyphSet* record = g_glyphSets[index];
    g_glyphSetCount -= 1;
    // Closes the gap and keeps the order: removing index 1 of 4 moves 2 and 3 down to 1 and 2, and
    // index 3 is cleared.
    for (uint32_t i = index; i < g_glyphSetCount; ++i) g_glyphSets[i] = g_glyphSets[i + 1];
    g_glyphSets[g_glyphSetCount] = nullptr;
    // The icon's texture is released even when the caller keeps the record.
    if (record->kind == LM_GLYPHSET_ICON && record->icon != nullptr) {
        LMTEXTURE_release(record->icon);
        record->icon = nullptr;
    }
    if (freeRecord) MEM_freeMemory(record);
    return 1;
}

int LMFONT_removeGlyphSet(uint32_t code, int freeRecord) {
    for (uint32_t i = 0; i < g_glyphSetCount; ++i) {
        if (g_glyphSets[i]->glyph.code == code) return LMFONT_removeGlyphSetAt(i, freeRecord);
    }
    return 0;
}

int LMFONT_removeGlyphSetRecord(LM_GlyphSet* record, int freeRecord) {
    for (uint32_t i = 0; i < g_glyphSetCount; ++i) {
        if (g_glyphSets[i] == record) return LMFONT_removeGlyphSetAt(i, freeRecord);
    }
    return 0;
}

uint32_t LMFONT_glyphSetCount() {
    return g_glyphSetCount;
}

// An index holds only until the next removal, which shifts the later sets down.
LM_GlyphSet* LMFONT_glyphSetAt(uint32_t index) {
    return index < g_glyphSetCount ? g_glyphSets[index] : nullptr;
}

/*
 * Turns the host's locale setting into Windows language ids and answers locale queries from a
 * fixed table. A host name such as "fr_CA.UTF-8" is split into language and territory, matched
 * against the table and packed into one id: primary language in the low ten bits, sublanguage
 * above them. Queries go the other way, unpacking an id into a language row and a country entry
 * and copying out one text or number. The environment is read again on each request for a default,
 * and the table is constant, so no state is kept between calls.
 */
#include "platform/kernel/locale.h"

#include "platform/ascii_case.h"
#include "platform/kernel/last_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// One territory of a language. The sublanguage number has meaning only together with the primary
// language of the row that holds it: 2 is GB under English but CH under German.
struct Country {
    const char* iso3166;
    WORD sublanguage;
    const char* abbreviation;
};

struct Language {
    const char* iso639;
    WORD primary;
    const char* englishName;
    const char* ansiCodePage;
    // English fills all six slots and so has no null entry; loops over this array must also stop
    // at its end.
    Country countries[6];  // the first is the language's default; ends at a null code
};

constexpr WORD kDefaultSublanguage = SUBLANG_DEFAULT;

// The order of countries matters, not their numbers: Spanish lists ES first with sublanguage 3, so
// plain "es" gives 3 << 10 | 0x0A = 0x0C0A.
const Language kLanguages[] = {
    {"en",
     LANG_ENGLISH,
     "English",
     "1252",
     {{"US", 1, "ENU"}, {"GB", 2, "ENG"}, {"AU", 3, "ENA"}, {"CA", 4, "ENC"}, {"NZ", 5, "ENZ"}, {"IE", 6, "ENI"}}},
    {"fr",
     LANG_FRENCH,
     "French",
     "1252",
     {{"FR", 1, "FRA"}, {"BE", 2, "FRB"}, {"CA", 3, "FRC"}, {"CH", 4, "FRS"}, {"LU", 5, "FRL"}, {}}},
    {"de",
     LANG_GERMAN,
     "German",
     "1252",
     {{"DE", 1, "DEU"}, {"CH", 2, "DES"}, {"AT", 3, "DEA"}, {"LU", 4, "DEL"}, {"LI", 5, "DEC"}, {}}},
    {"it", LANG_ITALIAN, "Italian", "1252", {{"IT", 1, "ITA"}, {"CH", 2, "ITS"}, {}}},
    {"es", LANG_SPANISH, "Spanish", "1252", {{"ES", 3, "ESN"}, {"MX", 2, "ESM"}, {}}},
    {"ja", LANG_JAPANESE, "Japanese", "932", {{"JP", 1, "JPN"}, {}}},
    {"ko", LANG_KOREAN, "Korean", "949", {{"KR", 1, "KOR"}, {}}},
    {"ru", LANG_RUSSIAN, "Russian", "1251", {{"RU", 1, "RUS"}, {}}},
    {"pt", LANG_PORTUGUESE, "Portuguese", "1252", {{"BR", 1, "PTB"}, {"PT", 2, "PTG"}, {}}},
    {"nl", 0x13, "Dutch", "1252", {{"NL", 1, "NLD"}, {"BE", 2, "NLB"}, {}}},
    {"pl", LANG_POLISH, "Polish", "1250", {{"PL", 1, "PLK"}, {}}},
    {"sv", 0x1D, "Swedish", "1252", {{"SE", 1, "SVE"}, {"FI", 2, "SVF"}, {}}},
    {"zh", LANG_CHINESE, "Chinese", "936", {{"CN", 2, "CHS"}, {"TW", 1, "CHT"}, {}}},
    {"cs", 0x05, "Czech", "1250", {{"CZ", 1, "CSY"}, {}}},
    {"da", 0x06, "Danish", "1252", {{"DK", 1, "DAN"}, {}}},
    {"el", 0x08, "Greek", "1253", {{"GR", 1, "ELL"}, {}}},
    {"fi", 0x0B, "Finnish", "1252", {{"FI", 1, "FIN"}, {}}},
    {"hu", 0x0E, "Hungarian", "1250", {{"HU", 1, "HUN"}, {}}},
    {"nb", 0x14, "Norwegian", "1252", {{"NO", 1, "NOR"}, {}}},
    {"tr", 0x1F, "Turkish", "1254", {{"TR", 1, "TRK"}, {}}},
};

constexpr LANGID kEnglishUnitedStates = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);

const Language* findLanguage(WORD primary) {
    for (const Language& language : kLanguages) {
        if (language.primary == primary) return &language;
    }
    return nullptr;
}

// A sublanguage that the row lacks falls back to the first country instead of failing, so a result
// always exists.
const Country& findCountry(const Language& language, WORD sublanguage) {
    for (const Country& country : language.countries) {
        if (!country.iso3166) break;
        if (country.sublanguage == sublanguage) return country;
    }
    return language.countries[0];
}

// A variable set to an empty string counts as unset and the next one is tried. The final "C"
// matches no table row and so ends up as English.
const char* hostLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && value[0] != '\0') return value;
    }
    return "C";
}

// Copies the whole text or nothing. The size counts the terminator, so "ENU" needs 4; a size of 0
// only asks for that figure and touches no buffer.
int copyText(const char* text, LPSTR data, int size) {
    int needed = static_cast<int>(std::strlen(text)) + 1;
    if (size == 0) return needed;
    if (!data || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, text, static_cast<size_t>(needed));
    return needed;
}

}  // namespace

LANGID PLATFORM_langIdFromLocaleName(const char* localeName) {
    if (!localeName) return kEnglishUnitedStates;
    // language[_territory][.codeset][@modifier]
    char language[4] = {};
    // Stays empty when the name has no territory. An empty string equals no country code, so the
    // language's first country is then used.
    char territory[4] = {};
    size_t i = 0;
    for (;
         localeName[i] && localeName[i] != '_' && localeName[i] != '-' && localeName[i] != '.' && localeName[i] != '@';
         ++i) {
        // Three letters fill the buffer and leave its last byte as the terminator. A fourth, as in
        // "POSIX", means the name is no language code.
        if (i >= 3) return kEnglishUnitedStates;
        language[i] = PLATFORM_toLowerAscii(localeName[i]);
    }
    if (localeName[i] == '_' || localeName[i] == '-') {
        const char* t = localeName + i + 1;
        for (size_t j = 0; t[j] && t[j] != '.' && t[j] != '@'; ++j) {
            if (j >= 3) {
                // A part longer than three characters is dropped whole, not cut: "zh_Hans" is
                // treated as plain "zh" and gives CN, 0x0804.
                territory[0] = '\0';
                break;
            }
            territory[j] = PLATFORM_toUpperAscii(t[j]);
        }
    }
    // The table has a single Norwegian row, under "nb"; the two other codes are mapped to it
    // before the search.
    if (std::strcmp(language, "no") == 0 || std::strcmp(language, "nn") == 0) std::strcpy(language, "nb");
    for (const Language& entry : kLanguages) {
        if (std::strcmp(entry.iso639, language) != 0) continue;
        // Starts from the default country, so an unlisted territory keeps the language: "de_US"
        // gives DE, 0x0407, while "de_AT" gives 3 << 10 | 7 = 0x0C07.
        WORD sublanguage = entry.countries[0].sublanguage;
        for (const Country& country : entry.countries) {
            if (!country.iso3166) break;
            if (std::strcmp(country.iso3166, territory) == 0) sublanguage = country.sublanguage;
        }
        return MAKELANGID(entry.primary, sublanguage ? sublanguage : kDefaultSublanguage);
    }
    return kEnglishUnitedStates;
}

LANGID GetUserDefaultLangID() {
    return PLATFORM_langIdFromLocaleName(hostLocaleName());
}

// The host has one setting for both, so system and user defaults are the same.
LANGID GetSystemDefaultLangID() {
    return GetUserDefaultLangID();
}

LCID GetUserDefaultLCID() {
    return GetUserDefaultLangID();
}

LCID GetSystemDefaultLCID() {
    return GetUserDefaultLangID();
}

// Resolves the locale to a table row first and looks at the requested item afterwards, so an
// unknown locale is reported even when the item is unknown too.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
    if (size < 0 || (size > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LANGID id;
    // These must be caught before the table search: 0x0400 and 0x0800 both have a primary language
    // of 0, which no row carries.
    if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_NEUTRAL) {
        id = GetUserDefaultLangID();
    } else if (locale == LOCALE_INVARIANT) {
        id = kEnglishUnitedStates;
    } else {
        // The language id is the low half of a locale id; higher bits, such as a sort order, are
        // ignored.
        id = static_cast<LANGID>(locale & 0xFFFF);
    }
    const Language* language = findLanguage(PRIMARYLANGID(id));
    if (!language) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Country& country = findCountry(*language, SUBLANGID(id));
    // Rebuilt from the country actually found, so the id and the texts agree: 0x0009 has
    // sublanguage 0, falls back to US and is reported as 0x0409.
    id = MAKELANGID(language->primary, country.sublanguage);

    const bool asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
    // The modifier bits are removed so that the switch compares bare item numbers. The first two
    // do not change the answer here.
    const LCTYPE item = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    if (asNumber && item != LOCALE_ILANGUAGE) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    switch (item) {
        case LOCALE_ILANGUAGE: {
            if (asNumber) {
                // The number fills two characters' room, as a 32-bit value.
                constexpr int kNumberSize = static_cast<int>(sizeof(DWORD) / sizeof(WCHAR));
                if (size == 0) return kNumberSize;
                if (size < kNumberSize) {
                    SetLastError(ERROR_INSUFFICIENT_BUFFER);
                    return 0;
                }
                DWORD value = id;
                std::memcpy(data, &value, sizeof(value));
                return kNumberSize;
            }
            char text[8];
            // The id has 16 bits, so this is exactly four digits and a terminator; French for
            // France gives "040c".
            std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(id));
            return copyText(text, data, size);
        }
        case LOCALE_SLANGUAGE:
        case LOCALE_SENGLANGUAGE: return copyText(language->englishName, data, size);
        case LOCALE_SABBREVLANGNAME: return copyText(country.abbreviation, data, size);
        case LOCALE_SISO639LANGNAME: return copyText(language->iso639, data, size);
        case LOCALE_SISO3166CTRYNAME: return copyText(country.iso3166, data, size);
        case LOCALE_IDEFAULTANSICODEPAGE: return copyText(language->ansiCodePage, data, size);
        default: break;
    }
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
}

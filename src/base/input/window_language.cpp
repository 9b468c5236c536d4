// The language of the user locale as the game's language code.
#include <cstdlib>

#include "base/input/window.h"
#include "platform/kernel/locale.h"

int SYS_getUserLanguage() {
    char text[16] = "";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, text, sizeof(text)) <= 0) return 12;
    // The locale text is hexadecimal, and its low ten bits are the primary language: "040C" gives
    // 0x40C, masked to 0x0C, French, so 1. Text without digits parses as 0, LANG_NEUTRAL, and
    // counts as English.
    const unsigned long id = std::strtoul(text, nullptr, 16);
    switch (id & 0x3FF) {
        case LANG_NEUTRAL:
        case LANG_ENGLISH: return 0;
        case LANG_FRENCH: return 1;
        case LANG_GERMAN: return 2;
        case LANG_ITALIAN: return 3;
        case LANG_SPANISH: return 4;
        case LANG_JAPANESE: return 7;
        case LANG_KOREAN: return 8;
        default: return 12;
    }
}

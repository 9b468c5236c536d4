/*
 * Pins how host locale names become Windows language ids and how locale items are reported. One
 * table feeds names straight to the mapping function; the fixture's tests then set LC_ALL,
 * LC_MESSAGES and LANG and ask for the user default, which is derived from them. The last test
 * asks for items of fixed locale ids, so the environment plays no part in it, and checks returned
 * lengths and error codes. The environment belongs to the whole process, so the fixture saves it
 * before a test and puts it back afterwards.
 */
#include "platform/kernel/locale.h"
#include "platform/kernel/last_error.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A language id holds the primary language in its low 10 bits and the sublanguage above them:
// 0x0C0C is sublanguage 3 of language 0x0C, so fr_CA and fr share their low bits. An unknown
// country falls back to the language's default (fr_XX gives 0x040C), an unknown language to
// 0x0409. The language part has to match whole, which is why frog_FR is not French.
TEST(Locale, HostLocaleNamesMapToLanguageIds) {
    struct Case {
        const char* name;
        LANGID expected;
    } cases[] = {
        {"fr_FR.UTF-8", 0x040C},
        {"fr", 0x040C},
        {"fr_CA", 0x0C0C},
        {"de_DE.UTF-8", 0x0407},
        {"de_AT@euro", 0x0C07},
        {"en_US.UTF-8", 0x0409},
        {"en_GB.ISO-8859-1", 0x0809},
        {"it_IT", 0x0410},
        {"es_ES.UTF-8", 0x0C0A},
        {"es_MX", 0x080A},
        {"ja_JP.eucJP", 0x0411},
        {"ko_KR", 0x0412},
        {"ru_RU.KOI8-R", 0x0419},
        {"pt_BR", 0x0416},
        {"zh_TW", 0x0404},
        {"no_NO", 0x0414},
        {"FR_fr", 0x040C},
        {"C", 0x0409},
        {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0409},
        {"fr_XX", 0x040C},
        {"frog_FR", 0x0409},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PLATFORM_langIdFromLocaleName(c.name), c.expected) << '"' << c.name << '"';
    }
    // A null name takes the same fallback as an empty or unknown one.
    EXPECT_EQ(PLATFORM_langIdFromLocaleName(nullptr), 0x0409);
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* value = std::getenv(kNames[i]);
            // Copied at once, because a later setenv or unsetenv may invalidate the pointer getenv
            // returned.
            saved_[i] = value ? value : "";
            // Keeps an unset variable apart from one set to "", which look the same in saved_.
            had_[i] = value != nullptr;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (had_[i]) {
                setenv(kNames[i], saved_[i].c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }
    // A null argument unsets its variable, while "" leaves it set but empty; the tests need to
    // tell the two apart.
    void set(const char* all, const char* messages, const char* lang) {
        const char* values[3] = {all, messages, lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i]) {
                setenv(kNames[i], values[i], 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }

private:
    // Strongest variable first. set() pairs its arguments with these names by position, so the two
    // orders must agree.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved_[3];
    bool had_[3] = {};
};

TEST_F(LocaleEnvironment, TheVariablesAreReadInPosixOrder) {
    set(nullptr, nullptr, "fr_FR.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x040C);
    set("", "de_DE.UTF-8", "fr_FR.UTF-8");  // an empty LC_ALL does not count
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    set("it_IT", "de_DE.UTF-8", "fr_FR.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0410);
    // A locale id carries the language id in its low word; with a sort id of 0 above it, both have
    // the same number.
    EXPECT_EQ(GetUserDefaultLCID(), 0x0410u);
    set(nullptr, nullptr, nullptr);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
}

TEST_F(LocaleEnvironment, TheLanguageIdIsReadAsTheBaseLibraryExpects) {
    set(nullptr, nullptr, "fr_FR.UTF-8");
    char text[16];
    // Four hex digits and the terminating zero make 5.
    ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, text, sizeof(text)), 5);
    EXPECT_STREQ(text, "040c");
    // The mask keeps the primary language: 0x040C & 0x3FF is 0x0C.
    EXPECT_EQ(std::strtoul(text, nullptr, 16) & 0x3FF, LANG_FRENCH);
}

TEST(Locale, LocaleItemsAndTheBufferProtocol) {
    const LCID austrianGerman = 0x0C07;
    struct Case {
        LCTYPE type;
        const char* expected;
    } cases[] = {
        {LOCALE_ILANGUAGE, "0c07"},
        {LOCALE_SABBREVLANGNAME, "DEA"},
        {LOCALE_SISO639LANGNAME, "de"},
        {LOCALE_SISO3166CTRYNAME, "AT"},
        {LOCALE_SENGLANGUAGE, "German"},
        {LOCALE_IDEFAULTANSICODEPAGE, "1252"},
        {LOCALE_SABBREVLANGNAME | LOCALE_NOUSEROVERRIDE, "DEA"},
    };
    for (const Case& c : cases) {
        char text[32];
        int written = GetLocaleInfoA(austrianGerman, c.type, text, sizeof(text));
        // The count includes the terminating zero, so "DEA" gives 4.
        EXPECT_EQ(written, static_cast<int>(std::strlen(c.expected)) + 1) << c.type;
        EXPECT_STREQ(text, c.expected) << c.type;
    }
    char text[8];
    EXPECT_EQ(GetLocaleInfoA(0x0407, LOCALE_SENGLANGUAGE, nullptr, 0), 7);  // the size needed
    // "German" and its zero need 7 characters; a buffer of 3 makes the call fail instead of
    // returning a shortened count.
    EXPECT_EQ(GetLocaleInfoA(0x0407, LOCALE_SENGLANGUAGE, text, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoA(0x0407, 0x4242, text, sizeof(text)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    // An unknown locale and an unknown item are told apart by the error code: invalid parameter
    // here, invalid flags above.
    EXPECT_EQ(GetLocaleInfoA(0x0442, LOCALE_ILANGUAGE, text, sizeof(text)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    DWORD number = 0;
    EXPECT_EQ(GetLocaleInfoA(0x0411, LOCALE_ILANGUAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPSTR>(&number), 2), 2);
    EXPECT_EQ(number, 0x0411u);
    // A language name has no numeric form, so asking for it as a number counts as a bad flag.
    EXPECT_EQ(GetLocaleInfoA(0x0411, LOCALE_SENGLANGUAGE | LOCALE_RETURN_NUMBER, text, sizeof(text)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace

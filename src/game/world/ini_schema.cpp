/*
 * Streams an INI file into a record: each section header selects a table entry, and the key lines
 * after it go through that entry's line table into the context.
 */
#include "game/world/ini_schema.h"

#include "platform/ascii_case.h"

namespace {

class IniSchemaReader : public BinifileClass {
public:
    IniSchemaReader(const char* path, const INIFILE_SCHEMA_SECTION* sections, void* context)
        : BinifileClass(path, 0u), m_sections(sections), m_context(context) {}

    void onSection(INIFILE_TOKENS* line) override {
        // Cleared before the search, so keys under an unknown or empty header are dropped instead
        // of landing in the previous section.
        m_current = nullptr;
        if (line->count == 0) return;
        for (const INIFILE_SCHEMA_SECTION* s = m_sections; s->name != nullptr; ++s) {
            if (PLATFORM_equalsIgnoringCase(s->name, line->tokens[0])) {
                m_current = s;
                return;
            }
        }
    }

    void onKeyLine(INIFILE_TOKENS* line) override {
        if (m_current != nullptr && m_current->lines != nullptr) INIFILE_processLine(m_current->lines, line, m_context);
    }

private:
    const INIFILE_SCHEMA_SECTION* m_sections;
    void* m_context;
    const INIFILE_SCHEMA_SECTION* m_current = nullptr;
};

}  // namespace

int INIFILE_readSchema(const char* path, const INIFILE_SCHEMA_SECTION* sections, void* context) {
    IniSchemaReader reader(path, sections, context);
    // Null text means that nothing was loaded, so the context stays untouched.
    if (reader.text == nullptr) return 0;
    INIFILE_parseVirtual(&reader);
    return 1;
}

// Reads the sections of an entities.ini-style text the way the level's entity
// reader hands them on: a fresh record per section, each key line given to the
// section's reader, the record handed over when the section ends.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "base/text/ini_file.h"

template <typename RECORD>
class NavSectionFeeder : public BinifileClass {
public:
    using KEY_READER = std::function<void(RECORD*, const INIFILE_TOKENS*)>;
    using FINISH = std::function<void(RECORD*, const std::string& name)>;

    NavSectionFeeder(const std::string& text, KEY_READER reader, FINISH finish)
        : BinifileClass(text.c_str(), text.size()), m_reader(std::move(reader)), m_finish(std::move(finish)) {}

    void onSection(INIFILE_TOKENS* line) override {
        flush();
        std::memset(&m_record, 0, sizeof(m_record));
        m_name = line->tokens[0];
        m_open = true;
    }
    void onKeyLine(INIFILE_TOKENS* line) override {
        if (m_open) m_reader(&m_record, line);
    }
    void onEnd(INIFILE_TOKENS*) override { flush(); }

private:
    void flush() {
        if (m_open) m_finish(&m_record, m_name);
        m_open = false;
    }

    KEY_READER m_reader;
    FINISH m_finish;
    RECORD m_record{};
    std::string m_name;
    bool m_open = false;
};

// Parses text section by section; finish copies the name into the record. The
// text must outlive the call (the reader works over it in place).
template <typename RECORD>
void NAVTEST_feed(const std::string& text, typename NavSectionFeeder<RECORD>::KEY_READER reader,
                  typename NavSectionFeeder<RECORD>::FINISH finish) {
    NavSectionFeeder<RECORD> feeder(text, std::move(reader), std::move(finish));
    INIFILE_parseVirtual(&feeder);
}

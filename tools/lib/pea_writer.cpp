/*
 * Writes particle effects as lines of commands with KEY:value pairs, and builds sample and fuzzing
 * effects with them. PeaWriter keeps the growing text in text_; its methods append in call order
 * and return the writer for chaining, so a well-formed effect starts its group first, then a
 * system, then that system's addpop lines. Neither order nor values are checked. peaEveryTypeKeys
 * holds sample keys by operation type; peaEffect looks them up to compose samples, and
 * peaFuzzSeeds adds extreme, malformed and damaged texts to those samples.
 */
#include "lib/pea_writer.h"

#include "lib/ini_text_writer.h"

#include <initializer_list>

namespace tools {

PeaWriter& PeaWriter::comment(std::string_view text) {
    // The text must be a single line, since the comment mark is put only before its start.
    text_ += "; ";
    text_ += text;
    text_ += "\n";
    return *this;
}

// Shared by the methods that take keys. Pairs are written in the order given, without quoting, so
// a value containing a blank would break into two words. With no keys the line is the bare command
// word.
void PeaWriter::command(std::string_view word, const PeaKeys& keys) {
    text_ += word;
    for (const PeaKey& key : keys) {
        text_ += ' ';
        text_ += key.first;
        text_ += ':';
        text_ += key.second;
    }
    text_ += '\n';
}

PeaWriter& PeaWriter::group(std::string_view name, int enabled) {
    command("group", {{"NAME", std::string(name)}, {"ENABLED", std::to_string(enabled)}});
    return *this;
}

PeaWriter& PeaWriter::newSystem(int count, const PeaKeys& keys) {
    // COUNT goes first and the caller's keys follow, so count 3 with ENABLED 1 gives "newsystem
    // COUNT:3 ENABLED:1". Keys are not merged: a COUNT among the caller's keys would appear a
    // second time.
    PeaKeys all{{"COUNT", std::to_string(count)}};
    all.insert(all.end(), keys.begin(), keys.end());
    command("newsystem", all);
    return *this;
}

PeaWriter& PeaWriter::selfDestruct(float time) {
    command("selfdestruct", {{"TIME", peaNumber(time)}});
    return *this;
}

PeaWriter& PeaWriter::duplicateSystem(const PeaKeys& keys) {
    // Unlike newSystem, this adds no COUNT of its own; the line carries just the keys that the
    // copy is given.
    command("duplicatesystem", keys);
    return *this;
}

PeaWriter& PeaWriter::addpop(std::string_view type, const PeaKeys& keys) {
    // TYPE leads the line and the keys may be empty: DRAG with POWER 0.95 gives "addpop TYPE:DRAG
    // POWER:0.95", and TICKAGE without keys gives "addpop TYPE:TICKAGE".
    PeaKeys all{{"TYPE", std::string(type)}};
    all.insert(all.end(), keys.begin(), keys.end());
    command("addpop", all);
    return *this;
}

PeaWriter& PeaWriter::raw(std::string_view line) {
    // Bypasses command, so a line can lack a required key or hold broken syntax, which the odd
    // lines of peaFuzzSeeds rely on. The line end is added here and must not be part of the
    // argument.
    text_ += line;
    text_ += '\n';
    return *this;
}

std::string peaNumber(float value) {
    // Going through iniNumber keeps numbers in effects and in ini files in one format.
    return iniNumber(value);
}

namespace {

// A list of numbers between an opening and a closing character, comma-separated.
std::string peaList(char open, std::initializer_list<float> values, char close) {
    // The parentheses matter: this makes one copy of the opening character, whereas braces would
    // choose the initializer-list constructor and put a character of code 1 in front.
    std::string text(1, open);
    bool first = true;
    for (float value : values) {
        // The comma goes before every value but the first, so three values get two commas and no
        // trailing one. No blank is added, because command separates its pairs with blanks and a
        // list has to remain one word.
        if (!first) text.push_back(',');
        text.append(peaNumber(value));
        first = false;
    }
    text.push_back(close);
    return text;
}

}  // namespace

std::string peaVector(float x, float y, float z) {
    return peaList('(', {x, y, z}, ')');
}

std::string peaColour(float r, float g, float b, float a) {
    // Components are written as given, with no scaling or clamping. The table below uses values up
    // to 255, not fractions of one.
    return peaList('[', {r, g, b, a}, ']');
}

const std::vector<PeaTypeKeys>& peaEveryTypeKeys() {
    // Built on the first call and kept until the program ends, so the references handed out here
    // and by peaKeysOf stay valid. Values are ready-made text. An entry changed here alters each
    // sample that names its type, as well as the every_type seed; an entry added here reaches that
    // seed without further work.
    static const std::vector<PeaTypeKeys> table = {
        {"POINTEMITTERS",
         {{"COUNT", "2"}, {"POSITION", peaVector(0, 0, 0)}, {"VELOCITY", peaVector(0, 0.2f, 0)}, {"LIFESPAN", "40"}}},
        {"RINGEMITTER",
         {{"COUNT", "1"},
          {"RADIUS", "0.5"},
          {"SPIN", "0.05"},
          {"INERTIA", "0.5"},
          {"LIFESPAN", "30"},
          {"SEGMENTS", "8"},
          {"POSITION", peaVector(0, 0, 0)},
          {"VELOCITY", peaVector(0.01f, 0.02f, 0.05f)},
          {"DEGENERATE", "0"},
          {"CLOSED", "0"}}},
        {"ARCEMITTER",
         {{"COUNT", "3"},
          {"RADIUS", "0.3"},
          {"LIFESPAN", "20"},
          {"POSITION", peaVector(0, 0, 0)},
          {"VELOCITY", peaVector(0, 0.1f, 0.05f)},
          {"ANGLEFROM", "-45"},
          {"ANGLETO", "45"}}},
        {"LINEEMITTERS",
         {{"COUNT", "4"},
          {"POINT1", peaVector(-5, 10, -5)},
          {"POINT2", peaVector(5, 10, 5)},
          {"VELOCITY", peaVector(0, -0.5f, 0)},
          {"INERTIA", "1"},
          {"LIFESPAN", "40"}}},
        {"PLANEEMITTERS",
         {{"COUNT", "2"},
          {"LIFESPAN", "60"},
          {"POINT1", peaVector(-2, 0, -2)},
          {"POINT2", peaVector(2, 0.5f, 2)},
          {"VELOCITY", peaVector(0, 0.01f, 0)}}},
        {"GRIDEMITTER",
         {{"POINT1", peaVector(0, 0, 0)},
          {"POINT2", peaVector(1, 1, 0)},
          {"SIZE", peaVector(0.5f, 0.5f, 0)},
          {"LIFESPAN", "10"},
          {"COLLUMNS", "4"},
          {"ROWS", "3"}}},
        {"KILLBYAGE", {}},
        {"KILLBYDISTANCE",
         {{"DISTANCE", "12"}, {"COMPARATOR", "greaterthan"}, {"POSITION", peaVector(0, 0, 0)}, {"SYSTEMLINK", "1"}}},
        {"RGBACOLORINIT", {{"COLOR", peaColour(255, 200, 120, 255)}}},
        {"RENDERBILLBOARDS", {{"RANDROT", "1"}, {"SIZE", "0.2"}, {"ROTSPEED", "0.05"}}},
        {"RENDERFLATQUAD", {{"SIZE", "0.4"}, {"ROTSPEED", "0.02"}}},
        {"RENDERTOFFEE",
         {{"SIZE", "0.2"},
          {"POWER", "1.5"},
          {"ZBIAS", "0.1"},
          {"INCOLOR", peaColour(255, 255, 255, 255)},
          {"OUTCOLOR", peaColour(255, 128, 0, 0)}}},
        {"RENDERKITE", {{"SIZE", "0.05"}, {"POWER", "2"}, {"ZBIAS", "0"}}},
        {"UPDATEPOS_VEL", {}},
        {"TICKAGE", {}},
        {"INSERTDEGENERATE", {}},
        {"COLORFADEUPDOWN",
         {{"FADEUP", "5"},
          {"FADEDOWN", "10"},
          {"MINCOLOR", peaColour(255, 64, 0, 0)},
          {"MAXCOLOR", peaColour(255, 220, 120, 255)}}},
        {"ALPHAFADEUPDOWN", {{"FADEUP", "5"}, {"FADEDOWN", "15"}, {"MINALPHA", "0"}, {"MAXALPHA", "200"}}},
        {"NOISE2DWIND", {{"POWER", peaVector(0.01f, 0.005f, 0.01f)}, {"SCALE", peaVector(1, 1, 1)}, {"SPEED", "0.5"}}},
        {"WIND", {{"DIRECTION", peaVector(0.002f, 0, 0)}}},
        {"WINDENTITY", {{"POWER", "0.01"}, {"PERPARTICLE", "1"}}},
        {"DRAG", {{"POWER", "0.95"}}},
        {"RENDERSTRIP", {{"VTILE", "2"}}},
        {"RENDERSTRIPSEGMENTS", {{"COUNT", "8"}, {"UTILE", "1"}, {"VTILE", "4"}, {"VSCROLL", "0.01"}, {"CLOSED", "1"}}},
        {"AXISCOLLIDER",
         {{"POSITION", peaVector(0, 0, 0)},
          {"BOUNCE", "0.4"},
          {"AXIS", "y"},
          {"COMPARATOR", "greaterthan"},
          {"SYSTEMLINK", "1"}}},
        {"SPHERECOLLIDER",
         {{"OUTSIDE", "1"},
          {"MATRIX", "1"},
          {"RADIUS", "0.5"},
          {"BOUNCE", "0.5"},
          {"POSITION", peaVector(0, 1, 0)},
          {"SYSTEMLINK", "0"}}},
        {"PULLALONG", {{"POWER", "0.5"}}},
        {"PUSHALONG", {{"POWER", "0.1"}}},
        {"STEP", {{"DIRECTION", peaVector(0, -0.01f, 0)}}},
        {"VORTEX",
         {{"POSITION", peaVector(0, 0, 0)},
          {"TANGENT", "0.02"},
          {"AXIAL", "0.01"},
          {"ATTRACTOR", "-0.005"},
          {"INNER", "0"},
          {"OUTER", "5"},
          {"SYSTEMLINK", "1"}}},
        {"UVPLANEPROJECT",
         {{"POS", peaVector(0, 0, 0)},
          {"UP", peaVector(0, 1, 0)},
          {"DIR", peaVector(0, 0, 1)},
          {"WIDTH", "2"},
          {"HEIGHT", "2"},
          {"MATRIX", "1"}}},
        {"RENDERRAIN",
         {{"WIDTH", "0.02"},
          {"HEIGHT", "0.6"},
          {"USCROLL", "0"},
          {"VSCROLL", "0.1"},
          {"USTRIDE", "0.1"},
          {"VSTRIDE", "0.2"},
          {"USCALE", "1"},
          {"VSCALE", "1"},
          {"FADEDISTANCENEAR", "1"},
          {"FADEDISTANCEFAR", "20"},
          {"FADEDISTANCEMAX", "5"},
          {"COLOR", peaColour(200, 200, 255, 160)},
          {"FADECOLOR", peaColour(200, 200, 255, 0)},
          {"DIRECTION", peaVector(0, -1, 0)},
          {"POSITION", peaVector(0, 0, 0)},
          {"SYSTEMLINK", "1"}}},
        {"SETRENDERSTATES",
         {{"BLEND", "alpha"},
          {"CULL", "none"},
          {"ZTEST", "1"},
          {"FOG", "0"},
          {"ZWRITE", "0"},
          {"ALPHATEST", "0"},
          {"ALPHAWRITE", "1"},
          {"LIGHTING", "0"},
          {"SCISSORING", "0"},
          {"PRIORITY", "300"},
          {"ALPHATHRESHOLD", "8"},
          {"CLAMPUMODE", "wrap"},
          {"CLAMPVMODE", "clamp"}}},
        {"INITVELOCITYSCALE", {{"MIN", "0.5"}, {"MAX", "1.5"}}},
        {"INITLIFESPANSCALE", {{"MIN", "0.75"}, {"MAX", "1.25"}}},
        {"INITSCALESCALE", {{"MIN", "0.5"}, {"MAX", "1"}}},
        {"SCALEUPDOWN", {{"SCALEUP", "5"}, {"SCALEDOWN", "10"}, {"MINSCALE", "0.2"}, {"MAXSCALE", "1"}}},
    };
    return table;
}

namespace {

const PeaKeys& peaKeysOf(std::string_view type) {
    // Static because the function returns a reference, which must outlive the call. It stands for
    // any type absent from the table, so a misspelt type raises no error: its addpop line simply
    // carries no keys besides TYPE.
    static const PeaKeys none;
    for (const PeaTypeKeys& t : peaEveryTypeKeys()) {
        if (t.type == type) return t.keys;
    }
    return none;
}

// An effect: one group, one emitter and the operations named, each with the keys of the
// table above and, for the render states, any keys of the effect's own (its texture).
std::string peaEffect(std::string_view name, int count, const PeaKeys& emitterKeys,
                      const std::vector<std::string>& types, const PeaKeys& renderStateKeys = {}) {
    PeaWriter w;
    std::string title(name);
    title.append(": a sample effect");
    w.comment(title);
    w.group(name);
    w.newSystem(count, emitterKeys);
    for (const std::string& type : types) {
        // A copy, since the table is shared and constant, and the line below may extend it for
        // this one effect.
        PeaKeys keys = peaKeysOf(type);
        // The effect's own keys follow those of the table: the smoke gets the thirteen render
        // states and then its TEXTURE. They are dropped without notice if the list of types has no
        // SETRENDERSTATES.
        if (type == "SETRENDERSTATES") keys.insert(keys.end(), renderStateKeys.begin(), renderStateKeys.end());
        w.addpop(type, keys);
    }
    return w.text();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> peaSampleEffects() {
    // Emitter keys shared by the five samples from trail to ribbon. Smoke and sparks bring their
    // own, for a warm-up and for a single shot.
    const PeaKeys looping{{"NAME", "main"}, {"ENABLED", "1"}, {"MATRIX", "1"}};
    std::vector<std::pair<std::string, std::string>> files = {
        // Each puff a soft round blot (scripts/build-data.sh writes it): untextured, a billboard is
        // a flat pale square, and a war bubble's flak filled the yard with them.
        {"smoke.pea", peaEffect("smoke", 200, {{"NAME", "puffs"}, {"ENABLED", "1"}, {"WARMUP", "10"}},
                                {"SETRENDERSTATES", "POINTEMITTERS", "INITVELOCITYSCALE", "INITLIFESPANSCALE",
                                 "INITSCALESCALE", "RGBACOLORINIT", "WIND", "DRAG", "UPDATEPOS_VEL", "ALPHAFADEUPDOWN",
                                 "SCALEUPDOWN", "RENDERBILLBOARDS", "TICKAGE", "KILLBYAGE"},
                                {{"TEXTURE", "effects\\textures\\smoke_puff"}})},
        {"sparks.pea", peaEffect("sparks", 120, {{"NAME", "burst"}, {"ENABLED", "1"}, {"SINGLESHOT", "1"}},
                                 {"ARCEMITTER", "COLORFADEUPDOWN", "STEP", "UPDATEPOS_VEL", "AXISCOLLIDER",
                                  "RENDERKITE", "TICKAGE", "KILLBYAGE"})},
        {"trail.pea", peaEffect("trail", 400, looping,
                                {"RINGEMITTER", "PULLALONG", "UPDATEPOS_VEL", "UVPLANEPROJECT", "RENDERSTRIPSEGMENTS",
                                 "TICKAGE", "KILLBYAGE"})},
        {"dust.pea", peaEffect("dust", 150, looping,
                               {"PLANEEMITTERS", "NOISE2DWIND", "SPHERECOLLIDER", "UPDATEPOS_VEL", "RENDERFLATQUAD",
                                "TICKAGE", "KILLBYAGE"})},
        {"rain.pea",
         peaEffect("rain", 600, looping,
                   {"LINEEMITTERS", "UPDATEPOS_VEL", "KILLBYDISTANCE", "RENDERRAIN", "TICKAGE", "KILLBYAGE"})},
        {"swirl.pea", peaEffect("swirl", 60, looping,
                                {"GRIDEMITTER", "VORTEX", "WINDENTITY", "UPDATEPOS_VEL", "RENDERTOFFEE", "TICKAGE"})},
        {"ribbon.pea", peaEffect("ribbon", 100, looping,
                                 {"POINTEMITTERS", "INSERTDEGENERATE", "PUSHALONG", "UPDATEPOS_VEL", "RENDERSTRIP",
                                  "TICKAGE", "KILLBYAGE"})},
    };
    // A timed effect whose second emitter is a copy of the first.
    PeaWriter fountain;
    fountain.comment("fountain: two jets, the second a copy of the first, for five seconds");
    // Written out by hand because peaEffect makes a single system and takes its keys from the
    // table, while this effect needs a self-destruct time, its own numbers and a copied system.
    // The copy comes last, below the operations it is to repeat, and its POSITION moves it from
    // -0.5 to 0.5 on the first axis.
    fountain.group("fountain")
        .newSystem(100, {{"NAME", "jet"}, {"ENABLED", "1"}, {"POSITION", peaVector(-0.5f, 0, 0)}})
        .selfDestruct(150)
        .addpop("POINTEMITTERS", {{"COUNT", "1.5"}, {"VELOCITY", peaVector(0, 0.3f, 0)}, {"LIFESPAN", "30"}})
        .addpop("WIND", {{"DIRECTION", peaVector(0, -0.02f, 0)}})
        .addpop("UPDATEPOS_VEL")
        .addpop("RENDERBILLBOARDS", {{"SIZE", "0.05"}})
        .addpop("TICKAGE")
        .addpop("KILLBYAGE")
        .duplicateSystem({{"NAME", "jet2"}, {"ENABLED", "1"}, {"POSITION", peaVector(0.5f, 0, 0)}});
    files.emplace_back("fountain.pea", fountain.text());
    return files;
}

std::vector<std::pair<std::string, std::string>> peaFuzzSeeds() {
    // The eight samples come first as well-formed seeds; the four texts added below bring the list
    // to twelve.
    std::vector<std::pair<std::string, std::string>> seeds = peaSampleEffects();
    // Every type with every key on one emitter.
    PeaWriter all;
    all.group("all").newSystem(64, {{"ENABLED", "1"}, {"WARMUP", "2.5"}});
    // Walking the table rather than a list of names keeps this seed complete when a type is added.
    for (const PeaTypeKeys& t : peaEveryTypeKeys()) all.addpop(t.type, t.keys);
    seeds.emplace_back("every_type.pea", all.text());
    // The emitters that write in pairs and grids, with small capacities.
    PeaWriter tight;
    // The requests exceed the room on purpose: a grid of 5 by 5 asks for 25 points from a system
    // of 3, and rings of 4 segments go into a system of 2. Segment counts of 1 and 0 probe the
    // lower end of the strips.
    tight.group("tight")
        .newSystem(3, {{"ENABLED", "1"}})
        .addpop("GRIDEMITTER", {{"COLLUMNS", "5"}, {"ROWS", "5"}})
        .addpop("INSERTDEGENERATE")
        .addpop("RENDERSTRIPSEGMENTS", {{"COUNT", "1"}})
        .addpop("RENDERSTRIP")
        .newSystem(2, {{"ENABLED", "1"}})
        .addpop("RINGEMITTER", {{"COUNT", "3"}, {"SEGMENTS", "4"}, {"DEGENERATE", "1"}, {"CLOSED", "1"}})
        .addpop("RENDERSTRIPSEGMENTS", {{"COUNT", "0"}})
        .addpop("RENDERSTRIPSEGMENTS", {{"COUNT", "4"}, {"CLOSED", "1"}});
    seeds.emplace_back("tight.pea", tight.text());
    PeaWriter odd;
    // Raw lines, as the builder methods would always supply COUNT or TYPE. They cover commands
    // before any group, missing and negative counts, an unclosed vector, an unknown type and stray
    // punctuation. Among the numbers, 1e39 lies beyond the largest float, about 3.4e38, and the
    // zero fades, sizes and radius, like the equal far and max distances, give zero to any
    // division by them or by their difference.
    odd.raw("newsystem COUNT:5")
        .raw("addpop TYPE:TICKAGE")
        .raw("group NAME:odd ENABLED:2")
        .raw("newsystem NAME:nocount")
        .raw("newsystem COUNT:-4")
        .raw("newsystem COUNT:4 ENABLED:1 POSITION:(1,2")
        .raw("addpop TYPE:NOSUCHTYPE COUNT:3")
        .raw("addpop COUNT:3")
        .raw("addpop TYPE:POINTEMITTERS COUNT:1e39 LIFESPAN:nan VELOCITY:[")
        .raw("addpop TYPE:ALPHAFADEUPDOWN FADEDOWN:0 FADEUP:0")
        .raw("addpop TYPE:RENDERRAIN FADEDISTANCEFAR:2 FADEDISTANCEMAX:2")
        .raw("addpop TYPE:UVPLANEPROJECT WIDTH:0 HEIGHT:0")
        .raw("addpop TYPE:SPHERECOLLIDER RADIUS:0")
        .raw("selfdestruct")
        .raw("duplicatesystem ENABLED:1 ; a comment")
        .raw("\"quoted token\" = ] ,,,");
    seeds.emplace_back("odd_lines.pea", odd.text());
    // The sample smoke damaged with every number huge: refused at its first count.
    for (const auto& [name, text] : peaSampleEffects()) {
        // The loop walks a fresh list and not seeds, because emplace_back may reallocate seeds and
        // invalidate iterators into it. The match is by file name, so renaming the smoke sample
        // would silently lose this seed.
        if (name == "smoke.pea") seeds.emplace_back("huge_numbers.pea", peaEveryNumberHuge(text));
    }
    return seeds;
}

std::string peaEveryNumberHuge(std::string_view text) {
    std::string damaged;
    // The header has no increment since both paths advance the index themselves: by one for a
    // copied character, or past the whole number for a replaced one.
    for (size_t i = 0; i < text.size();) {
        // Reads without a bounds check, so each use must first know that the index is below the
        // size; the inner while tests that before calling it.
        const auto digit = [&](size_t at) { return text[at] >= '0' && text[at] <= '9'; };
        if (!digit(i)) {
            damaged += text[i++];
            continue;
        }
        // One run of digits and dots becomes one huge number, so "SIZE:0.2" keeps its key and gets
        // a single value. A minus sign or a leading dot is copied, and digits within key names are
        // replaced too, as in POINT1. The number is too large for a 64-bit integer but still
        // finite as a float.
        damaged += "99999999999999999999";
        while (i < text.size() && (digit(i) || text[i] == '.')) ++i;
    }
    return damaged;
}

}  // namespace tools

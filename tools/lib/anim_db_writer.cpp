#include "lib/anim_db_writer.h"

#include "base/text/name_hash.h"
#include "lib/byte_writer.h"

namespace tools {

AnimDbFiles writeAnimDb(const std::vector<AnimDbEntry>& entries) {
    ByteWriter ent;
    ByteWriter dat;
    for (const AnimDbEntry& entry : entries) {
        uint32_t offset = 0;
        if (!entry.animation.empty()) {
            dat.alignTo(16);
            offset = static_cast<uint32_t>(dat.bytes().size());
            dat.raw(entry.animation.data(), entry.animation.size());
        }
        ent.u32(offset);
        ent.u32(static_cast<uint32_t>(entry.animation.size()));
        ent.u32(entry.morphMap);
        ent.u32(STRING_hashNoCase(0, entry.name.c_str()));
        ent.u32(entry.flags);
        ent.f32(entry.speed);
        for (float v : entry.vector) ent.f32(v);
        ent.u32(entry.word);
    }
    return AnimDbFiles{ent.bytes(), dat.bytes()};
}

}  // namespace tools

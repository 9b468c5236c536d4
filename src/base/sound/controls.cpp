// Mix controls: volume groups, the listener, reverb presets, the voice-usage line
// and the small option words.
#include <cstring>

#include "base/sound/state.h"
#include "base/text/string_format.h"
#include "platform/ascii_case.h"

namespace {

// As a group number, this makes SOUND_setGroupVolume write every entry.
constexpr int kAllGroups = 255;
// Added to the third position coordinate only, so {10, 20, 5} is used as {10, 20, 8}.
constexpr float kListenerHeight = 3.0f;

// Loudness steps of the percent volume, one per 10 %: offset = (v - 64) x 100.
constexpr int kPercentTable[11] = {0, 38, 43, 47, 52, 55, 58, 60, 62, 63, 64};

// A preset's number is its position here, so the order matters: Cave is 9. Inserting a name would
// renumber those after it.
constexpr const char* kReverbPresets[] = {
    "NoReverb",    "Generic", "PaddedCell", "Room",   "BathRoom",        "LivingRoom", "StoneRoom",     "Auditorium",
    "ConcertHall", "Cave",    "Arena",      "Hangar", "CarpetedHallway", "Hallway",    "StoneCorridor", "Alley",
    "Forest",      "City",    "Mountains",  "Quarry", "Plain",           "ParkingLot", "SewerPipe",     "Underwater",
};
constexpr int kReverbPresetCount = static_cast<int>(sizeof kReverbPresets / sizeof kReverbPresets[0]);

}  // namespace

// Before the sound system is ready the call is dropped, not remembered.
void SOUND_setGroupVolume(int32_t offset, int group) {
    if (!SOUND_ready()) return;
    SoundLockScope lock;
    if (group == kAllGroups) {
        for (int32_t& v : g_sound.device.groupVolume) v = offset;
        return;
    }
    g_sound.device.groupVolume[SOUND_groupEntry(group)] = offset;
}

int32_t SOUND_getGroupVolume(int group) {
    if (!SOUND_ready()) return 0;
    SoundLockScope lock;
    return g_sound.device.groupVolume[SOUND_groupEntry(group)];
}

// Only the tens count: 55 picks step 5, which gives (55 - 64) x 100 = -900. 0 gives -6400 and 100
// gives 0. Returns the clamped percent, even if the sound system was not ready and nothing was
// stored.
int SOUND_setGroupVolumePercent(int group, int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    SOUND_setGroupVolume((kPercentTable[percent / 10] - 64) * 100, group);
    return percent;
}

// Takes no lock and tests no pointer; SOUND_setListener does both before calling. The values are
// stored even when there is no listener object.
void SOUND_applyListener(const float* position, const float* front, const float* top) {
    for (int i = 0; i < 3; ++i) {
        g_sound.listenerVelocity[i] = 0.0f;
        g_sound.listenerPosition[i] = position[i];
        g_sound.listenerFront[i] = front[i];
        g_sound.listenerTop[i] = top[i];
    }
    g_sound.listenerPosition[2] += kListenerHeight;
    IDirectSound3DListener8* l = g_sound.device.listener;
    if (l == nullptr) return;
    const float* p = g_sound.listenerPosition;
    // Deferred settings take effect together when CommitDeferredSettings is called on the
    // listener, which is not done here.
    l->SetVelocity(0.0f, 0.0f, 0.0f, DS3D_DEFERRED);
    l->SetPosition(p[0], p[1], p[2], DS3D_DEFERRED);
    l->SetOrientation(front[0], front[1], front[2], top[0], top[1], top[2], DS3D_DEFERRED);
}

void SOUND_setListener(const float* position, const float* front, const float* top) {
    if (!SOUND_ready() || position == nullptr || front == nullptr || top == nullptr) return;
    SoundLockScope lock;
    SOUND_applyListener(position, front, top);
}

void SOUND_setReverbPreset(int index) {
    // A number outside the table leaves the current preset in place.
    if (index < 0 || index >= kReverbPresetCount) return;
    SoundLockScope lock;
    if (g_sound.reverbPreset != index) g_sound.reverbPreset = index;
}

void SOUND_setReverbByName(const char* name) {
    const int index = SOUND_findReverbPreset(name);
    if (index >= 0) SOUND_setReverbPreset(index);
}

int SOUND_getReverbPreset() {
    return g_sound.reverbPreset;
}

// Letter case is ignored, so "cave" gives 9. Returns -1 for a null or unknown name.
int SOUND_findReverbPreset(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < kReverbPresetCount; ++i) {
        if (PLATFORM_compareIgnoringCase(name, kReverbPresets[i]) == 0) return i;
    }
    return -1;
}

// Writes one character per stream after "CU:": '.' free, '-' paused, '!' playing from a file, '*'
// otherwise. A free, a paused, a file and a memory stream give "CU:.-!*".
void SOUND_formatVoiceUsage(char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    char line[4 + SOUND_VOICES + 1] = "CU:";
    size_t at = 3;
    {
        SoundLockScope lock;
        const SOUND_DEVICE& d = g_sound.device;
        // The second condition always leaves room for the terminating zero.
        for (int i = 0; i < d.streamCount && at + 1 < sizeof line; ++i) {
            const SOUND_STREAM& s = d.streams[i];
            char c = '.';
            if (s.state != SOUND_STREAM_FREE) c = s.paused ? '-' : (s.fromFile ? '!' : '*');
            line[at++] = c;
        }
    }
    line[at] = '\0';
    // Copied after the lock is released, and bounded by the caller's size.
    STRING_copyBounded(size, text, line);
}

void SOUND_printVoiceUsage(int x, int y) {
    char line[4 + SOUND_VOICES + 1];
    SOUND_formatVoiceUsage(line, sizeof line);
    SOUNDSVC_printAt(x, y, line);
}

void SOUND_setStarted(int started) {
    g_sound.started = started;
}

void SOUND_setOptionFlag(int flag) {
    g_sound.optionFlag = flag;
}

void SOUND_setOptionValue(int value) {
    // The value is ignored unless SOUND_setOptionFlag has set a non-zero flag first. Clearing the
    // flag later keeps the stored value.
    if (g_sound.optionFlag) g_sound.optionValue = value;
}

int SOUND_getOptionValue() {
    return g_sound.optionValue;
}

void SOUND_resetOptionWord() {
    g_sound.optionWord = 0;
}

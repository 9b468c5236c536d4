// The virtual pad: keyboard and mouse playing game pad 0. Each frame a fixed
// set of keys and the mouse buttons are sampled into a bit word and handed,
// with the mouse motion, to the callback of every mapping record of the
// current owner; the buttons and sticks the callbacks produce are merged into
// pad 0 and sent as pad messages.
#pragma once

#include <cstdint>

constexpr int VPAD_MAX_RECORDS = 32;

// Sampled bits.
constexpr uint32_t VPAD_LEFT = 0x1;
constexpr uint32_t VPAD_RIGHT = 0x2;
constexpr uint32_t VPAD_UP = 0x4;
constexpr uint32_t VPAD_DOWN = 0x8;
constexpr uint32_t VPAD_MOUSE_LEFT = 0x10;
constexpr uint32_t VPAD_MOUSE_RIGHT = 0x20;
constexpr uint32_t VPAD_MOUSE_MIDDLE = 0x40;

// What a callback sees and fills (the record from its third word on).
struct VPAD_SAMPLE {
    uint32_t servicedOwner;  // written by the update
    uint32_t user;           // the callback's own
    float mouseDx;           // the frame's summed mouse dx
    float deadZone;          // pad 0's stick-0 dead zone x 1.015625
    uint32_t bits;           // sampled bits
    uint32_t buttons;        // pad button bits produced
    float stick0X, stick0Y;
    uint32_t stick0Present;
    float stick1X, stick1Y;
    uint32_t stick1Present;
    uint32_t changes;  // change flags: 4 analogue values, 8 stick 0, 16 stick 1; never cleared by the update
};

using VPAD_CALLBACK = void (*)(VPAD_SAMPLE* sample);

struct VPAD_RECORD {
    uint32_t owner;
    VPAD_CALLBACK callback;
    VPAD_SAMPLE sample;
};

void VPAD_reset();
// Appends a record (a null sample starts it at zero); 1, or 0 when 32 records exist.
int VPAD_add(uint32_t owner, VPAD_CALLBACK callback, const VPAD_SAMPLE* sample);
// The word that holds the current owner id; servicing starts (a null pointer stops it).
void VPAD_setOwner(const uint32_t* owner);
void VPAD_update();
void VPAD_updateIfEnabled();
int VPAD_isEnabled();
uint32_t VPAD_sampleKeys(float* mouseDx);
int VPAD_getCount();
const VPAD_RECORD* VPAD_getRecord(int index);

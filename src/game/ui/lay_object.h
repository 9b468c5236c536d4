// Layout objects of the UI's pages: rectangles, images and texts on the 640 x 480 virtual
// screen, each optionally animated by a keyframe track played at 30 frames per second of page
// time. Keys move, resize, recolour and zoom an object, switch interpolation, hide it, freeze or
// close the page and run a script command list. A page owns its objects.
//
// Main thread only.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

struct LM_Font;
struct LM_Texture;
struct VIEWPORT;

constexpr uint32_t LAY_MAX_OBJECTS = 256;
// More keys than any page could play in a sensible time: a description asking for them is bad.
constexpr int32_t LAY_MAX_KEYS = 4096;
constexpr uint32_t LAY_ORDER_BASE = 200;
constexpr float LAY_FRAMES_PER_SECOND = 30.0f;
constexpr uint32_t LAY_REPACK = 0xFFFFFFFFu;

// Object and key flags.
constexpr uint32_t LAY_FREEZE = 1;
constexpr uint32_t LAY_HIDDEN = 2;
constexpr uint32_t LAY_HIDE_AT_KEY = 4;
constexpr uint32_t LAY_INTERPOLATE = 8;
constexpr uint32_t LAY_FINISHED = 16;
constexpr uint32_t LAY_CLOSE = 64;
constexpr uint32_t LAY_STATE_A = 0x80;
constexpr uint32_t LAY_STATE_B = 0x100;
constexpr uint32_t LAY_WRAP = 0x200;
constexpr uint32_t LAY_MIRROR_X = 0x800;
constexpr uint32_t LAY_MIRROR_Y = 0x1000;

// Page flags the objects set.
constexpr uint32_t LAYPAGE_FROZEN = 1;
constexpr uint32_t LAYPAGE_STOPPED = 2;
constexpr uint32_t LAYPAGE_TRACKS_DONE = 16;
constexpr uint32_t LAYPAGE_CLOSING = 32;

// Object kinds by their type name.
enum LayKind : uint32_t {
    LAYKIND_MULT_SHAPES,
    LAYKIND_SHAPE,
    LAYKIND_TEXT_EX,
    LAYKIND_RECTANGLE,
    LAYKIND_PIP,
    LAYKIND_OBJECT,
    LAYKIND_SUBTYPE,
    LAYKIND_SUBSHAPE,
    LAYKIND_KEYFRAME,
    LAYKIND_TIMELINE,
    LAYKIND_KEYFRAME_OBJECT,
    LAYKIND_UNKNOWN,
};
LayKind LAY_kindOf(const char* typeName);

struct LayKey {
    uint32_t flags;
    uint32_t eventId;  // name id of the key's name
    float time;        // frames
    int32_t width, height;
    float x, y, z;
    float colour[4];
    float zoom;
    const void* commands;  // the key's script command list, or none
};

struct LayTrack {
    uint32_t capacity;  // keys: the description's count + 1
    uint32_t previous;
    uint32_t next;
    float segmentStart;  // frames
    uint32_t fill;       // where the page reader puts the next key
    LayKey* keys;
};

struct LayObject;

// The part of a page record that its objects read and set.
struct LayPage {
    float time;  // seconds
    float alpha;
    float lastAlpha;
    uint32_t flags;
    uint32_t closed;   // set by the update after a close was asked for
    char folder[260];  // the current UI folder
    LayObject* objects[LAY_MAX_OBJECTS];
    uint32_t count;
    LayObject* last;
};

// What the page reader gives for one object.
struct LayDescription {
    const char* name;
    const char* type;
    const char* folder;
    const char* file;
    uint32_t flags;
    float x, y, z;
    int32_t width, height;
    float colour[4];
    uint32_t layer;
    int32_t keyCount;   // KEYFRAME sections that follow
    uint32_t stringId;  // text
    float scale[2];     // text
    uint32_t align;     // text; 0 keeps the default
    float zoom;
    const char* viewKey;  // a "RECTANGLE" naming "PIP" here is a picture-in-picture view
    uint32_t viewMode;    // 0 reads as 1
    const char* camera;   // the game camera a view shows
};

struct LayObject {
    float x, y, z;
    float colour[4];
    uint32_t packed;
    char path[260];
    uint32_t flags;
    uint32_t nameId;
    uint32_t kindId;
    LayPage* page;
    int32_t width, height;
    uint32_t order;
    float zoom;
    LayTrack* track;

    virtual ~LayObject();
    virtual void update(int index);
    virtual void draw(uint32_t pageWord0, uint32_t pageWord1);

    void packColour(float factor);
    uint32_t getColour();
    // Whether the mouse (on a screen of the given size) lies on the object.
    bool hitTest(float mouseX, float mouseY, float screenWidth, float screenHeight) const;
    float mouseX(float mouse, float screenWidth) const;
    void playKeys(float frames);
    // The track back to key 0 (its flags, size, position and colour), playing on from the given
    // page time (frames).
    void restartKeys(float frames);
    // The page reader's next key (1 to capacity - 1, then back to 1).
    void addKey(const LayKey& key);
};

struct LayImage : LayObject {
    float fill[2];
    float scale[2];
    float uv[4];  // left u, top v, right u, bottom v
    LM_Texture* texture;
    // The share of its width the last draw covered: what a player saw of a bar, whatever its
    // fill asked for.
    float drawnShare = 1.0f;

    ~LayImage() override;
    void draw(uint32_t pageWord0, uint32_t pageWord1) override;
    void setTexture(LM_Texture* texture, bool addReference);
    void setTextureByName(const char* name);
    bool hasTexture(const char* name) const;
};

struct LayText : LayObject {
    int32_t args[2];  // the two integers its string may print
    uint32_t stringId;
    const WCHAR* text;
    // The string the tables gave for the id, and their generation then: a language load looks
    // it up again (a text set by a screen stays).
    const WCHAR* looked = nullptr;
    uint32_t lookedGeneration = 0;
    uint32_t align;
    LM_Font* font;
    float textScale;

    ~LayText() override;
    void draw(uint32_t pageWord0, uint32_t pageWord1) override;
};

// A picture-in-picture view: a rectangle of the page through which a game camera is shown.
struct LayPipView : LayObject {
    uint32_t mode;
    uint32_t cameraId;
    VIEWPORT* view;  // none until shown

    ~LayPipView() override;
    void update(int index) override;
    void draw(uint32_t pageWord0, uint32_t pageWord1) override;
    // Gives the view back: the main view gets the current camera and the full screen again,
    // any other is destroyed. On page close the object is also hidden.
    void letGoView(bool closing);
};

// Makes the object of a description's kind on the page (and appends it). Null, with a message,
// for a description whose key count is negative or absurd. A page already holding 256 objects
// ends the program.
LayObject* LAY_create(LayPage* page, const LayDescription& description);

void LayPage_init(LayPage* page);
// Adds dt seconds of page time and plays every object; a page asked to close closes instead.
void LayPage_update(LayPage* page, float dt);
void LayPage_draw(LayPage* page);
LayObject* LayPage_findObject(LayPage* page, uint32_t nameId);
LayObject* LayPage_findObjectByName(LayPage* page, const char* name);
int LayPage_indexOf(LayPage* page, uint32_t nameId);
// Every object's track back to key 0 (its flags, size, position and colour), page time and
// flags 0.
void LayPage_restart(LayPage* page);
void LayPage_destroyAll(LayPage* page);

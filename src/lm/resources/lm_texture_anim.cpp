/*
 * Interprets small token programs that animate texture coordinates, and writes the tokens of such
 * programs. LMTEXANIM_runWith starts from the identity and walks the tokens in order, each
 * movement token changing the same transform through the LMTEXMAT functions by an amount that is
 * fixed or read from the selected timer. Nothing is kept between runs, so the result depends only
 * on the program and the timers. The LMTOK writers and the interpreter must agree on token codes,
 * lengths and word order. LMTEXANIM_install hands the interpreter to the render state.
 */
#include "lm/resources/lm_texture_anim.h"

#include "lm/state/lm_render_state.h"
#include "platform/little_endian.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kTexTwoPi = 6.28318530717958647692f;

const uint8_t* programBytes(const void* program) {
    return static_cast<const uint8_t*>(program);
}

uint32_t programWord(const uint8_t* p, size_t index) {
    return LE_getU32(p + index * 4);
}

float programFloat(const uint8_t* p, size_t index) {
    return LE_getF32(p + index * 4);
}

// Words of a token (its code included); 0 for a code the interpreter does not know.
uint32_t texTokenWords(uint32_t code) {
    // These lengths must equal what the LMTOK writers return, or the walk loses its place. A new
    // token needs a length here as well as a case in LMTEXANIM_runWith.
    switch (code) {
        case LMTOK_END: return 1;
        case LMTOK_TIMER:
        case LMTOK_ROTATE:
        case LMTOK_SCALE: return 2;
        case LMTOK_TRANSLATE:
        case LMTOK_SCROLL: return 3;
        case LMTOK_FLIPBOOK: return 4;
        case LMTOK_ROTATE_WAVE:
        case LMTOK_SCALE_WAVE:
        case LMTOK_TRANSLATE_WAVE_U:
        case LMTOK_TRANSLATE_WAVE_V: return 6;
        default: return 0;
    }
}

// The five words fill LM_TexWave in its declaration order, and writeWaveToken has to store them in
// that same order.
LM_TexWave programWave(const uint8_t* p, size_t index) {
    return LM_TexWave{programWord(p, index), programFloat(p, index + 1), programFloat(p, index + 2),
                      programFloat(p, index + 3), programFloat(p, index + 4)};
}

// The time into the current period of a rate, plus the fraction of a second: reducing the whole
// seconds by the period first keeps precision over long run times. 0 for a rate of 0.
float texTimedAmount(float rate, const LM_ClockReading& timer) {
    if (rate == 0.0f) return 0.0f;
    // At rate 0.25 the period is 4 s, so 10 s plus 0.5 gives 2.5 s and an amount of 0.625. Whole
    // units are dropped, which suits turns and offsets on a repeating texture. A negative rate
    // gives a negative amount.
    const float t = std::fmod(static_cast<float>(timer.seconds), 1.0f / rate) + timer.fraction;
    return t * rate;
}

// Adds or takes away the image of the point (0.5, 0.5). Called with 1 before the axes change and
// with -1 after, it leaves the texture centre mapped where it was, so scaling and rotation pivot
// there.
void moveTexCentre(LM_TexTransform m, float sign) {
    m[3][0] += sign * (m[0][0] + m[1][0]) * 0.5f;
    m[3][1] += sign * (m[0][1] + m[1][1]) * 0.5f;
}

void runFlipbook(LM_TexTransform m, uint32_t columns, uint32_t rows, float frameTime, const LM_ClockReading& timer) {
    const uint64_t frames = static_cast<uint64_t>(columns) * rows;
    // The negated comparison also turns away a NaN frame time; a zero row or column count would
    // otherwise divide by zero below.
    if (frames == 0 || !(frameTime > 0.0f)) return;
    const double elapsed = static_cast<double>(timer.seconds) + static_cast<double>(timer.fraction);
    const double steps = std::floor(elapsed / static_cast<double>(frameTime));
    if (!std::isfinite(steps)) return;
    // Reducing before the conversion keeps the number within the integer's range. With 4 columns,
    // 2 rows and 0.25 s a frame, 3.5 s is step 14, frame 6: column 2, row 1, an offset of (0.5,
    // 0.5).
    const auto frame = static_cast<uint64_t>(std::fmod(steps, static_cast<double>(frames)));
    const auto column = static_cast<float>(frame % columns);
    const auto row = static_cast<float>(frame / columns);
    LMTEXMAT_translate(m, column / static_cast<float>(columns), row / static_cast<float>(rows));
}

uint32_t writeWaveToken(uint32_t* buffer, uint32_t code, const LM_TexWave& wave) {
    if (buffer) {
        buffer[0] = code;
        buffer[1] = wave.mode;
        std::memcpy(&buffer[2], &wave.base, 4);
        std::memcpy(&buffer[3], &wave.amplitude, 4);
        std::memcpy(&buffer[4], &wave.phase, 4);
        std::memcpy(&buffer[5], &wave.frequency, 4);
    }
    return 6;
}

// The word count decides whether b is stored, so a two-word token never writes past its own end.
uint32_t writeFloatToken(uint32_t* buffer, uint32_t code, float a, float b, uint32_t words) {
    if (buffer) {
        buffer[0] = code;
        std::memcpy(&buffer[1], &a, 4);
        if (words > 2) std::memcpy(&buffer[2], &b, 4);
    }
    return words;
}

void evaluateForStateCache(const void* program, uint32_t, float out[4][3]) {
    LMTEXANIM_run(program, out);
}

}  // namespace

float (*LMTEXMAT_identity(LM_TexTransform m))[3] {
    std::memset(m, 0, sizeof(LM_TexTransform));
    m[0][0] = 1.0f;
    m[1][1] = 1.0f;
    m[2][2] = 1.0f;
    return m;
}

// Factor 2 on the identity gives axes of 2 and a translation of -0.5, so 0.5 stays at 0.5 while 0
// goes to -0.5.
float (*LMTEXMAT_scale(LM_TexTransform m, float factor))[3] {
    moveTexCentre(m, 1.0f);
    m[0][0] *= factor;
    m[0][1] *= factor;
    m[1][0] *= factor;
    m[1][1] *= factor;
    moveTexCentre(m, -1.0f);
    return m;
}

void LMTEXMAT_rotate(LM_TexTransform m, float radians) {
    moveTexCentre(m, 1.0f);
    const float c = std::cos(radians), s = std::sin(radians);
    // All four values are copied first because each new one needs an old one that is overwritten.
    const float m00 = m[0][0], m01 = m[0][1], m10 = m[1][0], m11 = m[1][1];
    m[0][0] = c * m00 + s * m01;
    m[0][1] = c * m01 - s * m00;
    m[1][0] = c * m10 + s * m11;
    m[1][1] = c * m11 - s * m10;
    moveTexCentre(m, -1.0f);
}

float (*LMTEXMAT_translate(LM_TexTransform m, float u, float v))[3] {
    // Dividing by the axis length cancels an earlier uniform scale but keeps the rotation: after a
    // scale of 2, a move of 0.25 still adds 0.25.
    const float length = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0]);
    // A transform scaled to nothing has no axes to move along.
    if (length == 0.0f) return m;
    const float k = 1.0f / length;
    m[3][0] += m[0][0] * (k * u) + m[1][0] * (k * v);
    m[3][1] += m[0][1] * (k * u) + m[1][1] * (k * v);
    return m;
}

float LMTEXANIM_wave(const LM_TexWave& wave, const LM_ClockReading& timer) {
    // Any mode but 0 yields the constant base. In mode 0 the phase counts in cycles, so base 1,
    // amplitude 0.5, phase 0.25 and frequency 0 give a steady 1.5.
    if (wave.mode != 0) return wave.base;
    float cycles = 0.0f;
    if (wave.frequency != 0.0f) {
        const float t = std::fmod(static_cast<float>(timer.seconds), 1.0f / wave.frequency) + timer.fraction;
        cycles = t * wave.frequency;
    }
    return wave.base + wave.amplitude * std::sin(kTexTwoPi * (cycles + wave.phase));
}

void LMTEXANIM_run(const void* program, LM_TexTransform out) {
    const LM_FrameClock* clock = LM_getFrameClock();
    LMTEXANIM_runWith(program, clock->timers, LM_CLOCK_COUNT, clock->defaultTimer, out);
}

void LMTEXANIM_runWith(const void* program, const LM_ClockReading* timers, uint32_t timerCount, uint32_t defaultTimer,
                       LM_TexTransform out) {
    // Set before the checks, so the caller gets a usable transform even without a program or
    // timers.
    LMTEXMAT_identity(out);
    if (!program || !timers || timerCount == 0) return;
    const LM_ClockReading* timer = &timers[defaultTimer < timerCount ? defaultTimer : 0];
    const uint8_t* p = programBytes(program);
    for (size_t at = 0;;) {
        const uint32_t code = programWord(p, at);
        const uint32_t words = texTokenWords(code);
        // An unknown code has no known length to skip, so the run stops and keeps the steps made
        // so far. No size is passed in: the program must contain a stopping code, which
        // LMTEXANIM_programWords can check beforehand.
        if (code == LMTOK_END || words == 0) return;
        switch (code) {
            case LMTOK_TIMER: {
                const uint32_t index = programWord(p, at + 1);
                // The choice holds for the tokens that follow until another timer token; an index
                // out of range leaves the current timer in place.
                if (index < timerCount) timer = &timers[index];
                break;
            }
            case LMTOK_ROTATE: {
                // Degrees become turns: 90 a second is 0.25 turns, so after 2 s the angle is half
                // a turn.
                const float turnsPerSecond = programFloat(p, at + 1) * (1.0f / 360.0f);
                LMTEXMAT_rotate(out, texTimedAmount(turnsPerSecond, *timer) * kTexTwoPi);
                break;
            }
            case LMTOK_ROTATE_WAVE:
                LMTEXMAT_rotate(out, LMTEXANIM_wave(programWave(p, at + 1), *timer) * kTexTwoPi);
                break;
            case LMTOK_SCALE: LMTEXMAT_scale(out, programFloat(p, at + 1)); break;
            case LMTOK_SCALE_WAVE: LMTEXMAT_scale(out, LMTEXANIM_wave(programWave(p, at + 1), *timer)); break;
            case LMTOK_TRANSLATE: LMTEXMAT_translate(out, programFloat(p, at + 1), programFloat(p, at + 2)); break;
            case LMTOK_TRANSLATE_WAVE_U:
                LMTEXMAT_translate(out, LMTEXANIM_wave(programWave(p, at + 1), *timer), 0.0f);
                break;
            case LMTOK_TRANSLATE_WAVE_V:
                LMTEXMAT_translate(out, 0.0f, LMTEXANIM_wave(programWave(p, at + 1), *timer));
                break;
            case LMTOK_SCROLL:
                LMTEXMAT_translate(out, texTimedAmount(programFloat(p, at + 1), *timer),
                                   texTimedAmount(programFloat(p, at + 2), *timer));
                break;
            case LMTOK_FLIPBOOK:
                runFlipbook(out, programWord(p, at + 1), programWord(p, at + 2), programFloat(p, at + 3), *timer);
                break;
            default: break;
        }
        at += words;
    }
}

// Counts the words up to and including the stopping code, by the same rule as LMTEXANIM_runWith,
// or gives 0 when the bytes end first. A timer, a scroll and an end token make 2 + 3 + 1 = 6
// words; given only 20 bytes, the same program yields 0.
size_t LMTEXANIM_programWords(const void* program, size_t bytes) {
    if (!program) return 0;
    const uint8_t* p = programBytes(program);
    const size_t available = bytes / 4;
    for (size_t at = 0; at < available;) {
        const uint32_t code = programWord(p, at);
        const uint32_t words = texTokenWords(code);
        if (code == LMTOK_END || words == 0) return at + 1;
        if (words > available - at) return 0;
        at += words;
    }
    return 0;
}

void LMTEXANIM_install() {
    LMRS_setProgramEvaluator(evaluateForStateCache);
}

// As with the other writers, a null buffer only counts, so a caller can add up the sizes first and
// then advance through its buffer by the returned words.
uint32_t LMTOK_end(uint32_t* buffer) {
    if (buffer) buffer[0] = LMTOK_END;
    return 1;
}

uint32_t LMTOK_timer(uint32_t* buffer, uint32_t timerIndex) {
    if (buffer) {
        buffer[0] = LMTOK_TIMER;
        buffer[1] = timerIndex;
    }
    return 2;
}

uint32_t LMTOK_rotate(uint32_t* buffer, float degreesPerSecond) {
    return writeFloatToken(buffer, LMTOK_ROTATE, degreesPerSecond, 0.0f, 2);
}

// The wave's value is in turns, unlike LMTOK_rotate, which takes degrees per second.
uint32_t LMTOK_rotateWave(uint32_t* buffer, const LM_TexWave& wave) {
    return writeWaveToken(buffer, LMTOK_ROTATE_WAVE, wave);
}

uint32_t LMTOK_scale(uint32_t* buffer, float factor) {
    return writeFloatToken(buffer, LMTOK_SCALE, factor, 0.0f, 2);
}

// The wave's value is the factor itself, so a base of 1 swings around the unscaled size.
uint32_t LMTOK_scaleWave(uint32_t* buffer, const LM_TexWave& wave) {
    return writeWaveToken(buffer, LMTOK_SCALE_WAVE, wave);
}

uint32_t LMTOK_translate(uint32_t* buffer, float u, float v) {
    return writeFloatToken(buffer, LMTOK_TRANSLATE, u, v, 3);
}

uint32_t LMTOK_translateWaveU(uint32_t* buffer, const LM_TexWave& wave) {
    return writeWaveToken(buffer, LMTOK_TRANSLATE_WAVE_U, wave);
}

uint32_t LMTOK_translateWaveV(uint32_t* buffer, const LM_TexWave& wave) {
    return writeWaveToken(buffer, LMTOK_TRANSLATE_WAVE_V, wave);
}

uint32_t LMTOK_scroll(uint32_t* buffer, float uPerSecond, float vPerSecond) {
    return writeFloatToken(buffer, LMTOK_SCROLL, uPerSecond, vPerSecond, 3);
}

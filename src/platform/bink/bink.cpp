/*
 * Plays movie files through FFmpeg libraries loaded at run time, behind a Bink-style set of calls.
 * BinkOpen reads the file twice: one pass counts the pictures and decodes the whole sound track
 * into a DirectSound buffer, then the streams are reopened so that pictures can be decoded one at
 * a time. A player loops over BinkWait until a frame is due, BinkDoFrame to decode it,
 * BinkCopyToBuffer to take the pixels and BinkNextFrame to step on; after the last frame the next
 * BinkDoFrame starts the movie again. Sound and pictures are not locked together: the sound starts
 * with a decoded frame and then runs by itself, while pictures follow a millisecond clock. The
 * function table, memory hooks, sound device, clock and last error are shared by all movies.
 */
#include "platform/bink/bink.h"

#include "platform/dsound/dsound.h"
#include "platform/ffmpeg_library.h"
#include "platform/kernel/time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// What a movie keeps behind its public BINK. Pointers start null so that binkDestroy can free a
// movie whose open stopped halfway.
struct BINKPRIVATE {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    int videoStream = -1;
    // The packet and the frame are allocated once and reused for each read and each picture,
    // across restarts too.
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    bool drained = false;          // the demuxer has no more packets; the decoder is flushed
    std::vector<uint8_t> picture;  // Width x Height, 4 bytes a pixel (B, G, R, A)
    uint32_t periodNumerator = 0;  // milliseconds a frame, as a fraction
    uint32_t periodDenominator = 1;
    // False until the first BinkWait after an open, restart or loop end; startMs means nothing
    // while it is false.
    bool clockStarted = false;
    uint32_t startMs = 0;  // when frame 0 was due
    // Set when a pause begins and read when it ends, to learn how long it lasted.
    uint32_t pausedAtMs = 0;
    IDirectSoundBuffer* sound = nullptr;
    // Play has been called since the last restart. It stays true through a pause, which is how
    // resuming knows that there is sound to continue.
    bool soundStarted = false;
};

namespace {

// Replaces timeGetTime when set, so that a test can drive the frame timing; it must count
// milliseconds.
uint32_t (*g_binkClock)() = nullptr;
BINKMEMALLOC g_binkAllocate = nullptr;
BINKMEMFREE g_binkFree = nullptr;
// Borrowed: no reference is taken here, so the device has to stay alive while movies are opened
// with sound.
IDirectSound8* g_binkDirectSound = nullptr;
// The last error, whichever thread set it; opens fail on any thread, so it is kept under a lock.
std::mutex g_binkErrorLock;
std::string g_binkError;

// Every FFmpeg function the decoder calls, with the library that exports it.
#define BINK_FFMPEG_FUNCTIONS(X)                     \
    X(FFMPEG_AVUTIL, av_strerror)                    \
    X(FFMPEG_AVUTIL, av_log_set_level)               \
    X(FFMPEG_AVUTIL, av_frame_alloc)                 \
    X(FFMPEG_AVUTIL, av_frame_free)                  \
    X(FFMPEG_AVCODEC, avcodec_find_decoder)          \
    X(FFMPEG_AVCODEC, avcodec_alloc_context3)        \
    X(FFMPEG_AVCODEC, avcodec_parameters_to_context) \
    X(FFMPEG_AVCODEC, avcodec_open2)                 \
    X(FFMPEG_AVCODEC, avcodec_free_context)          \
    X(FFMPEG_AVCODEC, avcodec_send_packet)           \
    X(FFMPEG_AVCODEC, avcodec_receive_frame)         \
    X(FFMPEG_AVCODEC, av_packet_alloc)               \
    X(FFMPEG_AVCODEC, av_packet_free)                \
    X(FFMPEG_AVCODEC, av_packet_unref)               \
    X(FFMPEG_AVFORMAT, avformat_open_input)          \
    X(FFMPEG_AVFORMAT, avformat_find_stream_info)    \
    X(FFMPEG_AVFORMAT, avformat_close_input)         \
    X(FFMPEG_AVFORMAT, av_find_best_stream)          \
    X(FFMPEG_AVFORMAT, av_read_frame)                \
    X(FFMPEG_SWRESAMPLE, swr_alloc_set_opts2)        \
    X(FFMPEG_SWRESAMPLE, swr_init)                   \
    X(FFMPEG_SWRESAMPLE, swr_get_out_samples)        \
    X(FFMPEG_SWRESAMPLE, swr_convert)                \
    X(FFMPEG_SWRESAMPLE, swr_free)                   \
    X(FFMPEG_SWSCALE, sws_getCachedContext)          \
    X(FFMPEG_SWSCALE, sws_scale)                     \
    X(FFMPEG_SWSCALE, sws_freeContext)

// One function pointer for each entry of the list above. Calls go through g_ff, so a newly used
// FFmpeg function has to be added to that list first.
struct BinkFfmpeg {
    BINK_FFMPEG_FUNCTIONS(FFMPEG_TABLE_MEMBER)
};

// Filled once by the first open that loads the libraries; read without a lock afterwards, as
// a movie's calls all follow the open that gave its handle.
BinkFfmpeg g_ff;

// Guards the load outcome and the library names below, so that two threads opening their first
// movies load the libraries once.
std::mutex g_binkLoadLock;
bool g_binkLoadTried = false;  // the outcome below stands for the rest of the run
bool g_binkLoaded = false;
std::string g_binkLoadError;
// Library file names by library index, in the same order as platform::g_ffmpegLibraryNames.
std::string g_binkSonames[platform::FFMPEG_LIBRARIES] = {
    platform::ffmpegInstalledSoname(0), platform::ffmpegInstalledSoname(1), platform::ffmpegInstalledSoname(2),
    platform::ffmpegInstalledSoname(3), platform::ffmpegInstalledSoname(4)};

// The table changes only on success; a failed load lets go of what it opened, so that a later
// load (another library file asked for) starts clean.
bool binkLoadFfmpeg(std::string* error) {
    // The request array and the table fill below expand the same list, so address n belongs to
    // table member n. Keep both on that one macro.
    static const platform::FfmpegFunction functions[] = {BINK_FFMPEG_FUNCTIONS(FFMPEG_FUNCTION_ENTRY)};
    constexpr size_t count = sizeof(functions) / sizeof(functions[0]);
    void* addresses[count] = {};
    if (!platform::loadFfmpegFunctions(g_binkSonames, functions, count, addresses, error)) return false;
    size_t next = 0;
#define BINK_FFMPEG_FILL(library, name) FFMPEG_TABLE_FILL(g_ff, addresses, next, name)
    BINK_FFMPEG_FUNCTIONS(BINK_FFMPEG_FILL)
#undef BINK_FFMPEG_FILL
    return true;
}

// False when FFmpeg cannot be used; the error then says which library failed, for every open.
bool binkEnsureFfmpeg() {
    std::lock_guard<std::mutex> hold(g_binkLoadLock);
    if (!g_binkLoadTried) {
        // Marked before the attempt, so a failure is remembered too: later opens fail at once with
        // the same message instead of searching for the libraries again.
        g_binkLoadTried = true;
        g_binkLoaded = binkLoadFfmpeg(&g_binkLoadError);
    }
    return g_binkLoaded;
}

// Milliseconds in 32 bits, which wrap around. Callers therefore only subtract two readings and
// never compare them directly.
uint32_t binkNow() {
    return g_binkClock != nullptr ? g_binkClock() : timeGetTime();
}

void binkFail(const std::string& what) {
    std::lock_guard<std::mutex> hold(g_binkErrorLock);
    g_binkError = what;
}

// Needs the loaded table, so it cannot describe a failure of the load itself; that text comes from
// g_binkLoadError.
std::string binkAvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    g_ff.av_strerror(code, text, sizeof(text));
    return text;
}

// Returns an opened decoder that the caller frees with avcodec_free_context, or null when the
// codec is unknown or refuses the stream. Used for both the picture and the sound track.
AVCodecContext* binkOpenDecoder(const AVStream* stream) {
    const AVCodec* codec = g_ff.avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* context = g_ff.avcodec_alloc_context3(codec);
    if (context == nullptr) return nullptr;
    // One thread keeps the decoding on the calling thread and avoids the extra frames of delay
    // that frame threading brings.
    context->thread_count = 1;
    if (g_ff.avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
        g_ff.avcodec_open2(context, codec, nullptr) < 0) {
        g_ff.avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

// The demuxer and picture decoder at the start of the file.
bool binkOpenStreams(BINKPRIVATE* s) {
    int result = g_ff.avformat_open_input(&s->format, s->path.c_str(), nullptr, nullptr);
    if (result < 0) {
        binkFail("cannot read \"" + s->path + "\": " + binkAvError(result));
        return false;
    }
    result = g_ff.avformat_find_stream_info(s->format, nullptr);
    if (result < 0) {
        binkFail("\"" + s->path + "\" is not a movie: " + binkAvError(result));
        return false;
    }
    s->videoStream = g_ff.av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s->videoStream < 0) {
        binkFail("\"" + s->path + "\" has no picture track");
        return false;
    }
    s->video = binkOpenDecoder(s->format->streams[s->videoStream]);
    if (s->video == nullptr) {
        binkFail("\"" + s->path + "\": no decoder for its picture track");
        return false;
    }
    s->drained = false;
    return true;
}

// Both calls accept null and set the pointer to null, so this works on half-opened streams and can
// be repeated.
void binkCloseStreams(BINKPRIVATE* s) {
    g_ff.avcodec_free_context(&s->video);
    g_ff.avformat_close_input(&s->format);
}

// Writes the decoded sound of one frame, as 16-bit stereo, onto the end of pcm.
void binkConvertSound(SwrContext* resampler, const AVFrame* frame, int rate, std::vector<int16_t>* pcm) {
    const int most = g_ff.swr_get_out_samples(resampler, frame != nullptr ? frame->nb_samples : 0);
    if (most <= 0) return;
    const size_t at = pcm->size();
    // Room is made for the upper bound and then cut to what was written. With a bound of 1056
    // samples and 1024 made, the vector grows by 2112 values and ends 2048 longer, as stereo takes
    // two values a sample. The output pointer is taken after the resize because growing may move
    // the data.
    pcm->resize(at + static_cast<size_t>(most) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(pcm->data() + at);
    const int made = g_ff.swr_convert(resampler, &out, most,
                                      frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                      frame != nullptr ? frame->nb_samples : 0);
    pcm->resize(at + static_cast<size_t>(std::max(made, 0)) * 2);
    (void)rate;
}

// One pass over the whole file: counts the pictures and decodes the first sound track.
bool binkScan(BINKPRIVATE* s, bool wantSound, uint32_t* frames, std::vector<int16_t>* pcm, int* rate) {
    const int audioStream =
        wantSound ? g_ff.av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, s->videoStream, nullptr, 0) : -1;
    AVCodecContext* audio = audioStream >= 0 ? binkOpenDecoder(s->format->streams[audioStream]) : nullptr;
    SwrContext* resampler = nullptr;
    if (audio != nullptr) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // Input and output rates are equal, so only the sample format and channel layout change
        // and the sound keeps its length.
        if (g_ff.swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, audio->sample_rate, &audio->ch_layout,
                                     audio->sample_fmt, audio->sample_rate, 0, nullptr) < 0 ||
            g_ff.swr_init(resampler) < 0) {
            g_ff.swr_free(&resampler);
            g_ff.avcodec_free_context(&audio);
        } else {
            *rate = audio->sample_rate;
        }
    }
    AVFrame* sound = g_ff.av_frame_alloc();
    *frames = 0;
    while (g_ff.av_read_frame(s->format, s->packet) >= 0) {
        if (s->packet->stream_index == s->videoStream) {
            // Counts packets without decoding them, which keeps the scan cheap. A packet that
            // later gives no picture is still counted as a frame.
            ++*frames;
        } else if (audio != nullptr && s->packet->stream_index == audioStream) {
            if (g_ff.avcodec_send_packet(audio, s->packet) >= 0) {
                while (g_ff.avcodec_receive_frame(audio, sound) >= 0) binkConvertSound(resampler, sound, *rate, pcm);
            }
        }
        g_ff.av_packet_unref(s->packet);
    }
    if (audio != nullptr) {
        // A null packet tells the decoder that the input has ended, so it gives up the frames it
        // held back. The resampler is drained after it, since those last frames still pass through
        // it.
        g_ff.avcodec_send_packet(audio, nullptr);
        while (g_ff.avcodec_receive_frame(audio, sound) >= 0) binkConvertSound(resampler, sound, *rate, pcm);
        binkConvertSound(resampler, nullptr, *rate, pcm);
    }
    g_ff.av_frame_free(&sound);
    g_ff.swr_free(&resampler);
    g_ff.avcodec_free_context(&audio);
    return *frames > 0;
}

// A DirectSound buffer holding the whole sound track (silence when it cannot be made).
IDirectSoundBuffer* binkMakeSoundBuffer(const std::vector<int16_t>& pcm, int rate) {
    if (g_binkDirectSound == nullptr || pcm.empty() || rate <= 0) return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    // Two channels of two bytes each: a 48000 Hz track then needs 192000 bytes a second.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = static_cast<DWORD>(pcm.size() * sizeof(int16_t));
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(g_binkDirectSound->CreateSoundBuffer(&desc, &buffer, nullptr)) || buffer == nullptr) return nullptr;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    if (FAILED(buffer->Lock(0, desc.dwBufferBytes, &first, &firstBytes, &second, &secondBytes, 0))) {
        buffer->Release();
        return nullptr;
    }
    // Locking the whole buffer from offset 0 does not wrap, so the first span holds everything and
    // the second is empty.
    std::memcpy(first, pcm.data(), std::min<size_t>(firstBytes, desc.dwBufferBytes));
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return buffer;
}

// Sends packets until the decoder gives the next picture. False at the end of the stream.
bool binkDecodePicture(BINKPRIVATE* s) {
    for (;;) {
        const int received = g_ff.avcodec_receive_frame(s->video, s->frame);
        if (received >= 0) return true;
        // EAGAIN means that the decoder wants more input. After the flush there is none to give,
        // so any failure then is the end.
        if (received != AVERROR(EAGAIN) || s->drained) return false;
        bool sent = false;
        while (!sent) {
            if (g_ff.av_read_frame(s->format, s->packet) < 0) {
                // The flush makes the decoder release delayed pictures; the outer loop goes on to
                // collect them, one a call.
                g_ff.avcodec_send_packet(s->video, nullptr);
                s->drained = true;
                sent = true;
            } else {
                if (s->packet->stream_index == s->videoStream) {
                    g_ff.avcodec_send_packet(s->video, s->packet);
                    // The send result is not examined: if the decoder rejects a packet, the next
                    // receive asks for more and decoding moves on to the following one.
                    sent = true;
                }
                g_ff.av_packet_unref(s->packet);
            }
        }
    }
}

// Converts s->frame to BGRA at the size fixed when the movie was opened. If the stream changes its
// picture size midway, the new pictures are scaled to fit, so s->picture never has to grow.
void binkStorePicture(BINK* bink) {
    BINKPRIVATE* s = bink->state;
    const AVFrame* f = s->frame;
    // Hands back the same context while sizes and format stay the same and builds another when
    // they change, so the result must replace s->scaler.
    s->scaler = g_ff.sws_getCachedContext(s->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                          static_cast<int>(bink->Width), static_cast<int>(bink->Height),
                                          AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (s->scaler == nullptr) return;
    uint8_t* planes[4] = {s->picture.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {static_cast<int>(bink->Width * 4), 0, 0, 0};
    g_ff.sws_scale(s->scaler, f->data, f->linesize, 0, f->height, planes, pitches);
    // The picture is opaque whatever the decoder's alpha says.
    for (size_t i = 3; i < s->picture.size(); i += 4) s->picture[i] = 0xFF;
}

// Goes back to frame 0 by reopening the file instead of seeking, so demuxer and decoder both start
// fresh. Paused and the last stored picture are left as they are.
bool binkRestart(BINK* bink) {
    BINKPRIVATE* s = bink->state;
    binkCloseStreams(s);
    if (!binkOpenStreams(s)) return false;
    bink->FrameNum = 0;
    s->clockStarted = false;
    if (s->sound != nullptr) {
        s->sound->Stop();
        s->sound->SetCurrentPosition(0);
        // Lets the next unpaused BinkDoFrame play the sound from its start, together with the
        // first picture.
        s->soundStarted = false;
    }
    return true;
}

// Frees a movie at any stage of opening. It deletes s and its path, so an error message naming the
// file has to be built before this call.
void binkDestroy(BINK* bink) {
    BINKPRIVATE* s = bink->state;
    if (s != nullptr) {
        if (s->sound != nullptr) {
            s->sound->Stop();
            s->sound->Release();
        }
        g_ff.sws_freeContext(s->scaler);
        g_ff.av_frame_free(&s->frame);
        g_ff.av_packet_free(&s->packet);
        binkCloseStreams(s);
        delete s;
    }
    // The BINK was built by placement new in a block that may come from the caller's allocator, so
    // it is destroyed by hand and the block released separately.
    bink->~BINK();
    // The hook is looked up now, not remembered from the open, so the memory hooks must not change
    // while a movie is open.
    if (g_binkFree != nullptr) {
        g_binkFree(bink);
    } else {
        ::operator delete(bink);
    }
}

}  // namespace

// Runs the opener at once and passes on its result; a null opener gives 0.
int BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param) {
    return open != nullptr ? open(param) : 0;
}

// The parameter is the IDirectSound8 pointer as an integer. It matters to later opens only, as
// each movie makes its sound buffer while opening.
int BinkOpenDirectSound(uintptr_t param) {
    g_binkDirectSound = reinterpret_cast<IDirectSound8*>(param);
    return 1;
}

// The hooks work as a pair: if either is null both are dropped and the standard operators serve,
// so a block is never taken from one heap and given to the other.
void BinkSetMemory(BINKMEMALLOC allocate, BINKMEMFREE release) {
    g_binkAllocate = allocate;
    g_binkFree = release;
    if (allocate == nullptr || release == nullptr) {
        g_binkAllocate = nullptr;
        g_binkFree = nullptr;
    }
}

// The text stays valid until the same thread calls this again. A successful open does not clear
// the message, so it means something only after a failure.
const char* BinkGetError() {
    // The caller's own copy: another thread's failure may replace the message while it reads.
    thread_local std::string copy;
    std::lock_guard<std::mutex> hold(g_binkErrorLock);
    copy = g_binkError;
    return copy.c_str();
}

// Returns null on failure, with everything allocated so far released. The whole file is read
// before it returns, so a long movie takes a while to open.
HBINK BinkOpen(const char* path, uint32_t flags) {
    if (path == nullptr) {
        binkFail("no movie named");
        return nullptr;
    }
    if (!binkEnsureFfmpeg()) {
        binkFail("cannot play \"" + std::string(path) + "\": " + g_binkLoadError);
        return nullptr;
    }
    // FFmpeg's notes about streams it mends on the fly are not the game's business.
    g_ff.av_log_set_level(AV_LOG_FATAL);
    // Only the public BINK comes from the caller's allocator; the private state and the picture
    // use the ordinary heap.
    void* block = g_binkAllocate != nullptr ? g_binkAllocate(sizeof(BINK)) : ::operator new(sizeof(BINK), std::nothrow);
    if (block == nullptr) {
        binkFail("out of memory");
        return nullptr;
    }
    BINK* bink = new (block) BINK{};
    BINKPRIVATE* s = new BINKPRIVATE;
    bink->state = s;
    s->path = path;
    s->packet = g_ff.av_packet_alloc();
    s->frame = g_ff.av_frame_alloc();
    std::vector<int16_t> pcm;
    int rate = 0;
    uint32_t frames = 0;
    if (s->packet == nullptr || s->frame == nullptr || !binkOpenStreams(s)) {
        binkDestroy(bink);
        return nullptr;
    }
    if (!binkScan(s, (flags & BINKNOSOUND) == 0, &frames, &pcm, &rate)) {
        binkFail("\"" + s->path + "\" has no pictures");
        binkDestroy(bink);
        return nullptr;
    }
    const AVStream* stream = s->format->streams[s->videoStream];
    bink->Width = static_cast<uint32_t>(s->video->width);
    bink->Height = static_cast<uint32_t>(s->video->height);
    // The limit bounds the picture memory: 8192 x 8192 at 4 bytes a pixel is 256 MiB, and a row of
    // 32768 bytes fits the int pitch given to the scaler.
    if (bink->Width == 0 || bink->Height == 0 || bink->Width > 8192 || bink->Height > 8192) {
        binkFail("\"" + s->path + "\" has a picture size that cannot be shown");
        binkDestroy(bink);
        return nullptr;
    }
    // The average rate is preferred, then the stream's base rate, then 25 frames a second. The
    // result is always positive, so BinkWait never divides by zero.
    AVRational rateFraction = stream->avg_frame_rate;
    if (rateFraction.num <= 0 || rateFraction.den <= 0) rateFraction = stream->r_frame_rate;
    if (rateFraction.num <= 0 || rateFraction.den <= 0) rateFraction = AVRational{25, 1};
    bink->Frames = frames;
    bink->FrameRate = static_cast<uint32_t>(rateFraction.num);
    bink->FrameRateDiv = static_cast<uint32_t>(rateFraction.den);
    // Kept as a fraction so that rounding does not add up. At 30000/1001 frames a second the
    // period is 1001000/30000 ms, and frame 30 is due at exactly 1001 ms.
    s->periodNumerator = 1000u * bink->FrameRateDiv;
    s->periodDenominator = bink->FrameRate;
    s->picture.assign(static_cast<size_t>(bink->Width) * bink->Height * 4, 0);
    // The scan read the file to its end: start it again for the pictures.
    if (!binkRestart(bink)) {
        binkDestroy(bink);
        return nullptr;
    }
    s->sound = binkMakeSoundBuffer(pcm, rate);
    return bink;
}

void BinkClose(HBINK bink) {
    if (bink != nullptr) binkDestroy(bink);
}

// Returns 1 while the caller should keep waiting and 0 once the current frame is due. A paused
// movie always waits. The first call after a start sets the clock, so that frame's time is counted
// from the call.
int BinkWait(HBINK bink) {
    if (bink == nullptr || bink->Paused != 0) return 1;
    BINKPRIVATE* s = bink->state;
    const uint32_t now = binkNow();
    if (!s->clockStarted) {
        s->clockStarted = true;
        s->startMs = now;
    }
    // Each due time is worked out from the start and not from the previous frame, so a late frame
    // does not delay those after it. The remainder makes FrameNum equal to Frames count as frame 0
    // of the next round, due at once. 64 bits keep the product from overflowing.
    const uint64_t due =
        static_cast<uint64_t>(bink->FrameNum % std::max(bink->Frames, 1u)) * s->periodNumerator / s->periodDenominator;
    // The unsigned difference stays right when the millisecond counter wraps between start and
    // now.
    return static_cast<uint64_t>(now - s->startMs) >= due ? 0 : 1;
}

// Returns 0 with a new picture stored, or 1 when there is none, in which case the earlier picture
// remains for BinkCopyToBuffer. It does not advance FrameNum; BinkNextFrame does.
int BinkDoFrame(HBINK bink) {
    if (bink == nullptr) return 1;
    BINKPRIVATE* s = bink->state;
    if (bink->FrameNum >= bink->Frames && !binkRestart(bink)) return 1;
    if (!s->soundStarted && s->sound != nullptr && bink->Paused == 0) {
        // Played without looping: each round of the movie starts the sound again here, after
        // binkRestart has rewound it.
        s->sound->Play(0, 0, 0);
        s->soundStarted = true;
    }
    if (!binkDecodePicture(s)) return 1;
    binkStorePicture(bink);
    return 0;
}

// FrameNum may reach Frames but not pass it. That value marks a finished round, and the restart is
// left to the next BinkDoFrame, so a player that stops there never reopens the file.
void BinkNextFrame(HBINK bink) {
    if (bink == nullptr || bink->FrameNum >= bink->Frames) return;
    ++bink->FrameNum;
    // A loop starts its clock again with its first frame.
    if (bink->FrameNum == bink->Frames) bink->state->clockStarted = false;
}

// Copies the stored picture, 4 bytes a pixel, with its corner at column x and row y, clipped to
// the destination. A start outside it copies nothing and still returns 0; bad arguments give -1.
int BinkCopyToBuffer(HBINK bink, void* destination, int32_t pitch, uint32_t height, uint32_t x, uint32_t y,
                     uint32_t flags) {
    (void)flags;
    if (bink == nullptr || destination == nullptr || pitch <= 0) return -1;
    const BINKPRIVATE* s = bink->state;
    const uint32_t columns = static_cast<uint32_t>(pitch) / 4;
    if (x >= columns || y >= height) return 0;
    // With a pitch of 2560 there are 640 columns, so a 320-pixel-wide movie at x 600 is cut to 40.
    // The check above keeps these unsigned subtractions from wrapping.
    const uint32_t width = std::min(bink->Width, columns - x);
    const uint32_t rows = std::min(bink->Height, height - y);
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t row = 0; row < rows; ++row) {
        std::memcpy(out + static_cast<size_t>(row + y) * static_cast<uint32_t>(pitch) + x * 4,
                    s->picture.data() + static_cast<size_t>(row) * bink->Width * 4, static_cast<size_t>(width) * 4);
    }
    return 0;
}

void BinkGoto(HBINK bink, uint32_t frame, int32_t flags) {
    (void)frame;
    (void)flags;
    if (bink != nullptr) binkRestart(bink);
}

// Returns the resulting state, 1 paused or 0 running. Asking for the state it is already in
// changes nothing, so a repeated pause keeps the time of the first.
int BinkPause(HBINK bink, int pause) {
    if (bink == nullptr) return 0;
    BINKPRIVATE* s = bink->state;
    const uint32_t now = binkNow();
    if (pause != 0 && bink->Paused == 0) {
        s->pausedAtMs = now;
        bink->Paused = 1;
        if (s->sound != nullptr && s->soundStarted) s->sound->Stop();
    } else if (pause == 0 && bink->Paused != 0) {
        // The frames keep their times relative to each other: the pause moves them all on.
        s->startMs += now - s->pausedAtMs;
        bink->Paused = 0;
        // Stop keeps the play position, so Play carries on from where the pause cut the sound.
        if (s->sound != nullptr && s->soundStarted) s->sound->Play(0, 0, 0);
    }
    return static_cast<int>(bink->Paused);
}

// Turns a linear volume, 32768 being full, into hundredths of a decibel. 16384 gives 20 x
// log10(0.5), about -6.02 dB, so -602. Values above 32768 would amplify and are clamped to
// DSBVOLUME_MAX; zero and below have no logarithm and become the minimum.
LONG BINKSIM_directSoundVolume(int32_t volume) {
    if (volume <= 0) return DSBVOLUME_MIN;
    const double decibels = 20.0 * std::log10(static_cast<double>(volume) / 32768.0);
    const LONG hundredths = static_cast<LONG>(std::lround(decibels * 100.0));
    return std::clamp<LONG>(hundredths, DSBVOLUME_MIN, DSBVOLUME_MAX);
}

void BinkSetVolume(HBINK bink, uint32_t track, int32_t volume) {
    (void)track;
    if (bink == nullptr || bink->state->sound == nullptr) return;
    bink->state->sound->SetVolume(BINKSIM_directSoundVolume(volume));
}

void BINKSIM_setClock(uint32_t (*clock)()) {
    g_binkClock = clock;
}

// The movie keeps ownership: the pointer is for looking at and ends with BinkClose. Null for a
// silent movie.
IDirectSoundBuffer* BINKSIM_soundBuffer(HBINK bink) {
    return bink != nullptr ? bink->state->sound : nullptr;
}

// Names another file for one library; a null soname brings back the installed one. Call it with no
// movie open, because a reload replaces the table that open movies use.
void BINKSIM_setFfmpegLibrary(const char* library, const char* soname) {
    std::lock_guard<std::mutex> hold(g_binkLoadLock);
    for (int i = 0; i < platform::FFMPEG_LIBRARIES; ++i) {
        if (library != nullptr && std::strcmp(library, platform::g_ffmpegLibraryNames[i]) == 0) {
            g_binkSonames[i] = soname != nullptr ? std::string(soname) : platform::ffmpegInstalledSoname(i);
        }
    }
    // Makes the next open load again, even when the name matched no library.
    g_binkLoadTried = false;
}

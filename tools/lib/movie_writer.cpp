#include "lib/movie_writer.h"

#include "platform/ffmpeg_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

namespace tools {

namespace {

// Every FFmpeg function the writer calls, with the library that exports it.
#define MOVIE_FFMPEG_FUNCTIONS(X)                      \
    X(FFMPEG_AVUTIL, av_strerror)                      \
    X(FFMPEG_AVUTIL, av_log_set_level)                 \
    X(FFMPEG_AVUTIL, av_frame_alloc)                   \
    X(FFMPEG_AVUTIL, av_frame_free)                    \
    X(FFMPEG_AVUTIL, av_frame_get_buffer)              \
    X(FFMPEG_AVUTIL, av_frame_make_writable)           \
    X(FFMPEG_AVUTIL, av_frame_unref)                   \
    X(FFMPEG_AVUTIL, av_channel_layout_copy)           \
    X(FFMPEG_AVCODEC, avcodec_find_encoder)            \
    X(FFMPEG_AVCODEC, avcodec_alloc_context3)          \
    X(FFMPEG_AVCODEC, avcodec_open2)                   \
    X(FFMPEG_AVCODEC, avcodec_free_context)            \
    X(FFMPEG_AVCODEC, avcodec_send_frame)              \
    X(FFMPEG_AVCODEC, avcodec_receive_packet)          \
    X(FFMPEG_AVCODEC, avcodec_parameters_from_context) \
    X(FFMPEG_AVCODEC, av_packet_alloc)                 \
    X(FFMPEG_AVCODEC, av_packet_free)                  \
    X(FFMPEG_AVCODEC, av_packet_rescale_ts)            \
    X(FFMPEG_AVFORMAT, avformat_alloc_output_context2) \
    X(FFMPEG_AVFORMAT, avformat_new_stream)            \
    X(FFMPEG_AVFORMAT, avformat_free_context)          \
    X(FFMPEG_AVFORMAT, avformat_write_header)          \
    X(FFMPEG_AVFORMAT, av_interleaved_write_frame)     \
    X(FFMPEG_AVFORMAT, av_write_trailer)               \
    X(FFMPEG_AVFORMAT, avio_open)                      \
    X(FFMPEG_AVFORMAT, avio_closep)                    \
    X(FFMPEG_SWSCALE, sws_getContext)                  \
    X(FFMPEG_SWSCALE, sws_scale)                       \
    X(FFMPEG_SWSCALE, sws_freeContext)

struct MovieFfmpeg {
    MOVIE_FFMPEG_FUNCTIONS(FFMPEG_TABLE_MEMBER)
};

MovieFfmpeg g_movieFf;

// Loaded by the first write, once for the run: the tool starts without FFmpeg's libraries
// and only the commands that write movies pay for them.
bool movieLoadFfmpeg(std::string* error) {
    static const std::string loadError = [] {
        static const platform::FfmpegFunction functions[] = {MOVIE_FFMPEG_FUNCTIONS(FFMPEG_FUNCTION_ENTRY)};
        constexpr size_t count = sizeof(functions) / sizeof(functions[0]);
        std::string sonames[platform::FFMPEG_LIBRARIES];
        for (int i = 0; i < platform::FFMPEG_LIBRARIES; ++i) sonames[i] = platform::ffmpegInstalledSoname(i);
        void* addresses[count] = {};
        std::string why;
        if (!platform::loadFfmpegFunctions(sonames, functions, count, addresses, &why)) {
            return "cannot write movies: " + why;
        }
        size_t next = 0;
#define MOVIE_FFMPEG_FILL(library, name) FFMPEG_TABLE_FILL(g_movieFf, addresses, next, name)
        MOVIE_FFMPEG_FUNCTIONS(MOVIE_FFMPEG_FILL)
#undef MOVIE_FFMPEG_FILL
        return std::string();
    }();
    if (loadError.empty()) return true;
    if (error != nullptr) *error = loadError;
    return false;
}

constexpr uint32_t kMoviePalette[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                      0xFFFFFF, 0x800000, 0x008000, 0x000080, 0x808080, 0x000000};

std::string movieAvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    g_movieFf.av_strerror(code, text, sizeof(text));
    return text;
}

// Everything one write holds, released in one place whatever the outcome.
struct MovieOutput {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bool fileOpen = false;

    ~MovieOutput() {
        g_movieFf.sws_freeContext(scaler);
        g_movieFf.av_packet_free(&packet);
        g_movieFf.av_frame_free(&sound);
        g_movieFf.av_frame_free(&picture);
        g_movieFf.avcodec_free_context(&audio);
        g_movieFf.avcodec_free_context(&video);
        if (fileOpen) g_movieFf.avio_closep(&format->pb);
        g_movieFf.avformat_free_context(format);
    }
};

// Sends one frame (null: the end) and writes every packet the encoder gives back.
int movieEncode(MovieOutput& out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int result = g_movieFf.avcodec_send_frame(codec, frame);
    if (result < 0) return result;
    for (;;) {
        result = g_movieFf.avcodec_receive_packet(codec, out.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) return result;
        g_movieFf.av_packet_rescale_ts(out.packet, codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        result = g_movieFf.av_interleaved_write_frame(out.format, out.packet);
        if (result < 0) return result;
    }
}

bool movieFail(std::string* error, const std::string& what, int code = 0) {
    if (error != nullptr) *error = code != 0 ? what + ": " + movieAvError(code) : what;
    return false;
}

}  // namespace

uint32_t movieFrameColour(uint32_t index) {
    return kMoviePalette[index % (sizeof(kMoviePalette) / sizeof(kMoviePalette[0]))];
}

MovieDescription makeTestMovie(uint32_t frames, uint32_t framesPerSecond, uint32_t width, uint32_t height) {
    MovieDescription movie;
    movie.width = width;
    movie.height = height;
    movie.framesPerSecond = framesPerSecond;
    for (uint32_t i = 0; i < frames; ++i) movie.frameColours.push_back(movieFrameColour(i));
    return movie;
}

bool writeMovie(const std::string& path, const MovieDescription& movie, std::string* error) {
    if (movie.frameColours.empty() || movie.width < 16 || movie.height < 16 || (movie.width | movie.height) & 1 ||
        movie.framesPerSecond == 0) {
        return movieFail(error, "a movie needs frames, an even size of at least 16 x 16 and a frame rate");
    }
    if (!movieLoadFfmpeg(error)) return false;
    g_movieFf.av_log_set_level(AV_LOG_ERROR);
    MovieOutput out;
    int result = g_movieFf.avformat_alloc_output_context2(&out.format, nullptr, "avi", path.c_str());
    if (result < 0) return movieFail(error, "no AVI writer", result);

    const AVCodec* videoCodec = g_movieFf.avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (videoCodec == nullptr) return movieFail(error, "no MJPEG encoder");
    out.videoStream = g_movieFf.avformat_new_stream(out.format, nullptr);
    out.video = g_movieFf.avcodec_alloc_context3(videoCodec);
    if (out.videoStream == nullptr || out.video == nullptr) return movieFail(error, "out of memory");
    out.video->width = static_cast<int>(movie.width);
    out.video->height = static_cast<int>(movie.height);
    out.video->time_base = AVRational{1, static_cast<int>(movie.framesPerSecond)};
    out.video->framerate = AVRational{static_cast<int>(movie.framesPerSecond), 1};
    out.video->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // The finest quantiser: flat colours come back within a few steps.
    out.video->flags |= AV_CODEC_FLAG_QSCALE;
    out.video->global_quality = FF_QP2LAMBDA * 1;
    out.video->qmin = out.video->qmax = 1;
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER) out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = g_movieFf.avcodec_open2(out.video, videoCodec, nullptr);
    if (result < 0) return movieFail(error, "cannot start the MJPEG encoder", result);
    g_movieFf.avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
    out.videoStream->time_base = out.video->time_base;
    out.videoStream->avg_frame_rate = out.video->framerate;

    if (movie.toneHz != 0) {
        const AVCodec* audioCodec = g_movieFf.avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (audioCodec == nullptr) return movieFail(error, "no PCM encoder");
        out.audioStream = g_movieFf.avformat_new_stream(out.format, nullptr);
        out.audio = g_movieFf.avcodec_alloc_context3(audioCodec);
        if (out.audioStream == nullptr || out.audio == nullptr) return movieFail(error, "out of memory");
        out.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        out.audio->sample_rate = static_cast<int>(movie.sampleRate);
        out.audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        out.audio->time_base = AVRational{1, static_cast<int>(movie.sampleRate)};
        result = g_movieFf.avcodec_open2(out.audio, audioCodec, nullptr);
        if (result < 0) return movieFail(error, "cannot start the PCM encoder", result);
        g_movieFf.avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
        out.audioStream->time_base = out.audio->time_base;
    }

    result = g_movieFf.avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return movieFail(error, "cannot write \"" + path + "\"", result);
    out.fileOpen = true;
    result = g_movieFf.avformat_write_header(out.format, nullptr);
    if (result < 0) return movieFail(error, "cannot write the header", result);

    out.packet = g_movieFf.av_packet_alloc();
    out.picture = g_movieFf.av_frame_alloc();
    out.sound = g_movieFf.av_frame_alloc();
    if (out.packet == nullptr || out.picture == nullptr || out.sound == nullptr)
        return movieFail(error, "out of memory");
    out.picture->format = out.video->pix_fmt;
    out.picture->width = out.video->width;
    out.picture->height = out.video->height;
    if (g_movieFf.av_frame_get_buffer(out.picture, 0) < 0) return movieFail(error, "out of memory");
    out.scaler = g_movieFf.sws_getContext(out.video->width, out.video->height, AV_PIX_FMT_BGRA, out.video->width,
                                          out.video->height, out.video->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (out.scaler == nullptr) return movieFail(error, "no colour conversion");

    std::vector<uint8_t> bgra(static_cast<size_t>(movie.width) * movie.height * 4);
    const uint32_t samplesPerFrame = movie.sampleRate / movie.framesPerSecond;
    int64_t sampleClock = 0;
    for (size_t frame = 0; frame < movie.frameColours.size(); ++frame) {
        const uint32_t colour = movie.frameColours[frame];
        for (size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i] = static_cast<uint8_t>(colour);
            bgra[i + 1] = static_cast<uint8_t>(colour >> 8);
            bgra[i + 2] = static_cast<uint8_t>(colour >> 16);
            bgra[i + 3] = 0xFF;
        }
        if (g_movieFf.av_frame_make_writable(out.picture) < 0) return movieFail(error, "out of memory");
        const uint8_t* planes[1] = {bgra.data()};
        const int pitches[1] = {static_cast<int>(movie.width * 4)};
        g_movieFf.sws_scale(out.scaler, planes, pitches, 0, out.video->height, out.picture->data,
                            out.picture->linesize);
        out.picture->pts = static_cast<int64_t>(frame);
        result = movieEncode(out, out.video, out.videoStream, out.picture);
        if (result < 0) return movieFail(error, "cannot encode frame " + std::to_string(frame), result);

        if (out.audio != nullptr && samplesPerFrame > 0) {
            g_movieFf.av_frame_unref(out.sound);
            out.sound->format = AV_SAMPLE_FMT_S16;
            out.sound->sample_rate = out.audio->sample_rate;
            out.sound->nb_samples = static_cast<int>(samplesPerFrame);
            g_movieFf.av_channel_layout_copy(&out.sound->ch_layout, &out.audio->ch_layout);
            if (g_movieFf.av_frame_get_buffer(out.sound, 0) < 0) return movieFail(error, "out of memory");
            auto* samples = reinterpret_cast<int16_t*>(out.sound->data[0]);
            for (uint32_t i = 0; i < samplesPerFrame; ++i) {
                const double phase = 2.0 * M_PI * static_cast<double>(movie.toneHz) *
                                     static_cast<double>(sampleClock + i) / movie.sampleRate;
                const auto value = static_cast<int16_t>(std::lround(movie.toneAmplitude * std::sin(phase)));
                samples[i * 2] = value;
                samples[i * 2 + 1] = value;
            }
            out.sound->pts = sampleClock;
            sampleClock += samplesPerFrame;
            result = movieEncode(out, out.audio, out.audioStream, out.sound);
            if (result < 0) return movieFail(error, "cannot encode the sound", result);
        }
    }
    result = movieEncode(out, out.video, out.videoStream, nullptr);
    if (result >= 0 && out.audio != nullptr) result = movieEncode(out, out.audio, out.audioStream, nullptr);
    if (result < 0) return movieFail(error, "cannot finish the tracks", result);
    result = g_movieFf.av_write_trailer(out.format);
    if (result < 0) return movieFail(error, "cannot finish the file", result);
    return true;
}

}  // namespace tools

#include "platform/FfmpegDecoder.h"

#include "platform/FfmpegLog.h"
#include "platform/FileReadStream.h"
#include "platform/StreamSeek.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <limits>
#include <vector>

namespace wendloft::platform
{
namespace
{
// Only well-trodden demuxers and audio decoders are let near files from outside.
constexpr const char* allowedContainers = "mov,mp4,m4a,3gp,3g2,mj2,aac,caf,ogg,mp3";
constexpr const char* allowedDecoders =
    "aac,aac_fixed,alac,mp3,mp3float,opus,flac,vorbis,adpcm_ima_qt,"
    "pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,"
    "pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw";
constexpr int ioBufferSize = 65536;
// A file whose packets keep failing to decode is given up rather than crawled through.
constexpr int maxDecodeErrors = 1000;

bool isAllowedDecoder(const AVCodec& decoder)
{
    return juce::StringArray::fromTokens(allowedDecoders, ",", "").contains(decoder.name);
}

// The containers a decoder may open: the asked ones that are allowed, else all allowed ones.
juce::String containerList(const char* asked)
{
    if (asked == nullptr)
        return allowedContainers;
    const auto allowed = juce::StringArray::fromTokens(allowedContainers, ",", "");
    juce::StringArray kept;
    for (const auto& name : juce::StringArray::fromTokens(asked, ",", ""))
        if (allowed.contains(name))
            kept.add(name);
    return kept.joinIntoString(",");
}

struct Contexts
{
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Contexts()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
} // namespace

struct FfmpegDecoder::State
{
    juce::InputStream& stream;
    Limits limits;
    std::unique_ptr<Contexts> ctx;
    int streamIndex = -1;
    double rate = 0;
    int channelCount = 0;
    juce::int64 length = 0; // what reads may deliver: the exact length once it is measured
    juce::int64 estimate = 0;
    bool measured = false;
    juce::int64 position = 0;
    int resamplerFormat = -1;
    bool draining = false;
    bool dataEnded = false; // the decoder has handed over every frame of the file
    int decodeErrors = 0;
    std::vector<std::vector<float>> pending;
    // Where the pending samples of each channel are: in the decoder's frame when it decodes to
    // planar float (the frame stays referenced until they are read), else in `pending`.
    std::vector<const float*> planes;
    int pendingStart = 0;
    int pendingCount = 0;
    int resamplerChannels = 0;
    // Where the samples of each of the frame's own channels are (in the frame or in `pending`).
    std::vector<const float*> own;
    // A frame's samples brought to the stream's channel count, when the frame has another one:
    // `planes` points here then.
    std::vector<std::vector<float>> matched;

    State(juce::InputStream& s, Limits l) : stream(s), limits(l) {}

    // No bytes is the end of the file, unless the disk failed the read: FFmpeg then hears of an
    // error, and the decoder's end is no end of the file's audio.
    static int readPacket(void* opaque, uint8_t* buffer, int size)
    {
        auto& in = static_cast<State*>(opaque)->stream;
        const int got = in.read(buffer, size);
        if (got > 0)
            return got;
        return FileReadStream::hasFailed(&in) ? AVERROR(EIO) : AVERROR_EOF;
    }

    bool diskFailedARead() const noexcept
    {
        return FileReadStream::hasFailed(&stream);
    }

    static int64_t seekInput(void* opaque, int64_t offset, int whence)
    {
        auto& in = static_cast<State*>(opaque)->stream;
        if ((whence & AVSEEK_SIZE) != 0)
        {
            const juce::int64 total = in.getTotalLength();
            return total >= 0 ? total : AVERROR(ENOSYS);
        }
        return platform::seekStream(in, offset, whence & ~AVSEEK_FORCE);
    }

    bool openContainer()
    {
        ctx = std::make_unique<Contexts>();
        if (! stream.setPosition(0))
            return false;
        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
        if (buffer == nullptr)
            return false;
        ctx->io = avio_alloc_context(buffer, ioBufferSize, 0, this, &readPacket, nullptr, &seekInput);
        if (ctx->io == nullptr)
        {
            av_free(buffer);
            return false;
        }
        ctx->format = avformat_alloc_context();
        if (ctx->format == nullptr)
            return false;
        ctx->format->pb = ctx->io;
        ctx->format->flags |= AVFMT_FLAG_CUSTOM_IO;

        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", containerList(limits.containers).toRawUTF8(), 0);
        av_dict_set(&options, "codec_whitelist", allowedDecoders, 0);
        const int opened = avformat_open_input(&ctx->format, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            return false; // FFmpeg has freed the format context
        if (avformat_find_stream_info(ctx->format, nullptr) < 0)
            return false;
        return openDecoder();
    }

    bool openDecoder()
    {
        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(ctx->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || decoder == nullptr || ! isAllowedDecoder(*decoder))
            return false;
        const AVStream* audio = ctx->format->streams[streamIndex];
        ctx->codec = avcodec_alloc_context3(decoder);
        if (ctx->codec == nullptr || avcodec_parameters_to_context(ctx->codec, audio->codecpar) < 0)
            return false;
        ctx->codec->pkt_timebase = audio->time_base;
        ctx->codec->thread_count = 1;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "codec_whitelist", allowedDecoders, 0);
        const int opened = avcodec_open2(ctx->codec, decoder, &options);
        av_dict_free(&options);
        if (opened < 0)
            return false;
        ctx->packet = av_packet_alloc();
        ctx->frame = av_frame_alloc();
        return ctx->packet != nullptr && ctx->frame != nullptr;
    }

    bool takeFormatFromDecoder()
    {
        rate = ctx->codec->sample_rate;
        channelCount = ctx->codec->ch_layout.nb_channels;
        return rate > 0 && rate <= limits.maxSampleRate && channelCount >= 1
               && channelCount <= limits.maxChannels;
    }

    bool isMpeg4Family() const
    {
        return juce::String(ctx->format->iformat->name).contains("mov");
    }

    // The length the container's headers give, without reading the file through.
    juce::int64 estimateLength() const
    {
        const auto* audio = ctx->format->streams[streamIndex];
        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
            return std::max<juce::int64>(toFrames(audio->duration), 0);
        if (ctx->format->duration != AV_NOPTS_VALUE && ctx->format->duration > 0)
            return std::max<juce::int64>(av_rescale(ctx->format->duration, (int64_t) rate, AV_TIME_BASE), 0);
        return 0;
    }

    bool measureLength(const std::function<bool()>& keepGoing)
    {
        if (measured)
            return true;
        bool stopped = false;
        const auto carryOn = [&] {
            stopped = stopped || (keepGoing && ! keepGoing());
            return ! stopped;
        };
        const juce::int64 exact = scanLength(carryOn);
        if (stopped || diskFailedARead() || ! restart())
            return false;
        length = estimate = exact;
        measured = true;
        return true;
    }

    juce::int64 toFrames(int64_t ticks) const
    {
        const AVRational timeBase = ctx->format->streams[streamIndex]->time_base;
        return av_rescale_q(ticks, timeBase, AVRational { 1, (int) rate });
    }

    // The exact length from the packets' durations and the priming and padding they carry,
    // cut to the edit list of an MPEG-4 file. Packets without a duration leave the decoded
    // count as the only exact answer.
    juce::int64 scanLength(const std::function<bool()>& keepGoing)
    {
        juce::int64 total = 0, skipped = 0;
        bool durationsKnown = true;
        while (keepGoing() && av_read_frame(ctx->format, ctx->packet) >= 0)
        {
            if (ctx->packet->stream_index == streamIndex)
            {
                if (ctx->packet->duration <= 0)
                    durationsKnown = false;
                total += toFrames(ctx->packet->duration);
                size_t size = 0;
                if (const auto* skip = av_packet_get_side_data(ctx->packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                    skip != nullptr && size >= 8)
                    skipped += (juce::int64) AV_RL32(skip) + (juce::int64) AV_RL32(skip + 4);
            }
            av_packet_unref(ctx->packet);
        }
        if (! durationsKnown)
            return countDecodedFrames(keepGoing);
        juce::int64 frames = std::max<juce::int64>(total - skipped, 0);
        const auto* audio = ctx->format->streams[streamIndex];
        if (isMpeg4Family() && audio->duration > 0)
            frames = std::min(frames, toFrames(audio->duration));
        return frames;
    }

    juce::int64 countDecodedFrames(const std::function<bool()>& keepGoing)
    {
        if (! restart())
            return 0;
        length = std::numeric_limits<juce::int64>::max();
        juce::int64 frames = 0;
        while (keepGoing() && decodeMore())
        {
            frames += pendingCount;
            pendingCount = 0;
        }
        return frames;
    }

    bool restart()
    {
        ctx.reset();
        position = 0;
        pendingStart = pendingCount = 0;
        draining = false;
        dataEnded = false;
        decodeErrors = 0;
        resamplerFormat = -1;
        const double previousRate = rate;
        const int previousChannels = channelCount;
        return openContainer() && takeFormatFromDecoder() && rate == previousRate
               && channelCount == previousChannels;
    }

    // Decodes the next frame of audio into `pending`; false at the end or on a fatal error.
    bool decodeMore()
    {
        for (;;)
        {
            const int received = avcodec_receive_frame(ctx->codec, ctx->frame);
            if (received == 0)
            {
                convertFrame(); // the next receive lets go of the frame
                if (pendingCount > 0)
                    return true;
                continue;
            }
            if (received != AVERROR(EAGAIN) || draining)
            {
                dataEnded = received == AVERROR_EOF;
                return false;
            }
            feedDecoder();
            if (decodeErrors > maxDecodeErrors)
                return false;
        }
    }

    void feedDecoder()
    {
        if (av_read_frame(ctx->format, ctx->packet) < 0)
        {
            avcodec_send_packet(ctx->codec, nullptr);
            draining = true;
            return;
        }
        if (ctx->packet->stream_index == streamIndex)
        {
            const int sent = avcodec_send_packet(ctx->codec, ctx->packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                ++decodeErrors;
        }
        av_packet_unref(ctx->packet);
    }

    void convertFrame()
    {
        const AVFrame& frame = *ctx->frame;
        pendingStart = pendingCount = 0;
        const int frameChannels = frame.ch_layout.nb_channels;
        if (frameChannels < 1 || frameChannels > limits.maxChannels || frame.sample_rate != (int) rate
            || frame.nb_samples <= 0)
        {
            ++decodeErrors; // a stream that changes its rate midway is not followed
            return;
        }
        own.resize((size_t) frameChannels);
        int frames = frame.nb_samples;
        if (frame.format == AV_SAMPLE_FMT_FLTP)
        {
            // What the MP3, AAC and Opus decoders hand over: read as it stands, with no copy.
            for (int c = 0; c < frameChannels; ++c)
                own[(size_t) c] = reinterpret_cast<const float*>(frame.extended_data[c]);
        }
        else if ((frames = toPlanarFloat(frame)) <= 0)
        {
            ++decodeErrors;
            return;
        }
        planes.resize((size_t) channelCount);
        if (frameChannels == channelCount)
            std::copy(own.begin(), own.end(), planes.begin());
        else
            matchChannelCount(frames);
        pendingCount = frames;
    }

    // Converts a frame of another sample format into `pending`, at the frame's own channels:
    // the frames converted, 0 when it cannot be converted.
    int toPlanarFloat(const AVFrame& frame)
    {
        if (! prepareResampler(frame))
            return 0;
        pending.resize(own.size());
        std::vector<uint8_t*> out(own.size());
        for (size_t c = 0; c < own.size(); ++c)
        {
            pending[c].resize((size_t) frame.nb_samples);
            out[c] = reinterpret_cast<uint8_t*>(pending[c].data());
            own[c] = pending[c].data();
        }
        const int converted = swr_convert(ctx->resampler, out.data(), frame.nb_samples,
                                          const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
        return std::max(converted, 0);
    }

    // Streams joined from several sources change their channels midway (an MP3's frames may
    // each be mono or stereo). The file is read at the channel count it starts with: a mono
    // frame goes to every channel as it is, a frame of more channels into a mono stream as
    // their average, and otherwise the frame's first channels are kept and missing ones are
    // silent.
    void matchChannelCount(int frames)
    {
        const auto ownChannels = own.size();
        matched.resize((size_t) channelCount);
        for (size_t c = 0; c < (size_t) channelCount; ++c)
        {
            auto& out = matched[c];
            out.assign((size_t) frames, 0.0f);
            if (ownChannels == 1)
                std::copy_n(own[0], frames, out.begin());
            else if (channelCount == 1)
                averageInto(out);
            else if (c < ownChannels)
                std::copy_n(own[c], frames, out.begin());
            planes[c] = out.data();
        }
    }

    void averageInto(std::vector<float>& out) const
    {
        const float share = 1.0f / (float) own.size();
        for (size_t f = 0; f < out.size(); ++f)
        {
            float sum = 0.0f;
            for (const auto* channel : own)
                sum += channel[f];
            out[f] = sum * share;
        }
    }

    bool prepareResampler(const AVFrame& frame)
    {
        if (ctx->resampler != nullptr && frame.format == resamplerFormat
            && frame.ch_layout.nb_channels == resamplerChannels)
            return true;
        swr_free(&ctx->resampler);
        resamplerFormat = -1;
        resamplerChannels = 0;
        AVChannelLayout layout {};
        if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
            return false;
        const int made = swr_alloc_set_opts2(&ctx->resampler, &layout, AV_SAMPLE_FMT_FLTP, (int) rate, &layout,
                                             (AVSampleFormat) frame.format, (int) rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0
            || swr_init(ctx->resampler) < 0)
        {
            swr_free(&ctx->resampler);
            return false;
        }
        resamplerFormat = frame.format;
        resamplerChannels = frame.ch_layout.nb_channels;
        return true;
    }

    int read(float* const* destination, int frames)
    {
        int written = 0;
        while (written < frames && position < length)
        {
            if (pendingCount == 0 && ! decodeMore())
                break;
            const int n = (int) std::min<juce::int64>({ pendingCount, frames - written, length - position });
            if (destination != nullptr)
                for (int c = 0; c < channelCount; ++c)
                    if (destination[c] != nullptr)
                        std::copy_n(planes[(size_t) c] + pendingStart, n, destination[c] + written);
            pendingStart += n;
            pendingCount -= n;
            written += n;
            position += n;
        }
        return written;
    }

    bool seek(juce::int64 frame)
    {
        if (frame < 0)
            return false;
        if (frame < position && ! restart())
            return false;
        while (position < frame)
        {
            if (pendingCount == 0 && ! decodeMore())
                return false;
            const int n = (int) std::min<juce::int64>(pendingCount, frame - position);
            pendingStart += n;
            pendingCount -= n;
            position += n;
        }
        return true;
    }
};

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open(juce::InputStream& stream, Limits limits)
{
    auto decoder = openUnmeasured(stream, limits);
    if (decoder == nullptr || ! decoder->measureLength())
        return nullptr;
    return decoder;
}

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::openUnmeasured(juce::InputStream& stream, Limits limits)
{
    quietenFfmpegLog();
    auto state = std::make_unique<State>(stream, limits);
    if (! state->openContainer() || ! state->takeFormatFromDecoder())
        return nullptr;
    state->estimate = state->estimateLength();
    return std::unique_ptr<FfmpegDecoder>(new FfmpegDecoder(std::move(state)));
}

FfmpegDecoder::FfmpegDecoder(std::unique_ptr<State> s) : state(std::move(s)) {}
FfmpegDecoder::~FfmpegDecoder() = default;

double FfmpegDecoder::sampleRate() const noexcept { return state->rate; }
int FfmpegDecoder::channels() const noexcept { return state->channelCount; }
juce::int64 FfmpegDecoder::lengthInFrames() const noexcept { return state->estimate; }
bool FfmpegDecoder::measureLength(const std::function<bool()>& keepGoing) { return state->measureLength(keepGoing); }
bool FfmpegDecoder::isLengthMeasured() const noexcept { return state->measured; }

void FfmpegDecoder::readBeforeMeasured()
{
    if (! state->measured)
        state->length = std::numeric_limits<juce::int64>::max();
}

void FfmpegDecoder::takeMeasuredLength(juce::int64 exact)
{
    state->length = state->estimate = std::max<juce::int64>(exact, 0);
    state->measured = true;
}
juce::int64 FfmpegDecoder::position() const noexcept { return state->position; }
bool FfmpegDecoder::isAtDataEnd() const noexcept
{
    return state->dataEnded && state->decodeErrors == 0 && ! state->diskFailedARead();
}
juce::String FfmpegDecoder::codecName() const { return avcodec_get_name(state->ctx->codec->codec_id); }
juce::String FfmpegDecoder::containerName() const { return state->ctx->format->iformat->name; }
bool FfmpegDecoder::seek(juce::int64 frame) { return state->seek(frame); }
int FfmpegDecoder::read(float* const* destination, int frames) { return state->read(destination, frames); }
} // namespace wendloft::platform

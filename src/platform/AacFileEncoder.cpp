/*
 * Encodes interleaved 16-bit samples to AAC-LC with FFmpeg and muxes them into an MPEG-4 file
 * through a custom AVIO context whose callbacks write to and seek a NewFileStream. open must
 * succeed first: it builds the codec, the file, the container, the stream and one reusable
 * planar-float frame, then writes the header. write fills that frame and hands it to the encoder
 * each time it reaches frame_size, moving every ready packet into the muxer. finish sends the
 * partial last frame, flushes the encoder, writes the trailer and closes the file; whatever a
 * failed open allocated is freed by Impl's destructor.
 */
#include "platform/AacFileEncoder.h"

#include "platform/FfmpegLog.h"
#include "platform/NewFile.h"

#include <cerrno>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace wendloft::platform
{
namespace
{
// Serves both as the NewFileStream's buffer size and as the AVIO context's buffer size.
constexpr int writeBufferSize = 16384;

// The file behind FFmpeg's I/O: our own exclusive stream, plus the size written so far,
// which the muxer may ask for.
struct FileSink
{
    // Handed to the NewFileStream in open; its error field gives the errno after a failed open,
    // write, seek or close.
    std::shared_ptr<NewFileOutcome> outcome = std::make_shared<NewFileOutcome>();
    std::unique_ptr<NewFileStream> stream;
    // The furthest byte written, not the current position: after the muxer seeks back to patch a
    // box, the file's end stays where it was, which AVSEEK_SIZE and SEEK_END rely on.
    juce::int64 size = 0;

    // Falls back to EIO when no errno was recorded, because AVERROR(0) would be 0 and read as
    // success.
    int errorCode() const { return AVERROR(outcome->error != 0 ? outcome->error : EIO); }
};

int writePacket(void* opaque, uint8_t* data, int bytes)
{
    auto& sink = *static_cast<FileSink*>(opaque);
    if (! sink.stream->write(data, static_cast<size_t>(bytes)))
        return sink.errorCode();
    // For example, with size 5000, a seek to 100 and an 8-byte write, size stays 5000.
    sink.size = std::max(sink.size, sink.stream->getPosition());
    return bytes;
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    auto& sink = *static_cast<FileSink*>(opaque);
    juce::int64 target = 0;
    // AVSEEK_FORCE is only a hint and is masked off. AVSEEK_SIZE asks for the file's size without
    // moving.
    switch (whence & ~AVSEEK_FORCE)
    {
        case AVSEEK_SIZE: return sink.size;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = sink.stream->getPosition() + offset; break;
        case SEEK_END: target = sink.size + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (! sink.stream->setPosition(target))
        return sink.errorCode();
    return target;
}
} // namespace

struct AacFileEncoder::Impl
{
    FileSink sink;
    AVCodecContext* codec = nullptr;
    AVFormatContext* container = nullptr;
    AVIOContext* io = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    // Samples per channel already in frame. Between calls it stays below frame_size; 0 means a new
    // frame is about to start.
    int filled = 0;
    // Samples per channel given to the encoder: the next frame's pts in ticks of 1/sampleRate, and
    // the cap on the end of any packet.
    juce::int64 samplesSent = 0;
    bool headerWritten = false;
    // Set only once open has completed. finish clears it, so a second finish or a later write
    // fails with EBADF.
    bool open = false;

    ~Impl()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (container != nullptr)
            avformat_free_context(container);
        // The buffer is freed on its own because avio_context_free leaves it, and AVIO may have
        // swapped it for another since open.
        if (io != nullptr)
        {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // EAGAIN (more input needed) and EOF (fully flushed) both end the loop as success; any other
    // error is reported under step.
    Status drainPackets(Step step)
    {
        for (;;)
        {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return {};
            if (got < 0)
                return { step, got };
            // The encoder rounds the length of the last packet up; the file's length
            // should be exactly the samples that went in.
            if (packet->pts != AV_NOPTS_VALUE && packet->pts + packet->duration > samplesSent)
                packet->duration = std::max<int64_t>(0, samplesSent - packet->pts);
            // Trimming happens before this, in sample ticks: 4500 samples sent and a last packet
            // at pts 4096 lasting 1024 keep 404. The muxer may pick its own stream time base in
            // write_header, hence the rescale.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_write_frame(container, packet);
            // av_write_frame leaves the reference with us, so it is dropped before the next
            // receive reuses the packet.
            av_packet_unref(packet);
            if (written < 0)
                return { step, written };
        }
    }

    // pts is the running sample count, so frames of 1024 samples get pts 0, 1024, 2048. A null
    // frame starts the flush and adds nothing.
    Status sendFrame(AVFrame* toSend, Step step)
    {
        if (toSend != nullptr)
        {
            toSend->pts = samplesSent;
            samplesSent += toSend->nb_samples;
        }
        const int sent = avcodec_send_frame(codec, toSend);
        if (sent < 0)
            return { step, sent };
        return drainPackets(step);
    }
};

// Lists exist only for 44.1 or 48 kHz, mono or stereo; anything else gets an empty list. Each
// range has equal ends, so 128 becomes (128000, 128000).
std::vector<std::pair<double, double>> AacFileEncoder::applicableBitRates(int sampleRate, int channels)
{
    std::vector<std::pair<double, double>> rates;
    if ((sampleRate != 44100 && sampleRate != 48000) || channels < 1 || channels > 2)
        return rates;
    static constexpr int mono[] = { 32, 40, 48, 56, 64, 72, 80, 96, 112, 128, 144, 160, 192, 224, 256 };
    static constexpr int stereo[] = { 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 288, 320 };
    if (channels == 1)
        for (int kbps : mono)
            rates.emplace_back(kbps * 1000.0, kbps * 1000.0);
    else
        for (int kbps : stereo)
            rates.emplace_back(kbps * 1000.0, kbps * 1000.0);
    return rates;
}

AacFileEncoder::AacFileEncoder() = default;

AacFileEncoder::~AacFileEncoder() = default;

bool AacFileEncoder::isOpen() const
{
    return impl != nullptr && impl->open;
}

juce::int64 AacFileEncoder::actualBitRate() const
{
    return impl != nullptr && impl->codec != nullptr ? impl->codec->bit_rate : 0;
}

AacFileEncoder::Status AacFileEncoder::open(const juce::File& target, int sampleRate, int channels, int bitRate)
{
    quietenFfmpegLog();
    impl = std::make_unique<Impl>();
    auto& s = *impl;
    s.channels = channels;

    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (encoder == nullptr)
        return { Step::format, AVERROR_ENCODER_NOT_FOUND };
    s.codec = avcodec_alloc_context3(encoder);
    if (s.codec == nullptr)
        return { Step::format, AVERROR(ENOMEM) };
    s.codec->sample_rate = sampleRate;
    s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // One tick per sample, so pts and durations count samples.
    s.codec->time_base = AVRational { 1, sampleRate };
    s.codec->profile = FF_PROFILE_AAC_LOW;
    av_channel_layout_default(&s.codec->ch_layout, channels);

    s.sink.stream = std::make_unique<NewFileStream>(target, s.sink.outcome, writeBufferSize);
    if (! s.sink.stream->openedOk())
        return { Step::create, s.sink.outcome->error };
    // The path only names the context; bytes go through the custom I/O installed below.
    int result = avformat_alloc_output_context2(&s.container, nullptr, "ipod", target.getFullPathName().toRawUTF8());
    if (result < 0 || s.container == nullptr)
        return { Step::create, result < 0 ? result : AVERROR(ENOMEM) };
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(writeBufferSize));
    if (ioBuffer != nullptr)
        s.io = avio_alloc_context(ioBuffer, writeBufferSize, 1, &s.sink, nullptr, writePacket, seekTo);
    if (s.io == nullptr)
    {
        // avio_alloc_context does not take the buffer when it fails. av_free is a no-op on the
        // null buffer of a failed allocation.
        av_free(ioBuffer);
        return { Step::create, AVERROR(ENOMEM) };
    }
    s.container->pb = s.io;
    s.container->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

    s.codec->bit_rate = bitRate;
    s.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    // Must be set before avcodec_open2 so that the encoder puts its setup in extradata for the
    // muxer rather than in the packets.
    if ((s.container->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(s.codec, encoder, nullptr);
    if (result < 0)
        return { Step::converter, result };
    // The encoder may change the requested rate; actualBitRate reports the result, and zero or
    // less is refused.
    if (s.codec->bit_rate <= 0)
        return { Step::bitRate, AVERROR(EINVAL) };

    s.stream = avformat_new_stream(s.container, nullptr);
    if (s.stream == nullptr)
        return { Step::samples, AVERROR(ENOMEM) };
    s.stream->time_base = s.codec->time_base;
    result = avcodec_parameters_from_context(s.stream->codecpar, s.codec);
    if (result < 0)
        return { Step::samples, result };
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.frame == nullptr || s.packet == nullptr)
        return { Step::samples, AVERROR(ENOMEM) };
    s.frame->format = AV_SAMPLE_FMT_FLTP;
    // Sized for a full frame; finish shortens nb_samples for the last, partial one.
    s.frame->nb_samples = s.codec->frame_size;
    s.frame->sample_rate = sampleRate;
    result = av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout);
    if (result >= 0)
        result = av_frame_get_buffer(s.frame, 0);
    if (result < 0)
        return { Step::samples, result };

    // The edit list that hides the encoder's priming counts in the movie's time scale:
    // at the sample rate the file's length is exact to the frame, not to the millisecond.
    AVDictionary* muxerOptions = nullptr;
    av_dict_set_int(&muxerOptions, "movie_timescale", sampleRate, 0);
    result = avformat_write_header(s.container, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (result < 0)
        return { Step::configuration, result };
    s.headerWritten = true;
    s.open = true;
    return {};
}

AacFileEncoder::Status AacFileEncoder::write(const short* interleaved, int frames)
{
    if (! isOpen())
        return { Step::write, AVERROR(EBADF) };
    auto& s = *impl;
    const int frameSize = s.codec->frame_size;
    for (int i = 0; i < frames; ++i)
    {
        if (s.filled == 0)
        {
            // Done only when a frame starts, because the encoder may still reference the previous
            // one; if so, the buffer is copied.
            const int writable = av_frame_make_writable(s.frame);
            if (writable < 0)
                return { Step::write, writable };
        }
        for (int c = 0; c < s.channels; ++c)
            reinterpret_cast<float*>(s.frame->data[c])[s.filled] = interleaved[i * s.channels + c] * (1.0f / 32768.0f);
        if (++s.filled == frameSize)
        {
            s.filled = 0;
            s.frame->nb_samples = frameSize;
            if (auto status = s.sendFrame(s.frame, Step::write); ! status.ok())
                return status;
        }
    }
    return {};
}

AacFileEncoder::Status AacFileEncoder::finish()
{
    if (! isOpen())
        return { Step::complete, AVERROR(EBADF) };
    auto& s = *impl;
    // Cleared before anything can fail, so a failed finish cannot be retried.
    s.open = false;
    if (s.filled > 0)
    {
        // For example, 2500 samples at a frame size of 1024 leave 452 here. drainPackets' trimming
        // then keeps the file at exactly 2500.
        s.frame->nb_samples = s.filled;
        s.filled = 0;
        if (auto status = s.sendFrame(s.frame, Step::complete); ! status.ok())
            return status;
    }
    if (auto status = s.sendFrame(nullptr, Step::complete); ! status.ok())
        return status;
    int result = av_write_trailer(s.container);
    if (result < 0)
        return { Step::complete, result };
    // Pushes AVIO's buffered bytes through writePacket; a failure there shows up in io->error.
    avio_flush(s.io);
    if (s.io->error < 0)
        return { Step::complete, s.io->error };
    if (! s.sink.stream->close())
        return { Step::complete, s.sink.outcome->error };
    return {};
}
} // namespace wendloft::platform

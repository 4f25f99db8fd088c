/*
 * Decodes sound files with libsndfile, reading through a caller-owned juce::InputStream. open
 * builds a heap-held State and passes its address to sf_open_virtual as the user pointer.
 * libsndfile then reaches the stream only through State's static callbacks, which cover length,
 * seek, read, write and tell. The SF_INFO filled at open answers every format query; seeking and
 * reading go straight to the SNDFILE handle.
 */
#include "platform/SndfileDecoder.h"

#include "platform/StreamSeek.h"

#include <sndfile.h>

#include <algorithm>
#include <limits>

namespace wendloft::platform
{
// State owns the SNDFILE handle and closes it on destruction. Because it lives on the heap, its
// address stays valid as the user pointer when ownership moves into the decoder.
struct SndfileDecoder::State
{
    juce::InputStream& stream;
    SNDFILE* file = nullptr;
    SF_INFO info {};

    explicit State(juce::InputStream& s) : stream(s) {}
    ~State()
    {
        if (file != nullptr)
            sf_close(file);
    }

    static juce::InputStream& in(void* user) { return static_cast<State*>(user)->stream; }

    static sf_count_t length(void* user) { return in(user).getTotalLength(); }

    static sf_count_t tell(void* user)
    {
        const auto position = in(user).getPosition();
        // A negative position from the stream is reported to libsndfile as -1.
        return position >= 0 ? position : -1;
    }

    static sf_count_t read(void* destination, sf_count_t bytes, void* user)
    {
        // juce::InputStream::read takes an int, so a larger request is clamped; asking for
        // 3,000,000,000 bytes reads at most INT_MAX bytes in one call. A negative read result is
        // returned as 0 bytes.
        const auto wanted = (int) std::clamp<sf_count_t>(bytes, 0, std::numeric_limits<int>::max());
        return std::max(in(user).read(destination, wanted), 0);
    }

    static sf_count_t seek(sf_count_t offset, int whence, void* user) { return seekStream(in(user), offset, whence); }

    // Writing is refused with 0 bytes, since the file is opened only with SFM_READ.
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
};

std::unique_ptr<SndfileDecoder> SndfileDecoder::open(juce::InputStream& stream)
{
    auto state = std::make_unique<State>(stream);
    SF_VIRTUAL_IO io { &State::length, &State::seek, &State::read, &State::write, &State::tell };
    state->file = sf_open_virtual(&io, SFM_READ, &state->info, state.get());
    // When opening fails, file stays null, so the State's destructor skips sf_close as the State
    // is freed.
    if (state->file == nullptr)
        return nullptr;
    // new is used because the constructor is private, which keeps std::make_unique from reaching
    // it.
    return std::unique_ptr<SndfileDecoder>(new SndfileDecoder(std::move(state)));
}

SndfileDecoder::SndfileDecoder(std::unique_ptr<State> s) : state(std::move(s)) {}
SndfileDecoder::~SndfileDecoder() = default;

bool SndfileDecoder::isWav() const noexcept
{
    // The type mask isolates the container part of the format, so plain and extensible WAV are
    // both recognised.
    const int container = state->info.format & SF_FORMAT_TYPEMASK;
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
}

SndfileDecoder::Encoding SndfileDecoder::encoding() const noexcept
{
    switch (state->info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_IMA_ADPCM: return Encoding::imaAdpcm;
        case SF_FORMAT_MS_ADPCM: return Encoding::microsoftAdpcm;
        default: return Encoding::other;
    }
}

int SndfileDecoder::channels() const noexcept { return state->info.channels; }
int SndfileDecoder::sampleRate() const noexcept { return state->info.samplerate; }
juce::int64 SndfileDecoder::totalFrames() const noexcept { return state->info.frames; }

bool SndfileDecoder::seekToFrame(juce::int64 frame)
{
    // Success means landing exactly on the requested frame; sf_seek returns -1 on error, which
    // never equals a valid frame.
    return sf_seek(state->file, frame, SEEK_SET) == frame;
}

juce::int64 SndfileDecoder::readFrames(float* interleaved, juce::int64 frames)
{
    // A negative count from libsndfile is reported as 0 frames decoded.
    return std::max<sf_count_t>(sf_readf_float(state->file, interleaved, frames), 0);
}
} // namespace wendloft::platform

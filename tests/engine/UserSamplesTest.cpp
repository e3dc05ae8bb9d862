/*
 * Tests readUserSampleFile and BexilProcessor's per-pad user samples. Fixture files are built byte
 * by byte, as WAV, AIFF and RF64 containers whose headers can state lengths, channel counts or
 * rates the bytes don't bear out, or through JUCE's encoders and the lame program. They are
 * written to a random temp folder that SampleFiles deletes. Decoded results are checked for
 * status, length, rate, name and path, for channels averaged to mono, for non-finite values
 * silenced, and against JUCE's own readers on a seed corpus. The pad tests cover loading,
 * failures, clearing, the keep-alive list, the audio side's try-lock, and a two-thread stress run.
 */
#include "engine/BexilProcessor.h"
#include "engine/FactorySampleTable.h"
#include "engine/Parameters.h"
#include "engine/Samples.h"
#include "engine/UserSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

namespace bexil::test
{
namespace
{

// Values of a pad's "src" parameter as the pad tests set and compare them.
constexpr int analog = 0, sampleSource = 1, layer = 2;

//==============================================================================
// Fixture files, written by hand so a header can say whatever a test needs.
struct WavSpec
{
    // bits goes only into the header. The data is written as 16-bit PCM, or as 32-bit floats with
    // floatingPoint, so bits must match that for the file to agree with itself.
    int channels = 1;
    uint32_t rate = 44100;
    int bits = 16;
    bool floatingPoint = false;
    // Frame-major values; converted to the file's sample format.
    std::vector<float> interleaved;
    // When set, the data chunk claims this many bytes whatever follows it.
    std::optional<uint32_t> claimedDataBytes{};
};

// Returns a copy whose data chunk states dataBytes as its length. The bytes actually written stay
// the real ones.
WavSpec claiming (WavSpec spec, uint32_t dataBytes)
{
    spec.claimedDataBytes = dataBytes;
    return spec;
}

// An integer-PCM spec at the default 16 bits.
WavSpec pcm (int channels, uint32_t rate, std::vector<float> interleaved)
{
    WavSpec spec;
    spec.channels = channels;
    spec.rate = rate;
    spec.interleaved = std::move (interleaved);
    return spec;
}

// Writes just the four characters of a chunk or form ID, with no length and no terminator.
void put (juce::MemoryOutputStream& out, const char* tag)
{
    out.write (tag, 4);
}

// One chunk: tag, length (the real one unless `claimed` says otherwise), body and pad byte.
juce::MemoryBlock chunk (const char* tag, const juce::MemoryBlock& body, std::optional<uint32_t> claimed = {},
                         bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    put (out, tag);
    // A claimed length replaces only the length field, while the body written is unchanged. This
    // is how the tests make headers overstate their data.
    const auto length = claimed.value_or ((uint32_t) body.getSize());
    // WAV lengths are little-endian and AIFF lengths big-endian, so the caller picks which.
    bigEndian ? out.writeIntBigEndian ((int) length) : out.writeInt ((int) length);
    out << body;
    // An odd body gets one pad byte that its length doesn't count, so the next chunk starts at an
    // even offset. A 7-byte body takes 4 + 4 + 7 + 1 = 16 bytes.
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// A RIFF/WAVE or FORM/AIFF container of the given chunks, its size true to its contents.
juce::MemoryBlock container (bool aiff, std::initializer_list<juce::MemoryBlock> chunks)
{
    juce::MemoryOutputStream body;
    for (const auto& c : chunks)
        body << c;
    juce::MemoryOutputStream out;
    put (out, aiff ? "FORM" : "RIFF");
    // The form size counts the four-byte form type written after it plus every chunk, so it is
    // always the file's true size minus 8.
    const auto size = (int) (4 + body.getDataSize());
    aiff ? out.writeIntBigEndian (size) : out.writeInt (size);
    put (out, aiff ? "AIFF" : "WAVE");
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// count copies of value, zeros by default, for chunk bodies whose content doesn't matter.
juce::MemoryBlock bytes (size_t count, char value = 0)
{
    juce::MemoryBlock block (count);
    block.fillWith ((juce::uint8) value);
    return block;
}

juce::MemoryBlock pcm16 (const std::vector<float>& interleaved, bool bigEndian = false)
{
    juce::MemoryOutputStream data;
    for (float v : interleaved)
    {
        // Scales by 32767, rounds, then clamps to the 16-bit range. 1.0 gives 32767, -1.0 gives
        // -32767, 0.5 gives 16384, and anything beyond ±1 stops at the limits.
        const auto s = (short) juce::jlimit (-32768, 32767, (int) std::lround (v * 32767.0f));
        bigEndian ? data.writeShortBigEndian (s) : data.writeShort (s);
    }
    return data.getMemoryBlock();
}

juce::MemoryBlock makeWav (const WavSpec& spec, std::initializer_list<juce::MemoryBlock> extraChunks = {})
{
    juce::MemoryOutputStream data;
    if (spec.floatingPoint)
        for (float v : spec.interleaved)
            data.writeFloat (v);
    else
        data << pcm16 (spec.interleaved);

    // Block align from the spec: 2 bytes a frame for mono 16-bit, 128 for 64 channels of 16-bit.
    const auto bytesPerFrame = (uint32_t) (spec.channels * spec.bits / 8);
    juce::MemoryOutputStream fmt;
    // Format tag 3 marks IEEE float data and tag 1 integer PCM.
    fmt.writeShort (spec.floatingPoint ? 3 : 1);
    fmt.writeShort ((short) spec.channels);
    fmt.writeInt ((int) spec.rate);
    // Byte rate is rate times block align, so mono 16-bit at 44.1 kHz gives 88200.
    fmt.writeInt ((int) (spec.rate * bytesPerFrame));
    fmt.writeShort ((short) bytesPerFrame);
    fmt.writeShort ((short) spec.bits);

    juce::MemoryOutputStream out;
    // Extra chunks go after the format chunk and before the data, so a reader meets them before it
    // reaches the samples.
    for (const auto& c : extraChunks)
        out << c;
    // Only the data chunk's length can be made to lie. The format chunk always states its true
    // size.
    out << chunk ("data", data.getMemoryBlock(), spec.claimedDataBytes);
    return container (false, {chunk ("fmt ", fmt.getMemoryBlock()), out.getMemoryBlock()});
}

// The extensible form of the format chunk, complete, for 16-bit PCM.
juce::MemoryBlock extensibleFormat (int channels, uint32_t rate)
{
    juce::MemoryOutputStream fmt;
    // 0xfffe is the extensible format tag, which moves the real sample format into the subformat
    // GUID below.
    fmt.writeShort ((short) 0xfffe);
    fmt.writeShort ((short) channels);
    fmt.writeInt ((int) rate);
    fmt.writeInt ((int) rate * channels * 2);
    fmt.writeShort ((short) (channels * 2));
    fmt.writeShort (16);
    // 22 extension bytes follow: valid bits per sample, the channel mask and the 16-byte subformat
    // GUID.
    fmt.writeShort (22);
    fmt.writeShort (16);
    fmt.writeInt (-1); // every speaker
    const juce::uint8 pcmGuid[] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    fmt.write (pcmGuid, sizeof (pcmGuid));
    return chunk ("fmt ", fmt.getMemoryBlock());
}

struct AiffSpec
{
    int channels = 1;
    uint32_t rate = 44100;
    int claimedFrames = -1; // COMM's frame count; -1 for the true one
    std::vector<float> interleaved{};
    // When set, the SSND chunk states this length instead of its true one.
    std::optional<uint32_t> claimedSoundBytes{};
    int soundOffset = 0;
};

juce::MemoryBlock makeAiff (const AiffSpec& spec, std::initializer_list<juce::MemoryBlock> extraChunks = {})
{
    // Frames come from the value count divided by channels, so channels must not be zero.
    const int frames = (int) spec.interleaved.size() / spec.channels;
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian ((short) spec.channels);
    comm.writeIntBigEndian (spec.claimedFrames >= 0 ? spec.claimedFrames : frames);
    // Sample size is fixed at 16 bits to match pcm16 below.
    comm.writeShortBigEndian (16);
    // The rate as an 80-bit float: exponent, then the mantissa with its top bit set.
    const int exponent = juce::findHighestSetBit (spec.rate);
    comm.writeShortBigEndian ((short) (16383 + exponent));
    comm.writeIntBigEndian ((int) (spec.rate << (31 - exponent)));
    // The mantissa's low word is zero, which is exact for any integer rate, since every bit of the
    // rate fits in the high word.
    comm.writeIntBigEndian (0);

    juce::MemoryOutputStream sound;
    // SSND begins with its offset and block-size fields. The big-endian samples follow at once,
    // whatever offset is claimed.
    sound.writeIntBigEndian (spec.soundOffset);
    sound.writeIntBigEndian (0);
    sound << pcm16 (spec.interleaved, true);

    juce::MemoryOutputStream out;
    for (const auto& c : extraChunks)
        out << c;
    // Extra chunks go before SSND, and SSND's stated length can lie just as WAV's data length can.
    out << chunk ("SSND", sound.getMemoryBlock(), spec.claimedSoundBytes, true);
    return container (true, {chunk ("COMM", comm.getMemoryBlock(), {}, true), out.getMemoryBlock()});
}

// An RF64 file whose 64-bit data size claims 2^32 + 10 mono 16-bit frames but holds only a few.
juce::MemoryBlock makeHugeRf64()
{
    juce::MemoryOutputStream out;
    put (out, "RF64");
    // In RF64 the 32-bit RIFF and data sizes hold all ones, and the real sizes are taken from
    // ds64.
    out.writeInt (-1);
    put (out, "WAVE");
    put (out, "ds64");
    // The ds64 body is three 64-bit sizes plus a table count of 0, which makes 28 bytes.
    out.writeInt (28);
    out.writeInt64 ((juce::int64) 1 << 40);        // riff size
    // (2^32 + 10) frames at 2 bytes each is 2^33 + 20 bytes. The data size and sample count agree
    // with each other, and only the file's actual bytes contradict them.
    out.writeInt64 (((juce::int64) 1 << 33) + 20); // data size
    out.writeInt64 (((juce::int64) 1 << 32) + 10); // sample count
    out.writeInt (0);
    put (out, "fmt ");
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (88200);
    out.writeShort (2);
    out.writeShort (16);
    put (out, "data");
    out.writeInt (-1);
    // Only 64 frames actually follow, which is the count the reader test expects back.
    for (int i = 0; i < 64; ++i)
        out.writeShort (1000);
    return out.getMemoryBlock();
}

// Repeats one frame frames times: constant (2, {1, -1}) gives 1, -1, 1, -1.
std::vector<float> constant (int frames, std::initializer_list<float> frame)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i)
        v.insert (v.end(), frame);
    return v;
}

// A 440 Hz sine at amplitude 0.5, with the same value in every channel of a frame.
std::vector<float> sine (int frames, int channels, double rate)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            v.push_back (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    return v;
}

class SampleFiles
{
public:
    SampleFiles()
    {
        // A random 64-bit hex suffix keeps this folder apart from any other instance's folder
        // under the temp directory.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("bexil-user-samples-" +
                                    juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
    }
    // Removes the folder together with every file the test wrote into it.
    ~SampleFiles() { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        // replaceWithData overwrites any earlier file of the same name, so the same name can be
        // written again within a test.
        auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

    juce::File wav (const juce::String& name, const WavSpec& spec) const { return write (name, makeWav (spec)); }

    // Written through JUCE's own encoder for the format (FLAC, Ogg Vorbis, AIFF).
    juce::File encoded (const juce::String& name, juce::AudioFormat& format, int channels, double rate, int frames,
                        int bits) const
    {
        auto f = folder.getChildFile (name);
        // Deleted first because a FileOutputStream on an existing file writes after its old
        // contents.
        f.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        // Without a writer the unique_ptr still owns and frees the stream. The empty File makes
        // the caller's existsAsFile check fail.
        if (writer == nullptr)
            return {};
        // Once createWriterFor succeeds, the writer owns the stream, so the unique_ptr must let go
        // or the stream would be deleted twice.
        stream.release();
        juce::AudioBuffer<float> buffer (channels, frames);
        const auto values = sine (frames, channels, rate);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, i, values[(size_t) (i * channels + ch)]);
        // The writer finishes the file when it is destroyed as this function returns, before the
        // file is read.
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return f;
    }

    juce::File folder;
};

//==============================================================================
TEST (UserSampleFiles, ReadsWhatItCanAndRefusesTheRest)
{
    SampleFiles files;
    using Status = UserSampleFile::Status;
    // For ok cases, frames and rate are what the sample must hold. 12 s at 44.1 kHz is 529200
    // frames and comes back cut to 441000, or 10 s. Seven frames count as empty while eight load,
    // and 64 channels load while 65 are refused.
    const struct
    {
        const char* what;
        juce::File file;
        Status status;
        size_t frames;
        double rate;
    } cases[] = {
        {"mono 16-bit", files.wav ("mono.wav", pcm (1, 44100, sine (1000, 1, 44100))), Status::ok, 1000, 44100},
        {"upper-case extension", files.wav ("LOUD.WAV", pcm (1, 44100, sine (100, 1, 44100))), Status::ok, 100, 44100},
        {"96 kHz for 2 s keeps every frame", files.wav ("hi.wav", pcm (1, 96000, sine (192000, 1, 96000))), Status::ok,
         192000, 96000},
        {"12 s is cut to 10 s", files.wav ("long.wav", pcm (1, 44100, constant (12 * 44100, {0.25f}))), Status::ok,
         441000, 44100},
        {"8 frames load", files.wav ("eight.wav", pcm (1, 44100, constant (8, {0.1f}))), Status::ok, 8, 44100},
        {"7 frames are empty", files.wav ("seven.wav", pcm (1, 44100, constant (7, {0.1f}))), Status::empty, 0, 0},
        {"no frames are empty", files.wav ("none.wav", pcm (2, 44100, {})), Status::empty, 0, 0},
        {"64 channels are mixed", files.wav ("many.wav", pcm (64, 48000, std::vector<float> (64 * 100, 0.1f))),
         Status::ok, 100, 48000},
        {"65 channels", files.wav ("toomany.wav", pcm (65, 48000, std::vector<float> (65 * 100, 0.1f))),
         Status::unreadable, 0, 0},
        {"rate below 1 kHz", files.wav ("slow.wav", pcm (1, 999, constant (100, {0.1f}))), Status::unreadable, 0, 0},
        {"rate above 768 kHz", files.wav ("fast.wav", pcm (1, 768001, constant (100, {0.1f}))), Status::unreadable, 0,
         0},
        {"header claims 4 GB of data: only the frames the file holds",
         files.wav ("liar.wav", claiming (pcm (1, 44100, constant (100, {0.1f})), 0xfffffff0u)), Status::ok, 100,
         44100},
        {"64-bit length beyond 32 bits", files.write ("rf64.wav", makeHugeRf64()), Status::ok, 64, 44100},
        {"garbage", files.write ("garbage.wav", juce::MemoryBlock ("this is not audio at all, not even close", 40)),
         Status::unreadable, 0, 0},
        {"a WAV under an unknown extension", files.wav ("sound.txt", pcm (1, 44100, sine (100, 1, 44100))),
         Status::unreadable, 0, 0},
        {"a WAV under a media extension with no reader", files.wav ("sound.wma", pcm (1, 44100, sine (100, 1, 44100))),
         Status::unreadable, 0, 0},
        {"missing file", files.folder.getChildFile ("absent.wav"), Status::unreadable, 0, 0},
        {"a folder", files.folder, Status::unreadable, 0, 0},
    };

    for (const auto& c : cases)
    {
        const auto result = readUserSampleFile (c.file);
        EXPECT_EQ (result.status, c.status) << c.what;
        // A refused file must give no sample at all, not an empty one.
        if (c.status != Status::ok)
        {
            EXPECT_EQ (result.sample, nullptr) << c.what;
            continue;
        }
        ASSERT_NE (result.sample, nullptr) << c.what;
        EXPECT_EQ (result.sample->samples.size(), c.frames) << c.what;
        EXPECT_EQ (result.sample->sampleRate, c.rate) << c.what;
        // name is the file name without its extension, and path is the full path it was read from.
        EXPECT_EQ (result.sample->name, c.file.getFileNameWithoutExtension()) << c.what;
        EXPECT_EQ (result.sample->path, c.file.getFullPathName()) << c.what;
    }
}

// Every length, channel count and rate a header gives is checked against the file's real size and our limits before
// any reader allocates or decodes on its word.
TEST (UserSampleFiles, HostileHeadersAreRefusedOrHeldToTheFilesBytes)
{
    SampleFiles files;
    using Status = UserSampleFile::Status;
    const auto tone = sine (100, 1, 44100);
    // Used as the claimed length throughout: just under 4 GB, far beyond any file written here.
    const auto huge = (uint32_t) 0xfffffff0u;
    // A valid 100-frame mono WAV with one extra chunk placed before its data.
    const auto wavWith = [&] (const juce::MemoryBlock& extra) { return makeWav (pcm (1, 44100, tone), {extra}); };
    // Fills in the 100-frame tone when a spec brings no samples, so each designated-initializer
    // case states only what it changes.
    const auto aiffWith = [&] (AiffSpec spec, std::initializer_list<juce::MemoryBlock> extra = {})
    {
        if (spec.interleaved.empty())
            spec.interleaved = tone;
        return makeAiff (spec, extra);
    };

    // Worked values: 300 data bytes at 3 channels of 2 bytes make 50 frames. 64 channels of 16-bit
    // take 128 bytes a frame, so the 1024 bytes actually written hold 8 frames whatever the header
    // claims.
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* extension;
        Status status;
        size_t frames;
    } cases[] = {
        // Chunks that JUCE's WAV reader would allocate at their claimed size.
        {"bext claims 4 GB", wavWith (chunk ("bext", bytes (64), huge)), "wav", Status::unreadable, 0},
        {"smpl claims 4 GB", wavWith (chunk ("smpl", bytes (64), huge)), "wav", Status::unreadable, 0},
        {"inst claims 4 GB", wavWith (chunk ("inst", bytes (8), huge)), "wav", Status::unreadable, 0},
        {"cue claims 4 GB", wavWith (chunk ("cue ", bytes (28), huge)), "wav", Status::unreadable, 0},
        {"a chunk that fits loads", wavWith (chunk ("bext", bytes (602))), "wav", Status::ok, 100},
        {"extensible format claiming 200 channels",
         container (false, {extensibleFormat (200, 44100), chunk ("data", bytes (800))}), "wav", Status::unreadable, 0},
        {"extensible format, 3 channels",
         container (false, {extensibleFormat (3, 44100), chunk ("data", bytes (3 * 2 * 50))}), "wav", Status::ok, 50},
        {"format chunk cut short", container (false, {chunk ("fmt ", bytes (16), 40)}), "wav", Status::unreadable, 0},
        {"64 channels at 768 kHz claiming 4 GB hold 8 frames",
         makeWav (claiming (pcm (64, 768000, std::vector<float> (64 * 8, 0.1f)), huge)), "wav", Status::ok, 8},

        {"AIFF", aiffWith ({}), "aiff", Status::ok, 100},
        {"AIFF frame count beyond its sound data", aiffWith ({.claimedFrames = 1 << 30}), "aiff", Status::ok, 100},
        {"AIFF sound chunk claims 4 GB", aiffWith ({.claimedSoundBytes = huge}), "aiff", Status::ok, 100},
        {"AIFF INST claims 4 GB", aiffWith ({}, {chunk ("INST", bytes (20), huge, true)}), "aif", Status::unreadable,
         0},
        {"AIFF 65 channels", aiffWith ({.channels = 65, .interleaved = std::vector<float> (65 * 10, 0.1f)}), "aiff",
         Status::unreadable, 0},
        {"AIFF rate below 1 kHz", aiffWith ({.rate = 999}), "aiff", Status::unreadable, 0},
        {"AIFF sound offset past its chunk", aiffWith ({.soundOffset = 1 << 20}), "aiff", Status::unreadable, 0},
    };

    for (const auto& c : cases)
    {
        const auto result = readUserSampleFile (files.write (juce::String ("case.") + c.extension, c.bytes));
        EXPECT_EQ (result.status, c.status) << c.what;
        // Frames are compared only when a sample came back, since a wrong status has already been
        // reported above.
        if (c.status == Status::ok && result.sample != nullptr)
        {
            EXPECT_EQ (result.sample->samples.size(), c.frames) << c.what;
        }
    }
}

// The smallest files that made JUCE 7.0.5's own readers write past an array (MP3), allocate 4 GiB and dereference
// the failed result (WAV "bext"), and load an invalid channel enum (extensible WAV); and one found by fuzzing our
// loader, a FLAC stream that restates its format as a 777 kHz stream while it is decoded.
TEST (UserSampleFiles, KnownHostileFilesAreRefusedOrKeptWithinLimits)
{
    // BEXIL_TEST_DATA is a path given at build time, and the named files below must be present in
    // it.
    const auto folder = juce::File (BEXIL_TEST_DATA).getChildFile ("hostile-audio");
    const struct
    {
        const char* name;
        UserSampleFile::Status status;
        double rate;
    } cases[] = {
        {"mp3-intensity-stereo-past-band.mp3", UserSampleFile::Status::unreadable, 0},
        {"wav-bext-chunk-claims-4gib.wav", UserSampleFile::Status::unreadable, 0},
        {"wav-extensible-29441-channels.wav", UserSampleFile::Status::unreadable, 0},
        {"flac-restates-its-rate-while-decoding.flac", UserSampleFile::Status::ok, 48000},
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        // A missing file stops the test, rather than passing as an unreadable one.
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const auto result = readUserSampleFile (file);
        EXPECT_EQ (result.status, c.status) << c.name;
        // A sample must come back exactly when the status is ok.
        EXPECT_EQ (result.sample != nullptr, c.status == UserSampleFile::Status::ok) << c.name;
        if (result.sample != nullptr)
        {
            // The FLAC case keeps 48000, the rate it starts with, not the one it restates
            // mid-stream.
            EXPECT_EQ (result.sample->sampleRate, c.rate) << c.name;
        }
    }
}

// Small files from other encoders (the fuzzing seeds): the checked WAV and AIFF path and the FLAC and Ogg readers give
// exactly what JUCE's own readers give; the MP3 seeds load.
TEST (UserSampleFiles, FilesFromOtherEncodersLoadAsJuceReadsThem)
{
    // JUCE's basic formats serve as the reference each seed is compared with.
    juce::AudioFormatManager juceFormats;
    juceFormats.registerBasicFormats();

    const auto seeds = juce::File (BEXIL_SOURCE_DIR).getChildFile ("fuzz/corpus/user_samples");
    const auto found = seeds.findChildFiles (juce::File::findFiles, false);
    // At least ten seeds must be found, so an empty or moved corpus fails instead of passing with
    // nothing checked.
    ASSERT_GE (found.size(), 10) << seeds.getFullPathName();
    for (const auto& file : found)
    {
        const auto result = readUserSampleFile (file);
        ASSERT_EQ (result.status, UserSampleFile::Status::ok) << file.getFileName();
        const auto& got = *result.sample;

        if (file.hasFileExtension ("mp3"))
            continue; // JUCE 7 has no MP3 reader of its own to compare with; AnMp3StartsAndEndsWhereItsSourceDid
                      // holds the decoder to the sound the file was made from
        std::unique_ptr<juce::AudioFormatReader> reader (juceFormats.createReaderFor (file));
        ASSERT_NE (reader, nullptr) << file.getFileName();
        EXPECT_EQ (got.sampleRate, reader->sampleRate) << file.getFileName();
        // Asserted, so the per-frame loop below can't index past got.samples.
        ASSERT_EQ ((juce::int64) got.samples.size(), reader->lengthInSamples) << file.getFileName();

        const int channels = (int) reader->numChannels, frames = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> buffer (channels, frames);
        reader->read (&buffer, 0, frames, 0, true, true);
        for (int i = 0; i < frames; ++i)
        {
            double sum = 0.0;
            for (int ch = 0; ch < channels; ++ch)
                sum += buffer.getSample (ch, i);
            // Each frame must equal the mean of the reference's channels exactly, summed in double
            // and rounded to float once.
            ASSERT_EQ (got.samples[(size_t) i], (float) (sum / channels)) << file.getFileName() << " frame " << i;
        }
    }
}

TEST (UserSampleFiles, ChannelsAreAveragedAndNonFiniteValuesSilenced)
{
    SampleFiles files;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Full-scale left against full-scale right averages to 0 in every frame.
    const auto stereo = readUserSampleFile (files.wav ("lr.wav", pcm (2, 44100, constant (64, {1.0f, -1.0f}))));
    ASSERT_EQ (stereo.status, UserSampleFile::Status::ok);
    for (float v : stereo.sample->samples)
        ASSERT_EQ (v, 0.0f);

    WavSpec floats{2,
                   48000,
                   32,
                   true,
                   {0.5f, 0.25f, nan, 0.5f, inf, -inf, -inf, 0.0f, 0.75f, 0.75f, 1.0f, -0.5f, 0.1f, 0.1f, 0.2f, 0.2f}};
    const auto read = readUserSampleFile (files.wav ("float.wav", floats));
    ASSERT_EQ (read.status, UserSampleFile::Status::ok);
    // Frame by frame: (0.5 + 0.25) / 2 = 0.375. A NaN beside 0.5 gives 0.25, so a non-finite value
    // counts as 0 in the average rather than being left out. +inf with -inf gives 0.
    const std::vector<float> expected{0.375f, 0.25f, 0.0f, -0.0f, 0.75f, 0.25f, 0.1f, 0.2f};
    ASSERT_EQ (read.sample->samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (read.sample->samples[i], expected[i]) << i;

    // A 16-bit value survives the trip at its own resolution.
    const auto one = readUserSampleFile (files.wav ("half.wav", pcm (1, 44100, constant (8, {0.5f}))));
    ASSERT_EQ (one.status, UserSampleFile::Status::ok);
    // pcm16 stores 0.5 as 16384, which lands within 1e-4 of 0.5 whether read back over 32767 or
    // 32768.
    EXPECT_NEAR (one.sample->samples[3], 0.5f, 1.0e-4f);
}

TEST (UserSampleFiles, CompressedFormatsDecode)
{
    SampleFiles files;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::AiffAudioFormat aiff;

    const struct
    {
        const char* what;
        juce::File file;
        double rate;
        size_t frames;
    } cases[] = {
        {"FLAC stereo", files.encoded ("tone.flac", flac, 2, 48000, 24000, 16), 48000, 24000},
        {"Ogg Vorbis mono", files.encoded ("tone.ogg", ogg, 1, 44100, 22050, 16), 44100, 22050},
        {"AIFF 24-bit", files.encoded ("tone.aiff", aiff, 1, 22050, 5000, 24), 22050, 5000},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.file.existsAsFile()) << c.what;
        const auto result = readUserSampleFile (c.file);
        ASSERT_EQ (result.status, UserSampleFile::Status::ok) << c.what;
        EXPECT_EQ (result.sample->sampleRate, c.rate) << c.what;
        EXPECT_EQ (result.sample->samples.size(), c.frames) << c.what;
        float peak = 0.0f;
        for (float v : result.sample->samples)
            peak = std::max (peak, std::abs (v));
        // sine writes amplitude 0.5. The 0.05 margin leaves room for lossy coding and for a peak
        // that falls between samples.
        EXPECT_NEAR (peak, 0.5f, 0.05f) << c.what;
    }
}

// The first frame whose level reaches half the sample's peak: where a hit is heard to start.
size_t firstLoudFrame (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float v : samples)
        peak = std::max (peak, std::abs (v));
    // For silence the peak is 0, so frame 0 already passes the test. samples.size() is returned
    // only for an empty vector.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) >= 0.5f * peak)
            return i;
    return samples.size();
}

// A one-second drum hit as a producer would export it: silence, then a short decaying burst at a known frame.
std::vector<float> hitAt (int frame, int frames, int channels, double rate)
{
    // Every frame before frame stays at zero, and each channel gets the same value.
    std::vector<float> values ((size_t) (frames * channels), 0.0f);
    for (int i = frame; i < frames; ++i)
    {
        // The burst decays as e^(-60t), to about 5% of its start after 50 ms. At a phase of 1.3
        // its first frame is about 0.77, already above half the peak, so firstLoudFrame finds
        // exactly frame.
        const double t = (i - frame) / rate;
        const auto v =
            (float) (0.8 * std::exp (-t * 60.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t + 1.3));
        for (int ch = 0; ch < channels; ++ch)
            values[(size_t) (i * channels + ch)] = v;
    }
    return values;
}

juce::File encodeWithLame (const juce::File& wav, const juce::String& name, const juce::StringArray& options)
{
    const auto mp3 = wav.getSiblingFile (name);
    // Runs the lame program from its fixed path with the case's options, reading wav and writing
    // the MP3 beside it.
    juce::StringArray command{"/usr/bin/lame", "--quiet"};
    command.addArray (options);
    command.add (wav.getFullPathName());
    command.add (mp3.getFullPathName());
    juce::ChildProcess encoder;
    // Failing to start, running past 60 s or a nonzero exit code each give an empty File, which
    // the caller's existsAsFile check turns into a failure.
    if (!encoder.start (command) || !encoder.waitForProcessToFinish (60000) || encoder.getExitCode() != 0)
        return {};
    return mp3;
}

// An MP3 starts where the sound it was made from starts and lasts as long: the encoder's delay and end padding, which
// its LAME/Info header declares, are not part of the sample. A file without that header has nothing to say what to
// trim, and loads whole.
TEST (UserSampleFiles, AnMp3StartsAndEndsWhereItsSourceDid)
{
    if (!juce::File ("/usr/bin/lame").existsAsFile())
        GTEST_SKIP() << "no MP3 encoder (Debian package lame) installed";

    SampleFiles files;
    const struct
    {
        const char* what;
        int channels;
        uint32_t rate;
        int hitFrame;
        juce::StringArray options;
        bool header;
    } cases[] = {
        {"44.1 kHz mono, 128 kbit/s", 1, 44100, 2000, {"-b", "128"}, true},
        {"48 kHz mono, 256 kbit/s", 1, 48000, 2000, {"-b", "256"}, true},
        {"44.1 kHz stereo, 320 kbit/s", 2, 44100, 1500, {"-b", "320"}, true},
        {"48 kHz stereo, VBR", 2, 48000, 3000, {"-V", "2"}, true},
        {"44.1 kHz mono, VBR", 1, 44100, 0, {"-V", "4"}, true},
        {"48 kHz stereo, no header", 2, 48000, 2000, {"-t", "-b", "192"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int frames = (int) c.rate; // one second
        // The file name keeps only lower-case letters and digits of the case text. '44.1 kHz mono,
        // 128 kbit/s' becomes '441kzmono128kbits'.
        const auto wav =
            files.wav (juce::String (c.what).retainCharacters ("0123456789abcdefghijklmnopqrstuvwxyz") + ".wav",
                       pcm (c.channels, c.rate, hitAt (c.hitFrame, frames, c.channels, c.rate)));
        const auto source = readUserSampleFile (wav);
        ASSERT_EQ (source.status, UserSampleFile::Status::ok);
        const auto mp3 = encodeWithLame (wav, wav.getFileNameWithoutExtension() + ".mp3", c.options);
        ASSERT_TRUE (mp3.existsAsFile()) << "lame failed";

        const auto result = readUserSampleFile (mp3);
        ASSERT_EQ (result.status, UserSampleFile::Status::ok);
        const auto& got = result.sample->samples;
        EXPECT_EQ (result.sample->sampleRate, (double) c.rate);

        const auto sourceStart = firstLoudFrame (source.sample->samples);
        // Checks the source itself first, so the MP3 comparisons below are measured from a known
        // start.
        ASSERT_EQ (sourceStart, (size_t) c.hitFrame);
        if (c.header)
        {
            // With the header, the MP3's start and length must land within one frame of the
            // source's.
            EXPECT_NEAR ((double) firstLoudFrame (got), (double) sourceStart, 1.0);
            EXPECT_NEAR ((double) got.size(), (double) frames, 1.0);
        }
        else
        {
            // Whole frames of 1152, the encoder's delay of some 1100 frames included.
            EXPECT_EQ (got.size() % 1152, 0u) << got.size();
            EXPECT_GE (got.size(), (size_t) frames + 1000);
            // Without a header nothing is trimmed, so the hit sits about 1105 frames later than in
            // the source, give or take 64.
            EXPECT_NEAR ((double) firstLoudFrame (got), (double) sourceStart + 1105.0, 64.0);
        }
    }
}

// A project saved while the decoder still kept the encoder's delay holds that audio, and gets it back: a restore never
// decodes the file again, so a saved mix does not move.
TEST (UserSampleFiles, AProjectKeepsTheAudioItWasSavedWithThoughItsFileNowDecodesOtherwise)
{
    if (!juce::File ("/usr/bin/lame").existsAsFile())
        GTEST_SKIP() << "no MP3 encoder (Debian package lame) installed";

    SampleFiles files;
    const auto wav = files.wav ("kick.wav", pcm (1, 48000, hitAt (2000, 48000, 1, 48000)));
    const auto mp3 = encodeWithLame (wav, "kick.mp3", {"-b", "256"});
    ASSERT_TRUE (mp3.existsAsFile()) << "lame failed";

    // The saved sample is built as an earlier decode would have given it: 1105 zero frames, then
    // the one-second source, 49105 frames in all, padded with zeros to 49152. The hit at 2000
    // therefore lands at 3105.
    auto saved = std::make_shared<SampleData>();
    saved->samples.assign (1105, 0.0f);
    const auto decodedThen = readUserSampleFile (wav).sample->samples;
    saved->samples.insert (saved->samples.end(), decodedThen.begin(), decodedThen.end());
    saved->samples.resize (49152, 0.0f);
    saved->sampleRate = 48000.0;
    saved->name = "kick";
    saved->path = mp3.getFullPathName();

    BexilProcessor before{HostKind::plugin};
    ASSERT_TRUE (before.setUserSample (0, saved));
    juce::MemoryBlock project;
    before.getStateInformation (project);

    BexilProcessor after{HostKind::plugin};
    // The restored samples must come from the project data, not from the MP3. A fresh decode of
    // that file would trim the delay and put the hit near 2000 instead of 3105.
    after.setStateInformation (project.getData(), (int) project.getSize());
    const auto restored = after.getUserSample (0);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->path, mp3.getFullPathName());
    EXPECT_EQ (restored->samples.size(), 49152u);
    EXPECT_EQ (firstLoudFrame (restored->samples), 3105u);
}

//==============================================================================
class UserSamplePads : public ::testing::Test
{
protected:
    // Parameter values are rounded to the nearest int, which is how source and sample choices are
    // compared here.
    int param (int pad, const char* name) const { return (int) std::lround (processor.padParamValue (pad, name)); }
    void setParam (int pad, const char* name, int value)
    {
        setParameterValue (processor.parameters, padParamId (pad, name), (float) value);
    }

    // sampleRate isn't set, so it keeps SampleData's own default.
    static SampleRef makeSample (const juce::String& name, size_t frames = 8)
    {
        auto s = std::make_shared<SampleData>();
        s->samples.assign (frames, 0.25f);
        s->name = name;
        return s;
    }

    BexilProcessor processor{HostKind::plugin};
    SampleFiles files;
};

TEST_F (UserSamplePads, LoadingSwitchesAnalogToSampleAndKeepsOtherSources)
{
    const auto file = files.wav ("Kick Me.wav", pcm (1, 44100, sine (500, 1, 44100)));
    // Only pad 0 starts on analog and is switched to the sample source. The sample and layer pads
    // keep their source, and every pad's "smp" moves from 3 to userSampleChoice.
    const struct
    {
        int pad;
        int sourceBefore;
        int sourceAfter;
    } cases[] = {{0, analog, sampleSource}, {5, sampleSource, sampleSource}, {11, layer, layer}};

    for (const auto& c : cases)
    {
        setParam (c.pad, "src", c.sourceBefore);
        setParam (c.pad, "smp", 3);
        // Starts non-empty, so the check below shows that a successful load leaves the message
        // alone.
        juce::String error = "untouched";
        ASSERT_TRUE (processor.loadUserSampleFile (c.pad, file, &error)) << c.pad;
        EXPECT_EQ (error, "untouched");
        EXPECT_EQ (param (c.pad, "src"), c.sourceAfter) << c.pad;
        EXPECT_EQ (param (c.pad, "smp"), userSampleChoice) << c.pad;
        const auto sample = processor.getUserSample (c.pad);
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->name, "Kick Me");
        EXPECT_EQ (sample->samples.size(), 500u);
    }
}

TEST_F (UserSamplePads, FailedLoadsReportAndChangeNothing)
{
    // 24 bytes that begin like a RIFF/WAVE header but hold no valid chunks.
    const auto garbage = files.write ("noise.wav", juce::MemoryBlock ("RIFF....WAVEjunkjunkjunk", 24));
    // Seven frames, one short of the eight a file needs to load.
    const auto empty = files.wav ("short.wav", pcm (1, 44100, constant (7, {0.5f})));
    const auto good = files.wav ("fine.wav", pcm (1, 44100, constant (100, {0.5f})));

    const auto before = makeSample ("Before");
    ASSERT_TRUE (processor.setUserSample (2, before));
    setParam (2, "src", analog);
    setParam (2, "smp", 7);

    // Pads 12 and -1 are refused with no message. Pad 40 with an unreadable file still reports the
    // read failure, so the file is read before the pad number is turned down.
    const struct
    {
        juce::File file;
        int pad;
        const char* message;
    } cases[] = {
        {garbage, 2, "Can't read that file"},
        {empty, 2, "That file is empty"},
        {files.folder.getChildFile ("gone.flac"), 2, "Can't read that file"},
        {good, 12, ""}, // no such pad: refused without a message
        {good, -1, ""},
        {garbage, 40, "Can't read that file"},
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (processor.loadUserSampleFile (c.pad, c.file, &error)) << c.file.getFileName();
        EXPECT_EQ (error, c.message) << c.file.getFileName();
        // Passing nullptr for the message must give the same refusal.
        EXPECT_FALSE (processor.loadUserSampleFile (c.pad, c.file, nullptr));
        EXPECT_EQ (processor.getUserSample (2), before);
        EXPECT_EQ (param (2, "src"), analog);
        EXPECT_EQ (param (2, "smp"), 7);
    }
    // Pad 2 is the only pad given a sample, so every other pad must still have none.
    for (int pad = 0; pad < numPads; ++pad)
    {
        if (pad != 2)
        {
            EXPECT_EQ (processor.getUserSample (pad), nullptr) << pad;
        }
    }
}

TEST_F (UserSamplePads, SetGetAndClear)
{
    const auto a = makeSample ("A");
    const auto b = makeSample ("B");

    // Out-of-range pads and a null sample are refused, and a refusal leaves the pad's "smp" choice
    // untouched.
    EXPECT_FALSE (processor.setUserSample (12, a));
    EXPECT_FALSE (processor.setUserSample (-1, a));
    EXPECT_FALSE (processor.setUserSample (4, nullptr));
    EXPECT_EQ (processor.getUserSample (4), nullptr);
    EXPECT_NE (param (4, "smp"), userSampleChoice);

    ASSERT_TRUE (processor.setUserSample (0, a));
    ASSERT_TRUE (processor.setUserSample (11, b));
    EXPECT_EQ (processor.getUserSample (0), a);
    // getUserSample clamps its index: -3 reads pad 0 and 15 reads pad 11.
    EXPECT_EQ (processor.getUserSample (-3), a);
    EXPECT_EQ (processor.getUserSample (11), b);
    EXPECT_EQ (processor.getUserSample (15), b);

    // Clearing returns a pad that plays its user sample to its default factory sample; Source stays.
    setParam (11, "src", layer);
    processor.clearUserSample (11);
    EXPECT_EQ (processor.getUserSample (11), nullptr);
    EXPECT_EQ (param (11, "smp"), defaultFactorySample (11));
    EXPECT_EQ (param (11, "src"), layer);

    // A pad already on a factory sample keeps its choice.
    setParam (0, "smp", 2);
    processor.clearUserSample (0);
    EXPECT_EQ (processor.getUserSample (0), nullptr);
    EXPECT_EQ (param (0, "smp"), 2);

    // Clearing an out-of-range pad is expected to do nothing.
    processor.clearUserSample (12);
    processor.clearUserSample (-1);
}

TEST_F (UserSamplePads, KeptSamplesOutliveEveryHolderButNoLonger)
{
    auto first = makeSample ("first");
    // The weak_ptr watches the first sample without keeping it alive, so expired() shows when the
    // last owner lets go.
    std::weak_ptr<const SampleData> watch = first;
    ASSERT_TRUE (processor.setUserSample (0, std::move (first)));

    // The audio side takes its copy, then the pad gets a new sample.
    ASSERT_TRUE (takeUserSamplesForAudio (processor));
    ASSERT_TRUE (processor.setUserSample (0, makeSample ("second")));
    EXPECT_FALSE (watch.expired()) << "the audio side still plays it";

    // The audio side moves on: its old reference goes, but it must not be the one that frees the sample.
    ASSERT_TRUE (takeUserSamplesForAudio (processor));
    EXPECT_FALSE (watch.expired()) << "freed on the audio thread";

    // The next install on the message thread lets go of what only the keep-alive list holds.
    ASSERT_TRUE (processor.setUserSample (1, makeSample ("third")));
    EXPECT_TRUE (watch.expired());

    // Loading again and again keeps the list to what is in use, however long the processor lives.
    const auto file = files.wav ("loop.wav", pcm (1, 44100, constant (4410, {0.1f})));
    for (int i = 0; i < 50; ++i)
    {
        // Each load is followed by the audio side taking its copies, as a block would, so the old
        // samples move into the keep-alive list.
        ASSERT_TRUE (processor.loadUserSampleFile (i % numPads, file, nullptr));
        takeUserSamplesForAudio (processor);
    }
    // Fifty loads must still leave at most 2 × numPads + 1 entries.
    EXPECT_LE (processor.sampleKeepAlive.size(), (size_t) (2 * numPads + 1));

    // Something else holding a sample (an editor view, a state writer) keeps it in the list.
    const auto held = processor.getUserSample (3);
    for (int i = 0; i < numPads; ++i)
        processor.clearUserSample (i);
    takeUserSamplesForAudio (processor);
    processor.setUserSample (5, makeSample ("last"));
    EXPECT_NE (std::find (processor.sampleKeepAlive.begin(), processor.sampleKeepAlive.end(), held),
               processor.sampleKeepAlive.end());
}

TEST_F (UserSamplePads, AudioSideNeverWaitsForTheLock)
{
    ASSERT_TRUE (processor.setUserSample (6, makeSample ("x")));
    // Holds the lock the message side takes, so takeUserSamplesForAudio has to give up rather than
    // wait.
    lockUserSamples (processor.userSampleLock);
    EXPECT_FALSE (takeUserSamplesForAudio (processor));
    // No copy was taken before, so the audio side's entry is still nullptr.
    EXPECT_EQ (processor.audioUserSamples[6], nullptr) << "last block's copies stay";
    unlockUserSamples (processor.userSampleLock);
    EXPECT_TRUE (takeUserSamplesForAudio (processor));
    EXPECT_EQ (processor.audioUserSamples[6], processor.getUserSample (6));
}

// An empty subclass that gives this run its own fixture name, so it can be picked or left out by
// name.
class UserSampleStress : public UserSamplePads
{
};

// Meant for ThreadSanitizer: the message side installs, loads, reads and clears samples while an audio-side loop
// takes its one try-lock copy per "block" and plays from what it got, holding references in its voices.
TEST_F (UserSampleStress, MessageAndAudioSidesShareSamplesSafely)
{
    const auto file = files.wav ("stress.wav", pcm (1, 44100, constant (64, {0.5f})));
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};

    std::thread audio (
        [&]
        {
            // Each voice holds its pad's sample across blocks, as a playing voice would.
            std::array<SampleRef, numPads> voices;
            float sum = 0.0f;
            int block = 0;
            while (!done.load())
            {
                takeUserSamplesForAudio (processor);
                for (int pad = 0; pad < numPads; ++pad)
                {
                    if (const auto& s = processor.audioUserSamples[(size_t) pad])
                    {
                        // Reading the first and last values touches the sample's memory, so a
                        // sample freed too early shows up as a race or a crash.
                        sum += s->samples.front() + s->samples.back();
                        // Starting on every third and ending on every seventh (block + pad) gives
                        // voices spans of varied length that overlap the message side's changes.
                        if ((block + pad) % 3 == 0)
                            voices[(size_t) pad] = s; // a voice starts and keeps it across blocks
                    }
                    if ((block + pad) % 7 == 0)
                        voices[(size_t) pad].reset(); // a voice ends
                }
                ++block;
                blocks.store (block);
                std::this_thread::yield();
            }
            EXPECT_TRUE (std::isfinite (sum));
        });

    for (int i = 0; i < 600; ++i)
    {
        // Steps through pads five at a time. Case 2 clears a different pad, (pad + 3), so installs
        // and clears don't always hit the same pad.
        const int pad = (i * 5) % numPads;
        switch (i % 4)
        {
            case 0:
                processor.setUserSample (pad, makeSample ("s" + juce::String (i), 16));
                break;
            case 1:
                processor.loadUserSampleFile (pad, file, nullptr);
                break;
            case 2:
                processor.clearUserSample ((pad + 3) % numPads);
                break;
            default:
                if (const auto s = processor.getUserSample (pad))
                {
                    EXPECT_FALSE (s->samples.empty());
                }
                break;
        }
    }
    // Let the audio side run a few more blocks against the final state before stopping it.
    const int seen = blocks.load();
    // Waits until the audio loop has run three more blocks against the final state.
    while (blocks.load() < seen + 3)
        std::this_thread::yield();
    done.store (true);
    audio.join();

    // The bound here is 3 × numPads + 1, looser than the 2 × numPads + 1 checked above, since the
    // voices also hold references.
    EXPECT_LE (processor.sampleKeepAlive.size(), (size_t) (3 * numPads + 1));
}

} // namespace
} // namespace bexil::test

// SPDX-License-Identifier: GPL-3.0-or-later
// format_bench: each format's decoder row against its reference command-line decoder, in one run.
// Decode CPU (user + sys) per audio minute of a 20-minute file, the row's decoder through TDecoder
// in a process of its own (format_bench decode FILE) and the command on the same file, alternating,
// medians of 3. Then a resume at 9 h 59 min of a ten-hour book of each format through the whole
// layer on a private PulseAudio server whose null sink cannot rewind: from the command (Open at the
// place, Play) to the first sound heard at the sink's monitor, beside what the decoder alone takes
// to open, seek and decode its first chunk; medians of 3. Makes its files once under
// /tmp/mci-bench (about 1.5 GB) and reuses them.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Formats.h"
#include "LongBooks.h"
#include "Mci.h"
#include "PulseDaemon.h"
#include "TMediaFile.h"
#include "TestMedia.h"

using namespace mci;
using namespace mcitest;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

const std::filesystem::path kFolder = "/tmp/mci-bench";
constexpr int kMinutes = 20;
constexpr int kTenHours = 600;  // minutes
constexpr int64_t kResumeSeconds = 9 * 3600 + 59 * 60;
constexpr int kRuns = 3;

struct TRow {
    const char* Name;
    const char* Extension;
    int Rate;
    int Channels;
    const char* Piece;      // the encoder of a minute of the signal, {in} a WAV file, {out} the piece
    const char* Reference;  // the command-line decoder, {in} the book; its output goes to /dev/null
    void (*Make)(const TRow& row, const std::filesystem::path& book, int minutes);
};

// A minute of the signal, encoded once by the row's encoder.
std::filesystem::path Piece(const TRow& row, const char* extension)
{
    const std::filesystem::path piece = kFolder / (std::string("piece-") + row.Name + extension);
    const TEncoder encoder{row.Name, extension, row.Rate, row.Channels, row.Piece, row.Reference, true};
    if (!std::filesystem::exists(piece))
        if (const std::string why = Encode(encoder, piece, 60.0); !why.empty())
            throw std::runtime_error(why);
    return piece;
}

void RepeatedMp3(const TRow&, const std::filesystem::path& book, int minutes)
{
    WriteRepeatedMp3(book, {44100, 2, 60.0, true, true}, minutes);
}

void RepeatedOgg(const TRow& row, const std::filesystem::path& book, int minutes)
{
    WriteRepeatedOgg(Piece(row, row.Extension), book, minutes);
}

void RepeatedAdts(const TRow& row, const std::filesystem::path& book, int minutes)
{
    WriteRepeatedAdtsInMp4(Piece(row, ".aac"), book, minutes);
}

// FLAC frames carry their own numbers, so no repeat: the signal itself for the short file, and
// for the long one silence (cheap to encode and to store) up to a minute of the signal at 9 h 59 min.
void EncodedFlac(const TRow& row, const std::filesystem::path& book, int minutes)
{
    const TEncoder encoder{row.Name, row.Extension, row.Rate, row.Channels, row.Piece, row.Reference, true};
    if (minutes < kTenHours) {
        if (const std::string why = Encode(encoder, book, 60.0 * minutes); !why.empty())
            throw std::runtime_error(why);
        return;
    }
    const std::filesystem::path raw = kFolder / "flac-minute.raw";
    const std::vector<int16_t> signal = Signal({row.Rate, row.Channels, 60.0});
    WriteFile(raw, {reinterpret_cast<const uint8_t*>(signal.data()),
                    reinterpret_cast<const uint8_t*>(signal.data() + signal.size())});
    const int64_t silence = kResumeSeconds * row.Rate * row.Channels * 2;
    // Told the input's size, flac writes the seek table it leaves out of an encode from a pipe.
    const std::string command = "(head -c " + std::to_string(silence) + " /dev/zero; cat '" + raw.string() +
                                "') | flac -s --force-raw-format --endian=little --sign=signed --channels=" +
                                std::to_string(row.Channels) + " --bps=16 --sample-rate=" + std::to_string(row.Rate) +
                                " --input-size=" + std::to_string(silence + int64_t(signal.size()) * 2) + " -o '" +
                                book.string() + "' -";
    const int result = std::system(command.c_str());
    std::filesystem::remove(raw);
    if (result != 0)
        throw std::runtime_error("failed: " + command);
}

const TRow kRows[] = {
    {"MP3", ".mp3", 44100, 2, nullptr, "ffmpeg -v error -nostdin -i {in} -f null -", RepeatedMp3},
    {"Opus", ".opus", 48000, 2, "opusenc --quiet --bitrate 64 {in} {out}", "opusdec --quiet --no-dither {in} -",
     RepeatedOgg},
    {"Vorbis", ".ogg", 44100, 2, "oggenc -Q -q 3 -o {out} {in}", "oggdec -Q --raw -o - {in}", RepeatedOgg},
    {"FLAC", ".flac", 44100, 2, "flac -s -o {out} {in}", "flac -s -d -c {in}", EncodedFlac},
    {"M4B", ".m4b", 44100, 2, "ffmpeg -v error -i {in} -c:a aac -aac_pns 0 -b:a 96k -f adts {out}",
     "ffmpeg -v error -nostdin -i {in} -f null -", RepeatedAdts},
};

std::filesystem::path Book(const TRow& row, int minutes)
{
    const std::filesystem::path book = kFolder / ("formats-" + std::to_string(minutes) + "min-" + row.Name + row.Extension);
    if (!std::filesystem::exists(book)) {
        std::fprintf(stderr, "making %s\n", book.c_str());
        const std::filesystem::path part = book.string() + ".part" + row.Extension;  // the row's name
        row.Make(row, part, minutes);
        std::filesystem::rename(part, book);
    }
    return book;
}

// The row's decoder over an open file, standing at 0 with its exact length, or null.
std::unique_ptr<TDecoder> OpenDecoder(const std::filesystem::path& book, TMediaFile& file)
{
    const TFormat* format = FormatOf(book.string());
    if (!format || file.Open(book.string()) != meNone)
        return nullptr;
    std::unique_ptr<TDecoder> decoder = format->Decoder(file.Fd());
    if (decoder->Open() != meNone || (!decoder->LengthExact() && decoder->Scan() != meNone))
        return nullptr;
    return decoder;
}

// The child's work: the whole file through the decoder, in the device's chunks, to nowhere.
int Decode(const char* path)
{
    TMediaFile file;
    const std::unique_ptr<TDecoder> decoder = OpenDecoder(path, file);
    if (!decoder)
        return 1;
    static uint8_t chunk[16 * 1024];
    std::size_t done = 0;
    TDecoder::TReadResult result;
    while ((result = decoder->Read(chunk, sizeof chunk, done)) == TDecoder::rrData) {
    }
    return result == TDecoder::rrEnd ? 0 : 1;
}

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// User and system CPU seconds of a shell command and all it runs, its output to /dev/null.
double CpuOf(const std::string& command)
{
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    if (std::system((command + " >/dev/null").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
    getrusage(RUSAGE_CHILDREN, &after);
    return Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_stime);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MsSince(TClock::time_point since)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

// What the decoder alone takes to resume: open with the exact length, seek, the first chunk.
double DecoderResumeMs(const std::filesystem::path& book)
{
    const auto since = TClock::now();
    TMediaFile file;
    const std::unique_ptr<TDecoder> decoder = OpenDecoder(book, file);
    uint8_t chunk[16 * 1024];
    std::size_t done = 0;
    if (!decoder || decoder->Seek(kResumeSeconds * decoder->Rate()) != meNone ||
        decoder->Read(chunk, sizeof chunk, done) != TDecoder::rrData)
        throw std::runtime_error("cannot resume " + book.string());
    return MsSince(since);
}

// Open BookMark's way: the device opens standing at the place and plays; until the first sound
// that is not silence arrives at the monitor.
double HeardMs(const std::filesystem::path& book, TTimedRecorder& recorder)
{
    const int64_t before = recorder.Frames();
    const auto since = TClock::now();
    std::unique_ptr<TMciDevice> device;
    if (Open(book.string(), device, [](long rate, int64_t) { return kResumeSeconds * rate; }) != meNone ||
        device->Play(std::nullopt) != meNone)
        throw std::runtime_error("cannot play " + book.string());
    std::this_thread::sleep_for(1500ms);
    device->Close();
    const std::vector<int16_t> samples = recorder.Samples();
    auto sound = std::find_if(samples.begin() + std::ptrdiff_t(before * 2), samples.end(), [](int16_t s) { return s != 0; });
    const int64_t frame = (sound - samples.begin()) / 2;
    for (const TTimedRecorder::TArrival& arrival : recorder.Arrivals())
        if (arrival.Frames > frame)
            return std::chrono::duration<double, std::milli>(arrival.At - since).count();
    return -1;  // nothing heard
}

void DecodeTable(const char* self)
{
    std::printf("decode CPU, s per audio minute (user + sys, median of %d; %d-minute files)\n", kRuns, kMinutes);
    std::printf("  %-7s %8s %10s %7s  %s\n", "format", "ours", "reference", "ratio", "reference command");
    for (const TRow& row : kRows) {
        const std::filesystem::path book = Book(row, kMinutes);
        TMediaFile file;
        const std::unique_ptr<TDecoder> decoder = OpenDecoder(book, file);
        if (!decoder)
            throw std::runtime_error("cannot open " + book.string());
        const double minutes = double(decoder->Length()) / double(decoder->Rate()) / 60.0;
        const std::string decode = std::string(self) + " decode '" + book.string() + "'";
        std::vector<double> ours, reference;
        for (int run = 0; run < kRuns; ++run) {
            ours.push_back(CpuOf(decode) / minutes);
            reference.push_back(CpuOf(Command(row.Reference, book)) / minutes);
        }
        std::printf("  %-7s %8.4f %10.4f %6.2fx  %s\n", row.Name, Median(ours), Median(reference),
                    Median(ours) / Median(reference), row.Reference);
    }
}

void ResumeTable()
{
    std::printf("resume at 9 h 59 min of a ten-hour book, ms (median of %d)\n", kRuns);
    std::printf("  %-7s %9s %22s\n", "format", "decoder", "command to sound heard");
    const std::filesystem::path server = kFolder / "format-bench-pulse";
    TPulseDaemon pulse(server);
    TTimedRecorder recorder;
    if (!pulse.Start() || !recorder.Start())
        throw std::runtime_error("no private PulseAudio server with a recorder");
    for (const TRow& row : kRows) {
        const std::filesystem::path book = Book(row, kTenHours);
        std::vector<double> decoder, heard;
        for (int run = 0; run < kRuns; ++run) {
            decoder.push_back(DecoderResumeMs(book));
            std::this_thread::sleep_for(3s);  // the sink idle, the last stream gone
            heard.push_back(HeardMs(book, recorder));
        }
        std::printf("  %-7s %9.0f %22.0f\n", row.Name, Median(decoder), Median(heard));
    }
    recorder.Stop();
    pulse.Kill();
    std::filesystem::remove_all(server);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "decode")
        return Decode(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: format_bench\n");
        return 2;
    }
    std::filesystem::create_directories(kFolder);
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    DecodeTable(self.c_str());
    ResumeTable();
}

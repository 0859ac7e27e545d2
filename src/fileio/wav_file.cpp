// PCM WAV files: the 44-byte header of a RIFF file with one "fmt " and one "data" chunk, all
// numbers little-endian.
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fileio/fileio.h"
#include "fileio_private.h"

namespace {

// The fixed header: the 12-byte RIFF head, the "fmt " chunk (an 8-byte head plus a 16-byte PCM
// record) and the 8-byte head of the data chunk.
constexpr size_t kHeaderBytes = 44;
// Bounds the conversion buffer on big-endian hosts: 16384 stereo 16-bit frames take 64 KiB.
constexpr size_t kChunkFrames = 16384;  // frames converted to file order at a time

void putLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, v);
  putLe16(p + 2, v >> 16);
}
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Little-endian: bytes 01 02 03 04 read as 0x04030201.
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The header for `dataBytes` bytes of samples (plus a pad byte when that is odd).
void header(uint8_t h[kHeaderBytes], const WavWriter& w, uint32_t dataBytes) {
  // Bytes a frame, e.g. 2 x 2 = 4 for stereo 16-bit; the byte rate below is then 44100 x 4 =
  // 176400 at 44100 Hz.
  const uint32_t blockAlign = uint32_t(w.channels) * uint32_t(w.bits / 8);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: the other 36 header bytes, the samples
  // and the pad byte. 1000 data bytes give 1036; 1001 give 1038.
  putLe32(h + 4, uint32_t(kHeaderBytes - 8) + dataBytes + (dataBytes & 1));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe32(h + 16, 16);  // size of the format record
  putLe16(h + 20, 1);   // PCM
  putLe16(h + 22, uint32_t(w.channels));
  putLe32(h + 24, uint32_t(w.rate));
  putLe32(h + 28, uint32_t(w.rate) * blockAlign);
  putLe16(h + 32, blockAlign);
  putLe16(h + 34, uint32_t(w.bits));
  std::memcpy(h + 36, "data", 4);
  putLe32(h + 40, dataBytes);
}

// Marks the writer failed so roomFor refuses every later append. The file stays open for wav_close
// to patch.
bool writeFailed(WavWriter* w, std::string* why, int error) {
  w->failed = true;
  return fileio_fail(why, "cannot write " + w->path + ": " + std::strerror(error));
}

// Checks that `bytes` more sample bytes may follow; false (and failed) when not.
bool roomFor(WavWriter* w, uint64_t bytes, std::string* why) {
  // Also refuses a writer that was never opened or is already closed. The message names the path
  // when one is set.
  if (w->file == nullptr || w->failed)
    return fileio_fail(why, w->path.empty() ? std::string("no WAV file open")
                                            : w->path + ": an earlier write failed");
  // Checked before anything is written, so a refused append writes no byte, and dataBytes stays
  // small enough for the 32-bit header fields.
  if (w->dataBytes + bytes > kWavMaxDataBytes) {
    w->failed = true;
    return fileio_fail(why, w->path + ": audio too long for a WAV file");
  }
  return true;
}

}  // namespace

bool wav_open(WavWriter* wav, const std::string& path, int rate, int channels, int bits,
              bool replace, std::string* why) {
  // Any file still open in this writer is finished first, with its header patched; then every
  // field is reset.
  wav_close(wav, nullptr);
  *wav = WavWriter{};
  // The path is set before the check so that the refusal names it.
  wav->path = path;
  if (rate < 1 || rate > 1000000 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
    return fileio_fail(why, path + ": no WAV file of " + std::to_string(rate) + " Hz, " +
                                std::to_string(channels) + " channels, " + std::to_string(bits) +
                                " bits");
  wav->file = fileio_create(path, replace, why);
  if (wav->file == nullptr) return false;
  // 1 MiB of full buffering, so samples reach the file in large writes.
  std::setvbuf(wav->file, nullptr, _IOFBF, 1 << 20);
  wav->rate = rate;
  wav->channels = channels;
  wav->bits = bits;
  uint8_t h[kHeaderBytes];
  // The sizes are zero for now; wav_close patches them.
  header(h, *wav, 0);
  if (std::fwrite(h, 1, sizeof h, wav->file) != sizeof h) {
    const int error = errno;
    std::fclose(wav->file);
    wav->file = nullptr;
    // A file whose header could not be written is closed and removed. file is null again, so later
    // calls report that no file is open.
    fileio_discard(path);
    return fileio_fail(why, "cannot write " + path + ": " + std::strerror(error));
  }
  return true;
}

bool wav_write(WavWriter* wav, const int16_t* samples, size_t frames, std::string* why) {
  // The bits check runs only with a file open; with none, roomFor reports that instead.
  if (wav->file != nullptr && wav->bits != 16)
    return fileio_fail(why, wav->path + ": 16-bit samples given to an 8-bit file");
  const size_t perFrame = size_t(wav->channels);
  if (!roomFor(wav, uint64_t(frames) * perFrame * 2, why)) return false;
  // On a little-endian host, int16 samples in memory already have the file's layout. This branch
  // returns, so the loop below never runs there.
  if constexpr (std::endian::native == std::endian::little) {
    // the samples are already the file's byte order: straight out, no copy
    const size_t bytes = frames * perFrame * 2;
    if (bytes == 0) return true;
    if (std::fwrite(samples, 1, bytes, wav->file) != bytes) return writeFailed(wav, why, errno);
    wav->dataBytes += bytes;
    return true;
  }
  // Big-endian: samples are converted in chunks of at most kChunkFrames frames through the reused
  // buffer. 40000 frames go out as 16384, 16384 and 7232.
  while (frames > 0) {
    const size_t n = frames < kChunkFrames ? frames : kChunkFrames;
    wav->buffer.resize(n * perFrame * 2);
    for (size_t i = 0; i < n * perFrame; ++i) putLe16(&wav->buffer[i * 2], uint16_t(samples[i]));
    if (std::fwrite(wav->buffer.data(), 1, wav->buffer.size(), wav->file) != wav->buffer.size())
      return writeFailed(wav, why, errno);
    wav->dataBytes += wav->buffer.size();
    samples += n * perFrame;
    frames -= n;
  }
  return true;
}

bool wav_write_bytes(WavWriter* wav, const uint8_t* bytes, size_t count, std::string* why) {
  if (!roomFor(wav, count, why)) return false;
  // roomFor has already required an open file, so the divisor is 1, 2 or 4. For example, 6 bytes
  // for a stereo 16-bit file are refused, and the writer is not marked failed.
  if (count % (size_t(wav->channels) * size_t(wav->bits / 8)) != 0)
    return fileio_fail(why, wav->path + ": " + std::to_string(count) +
                                " bytes are not a whole number of frames");
  if (count == 0) return true;  // nothing to write (bytes may be null then)
  if (std::fwrite(bytes, 1, count, wav->file) != count) return writeFailed(wav, why, errno);
  wav->dataBytes += count;
  return true;
}

bool wav_close(WavWriter* wav, std::string* why) {
  if (wav->file == nullptr) return true;
  // The header tells what was written, also after a failed or refused write: the samples before
  // it stay a playable file.
  const uint8_t pad = 0;
  uint8_t h[kHeaderBytes];
  // dataBytes fits in 32 bits because roomFor capped it.
  header(h, *wav, uint32_t(wav->dataBytes));
  // The pad byte goes first, at the end of the data; then the file is flushed, rewound and the
  // header overwritten. The chain stops at the first step that fails, and that step's errno is
  // kept.
  bool ok = ((wav->dataBytes & 1) == 0 || std::fwrite(&pad, 1, 1, wav->file) == 1) &&
            std::fflush(wav->file) == 0 && std::fseek(wav->file, 0, SEEK_SET) == 0 &&
            std::fwrite(h, 1, sizeof h, wav->file) == sizeof h;
  int error = ok ? 0 : errno;
  // A close failure supplies the reason only when every earlier step worked, so the first error is
  // the one reported.
  if (std::fclose(wav->file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The file is dropped either way, so a second call returns true without touching anything.
  wav->file = nullptr;
  if (!ok) {
    wav->failed = true;
    return fileio_fail(why, "cannot write " + wav->path + ": " + std::strerror(error));
  }
  // The sizes were patched, but an earlier append had failed, so the caller still hears of it.
  if (wav->failed) return fileio_fail(why, wav->path + ": an earlier write failed");
  return true;
}

bool wavRead(const std::string& path, WavData* wav, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fileio_fail(why, "cannot read " + path + ": " + std::strerror(errno));
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  // The 12-byte RIFF head has to be present before its fields are read.
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVE", 4) != 0)
    return fileio_fail(why, path + ": not a WAV file");
  WavData d;
  d.fileBytes = b.size();
  d.riffBytes = le32(&b[4]);
  bool haveFormat = false;
  // Walks the chunks while an 8-byte chunk head still fits. Chunks other than "fmt " and "data"
  // are skipped.
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = le32(&b[at + 4]);
    const size_t body = at + 8;
    // A chunk that claims more than remains is cut to the bytes present. A data size of 1000 with
    // 600 bytes left gives 600 bytes, while dataBytes keeps 1000.
    const size_t present = size < b.size() - body ? size : b.size() - body;
    if (std::memcmp(&b[at], "fmt ", 4) == 0) {
      if (present < 16) return fileio_fail(why, path + ": format record too short");
      if (le16(&b[body]) != 1) return fileio_fail(why, path + ": not PCM");
      d.channels = int(le16(&b[body + 2]));
      d.rate = int(le32(&b[body + 4]));
      // Bits a sample sit at offset 14 of the record, after the format, channels, rate, byte rate
      // and block align.
      d.bits = int(le16(&b[body + 14]));
      if (d.channels < 1 || (d.bits != 8 && d.bits != 16))
        return fileio_fail(why, path + ": " + std::to_string(d.channels) + " channels of " +
                                    std::to_string(d.bits) + " bits are not read here");
      haveFormat = true;
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      if (!haveFormat) return fileio_fail(why, path + ": samples before the format record");
      d.dataBytes = size;
      d.bytes.assign(b.begin() + ptrdiff_t(body), b.begin() + ptrdiff_t(body + present));
      // Samples are built from byte pairs; an odd trailing byte is left out of samples.
      if (d.bits == 16)
        for (size_t i = 0; i + 1 < d.bytes.size(); i += 2)
          d.samples.push_back(int16_t(uint16_t(le16(&d.bytes[i]))));
      *wav = std::move(d);
      return true;
    }
    // A chunk body of odd size is followed by a pad byte. The step uses the declared size, so a
    // cut-off chunk ends the walk.
    at = body + present + (size & 1);
  }
  return fileio_fail(why, path + ": no samples");
}

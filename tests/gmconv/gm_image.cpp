/*
 * Parses a .gm image from a byte vector into Image in file order: header, per-channel panning,
 * order list, instruments with their sample records and optional key map and envelopes, patterns,
 * then sample data. A Cursor hands out bytes in sequence and refuses any read past the end, so
 * each section starts where the previous one ended and no absolute offsets are read from the file.
 * Pattern bodies are decoded by decodeRows and sample bytes are undone from delta coding. Any byte
 * left over fails the parse.
 */
#include "gm_image.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// A sequential reader over the image, where at only grows and never passes bytes.size(), and error
// may be null.
struct Cursor {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  std::string* error;
  bool take(void* out, size_t n, const char* what) {
    // Compared against the remaining count so that a large n cannot make at + n wrap around, which
    // relies on at never exceeding the size.
    if (n > bytes.size() - at) {
      if (error) *error = std::string(what) + " runs past the end";
      return false;
    }
    std::memcpy(out, bytes.data() + at, n);
    at += n;
    return true;
  }
};

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Each row is a run of entries ended by a zero flag byte. An entry's flag selects note and
// instrument (2 bytes), volume (1 byte) and command and argument (2 bytes), and its low bits name
// the channel, so a flag with note and command needs 4 more bytes. A later entry for the same
// channel in a row replaces the earlier one, and channels without an entry keep ImageCell's
// defaults.
bool decodeRows(const uint8_t* p, size_t n, uint32_t rows, int channels, ImagePattern& out,
                std::string* error) {
  out.rows = rows;
  out.cells.assign(rows, std::vector<ImageCell>(size_t(channels)));
  size_t i = 0;
  for (uint32_t row = 0; row < rows; ++row) {
    for (;;) {
      if (i >= n) return fail(error, "pattern data ends before its last row");
      uint8_t flag = p[i++];
      if (flag == 0) break;
      ImageCell c;
      // Checked before reading any field, so a truncated entry fails instead of reading past n.
      size_t need = ((flag & kGmFlagNote) ? 2 : 0) + ((flag & kGmFlagVolume) ? 1 : 0) +
                    ((flag & kGmFlagCommand) ? 2 : 0);
      if (need > n - i) return fail(error, "pattern entry runs past the pattern");
      if (flag & kGmFlagNote) {
        c.note = p[i++];
        c.instrument = p[i++];
      }
      if (flag & kGmFlagVolume) c.volume = p[i++];
      if (flag & kGmFlagCommand) {
        c.command = p[i++];
        c.argument = p[i++];
        if (c.command >= kGmCommandCount) return fail(error, "command code above 33");
      }
      int ch = flag & kGmFlagChannelMask;
      if (ch >= channels) return fail(error, "entry for a channel past the channel count");
      out.cells[row][size_t(ch)] = c;
    }
  }
  // Every pattern byte must belong to a row.
  if (i != n) return fail(error, "pattern has bytes after its last row");
  return true;
}

}  // namespace

bool parseImage(const std::vector<uint8_t>& bytes, Image& img, std::string* error) {
  Cursor c{bytes, 0, error};
  // Records are copied raw, so their fields are taken in host byte order.
  if (!c.take(&img.header, sizeof img.header, "header")) return false;
  const GmHeader& h = img.header;
  // Checked before panning is sized from the count.
  if (h.channelCount > 32) return fail(error, "more than 32 channels");
  img.panning.resize(h.channelCount);
  if (!c.take(img.panning.data(), 4 * size_t(h.channelCount), "panning table")) return false;
  if (h.songLength > 65536) return fail(error, "implausible song length");
  img.orders.resize(h.songLength);
  if (!c.take(img.orders.data(), 2 * size_t(h.songLength), "order list")) return false;
  if (h.instrumentCount > 256 || h.patternCount > 65536) return fail(error, "implausible counts");
  for (uint32_t i = 0; i < h.instrumentCount; ++i) {
    ImageInstrument ins;
    if (!c.take(&ins.record, sizeof ins.record, "instrument header")) return false;
    if (ins.record.sampleCount > 256) return fail(error, "implausible sample count");
    for (uint32_t s = 0; s < ins.record.sampleCount; ++s) {
      ImageSample smp;
      if (!c.take(&smp.record, sizeof smp.record, "sample record")) return false;
      ins.samples.push_back(smp);
    }
    // These pointer fields are only tested for being non-zero, and the data is read from the
    // current position rather than from the pointer's value.
    if (ins.record.keyMapPtr) {
      ins.keyMap.emplace();
      if (!c.take(ins.keyMap->data(), kGmKeyMapSize, "key map")) return false;
    }
    if (ins.record.volumeEnvelopePtr) {
      ins.volumeEnvelope.emplace();
      if (!c.take(&*ins.volumeEnvelope, sizeof(GmEnvelope), "volume envelope")) return false;
    }
    if (ins.record.panningEnvelopePtr) {
      ins.panningEnvelope.emplace();
      if (!c.take(&*ins.panningEnvelope, sizeof(GmEnvelope), "panning envelope")) return false;
    }
    img.instruments.push_back(std::move(ins));
  }
  for (uint32_t p = 0; p < h.patternCount; ++p) {
    GmPatternHeader ph;
    if (!c.take(&ph, sizeof ph, "pattern header")) return false;
    // The size counts its own header, and the first test keeps the subtraction from wrapping below
    // zero.
    if (ph.size < sizeof ph || ph.size - sizeof ph > bytes.size() - c.at)
      return fail(error, "pattern size runs past the end");
    ImagePattern pat;
    if (!decodeRows(bytes.data() + c.at, ph.size - sizeof ph, ph.rowCount, h.channelCount, pat,
                    error))
      return false;
    c.at += ph.size - sizeof ph;
    img.patterns.push_back(std::move(pat));
  }
  for (ImageInstrument& ins : img.instruments) {
    for (ImageSample& s : ins.samples) {
      // Only type-1 samples with a non-zero length have data bytes in the image, read in
      // instrument and sample order.
      if (s.record.length == 0 || s.record.type != 1) continue;
      s.pcm.resize(s.record.length);
      if (!c.take(s.pcm.data(), s.record.length, "sample data")) return false;
      uint8_t sum = 0;
      // Each stored byte is a difference from the previous value, summed modulo 256, so stored 10,
      // 5, 251 decode to 10, 15, 10.
      for (uint8_t& b : s.pcm) b = sum = uint8_t(sum + b);
    }
  }
  // The whole image must be consumed.
  if (c.at != bytes.size()) return fail(error, "bytes left after the sample data");
  return true;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

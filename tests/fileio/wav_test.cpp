// WAV writing as it goes and reading back: the header laid out byte by byte, the sizes patched on
// close, the checked writes, and the reader's walk over chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "support/program_run.h"

namespace {

// Test paths are formed by appending a file name directly to this folder, so each test's files
// land under the suite's scratch folder for "fileio".
std::string scratch() { return test_support::testFolder("fileio"); }

TEST(WavWrite, HeaderOfAStereoFileByteByByte) {
  const std::string path = scratch() + "a.wav";
  WavWriter w;
  std::string why;
  // The true argument lets an existing file be replaced; the refusal test below passes false and
  // gets "already exists".
  ASSERT_TRUE(wav_open(&w, path, 44100, 2, 16, true, &why)) << why;
  const int16_t samples[] = {1, -1, 0x1234, -32768, 32767, 0};
  // The count is in frames, not samples: two stereo frames take four of the six values, and the
  // next call adds one frame from samples + 4, so 12 data bytes in all.
  ASSERT_TRUE(wav_write(&w, samples, 2, &why)) << why;  // in two calls
  ASSERT_TRUE(wav_write(&w, samples + 4, 1, &why)) << why;
  ASSERT_TRUE(wav_close(&w, &why)) << why;
  const std::string b = test_support::readFile(path);
  // RIFF size 48 is 36 header bytes after the RIFF size field plus 12 data bytes; the file is 44 +
  // 12 = 56 bytes. Byte rate 44100 x 2 channels x 2 bytes = 176400 = 0x0002B110, block align 4.
  // Samples are little-endian, so -1 is FF FF, 0x1234 is 34 12, -32768 is 00 80 and 32767 is FF
  // 7F.
  const unsigned char expected[] = {
      'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,            // PCM, stereo, 44100 Hz
      0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 12, 0, 0, 0,  // 176400 bytes/s
      1, 0, 0xFF, 0xFF, 0x34, 0x12, 0, 0x80, 0xFF, 0x7F, 0, 0};
  ASSERT_EQ(b.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(b.data(), expected, sizeof expected), 0);
  // Closing an already closed writer must still report success.
  EXPECT_TRUE(wav_close(&w, &why)) << "a second close does nothing";
}

// One parameter set for the read-back test: the format to open with and how many raw sample bytes
// to write.
struct Shape {
  const char* name;
  int rate, channels, bits;
  size_t bytes;  // sample bytes written
};
// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class WavShapes : public testing::TestWithParam<Shape> {};

TEST_P(WavShapes, ReadBackWithTheSizesPatchedIn) {
  const Shape& s = GetParam();
  const std::string path = scratch() + "s.wav";
  std::vector<uint8_t> bytes(s.bytes);
  // A varying byte pattern (3, 32, 61, ... wrapping at 256), so a shifted or dropped byte shows up
  // in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 29 + 3);
  WavWriter w;
  std::string why;
  ASSERT_TRUE(wav_open(&w, path, s.rate, s.channels, s.bits, true, &why)) << why;
  // Every shape writes whole frames: 4000 bytes are 1000 stereo 16-bit frames, 1001 bytes are 1001
  // mono 8-bit frames, and 0 bytes leaves a header-only file.
  ASSERT_TRUE(wav_write_bytes(&w, bytes.data(), bytes.size(), &why)) << why;
  ASSERT_TRUE(wav_close(&w, &why)) << why;

  WavData d;
  ASSERT_TRUE(wavRead(path, &d, &why)) << why;
  EXPECT_EQ(d.rate, s.rate);
  EXPECT_EQ(d.channels, s.channels);
  EXPECT_EQ(d.bits, s.bits);
  EXPECT_EQ(d.dataBytes, s.bytes);
  EXPECT_EQ(d.bytes, bytes);
  // An odd data chunk carries a pad byte, counted in the RIFF size but not in the data size.
  EXPECT_EQ(d.fileBytes, 44 + s.bytes + (s.bytes & 1));
  // The RIFF size excludes the tag and the size field itself, for example 1038 for the 1046-byte
  // mono8odd file (44 + 1001 + 1 pad).
  EXPECT_EQ(d.riffBytes, d.fileBytes - 8);
  if (s.bits == 16) {
    // Decoded samples exist only for 16-bit data, one per two bytes.
    ASSERT_EQ(d.samples.size(), s.bytes / 2);
  }
  if (s.bits == 16 && s.bytes >= 2) {
    // The last sample is the last two bytes read little-endian; the cast to uint16_t compares it
    // as unsigned against the composed value.
    EXPECT_EQ(uint16_t(d.samples.back()), bytes[s.bytes - 2] | bytes[s.bytes - 1] << 8);
  }
}

// The lambda names each instance after Shape::name, so cases show as
// Shapes/WavShapes.ReadBackWithTheSizesPatchedIn/mono8odd and so on.
INSTANTIATE_TEST_SUITE_P(Shapes, WavShapes,
                         testing::Values(Shape{"stereo16", 48000, 2, 16, 4000},
                                         Shape{"mono16", 8000, 1, 16, 2},
                                         Shape{"mono8odd", 11025, 1, 8, 1001},
                                         Shape{"stereo8", 22050, 2, 8, 64},
                                         Shape{"empty", 44100, 2, 16, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavWrite, RefusalsGiveOneLine) {
  const std::string dir = scratch();
  test_support::writeFile(dir + "mine.wav", "mine");
  WavWriter w;
  std::string why;
  EXPECT_FALSE(wav_open(&w, dir + "mine.wav", 44100, 2, 16, false, &why));
  // The message is exactly the path and the reason, and the existing file's contents are left as
  // they were.
  EXPECT_EQ(why, dir + "mine.wav: already exists");
  EXPECT_EQ(test_support::readFile(dir + "mine.wav"), "mine");
  EXPECT_FALSE(wav_open(&w, dir + "no/such/x.wav", 44100, 2, 16, true, &why));
  // Only the prefix is checked, so whatever follows it does not matter to the test.
  EXPECT_NE(why.find("cannot create " + dir + "no/such/x.wav"), std::string::npos) << why;
  EXPECT_FALSE(wav_open(&w, dir + "x.wav", 44100, 3, 16, true, &why));
  EXPECT_NE(why.find("3 channels"), std::string::npos) << why;

  // Samples of the wrong kind, and bytes that are not whole frames.
  ASSERT_TRUE(wav_open(&w, dir + "eight.wav", 8000, 2, 8, true, &why)) << why;
  // A stereo 8-bit file takes raw bytes; giving it 16-bit samples through wav_write is refused.
  const int16_t s[2] = {0, 0};
  EXPECT_FALSE(wav_write(&w, s, 1, &why));
  EXPECT_NE(why.find("8-bit"), std::string::npos) << why;
  const uint8_t odd[3] = {1, 2, 3};
  // Three bytes are one and a half 2-byte frames.
  EXPECT_FALSE(wav_write_bytes(&w, odd, 3, &why));
  EXPECT_NE(why.find("whole number of frames"), std::string::npos) << why;
  // Close still succeeds here: these refusals leave the writer usable, unlike the size refusal in
  // the next test.
  EXPECT_TRUE(wav_close(&w, &why)) << why;
  // Once closed, the writer takes nothing more.
  EXPECT_FALSE(wav_write_bytes(&w, odd, 2, &why)) << "closed";
}

TEST(WavWrite, SizesPastTheRiffLimitAreRefusedNotWrapped) {
  const std::string path = scratch() + "long.wav";
  WavWriter w;
  std::string why;
  ASSERT_TRUE(wav_open(&w, path, 44100, 2, 16, true, &why)) << why;
  const int16_t frame[2] = {5, 6};
  ASSERT_TRUE(wav_write(&w, frame, 1, &why));
  // As though four gigabytes had gone before: one more frame would wrap the 32-bit sizes.
  w.dataBytes = kWavMaxDataBytes - 2;
  // 4 bytes added to kWavMaxDataBytes - 2 go past the limit, so the write is refused before
  // anything reaches the file.
  EXPECT_FALSE(wav_write(&w, frame, 1, &why));
  EXPECT_EQ(why, path + ": audio too long for a WAV file");
  EXPECT_FALSE(wav_write(&w, frame, 1, &why)) << "nothing more after a refusal";
  w.dataBytes = 4;  // back to what the file really holds
  EXPECT_FALSE(wav_close(&w, &why)) << "the file is incomplete";
  EXPECT_EQ(why, path + ": an earlier write failed");
  // A failed close still releases the file.
  EXPECT_EQ(w.file, nullptr);
  // What came before the refused write is a complete file.
  WavData d;
  // The header was patched from the restored dataBytes of 4, so the file reads back with the one
  // frame written before.
  ASSERT_TRUE(wavRead(path, &d, &why)) << why;
  EXPECT_EQ(d.dataBytes, 4u);
  EXPECT_EQ(d.samples, (std::vector<int16_t>{5, 6}));
}

// Opening /dev/full succeeds, but writing to it fails with "No space left on device". Buffered
// data may only fail when it is flushed, so the test accepts a failure in either the write or the
// close.
TEST(WavWrite, AFullDeviceFailsAtTheLatestOnClose) {
  WavWriter w;
  std::string why;
  ASSERT_TRUE(wav_open(&w, "/dev/full", 44100, 2, 16, true, &why)) << why;
  std::vector<int16_t> samples(2 * 1000, 3);
  const bool written = wav_write(&w, samples.data(), 1000, &why);
  const bool closed = wav_close(&w, &why);
  EXPECT_FALSE(written && closed);
  // The reported reason names the path and the system's error text.
  EXPECT_NE(why.find("/dev/full"), std::string::npos) << why;
  EXPECT_NE(why.find("No space left"), std::string::npos) << why;
}

TEST(WavRead, WalksPastOtherChunksAndRefusesWhatItCannotRead) {
  const std::string dir = scratch();
  // Encodes v as n little-endian bytes, the lowest byte first.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  // A 16-byte PCM fmt chunk: format 1, mono, 8000 Hz, 16000 bytes per second, block align 2, 16
  // bits.
  const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) +
                          le(2, 2) + le(16, 2);
  // An odd-sized LIST chunk (with its pad byte) before the samples, and a data chunk whose size
  // says more than the file holds.
  const std::string list = "LIST" + le(3, 4) + "abc" + std::string(1, '\0');
  const std::string data = "data" + le(100, 4) + le(0xFFFE, 2) + le(7, 2);
  const std::string body = "WAVE" + fmt + list + data;
  test_support::writeFile(dir + "other.wav", "RIFF" + le(uint32_t(body.size()), 4) + body);
  WavData d;
  std::string why;
  ASSERT_TRUE(wavRead(dir + "other.wav", &d, &why)) << why;
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(d.rate, 8000);
  // dataBytes is the size the chunk declares, 100, while only the two samples actually present are
  // decoded: 0xFFFE as -2, and 7.
  EXPECT_EQ(d.dataBytes, 100u);
  EXPECT_EQ(d.samples, (std::vector<int16_t>{-2, 7}));

  // Format tag 3 followed by the rest of the PCM fmt chunk; offset 10 skips "fmt ", the 4-byte
  // size and the 2-byte tag.
  const std::string float32 = "fmt " + le(16, 4) + le(3, 2) + fmt.substr(10);
  test_support::writeFile(dir + "float.wav", "RIFF" + le(30, 4) + "WAVE" + float32 + data);
  test_support::writeFile(dir + "nodata.wav", "RIFF" + le(28, 4) + "WAVE" + fmt);
  test_support::writeFile(dir + "text.wav", "not a sound at all");
  // Each bad file must fail with its reason in the message; absent.wav is never written.
  for (const auto& [file, reason] : {std::pair{"float.wav", "not PCM"},
                                     std::pair{"nodata.wav", "no samples"},
                                     std::pair{"text.wav", "not a WAV file"},
                                     std::pair{"absent.wav", "cannot read"}}) {
    EXPECT_FALSE(wavRead(dir + file, &d, &why)) << file;
    EXPECT_NE(why.find(reason), std::string::npos) << file << ": " << why;
  }
}

}  // namespace

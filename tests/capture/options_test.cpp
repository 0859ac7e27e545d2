// The command line: positions, counts, kinds of output, accepted and refused combinations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "capture.h"
#include "capture_support.h"

namespace {

struct PositionCase {
  const char* text;
  bool ok;
  uint32_t position;
};

// Positions are taken either as a plain decimal or as "order:row", worth order x 256 + row;
// "22:63" gives 22 x 256 + 63 = 5695, and "16777215:255" reaches exactly 0xFFFFFFFF. Signs, hex,
// spaces, an empty side of the colon, a second colon and anything past 32 bits are refused.
TEST(CapturePosition, DecimalAndOrderRowForms) {
  const PositionCase cases[] = {
      {"0", true, 0},
      {"1024", true, 1024},
      {"4:0", true, 1024},
      {"4:255", true, 4 * 256 + 255},
      {"22:63", true, 22 * 256 + 63},
      {"0:1", true, 1},
      {"4294967295", true, 0xFFFFFFFFu},
      {"16777215:255", true, 0xFFFFFFFFu},
      {"4:256", false, 0},         // a row is below 256
      {"16777216:0", false, 0},    // beyond a 32-bit position
      {"4294967296", false, 0},
      {":5", false, 0},
      {"4:", false, 0},
      {"4:1:2", false, 0},
      {"-1", false, 0},
      {"+3", false, 0},
      {"0x10", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"", false, 0},
  };
  for (const PositionCase& c : cases) {
    // The sentinel is none of the expected values, so an accepted "0" proves the parser really
    // wrote its output.
    uint32_t p = 12345;
    EXPECT_EQ(captureParsePosition(c.text, &p), c.ok) << "'" << c.text << "'";
    // Only accepted cases check the value; what a refused parse leaves in p is not tested.
    if (c.ok) {
      EXPECT_EQ(p, c.position) << "'" << c.text << "'";
    }
  }
  // Formatting goes the other way: 5695 is written back as order:row.
  EXPECT_EQ(capturePositionText(22 * 256 + 63), "22:63");
}

// Both bounds are inclusive: 8000 and 48000 pass, while 7999 and 48001 fail.
TEST(CapturePosition, CountsKeepTheirBounds) {
  uint32_t v = 0;
  EXPECT_TRUE(captureParseCount("8000", 8000, 48000, &v));
  EXPECT_EQ(v, 8000u);
  EXPECT_TRUE(captureParseCount("48000", 8000, 48000, &v));
  EXPECT_FALSE(captureParseCount("7999", 8000, 48000, &v));
  EXPECT_FALSE(captureParseCount("48001", 8000, 48000, &v));
  // Long runs of digits must not wrap around into the range.
  EXPECT_FALSE(captureParseCount("18446744073709551617", 0, UINT32_MAX, &v));
  // Leading zeros are not overflow: this 33-digit string is just 12, refused against a maximum of
  // 10 and accepted against 12.
  EXPECT_FALSE(captureParseCount("000000000000000000000000000000012", 0, 10, &v));
  EXPECT_TRUE(captureParseCount("000000000000000000000000000000012", 0, 12, &v));
  EXPECT_EQ(v, 12u);
}

TEST(CaptureKind, FromThePath) {
  const std::string dir = freshDir();
  const std::string dotted = dir + "shots.v2";
  // The directory must exist before the cases run: "shots.v2" looks like a file with an unknown
  // extension, and only being a real directory makes it frames.
  ASSERT_EQ(mkdir(dotted.c_str(), 0755), 0);
  const struct {
    std::string path;
    CaptureKind kind;
  } cases[] = {
      {"show.mkv", CaptureKind::kMaster},  {"SHOW.MKV", CaptureKind::kMaster},
      {"a/b.c/show.mp4", CaptureKind::kUpload}, {"x.Mp4", CaptureKind::kUpload},
      {"sound.wav", CaptureKind::kWav},    {"screens.raw", CaptureKind::kRaw},
      {"frames", CaptureKind::kFrames},    {"frames/", CaptureKind::kFrames},
      {"out.d/", CaptureKind::kFrames},    {".frames", CaptureKind::kFrames},
      {dotted, CaptureKind::kFrames},      {"show.avi", CaptureKind::kNone},
      {"show.mkv.part", CaptureKind::kNone}, {"", CaptureKind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(captureKindOf(c.path), c.kind) << c.path;
}

// The program name is put in front as argv[0], so callers pass options alone. The options come
// back even on failure, with the error text in err, which is empty on success.
CaptureOptions parse(std::vector<const char*> args, std::string* err) {
  args.insert(args.begin(), "capture");
  CaptureOptions o;
  *err = captureParseArgs(int(args.size()), args.data(), &o);
  return o;
}

TEST(CaptureArgs, DefaultsAndAcceptedForms) {
  std::string err;
  CaptureOptions o = parse({}, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.kind, CaptureKind::kNone);
  EXPECT_EQ(o.rate, 44100);
  EXPECT_EQ(o.retraces, 0u);
  EXPECT_FALSE(o.hasFrom);
  EXPECT_EQ(o.keyAt, 0u);
  EXPECT_EQ(o.every, 1u);
  EXPECT_FALSE(o.force);

  // Both "--name value" and "--name=value" are accepted, and "4:0" becomes position 1024.
  o = parse({"--out", "show.mkv", "--log", "show.log", "--retraces", "700", "--from", "4:0",
             "--key-at=650", "--force", "--quiet"},
            &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.kind, CaptureKind::kMaster);
  EXPECT_EQ(o.out, "show.mkv");
  EXPECT_EQ(o.log, "show.log");
  EXPECT_EQ(o.rate, 48000);  // video is mixed at 48 kHz
  EXPECT_EQ(o.retraces, 700u);
  EXPECT_TRUE(o.hasFrom);
  EXPECT_EQ(o.from, 1024u);
  EXPECT_EQ(o.keyAt, 650u);
  EXPECT_TRUE(o.force);
  EXPECT_TRUE(o.quiet);

  o = parse({"--out=clip.mp4", "--rate", "48000"}, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.kind, CaptureKind::kUpload);
  EXPECT_EQ(o.rate, 48000);

  o = parse({"--out", "sound.wav", "--rate", "22050"}, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.rate, 22050);

  // A frames directory keeps the 44100 default rate, and --from takes a decimal position here.
  o = parse({"--out", "frames/", "--every", "7", "--from", "1536"}, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.kind, CaptureKind::kFrames);
  EXPECT_EQ(o.every, 7u);
  EXPECT_EQ(o.from, 1536u);
  EXPECT_EQ(o.rate, 44100);

  // A contact sheet needs only --sheet with --sources, with no --out.
  o = parse({"--sheet", "sheet.png", "--sources=content/sources", "--log", "show.log"}, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.sheet, "sheet.png");
  EXPECT_EQ(o.sources, "content/sources");
  EXPECT_EQ(o.kind, CaptureKind::kNone);

  o = parse({"--out", "clip.mp4", "--size", "1600x1200", "--threads", "1"}, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(o.width, 1600);
  EXPECT_EQ(o.height, 1200);
  EXPECT_EQ(o.threads, 1);
  o = parse({"--out", "clip.mp4"}, &err);
  EXPECT_EQ(o.width, 3200);  // the default upload size
  EXPECT_EQ(o.height, 2400);
  EXPECT_GE(o.threads, 2);  // a writer thread beside the show unless told otherwise

  o = parse({"--help"}, &err);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(o.help);
}

TEST(CaptureArgs, RefusedWithOneLineNamingTheProblem) {
  const struct {
    std::vector<const char*> args;
    const char* mentions;
  } cases[] = {
      {{"--retraces", "0"}, "--retraces"},
      {{"--retraces", "abc"}, "--retraces"},
      {{"--retraces", "-5"}, "--retraces"},
      {{"--retraces", "4294967296"}, "--retraces"},
      {{"--retraces", "12x"}, "'12x'"},
      {{"--retraces"}, "needs a value"},
      {{"--key-at", "0"}, "--key-at"},
      {{"--key-at", ""}, "--key-at"},
      {{"--out", "f/", "--every", "0"}, "--every"},
      {{"--out", "a.wav", "--every", "3"}, "directory"},
      {{"--every", "3"}, "directory"},
      {{"--rate", "7999"}, "--rate"},
      {{"--rate", "48001"}, "--rate"},
      {{"--out", "a.mkv", "--rate", "44100"}, "48000"},
      {{"--out", "a.mp4", "--rate", "22050"}, "48000"},
      {{"--from", "4:256"}, "--from"},
      {{"--from", "four"}, "'four'"},
      {{"--out", "show.avi"}, "show.avi"},
      {{"--out", ""}, "--out"},
      {{"--log="}, "--log"},
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"stray"}, "stray"},
      {{"--force=yes"}, "--force"},
      {{"--log", "same.wav", "--out", "same.wav"}, "same"},
      {{"--sheet", "s.png"}, "--sources"},
      {{"--sources", "dir"}, "--sheet"},
      {{"--sheet", "", "--sources", "dir"}, "--sheet"},
      {{"--sheet", "s.png", "--sources="}, "--sources"},
      {{"--sheet", "s.log", "--sources", "dir", "--log", "s.log"}, "same file"},
      {{"--out", "a.mp4", "--size", "1920x1080"}, "4:3"},        // 16:9
      {{"--out", "a.mp4", "--size", "1004x753"}, "'1004x753'"},  // 4:3 with an odd height
      {{"--out", "a.mp4", "--size", "160x120"}, "--size"},       // smaller than the picture
      {{"--out", "a.mp4", "--size", "4104x3078"}, "--size"},     // beyond the largest
      {{"--out", "a.mp4", "--size", "1920X1440"}, "--size"},
      {{"--out", "a.mp4", "--size", "1920x"}, "--size"},
      {{"--out", "a.mp4", "--size", "x1440"}, "--size"},
      {{"--out", "a.mp4", "--size", "-1920x-1440"}, "--size"},
      {{"--out", "a.mkv", "--size", "1920x1440"}, ".mp4"},
      {{"--threads", "0"}, "--threads"},
      {{"--threads", "17"}, "--threads"},
      {{"--threads", "two"}, "'two'"},
  };
  for (const auto& c : cases) {
    std::string err;
    parse(c.args, &err);
    std::string shown;
    // The arguments are joined for the failure message alone.
    for (const char* a : c.args) shown += std::string(a) + " ";
    EXPECT_NE(err, "") << shown;
    // One line means no newline anywhere in the error text.
    EXPECT_EQ(err.find('\n'), std::string::npos) << shown << ": " << err;
    EXPECT_NE(err.find(c.mentions), std::string::npos) << shown << ": " << err;
  }
}

}  // namespace

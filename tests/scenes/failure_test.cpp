// Archive entries are outside input: every entry a scene reads, missing, cut short, unreadable or
// without the palette the scene reads, ends the load through the fatal exit with a message naming
// the entry and its archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stage_fixture.h"

namespace {

using namespace scenetest;

// The six ways an entry is spoiled: strips in tavik2.dat lose one whole frame or one byte,
// pictures lose their last byte or their palette, and either archive can be opened corrupt at that
// entry.
enum class Damage { kMissing, kTruncated, kNoPalette, kShortStrip, kOneByteShort, kCorrupt };

// The names end up in the test names, so kShortStrip shows as "OneFrameShort"; "?" is reached only
// by a value outside the enum.
const char* damageName(Damage d) {
  switch (d) {
    case Damage::kMissing: return "Missing";
    case Damage::kTruncated: return "Truncated";
    case Damage::kNoPalette: return "NoPalette";
    case Damage::kShortStrip: return "OneFrameShort";
    case Damage::kOneByteShort: return "OneByteShort";
    case Damage::kCorrupt: return "Corrupt";
  }
  return "?";
}

// One damaged load: the scene to run, the entry to spoil, and archive 1 (tavik1.dat, pictures) or
// 2 (tavik2.dat, strips).
struct FailureCase {
  const char* scene;
  void (*run)(unsigned);
  std::string entry;
  int archive;  // 1 or 2
  Damage damage;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.scene << " " << c.entry << " " << damageName(c.damage);
}

struct SceneEntries {
  const char* scene;
  void (*run)(unsigned);
  std::vector<std::string> pictures;  // in tavik1.dat
  std::vector<std::string> strips;    // in tavik2.dat
};

// A function-local static, so the table is built on first use, which can be during the static
// setup of the suite instantiation below.
const std::vector<SceneEntries>& sceneEntries() {
  static const std::vector<SceneEntries> all = {
      {"Logo", sceneLogo, {"logo.raw", "logotaus.raw"}, {}},
      {"Parade", sceneParade,
       {"boots.raw", "ankka.raw", "possu.raw", "pill1.raw", "maila.raw", "leipa.raw",
        "nyrkki.raw", "hattu.raw", "kello.raw", "pill2.raw", "lento.raw", "sormi.raw",
        "kukko.raw", "tausta2.raw", "tausta3.raw"},
       {}},
      {"FigurePanorama", sceneFigurePanorama, {"cagepal2.raw", "tarnik3.raw"}, {"velmor.dat"}},
      {"Cage", sceneCage, {"tausta4.raw", "cagepal3.raw"}, {"cage.dat"}},
      {"TextPanorama", sceneTextPanorama, {"kosmuna.raw", "kalrodin.raw", "cagepal5.raw"}, {}},
      {"TextWall", sceneTextWall, {"tausta4.raw", "cagepal4.raw"}, {}},
      {"FigureText", sceneFigureText, {"tausta5.raw", "cagepal.raw"}, {"ukko.dat"}},
      {"Credits", sceneCredits, {"cagepal6.raw"}, {}},
  };
  return all;
}

// Each picture gets Missing and Truncated, plus NoPalette where its palette is read; each strip
// gets all four strip damages. Parade, for example, gives 15 × 2 + 3 = 33 cases.
std::vector<FailureCase> failureCases() {
  std::vector<FailureCase> cases;
  for (const SceneEntries& s : sceneEntries()) {
    for (const std::string& name : s.pictures) {
      cases.push_back({s.scene, s.run, name, 1, Damage::kMissing});
      cases.push_back({s.scene, s.run, name, 1, Damage::kTruncated});
      // Parade pictures 1 to 12 lend only their pixels; every other picture its palette too.
      const bool paletteRead = !(std::string(s.scene) == "Parade" && name != "boots.raw" &&
                                 name.rfind("tausta", 0) != 0);
      if (paletteRead) cases.push_back({s.scene, s.run, name, 1, Damage::kNoPalette});
    }
    for (const std::string& name : s.strips) {
      cases.push_back({s.scene, s.run, name, 2, Damage::kMissing});
      cases.push_back({s.scene, s.run, name, 2, Damage::kShortStrip});
      cases.push_back({s.scene, s.run, name, 2, Damage::kOneByteShort});
      cases.push_back({s.scene, s.run, name, 2, Damage::kCorrupt});
    }
  }
  // Corrupt picture damage is tried on these two entries only.
  cases.push_back({"Logo", sceneLogo, "logo.raw", 1, Damage::kCorrupt});
  cases.push_back({"Credits", sceneCredits, "cagepal6.raw", 1, Damage::kCorrupt});
  return cases;
}

class DamagedEntry : public StageTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DamagedEntry, EndsTheLoadNamingEntryAndArchive) {
  const FailureCase& c = GetParam();
  // Fresh copies of both lists on every run, so one case's damage never reaches the next.
  std::vector<NamedEntry> pictures = pictureEntries();
  std::vector<NamedEntry> strips = stripEntries();
  std::vector<NamedEntry>& list = c.archive == 1 ? pictures : strips;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const NamedEntry& e) { return e.name == c.entry; });
  // A name in the table that no longer matches an entry stops the case here instead of testing
  // nothing.
  ASSERT_NE(it, list.end());
  switch (c.damage) {
    case Damage::kMissing: list.erase(it); break;
    case Damage::kTruncated: it->bytes.resize(it->bytes.size() - 1); break;
    case Damage::kNoPalette: {
      const uint8_t* header = it->bytes.data();
      // Width and height are read big-endian from header bytes 8 to 11, so the rebuilt picture
      // keeps the size the scene expects and differs only in what it lacks.
      const int w = header[8] << 8 | header[9], h = header[10] << 8 | header[11];
      it->bytes = makePicture(w, h, 0, variedPaletteByte,
                              [](int x, int y, int) { return uint8_t(x + y); }, 0);
      break;
    }
    case Damage::kShortStrip: it->bytes.resize(it->bytes.size() - scenes::kStripFrameBytes); break;
    case Damage::kOneByteShort: it->bytes.resize(it->bytes.size() - 1); break;
    // rotate moves just this entry to the front and keeps the others in order.
    case Damage::kCorrupt: std::rotate(list.begin(), it, it + 1); break;  // first, then damaged
  }
  const bool corrupt = c.damage == Damage::kCorrupt;
  // The corrupt flag goes only to the archive that holds the case's entry.
  openArchives(pictures, strips, corrupt && c.archive == 1, corrupt && c.archive == 2);

  const std::string archive = c.archive == 1 ? "tavik1.dat" : "tavik2.dat";
  try {
    // The load must end by throwing SceneFailure; returning normally fails the case.
    c.run(kSceneLoad);
    FAIL() << "the load went on";
  } catch (const SceneFailure& failure) {
    const std::string message = failure.what();
    // A missing entry has an exact message; other damage only needs the entry and archive named
    // somewhere.
    if (c.damage == Damage::kMissing) {
      EXPECT_EQ(message, c.entry + " missing from " + archive);
    } else {
      EXPECT_NE(message.find(c.entry), std::string::npos) << message;
      EXPECT_NE(message.find(archive), std::string::npos) << message;
    }
  }
  // A failed load must not leave a palette set.
  EXPECT_EQ(stage.currentPalette, nullptr);
}

// Test names such as Logo_logo_raw_Missing; the dots are replaced because gtest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Scenes, DamagedEntry, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) {
                           std::string name = std::string(info.param.scene) + "_" +
                                              info.param.entry + "_" +
                                              damageName(info.param.damage);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

class MissingStage : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    openDefaultArchives();
  }
  // Returns the failure message, or "" when the load completes.
  static std::string failureOf(void (*scene)(unsigned)) {
    try {
      scene(kSceneLoad);
    } catch (const SceneFailure& failure) {
      return failure.what();
    }
    return "";
  }
};

// A closed strip archive and an absent picture archive give separate messages.
TEST_F(MissingStage, AClosedArchiveIsNamed) {
  strips_->close();
  EXPECT_EQ(failureOf(sceneCage), "tavik2.dat is not open");
  stage.pictureArchive = nullptr;
  EXPECT_EQ(failureOf(sceneLogo), "tavik1.dat is not open");
}

TEST_F(MissingStage, TextAndCreditsPicturesMustBeLoaded) {
  // Clearing one text picture names it; nulling the whole array gives the general message.
  textPictures_[6] = Image{};
  EXPECT_EQ(failureOf(sceneTextWall), "text picture txt7.raw is not loaded");
  stage.textPictures = nullptr;
  EXPECT_EQ(failureOf(sceneFigureText), "the text pictures are not loaded");
  creditsPicture_ = Image{};
  EXPECT_EQ(failureOf(sceneCredits), "the credits picture cred1.raw is not loaded");
}

// EXPECT_EXIT runs the load in a child process and needs both code 255 and stderr matching the
// whole line.
TEST_F(MissingStage, WithoutAFatalExitOnTheStageTheProgramEndsWith255) {
  std::vector<NamedEntry> pictures = pictureEntries();
  pictures.erase(pictures.begin());  // logo.raw
  openArchives(pictures, stripEntries());
  stage.fatalExit = nullptr;
  EXPECT_EXIT(sceneLogo(kSceneLoad), ::testing::ExitedWithCode(255),
              "^Error: logo.raw missing from tavik1.dat\n$");
}

// ankka.raw becomes a 32 × 32 picture of solid index kParadeIndexBase + 1. Because its palette is
// never read, the load succeeds and its pixels still reach the row layer.
TEST_F(MissingStage, AParadePictureWithoutPaletteLendsItsPixelsAlone) {
  std::vector<NamedEntry> pictures = pictureEntries();
  for (NamedEntry& e : pictures)
    if (e.name == "ankka.raw")
      e.bytes = makePicture(32, 32, 0, variedPaletteByte,
                            [](int, int, int) { return uint8_t(kParadeIndexBase + 1); }, 0);
  openArchives(pictures, stripEntries());
  EXPECT_EQ(failureOf(sceneParade), "");
  stage.musicPosition = 4;  // picture 1
  sceneParade(kSceneFrame);
  EXPECT_EQ(scenes::parade_parts().rowLayer->pixels[100 * 320 + 160], kParadeIndexBase + 1);
}

}  // namespace

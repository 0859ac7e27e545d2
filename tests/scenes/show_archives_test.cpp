// The scenes over the show's own archives, when the build has made them: every scene loads, draws
// and frees in the show's order, and two runs from the same start give the same frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stage_fixture.h"

namespace {

using namespace scenetest;

// The archives: $TAVIK_ARCHIVE_DIR, this build's bin directory, or the main build's.
std::string archiveDir() {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("TAVIK_ARCHIVE_DIR")) dirs.push_back(env);
  dirs.push_back(TAVIK_BIN_DIR);
  dirs.push_back(std::string(TAVIK_SOURCE_DIR) + "/build/bin");
  for (const std::string& dir : dirs) {
    if (std::filesystem::exists(dir + "/tavik1.dat") && std::filesystem::exists(dir + "/tavik2.dat"))
      return dir;
  }
  return "";
}

class ShowArchives : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    const std::string dir = archiveDir();
    if (dir.empty()) GTEST_SKIP() << "tavik1.dat and tavik2.dat not built yet";
    pictures_ = std::make_unique<Archive>();
    strips_ = std::make_unique<Archive>();
    std::string why;
    ASSERT_EQ(pictures_->open((dir + "/tavik1.dat").c_str(), &why), 1) << why;
    ASSERT_EQ(strips_->open((dir + "/tavik2.dat").c_str(), &why), 1) << why;
    stage.pictureArchive = pictures_.get();
    stage.stripArchive = strips_.get();
    for (int k = 0; k < 7; ++k) {
      const std::string name = "txt" + std::to_string(k + 1) + ".raw";
      textEntries_.push_back(pictures_->readEntry(name.c_str(), &why));
      ASSERT_TRUE(textEntries_.back()) << name << ": " << why;
      ASSERT_TRUE(hsiCheck(textEntries_.back().data(), textEntries_.back().size())) << name;
      textPictures_[k] = Image::fromHsi(textEntries_.back().data());
    }
    creditsEntry_ = pictures_->readEntry("cred1.raw", &why);
    ASSERT_TRUE(creditsEntry_) << why;
    ASSERT_TRUE(hsiCheck(creditsEntry_.data(), creditsEntry_.size()));
    creditsPicture_ = Image::fromHsi(creditsEntry_.data());
    stage.textPictures = textPictures_;
    stage.creditsPicture = &creditsPicture_;
  }

  // Draws `frames` frames of a scene, one every 3 retraces, and records their hashes.
  void draw(void (*scene)(unsigned), int frames, std::vector<uint32_t>& hashes) {
    for (int f = 0; f < frames; ++f) {
      stage.frameTick += 3;
      stage.musicPosition += 5;
      scene(kSceneFrame);
      ASSERT_NE(stage.currentPalette, nullptr);
      hashes.push_back(frameHash());
    }
  }

  // The show's order of commands, a few frames per phase.
  std::vector<uint32_t> runShow() {
    resetHistory();
    stage.musicPosition = 0;
    std::vector<uint32_t> hashes;
    sceneLogo(kSceneLoad);
    sceneFigurePanorama(kSceneLoad);
    sceneCage(kSceneLoad);
    sceneParade(kSceneLoad);
    draw(sceneLogo, 3, hashes);
    sceneLogo(kSceneFree);
    EXPECT_EQ(stage.currentPalette, nullptr);
    draw(sceneParade, 3, hashes);
    draw(sceneFigurePanorama, 3, hashes);
    sceneFigurePanorama(kSceneFree);
    draw(sceneCage, 3, hashes);
    sceneCage(kSceneFree);
    sceneParade(kSceneVariant);
    EXPECT_EQ(stage.currentPalette, nullptr);
    draw(sceneParade, 3, hashes);
    sceneParade(kSceneFree);
    sceneTextPanorama(kSceneLoad);
    draw(sceneTextPanorama, 3, hashes);
    sceneTextPanorama(kSceneVariant);
    draw(sceneTextPanorama, 3, hashes);
    sceneTextPanorama(kSceneFree);
    sceneTextWall(kSceneLoad);
    draw(sceneTextWall, 3, hashes);
    sceneTextWall(kSceneFree);
    sceneFigureText(kSceneLoad);
    draw(sceneFigureText, 3, hashes);
    sceneFigureText(kSceneFree);
    sceneCredits(kSceneLoad);
    draw(sceneCredits, 3, hashes);
    sceneCredits(kSceneFree);
    EXPECT_EQ(stage.currentPalette, nullptr);
    return hashes;
  }
};

TEST_F(ShowArchives, EveryScenePlaysAndTwoRunsMatch) {
  const std::vector<uint32_t> first = runShow();
  const std::vector<uint32_t> second = runShow();
  EXPECT_EQ(first.size(), 30u);  // ten phases, three frames each
  EXPECT_EQ(first, second);
}

}  // namespace

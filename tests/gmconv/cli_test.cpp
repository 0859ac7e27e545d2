// The gmconv program: output protection, one-line errors and warnings, exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "module_builders.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own empty temporary folder, named from the run's random seed and the test
// name, so that different tests and runs do not share files. TearDown deletes the folder.
class GmconvCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("gmconv-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing the folder first clears anything left from an earlier run with the same seed and
    // test name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path p = dir_ / name;
    // Writes the bytes exactly as given, in binary, and returns the full path for use on a command
    // line.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            std::streamsize(bytes.size()));
    return p;
  }
  // Runs gmconv with the arguments; returns the exit status, stderr in *err.
  int run(const std::string& args, std::string* err) {
    // stderr is captured into a file inside the test folder. That is why a successful run leaves
    // three files there.
    fs::path errPath = dir_ / "stderr.txt";
    std::string cmd = std::string(TAVIK_BIN_DIR) + "/gmconv " + args + " 2> '" +
                      errPath.string() + "'";
    // The command goes through the shell, so every path must be passed through quote(), which
    // wraps it in single quotes.
    int status = std::system(cmd.c_str());
    std::vector<uint8_t> e = readWholeFile(errPath.string());
    *err = std::string(e.begin(), e.end());
    // A process that did not exit normally, for example one killed by a signal, gives -1. The
    // EXPECT_NE(…, 0) checks still count that as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }
  // Counts newline characters, so a one-line message must end in exactly one '\n'.
  static int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

  fs::path dir_;
};

// Two cells use effect 7 and one uses E01. The converter drops all three, and
// ConvertsAndWarnsOnOneLine relies on this for "dropped 3 effects" and "7xy tremolo x2".
std::vector<uint8_t> modWithTremolo() {
  ModSpec plan;
  plan.samples = {ModSampleSpec{"a", {0, 10, 20, 30}}};
  plan.cells = {{0, 0, 0, 428, 1, 7, 0x44}, {0, 1, 0, 0, 0, 7, 0x22}, {0, 2, 1, 0, 0, 0xE, 0x01}};
  return buildMod(plan);
}

TEST_F(GmconvCli, ConvertsAndWarnsOnOneLine) {
  fs::path in = write("in.mod", modWithTremolo());
  fs::path out = dir_ / "out.gm";
  std::string err;
  // The output file must match the library's gmconvConvert image byte for byte.
  ASSERT_EQ(run(quote(in) + " " + quote(out), &err), 0) << err;
  EXPECT_EQ(lines(err), 1) << err;
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
  EXPECT_EQ(err.rfind("gmconv: warning: dropped 3 effects", 0), 0u) << err;
  EXPECT_NE(err.find("7xy tremolo x2"), std::string::npos) << err;
  std::vector<uint8_t> module = modWithTremolo();
  EXPECT_EQ(readWholeFile(out.string()),
            gmconvConvert(module.data(), module.size(), nullptr, nullptr));
}

TEST_F(GmconvCli, NeverOverwritesWithoutForce) {
  fs::path in = write("in.mod", modWithTremolo());
  fs::path out = write("out.gm", {1, 2, 3});
  std::string err;
  // An existing output must be refused, and its three bytes must remain unchanged.
  EXPECT_NE(run(quote(in) + " " + quote(out), &err), 0);
  EXPECT_EQ(lines(err), 1) << err;
  EXPECT_EQ(err.rfind("gmconv: ", 0), 0u) << err;
  EXPECT_NE(err.find("exists"), std::string::npos) << err;
  EXPECT_EQ(readWholeFile(out.string()), (std::vector<uint8_t>{1, 2, 3}));

  // The same command with --force replaces the existing output with the converted image.
  ASSERT_EQ(run("--force " + quote(in) + " " + quote(out), &err), 0) << err;
  std::vector<uint8_t> module = modWithTremolo();
  EXPECT_EQ(readWholeFile(out.string()),
            gmconvConvert(module.data(), module.size(), nullptr, nullptr));
  // Nothing but the input, the output and the captured stderr is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 3);
}

TEST_F(GmconvCli, DamagedInputGivesOneErrorLineAndNoOutput) {
  std::vector<uint8_t> module = modWithTremolo();
  // Dropping the last byte cuts into the sample data. The error must name the input file and must
  // not create an output.
  module.resize(module.size() - 1);
  fs::path in = write("cut.mod", module);
  fs::path out = dir_ / "out.gm";
  std::string err;
  EXPECT_NE(run(quote(in) + " " + quote(out), &err), 0);
  EXPECT_EQ(lines(err), 1) << err;
  EXPECT_EQ(err.rfind("gmconv: ", 0), 0u) << err;
  EXPECT_NE(err.find("cut.mod"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(out));

  // A missing input, and then an output in a folder that does not exist, must each give one error
  // line.
  EXPECT_NE(run(quote(dir_ / "missing.xm") + " " + quote(out), &err), 0);
  EXPECT_EQ(lines(err), 1) << err;
  fs::path good = write("good.mod", modWithTremolo());
  EXPECT_NE(run(quote(good) + " " + quote(dir_ / "no-such-folder" / "out.gm"), &err), 0);
  EXPECT_EQ(lines(err), 1) << err;
  EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
  // A usage error exits with 2 and prints two lines: the reason and the usage.
  EXPECT_EQ(run(quote(in), &err), 2);  // missing output argument: the reason and the usage
  EXPECT_EQ(lines(err), 2) << err;
  EXPECT_EQ(err.rfind("gmconv: ", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace

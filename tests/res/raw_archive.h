// A minimal archive writer of the tests' own, independent of ArchiveWriter: it lays the bytes out
// by hand so that tests can build archives as another tool would (and damage them on purpose).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rawarc {

struct Record {
  std::vector<uint8_t> data;  // bytes as they sit in the data area
  uint32_t packed = 0;
  uint32_t unpacked = 0;
  uint8_t reserved[10] = {};
  uint8_t name[13] = {};
  uint8_t flags = 0;
};

inline Record stored(const std::string& name, const std::vector<uint8_t>& content) {
  Record r;
  r.data = content;
  r.packed = uint32_t(content.size());
  r.unpacked = uint32_t(content.size());
  std::memcpy(r.name, name.data(), std::min<size_t>(name.size(), 13));
  return r;
}

// zlib's one-shot compress at its default level.
inline Record zipped(const std::string& name, const std::vector<uint8_t>& content) {
  Record r = stored(name, content);
  uLongf len = compressBound(uLong(content.size()));
  r.data.resize(len);
  static const uint8_t nothing = 0;
  EXPECT_EQ(compress(r.data.data(), &len, content.empty() ? &nothing : content.data(),
                     uLong(content.size())),
            Z_OK);
  r.data.resize(len);
  r.packed = uint32_t(len);
  r.flags = 1;
  return r;
}

inline void le32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 24));
}

// "LIB:", count, data back to back, directory. countOverride replaces the count field.
inline std::vector<uint8_t> build(const std::vector<Record>& records, int64_t countOverride = -1) {
  std::vector<uint8_t> out = {'L', 'I', 'B', ':'};
  le32(out, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(records.size()));
  for (const Record& r : records) out.insert(out.end(), r.data.begin(), r.data.end());
  for (const Record& r : records) {
    le32(out, r.packed);
    le32(out, r.unpacked);
    out.insert(out.end(), r.reserved, r.reserved + 10);
    out.insert(out.end(), r.name, r.name + 13);
    out.push_back(r.flags);
  }
  return out;
}

inline std::vector<uint8_t> bytesOf(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A file path unique to the running test.
inline std::string tempPath(const std::string& leaf) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return testing::TempDir() + "res_" + name + "_" + leaf;
}

inline std::string writeFile(const std::string& leaf, const std::vector<uint8_t>& bytes) {
  std::string path = tempPath(leaf);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f) {
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  return path;
}

}  // namespace rawarc

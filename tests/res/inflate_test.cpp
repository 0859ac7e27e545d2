// The reader's own inflater (the browser build's) against zlib: the same bytes for every kind of
// deflate block zlib writes, for every entry of the show's archives, and the same verdict on
// cut and damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "res/inflate.h"
#include "res/res.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One zlib stream of `data` at a level and strategy (fixed blocks, Huffman only, runs, stored).
Bytes deflateWith(const Bytes& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytes::value_type*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's verdict: the content, or nothing when it refuses the stream at that size. *intactShort:
// the stream is whole and intact but of fewer bytes.
bool zlibInflate(const Bytes& in, size_t size, Bytes* out, bool* intactShort = nullptr) {
  out->assign(size + 1, 0);  // +1: a non-null destination for an empty content
  uLongf length = size;
  const int rc = uncompress(out->data(), &length, in.data(), uLong(in.size()));
  if (intactShort) *intactShort = rc == Z_OK && length < size;
  return rc == Z_OK && length == size;
}

bool ownInflate(const Bytes& in, size_t size, Bytes* out, std::string* why = nullptr) {
  out->assign(size + 1, 0);
  return inflateZlib(out->data(), size, in.data(), in.size(), why);
}

Bytes randomBytes(size_t n, uint32_t seed, int alphabet) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng() % unsigned(alphabet));
  return b;
}

struct Content {
  const char* label;
  Bytes bytes;
};

std::vector<Content> contents() {
  Bytes text;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "row " + std::to_string(i % 97) + " of the light curve; ";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes runs;
  for (int i = 0; i < 200; ++i) runs.insert(runs.end(), size_t(1 + i * 7 % 300), uint8_t(i));
  return {{"empty", {}},
          {"one byte", {42}},
          {"incompressible", randomBytes(70000, 1, 256)},
          {"four symbols", randomBytes(50000, 2, 4)},
          {"text", text},
          {"runs longer than 258", runs},
          // Distances near the 32 KiB window's end.
          {"far repeats", [] {
             Bytes b = randomBytes(33000, 3, 256);
             Bytes r = b;
             r.insert(r.end(), b.begin(), b.end());
             return r;
           }()}};
}

TEST(Inflate, EqualsZlibForEveryBlockKind) {
  const struct {
    int level, strategy;
  } kModes[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
                {9, Z_DEFAULT_STRATEGY}, {9, Z_FIXED},            {9, Z_HUFFMAN_ONLY},
                {9, Z_RLE}};
  for (const Content& c : contents()) {
    for (const auto& m : kModes) {
      SCOPED_TRACE(std::string(c.label) + " level " + std::to_string(m.level) + " strategy " +
                   std::to_string(m.strategy));
      const Bytes stream = deflateWith(c.bytes, m.level, m.strategy);
      Bytes out;
      std::string why;
      ASSERT_TRUE(ownInflate(stream, c.bytes.size(), &out, &why)) << why;
      out.resize(c.bytes.size());
      EXPECT_EQ(out, c.bytes);
    }
  }
}

TEST(Inflate, EveryEntryOfTheShowsArchivesEqualsZlib) {
  int entries = 0;
  for (const char* name : {"tavik1.dat", "tavik2.dat"}) {
    const std::string path = std::string(TAVIK_BIN_DIR) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    Bytes file;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
      file.insert(file.end(), chunk, chunk + n);
    std::fclose(f);
    Archive archive;
    std::string why;
    ASSERT_EQ(archive.open(path.c_str(), &why), 1) << why;
    uint64_t offset = 8;
    for (uint32_t i = 0; i < archive.count(); ++i) {
      const ArchiveEntry* e = archive.entry(i);
      SCOPED_TRACE(archive_entry_name(*e));
      if (e->flags & 1) {
        const Bytes stream(file.begin() + long(offset), file.begin() + long(offset + e->packedSize));
        Bytes mine, theirs;
        ASSERT_TRUE(zlibInflate(stream, e->unpackedSize, &theirs));
        std::string why;
        ASSERT_TRUE(ownInflate(stream, e->unpackedSize, &mine, &why)) << why;
        EXPECT_EQ(mine, theirs);
        ++entries;
      }
      offset += e->packedSize;
    }
  }
  EXPECT_GE(entries, 40);
}

// Every cut, every stated size off by one, and every single-bit flip of a small stream of each
// block kind: the own decoder accepts exactly what zlib accepts, with the same content, and
// calls a stream short exactly when zlib inflates it whole to fewer bytes.
TEST(Inflate, CutAndDamagedStreamsGetZlibsVerdict) {
  Bytes content;
  for (int i = 0; i < 400; ++i) content.push_back(uint8_t("abcabdabe"[i % 9] + i / 50));
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    for (const int level : {0, 9}) {
      const Bytes stream = deflateWith(content, level, strategy);
      SCOPED_TRACE("level " + std::to_string(level) + " strategy " + std::to_string(strategy));
      Bytes out;
      for (size_t cut = 0; cut < stream.size(); ++cut) {
        const Bytes part(stream.begin(), stream.begin() + long(cut));
        EXPECT_FALSE(ownInflate(part, content.size(), &out)) << "cut at " << cut;
      }
      std::string why;
      EXPECT_FALSE(ownInflate(stream, content.size() - 1, &out, &why));
      EXPECT_NE(why, kInflateShort);
      EXPECT_FALSE(ownInflate(stream, content.size() + 1, &out, &why));
      EXPECT_EQ(why, kInflateShort);
      for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
        Bytes damaged = stream;
        damaged[bit / 8] ^= uint8_t(1 << (bit % 8));
        Bytes mine, theirs;
        bool zlibShort = false;
        const bool zlibOk = zlibInflate(damaged, content.size(), &theirs, &zlibShort);
        const bool ownOk = ownInflate(damaged, content.size(), &mine, &why);
        ASSERT_EQ(ownOk, zlibOk) << "bit " << bit;
        if (!ownOk) {
          EXPECT_EQ(why == kInflateShort, zlibShort) << "bit " << bit << ": " << why;
        }
        if (ownOk) {
          EXPECT_EQ(mine, theirs) << "bit " << bit;
        }
      }
    }
  }
}

TEST(Inflate, Adler32EqualsZlibs) {
  for (const size_t n : {size_t(0), size_t(1), size_t(5552), size_t(5553), size_t(100000)}) {
    const Bytes b = randomBytes(n, uint32_t(n), 256);
    EXPECT_EQ(adler32Of(b.data(), b.size()), adler32(1, b.data(), uInt(b.size()))) << n;
  }
}

}  // namespace

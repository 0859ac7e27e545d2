// Images and colour tables: the raster record and its picture file format, the colour quantizer,
// the 256x256 blend-table builders, the per-pixel table lookups with noise dither, and the
// program-wide random generator that the dither (and the rest of the show) draws from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// Random numbers: one generator for the whole show.
//   state := state * 1103515245 + 12345 (mod 2^32); result := (state >> 16) & 0x7FFF.
// State 1 at program start, never reseeded. The order of draws is part of every picture.
uint32_t random_next();   // 0..32767
uint32_t random_state();  // for fast-forward checkpoints and tests
void random_set_state(uint32_t state);

// ---------------------------------------------------------------------------------------------
// Vector instructions. The per-pixel loops (here and in the warp renderer) are plain C++, the
// reference that every build has (a WebAssembly or non-x86 build has nothing else); x86-64 builds
// add SSE2 and AVX2 paths that give the same bytes. Levels are ordered.
enum class SimdLevel { kNone, kSse2, kAvx2 };
// Whether this build has the level and this CPU runs it (kNone always).
bool imageSimdAvailable(SimdLevel level);
// The level the loops use: the best available, capped by the environment variable
// TAVIK_SIMD=none|sse2|avx2 when set (read once, on the first call).
SimdLevel imageSimdBest();
const char* imageSimdName(SimdLevel level);  // "none", "sse2", "avx2"

// ---------------------------------------------------------------------------------------------
// Every pixel buffer this module allocates (and every archive entry buffer, see res.h) carries a
// zero-filled guard of this many bytes before and after it. The warp renderer may read one texel
// before or after a texture and up to a texture row (at most 65535 bytes) beyond it through seam
// correction; the dithered lookup may read up to 257 bytes past a 256-row table; the text trail
// reads up to 320 bytes past a text picture. All such reads land in the guard and read 0.
constexpr size_t kPixelGuard = 65536 + 64;

// Picture file format ("HSI raw"): 32-byte big-endian header, then palette, then pixels.
constexpr size_t kHsiHeaderSize = 32;

// Raster record. Plain value: copying copies the record only. Owning Images (create, quantize,
// the table builders) are released exactly once; views (fromHsi) are never released.
struct Image {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t bytesPerPixel = 0;  // 1 = palette indices, 3 = RGB
  uint16_t paletteCount = 0;   // 0 = no palette
  uint8_t* palette = nullptr;  // paletteCount * 3 bytes, 8-bit R, G, B
  uint8_t* pixels = nullptr;   // width * height * bytesPerPixel bytes, row 0 first

  // Palette count 0xFFFF selects 256 for 1 byte per pixel, 0 otherwise. Pixel buffers get
  // kPixelGuard zero bytes on both sides; their content is zero-filled too.
  static Image create(int width, int height, int bytesPerPixel, int paletteCount);
  // A view over a picture file in memory; trusts its input (see hsiCheck).
  static Image fromHsi(const uint8_t* p);
  // Frees an owning Image's buffers and zeroes its sizes.
  static void release(Image& image);
  // Writes the picture file; 1 on success, 0 when the file cannot be created or a write fails.
  static int saveHsi(const Image& image, const char* fileName);
  // New owning 1-byte Image with a 256-entry palette buffer; palette count is set to k, also
  // when fewer colours came out (the entries past them stay zero). Empty Image when `rgb` is not
  // a 3-byte picture with pixels or k lies outside 1..256.
  static Image quantize(const Image& rgb, int k);
};

// Checks that a picture file of `size` bytes holds everything its header claims (magic, palette
// and pixels). False with the reason in *why when it does not.
bool hsiCheck(const uint8_t* p, size_t size, std::string* why = nullptr);

// ---------------------------------------------------------------------------------------------
// Wu's variance-minimising colour quantizer with 5 bits per component. `rgb` holds width*height
// 3-byte pixels; `indexOut` receives width*height palette indices; `paletteOut` receives the
// produced colours (3 bytes each, at most k). k is 1..256. Not re-entrant.
void quantizeWu(const uint8_t* rgb, uint8_t* indexOut, uint8_t* paletteOut, int width, int height,
                int k);
// The last run's palette index of every colour cell (35937 bytes, cell r*1089 + g*33 + b with
// r, g, b = (component >> 3) + 1; coordinate 0 is the border and holds 0).
const uint8_t* quantizeWuCells();

// ---------------------------------------------------------------------------------------------
// Blend tables: owning 256x256 Images, entry (r, j) = index of the mix of P1[r] and P2[j] in the
// table's own 256-colour palette. P1 and P2 are 768-byte palettes, read in full.
using BlendTable = Image;
// colour = trunc(a * P1[r] + b * P2[j]), capped at 255.
BlendTable buildBlendTable(const uint8_t* p1, const uint8_t* p2, float a, float b);
// Rows below n fade from P2[j] (row 0) toward P1[r]; rows from n on as buildBlendTable.
BlendTable buildOverlayTable(const uint8_t* p1, const uint8_t* p2, float a, float b, int n);
// The owning 256x256 RGB working picture both builders quantize: rows below n by the fade
// (P2[j].c * (n - r) + P1[r].c * r) / n in integers, the others trunc(P1[r].c * a + P2[j].c * b)
// with the products and their sum in double; every component capped at 255. n = 0 is the blend.
Image buildBlendPicture(const uint8_t* p1, const uint8_t* p2, float a, float b, int n);

// ---------------------------------------------------------------------------------------------
// Table compositing. `table` is a BlendTable's pixels (256 bytes a row); `col` and `row` give
// each lookup's column and row.
constexpr int kNoiseSize = 4096;
uint8_t* noiseTable();  // the program-wide NoiseTable, 4096 bytes
// NoiseTable[i] := random_next() % n for i = 0..4095, in index order; n is 1..256.
void fillNoise(int n);
// dst[k] = table[row[k] * 256 + col[k]], any count >= 0.
void compositeTable(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                    const uint8_t* row);
// Same result, four pixels per 32-bit store (pixel k in the lowest-addressed byte); a count
// that is not a multiple of 4 finishes its last pixels one by one.
void compositeTableFast(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                        const uint8_t* row);
// compositeTableFast on a chosen instruction set, as compositeTableDitheredWith below; the AVX2
// loop reads the table 4 bytes at a time (up to 3 bytes past it, within the guard).
void compositeTableFastWith(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                            const uint8_t* row, SimdLevel level);
// Blocks of 16 pixels, each with one random window w = random_next() & 0xFF0 of the NoiseTable:
// dst[k] = table[col[k] + noise[w + i] + row[k] * 256]; count normally a multiple of 16 (a last
// short block still draws its window but writes only its own pixels). The column plus noise
// carries into the next row; past the last row of a 256-row table the index goes up to 254
// bytes beyond the table, into its guard.
void compositeTableDithered(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                            const uint8_t* row);
// compositeTableDithered on a chosen instruction set (kNone: the plain loop, what builds without
// SSE2 / AVX2 run; a level this build or CPU lacks runs the plain loop). The same bytes and the
// same draws in the same order at every level; the AVX2 loop reads the table 4 bytes at a time,
// up to 3 bytes past an index (within the guard). compositeTableDithered uses imageSimdBest().
void compositeTableDitheredWith(uint8_t* dst, int count, const uint8_t* table, const uint8_t* col,
                                const uint8_t* row, SimdLevel level);

// The archive's inflater for builds without zlib (the browser's): one zlib stream (a two-byte
// header, deflate blocks, the Adler-32 of the content) decoded into a buffer of known size.
// Codes of up to kFastBits bits are decoded with one table lookup; longer ones (rare: the show's
// entries use a handful) walk the canonical code one bit at a time.
#include <cstring>

#include "res/inflate.h"

namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
constexpr int kLiteralCodes = 288;
constexpr int kDistanceCodes = 32;

// Length codes 257..285 and distance codes 0..29: base values and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385,
                                        24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of the code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: how many codes of each length, the symbols in code order, and the
// table of every kFastBits-bit prefix (bit-reversed, as deflate sends codes most significant bit
// first into a least-significant-first stream). A table entry is symbol << 4 | length, or 0 when
// the code is longer than kFastBits (or no code starts that way).
struct Code {
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[kLiteralCodes];
  uint16_t fast[1 << kFastBits];
};

uint32_t reverseBits(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r = (r << 1) | ((code >> i) & 1);
  return r;
}

// Builds the code from one length per symbol (0: unused). False when the lengths over-subscribe
// the code space, or leave part of it unused, except for what deflate streams do legitimately
// (as zlib accepts them): no codes at all, or a single one-bit code (a lone distance), unless
// `complete` demands a full code (the code-length code).
bool codeBuild(Code& c, const uint8_t* lengths, int n, bool complete = false) {
  std::memset(c.count, 0, sizeof c.count);
  std::memset(c.fast, 0, sizeof c.fast);
  for (int s = 0; s < n; ++s) c.count[lengths[s]]++;
  c.count[0] = 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - c.count[len];
    if (left < 0) return false;
  }
  if (left > 0) {
    int used = 0;
    for (int len = 1; len <= kMaxBits; ++len) used += c.count[len];
    const bool lone = used == 1 && c.count[1] == 1;
    if (complete || !(used == 0 || lone)) return false;
  }
  uint16_t offset[kMaxBits + 2];
  offset[1] = 0;
  for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + c.count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) c.symbol[offset[lengths[s]]++] = uint16_t(s);
  // The fast table: walk the codes in canonical order.
  uint32_t code = 0;
  int index = 0;
  for (int len = 1; len <= kFastBits; ++len) {
    for (int i = 0; i < c.count[len]; ++i, ++index, ++code) {
      const uint32_t rev = reverseBits(code, len);
      for (uint32_t fill = rev; fill < (1u << kFastBits); fill += 1u << len)
        c.fast[fill] = uint16_t(c.symbol[index] << 4 | len);
    }
    code <<= 1;
  }
  return true;
}

class Inflater {
 public:
  Inflater(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize)
      : out_(out), outSize_(outSize), in_(in), inSize_(inSize) {}

  const char* run();
  size_t written() const { return outPos_; }

 private:
  // Bits, least significant first. Reading past the input sets the failure and yields zeros.
  bool need(int n) {
    while (bitCount_ < n) {
      if (inPos_ >= inSize_) {
        overrun_ = true;
        return false;
      }
      bits_ |= uint64_t(in_[inPos_++]) << bitCount_;
      bitCount_ += 8;
    }
    return true;
  }
  uint32_t take(int n) {
    if (n == 0) return 0;
    if (!need(n)) return 0;
    const uint32_t v = uint32_t(bits_ & ((uint64_t(1) << n) - 1));
    bits_ >>= n;
    bitCount_ -= n;
    return v;
  }
  // One symbol of the code, or -1 for a code that is not in it (or the input's end).
  int decode(const Code& c);
  const char* stored();
  const char* codes(const Code& literals, const Code& distances);
  const char* fixedBlock();
  const char* dynamicBlock();

  uint8_t* out_;
  size_t outSize_;
  size_t outPos_ = 0;
  const uint8_t* in_;
  size_t inSize_;
  size_t inPos_ = 0;
  uint64_t bits_ = 0;
  int bitCount_ = 0;
  bool overrun_ = false;
  Code literals_, distances_;
};

int Inflater::decode(const Code& c) {
  // Fill up to kFastBits when the input allows; near the end fewer bits may remain.
  while (bitCount_ < kFastBits && inPos_ < inSize_) {
    bits_ |= uint64_t(in_[inPos_++]) << bitCount_;
    bitCount_ += 8;
  }
  const uint16_t entry = c.fast[bits_ & ((1u << kFastBits) - 1)];
  if (entry != 0 && (entry & 15) <= bitCount_) {
    const int len = entry & 15;
    bits_ >>= len;
    bitCount_ -= len;
    return entry >> 4;
  }
  // The slow walk: first code of each length and its index among the symbols.
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= int(take(1));
    if (overrun_) return -1;
    const int count = c.count[len];
    if (code - first < count) return c.symbol[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

const char* Inflater::stored() {
  // Drop to a byte boundary; whole bytes still held in the accumulator are given back.
  bits_ >>= bitCount_ & 7;
  bitCount_ -= bitCount_ & 7;
  inPos_ -= size_t(bitCount_ / 8);
  bits_ = 0;
  bitCount_ = 0;
  if (inSize_ - inPos_ < 4) return "cut short";
  const uint32_t len = uint32_t(in_[inPos_]) | uint32_t(in_[inPos_ + 1]) << 8;
  const uint32_t nlen = uint32_t(in_[inPos_ + 2]) | uint32_t(in_[inPos_ + 3]) << 8;
  inPos_ += 4;
  if (len != (~nlen & 0xFFFF)) return "stored block length check failed";
  if (inSize_ - inPos_ < len) return "cut short";
  if (outSize_ - outPos_ < len) return "more data than the stated size";
  std::memcpy(out_ + outPos_, in_ + inPos_, len);
  inPos_ += len;
  outPos_ += len;
  return nullptr;
}

const char* Inflater::codes(const Code& literals, const Code& distances) {
  for (;;) {
    const int symbol = decode(literals);
    if (symbol < 0) return overrun_ ? "cut short" : "invalid code";
    if (symbol < 256) {
      if (outPos_ == outSize_) return "more data than the stated size";
      out_[outPos_++] = uint8_t(symbol);
      continue;
    }
    if (symbol == 256) return nullptr;
    if (symbol > 285) return "invalid length code";
    const int li = symbol - 257;
    const size_t length = kLengthBase[li] + take(kLengthExtra[li]);
    const int ds = decode(distances);
    if (ds < 0) return overrun_ ? "cut short" : "invalid code";
    if (ds > 29) return "invalid distance code";
    const size_t distance = kDistanceBase[ds] + take(kDistanceExtra[ds]);
    if (overrun_) return "cut short";
    if (distance > outPos_) return "distance before the start";
    if (outSize_ - outPos_ < length) return "more data than the stated size";
    // Byte by byte: a copy may overlap the bytes it writes (a run).
    uint8_t* dst = out_ + outPos_;
    const uint8_t* src = dst - distance;
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
    outPos_ += length;
  }
}

const char* Inflater::fixedBlock() {
  uint8_t lengths[kLiteralCodes];
  for (int s = 0; s < 144; ++s) lengths[s] = 8;
  for (int s = 144; s < 256; ++s) lengths[s] = 9;
  for (int s = 256; s < 280; ++s) lengths[s] = 7;
  for (int s = 280; s < 288; ++s) lengths[s] = 8;
  codeBuild(literals_, lengths, kLiteralCodes);
  uint8_t dl[kDistanceCodes];
  std::memset(dl, 5, sizeof dl);
  codeBuild(distances_, dl, kDistanceCodes);
  return codes(literals_, distances_);
}

const char* Inflater::dynamicBlock() {
  const int nlen = int(take(5)) + 257;
  const int ndist = int(take(5)) + 1;
  const int ncode = int(take(4)) + 4;
  if (overrun_) return "cut short";
  if (nlen > 286 || ndist > 30) return "too many length or distance codes";
  uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
  for (int i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = uint8_t(take(3));
  if (overrun_) return "cut short";
  Code lengthCode;
  if (!codeBuild(lengthCode, lengths, 19, true)) return "invalid code-length code";
  std::memset(lengths, 0, sizeof lengths);
  int i = 0;
  while (i < nlen + ndist) {
    const int symbol = decode(lengthCode);
    if (symbol < 0) return overrun_ ? "cut short" : "invalid code";
    if (symbol < 16) {
      lengths[i++] = uint8_t(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      if (i == 0) return "repeat with no previous length";
      value = lengths[i - 1];
      repeat = 3 + int(take(2));
    } else if (symbol == 17) {
      repeat = 3 + int(take(3));
    } else {
      repeat = 11 + int(take(7));
    }
    if (overrun_) return "cut short";
    if (i + repeat > nlen + ndist) return "too many lengths";
    while (repeat-- > 0) lengths[i++] = value;
  }
  if (lengths[256] == 0) return "no end-of-block code";
  if (!codeBuild(literals_, lengths, nlen)) return "invalid literal/length code";
  if (!codeBuild(distances_, lengths + nlen, ndist)) return "invalid distance code";
  return codes(literals_, distances_);
}

const char* Inflater::run() {
  if (inSize_ < 2) return "cut short";
  const uint8_t cmf = in_[0], flg = in_[1];
  if ((cmf & 15) != 8 || (cmf >> 4) > 7) return "not a deflate stream";
  if ((uint32_t(cmf) << 8 | flg) % 31 != 0) return "header check failed";
  if (flg & 0x20) return "needs a preset dictionary";
  inPos_ = 2;
  for (;;) {
    const uint32_t last = take(1);
    const uint32_t type = take(2);
    if (overrun_) return "cut short";
    const char* why = type == 0   ? stored()
                      : type == 1 ? fixedBlock()
                      : type == 2 ? dynamicBlock()
                                  : "invalid block type";
    if (why) return why;
    if (last) break;
  }
  // The Adler-32 follows on the next byte boundary. It is checked before the size, as zlib does:
  // a stream that ends early is only of another size when it is intact.
  inPos_ -= size_t(bitCount_ / 8);
  if (inSize_ - inPos_ < 4) return "cut short";
  const uint32_t stated = uint32_t(in_[inPos_]) << 24 | uint32_t(in_[inPos_ + 1]) << 16 |
                          uint32_t(in_[inPos_ + 2]) << 8 | uint32_t(in_[inPos_ + 3]);
  if (stated != adler32Of(out_, outPos_)) return "checksum mismatch";
  if (outPos_ != outSize_) return kInflateShort;
  return nullptr;
}

}  // namespace

uint32_t adler32Of(const uint8_t* data, size_t size) {
  constexpr uint32_t kModulus = 65521;
  uint32_t a = 1, b = 0;
  while (size > 0) {
    // 5552 bytes is the most that cannot overflow b before the reduction.
    const size_t n = size < 5552 ? size : 5552;
    for (size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
    data += n;
    size -= n;
  }
  return b << 16 | a;
}

bool inflateZlib(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize, std::string* why) {
  Inflater inflater(out, outSize, in, inSize);
  if (const char* reason = inflater.run()) {
    if (why) *why = reason;
    return false;
  }
  return true;
}

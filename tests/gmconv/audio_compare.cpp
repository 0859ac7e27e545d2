/*
 * Compares two mono float signals in three ways and loads 16-bit WAV files into that form. Each
 * public measure first trims both signals to the shorter length and then walks it in fixed windows
 * or blocks. envelopeCorrelation feeds per-window RMS values to pearson. spectralSimilarity turns
 * each 4096-sample block into log band energies through bands and fft, then averages their cosine
 * similarity weighted by block energy. pitchAgreement compares the peak frequency found by
 * peakFrequency in each 8192-sample block. Partial trailing windows and blocks are ignored, so
 * signals shorter than one window or block give 0.
 */
#include "audio_compare.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "fileio/fileio.h"

namespace {

// Uses only the first min(x.size(), y.size()) values. Fewer than two values, or a series with no
// variance (such as a constant RMS track), gives 0 instead of dividing by zero.
double pearson(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  if (n < 2) return 0;
  double mx = 0, my = 0;
  for (size_t i = 0; i < n; ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= double(n);
  my /= double(n);
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return (sxx > 0 && syy > 0) ? sxy / std::sqrt(sxx * syy) : 0;
}

// Takes whole windows only: with n = 10000 and window = 4096 it yields two values and drops the
// last 1808 samples. n must not exceed s.size(), and window must be positive, because the loop
// advances by window.
std::vector<double> windowRms(const std::vector<float>& s, size_t n, int window) {
  std::vector<double> out;
  for (size_t start = 0; start + size_t(window) <= n; start += size_t(window)) {
    double sum = 0;
    for (size_t i = start; i < start + size_t(window); ++i) sum += double(s[i]) * s[i];
    out.push_back(std::sqrt(sum / window));
  }
  return out;
}

// In-place radix-2 FFT of a power-of-two length.
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Bit-reversal permutation: j follows the bit-reversed index of i through a carry that runs from
  // the top bit down. Swapping only when i < j exchanges each pair exactly once. n must be a power
  // of two.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Iterative butterflies: in each stage of length len, the twiddle w advances by e^(-2πi/len) per
  // k. The result is the forward DFT with no scaling.
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / double(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// FFT length for spectralSimilarity; at 44100 Hz, for example, each bin is about 10.8 Hz wide.
constexpr size_t kBlock = 4096;

// Band energies of one block (Hann window), log-compressed, and the block's energy.
std::vector<double> bands(const float* s, int rate, double* energy) {
  // Reads exactly kBlock samples starting at s, so the caller must have that many left.
  std::vector<std::complex<double>> buf(kBlock);
  double e = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    // The Hann weight shapes only the FFT input. e sums the squares of the raw samples, so the
    // loudness weight does not depend on the window.
    double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kBlock));
    buf[i] = s[i] * w;
    e += double(s[i]) * s[i];
  }
  fft(buf);
  const double low = 55.0;
  // One band per semitone from 55 Hz: 12·log2(7000/55) ≈ 83.9, so count = 83, and the top band
  // centres near 55·2^(82/12) ≈ 6.3 kHz.
  const int count = int(std::floor(12 * std::log2(7000.0 / low)));
  std::vector<double> out(size_t(count), 0.0);
  for (size_t k = 1; k < kBlock / 2; ++k) {
    double f = double(k) * rate / double(kBlock);
    // Bins more than half a semitone below 55 Hz are skipped. The rounding then puts each
    // remaining bin in its nearest semitone; for example, 110 Hz gives 12·log2(2) = band 12.
    if (f < low * std::pow(2.0, -1.0 / 24)) continue;
    int band = int(std::lround(12 * std::log2(f / low)));
    if (band < 0 || band >= count) continue;
    out[size_t(band)] += std::norm(buf[k]);
  }
  // log1p compresses the wide range of energies and keeps an empty band at exactly 0, so all band
  // values stay non-negative.
  for (double& v : out) v = std::log1p(v);
  *energy = e;
  return out;
}

}  // namespace

// Both envelopes use the shared length n, so they have the same number of windows.
double envelopeCorrelation(const std::vector<float>& a, const std::vector<float>& b, int window) {
  const size_t n = std::min(a.size(), b.size());
  return pearson(windowRms(a, n, window), windowRms(b, n, window));
}

double spectralSimilarity(const std::vector<float>& a, const std::vector<float>& b, int rate) {
  const size_t n = std::min(a.size(), b.size());
  double weighted = 0, weights = 0;
  for (size_t start = 0; start + kBlock <= n; start += kBlock) {
    double ea, eb;
    std::vector<double> x = bands(&a[start], rate, &ea), y = bands(&b[start], rate, &eb);
    double dot = 0, nx = 0, ny = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      dot += x[i] * y[i];
      nx += x[i] * x[i];
      ny += y[i] * y[i];
    }
    // Band values are non-negative, so a zero norm means every band of that block is 0. Such a
    // block is skipped and adds no weight.
    if (nx <= 0 || ny <= 0) continue;
    // The weight is the square root of the two blocks' summed squared samples, so loud passages
    // dominate. Because every cosine here lies in [0, 1], the weighted mean does too.
    double w = std::sqrt(ea + eb);
    weighted += w * dot / std::sqrt(nx * ny);
    weights += w;
  }
  return weights > 0 ? weighted / weights : 0;
}

namespace {

// Strongest frequency of a block of kPitchBlock samples (Hann window), refined by a parabola
// through the log magnitudes of the peak bin and its neighbours; 0 for a quiet block.
constexpr size_t kPitchBlock = 8192;

double peakFrequency(const float* s, int rate) {
  std::vector<std::complex<double>> buf(kPitchBlock);
  double energy = 0;
  for (size_t i = 0; i < kPitchBlock; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kPitchBlock));
    buf[i] = s[i] * w;
    energy += double(s[i]) * s[i];
  }
  // A mean square below 1e-6 (RMS under 0.001) counts as quiet. It returns 0, which pitchAgreement
  // treats as having no pitch.
  if (energy / kPitchBlock < 1e-6) return 0;
  fft(buf);
  // The search starts at bin 2 and stops one bin before Nyquist, so best-1 and best+1 are always
  // valid bins. The 1e-12 below keeps the logarithm finite on empty bins.
  size_t best = 2;
  for (size_t k = 2; k < kPitchBlock / 2 - 1; ++k)
    if (std::norm(buf[k]) > std::norm(buf[best])) best = k;
  const double l = std::log(std::abs(buf[best - 1]) + 1e-12), c = std::log(std::abs(buf[best]) + 1e-12),
               r = std::log(std::abs(buf[best + 1]) + 1e-12);
  // Parabola vertex: offset = 0.5·(l−r)/(l−2c+r). When l equals r, the offset is 0 and the peak
  // stays at the bin centre; a flat triple (denom 0) also stays at the centre.
  const double denom = l - 2 * c + r;
  const double offset = denom != 0 ? 0.5 * (l - r) / denom : 0;
  // Converts the bin to Hz. At 44100 Hz, bin 20 with offset 0.25 gives 20.25·44100/8192 ≈ 109 Hz.
  return (double(best) + offset) * rate / double(kPitchBlock);
}

}  // namespace

double pitchAgreement(const std::vector<float>& a, const std::vector<float>& b, int rate,
                      double cents, int* blocks) {
  const size_t n = std::min(a.size(), b.size());
  int compared = 0, agreeing = 0;
  for (size_t start = 0; start + kPitchBlock <= n; start += kPitchBlock) {
    const double fa = peakFrequency(&a[start], rate), fb = peakFrequency(&b[start], rate);
    // Blocks where either side is quiet are not counted at all, so they neither agree nor
    // disagree.
    if (fa <= 0 || fb <= 0) continue;
    ++compared;
    // The distance in cents is |1200·log2(fa/fb)|; for example, 440 Hz against 445 Hz is about
    // 19.6 cents.
    if (std::abs(1200 * std::log2(fa / fb)) <= cents) ++agreeing;
  }
  // blocks may be null. When no block qualifies, both *blocks and the result are 0.
  if (blocks) *blocks = compared;
  return compared ? double(agreeing) / compared : 0;
}

bool readWavMono(const std::string& path, std::vector<float>& out, int* rate) {
  WavData wav;
  // Only 16-bit files with one or two channels are accepted. Anything else, or a failed wavRead,
  // returns false before out or *rate is touched.
  if (!wavRead(path, &wav, nullptr) || wav.bits != 16 || wav.channels < 1 || wav.channels > 2)
    return false;
  // frames rounds down, so a trailing partial frame is ignored.
  const size_t channels = size_t(wav.channels), frames = wav.samples.size() / channels;
  *rate = wav.rate;
  out.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    double sum = 0;
    // Each sample is scaled by 1/32768, and the channels are averaged, so stereo becomes (left +
    // right)/2.
    for (size_t c = 0; c < channels; ++c) sum += wav.samples[i * channels + c] / 32768.0;
    out[i] = float(sum / double(channels));
  }
  return true;
}

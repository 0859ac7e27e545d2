// Measures for comparing two renderings of the same music by different players: they are never
// equal sample for sample (interpolation, ramps, mixing levels and phases differ), so the
// comparison looks at what a listener follows: the loudness over time and the pitches present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pearson correlation of the RMS loudness of successive windows of `window` samples, over the
// length of the shorter signal. 1 for the same dynamics up to a gain.
double envelopeCorrelation(const std::vector<float>& a, const std::vector<float>& b, int window);

// Similarity of the pitch content: each block of 4096 samples is reduced to its energy in
// semitone bands between 55 Hz and 7 kHz (log-compressed); the result is the mean cosine
// similarity of the two signals' band vectors, blocks weighted by their loudness. 1 for the same
// notes in the same proportions; a transposition by a semitone pulls it down markedly.
double spectralSimilarity(const std::vector<float>& a, const std::vector<float>& b, int rate);

// Pitch agreement for music of one clear tone at a time: for each block of 8192 samples where
// both signals are loud enough, the strongest frequency of each (interpolated between FFT bins)
// is found; the result is the share of those blocks whose two frequencies lie within `cents`
// of each other. *blocks receives the number of blocks compared.
double pitchAgreement(const std::vector<float>& a, const std::vector<float>& b, int rate,
                      double cents, int* blocks);

// Reads a 16-bit PCM WAV file (mono or stereo) as mono float samples; false when the file is
// not such a WAV.
bool readWavMono(const std::string& path, std::vector<float>& out, int* rate);

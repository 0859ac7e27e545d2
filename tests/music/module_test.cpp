// Module image: layout walk, in-place decoding, registrations, and refusal of damaged images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "module_builder.h"
#include "music/music.h"

using namespace soundtest;

// The on-disk records are packed: their fields are compared by value (unary plus), so that no
// reference binds to a misaligned field.

namespace {

// A type 1 sample with loop mode 1 and no loops, holding the given values.
TestSample dataSample(std::vector<uint8_t> values) {
  TestSample s;
  s.data = std::move(values);
  return s;
}

// Two instruments: the first without optional parts, the second with all three; an odd song
// length so the instruments start at an offset that is not a multiple of 4.
TestModule layoutModule() {
  TestModule m;
  m.playMode = 3;
  // Three channels give 12 bytes of panning, and three orders give 6 bytes of orders, so the first
  // instrument starts at 94.
  m.channels = 3;
  m.orders = {0, 1, 0};
  TestInstrument a;
  a.samples = {dataSample({128, 129, 128, 128}), dataSample({10, 20})};
  TestInstrument b;
  b.samples = {dataSample({1, 2, 3})};
  // A 96-byte key map of zeros, a two-point volume envelope and a one-point panning envelope:
  // every optional part is present.
  b.keyMap = std::vector<uint8_t>(96, 0);
  b.volumeEnvelope = envelope({{0, 64}, {10, 0}});
  b.panningEnvelope = envelope({{0, 32}});
  m.instruments = {a, b};
  TestPattern empty;
  empty.rows = 4;
  TestPattern one;
  one.rows = 2;
  // One entry on row 0: channel 0, octave 4 semitone 0, instrument 0.
  one.entries = {{TestEntry{0, note(4, 0), 0}}};
  m.patterns = {empty, one};
  return m;
}

}  // namespace

TEST(ModuleImage, WalkSetsEveryPartWhereTheLayoutPutsIt) {
  LoadedModule lm(layoutModule().build());
  ASSERT_EQ(lm.code(), 0) << lm.why();
  const ModuleImage* m = lm.image();
  const GmHeader* h = module_header(m);
  // The header takes the first 76 bytes, so the panning list starts right after it.
  EXPECT_EQ(+h->panningPtr, 76u);
  EXPECT_EQ(+h->orderPtr, 76u + 4 * 3);
  const uint32_t firstInstrument = 76 + 4 * 3 + 2 * 3;  // 94: odd song length, no padding
  EXPECT_EQ(firstInstrument % 4, 2u);
  EXPECT_EQ(m->instrumentOffsets[0], firstInstrument);
  // The first instrument has no optional parts: exactly header and two sample records.
  const uint32_t second = firstInstrument + 60 + 2 * 84;
  EXPECT_EQ(m->instrumentOffsets[1], second);
  const GmInstrument* b = module_instrument(m, 1);
  // The optional parts follow the sample records in order: the 96-byte key map, then each 52-byte
  // envelope.
  EXPECT_EQ(+b->keyMapPtr, second + 60 + 84);
  EXPECT_EQ(+b->volumeEnvelopePtr, second + 60 + 84 + 96);
  EXPECT_EQ(+b->panningEnvelopePtr, second + 60 + 84 + 96 + 52);
  const GmInstrument* a = module_instrument(m, 0);
  EXPECT_EQ(+a->keyMapPtr, 0u);
  EXPECT_EQ(+a->volumeEnvelopePtr, 0u);
  EXPECT_EQ(module_key_map(m, 0), nullptr);
  ASSERT_NE(module_volume_envelope(m, 1), nullptr);
  EXPECT_EQ(+module_volume_envelope(m, 1)->points[1].position, 10);
  // Patterns follow the last instrument; the empty one is just its 8-byte record.
  const uint32_t firstPattern = second + 60 + 84 + 96 + 52 + 52;
  EXPECT_EQ(m->patternOffsets[0], firstPattern);
  EXPECT_EQ(+module_pattern(m, 0)->size, 8u);
  EXPECT_EQ(m->patternOffsets[1], firstPattern + 8);
  // Sample data follows the patterns, in instrument and sample order.
  const uint32_t data = firstPattern + 8 + module_pattern(m, 1)->size;
  EXPECT_EQ(+module_sample(m, 0, 0)->dataPtr, data);
  EXPECT_EQ(+module_sample(m, 0, 1)->dataPtr, data + 4);
  // The first sample is 4 bytes and the second is 2, so the second instrument's data starts 6
  // bytes in. Its 3 bytes end the image.
  EXPECT_EQ(+module_sample(m, 1, 0)->dataPtr, data + 6);
  EXPECT_EQ(data + 9, lm.bytes().size());
  EXPECT_EQ(module_order(m, 1), 1);
  // Channel 2 has no stated panning, so it holds the mode 3 centre.
  EXPECT_EQ(module_channel_panning(m, 2), 128);
}

TEST(ModuleImage, DecodesDeltasInPlaceByRunningSum) {
  TestModule t = layoutModule();
  std::vector<uint8_t> bytes = t.build();
  // The stored bytes of the first sample are the differences 128, 1, 255, 0.
  const size_t data = bytes.size() - 9;
  EXPECT_EQ(bytes[data], 128);
  EXPECT_EQ(bytes[data + 1], 1);
  EXPECT_EQ(bytes[data + 2], 255);
  EXPECT_EQ(bytes[data + 3], 0);
  LoadedModule lm(std::move(bytes));
  ASSERT_EQ(lm.code(), 0);
  const uint8_t* d = module_sample_data(lm.image(), module_sample(lm.image(), 0, 0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, lm.bytes().data() + data);  // decoded where it lies
  EXPECT_EQ(std::vector<uint8_t>(d, d + 4), (std::vector<uint8_t>{128, 129, 128, 128}));
  // Each sample's sum starts again at 0.
  const uint8_t* e = module_sample_data(lm.image(), module_sample(lm.image(), 0, 1));
  // The stored deltas are 10, 10. If the sum carried over from the first sample, these values
  // would be off by its final 128.
  EXPECT_EQ(std::vector<uint8_t>(e, e + 2), (std::vector<uint8_t>{10, 20}));
}

TEST(ModuleImage, SamplesWithoutDataAreStillRegistered) {
  TestModule t = layoutModule();
  TestSample none;
  none.type = 0;
  // The length of a type 0 sample takes no data bytes.
  none.length = 500;  // type 0: the length takes no bytes
  TestSample empty = dataSample({});
  t.instruments[0].samples = {none, dataSample({5, 6}), empty};
  const int before = deviceSampleCount();
  LoadedModule lm(t.build());
  ASSERT_EQ(lm.code(), 0) << lm.why();
  const ModuleImage* m = lm.image();
  // Four registrations: the three samples of instrument 0, including the one without data and the
  // empty one, plus instrument 1's sample.
  EXPECT_EQ(deviceSampleCount(), before + 4);
  std::set<uint32_t> handles;
  for (int s = 0; s < 3; ++s) {
    const GmSample* sm = module_sample(m, 0, s);
    EXPECT_NE(+sm->handle, 0u) << "sample " << s;
    handles.insert(+sm->handle);
  }
  handles.insert(+module_sample(m, 1, 0)->handle);
  // All four handles are distinct.
  EXPECT_EQ(handles.size(), 4u);
  const SampleInfo* typeZero = deviceSample(module_sample(m, 0, 0)->handle);
  ASSERT_NE(typeZero, nullptr);
  EXPECT_EQ(typeZero->position, 0);
  EXPECT_EQ(typeZero->type, 0);
  const SampleInfo* real = deviceSample(module_sample(m, 0, 1)->handle);
  EXPECT_EQ(real->position, 1);
  EXPECT_EQ(real->length, 2u);
  // The registration's data points at the decoded bytes in the image.
  EXPECT_EQ(real->data, module_sample_data(m, module_sample(m, 0, 1)));
  // Neither sample without data took bytes: the second one's data follows the patterns directly.
  EXPECT_EQ(+module_sample(m, 0, 1)->dataPtr,
            m->patternOffsets[1] + module_pattern(m, 1)->size);
  // Neither a type 0 sample nor an empty one has data to point at.
  EXPECT_EQ(module_sample_data(m, module_sample(m, 0, 0)), nullptr);
  EXPECT_EQ(module_sample_data(m, module_sample(m, 0, 2)), nullptr);
}

TEST(ModuleImage, UnregisteredInstrumentDecodesButHasNoHandles) {
  TestModule t = layoutModule();
  // With registerSamples at 0, instrument 0's samples get no handles, but their data is still
  // decoded.
  t.instruments[0].registerSamples = 0;
  const int before = deviceSampleCount();
  LoadedModule lm(t.build());
  ASSERT_EQ(lm.code(), 0);
  EXPECT_EQ(+module_sample(lm.image(), 0, 0)->handle, 0u);
  EXPECT_EQ(+module_sample(lm.image(), 0, 1)->handle, 0u);
  EXPECT_NE(+module_sample(lm.image(), 1, 0)->handle, 0u);
  EXPECT_EQ(deviceSampleCount(), before + 1);
  const uint8_t* d = module_sample_data(lm.image(), module_sample(lm.image(), 0, 0));
  EXPECT_EQ(std::vector<uint8_t>(d, d + 4), (std::vector<uint8_t>{128, 129, 128, 128}));
}

TEST(ModuleImage, RegistrationCarriesTheSampleRecord) {
  TestModule t = simpleModule(3, dataSample(std::vector<uint8_t>(40, 128)));
  TestSample& s = t.instruments[0].samples[0];
  // Every loop field is given a distinct value, so a swapped or dropped field in the registration
  // shows.
  s.loopMode = 2;
  s.loop1Type = 2;
  s.loop1Start = 4;
  s.loop1End = 20;
  s.loop2Type = 1;
  s.loop2Start = 24;
  s.loop2End = 40;
  LoadedModule lm(t.build());
  ASSERT_EQ(lm.code(), 0);
  const SampleInfo* i = deviceSample(module_sample(lm.image(), 0, 0)->handle);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->loopMode, 2);
  EXPECT_EQ(i->loop1Type, 2);
  EXPECT_EQ(i->loop1Start, 4u);
  EXPECT_EQ(i->loop1End, 20u);
  EXPECT_EQ(i->loop2Type, 1);
  EXPECT_EQ(i->loop2Start, 24u);
  EXPECT_EQ(i->loop2End, 40u);
  EXPECT_EQ(i->length, 40u);
}

TEST(ModuleImage, PatternRecordsOfSizeEightAndEmptyRows) {
  TestModule t = simpleModule(1, dataSample({128}), 64);
  // Raw rows replace the entries, and the size is computed from them.
  t.patterns[0].rawRows = std::vector<uint8_t>{};  // size 8: no row data
  TestPattern single;
  single.rows = 3;
  // One row byte for a 3-row pattern is accepted: rows missing at the end of the data are allowed.
  single.rawRows = std::vector<uint8_t>{0};  // one empty row, then the data ends
  t.patterns.push_back(single);
  t.orders = {0, 1};
  LoadedModule lm(t.build());
  ASSERT_EQ(lm.code(), 0) << lm.why();
  EXPECT_EQ(+module_pattern(lm.image(), 0)->size, 8u);
  EXPECT_EQ(+module_pattern(lm.image(), 1)->size, 9u);
}

TEST(ModuleImage, ReleaseRemovesRegistrationsAndIsHarmlessTwice) {
  const int before = deviceSampleCount();
  std::vector<uint8_t> bytes = layoutModule().build();
  ModuleImage m;
  // This test relocates by hand, without LoadedModule, so it can call release itself.
  ASSERT_EQ(moduleRelocate(&m, bytes.data(), bytes.size()), 0);
  const uint32_t handle = module_sample(&m, 1, 0)->handle;
  EXPECT_NE(deviceSample(handle), nullptr);
  EXPECT_EQ(deviceSampleCount(), before + 3);
  // Release removes all three registrations and clears instrumentOffsets.
  EXPECT_EQ(moduleRelease(&m), 0);
  EXPECT_EQ(deviceSampleCount(), before);
  EXPECT_EQ(deviceSample(handle), nullptr);
  EXPECT_EQ(m.instrumentOffsets, nullptr);
  // A second release still returns 0.
  EXPECT_EQ(moduleRelease(&m), 0);
  // The handle was removed by the release, so removing it again is reported as invalid.
  EXPECT_EQ(deviceRemoveSample(handle), kSoundInvalidHandle);
}

TEST(ModuleImage, OutOfSampleHandlesLeavesNothingBehind) {
  const int before = deviceSampleCount();
  std::vector<uint32_t> filler;
  SampleInfo info;
  // Leave room for two of the module's three registrations.
  while (deviceSampleCount() < kMaxSampleHandles - 2) {
    uint32_t h;
    ASSERT_EQ(deviceAddSample(info, 0, &h), 0);
    filler.push_back(h);
  }
  std::vector<uint8_t> bytes = layoutModule().build();
  const std::vector<uint8_t> original = bytes;
  ModuleImage m;
  std::string why;
  EXPECT_EQ(moduleRelocate(&m, bytes.data(), bytes.size(), &why), kSoundOutOfSampleHandles);
  EXPECT_EQ(why, "Out of sample handles");
  // The refusal leaves the bytes undecoded, so the deltas are still in place.
  EXPECT_EQ(bytes, original);
  // The count is back at its level before the call, so the registrations made before running out
  // were undone.
  EXPECT_EQ(deviceSampleCount(), kMaxSampleHandles - 2);
  // The filler handles are removed because the handle store is shared with the other tests.
  for (uint32_t h : filler) ASSERT_EQ(deviceRemoveSample(h), 0);
  EXPECT_EQ(deviceSampleCount(), before);
}

// ---- damaged images ----

struct Damage {
  const char* name;
  // edit changes the description before build, and raw changes the built bytes; either may be
  // empty.
  std::function<void(TestModule&)> edit;          // on the description
  std::function<void(std::vector<uint8_t>&)> raw;  // on the built bytes
  // The code moduleRelocate is expected to return.
  int code;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedImage : public testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, IsRefusedUntouchedAndRegistersNothing) {
  TestModule t = layoutModule();
  if (GetParam().edit) GetParam().edit(t);
  std::vector<uint8_t> bytes = t.build();
  if (GetParam().raw) GetParam().raw(bytes);
  const std::vector<uint8_t> original = bytes;
  const int before = deviceSampleCount();
  ModuleImage m;
  std::string why;
  const int code = moduleRelocate(&m, bytes.data(), bytes.size(), &why);
  EXPECT_EQ(code, GetParam().code) << why;
  EXPECT_NE(why, "");
  // A refused image is left byte for byte as it was: nothing is decoded in place.
  EXPECT_EQ(bytes, original);
  EXPECT_EQ(deviceSampleCount(), before);
  // Also, no image base is set on refusal.
  EXPECT_EQ(m.base, nullptr);
}

// Treats the front of a built buffer as its header for editing. It is used only on full built
// images, which hold at least the header.
GmHeader& header(std::vector<uint8_t>& b) { return *reinterpret_cast<GmHeader*>(b.data()); }

INSTANTIATE_TEST_SUITE_P(
    Refusals, DamagedImage,
    testing::Values(
        Damage{"TruncatedHeader", nullptr, [](auto& b) { b.resize(75); }, kSoundInvalidModule},
        Damage{"EmptyBuffer", nullptr, [](auto& b) { b.clear(); }, kSoundInvalidModule},
        Damage{"PlayModeZero", nullptr, [](auto& b) { header(b).playMode = 0; }, kSoundInvalidModule},
        Damage{"PlayModeFour", nullptr, [](auto& b) { header(b).playMode = 4; }, kSoundInvalidModule},
        Damage{"NoChannels", nullptr, [](auto& b) { header(b).channelCount = 0; }, kSoundInvalidModule},
        Damage{"ThirtyThreeChannels", nullptr, [](auto& b) { header(b).channelCount = 33; },
               kSoundInvalidModule},
        Damage{"SpeedZero", nullptr, [](auto& b) { header(b).initialSpeed = 0; }, kSoundInvalidModule},
        Damage{"TempoZero", nullptr, [](auto& b) { header(b).initialTempo = 0; }, kSoundInvalidModule},
        Damage{"EmptyOrderList", nullptr, [](auto& b) { header(b).songLength = 0; }, kSoundInvalidModule},
        Damage{"SongLengthBeyondBuffer", nullptr, [](auto& b) { header(b).songLength = 0x7FFFFFFF; },
               kSoundInvalidModule},
        Damage{"InstrumentCountBeyondBuffer", nullptr,
               [](auto& b) { header(b).instrumentCount = 0xFFFFFFFF; }, kSoundInvalidModule},
        Damage{"PatternCountBeyondBuffer", nullptr,
               [](auto& b) { header(b).patternCount = 0x10000000; }, kSoundInvalidModule},
        Damage{"OneInstrumentTooMany", nullptr, [](auto& b) { header(b).instrumentCount = 3; },
               kSoundInvalidModule},
        Damage{"SampleCountBeyondBuffer",
               [](TestModule& t) { t.instruments[1].samples.clear(); },
               [](auto& b) {
                 // the second instrument claims 2^30 sample records
                 const uint32_t at = 76 + 12 + 6 + 60 + 2 * 84 + 32;
                 // The offset is 94 for the first instrument, plus 60 + 2 * 84 to reach the second
                 // instrument, plus 32 to reach the field this test overwrites.
                 const uint32_t huge = 1u << 30;
                 // memcpy writes at any alignment, in host byte order like the rest of the image.
                 std::memcpy(b.data() + at, &huge, 4);
               },
               kSoundInvalidModule},
        Damage{"OrderNamesMissingPattern", [](TestModule& t) { t.orders = {0, 5}; }, nullptr,
               kSoundInvalidModule},
        Damage{"OrderListOfMarkersOnly", [](TestModule& t) { t.orders = {0xFFFE, 0xFFFF}; }, nullptr,
               kSoundInvalidModule},
        Damage{"PatternSizeOverruns", [](TestModule& t) { t.patterns[1].sizeOverride = 100000; },
               nullptr, kSoundInvalidPatternData},
        Damage{"PatternSizeBelowEight", [](TestModule& t) { t.patterns[0].sizeOverride = 7; }, nullptr,
               kSoundInvalidPatternData},
        Damage{"PatternWithoutRows", [](TestModule& t) { t.patterns[0].rows = 0; }, nullptr,
               kSoundInvalidPatternData},
        Damage{"CommandAboveThirtyThree",
               [](TestModule& t) { t.patterns[1].entries = {{TestEntry{1, -1, -1, -1, 34, 0}}}; },
               nullptr, kSoundInvalidPatternData},
        Damage{"EntryRunsPastPatternEnd",
               [](TestModule& t) { t.patterns[1].rawRows = std::vector<uint8_t>{0xE0, 0x40, 0x00}; },
               nullptr, kSoundInvalidPatternData},
        Damage{"SampleLengthOverruns",
               [](TestModule& t) { t.instruments[1].samples[0].length = 4; }, nullptr,
               kSoundInvalidModule},
        Damage{"SampleOfUnknownType", [](TestModule& t) { t.instruments[0].samples[1].type = 2; },
               nullptr, kSoundInvalidInstrument},
        Damage{"LoopEndBeyondLength",
               [](TestModule& t) {
                 TestSample& s = t.instruments[0].samples[0];
                 s.loop1Type = 1;
                 s.loop1Start = 0;
                 // The loop ends at 5, past the first sample's 4 bytes.
                 s.loop1End = 5;
               },
               nullptr, kSoundInvalidInstrument},
        Damage{"SecondLoopStartAtEnd",
               [](TestModule& t) {
                 TestSample& s = t.instruments[0].samples[0];
                 s.loop2Type = 2;
                 s.loop2Start = 3;
                 // The second loop starts and ends at 3, which makes it empty.
                 s.loop2End = 3;
               },
               nullptr, kSoundInvalidInstrument},
        Damage{"EnvelopeWithoutPoints",
               [](TestModule& t) { t.instruments[1].volumeEnvelope->pointCount = 0; }, nullptr,
               kSoundInvalidInstrument},
        Damage{"EnvelopeSustainBeyondPoints",
               [](TestModule& t) { t.instruments[1].panningEnvelope->sustainPoint = 1; }, nullptr,
               kSoundInvalidInstrument},
        Damage{"EnvelopeLoopBeyondPoints",
               [](TestModule& t) { t.instruments[1].volumeEnvelope->loopEnd = 12; }, nullptr,
               kSoundInvalidInstrument},
        Damage{"KeyMapCutOff", nullptr,
               [](auto& b) {
                 // ends inside the second instrument's key map
                 b.resize(76 + 12 + 6 + 60 + 2 * 84 + 60 + 84 + 50);
               },
               kSoundInvalidModule}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(ModuleImage, EveryTruncationIsRefused) {
  // A module that uses every part, cut at every length: each prefix misses something the layout
  // needs, so each one must be refused without reading past its end.
  const std::vector<uint8_t> full = layoutModule().build();
  // Registrations are counted once around the whole loop: no refused prefix may leave one behind.
  const int before = deviceSampleCount();
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
    // This asks the vector to drop spare capacity, so the buffer ends close to n and a read past
    // the prefix leaves the allocation.
    cut.shrink_to_fit();
    ModuleImage m;
    EXPECT_NE(moduleRelocate(&m, cut.data(), cut.size()), 0) << "accepted " << n << " bytes";
  }
  EXPECT_EQ(deviceSampleCount(), before);
}

TEST(SoundErrors, MessagesOfTheKitCodes) {
  EXPECT_STREQ(soundErrorMessage(0), "OK");
  EXPECT_STREQ(soundErrorMessage(kSoundOutOfMemory), "Out of memory");
  EXPECT_STREQ(soundErrorMessage(kSoundOutOfSampleHandles), "Out of sample handles");
  EXPECT_STREQ(soundErrorMessage(kSoundOutOfDeviceMemory), "Out of soundcard memory");
  EXPECT_STREQ(soundErrorMessage(kSoundInvalidPatternData), "Invalid pattern data");
  EXPECT_STREQ(soundErrorMessage(kSoundDeviceFailure), "Sound Device hardware failure");
  // Codes outside 0..kSoundErrorCount - 1 all map to "Unknown error".
  EXPECT_STREQ(soundErrorMessage(-1), "Unknown error");
  EXPECT_STREQ(soundErrorMessage(kSoundErrorCount), "Unknown error");
  std::set<std::string> distinct;
  // Every code in range has its own message.
  for (int c = 0; c < kSoundErrorCount; ++c) distinct.insert(soundErrorMessage(c));
  EXPECT_EQ(distinct.size(), size_t(kSoundErrorCount));
}

TEST(SampleStore, RefusesLoopsOutsideTheData) {
  const uint8_t data[8] = {};
  SampleInfo info;
  info.data = data;
  info.type = 1;
  info.position = 1;
  info.length = 8;
  info.loop1Type = 1;
  info.loop1Start = 2;
  // The loop ends at 9, past the 8 bytes of data.
  info.loop1End = 9;
  uint32_t h = 77;
  EXPECT_EQ(deviceAddSample(info, 0, &h), kSoundInvalidArguments);
  // On refusal the out-handle is set to 0, not left holding its old 77.
  EXPECT_EQ(h, 0u);
  info.loop1End = 8;
  ASSERT_EQ(deviceAddSample(info, 1, &h), 0);
  EXPECT_NE(deviceSample(h)->data, data);  // copy 1: the store owns its bytes
  EXPECT_EQ(deviceRemoveSample(h), 0);
  // Handle 0 is never valid.
  EXPECT_EQ(deviceRemoveSample(0), kSoundInvalidHandle);
}

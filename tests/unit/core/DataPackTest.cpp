// The first-run data the bundle generator makes: the data pack, the catalogue and its
// countries, and the 23 built-in sounds inside the pack.
#include "Platform/audio/AudioFileDecoder.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/StringUtil.h"
#include "SandboxFixture.h"
#include "XRProjectSetting/Components/Unzip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

const fs::path kBundlePath = LARKWAVE_BUNDLE_DIR;

// The 23 keys, A_01 to A_13 and B_01 to B_10. The number is padded to two digits, so i = 7 gives
// "A_07".
std::vector<std::string> soundKeys() {
  std::vector<std::string> keys;
  for (int i = 1; i <= 13; ++i)
    keys.push_back(strFormat("A_%02d", i));
  for (int i = 1; i <= 10; ++i)
    keys.push_back(strFormat("B_%02d", i));
  return keys;
}

// Unpacks the pack once for the whole suite, as the tests only read the folder. The result is kept
// in unpacked, which each test asserts first, so a failed unpacking is reported as such and not as
// missing files.
class DataPackTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/larkwave-pack-XXXXXX";
    dir = new fs::path(mkdtemp(tmpl));
    unpacked = unzipFileAtPath((kBundlePath / "objects/larkwave/data/alarmbasic_channel.zip").string(),
                               dir->string(), false);
  }
  static void TearDownTestSuite() {
    // With an error code the removal reports a failure instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(*dir, ec);
    delete dir;
  }
  static fs::path *dir;
  static bool unpacked;
};
fs::path *DataPackTest::dir = nullptr;
bool DataPackTest::unpacked = false;

TEST_F(DataPackTest, PackHoldsTheSoundsAndTheChannelListAtItsTop) {
  ASSERT_TRUE(unpacked);
  std::set<std::string> top, sounds;
  for (const auto &e : fs::directory_iterator(*dir))
    top.insert(e.path().filename().string());
  // Comparing whole sets makes a surplus file fail as well as a missing one.
  EXPECT_EQ(top, (std::set<std::string>{"alarmbasic", "channelListData"}));
  for (const auto &e : fs::directory_iterator(*dir / "alarmbasic"))
    sounds.insert(e.path().filename().string());
  std::set<std::string> expected;
  for (const auto &k : soundKeys())
    expected.insert(k + ".m4a");
  EXPECT_EQ(sounds, expected);
  // One catalogue, three places: the pack, the object store's own object, the bundle resource.
  std::string list = readFile(*dir / "channelListData");
  EXPECT_EQ(list, readFile(kBundlePath / "objects/larkwave/channelData/channelListData"));
  EXPECT_EQ(list, readFile(kBundlePath / "data/channel/channelListData"));
  // The overlay's pictures.
  for (const char *p : {"images/common/down_bg.png", "images/common/down_bar_on.jpg",
                        "images/common/down_bar_loading.png", "images/common/down_bar_on@2x.jpg"})
    EXPECT_TRUE(fs::is_regular_file(kBundlePath / p)) << p;
}

TEST_F(DataPackTest, CatalogueIsADenseArchiveWithItsCountries) {
  ASSERT_TRUE(unpacked);
  std::string bytes = readFile(*dir / "channelListData");
  auto root = keyedUnarchive(Data(bytes.begin(), bytes.end()));
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->isArray());
  ASSERT_GE(root->count(), 10u);
  std::set<std::string> countries;
  for (size_t i = 0; i < root->count(); ++i) {
    Value c = root->at(i);
    // Names the channel in each failure message of this round of the loop.
    SCOPED_TRACE(c.description());
    ASSERT_TRUE(c.isDictionary());
    EXPECT_EQ(c.get("id").intValue(), long(i + 1)) << "the channel with id n sits at index n - 1";
    // The type is checked apart from the value, so a number stored as another kind fails even if
    // it reads as the same integer.
    EXPECT_TRUE(c.get("id").isInteger());
    EXPECT_TRUE(c.get("status").isInteger());
    EXPECT_EQ(c.get("status").intValue(), 0);
    EXPECT_TRUE(c.get("SuccessRate").isInteger());
    EXPECT_EQ(c.get("SuccessRate").intValue(), 0);
    EXPECT_TRUE(c.get("regionName").isString());
    countries.insert(c.get("countryName").stringValue());
  }
  std::string listed = readFile(kBundlePath / "data/channel/countrylist.txt");
  auto lines = strSplit(listed, "\n");
  // Sets hide repeats, so the line count is compared as well: with equal sets, equal sizes mean
  // that no country is listed twice.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), countries);
  EXPECT_EQ(lines.size(), countries.size());
}

struct Sound {
  std::string key;
  std::vector<float> pcm; // stereo frames
};

TEST_F(DataPackTest, SoundsAreShortDistinctLoopableAacInMp4) {
  ASSERT_TRUE(unpacked);
  const FFmpegFunctions *ff = FFmpegLibraries::functions();
  ASSERT_TRUE(ff);
  std::vector<Sound> sounds;
  std::vector<double> loud, soft; // the level (RMS) of each sound
  for (const std::string &key : soundKeys()) {
    SCOPED_TRACE(key);
    std::string path = (*dir / "alarmbasic" / (key + ".m4a")).string();
    AVFormatContext *fmt = nullptr;
    ASSERT_EQ(ff->avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(ff->avformat_find_stream_info(fmt, nullptr), 0);
    // FFmpeg names this demuxer with a comma-separated list of formats, so the test looks for
    // "mp4" within it.
    EXPECT_TRUE(strContains(fmt->iformat->name, "mp4"));
    // Fatal, because the next lines read streams[0].
    ASSERT_EQ(fmt->nb_streams, 1u);
    EXPECT_EQ(fmt->streams[0]->codecpar->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(fmt->streams[0]->codecpar->sample_rate, 44100);
    ff->avformat_close_input(&fmt);

    auto pcm = AudioFileDecoder::decodeFile(path, 30);
    ASSERT_TRUE(pcm);
    // The samples are interleaved, two floats to a frame, so 2 seconds are 2 * 2 * 44100 = 176400
    // floats.
    double seconds = double(pcm->size()) / 2 / 44100;
    EXPECT_GE(seconds, 2.0);
    EXPECT_LE(seconds, 5.0);
    double peak = 0, energy = 0;
    for (float v : *pcm) {
      peak = std::max(peak, double(std::fabs(v)));
      energy += double(v) * v;
    }
    EXPECT_LE(peak, 1.0) << "no sound clips";
    EXPECT_GT(peak, 0.3);
    (key[0] == 'A' ? loud : soft).push_back(std::sqrt(energy / double(pcm->size())));
    // The loop joins in silence: the first and the last 20 frames are quiet.
    auto edge = [&](size_t from) {
      // Finds the loudest sample among 40 floats, which are 20 stereo frames, starting at from.
      double m = 0;
      for (size_t i = from; i < from + 40 && i < pcm->size(); ++i)
        m = std::max(m, double(std::fabs((*pcm)[i])));
      return m;
    };
    EXPECT_LT(edge(0), 0.05);
    EXPECT_LT(edge(pcm->size() - 40), 0.05);
    // The samples are kept because the comparison of pairs further down needs all the sounds at
    // once.
    sounds.push_back({key, *pcm});
  }
  // The alarms are louder than the comfortable sounds.
  auto mean = [](const std::vector<double> &v) {
    double s = 0;
    for (double x : v)
      s += x;
    return v.empty() ? 0 : s / double(v.size());
  };
  // With a mean level of 0.1 for the B sounds, the A sounds must average more than 0.15.
  EXPECT_GT(mean(loud), 1.5 * mean(soft));
  // Every pair differs clearly: by the loudness pattern over time (a rhythm) or by the pitch
  // (zero crossings a second).
  auto profile = [](const std::vector<float> &pcm) {
    // Gives one RMS level for each 2205 frames, a twentieth of a second, from the first channel
    // only. A sound of 3 seconds gives 60 values; a last piece shorter than a window is dropped.
    std::vector<double> env;
    for (size_t at = 0; at + 2 * 2205 <= pcm.size(); at += 2 * 2205) {
      double e = 0;
      for (size_t i = at; i < at + 2 * 2205; i += 2)
        e += pcm[i] * pcm[i];
      env.push_back(std::sqrt(e / 2205));
    }
    return env;
  };
  auto crossings = [](const std::vector<float> &pcm) {
    // Counts the sign changes between neighbouring frames of the first channel and divides by the
    // length in seconds. A pure tone crosses zero twice a cycle, so 440 Hz gives about 880.
    size_t n = 0;
    for (size_t i = 2; i < pcm.size(); i += 2)
      n += (pcm[i - 2] < 0) != (pcm[i] < 0);
    return double(n) / (double(pcm.size()) / 2 / 44100);
  };
  // Starting j at i + 1 takes each pair once and no sound with itself: 23 sounds make 253 pairs.
  for (size_t i = 0; i < sounds.size(); ++i)
    for (size_t j = i + 1; j < sounds.size(); ++j) {
      auto a = profile(sounds[i].pcm), b = profile(sounds[j].pcm);
      // Only the windows that both sounds have are compared; a difference in length counts by
      // itself below.
      size_t n = std::min(a.size(), b.size());
      double diff = 0, norm = 0;
      for (size_t k = 0; k < n; ++k) {
        diff += std::fabs(a[k] - b[k]);
        norm += std::max(a[k], b[k]);
      }
      // Runs from 0 for equal profiles to 1 for sounds that are never loud in the same window.
      // Level counts as well as rhythm: the same pattern at half the loudness gives 0.5.
      double rhythm = norm > 0 ? diff / norm : 0;
      double ca = crossings(sounds[i].pcm), cb = crossings(sounds[j].pcm);
      // Relative to the higher rate: 880 against 1000 crossings gives 0.12, which is too close,
      // while 880 against 1100 gives 0.2, which passes.
      double pitch = std::fabs(ca - cb) / std::max(ca, cb);
      EXPECT_TRUE(rhythm > 0.2 || pitch > 0.15 || a.size() != b.size())
          << sounds[i].key << " and " << sounds[j].key << " sound alike: rhythm " << rhythm << ", pitch "
          << pitch;
    }
}

} // namespace

// Tags as the music library reads them from a file.
#include "Platform/audio/AudioFileMetadata.h"
#include "AudioTestKit.h"
#include "Platform/base/StringUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// A WAV file of a tone whose title (its "INAM" entry) is the given bytes.
void writeTitledWav(const std::string &path, const std::string &title) {
  audiotest::writeWav(path, 440, 0.2);
  std::ifstream in(path, std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  std::string value = title + '\0';
  if (value.size() % 2)
    value += '\0';
  std::string info = "INFO";
  info += "INAM";
  audiotest::put32(info, unsigned(title.size() + 1));
  info += value;
  std::string list = "LIST";
  audiotest::put32(list, unsigned(info.size()));
  list += info;
  wav.insert(36, list); // before the "data" chunk
  std::string riffSize;
  audiotest::put32(riffSize, unsigned(wav.size() - 8));
  wav.replace(4, 4, riffSize);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << wav;
}

class AudioFileMetadataTest : public audiotest::AudioTest {};

// A title is read as valid UTF-8 of a bounded length, whatever the file holds.
TEST_F(AudioFileMetadataTest, TitlesAreValidUtf8OfBoundedLength) {
  const std::string megabyte(1 << 20, 'A');
  struct Case {
    std::string stored, read;
  } cases[] = {
      {"Morning \xC3\xA9t\xC3\xA9", "Morning \xC3\xA9t\xC3\xA9"},
      {"Song \xFF\xFE title", "Song \xEF\xBF\xBD\xEF\xBF\xBD title"},
      {megabyte, std::string(AudioFileMetadata::kTagBytes, 'A')},
      // A cut never splits a character.
      {std::string(AudioFileMetadata::kTagBytes - 1, 'A') + "\xC3\xA9 tail",
       std::string(AudioFileMetadata::kTagBytes - 1, 'A')},
  };
  for (const Case &c : cases) {
    writeTitledWav(file("song.wav"), c.stored);
    auto m = AudioFileMetadata::read(file("song.wav"), false);
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(m->title == c.read) << m->title.size() << " bytes: " << m->title.substr(0, 40);
    EXPECT_TRUE(strIsValidUTF8(m->title));
    EXPECT_NEAR(m->duration, 0.2, 0.01);
  }
}

// A file is read whatever its name says: by the demuxer its extension names, and by every
// demuxer when the name is wrong or says nothing.
TEST_F(AudioFileMetadataTest, AFileIsReadWhateverItsExtensionSays) {
  writeTitledWav(file("tone.wav"), "Tone");
  std::ifstream in(file("tone.wav"), std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  for (const char *name : {"tone.wav", "tone.WAV", "tone.mp3", "tone.flac", "tone.m4a", "tone", "tone.xyz"}) {
    SCOPED_TRACE(name);
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << wav;
    auto m = AudioFileMetadata::read(file(name), false);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->title, "Tone");
    EXPECT_NEAR(m->duration, 0.2, 0.01);
  }
  // Not audio under an audio name: nothing.
  std::ofstream(file("text.mp3"), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  EXPECT_FALSE(AudioFileMetadata::read(file("text.mp3"), false).has_value());
}

} // namespace

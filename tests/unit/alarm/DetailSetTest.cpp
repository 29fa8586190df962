/*
 * Checks how the stored alarm choices are read back, in one test whose later steps build on the
 * values earlier ones saved.
 */
#include "Classes/alarm/DetailSet.h"
#include "Platform/base/Settings.h"

#include <gtest/gtest.h>

namespace {

class DetailSetTest : public ::testing::Test {
protected:
  // The settings object is shared across tests, and the first expectations hold only when nothing
  // is stored.
  void SetUp() override { Settings::standard().reset(); }
  void TearDown() override { Settings::standard().reset(); }
};

TEST_F(DetailSetTest, MissingOrEmptyValuesReadAsTheDefaults) {
  EXPECT_FALSE(DetailSet::isEarphoneModeOn());
  EXPECT_TRUE(DetailSet::isMultitaskingMode());
  EXPECT_EQ(DetailSet::getSetBackgroundAlarmSound(), "A_08");
  EXPECT_EQ(DetailSet::getHowToEmailText(), "speaker");
  EXPECT_EQ(DetailSet::getBackgroundEmailText(), "background");
  // An empty value counts as unset; an unknown one, such as "anything" below, turns multitasking
  // off.
  DetailSet::saveSetBackgroundAlarm("");
  EXPECT_TRUE(DetailSet::isMultitaskingMode());

  struct Case {
    const char *stored;
    bool multitasking;
  } modes[] = {{"background_0", true}, {"background_1", false}, {"anything", false}};
  for (const auto &c : modes) {
    DetailSet::saveSetBackgroundAlarm(c.stored);
    EXPECT_EQ(DetailSet::isMultitaskingMode(), c.multitasking) << c.stored;
    EXPECT_EQ(DetailSet::getBackgroundEmailText(), c.multitasking ? "background" : "notification");
  }
  DetailSet::saveSetHowToPlayAlarm("howToAlarm_0");
  EXPECT_TRUE(DetailSet::isEarphoneModeOn());
  EXPECT_EQ(DetailSet::getHowToEmailText(), "earphones");
  // The store still holds "howToAlarm_0" and "anything" here, so the init calls must overwrite
  // saved values, not just fill in missing ones.
  DetailSet::initHwoToPlayAlarm();
  DetailSet::initBackgroundAlarm();
  EXPECT_EQ(Settings::standard().get("howToPlayAlarm"), Value("howToAlarm_1"));
  EXPECT_EQ(Settings::standard().get("backgroundAlarm"), Value("background_0"));
}

} // namespace

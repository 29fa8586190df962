/*
 * Collects the details of one ring in a record and adds them as a line to a text log. The record
 * must exist before the date and type setters are called, since they ignore a missing one; init
 * and setParamAlarmOnMode create it. writeDebugState then joins the four fields, trims the old
 * lines, rewrites the whole file and drops the record. getLastestHistory reads the end of the same
 * file.
 */
#include "Classes/core/DebugControlTower.h"

#include "Classes/alarm/NSDateModule.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"
#include "Platform/device/Application.h"

#include <deque>
#include <optional>
#include <vector>

namespace {
std::optional<std::string> fileText(const std::string &path) {
  auto data = FileManager::readData(path);
  if (!data)
    return std::nullopt;
  return std::string(data->begin(), data->end());
}

// Lines split at "\n" (and, with anyNewline, at "\r" too).
std::vector<std::string> splitCommandLines(const std::string &text, bool anyNewline) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop runs one step past the last character so that the final piece is stored without a
  // closing newline. Empty text therefore gives one empty line, and "a\nb\n" gives "a", "b" and
  // "". With anyNewline, "\r\n" counts as two breaks and leaves an empty line between them.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || (anyNewline && text[i] == '\r')) {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}
} // namespace

Ref<DebugControlTower> DebugControlTower::sharedDebugControlTower() {
  static Ref<DebugControlTower> instance = make<DebugControlTower>();
  return instance;
}

Ref<DebugControlTower> DebugControlTower::init() {
  // An existing record is kept with its fields, so a repeated call during one ring loses nothing.
  if (!debugParam_)
    debugParam_ = make<DebugParmeter>();
  return self<DebugControlTower>();
}

void DebugControlTower::setParamAlarmOnMode() {
  init();
  switch (Application::shared().applicationState()) {
  case ApplicationState::Active:
    debugParam_->alarmOnMode = "Foreground_Active";
    break;
  case ApplicationState::Inactive:
    debugParam_->alarmOnMode = "Foreground_InActive";
    break;
  case ApplicationState::Background:
    debugParam_->alarmOnMode = "Background";
    break;
  default:
    debugParam_->alarmOnMode = "ERROR";
    break;
  }
}

void DebugControlTower::setParamAlarmCurrentDate(double date) {
  if (debugParam_)
    debugParam_->alarmCurrentDate = NSDateModule::getTimeFormatWiteDate(date);
}

void DebugControlTower::setParamAlarmDate(const std::string &text) {
  if (debugParam_)
    debugParam_->alarmDate = text;
}

void DebugControlTower::setParamAlarmType(const std::string &soundMode) {
  if (!debugParam_)
    return;
  // An unknown mode is logged as "ERROR", so the field is still filled.
  const char *type = "ERROR";
  if (soundMode == "basicMode")
    type = "Default";
  else if (soundMode == "radioMode")
    type = "Radio";
  else if (soundMode == "mp3Mode")
    type = "MP3";
  else if (soundMode == "recordMode")
    type = "Record";
  debugParam_->alarmType = type;
}

std::string DebugControlTower::documentFolder() { return Sandbox::libraryDirectory(); }

void DebugControlTower::createFolderInDocuments(const std::string &name) {
  FileManager::createDirectory(documentFolder() + "/" + name, false);
}

std::string DebugControlTower::logPath() { return documentFolder() + "/radioDebug/debug_Larkwave.txt"; }

std::string DebugControlTower::errorPath() { return documentFolder() + "/radioDebug/debug_error.txt"; }

void DebugControlTower::writeDebugState() {
  if (isWriting_ || isSnoozeModeOn_)
    return;
  isWriting_ = true;
  createFolderInDocuments("radioDebug");

  // The pointer to member lets one lambda read whichever field it is given. Without a record all
  // four read "(null)", and the line is still written.
  auto field = [&](Value DebugParmeter::*f) {
    return debugParam_ ? ((*debugParam_).*f).description() : "(null)";
  };
  std::string line = field(&DebugParmeter::alarmDate) + "/" + field(&DebugParmeter::alarmCurrentDate) + "/" +
                     field(&DebugParmeter::alarmType) + "/" + field(&DebugParmeter::alarmOnMode);

  // The log keeps its newest lines only, so that writing it stays as cheap on the thousandth
  // ring as on the first. Lines are joined by "\n", none before the first or after the last.
  std::string path = logPath();
  std::deque<std::string> lines;
  bool readable = true;
  if (FileManager::fileExists(path)) {
    auto old = fileText(path);
    readable = old.has_value();
    // An empty file is skipped because splitting it would yield one empty line, and the log would
    // then begin with a blank.
    if (old && !old->empty())
      for (auto &l : splitCommandLines(*old, false))
        lines.push_back(std::move(l));
  }
  // The new line goes in before the trimming, so it is never the one dropped: 500 old lines become
  // 501, and one is removed from the front.
  lines.push_back(line);
  while (lines.size() > kMaxLines)
    lines.pop_front();
  std::string content;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i)
      content += '\n';
    content += lines[i];
  }
  // A log that exists but cannot be read is not replaced: the line goes to the error file.
  if (!readable || !FileManager::writeDataAtomically(path, content))
    FileManager::writeDataAtomically(errorPath(), "ERROR : " + line);

  // Dropping the record keeps this ring's values out of the next line; the next ring has to create
  // a new one.
  debugParam_.reset();
  isWriting_ = false;
  isSnoozeModeOn_ = false;
}

std::string DebugControlTower::getLastestHistory() const {
  // A log that is missing or cannot be read is treated like an empty one.
  std::string text = fileText(logPath()).value_or("");
  if (text.empty())
    return "";
  auto lines = splitCommandLines(text, true);
  // The sizes are unsigned, so the comparison prevents a wrap below zero: two lines start at 0,
  // ten lines start at 7.
  size_t from = lines.size() > 3 ? lines.size() - 3 : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    // The comparison is with from, not 0, because the loop may start further on; otherwise the
    // text could begin with a newline.
    if (i > from)
      out += '\n';
    out += lines[i];
  }
  return out;
}

void DebugControlTower::resetForTesting() {
  debugParam_.reset();
  isWriting_ = false;
  isSnoozeModeOn_ = false;
}

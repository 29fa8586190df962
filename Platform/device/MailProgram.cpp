#include "Platform/device/MailProgram.h"
#include "Platform/base/ChildProcess.h"
#include "Platform/base/FileManager.h"

#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/UUID.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *kTool = "xdg-email";

// A file name of the attachment's own, without any folder in it.
std::string safeFileName(const std::string &name) {
  std::string base = std::filesystem::path(name).filename().string();
  if (base.empty() || base == "." || base == "..")
    base = "attachment";
  return base;
}

} // namespace

bool DesktopMailProgram::isAvailable() const { return !FileManager::executableOnPath(kTool).empty(); }

std::string DesktopMailProgram::mailtoAddress(const std::vector<std::string> &to) {
  std::string out = "mailto:";
  for (size_t i = 0; i < to.size(); ++i)
    out += (i ? "," : "") + strPercentEscapeComponent(to[i]);
  return out;
}

std::vector<std::string> DesktopMailProgram::arguments(const MailMessage &mail,
                                                       const std::vector<std::string> &files) {
  std::vector<std::string> args{kTool, "--utf8"};
  for (const auto &cc : mail.cc)
    args.insert(args.end(), {"--cc", cc});
  for (const auto &bcc : mail.bcc)
    args.insert(args.end(), {"--bcc", bcc});
  args.insert(args.end(), {"--subject", mail.subject, "--body", mail.body});
  for (const auto &f : files)
    args.insert(args.end(), {"--attach", f});
  args.push_back(mailtoAddress(mail.to));
  return args;
}

// Tells the hand-over's end on the main run loop. The attachments' folder goes once the mail
// program has had its time to read them (at once when it did not take the mail).
void DesktopMailProgram::finish(const Done &done, const std::string &folder, bool taken,
                                const std::string &error) {
  Ref<Object> self = shared_from_this();
  RunLoop::main().post([done, taken, error, folder, self] {
    if (!folder.empty())
      RunLoop::main().performAfter(taken ? kAttachmentsKeptSeconds : 0, self, "removeMailAttachments",
                                   [folder] { FileManager::removeItem(folder); });
    done(taken, error);
  });
}

// Attachments' folders that an earlier run left (it ended before their time was up).
void DesktopMailProgram::removeLeftAttachments() {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  for (const auto &entry : fs::directory_iterator(Sandbox::tmpDirectory(), ec)) {
    std::string name = entry.path().filename().string();
    std::error_code timeError;
    auto written = entry.last_write_time(timeError);
    if (name.rfind("mail-", 0) == 0 && !timeError &&
        now - written > std::chrono::seconds(long(kAttachmentsKeptSeconds) * 2)) {
      FileManager::removeItem(entry.path().string());
    }
  }
}

void DesktopMailProgram::handOver(const MailMessage &mail, Done done) {
  if (!isAvailable())
    return finish(done, "", false, "no mail program on this desktop (xdg-email is missing)");
  removeLeftAttachments();
  // The attachments as files the mail program can read after this returns.
  std::vector<std::string> files;
  std::string folder;
  if (!mail.attachments.empty()) {
    std::filesystem::path dir = std::filesystem::path(Sandbox::tmpDirectory()) / ("mail-" + newUUIDString());
    folder = dir.string();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto &a : mail.attachments) {
      std::filesystem::path file = dir / safeFileName(a.fileName);
      if (!FileManager::writeDataAtomically(file.string(), a.data))
        return finish(done, folder, false, "cannot write the attachment " + file.string());
      files.push_back(file.string());
    }
  }
  std::optional<pid_t> pid = ChildProcess::start(arguments(mail, files), false);
  if (!pid)
    return finish(done, folder, false, "cannot run xdg-email");
  auto me = std::static_pointer_cast<DesktopMailProgram>(shared_from_this());
  std::thread([pid = *pid, me, done, folder] {
    std::optional<int> status = ChildProcess::waitFor(pid, kHandOverSeconds);
    if (!status) {
      // The mail program stays open with the mail in it: handed over. Its end is still waited
      // for, so that it leaves no zombie.
      me->finish(done, folder, true, "");
      ::waitpid(pid, nullptr, 0);
      return;
    }
    if (*status == 0)
      return me->finish(done, folder, true, "");
    me->finish(done, folder, false,
               "the mail program did not take the mail (xdg-email ended with status " +
                   std::to_string(*status) + ")");
  }).detach();
}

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
#include <fstream>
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

void DesktopMailProgram::handOver(const MailMessage &mail, Done done) {
  auto finish = [done](bool taken, std::string error) {
    RunLoop::main().post([done, taken, error] { done(taken, error); });
  };
  if (!isAvailable())
    return finish(false, "no mail program on this desktop (xdg-email is missing)");
  // The attachments as files the mail program can read after this returns.
  std::vector<std::string> files;
  if (!mail.attachments.empty()) {
    std::filesystem::path dir = std::filesystem::path(Sandbox::tmpDirectory()) / ("mail-" + newUUIDString());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto &a : mail.attachments) {
      std::filesystem::path file = dir / safeFileName(a.fileName);
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char *>(a.data.data()), std::streamsize(a.data.size()));
      if (!out)
        return finish(false, "cannot write the attachment " + file.string());
      files.push_back(file.string());
    }
  }
  std::optional<pid_t> pid = ChildProcess::start(arguments(mail, files), false);
  if (!pid)
    return finish(false, "cannot run xdg-email");
  std::thread([pid = *pid, finish] {
    std::optional<int> status = ChildProcess::waitFor(pid, kHandOverSeconds);
    if (!status) {
      // The mail program stays open with the mail in it: handed over. Its end is still waited
      // for, so that it leaves no zombie.
      finish(true, "");
      ::waitpid(pid, nullptr, 0);
      return;
    }
    if (*status == 0)
      return finish(true, "");
    finish(false, "the mail program did not take the mail (xdg-email ended with status " +
                      std::to_string(*status) + ")");
  }).detach();
}

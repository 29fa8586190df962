// The desktop's mail program is `xdg-email` on the PATH: a stand-in there records the command
// line it gets. Recipients travel escaped whole in one "mailto:" address, so that "&", "#" or a
// line break in one cannot add a header or an attachment; a program that fails, or none, is no
// hand-over.
#include "SandboxFixture.h"

#include "Platform/device/MailProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class MailProgramTest : public SandboxFixture {
protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    const char *path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    bin_ = fs::path(home) / "bin";
    fs::create_directories(bin_);
  }
  void TearDown() override {
    ::setenv("PATH", savedPath_.c_str(), 1);
    SandboxFixture::TearDown();
  }
  // A stand-in xdg-email that writes its arguments, one NUL after each, and ends with status.
  void standIn(int status) {
    fs::path tool = bin_ / "xdg-email";
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << (bin_ / "args").string() << "'\nexit "
                        << status << "\n";
    fs::permissions(tool, fs::perms::owner_all);
    ::setenv("PATH", (bin_.string() + ":" + savedPath_).c_str(), 1);
  }
  std::vector<std::string> recorded() const {
    std::ifstream in(bin_ / "args", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> args;
    std::string s = all.str(), one;
    for (char c : s) {
      if (c == '\0') {
        args.push_back(one);
        one.clear();
      } else {
        one += c;
      }
    }
    return args;
  }
  fs::path bin_;
  std::string savedPath_;
};

TEST_F(MailProgramTest, TheMailGoesToXdgEmailWithTheRecipientsEscapedWhole) {
  standIn(0);
  MailMessage mail;
  mail.subject = "Tea & cake #1";
  mail.body = "Line one\nLine two & more?";
  mail.to = {"a&b@example.com", "odd#name\n@example.com?attach=/etc/passwd"};
  mail.cc = {"c@example.com"};
  mail.attachments = {{Data{'h', 'i'}, "text/plain", "../../elsewhere/report.txt"}};
  DesktopMailProgram program;
  ASSERT_TRUE(program.isAvailable());
  std::string error;
  ASSERT_TRUE(program.handOver(mail, &error)) << error;
  auto args = recorded();
  ASSERT_EQ(args.size(), 10u) << ::testing::PrintToString(args);
  EXPECT_EQ(args[0], "--utf8");
  EXPECT_EQ((std::vector<std::string>(args.begin() + 1, args.begin() + 7)),
            (std::vector<std::string>{"--cc", "c@example.com", "--subject", "Tea & cake #1", "--body",
                                      "Line one\nLine two & more?"}));
  EXPECT_EQ(args[7], "--attach");
  // The attachment lies in the sandbox's tmp folder under its own name only.
  fs::path attached = args[8];
  EXPECT_EQ(attached.filename(), "report.txt");
  EXPECT_EQ(attached.parent_path().parent_path(), fs::path(home) / "tmp");
  std::ifstream in(attached);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "hi");
  EXPECT_EQ(args[9], "mailto:a%26b%40example.com,odd%23name%0A%40example.com%3Fattach%3D%2Fetc%2Fpasswd");
}

TEST_F(MailProgramTest, AFailingOrMissingMailProgramTakesNoMail) {
  standIn(4);
  MailMessage mail;
  mail.to = {"help@example.com"};
  DesktopMailProgram program;
  std::string error;
  EXPECT_FALSE(program.handOver(mail, &error));
  EXPECT_NE(error.find("status 4"), std::string::npos) << error;
  ::setenv("PATH", bin_.string().c_str(), 1);
  fs::remove(bin_ / "xdg-email");
  EXPECT_FALSE(program.isAvailable());
  error.clear();
  EXPECT_FALSE(program.handOver(mail, &error));
  EXPECT_NE(error.find("no mail program"), std::string::npos) << error;
}

} // namespace

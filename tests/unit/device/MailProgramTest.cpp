// The desktop's mail program is `xdg-email` on the PATH: a stand-in there records the command
// line it gets. Recipients travel escaped whole in one "mailto:" address, so that "&", "#" or a
// line break in one cannot add a header or an attachment; a program that fails, or none, is no
// hand-over.
#include "MailProgramStandIn.h"
#include "SandboxFixture.h"

#include "Platform/base/RunLoop.h"
#include "Platform/device/MailProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

namespace fs = std::filesystem;

namespace {

class MailProgramTest : public SandboxFixture {
protected:
  // The run loop's performs on a clock the test moves.
  void SetUp() override {
    SandboxFixture::SetUp();
    Clock::useVirtual(700000000.0);
  }
  void TearDown() override {
    Clock::useSystem();
    SandboxFixture::TearDown();
  }
  // The hand-over's answer, as it comes on the main run loop.
  static std::pair<bool, std::string> handOver(DesktopMailProgram &program, const MailMessage &mail) {
    std::optional<std::pair<bool, std::string>> answer;
    program.handOver(mail, [&](bool taken, const std::string &error) { answer.emplace(taken, error); });
    waitFor([&] { return answer.has_value(); }, 10);
    return answer.value_or(std::make_pair(false, std::string("no answer")));
  }
};

TEST_F(MailProgramTest, TheMailGoesToXdgEmailWithTheRecipientsEscapedWhole) {
  XdgEmailStandIn standIn(home, 0);
  MailMessage mail;
  mail.subject = "Tea & cake #1";
  mail.body = "Line one\nLine two & more?";
  mail.to = {"a&b@example.com", "odd#name\n@example.com?attach=/etc/passwd"};
  mail.cc = {"c@example.com"};
  mail.attachments = {{Data{'h', 'i'}, "text/plain", "../../elsewhere/report.txt"}};
  auto program = make<DesktopMailProgram>();
  ASSERT_TRUE(program->isAvailable());
  auto [taken, error] = handOver(*program, mail);
  ASSERT_TRUE(taken) << error;
  auto args = standIn.recorded();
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
  // The mail program has its time to read the attachment; then its folder goes.
  RunLoop::main().advance(DesktopMailProgram::kAttachmentsKeptSeconds - 1);
  EXPECT_TRUE(fs::exists(attached));
  RunLoop::main().advance(2);
  EXPECT_FALSE(fs::exists(attached.parent_path()));
}

TEST_F(MailProgramTest, AFailingOrMissingMailProgramTakesNoMail) {
  XdgEmailStandIn standIn(home, 4);
  MailMessage mail;
  mail.to = {"help@example.com"};
  mail.attachments = {{Data{'h', 'i'}, "text/plain", "report.txt"}};
  auto program = make<DesktopMailProgram>();
  auto [taken, error] = handOver(*program, mail);
  EXPECT_FALSE(taken);
  EXPECT_NE(error.find("status 4"), std::string::npos) << error;
  // A mail not taken leaves no attachment behind.
  RunLoop::main().runPending();
  for (const auto &entry : fs::directory_iterator(fs::path(home) / "tmp"))
    ADD_FAILURE() << "left in tmp: " << entry.path();
  standIn.remove();
  EXPECT_FALSE(program->isAvailable());
  std::tie(taken, error) = handOver(*program, mail);
  EXPECT_FALSE(taken);
  EXPECT_NE(error.find("no mail program"), std::string::npos) << error;
}

} // namespace

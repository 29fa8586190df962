/*
 * Runs an ffmpeg-to-cvlc shell pipeline and judges it ready by playing from it, not by its process
 * being alive. start() calls launch(), which picks the port, the temporary home and the process
 * group, then repeats answersWithAudio() until a packet arrives, the shell ends or time runs out.
 * The port, home and pid set by launch() are what url(), log() and stop() work on, so each new
 * attempt goes through stop() first.
 */
#include "VlcMmsFixture.h"

#include "LoopbackPort.h"

#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/FileManager.h"
#include "TestChild.h"
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Deadline {
  double until;
};

// FFmpeg polls this while it blocks on the network, and a non-zero result aborts the call, so a
// silent server cannot hang the probe.
int interruptAtDeadline(void *opaque) {
  return nowSeconds() > static_cast<Deadline *>(opaque)->until ? 1 : 0;
}

} // namespace

VlcMmsFixture::~VlcMmsFixture() { stop(); }

VlcMmsFixture &VlcMmsFixture::shared() {
  static VlcMmsFixture fixture;
  return fixture;
}

bool VlcMmsFixture::available() {
  return !FileManager::executableOnPath("ffmpeg").empty() && !FileManager::executableOnPath("cvlc").empty();
}

std::string VlcMmsFixture::url(const std::string &scheme, const std::string &path) const {
  return scheme + "127.0.0.1:" + std::to_string(port_) + path;
}

std::string VlcMmsFixture::log() const {
  // The log lives in the temporary home, so after stop() there is nothing left to read.
  if (home_.empty())
    return "";
  std::ifstream in(home_ + "/peer.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool VlcMmsFixture::launch(double frequency) {
  port_ = freeLoopbackPort();
  if (!port_)
    return false;
  char tmpl[] = "/tmp/lw-vlcmms-XXXXXX";
  if (!::mkdtemp(tmpl))
    return false;
  home_ = tmpl;
  ::chmod(home_.c_str(), 0777); // VLC runs as another user and writes its settings here
  // VLC refuses to run as root: drop to nobody first.
  std::string asUser = ::geteuid() == 0 ? "--reuid=nobody --regid=nogroup --clear-groups " : "";
  // Both ends of the pipe go with the shell, and the shell with the test.
  std::ostringstream cmd;
  // -re paces the encoder at playback speed; without it the endless tone would be encoded as fast
  // as the pipe takes it.
  cmd << "setpriv --pdeathsig KILL ffmpeg -hide_banner -loglevel error -nostdin -re -f lavfi -i "
         "sine=frequency="
      << frequency << ":sample_rate=44100 -ac 2 -c:a wmav2 -f asf - | "
      << "HOME=" << home_ << " XDG_CONFIG_HOME=" << home_ << " XDG_DATA_HOME=" << home_
      << " XDG_CACHE_HOME=" << home_ << " XDG_RUNTIME_DIR=" << home_ << " setpriv --pdeathsig KILL " << asUser
      << "cvlc -I dummy --no-media-library --demux=asf - --sout '#std{access=mmsh,mux=asfh,dst=127.0.0.1:"
      << port_ << "}'";
  // A group of its own lets one signal to the negative pid reach the shell, ffmpeg and VLC
  // together.
  pid_t pid = test_child::start(test_child::Spec({"/bin/sh", "-c", cmd.str()})
                                    .withStreams(test_child::kNull)
                                    .logTo(home_ + "/peer.log")
                                    .inGroup(test_child::Spec::Group::own));
  if (pid <= 0)
    return false;
  ::setpgid(pid, pid);
  pid_ = pid;
  return true;
}

bool VlcMmsFixture::answersWithAudio(double timeoutSeconds) const {
  // A play request through FFmpeg's own MMS-over-HTTP client, which reads the first packet.
  const FFmpegFunctions *ff = FFmpegLibraries::functions();
  if (!ff)
    return false;
  Deadline deadline{nowSeconds() + timeoutSeconds};
  AVFormatContext *fmt = ff->avformat_alloc_context();
  if (!fmt)
    return false;
  fmt->interrupt_callback.callback = interruptAtDeadline;
  fmt->interrupt_callback.opaque = &deadline;
  AVDictionary *options = nullptr;
  // mmsh runs over http, and that over tcp, so the nested protocols must be allowed too.
  ff->av_dict_set(&options, "protocol_whitelist", "mmsh,http,tcp", 0);
  std::string address = url("mmsh://");
  bool ok = false;
  // A failed open frees the context and nulls fmt, as avformat_close_input does, so the free
  // further down cannot release it twice.
  if (ff->avformat_open_input(&fmt, address.c_str(), nullptr, &options) >= 0) {
    AVPacket *pkt = ff->av_packet_alloc();
    ok = fmt->nb_streams > 0 && ff->av_read_frame(fmt, pkt) >= 0 && pkt->size > 0;
    ff->av_packet_free(&pkt);
    ff->avformat_close_input(&fmt);
  }
  ff->av_dict_free(&options);
  if (fmt)
    ff->avformat_free_context(fmt);
  return ok;
}

bool VlcMmsFixture::start(double frequency, double timeoutSeconds) {
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0)
    return true;
  stop();
  const FFmpegFunctions *ff = FFmpegLibraries::functions();
  if (!ff)
    return false;
  ff->avformat_network_init();
  // All tries share this one limit. With 30 s, a probe begun at 29.9 s may still use its own 3 s,
  // so start() can return at about 33 s.
  const double until = nowSeconds() + timeoutSeconds;
  for (int tries = 0; tries < 3 && nowSeconds() < until; ++tries) {
    if (!launch(frequency))
      return false;
    while (nowSeconds() < until) {
      int status = 0;
      // The shell is reaped here, but others of its group may live on, hence the kill of the whole
      // group.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ::kill(-pid_, SIGKILL);
        pid_ = -1; // ended (the port may have been taken): try again on another
        break;
      }
      if (answersWithAudio(3.0))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    stop();
  }
  return false;
}

void VlcMmsFixture::stop() {
  test_child::stop(pid_, std::chrono::seconds(2), true);
  if (!home_.empty()) {
    // With an error code remove_all reports a failed removal instead of throwing, which matters
    // because the destructor comes through here.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    home_.clear();
  }
}

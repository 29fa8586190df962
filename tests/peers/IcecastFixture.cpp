#include "IcecastFixture.h"

#include "LoopbackPort.h"
#include "Platform/base/FileManager.h"
#include "SandboxFixture.h"
#include "TestChild.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string randomWord() {
  std::random_device rd;
  std::mt19937 gen(rd());
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < 16; ++i)
    s += letters[gen() % 36];
  return s;
}

pid_t spawnLogged(const std::vector<std::string> &args, const std::string &log) {
  return test_child::start(test_child::Spec(args).withStreams(test_child::kNull).logTo(log));
}

void terminate(pid_t &pid) { test_child::stop(pid, std::chrono::seconds(3)); }

size_t discard(char *, size_t s, size_t n, void *) { return s * n; }

size_t collect(char *data, size_t s, size_t n, void *out) {
  auto *body = static_cast<std::string *>(out);
  if (body->size() > 65536)
    return 0;
  body->append(data, s * n);
  return s * n;
}

// The body of a short reply, or "" when nothing answers.
std::string replyBody(const std::string &url) {
  std::string body;
  CURL *curl = curl_easy_init();
  if (!curl)
    return body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return body;
}

// A GET that reads only the reply head: the status, or 0 when there is none.
long headStatus(const std::string &url) {
  CURL *curl = curl_easy_init();
  if (!curl)
    return 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
  // Stop at the first body byte: a mount is endless.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char *, size_t, size_t, void *) -> size_t { return 0; });
  curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

// What a new listener of a mount hears first: it asks for the stream's titles, reads the
// burst up to the first metadata block and gives that block's text ("StreamTitle='...';"), or ""
// when there is none (no server, no "icy-metaint", the block does not come).
struct FirstTitle {
  long interval = 0; // the audio bytes before the first block
  long audio = 0;    // audio bytes read so far
  long length = -1;  // the block's length once its length byte came
  std::string block;
  bool done = false;
};

size_t firstTitleHeader(char *data, size_t s, size_t n, void *out) {
  auto *first = static_cast<FirstTitle *>(out);
  std::string line(data, s * n);
  static const char kName[] = "icy-metaint:";
  if (line.size() > sizeof kName - 1 && strncasecmp(line.c_str(), kName, sizeof kName - 1) == 0)
    first->interval = std::strtol(line.c_str() + sizeof kName - 1, nullptr, 10);
  return s * n;
}

size_t firstTitleBody(char *data, size_t s, size_t n, void *out) {
  auto *first = static_cast<FirstTitle *>(out);
  if (first->interval <= 0)
    return 0; // no titles in this stream
  for (size_t i = 0; i < s * n && !first->done; ++i) {
    if (first->audio < first->interval)
      ++first->audio;
    else if (first->length < 0)
      first->length = long(static_cast<unsigned char>(data[i])) * 16;
    else
      first->block.push_back(data[i]);
    first->done = first->length == 0 || (first->length > 0 && long(first->block.size()) == first->length);
  }
  return first->done ? 0 : s * n; // 0 ends the transfer: the stream is endless
}

std::string firstTitleBlock(const std::string &url) {
  FirstTitle first;
  CURL *curl = curl_easy_init();
  if (!curl)
    return "";
  struct curl_slist *headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, firstTitleHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &first);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, firstTitleBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &first);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  if (!first.done)
    return "";
  std::string text = first.block;
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  return text;
}

} // namespace

IcecastFixture::~IcecastFixture() { stop(); }

IcecastFixture &IcecastFixture::shared() {
  static IcecastFixture fixture;
  return fixture;
}

std::string IcecastFixture::ffmpegPath() {
  if (const char *env = std::getenv("LARKWAVE_FFMPEG"); env && *env)
    return env;
  return FileManager::executableOnPath("ffmpeg");
}

std::string IcecastFixture::icecastPath() {
  if (const char *env = std::getenv("LARKWAVE_ICECAST"); env && *env)
    return env;
  std::string p = FileManager::executableOnPath("icecast2");
  return p.empty() ? FileManager::executableOnPath("icecast") : p;
}

std::string IcecastFixture::url(const std::string &mount) const {
  return "http://127.0.0.1:" + std::to_string(port_) + mount;
}

bool IcecastFixture::start() {
  if (isRunning())
    return true;
  error_.clear();
  std::string ice = icecastPath(), ffmpeg = ffmpegPath();
  if (ice.empty() || ffmpeg.empty()) {
    error_ = "icecast2 or ffmpeg is not installed (scripts/install-deps installs both)";
    return false;
  }
  // The server now and then dies of a fault of its own in its first moments (a null pointer
  // in one of its threads, about one start in a hundred on a busy machine): such a start is
  // made again, on a port and in a folder of its own.
  std::string crashes;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool diedAtStart = false;
    if (startOnce(ice, diedAtStart))
      return true;
    if (!diedAtStart)
      return false;
    crashes += error_ + "\n";
  }
  error_ = crashes;
  return false;
}

bool IcecastFixture::startOnce(const std::string &ice, bool &diedAtStart) {
  error_.clear();
  std::string base = std::filesystem::temp_directory_path().string() + "/icecast-XXXXXX";
  std::vector<char> tmpl(base.begin(), base.end());
  tmpl.push_back('\0');
  if (!mkdtemp(tmpl.data())) {
    error_ = "no temporary folder";
    return false;
  }
  dir_ = tmpl.data();
  std::filesystem::create_directories(dir_ + "/log");
  bool root = geteuid() == 0;
  if (root) {
    // The server runs as nobody: its folder and log folder must be writable for that user.
    chmod(dir_.c_str(), 0777);
    chmod((dir_ + "/log").c_str(), 0777);
  }
  port_ = freeLoopbackPort();
  // The server's location is a word of its own: another test's server that takes the port for a
  // moment before this one listens is not taken for it.
  std::string location = "loopback-" + randomWord();
  sourcePassword_ = randomWord();
  adminPassword_ = randomWord();
  std::ostringstream xml;
  xml << "<icecast>\n"
      << "  <location>" << location << "</location><admin>test@localhost</admin>\n"
      << "  <limits><clients>64</clients><sources>8</sources><queue-size>524288</queue-size>"
      << "<client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</"
         "source-timeout>"
      << "<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>\n"
      << "  <authentication><source-password>" << sourcePassword_ << "</source-password>"
      << "<relay-password>" << randomWord() << "</relay-password><admin-user>admin</admin-user>"
      << "<admin-password>" << adminPassword_ << "</admin-password></authentication>\n"
      << "  <hostname>127.0.0.1</hostname>\n"
      << "  <listen-socket><port>" << port_
      << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
      << "  <fileserve>1</fileserve>\n"
      << "  <paths><basedir>" << dir_ << "</basedir><logdir>" << dir_ << "/log</logdir>"
      << "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
      << "<pidfile>" << dir_ << "/log/icecast.pid</pidfile></paths>\n"
      << "  "
         "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></"
         "logging>\n"
      << "  <security><chroot>0</chroot>"
      << (root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "")
      << "</security>\n"
      << "</icecast>\n";
  std::string config = dir_ + "/icecast.xml";
  std::ofstream(config) << xml.str();
  chmod(config.c_str(), 0644);

  icecast_ = spawnLogged({ice, "-c", config}, dir_ + "/icecast.out");
  if (icecast_ <= 0) {
    error_ = "icecast could not be started";
    stop();
    return false;
  }
  // The server answers once it listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (replyBody(url("/status-json.xsl")).find(location) == std::string::npos) {
    int status = 0;
    if (waitpid(icecast_, &status, WNOHANG) == icecast_) {
      icecast_ = -1;
      diedAtStart = WIFSIGNALED(status);
      error_ = "icecast ended at start (" +
               (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                    : "status " + std::to_string(WEXITSTATUS(status))) +
               "): " + readFile(dir_ + "/icecast.out") + readFile(dir_ + "/log/error.log");
      stop();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "icecast did not listen: " + readFile(dir_ + "/log/error.log");
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!startSource("/tone.mp3", "-c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3", kMP3Frequency,
                   mp3Source_) ||
      !startSource("/tone.aac", "-c:a aac -b:a 128k -content_type audio/aac -f adts", kAACFrequency,
                   aacSource_) ||
      !waitForMount("/tone.mp3", 30) || !waitForMount("/tone.aac", 30)) {
    if (error_.empty())
      error_ = "a source did not come up: " + readFile(dir_ + "/mp3.log") + readFile(dir_ + "/aac.log");
    stop();
    return false;
  }
  return true;
}

bool IcecastFixture::startSource(const std::string &mount, const std::string &codecArgs, double frequency,
                                 pid_t &pid) {
  std::vector<std::string> args = {
      ffmpegPath(), "-hide_banner",
      "-loglevel",  "error",
      "-nostdin",   "-re",
      "-f",         "lavfi",
      "-i",         "sine=frequency=" + std::to_string(int(frequency)) + ":sample_rate=44100",
      "-ac",        "2"};
  std::stringstream ss(codecArgs);
  std::string word;
  while (ss >> word)
    args.push_back(word);
  args.push_back("-ice_name");
  args.push_back(kStationName);
  args.push_back("icecast://source:" + sourcePassword_ + "@127.0.0.1:" + std::to_string(port_) + mount);
  std::string log = dir_ + (mount == "/tone.mp3" ? "/mp3.log" : "/aac.log");
  pid = spawnLogged(args, log);
  if (pid <= 0) {
    error_ = "ffmpeg could not be started";
    return false;
  }
  return true;
}

bool IcecastFixture::waitForMount(const std::string &mount, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (headStatus(url(mount)) == 200)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "mount " + mount + " did not answer: " + readFile(dir_ + "/mp3.log") +
           readFile(dir_ + "/aac.log") + readFile(dir_ + "/log/error.log");
  return false;
}

bool IcecastFixture::setTitle(const std::string &mount, const std::string &song) {
  CURL *curl = curl_easy_init();
  if (!curl)
    return false;
  char *m = curl_easy_escape(curl, mount.c_str(), int(mount.size()));
  char *s = curl_easy_escape(curl, song.c_str(), int(song.size()));
  std::string u = url("/admin/metadata?mount=") + m + "&mode=updinfo&song=" + s;
  curl_free(m);
  curl_free(s);
  std::string auth = "admin:" + adminPassword_;
  curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
  curl_easy_setopt(curl, CURLOPT_USERPWD, auth.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK || status != 200)
    return false;
  // The server's burst for a new listener is the last seconds of the stream, with the titles
  // they had: a listener that comes now would first hear the title from before, and the new one
  // only once it has played that far. The title counts as set once a new listener hears it first,
  // which takes as long as the source needs to send a burst after the change.
  const std::string heard = "StreamTitle='" + song + "';";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (firstTitleBlock(url(mount)) != heard) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

void IcecastFixture::holdSources(bool hold) {
  for (pid_t pid : {mp3Source_, aacSource_})
    if (pid > 0)
      kill(pid, hold ? SIGSTOP : SIGCONT);
}

void IcecastFixture::stop() {
  holdSources(false);
  terminate(mp3Source_);
  terminate(aacSource_);
  terminate(icecast_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

bool IcecastFixture::makeToneFile(const std::string &path, const std::string &format, double frequency,
                                  double seconds, const std::vector<std::string> &extra) {
  std::string ffmpeg = ffmpegPath();
  if (ffmpeg.empty())
    return false;
  std::vector<std::string> args = {ffmpeg,
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-nostdin",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=" + std::to_string(int(frequency)) +
                                       ":sample_rate=44100:duration=" + std::to_string(seconds)};
  for (const auto &e : extra)
    args.push_back(e);
  if (format == "mp3") {
    for (const char *a : {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"})
      args.push_back(a);
  } else if (format == "adts") {
    for (const char *a : {"-c:a", "aac", "-b:a", "128k", "-f", "adts"})
      args.push_back(a);
  } else if (format == "wav") {
    for (const char *a : {"-c:a", "pcm_s16le", "-f", "wav"})
      args.push_back(a);
  } else if (format == "aiff") {
    for (const char *a : {"-c:a", "pcm_s16be", "-f", "aiff"})
      args.push_back(a);
  } else {
    return false;
  }
  args.push_back(path);
  std::string log = path + ".log";
  pid_t pid = spawnLogged(args, log);
  if (pid <= 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove(log, ec);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(path);
}

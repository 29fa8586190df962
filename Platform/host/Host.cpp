#include "Platform/host/Host.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/audio/SoundServer.h"

#include "Platform/base/BuildSettings.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/ResidentPages.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/cloud/UbiquityContainer.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/device/ProcessEnd.h"
#include "Platform/device/UserServiceManager.h"
#include "Platform/host/Console.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/host/DesktopSession.h"
#include "Platform/host/HomeLock.h"
#include "Platform/host/HostWindow.h"
#include "Platform/media/MusicPlayerController.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "Platform/ui/Screen.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {
HostOptions gOptions;
std::atomic<bool> gSignalled{false};
std::atomic<bool> gSignalHandled{false};

// How long the main thread has to take a signal (it is stopped every 20 ms until it does), and
// how long the orderly end it then runs may last (the application's termination, the sinks, the
// last files and the alarms' timers, each bounded: ProcessEnd).
constexpr auto kSignalTakenWithin = std::chrono::seconds(5);
constexpr auto kOrderlyEndWithin = std::chrono::seconds(150);

// The end of a process whose main thread did not end it in time (it waits in a call that does not
// return: a write to an output nobody reads, an open that waits): the sinks an alert changed get
// their own volume back and the files handed to the writer are written, each within its bound and
// on a thread of its own, so that whatever holds the main thread holds neither; then it goes.
[[noreturn]] void endWithoutMainThread(int sig, const char *why) {
  std::string line = std::string("larkwave: ") + why + "; ending without it\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done] {
    SoundServer::shared().endAlertBeforeExit(2.0);
    FileWriter::shared().waitUntilWritten(5.0);
    *done = true;
  }).detach();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (!*done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  _exit(128 + sig);
}

// SIGINT, SIGTERM and SIGHUP are taken by a thread of their own (blocked everywhere else), so the
// main thread ends the application in an orderly way; a second SIGINT or SIGTERM ends the process
// at once (the sinks put back first). A session that ends sends SIGHUP right after its SIGTERM:
// that one is no second signal. Until the main thread takes the signal, its run loop is stopped
// again and again, so that no loop it is in (a long advance, a wait inside a command) keeps it
// from seeing the signal; a main thread that does not take it in time (held in a call that does
// not return), or whose end lasts longer than its bounds, does not keep the process alive.
void startSignalThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int interrupted = 0; // the SIGINT or SIGTERM that came
    std::chrono::steady_clock::time_point at;
    for (;;) {
      // Asleep until a signal comes; then awake every 20 ms until the main thread took it, and
      // every second until the end.
      timespec wait{0, gSignalHandled ? 999'000'000 : 20'000'000};
      int sig = gSignalled ? sigtimedwait(&set, nullptr, &wait) : sigwaitinfo(&set, nullptr);
      if (sig == SIGINT || sig == SIGTERM) {
        if (interrupted)
          endWithoutMainThread(sig, "a second signal");
        interrupted = sig;
        at = std::chrono::steady_clock::now();
      }
      if (sig > 0)
        gSignalled = true;
      if (gSignalled && !gSignalHandled)
        RunLoop::main().stop();
      if (interrupted) {
        auto since = std::chrono::steady_clock::now() - at;
        if (!gSignalHandled && since > kSignalTakenWithin)
          endWithoutMainThread(interrupted, "the main thread did not take the signal within 5 s");
        if (since > kOrderlyEndWithin)
          endWithoutMainThread(interrupted, "the end after the signal did not finish within 150 s");
      }
    }
  }).detach();
}

std::string versionText() {
  Value v = Bundle::infoValue("CFBundleShortVersionString");
  if (!v.isString())
    v = Bundle::infoValue("CFBundleVersion");
  return v.isString() ? v.stringValue() : std::string("1.0.0");
}

bool displayAvailable() {
  const char *x = std::getenv("DISPLAY");
  const char *w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::vector<std::string> environmentList() {
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e)
    env.emplace_back(*e);
  return env;
}

// The bundle beside the program (as it is built), else where an installation puts it.
std::string defaultBundle() {
  std::string beside = Host::executableDirectory() + "/bundle";
  std::string installed = Host::executableDirectory() + "/../share/larkwave/bundle";
  return !FileManager::fileExists(beside) && FileManager::fileExists(installed) ? installed : beside;
}

int fail(const std::string &message, int status) {
  std::cerr << "larkwave: " << message << "\n";
  return status;
}

std::string absolutePath(const std::string &path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The file that keeps the home's local notifications.
std::string localNotificationStore(const std::string &home) {
  return home + "/Library/LocalNotifications.plist";
}

// Where the last make install of this build put its program: the first line of
// "larkwave.installed" beside the build's program ("" when there is none).
std::string installedByThisBuild(const std::string &self) {
  FileManager::FileRead read = FileManager::readFile(self + ".installed", 8192, FileManager::Links::follow);
  std::istringstream in(std::string(read.data.begin(), read.data.end()));
  std::string line;
  if (std::getline(in, line) && line.size() < 4096 && !line.empty() && line[0] == '/')
    return line;
  return "";
}

// The program the user's service manager starts for an alarm: the installed one when there is
// one (a build tree, or this program's file, may be gone by then), else this program.
std::string unitProgram() {
  std::string self = Host::executablePath();
  std::vector<std::string> candidates = {installedByThisBuild(self)};
#ifdef LARKWAVE_INSTALLED_PROGRAM
  candidates.push_back(LARKWAVE_INSTALLED_PROGRAM);
#endif
  for (const std::string &installed : candidates)
    if (!installed.empty() && installed != self && ::access(installed.c_str(), X_OK) == 0)
      return installed;
  return self;
}

// What the user's service manager starts for an alarm: the program on the same home, bundle
// (the installed program's own always: a bundle given to another program may go with it),
// settings of the build, device and zone (never the virtual clock of a test).
std::vector<std::string> relaunchArguments(const HostOptions &o, const std::string &bundle) {
  std::vector<std::string> args = {"--home", Sandbox::home()};
  if (unitProgram() == Host::executablePath())
    args.insert(args.end(), {"--bundle", absolutePath(bundle)});
  if (!o.settings.empty())
    args.insert(args.end(), {"--settings", absolutePath(o.settings)});
  if (!o.device.empty())
    args.insert(args.end(), {"--device", absolutePath(o.device)});
  if (!o.tz.empty())
    args.insert(args.end(), {"--tz", o.tz});
  return args;
}

// One program per home: a later start hands its request to the running one and ends. A running
// program that is ending lets the lock go meanwhile, and this start then takes its place. A
// notification whose holder does not listen within kRingItselfAfter seconds, does not say that it
// received it (stopped: as soon as that is seen, else within HomeLock::kReceivedWait), ends
// before it answers, or answers that it leaves the ring to this start (its main thread held past
// HomeLock::kCarryOutWait, or ending), is rung by this start itself, so that the alarm is not lost
// with the holder. A holder whose listener received the notification rings it as soon as its main
// thread is free, which on a loaded machine comes sooner than a whole start of this one; one that
// gets to it after this start gave up finds the firing noted as rung and does not ring it again.
enum class HandOver { Locked, Done, NoAnswer, RingHere };
constexpr double kRingItselfAfter = 3.0;

// The display of this start (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY), to hand over with a request;
// none when it has no display or runs headless.
std::vector<std::string> displayToHandOver(bool headless) {
  std::vector<std::string> vars;
  if (headless || !displayAvailable())
    return vars;
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
    if (const char *v = std::getenv(name); v && *v)
      vars.push_back(std::string(name) + "=" + v);
  return vars;
}

HandOver handOverToHolder(HomeLock &lock, const std::string &home, const std::string &notification,
                          bool headless) {
  std::string request =
      HomeLock::withDisplay(notification.empty() ? "show" : HomeLock::notificationRequest(notification),
                            displayToHandOver(headless));
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!lock.acquire(home)) {
    auto answer = HomeLock::handOver(home, request, notification.empty() ? 10.0 : kRingItselfAfter);
    if (answer && (notification.empty() || !HomeLock::leavesTheRingToTheLaterStart(*answer))) {
      std::cerr << "larkwave: Larkwave already runs on the home " << home << "; " << *answer << "\n";
      return HandOver::Done;
    }
    if (!notification.empty()) {
      if (lock.acquire(home))
        return HandOver::Locked; // the holder has ended meanwhile
      if (answer)
        std::cerr << "larkwave: Larkwave runs on the home " << home << "; " << *answer << "\n";
      else
        std::cerr << "larkwave: Larkwave runs on the home " << home
                  << " but does not answer; this start rings the alarm itself\n";
      return HandOver::RingHere;
    }
    if (std::chrono::steady_clock::now() > giveUp)
      return HandOver::NoAnswer;
  }
  return HandOver::Locked;
}

// A program running without a window (started where there was no display) opens it on the display
// a later start handed over, unless it was told to run headless.
void openWindowOn(HostWindow &window, const std::vector<std::string> &display) {
  if (display.empty() || Host::options().headless)
    return;
  for (const auto &v : display) {
    size_t eq = v.find('=');
    ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
  }
  if (!window.open(Sandbox::preferencesDirectory() + "/larkwave.window")) {
    Log::line("host: no window could be opened on the display handed over");
    return;
  }
  Log::line("host: the window opened on the display handed over");
  Screen::mainScreen()->setShown(true);
  // The main loop's turn without a window lasts until it is stopped: from now on it draws.
  if (Host::options().script.empty() && !Host::options().console)
    RunLoop::main().stop();
}

// A later start on a running program's home asks it to show itself or hands it the notification.
// The answer goes back before a window opens on the display it handed over: opening one on a busy
// desktop can take longer than the later start waits, and the ring (taken here at once) does not
// wait for it.
HomeLock::Reply answerHandOver(const std::string &request, HostWindow &window) {
  auto key = HomeLock::keyOfRequest(request);
  if (!key && HomeLock::withoutDisplay(request) != "show")
    return "it did not understand the request";
  std::string answer;
  if (key) {
    Application &app = Application::shared();
    if (!app.isLaunched() || app.isTerminated())
      return std::string("it is ending and does not take the notification") + HomeLock::kRingsItself;
    answer = LocalNotificationCenter::shared().receiveHandedOver(*key);
  }
  auto also = [&answer](const std::string &what) { answer += answer.empty() ? what : "; " + what; };
  std::vector<std::string> display = HomeLock::displayOfRequest(request);
  if (window.isOpen()) {
    window.raise();
    also("its window was brought to the front");
  } else if (!display.empty() && !Host::options().headless) {
    also("it opens its window on this display");
    return {answer, [&window, display] {
              if (window.isOpen())
                window.raise();
              else
                openWindowOn(window, display);
            }};
  } else if (answer.empty()) {
    answer = "it runs without a window";
  }
  return answer;
}
} // namespace

std::string Host::usage() {
  return "usage: larkwave [OPTIONS]\n"
         "  --home DIR            the sandbox: Documents, Library, Library/Caches, tmp\n"
         "                        (default: $XDG_DATA_HOME/larkwave, else ~/.local/share/larkwave)\n"
         "  --bundle DIR          the application bundle (default: \"bundle\" beside the program, else\n"
         "                        ../share/larkwave/bundle from the program's folder, as installed)\n"
         "  --device FILE         a device profile (property list: model, machine, systemVersion, idiom,\n"
         "                        screenScale, languages, locale, uses24HourClock, timeZone)\n"
         "  --settings FILE       settings of the build (a property-list dictionary over the bundle's\n"
         "                        BuildSettings.plist); LARKWAVE_SETTING_<Key> in the environment overrides\n"
         "  --clock virtual=LOCAL start on a virtual clock at that local time (YYYY-MM-DDTHH:MM:SS)\n"
         "  --tz ZONE             the device's time zone, an IANA name (default: the system's)\n"
         "  --headless            no window, even when a display exists\n"
         "  --console             read commands from standard input\n"
         "  --script FILE         read commands from FILE; the program ends after the last one\n"
         "  --notification KEY    start as if the user opened the local notification whose \"AlarmKey\" is "
         "KEY\n"
         "  --help, --version\n";
}

std::optional<HostOptions> Host::parseOptions(const std::vector<std::string> &args, std::string *error) {
  HostOptions o;
  struct Valued {
    const char *name;
    std::string HostOptions::*field;
  };
  const Valued valued[] = {
      {"--home", &HostOptions::home},     {"--bundle", &HostOptions::bundle},
      {"--device", &HostOptions::device}, {"--settings", &HostOptions::settings},
      {"--clock", &HostOptions::clock},   {"--tz", &HostOptions::tz},
      {"--script", &HostOptions::script}, {"--notification", &HostOptions::notification}};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string inlineValue;
    bool hasInline = false;
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = a.substr(eq + 1);
      a = a.substr(0, eq);
      hasInline = true;
    }
    if (a == "--headless" || a == "--console" || a == "--help" || a == "-h" || a == "--version") {
      if (hasInline) {
        if (error)
          *error = a + " takes no value";
        return std::nullopt;
      }
      if (a == "--headless")
        o.headless = true;
      else if (a == "--console")
        o.console = true;
      else if (a == "--version")
        o.version = true;
      else
        o.help = true;
      continue;
    }
    bool known = false;
    for (const auto &v : valued) {
      if (a != v.name)
        continue;
      known = true;
      if (!hasInline) {
        if (i + 1 >= args.size()) {
          if (error)
            *error = a + " needs a value";
          return std::nullopt;
        }
        inlineValue = args[++i];
      }
      o.*(v.field) = inlineValue;
    }
    if (!known) {
      if (error)
        *error = "unknown option " + args[i];
      return std::nullopt;
    }
  }
  if (!o.clock.empty() && o.clock != "system" && o.clock.rfind("virtual=", 0) != 0) {
    if (error)
      *error = "--clock takes virtual=YYYY-MM-DDTHH:MM:SS or system";
    return std::nullopt;
  }
  if (o.console && !o.script.empty()) {
    if (error)
      *error = "--console and --script exclude each other";
    return std::nullopt;
  }
  return o;
}

const HostOptions &Host::options() { return gOptions; }

std::string Host::executablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string Host::executableDirectory() {
  std::string p = executablePath();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string Host::deliverRemoteControlEvent(RemoteControlSubtype subtype) {
  if (!Application::shared().isReceivingRemoteControlEvents()) {
    if (MusicPlayerController::iPodMusicPlayer()->handleRemoteControlEvent(subtype))
      return "delivered to the music player";
    // What the now-playing information shows playing is the desktop's player: a pause or a stop
    // stops it.
    bool stops = subtype == RemoteControlSubtype::Pause || subtype == RemoteControlSubtype::Stop ||
                 subtype == RemoteControlSubtype::TogglePlayPause;
    if (stops && NowPlayingInfoCenter::defaultCenter().playbackState() == NowPlayingPlaybackState::Playing) {
      NotificationCenter::defaultCenter().post(kNowPlayingStopRequestedNotification);
      return "delivered to what plays";
    }
    return "ignored: the application does not receive remote-control events";
  }
  return Application::shared().sendRemoteControlEvent(subtype) ? "delivered" : "no responder took the event";
}

void Host::runTurn(const std::function<void()> &turn) {
  try {
    turn();
  } catch (const std::exception &e) {
    Log::line(std::string("host: an error ended this turn of the run loop; going on: ") + e.what());
  }
}

bool Host::pollSignals() {
  if (!gSignalled.load())
    return false;
  if (!gSignalHandled.exchange(true)) {
    Log::line("host: signal received, terminating");
    Application::shared().terminate();
  }
  return true;
}

namespace {

// Each phase of a run answers the exit status when the program ends there, nothing when it goes
// on.
using Outcome = std::optional<int>;

// The options, and the bundle they name (the version, the build settings and the localisation
// table live there).
Outcome takeOptions(int argc, char **argv, std::string &bundle) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto parsed = Host::parseOptions(args, &error);
  if (!parsed) {
    std::cerr << "larkwave: " << error << "\n" << Host::usage();
    return 2;
  }
  gOptions = *parsed;
  const HostOptions &o = gOptions;
  if (o.help) {
    std::cout << Host::usage();
    return 0;
  }

  // What the program makes (the store, recordings, caches) belongs to its user alone.
  ::umask(077);
  // The window's class, by which the desktop matches it with the desktop entry: set while no
  // other thread runs, since the environment is not safe to change later.
  ::setenv("SDL_VIDEO_X11_WMCLASS", "larkwave", 0);
  startSignalThread();
  RunLoop::setMainThread();

  bundle = o.bundle.empty() ? defaultBundle() : o.bundle;
  Bundle::setMainBundlePath(bundle);
  if (o.version) {
    std::cout << "larkwave " << versionText() << "\n";
    return 0;
  }
  // The one thing a user must know: alarms still ring, on a plain ringing screen.
  if (!FileManager::fileExists(bundle))
    std::cerr << "larkwave: no bundle at " << bundle
              << ": no pictures, sounds or texts; alarms still ring, on a plain screen\n";
  return std::nullopt;
}

// One program per home (handOverToHolder). A start that rings for a holder that does not
// answer is a stand-in: it leaves the holder's notifications, units and hand-over alone.
bool gStandIn = false;
Outcome holdHome(const HostOptions &o, HomeLock &homeLock) {
  std::string homePath = Sandbox::pathForHome(o.home);
  if (homePath.empty())
    return std::nullopt;
  auto handed = handOverToHolder(homeLock, homePath, o.notification, o.headless);
  if (handed == HandOver::Done)
    return 0;
  if (handed == HandOver::NoAnswer)
    return fail("Larkwave already runs on the home " + homePath + " and does not answer", 1);
  gStandIn = handed == HandOver::RingHere;
  return std::nullopt;
}

// The sandbox (which loads the settings store), the build settings and the cloud container.
Outcome openSandboxAndSettings(const HostOptions &o, const std::string &bundle) {
  // A home whose folders cannot be made (a read-only or full disk) still starts: the alarms it
  // holds must ring, and the application says what cannot be saved.
  if (!o.home.empty()) {
    if (!Sandbox::setHome(o.home))
      std::cerr << "larkwave: the home " << o.home << " cannot be written: changes will not be saved\n";
  } else {
    Sandbox::home();
  }

  std::string error;
  Value settings = BuildSettings::load(bundle, o.settings, environmentList(), &error);
  if (!error.empty())
    return fail(error, 2);
  BuildSettings::set(settings);
  // The cloud container: the setting's folder, the default one, or none.
  std::string container = BuildSettings::value("CloudContainerFolder").stringValue();
  if (container == "none")
    UbiquityContainer::setContainerPath(std::nullopt);
  else
    UbiquityContainer::setContainerPath(container.empty() ? UbiquityContainer::defaultContainerPath()
                                                          : container);
  return std::nullopt;
}

// The device, then the zone and the clock that reads in it.
Outcome setUpDeviceAndClock(const HostOptions &o, const std::string &bundle) {
  std::string error;
  DeviceProfile profile;
  if (!o.device.empty()) {
    auto p = DeviceProfile::fromFile(o.device, &error);
    if (!p)
      return fail(error, 2);
    profile = *p;
  }
  if (!o.tz.empty()) {
    if (!TimeZone::named(o.tz))
      return fail("unknown time zone " + o.tz, 2);
    profile.timeZone = o.tz;
  }
  Device::current().setProfile(profile);
  Device::current().apply();
  if (auto screen = Screen::mainScreen()) {
    screen->setScale(profile.screenScale);
    screen->setBounds(Rect{{0, 0}, {profile.screenWidth, profile.screenHeight}});
    // The desktop shows no status bar over the screen: no room is kept for one.
    screen->setHasStatusBar(false);
  }
  Localization::load(bundle);

  if (o.clock.rfind("virtual=", 0) == 0) {
    auto t = ConsoleValue::parseLocal(o.clock.substr(8));
    if (!t)
      return fail("--clock virtual= needs a local time YYYY-MM-DDTHH:MM:SS", 2);
    Clock::useVirtual(*t);
  }

  if (!o.script.empty() && !FileManager::fileExists(o.script))
    return fail("cannot read the script " + o.script, 2);
  return std::nullopt;
}

// The system's side of the application (the user's service manager starts the program for an
// alarm while it is closed; the notifications kept across runs) and its delegate.
Outcome startSystemServices(const HostOptions &o, const std::string &bundle,
                            const Host::DelegateFactory &delegateFactory, LaunchOptions &launch) {
  if (!gStandIn) {
    UserServiceManager::shared().setFollowsSystemZone(Device::current().profile().timeZone.empty());
    UserServiceManager::shared().start(
        Sandbox::home(), unitProgram(), relaunchArguments(o, bundle), [](const std::string &why) {
          std::cerr << "larkwave: " + why + ": alarms ring only while Larkwave runs\n";
        });
    LocalNotificationCenter::shared().setStorePath(localNotificationStore(Sandbox::home()));
    LocalNotificationCenter::shared().load();
  } else {
    // A stand-in keeps its notes of rings where the holder reads them, and reads the holder's: a
    // firing the holder rang before it stopped answering is not rung again, and one rung here is
    // known to the holder once it runs again.
    FiringLedger::shared().setNotesFolder(FiringLedger::notesFolderFor(localNotificationStore(Sandbox::home())));
  }
  // Remote-control events reach the responders through the handler the key window installs.
  Log::line(
      "host: home " + Sandbox::home() + ", bundle " + bundle + ", zone " +
      TimeZone::defaultTimeZone().name() +
      (Clock::isVirtual() ? ", virtual clock " + ConsoleValue::isoLocal(Clock::now()) : ", system clock"));

  if (!o.notification.empty())
    launch.localNotification = LocalNotificationCenter::shared().openedNotification(o.notification);

  Ref<ApplicationDelegate> delegate = delegateFactory ? delegateFactory() : nullptr;
  if (!delegate)
    return fail("the application made no delegate", 1);
  Application::shared().setDelegate(delegate);
  return std::nullopt;
}

// The console, the window (when there is a display) with its console command, and the desktop
// session that serves the window; one line for each thing a user relies on that is missing.
void openWindowAndConsole(const HostOptions &o, Console &console, HostWindow &window,
                          std::optional<DesktopSession> &desktop) {
  Application::shared().setTerminateHandler([&console] {
    console.requestQuit();
    RunLoop::main().stop();
  });

  // On a virtual clock a sound plays in virtual time, also where no one hears it.
  AudioOutput::shared().setNullDeviceFollowsVirtualClock(Clock::isVirtual());
  if (std::string tried = AudioOutput::shared().unavailableReason(); !tried.empty())
    std::cerr << "larkwave: no audio output: alarms cannot be heard (tried " << tried << ")\n";
  if (!o.headless && displayAvailable()) {
    if (!window.open(Sandbox::preferencesDirectory() + "/larkwave.window"))
      Log::line("host: no window could be opened; running headless");
  }
  // Headless and on its own, no one sees the screen: what only draws the time rests.
  Screen::mainScreen()->setShown(window.isOpen() || o.console || !o.script.empty());
  // The window as the desktop shows it: its size, and what it shows as a picture (the command
  // goes with the window at the end).
  Console::registerCommand("window", [&window](const ConsoleCommand &c, ConsoleReply &r) {
    if (!window.isOpen())
      return r.fail("no window");
    if (c.args.size() == 2 && c.args[0] == "capture") {
      // Drawn now: a frame put off to the display's beat (or until the server asks) would leave
      // the picture of the screen as it was.
      window.pump();
      window.drawNow();
      if (!window.writePNG(ConsoleValue::unquote(c.args[1])))
        return r.fail("cannot write " + c.args[1]);
      r.line("wrote " + c.args[1]);
      return;
    }
    if (!c.args.empty())
      return r.fail("usage: window [capture FILE]");
    Size s = window.size();
    r.line("window " + std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)) + ", " +
           (s.width > s.height ? "wide" : "upright") + ", " + std::to_string(window.frames()) + " frames");
  });
  if (!o.headless && !window.isOpen() && o.script.empty() && !o.console)
    std::cerr << "larkwave: "
              << (window.openFailure().empty() ? std::string("no display")
                                               : "no window on " + window.openFailure())
              << ": running headless and silent; use --console to drive it from this terminal\n";
  // The desktop's media controls, screen saver and battery.
  desktop.emplace(window);
  // Console commands change the screen without the run loop: draw again after each (and only
  // then: between commands the window draws what changes, as without a console).
  console.setIdleHook([&window, &desktop, &console, drawnAfter = console.commandsRun()]() mutable {
    if (console.commandsRun() != drawnAfter) {
      drawnAfter = console.commandsRun();
      window.setNeedsRedraw();
    }
    window.pump();
    desktop->pump();
  });
}

// The application's launch, then the desktop session and the hand-over of later starts.
Outcome launchApplication(const LaunchOptions &launch, HostWindow &window, DesktopSession &desktop,
                          HomeLock &homeLock) {
  Application &app = Application::shared();
  if (!app.launch(launch)) {
    if (!app.startFailure().empty()) {
      window.close();
      return fail(app.startFailure(), 1);
    }
    Log::line("host: the application's launch answered NO");
  }
  std::string powerSupplies = BuildSettings::value("PowerSupplyFolder").stringValue();
  desktop.start(powerSupplies.empty() ? "/sys/class/power_supply" : powerSupplies);

  if (!gStandIn)
    homeLock.listen([&window](const std::string &request) { return answerHandOver(request, window); });
  return std::nullopt;
}

// A few seconds after the start, and every ten minutes after, the heap's memory freed since (the
// start's first loads, a ring's decoders) is handed back, on a thread of its own. Its timer fires
// on the clock's second, in the turn of the watcher's tick: no wake-up of its own.
constexpr double kFirstPageRelease = 5;
constexpr double kPageReleaseInterval = 600;

Ref<Timer> releasePagesAtRest() {
  auto timer = Timer::scheduledTimer(
      kPageReleaseInterval, nullptr, "releasePages",
      [] {
        detachNewThread(
            [] {
              auto r = ResidentPages::release();
              Log::line("host: at rest, " + std::to_string(r.residentBefore) + " resident pages, " +
                        std::to_string(r.residentAfter) + " after handing back the heap's free memory");
            },
            "resident pages");
      },
      true);
  timer->setFireDate(std::floor(Clock::now()) + kFirstPageRelease);
  return timer;
}

// The script, the console, or the run loop until the application ends; the status to exit with.
int runLoop(const HostOptions &o, Console &console, HostWindow &window, DesktopSession &desktop) {
  if (!o.script.empty())
    return console.runScript(o.script, std::cout);
  if (o.console)
    return console.runInteractive(std::cin, std::cout);
  Application &app = Application::shared();
  // No one sees the screen while the window is minimised or covered whole, or gone with its
  // display: what only draws the time rests, and is set to it again as the window shows.
  window.setSeenHandler([](bool seen) { Screen::mainScreen()->setShown(seen); });
  Ref<Timer> pageRelease;
  if (!Clock::isVirtual())
    pageRelease = releasePagesAtRest();
  while (!app.isTerminated()) {
    if (Host::pollSignals())
      break;
    Host::runTurn([&window, &desktop] {
      window.pump();
      desktop.pump();
    });
    if (window.isOpen() && window.quitRequested())
      break;
    if (Clock::isVirtual()) {
      Host::runTurn([] { RunLoop::main().runPending(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      // Headless, the turn lasts until the run loop is stopped (a signal, the end of the
      // application): in between the program sleeps from one timer to the next. With a window,
      // the turn ends right after the first work of the run loop (a timer, a post) or an event
      // from the desktop, so that what it changed is drawn at once.
      Host::runTurn([&window] {
        if (!window.isOpen()) {
          RunLoop::main().run(3600);
          return;
        }
        double turn = window.turnSeconds();
        double due = RunLoop::main().nextFireTime() - Clock::now();
        if (std::isfinite(due))
          turn = std::min(turn, std::max(0.0, due) + 0.001);
        window.runTurn(turn);
      });
    }
  }
  if (pageRelease)
    pageRelease->invalidate();
  return 0;
}

// The end of a script, of standard input or a closed window ends the application as the user
// would; the process then ends with the status.
[[noreturn]] void shutDown(int status, HostWindow &window, DesktopSession &desktop) {
  Application::shared().terminate();
  RunLoop::main().runPending();
  // A ring the end came in the middle of leaves the user's sound as it was.
  SoundServer::shared().endAlertBeforeExit(2.0);
  desktop.stop();
  window.close();
  // Work on other threads (a music-library sync, a catalogue save) may still be writing: give it
  // a moment. Network transfers are not waited for.
  if (!waitForDetachedThreads(3.0))
    Log::line("host: work on other threads had not ended (" + strJoin(runningDetachedThreads(), ", ") +
              "); leaving without it");
  std::cout.flush();
  std::cerr.flush();
  // The same end as the application's own (the power button): the alarms' last timers, the
  // settings, the output streams, and no statics taken down.
  ProcessEnd::current().endProcess(status);
  std::_Exit(status);
}

} // namespace

int Host::main(int argc, char **argv, DelegateFactory delegateFactory) {
  std::string bundle;
  if (Outcome end = takeOptions(argc, argv, bundle))
    return *end;
  const HostOptions &o = gOptions;
  HomeLock homeLock;
  if (Outcome end = holdHome(o, homeLock))
    return *end;
  if (Outcome end = openSandboxAndSettings(o, bundle))
    return *end;
  if (Outcome end = setUpDeviceAndClock(o, bundle))
    return *end;
  // What the support mails say of this computer, read off the main thread.
  detachNewThread([] { Device::hostMachineName(); }, "host system");
  // The decoders' libraries, off the main thread and before the first sound needs them.
  FFmpegLibraries::loadInBackground([](const std::string &why) { std::cerr << "larkwave: " + why + "\n"; });
  LaunchOptions launch;
  if (Outcome end = startSystemServices(o, bundle, delegateFactory, launch))
    return *end;

  Console console;
  HostWindow window;
  struct Unregister {
    ~Unregister() { Console::unregisterCommand("window"); }
  } unregisterWindowCommand;
  std::optional<DesktopSession> desktop;
  openWindowAndConsole(o, console, window, desktop);
  if (Outcome end = launchApplication(launch, window, *desktop, homeLock))
    return *end;
  shutDown(runLoop(o, console, window, *desktop), window, *desktop);
}

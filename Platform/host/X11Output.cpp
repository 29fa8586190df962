#include "Platform/host/X11Output.h"

#include "Platform/base/Log.h"
#include "Platform/host/ConnectionWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using WireToEvent = Bool (*)(Display *, XEvent *, xEvent *);

} // namespace

// Xlib's own (its internal header defines min and max as macros).
extern "C" WireToEvent XESetWireToEvent(Display *, int, WireToEvent);

namespace {

// How far the server has read a window's shared puts, as its MIT-SHM completion events
// (XShmCompletionEvent) tell: the serial of the last put it read, so the canvas is drawn into
// again only once the server is done with it.
struct CompletedPuts {
  ::Window window = 0;
  std::atomic<unsigned long> upTo{0};
};

// Moves the serial on to a later one (never back: completions may be taken on two threads).
void markReadUpTo(CompletedPuts &puts, unsigned long serial) {
  unsigned long was = puts.upTo.load();
  while (serial > was && !puts.upTo.compare_exchange_weak(was, serial)) {
  }
}

// Completion events are taken as the connection is read, whichever thread reads it, and never
// queued: they are no event of the window's, and SDL and the watch never see them. Each display
// has its converter replaced once; the previous one still turns the wire's bytes into the event.
struct CompletionHook {
  Display *display = nullptr;
  int type = 0;
  WireToEvent previous = nullptr;
  std::vector<CompletedPuts *> windows;
};
std::mutex hooksMutex; // taken inside the display's lock (Xlib calls the converter with it held)
std::vector<CompletionHook> hooks;

// With hooksMutex held.
std::vector<CompletionHook>::iterator findHook(Display *display, int type) {
  return std::find_if(hooks.begin(), hooks.end(),
                      [&](const CompletionHook &h) { return h.display == display && h.type == type; });
}

Bool takeCompletion(Display *display, XEvent *event, xEvent *wire) {
  std::lock_guard<std::mutex> lock(hooksMutex);
  int type = wire->u.u.type & 0x7f;
  auto hook = findHook(display, type);
  if (hook == hooks.end() || !hook->previous || !hook->previous(display, event, wire))
    return False;
  const auto &done = reinterpret_cast<const XShmCompletionEvent &>(*event);
  for (CompletedPuts *puts : hook->windows)
    if (puts->window == done.drawable) {
      markReadUpTo(*puts, done.serial);
      return False;
    }
  return True; // another program's window on this connection: queued as before
}

// Both with the display locked, so the hook and its list change together.
void hookCompletions(Display *display, int type, CompletedPuts *puts) {
  std::lock_guard<std::mutex> lock(hooksMutex);
  auto hook = findHook(display, type);
  if (hook == hooks.end()) {
    hooks.push_back({display, type, nullptr, {}});
    hook = hooks.end() - 1;
    hook->previous = XESetWireToEvent(display, type, takeCompletion);
  }
  hook->windows.push_back(puts);
}

void unhookCompletions(Display *display, CompletedPuts *puts) {
  std::lock_guard<std::mutex> lock(hooksMutex);
  for (auto hook = hooks.begin(); hook != hooks.end(); ++hook) {
    if (hook->display != display)
      continue;
    std::erase(hook->windows, puts);
    if (hook->windows.empty()) {
      XESetWireToEvent(display, hook->type, hook->previous);
      hooks.erase(hook);
    }
    return;
  }
}

// An error the server gives one request of ours, caught rather than left to the default handler
// (which ends the program); every other error goes on to the handler there was.
struct ErrorTrap {
  Display *display = nullptr;
  unsigned long serial = 0;
  int code = 0;
};
std::mutex trapMutex;
std::atomic<ErrorTrap *> trap{nullptr};
std::atomic<int (*)(Display *, XErrorEvent *)> previousHandler{nullptr};

int trapError(Display *display, XErrorEvent *error) {
  ErrorTrap *t = trap.load();
  if (t && display == t->display && error->serial == t->serial) {
    t->code = error->error_code;
    return 0;
  }
  auto previous = previousHandler.load();
  return previous ? previous(display, error) : 0;
}

// A segment of shared memory as the program has it mapped; the canvas over it holds it, and it
// goes with the canvas's last reference.
const cairo_user_data_key_t segmentKey{};
void unmapSegment(void *address) { shmdt(address); }

std::string errorText(int code) { return std::strerror(code); }

// The connections whose server went away (Xlib marks them dead and every later call on them
// returns at once). A display opened again at the same address is a new one.
std::mutex lostMutex;
std::vector<Display *> lostDisplays;

bool isLost(Display *display) {
  std::lock_guard<std::mutex> lock(lostMutex);
  return std::find(lostDisplays.begin(), lostDisplays.end(), display) != lostDisplays.end();
}

// Xlib's handler of a broken connection, on whichever thread found it: noted, and Xlib goes on
// (its default would end the process). Called once for every call that meets the dead
// connection.
int noteLostConnection(Display *display) {
  {
    std::lock_guard<std::mutex> lock(lostMutex);
    if (std::find(lostDisplays.begin(), lostDisplays.end(), display) != lostDisplays.end())
      return 0;
    lostDisplays.push_back(display);
  }
  const char *name = DisplayString(display);
  Log::line(std::string("host: the connection to the X display ") + (name && *name ? name : "(default)") +
            " broke");
  return 0;
}

// What Xlib does after the handler above: by default it ends the process. Before it calls this, Xlib
// takes the display's lock for the thread that met the broken connection (the process is to end on
// it) and never gives it back: every other thread's call on the display would then wait on it for
// ever (the window's thread, when the watch's thread met it first, or the other way round). It is
// given back here, once for each time it is taken.
void stayAfterLostConnection(Display *display, void *) { XUnlockDisplay(display); }

} // namespace

// Every display the process opens, SDL's included (it opens one for its events and one for its
// wake-ups, neither of which it shows), gets the connection handler that returns: Xlib asks each
// display's own, and a default one ends the process.
extern "C" Display *XOpenDisplay(const char *name) {
  using Open = Display *(*)(const char *);
  static Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  Display *display = open ? open(name) : nullptr;
  if (display) {
    {
      std::lock_guard<std::mutex> lock(lostMutex);
      std::erase(lostDisplays, display);
    }
    XSetIOErrorExitHandler(display, stayAfterLostConnection, nullptr);
  }
  return display;
}

bool X11Output::visibilityChange(const SDL_Event &event, bool *covered) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent &e = event.syswm.msg->msg.x11.event;
  if (e.type != VisibilityNotify)
    return false;
  *covered = e.xvisibility.state == VisibilityFullyObscured;
  return true;
}

// Xlib's wait for a certain event reads the connection until the event comes, and on a connection
// that broke it reads again for ever: SDL waits so for a window's map and unmap (and hides a
// window before it destroys it). The wait here ends when the connection breaks, before or during
// it; the event is then all zeros. A tenth of a second between looks, as another thread may read
// the event into the queue while this one sleeps.
extern "C" int XIfEvent(Display *display, XEvent *event, Bool (*predicate)(Display *, XEvent *, XPointer),
                        XPointer arg) {
  for (;;) {
    if (XCheckIfEvent(display, event, predicate, arg))
      return 1;
    if (isLost(display)) {
      std::memset(event, 0, sizeof *event);
      return 0;
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, 100);
  }
}

// SDL compares the name of the atom a root window's property change names without looking
// whether it got one, and on a connection that broke Xlib gives none: there the name is empty
// (freed with XFree, as Xlib's own).
extern "C" char *XGetAtomName(Display *display, Atom atom) {
  using Get = char *(*)(Display *, Atom);
  static Get get = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "XGetAtomName"));
  char *name = get ? get(display, atom) : nullptr;
  if (!name && isLost(display))
    name = static_cast<char *>(std::calloc(1, 1));
  return name;
}

void X11Output::surviveLostConnections() { XSetIOErrorHandler(noteLostConnection); }

bool X11Output::connectionLost(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
         isLost(info.info.x11.display);
}

struct X11Output::State {
  Display *display = nullptr;
  ::Window window = 0;
  Visual *visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XImage *image = nullptr; // over the canvas's pixels (not owned)
  cairo_surface_t *imageOf = nullptr;
  unsigned char *imageData = nullptr;

  // Shared memory: on while the server takes it.
  bool shm = false;
  bool segmentRefusalSaid = false;
  XShmSegmentInfo segment{};  // the latest canvas's, attached in the server while shmaddr is set
  XImage *shmImage = nullptr; // over it (the pixels not owned)
  int shmWidth = 0, shmHeight = 0;
  bool putPending = false; // a shared rectangle not yet sent
  int pendingX = 0, pendingY = 0, pendingWidth = 0, pendingHeight = 0;
  unsigned long lastPut = 0; // serial of the last shared put
  CompletedPuts completed;

  ConnectionWatch watch;

  void dropImage() {
    if (image) {
      image->data = nullptr; // the canvas's pixels stay the canvas's
      XDestroyImage(image);
    }
    image = nullptr;
    imageOf = nullptr;
    imageData = nullptr;
  }

  // The server lets go of the latest segment (after the puts before, which it reads first); the
  // program's own mapping goes with its canvas.
  void detachSegment() {
    if (shmImage) {
      shmImage->data = nullptr;
      XDestroyImage(shmImage);
      shmImage = nullptr;
    }
    if (segment.shmaddr) {
      XShmDetach(display, &segment);
      XFlush(display);
    }
    segment = XShmSegmentInfo{};
    shmWidth = shmHeight = 0;
    putPending = false;
  }

  void sendPending(bool lastOfFrame) {
    if (!putPending)
      return;
    putPending = false;
    XLockDisplay(display);
    unsigned long serial = NextRequest(display);
    XShmPutImage(display, window, gc, shmImage, pendingX, pendingY, pendingX, pendingY,
                 unsigned(pendingWidth), unsigned(pendingHeight), lastOfFrame ? True : False);
    XUnlockDisplay(display);
    if (lastOfFrame)
      lastPut = serial;
  }

  // Whether what the connection brought is for the window (a put's completion event is not).
  bool somethingForTheWindow() {
    XLockDisplay(display);
    int queued = XEventsQueued(display, QueuedAfterReading);
    XUnlockDisplay(display);
    return queued > 0;
  }

  void setUpSharedMemory();
  cairo_surface_t *sharedCanvas(int width, int height);
};

// Shared memory when the server has it; the server's reach to the program's memory is tried with
// the first segment (a display on another machine refuses it).
void X11Output::State::setUpSharedMemory() {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryExtension(display) || !XShmQueryVersion(display, &major, &minor, &pixmaps)) {
    Log::line(
        "host: the X server has no shared memory for pictures: the window's pixels go down its connection");
    return;
  }
  completed.window = window;
  XLockDisplay(display);
  hookCompletions(display, XShmGetEventBase(display) + ShmCompletion, &completed);
  XUnlockDisplay(display);
  shm = true;
}

cairo_surface_t *X11Output::State::sharedCanvas(int width, int height) {
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  size_t bytes = size_t(stride) * size_t(height);
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  auto refused = [&](const std::string &why) {
    if (!segmentRefusalSaid)
      Log::line("host: no shared memory for the window's " + size + " picture (" + why +
                "): its pixels go down the X server's connection");
    segmentRefusalSaid = true;
    return nullptr;
  };
  int id = -1;
  const char *limit = getenv("LARKWAVE_X11_SHM_MAX_BYTES");
  if (limit && *limit && bytes > std::strtoull(limit, nullptr, 10))
    errno = EINVAL;
  else
    id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0)
    return refused(errorText(errno));
  void *address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void *>(-1)) {
    int error = errno;
    shmctl(id, IPC_RMID, nullptr);
    return refused(errorText(error));
  }
  XShmSegmentInfo info{};
  info.shmid = id;
  info.shmaddr = static_cast<char *>(address);
  info.readOnly = True;
  // The attach waited for, its error caught: the segment is marked for removal only once the
  // server holds it, and then goes when the last of the two lets go (a killed program too).
  ErrorTrap caught{display, 0, 0};
  XLockDisplay(display);
  {
    std::lock_guard<std::mutex> lock(trapMutex);
    caught.serial = NextRequest(display);
    trap = &caught;
    previousHandler = XSetErrorHandler(trapError);
    Bool sent = XShmAttach(display, &info);
    XSync(display, False);
    XSetErrorHandler(previousHandler.load());
    trap = nullptr;
    if (!sent && !caught.code)
      caught.code = BadAlloc;
  }
  XUnlockDisplay(display);
  shmctl(id, IPC_RMID, nullptr);
  if (caught.code) {
    shmdt(address);
    char text[128] = "";
    XGetErrorText(display, caught.code, text, sizeof text);
    Log::line(std::string("host: the X server cannot reach the program's memory (") + text +
              ", a display on another machine?): the window's pixels go down its connection");
    shm = false;
    return nullptr;
  }
  // The image keeps a pointer to its segment's record: the output's own.
  segment = info;
  XImage *image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, info.shmaddr, &segment,
                                  unsigned(width), unsigned(height));
  cairo_surface_t *canvas =
      image && image->bytes_per_line == stride
          ? cairo_image_surface_create_for_data(static_cast<unsigned char *>(address), CAIRO_FORMAT_ARGB32,
                                                width, height, stride)
          : nullptr;
  if (!canvas || cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(canvas, &segmentKey, address, unmapSegment) != CAIRO_STATUS_SUCCESS) {
    if (canvas)
      cairo_surface_destroy(canvas);
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    XShmDetach(display, &info);
    XFlush(display);
    shmdt(address);
    segment = XShmSegmentInfo{};
    return refused("no picture over it");
  }
  shmImage = image;
  shmWidth = width;
  shmHeight = height;
  return canvas;
}

X11Output::X11Output() : s_(std::make_unique<State>()) {}

std::unique_ptr<X11Output> X11Output::forWindow(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  Display *display = info.info.x11.display;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual)
    return nullptr;
  Visual *v = attributes.visual;
  bool hostLittleEndian = SDL_BYTEORDER == SDL_LIL_ENDIAN;
  bool sameOrder = (ImageByteOrder(display) == LSBFirst) == hostLittleEndian;
  if ((attributes.depth != 24 && attributes.depth != 32) || v->red_mask != 0xff0000 ||
      v->green_mask != 0xff00 || v->blue_mask != 0xff || !sameOrder)
    return nullptr;
  // 32 bits a pixel at that depth.
  int formats = 0;
  bool fits = false;
  if (XPixmapFormatValues *f = XListPixmapFormats(display, &formats)) {
    for (int i = 0; i < formats; ++i)
      if (f[i].depth == attributes.depth)
        fits = f[i].bits_per_pixel == 32;
    XFree(f);
  }
  if (!fits)
    return nullptr;
  std::unique_ptr<X11Output> out(new X11Output());
  State &s = *out->s_;
  s.display = display;
  s.window = info.info.x11.window;
  s.visual = v;
  s.depth = attributes.depth;
  s.gc = XCreateGC(display, s.window, 0, nullptr);
  // Told when other windows cover it whole (nothing of it drawn then) and when it shows again.
  XSelectInput(display, s.window, attributes.your_event_mask | VisibilityChangeMask);
  s.setUpSharedMemory();
  return out;
}

X11Output::~X11Output() {
  s_->watch.stop();
  s_->dropImage();
  if (s_->display) {
    s_->detachSegment();
    if (s_->completed.window) {
      XLockDisplay(s_->display);
      unhookCompletions(s_->display, &s_->completed);
      XUnlockDisplay(s_->display);
    }
  }
  if (s_->gc)
    XFreeGC(s_->display, s_->gc);
}

cairo_surface_t *X11Output::makeCanvas(int width, int height) {
  State &s = *s_;
  s.detachSegment();
  if (s.shm && width > 0 && height > 0)
    if (cairo_surface_t *canvas = s.sharedCanvas(width, height))
      return canvas;
  cairo_surface_t *canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(canvas);
    return nullptr;
  }
  return canvas;
}

bool X11Output::sharesPixels(cairo_surface_t *canvas) const {
  const State &s = *s_;
  return canvas && s.shmImage &&
         cairo_image_surface_get_data(canvas) == reinterpret_cast<unsigned char *>(s.segment.shmaddr) &&
         cairo_image_surface_get_width(canvas) == s.shmWidth &&
         cairo_image_surface_get_height(canvas) == s.shmHeight;
}

void X11Output::put(cairo_surface_t *canvas, int x, int y, int width, int height) {
  State &s = *s_;
  if (sharesPixels(canvas)) {
    // Sent one behind, so that the frame's last put asks for a completion event.
    s.sendPending(false);
    s.putPending = true;
    s.pendingX = x;
    s.pendingY = y;
    s.pendingWidth = width;
    s.pendingHeight = height;
    return;
  }
  unsigned char *data = cairo_image_surface_get_data(canvas);
  int w = cairo_image_surface_get_width(canvas), h = cairo_image_surface_get_height(canvas);
  if (s.imageOf != canvas || s.imageData != data || !s.image || s.image->width != w || s.image->height != h) {
    s.dropImage();
    s.image = XCreateImage(s.display, s.visual, unsigned(s.depth), ZPixmap, 0, reinterpret_cast<char *>(data),
                           unsigned(w), unsigned(h), 32, cairo_image_surface_get_stride(canvas));
    if (!s.image)
      return;
    s.imageOf = canvas;
    s.imageData = data;
  }
  XPutImage(s.display, s.window, s.gc, s.image, x, y, x, y, unsigned(width), unsigned(height));
}

void X11Output::flush() {
  s_->sendPending(true);
  XFlush(s_->display);
}

bool X11Output::serverMayBeReading() const { return s_->lastPut > s_->completed.upTo.load(); }

void X11Output::awaitServerRead() {
  State &s = *s_;
  if (!serverMayBeReading())
    return;
  // Its completion event comes before the answer, unless the put failed (and then nothing is
  // read).
  XSync(s.display, False);
  markReadUpTo(s.completed, s.lastPut);
}

void X11Output::watch(std::function<void()> wake) {
  State &s = *s_;
  int fd = ConnectionNumber(s.display);
  s.watch.start(
      [&s, fd](int stopFd) {
        for (;;) {
          pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
          int n = ::poll(fds, 2, -1);
          if (fds[1].revents || (n < 0 && errno != EINTR))
            return ConnectionWatch::Seen::Stopped;
          if (n <= 0) // interrupted: watch again
            continue;
          // The connection broke: the window finds it when it reads.
          if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP))
            return ConnectionWatch::Seen::Broken;
          // Read here: only a put's completion event came, and the watch goes on sleeping.
          if (s.somethingForTheWindow())
            return ConnectionWatch::Seen::ForTheWindow;
        }
      },
      std::move(wake));
}

void X11Output::arm() { s_->watch.arm(); }

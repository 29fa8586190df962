#include "Platform/host/WaylandOutput.h"

#include "Platform/base/Log.h"
#include "Platform/host/ConnectionWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct BufferRect {
  int x = 0, y = 0, width = 0, height = 0;
};

BufferRect bounding(const std::vector<BufferRect> &rects) {
  int x0 = rects.front().x, y0 = rects.front().y, x1 = x0 + rects.front().width,
      y1 = y0 + rects.front().height;
  for (const BufferRect &r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.width);
    y1 = std::max(y1, r.y + r.height);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// A list of rectangles that stays short: past this many, their bounding box stands for them.
constexpr size_t kMostRects = 24;
void addRects(std::vector<BufferRect> &to, const std::vector<BufferRect> &rects) {
  to.insert(to.end(), rects.begin(), rects.end());
  if (to.size() > kMostRects)
    to = {bounding(to)};
}

// How many buffers the window may have at once: two take turns; a third while the compositor
// holds both (it may keep the one it shows until another replaces it).
constexpr size_t kMostBuffers = 3;

// One buffer of the window's pixels in memory shared with the compositor.
struct Buffer {
  wl_buffer *buffer = nullptr;
  unsigned char *pixels = nullptr;
  size_t bytes = 0;
  int width = 0, height = 0, stride = 0;
  bool held = false;             // committed, and no wl_buffer.release for it yet
  std::vector<BufferRect> stale; // where it differs from the canvas
};

void released(void *data, wl_buffer *) { static_cast<Buffer *>(data)->held = false; }

const wl_buffer_listener bufferListener{released};

struct FrameCall {
  std::atomic<bool> awaited{false}; // a frame went out, and the compositor has not asked for the next
  std::atomic<bool> wanted{false};  // a frame waits for it: the watch wakes the window when it asks
  std::atomic<wl_callback *> callback{nullptr};
};

// The compositor wants the next frame (on the watch's thread, which alone reads the calls' queue).
// Only the outstanding callback's answer clears the wait (the window asks for a new one only once
// this pointer is null, so the wait is cleared before it is).
void frameCalled(void *data, wl_callback *callback, uint32_t) {
  auto &call = *static_cast<FrameCall *>(data);
  if (call.callback == callback) {
    call.awaited = false;
    call.callback = nullptr;
  }
  wl_callback_destroy(callback);
}

const wl_callback_listener frameListener{frameCalled};

// An event SDL took for the window, not the mark it puts at the end of each poll of its queue.
int eventSeen(void *data, SDL_Event *event) {
  if (event->type != SDL_POLLSENTINEL)
    static_cast<std::atomic<bool> *>(data)->store(true);
  return 0;
}

// The registry's globals: the shared memory, the compositor and its subsurfaces (bound on the
// output's own queue when asked), and whether a seat is offered.
struct Globals {
  wl_registry *registry = nullptr;
  bool bindSurfaces = false;
  wl_shm *shm = nullptr;
  wl_compositor *compositor = nullptr;
  wl_subcompositor *subcompositor = nullptr;
  bool seat = false;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
  auto &g = *static_cast<Globals *>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && !g.shm)
    g.shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, wl_seat_interface.name) == 0)
    g.seat = true;
  else if (!g.bindSurfaces)
    return;
  else if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !g.compositor)
    g.compositor = static_cast<wl_compositor *>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
  else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !g.subcompositor)
    g.subcompositor =
        static_cast<wl_subcompositor *>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
}
void globalRemoved(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener{global, globalRemoved};

// The registry on a queue of its own, read in one round trip; the shared memory only when asked.
bool readGlobals(wl_display *display, wl_event_queue *queue, Globals &g) {
  auto *wrapped = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
  if (!wrapped)
    return false;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapped), queue);
  g.registry = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  if (!g.registry)
    return false;
  wl_registry_add_listener(g.registry, &registryListener, &g);
  return wl_display_roundtrip_queue(display, queue) >= 0;
}

} // namespace

struct WaylandOutput::State {
  SDL_Window *window = nullptr;
  wl_display *display = nullptr;
  wl_surface *parent = nullptr; // SDL's: the window for the shell and for input
  wl_event_queue *queue = nullptr;
  // The compositor's calls for frames, read on the watch's thread alone.
  wl_event_queue *calls = nullptr;
  FrameCall call;
  Globals globals;
  // Where the frames go: a surface of the output's own over SDL's, committed on its own, so that
  // what SDL keeps pending on its surface (a frame callback of its own, whole-surface damage) is
  // never committed with a frame. SDL's surface itself when the compositor has no subsurfaces.
  wl_surface *picture = nullptr;
  wl_subsurface *subsurface = nullptr;
  // What SDL's surface shows under the picture: the picture of the last size change, committed
  // with that change only.
  std::unique_ptr<Buffer> parentBuffer;
  std::vector<std::unique_ptr<Buffer>> buffers;
  int width = 0, height = 0; // the canvas's, and so every buffer's
  const unsigned char *canvasPixels = nullptr;
  int canvasStride = 0;
  int scale = 1;                       // the buffers' scale last told to the picture's surface
  bool parentStale = true;             // SDL's surface has no buffer of this size and scale yet
  std::vector<BufferRect> frame;       // put since the last flush
  std::vector<BufferRect> sinceCommit; // changed on the canvas since the last buffer went out
  bool pending = false;                // a frame waits for a buffer the compositor lets go of
  bool bufferRefusalSaid = false;
  // SDL took events for the window since it was last armed: a configure it acknowledged, the
  // decorations redrawn on their own surfaces (beneath SDL's, shown with its next commit).
  std::atomic<bool> windowEvents{false};

  ConnectionWatch watch;

  std::unique_ptr<Buffer> newBuffer();
  Buffer *freeBuffer();
  void copyStale(Buffer &b);
  void commitParent(int scale);
  static void destroy(Buffer &b) {
    if (b.buffer)
      wl_buffer_destroy(b.buffer);
    if (b.pixels)
      munmap(b.pixels, b.bytes);
  }
  void dropBuffers() {
    for (auto &b : buffers)
      destroy(*b);
    buffers.clear();
  }
};

// A buffer of the canvas's size in a memory file shared with the compositor; null (said once in
// the log) when there is no memory for it.
std::unique_ptr<Buffer> WaylandOutput::State::newBuffer() {
  auto refused = [this](const std::string &why) -> std::unique_ptr<Buffer> {
    if (!bufferRefusalSaid)
      Log::line("host: no shared memory for the window's " + std::to_string(width) + "x" +
                std::to_string(height) + " picture (" + why + "): the window shows what it had");
    bufferRefusalSaid = true;
    return nullptr;
  };
  auto b = std::make_unique<Buffer>();
  b->width = width;
  b->height = height;
  b->stride = width * 4;
  b->bytes = size_t(b->stride) * size_t(height);
  int fd = memfd_create("larkwave-window", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    return refused(std::strerror(errno));
  if (ftruncate(fd, off_t(b->bytes)) != 0) {
    int error = errno;
    ::close(fd);
    return refused(std::strerror(error));
  }
  void *address = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    int error = errno;
    ::close(fd);
    return refused(std::strerror(error));
  }
  // The compositor may map the file but never shrink it under the program's feet.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  b->pixels = static_cast<unsigned char *>(address);
  wl_shm_pool *pool = wl_shm_create_pool(globals.shm, fd, int32_t(b->bytes));
  b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, b->stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  ::close(fd);
  wl_buffer_add_listener(b->buffer, &bufferListener, b.get());
  b->stale = {{0, 0, width, height}};
  bufferRefusalSaid = false;
  return b;
}

// A buffer the compositor does not hold: the one with the least to copy, else a new one while
// there may be more.
Buffer *WaylandOutput::State::freeBuffer() {
  wl_display_dispatch_queue_pending(display, queue);
  Buffer *best = nullptr;
  for (auto &b : buffers)
    if (!b->held && (!best || b->stale.size() < best->stale.size()))
      best = b.get();
  if (!best && buffers.size() < kMostBuffers) {
    if (auto made = newBuffer()) {
      buffers.push_back(std::move(made));
      best = buffers.back().get();
    }
  }
  return best;
}

// The canvas's pixels where the buffer differs from it.
void WaylandOutput::State::copyStale(Buffer &b) {
  for (const BufferRect &r : b.stale)
    for (int row = r.y; row < r.y + r.height; ++row)
      std::memcpy(b.pixels + size_t(row) * size_t(b.stride) + size_t(r.x) * 4,
                  canvasPixels + size_t(row) * size_t(canvasStride) + size_t(r.x) * 4, size_t(r.width) * 4);
  b.stale.clear();
}

// SDL's surface gets a buffer of the window's new size and scale, with the picture as it is now:
// it is what the shell sizes the window by, what takes the pointer and the keyboard, and what shows
// for a moment should the picture's surface lag behind. The picture's surface goes over all of it
// and lets input through to it. Without memory for it, the old one stays.
void WaylandOutput::State::commitParent(int bufferScale) {
  std::unique_ptr<Buffer> b = newBuffer();
  if (!b)
    return;
  copyStale(*b);
  wl_surface_set_buffer_scale(parent, bufferScale);
  wl_surface_attach(parent, b->buffer, 0, 0);
  wl_surface_damage(parent, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(parent);
  // The old buffer is no longer attached anywhere: it may go.
  if (parentBuffer)
    destroy(*parentBuffer);
  parentBuffer = std::move(b);
  parentStale = false;
}

WaylandOutput::WaylandOutput() : s_(std::make_unique<State>()) {}

std::unique_ptr<WaylandOutput> WaylandOutput::forWindow(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
      !info.info.wl.display || !info.info.wl.surface)
    return nullptr;
  std::unique_ptr<WaylandOutput> out(new WaylandOutput());
  State &s = *out->s_;
  s.window = window;
  s.display = info.info.wl.display;
  s.parent = info.info.wl.surface;
  s.picture = s.parent;
  s.queue = wl_display_create_queue(s.display);
  s.calls = wl_display_create_queue(s.display);
  s.globals.bindSurfaces = true;
  if (!s.queue || !s.calls || !readGlobals(s.display, s.queue, s.globals) || !s.globals.shm) {
    Log::line("host: the Wayland compositor offers no shared memory for pictures");
    return nullptr;
  }
  // The picture's surface over SDL's, from the window's corner, its commits its own
  // (desynchronised), with no input region: clicks and keys go to SDL's surface beneath.
  if (s.globals.compositor && s.globals.subcompositor) {
    wl_surface *own = wl_compositor_create_surface(s.globals.compositor);
    wl_region *none = own ? wl_compositor_create_region(s.globals.compositor) : nullptr;
    s.subsurface = none ? wl_subcompositor_get_subsurface(s.globals.subcompositor, own, s.parent) : nullptr;
    if (s.subsurface) {
      wl_subsurface_set_position(s.subsurface, 0, 0);
      wl_subsurface_set_desync(s.subsurface);
      wl_surface_set_input_region(own, none);
      s.picture = own;
    } else if (own) {
      wl_surface_destroy(own);
    }
    if (none)
      wl_region_destroy(none);
  }
  if (s.picture != s.parent)
    SDL_AddEventWatch(eventSeen, &s.windowEvents);
  else
    Log::line("host: the Wayland compositor has no subsurfaces: the window's frames go to SDL's surface");
  return out;
}

WaylandOutput::~WaylandOutput() {
  State &s = *s_;
  s.watch.stop();
  if (s.subsurface) {
    SDL_DelEventWatch(eventSeen, &s.windowEvents);
    wl_subsurface_destroy(s.subsurface);
    wl_surface_destroy(s.picture);
  }
  if (wl_callback *callback = s.call.callback.exchange(nullptr))
    wl_callback_destroy(callback);
  s.dropBuffers();
  if (s.parentBuffer)
    State::destroy(*s.parentBuffer);
  if (s.globals.subcompositor)
    wl_subcompositor_destroy(s.globals.subcompositor);
  if (s.globals.compositor)
    wl_compositor_destroy(s.globals.compositor);
  if (s.globals.shm)
    wl_shm_destroy(s.globals.shm);
  if (s.globals.registry)
    wl_registry_destroy(s.globals.registry);
  if (s.display)
    wl_display_flush(s.display);
  if (s.queue)
    wl_event_queue_destroy(s.queue);
  if (s.calls)
    wl_event_queue_destroy(s.calls);
}

cairo_surface_t *WaylandOutput::makeCanvas(int width, int height) {
  State &s = *s_;
  s.dropBuffers();
  s.width = width;
  s.height = height;
  s.frame.clear();
  s.sinceCommit = {{0, 0, width, height}};
  s.parentStale = true;
  s.canvasPixels = nullptr;
  cairo_surface_t *canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(canvas) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(canvas);
    return nullptr;
  }
  return canvas;
}

void WaylandOutput::put(cairo_surface_t *canvas, int x, int y, int width, int height) {
  State &s = *s_;
  if (cairo_image_surface_get_width(canvas) != s.width || cairo_image_surface_get_height(canvas) != s.height)
    return;
  x = std::max(x, 0);
  y = std::max(y, 0);
  width = std::min(width, s.width - x);
  height = std::min(height, s.height - y);
  if (width > 0 && height > 0)
    s.frame.push_back({x, y, width, height});
  s.canvasPixels = cairo_image_surface_get_data(canvas);
  s.canvasStride = cairo_image_surface_get_stride(canvas);
}

void WaylandOutput::flush() {
  State &s = *s_;
  if (!s.frame.empty()) {
    for (auto &b : s.buffers)
      addRects(b->stale, s.frame);
    addRects(s.sinceCommit, s.frame);
    s.frame.clear();
  }
  if (s.sinceCommit.empty() || !s.canvasPixels) {
    s.pending = false;
    return;
  }
  Buffer *b = s.freeBuffer();
  s.pending = !b;
  if (!b) {
    wl_display_flush(s.display);
    return;
  }
  s.copyStale(*b);
  // The buffer's pixels per unit of the window: the output's scale where the window asked for its
  // pixels (a high-density output).
  int units = 0, unitsHigh = 0;
  SDL_GetWindowSize(s.window, &units, &unitsHigh);
  int scale = units > 0 ? std::max(1, (s.width + units / 2) / units) : 1;
  if (scale != s.scale) {
    wl_surface_set_buffer_scale(s.picture, scale);
    s.scale = scale;
    s.parentStale = true;
  }
  // The picture hides all of SDL's surface: the compositor need not draw what is under it.
  if (s.picture != s.parent && s.parentStale) {
    if (wl_region *opaque = wl_compositor_create_region(s.globals.compositor)) {
      wl_region_add(opaque, 0, 0, s.width / scale, s.height / scale);
      wl_surface_set_opaque_region(s.picture, opaque);
      wl_region_destroy(opaque);
    }
  }
  // The compositor says when it wants the next frame (on the calls' queue, which the watch reads).
  // A frame drawn while it has not yet asked (a draw not waiting for it) asks for no second call:
  // the outstanding one answers for both.
  s.call.wanted = false;
  if (!s.call.callback) {
    s.call.awaited = true;
    if (auto *wrapped = static_cast<wl_surface *>(wl_proxy_create_wrapper(s.picture))) {
      wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapped), s.calls);
      wl_callback *callback = wl_surface_frame(wrapped);
      wl_proxy_wrapper_destroy(wrapped);
      if (callback) {
        wl_callback_add_listener(callback, &frameListener, &s.call);
        s.call.callback = callback;
      }
    }
    if (!s.call.callback)
      s.call.awaited = false;
  }
  wl_surface_attach(s.picture, b->buffer, 0, 0);
  bool bufferDamage = wl_proxy_get_version(reinterpret_cast<wl_proxy *>(s.picture)) >= 4;
  for (const BufferRect &r : s.sinceCommit) {
    if (bufferDamage)
      wl_surface_damage_buffer(s.picture, r.x, r.y, r.width, r.height);
    else
      wl_surface_damage(s.picture, r.x / scale, r.y / scale,
                        (r.x + r.width + scale - 1) / scale - r.x / scale,
                        (r.y + r.height + scale - 1) / scale - r.y / scale);
  }
  wl_surface_commit(s.picture);
  b->held = true;
  s.sinceCommit.clear();
  if (s.picture != s.parent && s.parentStale)
    s.commitParent(scale);
  wl_display_flush(s.display);
}

bool WaylandOutput::framePending() const { return s_->pending; }

bool WaylandOutput::takesFrame() {
  State &s = *s_;
  if (!s.call.awaited)
    return true;
  // Told by the watch once the compositor asks (armed again after this turn).
  s.call.wanted = true;
  return !s.call.awaited;
}

void WaylandOutput::watch(std::function<void()> wake) {
  State &s = *s_;
  int fd = wl_display_get_fd(s.display);
  s.watch.start(
      [&s, fd](int stopFd) {
        for (;;) {
          // The compositor asked for the frame that waits: the window draws it.
          wl_display_dispatch_queue_pending(s.display, s.calls);
          if (s.call.wanted && !s.call.awaited)
            return ConnectionWatch::Seen::ForTheWindow;
          // Events for the window already read (by whoever read the connection): wake it. Else
          // read the connection here when it has something; a buffer's wl_buffer.release goes to
          // the output's own queue and the watch goes on sleeping.
          if (wl_display_prepare_read(s.display) != 0)
            return ConnectionWatch::Seen::ForTheWindow;
          wl_display_flush(s.display);
          pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
          int n = ::poll(fds, 2, -1);
          if (fds[1].revents || (n < 0 && errno != EINTR)) {
            wl_display_cancel_read(s.display);
            return ConnectionWatch::Seen::Stopped;
          }
          if (n <= 0) { // interrupted: watch again
            wl_display_cancel_read(s.display);
            continue;
          }
          // The connection broke: the window finds it when it reads.
          if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) {
            wl_display_cancel_read(s.display);
            return ConnectionWatch::Seen::Broken;
          }
          if (wl_display_read_events(s.display) != 0)
            return ConnectionWatch::Seen::Broken;
        }
      },
      std::move(wake));
}

void WaylandOutput::arm() {
  State &s = *s_;
  // What the window's events changed on SDL's surface shows now. A frame of the picture alone
  // leaves it uncommitted, and SDL's answer to this commit (its frame callback) brings no event.
  if (s.windowEvents.exchange(false) && s.parentBuffer && !s.parentStale) {
    wl_surface_commit(s.parent);
    wl_display_flush(s.display);
  }
  s.watch.arm();
}

bool WaylandOutput::connectionLost(SDL_Window *window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WAYLAND &&
         info.info.wl.display && wl_display_get_error(info.info.wl.display) != 0;
}

bool WaylandOutput::compositorHasSeat(std::string *why) {
  wl_display *display = wl_display_connect(nullptr);
  if (!display) {
    if (why)
      *why = std::string("no compositor answers (") + std::strerror(errno) + ")";
    return false;
  }
  Globals g; // the seat alone
  wl_event_queue *queue = wl_display_create_queue(display);
  bool read = queue && readGlobals(display, queue, g);
  if (g.shm)
    wl_shm_destroy(g.shm);
  if (g.registry)
    wl_registry_destroy(g.registry);
  if (queue)
    wl_event_queue_destroy(queue);
  wl_display_disconnect(display);
  if (why)
    *why = !read    ? "the compositor did not answer"
           : g.seat ? ""
                    : "the compositor has no seat (no keyboard or pointer)";
  return read && g.seat;
}

#include "Platform/host/X11Output.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

struct X11Output::State {
  Display *display = nullptr;
  ::Window window = 0;
  Visual *visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XImage *image = nullptr; // over the canvas's pixels (not owned)
  cairo_surface_t *imageOf = nullptr;
  unsigned char *imageData = nullptr;

  std::thread watcher;
  std::mutex mutex;
  std::condition_variable cv;
  bool armed = true, quit = false;
  int stopPipe[2] = {-1, -1};

  void dropImage() {
    if (image) {
      image->data = nullptr; // the canvas's pixels stay the canvas's
      XDestroyImage(image);
    }
    image = nullptr;
    imageOf = nullptr;
    imageData = nullptr;
  }
};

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
  if ((attributes.depth != 24 && attributes.depth != 32) || v->red_mask != 0xff0000 || v->green_mask != 0xff00 ||
      v->blue_mask != 0xff || !sameOrder)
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
  return out;
}

X11Output::~X11Output() {
  if (s_->watcher.joinable()) {
    {
      std::lock_guard<std::mutex> lock(s_->mutex);
      s_->quit = true;
    }
    s_->cv.notify_all();
    char b = 0;
    if (::write(s_->stopPipe[1], &b, 1) < 0) {
      // The pipe is ours and empty: a failed write leaves the watcher to see `quit` at its next wake.
    }
    s_->watcher.join();
  }
  for (int fd : s_->stopPipe)
    if (fd >= 0)
      ::close(fd);
  s_->dropImage();
  if (s_->gc)
    XFreeGC(s_->display, s_->gc);
}

void X11Output::put(cairo_surface_t *canvas, int x, int y, int width, int height) {
  State &s = *s_;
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

void X11Output::flush() { XFlush(s_->display); }

void X11Output::watch(std::function<void()> wake) {
  State &s = *s_;
  if (s.watcher.joinable() || pipe2(s.stopPipe, O_CLOEXEC) != 0)
    return;
  int fd = ConnectionNumber(s.display);
  s.watcher = std::thread([&s, fd, wake = std::move(wake)] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.cv.wait(lock, [&s] { return s.armed || s.quit; });
        if (s.quit)
          return;
        s.armed = false;
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {s.stopPipe[0], POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (fds[1].revents || (n < 0 && errno != EINTR))
        return;
      if (n <= 0) { // interrupted: watch again
        std::lock_guard<std::mutex> lock(s.mutex);
        s.armed = true;
        continue;
      }
      // Something to read, or the connection broke (which the window finds when it reads).
      wake();
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
        return;
    }
  });
}

void X11Output::arm() {
  {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->armed = true;
  }
  s_->cv.notify_all();
}

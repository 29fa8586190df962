/*
 * Turns PNG and JPEG bytes into cairo image surfaces and hands them out as reference-counted
 * pictures with a point scale. Loading by name or path first settles on one file, plain or "@2x",
 * then reads it, tells the format by its leading bytes and decodes it; loading by name also keeps
 * the result in a process-wide map. That map and the resource root override share one mutex, which
 * is let go before files are read or decoded. Decoded pixels are premultiplied ARGB32 and are
 * divided by their alpha again for JPEG output and single-pixel reads.
 */
#include "Platform/ui/Image.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/ui/Screen.h"

#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// libjpeg is opened at run time, so the program works (without JPEG pictures) where the
// library is missing.
#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

// Guards both cache() and rootOverride(). It is not recursive, so resourceRoot(),
// setResourceRoot() and clearCache() must not be called while holding it.
std::mutex &cacheMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Ref<Image>> &cache() {
  static std::map<std::string, Ref<Image>> c;
  return c;
}
std::string &rootOverride() {
  static std::string r;
  return r;
}

// The largest picture file read: far above any screen's picture.
constexpr size_t kMaxImageFileBytes = 64u << 20;

// out changes only when the read succeeds.
bool readFile(const std::string &path, Data &out) {
  std::optional<Data> bytes = FileManager::readData(path, kMaxImageFileBytes);
  if (!bytes)
    return false;
  out = std::move(*bytes);
  return true;
}

// ---- PNG through cairo ---------------------------------------------------------------------

struct ReadCursor {
  // Borrowed: the bytes must outlive the cairo call that reads through this cursor. pos is the
  // next unread byte.
  const Data *data;
  size_t pos;
};

// cairo expects exactly len bytes, so a request past the end fails whole: with 10 bytes, pos 8 and
// len 4, 12 > 10 gives an error and pos stays 8.
cairo_status_t readChunk(void *closure, unsigned char *buf, unsigned int len) {
  auto *c = static_cast<ReadCursor *>(closure);
  if (c->pos + len > c->data->size())
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(buf, c->data->data() + c->pos, len);
  c->pos += len;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void *closure, const unsigned char *buf, unsigned int len) {
  auto *d = static_cast<Data *>(closure);
  d->insert(d->end(), buf, buf + len);
  return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t *decodePNG(const Data &data) {
  ReadCursor c{&data, 0};
  cairo_surface_t *s = cairo_image_surface_create_from_png_stream(readChunk, &c);
  // On failure cairo returns an error surface and not null, so the status has to be asked, and the
  // error surface is released like a real one.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Always ARGB32, so pixels read the same way everywhere.
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    // An RGB24 surface leaves its top byte undefined, while isOpaque() and pixelAt() read that
    // byte as alpha. Painting onto a fresh ARGB32 surface, which starts transparent, writes a real
    // alpha of 255 for such pixels.
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t *argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    s = argb;
  }
  return s;
}

// ---- JPEG through libjpeg ------------------------------------------------------------------

struct JpegApi {
  // True only when every function below was found; check it before calling through any of the
  // pointers.
  bool ok = false;
  // dlsym knows no types, so these signatures must be kept equal to those in jpeglib.h by hand;
  // the compiler cannot notice a mismatch.
  struct jpeg_error_mgr *(*std_error)(struct jpeg_error_mgr *) = nullptr;
  void (*create_decompress)(j_decompress_ptr, int, size_t) = nullptr;
  void (*mem_src)(j_decompress_ptr, const unsigned char *, unsigned long) = nullptr;
  int (*read_header)(j_decompress_ptr, boolean) = nullptr;
  boolean (*start_decompress)(j_decompress_ptr) = nullptr;
  JDIMENSION (*read_scanlines)(j_decompress_ptr, JSAMPARRAY, JDIMENSION) = nullptr;
  boolean (*finish_decompress)(j_decompress_ptr) = nullptr;
  void (*destroy_decompress)(j_decompress_ptr) = nullptr;
  void (*create_compress)(j_compress_ptr, int, size_t) = nullptr;
  void (*mem_dest)(j_compress_ptr, unsigned char **, unsigned long *) = nullptr;
  void (*set_defaults)(j_compress_ptr) = nullptr;
  void (*set_quality)(j_compress_ptr, int, boolean) = nullptr;
  void (*start_compress)(j_compress_ptr, boolean) = nullptr;
  JDIMENSION (*write_scanlines)(j_compress_ptr, JSAMPARRAY, JDIMENSION) = nullptr;
  void (*finish_compress)(j_compress_ptr) = nullptr;
  void (*destroy_compress)(j_compress_ptr) = nullptr;
};

// Clears ok on a missing symbol but never sets it, so one failure among many calls is still seen
// at the end.
template <class F> void bind(void *lib, const char *name, F &fn, bool &ok) {
  void *p = dlsym(lib, name);
  if (!p)
    ok = false;
  // Copying the bits avoids a cast between an object pointer and a function pointer, which C++
  // supports only conditionally.
  std::memcpy(&fn, &p, sizeof p);
}

const JpegApi &jpeg() {
  // The initialiser runs once, even with several threads asking. A failed load is kept too, with
  // ok false, and is not tried again. The library handle is not closed, so the pointers stay
  // valid.
  static JpegApi api = [] {
    JpegApi a;
    void *lib = dlopen("libjpeg.so.62", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      lib = dlopen("libjpeg.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return a;
    bool ok = true;
    bind(lib, "jpeg_std_error", a.std_error, ok);
    bind(lib, "jpeg_CreateDecompress", a.create_decompress, ok);
    bind(lib, "jpeg_mem_src", a.mem_src, ok);
    bind(lib, "jpeg_read_header", a.read_header, ok);
    bind(lib, "jpeg_start_decompress", a.start_decompress, ok);
    bind(lib, "jpeg_read_scanlines", a.read_scanlines, ok);
    bind(lib, "jpeg_finish_decompress", a.finish_decompress, ok);
    bind(lib, "jpeg_destroy_decompress", a.destroy_decompress, ok);
    bind(lib, "jpeg_CreateCompress", a.create_compress, ok);
    bind(lib, "jpeg_mem_dest", a.mem_dest, ok);
    bind(lib, "jpeg_set_defaults", a.set_defaults, ok);
    bind(lib, "jpeg_set_quality", a.set_quality, ok);
    bind(lib, "jpeg_start_compress", a.start_compress, ok);
    bind(lib, "jpeg_write_scanlines", a.write_scanlines, ok);
    bind(lib, "jpeg_finish_compress", a.finish_compress, ok);
    bind(lib, "jpeg_destroy_compress", a.destroy_compress, ok);
    a.ok = ok;
    return a;
  }();
  return api;
}

// mgr must stay the first member: libjpeg holds a pointer to it, and jpegErrorExit casts that
// pointer back to the whole struct to reach jump.
struct JpegError {
  struct jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that this handler does not return; its default one ends the process. The jump
// lands in the setjmp branch of whichever decode or encode is running.
void jpegErrorExit(j_common_ptr cinfo) {
  auto *err = reinterpret_cast<JpegError *>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise print to stderr. A warning does
// not stop decoding, so a slightly damaged JPEG can still give a picture.
void jpegSilence(j_common_ptr, int) {}

// Plain C-style code between setjmp and longjmp: nothing here has a destructor.
cairo_surface_t *decodeJPEG(const Data &data) {
  const JpegApi &j = jpeg();
  if (!j.ok || data.empty())
    return nullptr;
  struct jpeg_decompress_struct cinfo;
  JpegError err;
  // std_error fills in the whole manager, so the two handlers must be replaced after it.
  cinfo.err = j.std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilence;
  // volatile, because both are changed after setjmp and read after longjmp; plain locals would
  // have indeterminate values there. Starting at null lets the cleanup branch run before either is
  // made.
  cairo_surface_t *volatile surface = nullptr;
  unsigned char *volatile row = nullptr;
  // Must come before the first call that can raise an error, since jpegErrorExit jumps here.
  if (setjmp(err.jump)) {
    j.destroy_decompress(&cinfo);
    if (surface)
      cairo_surface_destroy(surface);
    std::free(row);
    return nullptr;
  }
  // The version and struct size let the library refuse a caller built against a different
  // jpeglib.h.
  j.create_decompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  // The bytes are not copied, so data must stay unchanged until decoding ends.
  j.mem_src(&cinfo, data.data(), (unsigned long)data.size());
  j.read_header(&cinfo, TRUE);
  // Has to sit between read_header, which sets a default, and start_decompress, which acts on it.
  // Grey pictures are expanded to three components; a conversion libjpeg lacks ends in the error
  // branch.
  cinfo.out_color_space = JCS_RGB;
  j.start_decompress(&cinfo);
  int w = int(cinfo.output_width), h = int(cinfo.output_height);
  // Output sizes are known only after start_decompress. Three components must hold because the row
  // buffer is w * 3 bytes and is read in threes.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || cinfo.output_components != 3) {
    j.destroy_decompress(&cinfo);
    return nullptr;
  }
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  row = static_cast<unsigned char *>(std::malloc(size_t(w) * 3));
  unsigned char *dst = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before read_scanlines, which advances output_scanline.
    int y = int(cinfo.output_scanline);
    JSAMPROW rows[1] = {row};
    j.read_scanlines(&cinfo, rows, 1);
    // Rows are stepped by the stride in bytes, as cairo may pad them.
    auto *out = reinterpret_cast<uint32_t *>(dst + size_t(y) * size_t(stride));
    // Packs each pixel with full alpha: red 0x12, green 0x34, blue 0x56 become 0xFF123456. At
    // alpha 255 premultiplied and plain colours are equal, so no scaling is needed.
    for (int x = 0; x < w; ++x)
      out[x] = 0xFF000000u | (uint32_t(row[x * 3]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) |
               uint32_t(row[x * 3 + 2]);
  }
  j.finish_decompress(&cinfo);
  j.destroy_decompress(&cinfo);
  std::free(row);
  // Tells cairo that the pixels were written behind its back.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Replaces out on success only. The surface is borrowed and must have 32-bit pixels with alpha in
// the top byte.
bool encodeJPEG(cairo_surface_t *s, int quality, Data &out) {
  const JpegApi &j = jpeg();
  if (!j.ok || !s)
    return false;
  // Finishes pending cairo drawing before the pixel memory is read.
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char *src = cairo_image_surface_get_data(s);
  struct jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = j.std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilence;
  unsigned char *volatile buf = nullptr;
  unsigned long size = 0;
  unsigned char *volatile row = nullptr;
  if (setjmp(err.jump)) {
    j.destroy_compress(&cinfo);
    std::free(buf);
    std::free(row);
    return false;
  }
  j.create_compress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  unsigned char *outbuf = nullptr;
  j.mem_dest(&cinfo, &outbuf, &size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space, so that is set first, and resets the quality, so set_quality comes
  // after.
  j.set_defaults(&cinfo);
  j.set_quality(&cinfo, quality, TRUE);
  j.start_compress(&cinfo, TRUE);
  row = static_cast<unsigned char *>(std::malloc(size_t(w) * 3));
  while (cinfo.next_scanline < cinfo.image_height) {
    auto *in = reinterpret_cast<const uint32_t *>(src + size_t(cinfo.next_scanline) * size_t(stride));
    for (int x = 0; x < w; ++x) {
      uint32_t p = in[x];
      unsigned a = p >> 24;
      // Undoes the premultiplication, rounding down: alpha 128 and stored 64 give 64 * 255 / 128 =
      // 127. Alpha 0 gives black, and the clamp covers a colour larger than its alpha. JPEG has no
      // alpha, so a half-transparent colour comes out at full strength.
      auto un = [a](unsigned c) { return a ? (unsigned char)std::min(255u, c * 255 / a) : (unsigned char)0; };
      row[x * 3] = un((p >> 16) & 0xFF);
      row[x * 3 + 1] = un((p >> 8) & 0xFF);
      row[x * 3 + 2] = un(p & 0xFF);
    }
    JSAMPROW rows[1] = {row};
    j.write_scanlines(&cinfo, rows, 1);
  }
  j.finish_compress(&cinfo);
  // outbuf and size are final only after finish_compress; the library leaves freeing that buffer
  // to the caller.
  buf = outbuf;
  out.assign(outbuf, outbuf + size);
  j.destroy_compress(&cinfo);
  std::free(buf);
  std::free(row);
  return true;
}

// "dir/name.png" -> "dir/name@2x.png".
std::string retinaPath(const std::string &path) {
  fs::path p(path);
  std::string stem = p.stem().string();
  // An empty answer tells choose() that the name is already a "@2x" one. The length must exceed 3,
  // so a bare "@2x.png" counts as a plain name.
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0)
    return "";
  return (p.parent_path() / (stem + "@2x" + p.extension().string())).string();
}

// Also a file still on its way in from where a link of the home had its folder.
bool isFile(const std::string &p) {
  std::error_code ec;
  fs::file_type type = p.empty() ? fs::file_type::none : fs::status(p, ec).type();
  // Starts true, so a path counts as a file only if fileExists clears it.
  bool isFolder = true;
  return type == fs::file_type::regular ||
         (type == fs::file_type::not_found && FileManager::fileExists(p, &isFolder) && !isFolder);
}

// A relative resource name stays inside the resource folder.
bool safeRelative(const std::string &name) {
  // Compares whole path components: "a/../b.png" is refused, while "a..b.png" passes.
  fs::path p(name);
  if (p.is_absolute())
    return false;
  for (auto &part : p)
    if (part == "..")
      return false;
  return true;
}

} // namespace

// Goes by the leading bytes, not the file's extension, so a JPEG named ".png" still decodes. The
// caller owns the returned surface.
cairo_surface_t *decodeImageData(const Data &data) {
  if (data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
    return decodePNG(data);
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8)
    return decodeJPEG(data);
  return nullptr;
}

// The first value is 1, and the atomic increment gives threads different numbers.
uint64_t Image::nextGeneration() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// opaque_ is -1 until the first call, then 0 or 1. Pixels drawn into the surface later do not
// change the kept answer. Without an ARGB32 surface the answer is false.
bool Image::isOpaque() const {
  if (opaque_ < 0) {
    bool all = surface_ && cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32;
    if (all) {
      cairo_surface_flush(surface_);
      int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
      int stride = cairo_image_surface_get_stride(surface_);
      const unsigned char *data = cairo_image_surface_get_data(surface_);
      for (int y = 0; all && y < h; ++y) {
        auto *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride));
        // Only alpha bits can survive the AND: a single pixel of alpha 0x80 turns 0xFF000000 into
        // 0x80000000, and the scan stops after that row.
        uint32_t a = 0xFF000000u;
        for (int x = 0; x < w; ++x)
          a &= row[x];
        all = a == 0xFF000000u;
      }
    }
    opaque_ = all;
  }
  return opaque_ == 1;
}

// Gives up one reference; stretchable copies sharing the surface hold their own.
Image::~Image() {
  if (surface_)
    cairo_surface_destroy(surface_);
}

// Pictures already cached stay, as the cache key does not hold the root; call clearCache() to have
// names looked up afresh.
void Image::setResourceRoot(const std::string &path) {
  std::lock_guard<std::mutex> lock(cacheMutex());
  rootOverride() = path;
}

std::string Image::resourceRoot() {
  {
    // The block ends the lock before Bundle is asked, and the override is returned as a copy made
    // under the lock.
    std::lock_guard<std::mutex> lock(cacheMutex());
    if (!rootOverride().empty())
      return rootOverride();
  }
  return Bundle::resourcePath();
}

// Drops the map's references; pictures still held elsewhere live on.
void Image::clearCache() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  cache().clear();
}

// The new image takes over the decoded surface. scale is stored as given, and both callers pass
// the 1 or 2 that choose() returned.
Ref<Image> Image::loadFile(const std::string &path, double scale) {
  Data data;
  if (!readFile(path, data))
    return nullptr;
  cairo_surface_t *s = decodeImageData(data);
  if (!s)
    return nullptr;
  auto img = make<Image>();
  img->surface_ = s;
  img->scale_ = scale;
  img->path_ = path;
  return img;
}

namespace {
// Picks the file and scale for a path: the "@2x" file on a scale-2 screen when it exists.
std::pair<std::string, double> choose(const std::string &full) {
  double screenScale = Screen::mainScreen()->scale();
  std::string retina = retinaPath(full);
  // A name that already says "@2x" is returned without checking that the file exists; opening it
  // later settles that.
  bool isRetinaName = retina.empty();
  if (isRetinaName)
    return {full, 2};
  // The plain file comes next, then "@2x" again for a scale-1 screen that has nothing else. An
  // empty file name means neither exists.
  if (screenScale >= 2 && isFile(retina))
    return {retina, 2};
  if (isFile(full))
    return {full, 1};
  if (isFile(retina))
    return {retina, 2};
  return {"", 1};
}
} // namespace

Ref<Image> Image::imageNamed(const std::string &name) {
  if (name.empty() || !safeRelative(name))
    return nullptr;
  double screenScale = Screen::mainScreen()->scale();
  // The screen scale is part of the key because it decides which file is picked: "bg.png" at scale
  // 2 gives "bg.png|2.000000".
  std::string key = name + "|" + std::to_string(screenScale);
  {
    // Held for the lookup only, so slow decoding blocks nobody. Two threads may then load the same
    // name at once; the later store wins, and both pictures stay valid.
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto it = cache().find(key);
    if (it != cache().end())
      return it->second;
  }
  std::string root = resourceRoot();
  std::string full = root.empty() ? name : (fs::path(root) / name).string();
  // "theme/bg" is read as "theme/bg.png", but the key keeps the name as asked, so the two
  // spellings are cached separately.
  if (fs::path(name).extension().empty())
    full += ".png";
  auto [file, scale] = choose(full);
  if (file.empty())
    return nullptr;
  // A failure is not cached, so the name is tried again on the next call.
  Ref<Image> img = loadFile(file, scale);
  if (!img)
    return nullptr;
  // Set before the picture enters the map, where other threads can find it.
  img->name_ = name;
  std::lock_guard<std::mutex> lock(cacheMutex());
  cache()[key] = img;
  return img;
}

bool Image::fileLooksWhole(const std::string &path) {
  auto [file, scale] = choose(path);
  (void)scale;
  if (file.empty())
    return false;
  int fd = FileManager::openRegularFile(file, FileManager::Links::refuse);
  if (fd < 0)
    return false;
  struct stat st {};
  unsigned char head[24] = {}, tail[12] = {};
  // The size must be at least 36 bytes, so head and tail do not overlap and the tail offset cannot
  // be negative. The descriptor is closed whichever of these steps fails.
  bool read = ::fstat(fd, &st) == 0 && st.st_size >= off_t(sizeof head + sizeof tail) &&
              ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) &&
              ::pread(fd, tail, sizeof tail, st.st_size - off_t(sizeof tail)) == ssize_t(sizeof tail);
  ::close(fd);
  if (!read)
    return false;
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The closing chunk carries no data, so it is the same in every PNG and can be compared whole.
  // Extra bytes after it make the answer false.
  static const unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (std::memcmp(head, png, 8) == 0) {
    // PNG numbers are big-endian: bytes 0, 0, 1, 0 give 256.
    auto number = [&](int at) {
      return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
             head[at + 3];
    };
    return number(8) == 13 && std::memcmp(head + 12, "IHDR", 4) == 0 && number(16) > 0 && number(20) > 0 &&
           std::memcmp(tail, iend, sizeof iend) == 0;
  }
  // JPEG: start of image, a marker after it, and the end-of-image marker at the end (some
  // writers leave a few bytes after it).
  bool ends = false;
  // The marker may start at any of the first eleven tail bytes, so up to ten bytes may follow it.
  for (size_t i = 0; i + 1 < sizeof tail; ++i)
    ends = ends || (tail[i] == 0xFF && tail[i + 1] == 0xD9);
  return head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && ends;
}

// Only relative paths are checked and joined to the root. Unlike imageNamed(), no ".png" is added.
Ref<Image> Image::imageWithContentsOfFile(const std::string &path) {
  if (path.empty())
    return nullptr;
  std::string full = path;
  if (!fs::path(path).is_absolute()) {
    if (!safeRelative(path))
      return nullptr;
    std::string root = resourceRoot();
    if (!root.empty())
      full = (fs::path(root) / path).string();
  }
  auto [file, scale] = choose(full);
  if (file.empty())
    return nullptr;
  Ref<Image> img = loadFile(file, scale);
  if (img)
    img->name_ = fs::path(path).filename().string();
  return img;
}

Ref<Image> Image::imageWithData(const Data &data, double scale) {
  cairo_surface_t *s = decodeImageData(data);
  if (!s)
    return nullptr;
  auto img = make<Image>();
  img->surface_ = s;
  // size() divides by the scale, so zero or a negative one becomes 1.
  img->scale_ = scale > 0 ? scale : 1;
  return img;
}

Ref<Image> Image::imageWithSurface(cairo_surface_t *surface, double scale) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  auto img = make<Image>();
  // The pixels are shared, not copied: the caller still releases its own reference, and its later
  // drawing shows here too.
  img->surface_ = cairo_surface_reference(surface);
  img->scale_ = scale > 0 ? scale : 1;
  return img;
}

Ref<Image> Image::imageWithColor(double r, double g, double b, double a, Size size, double scale) {
  // Rounded to the nearest pixel and at least 1, so an empty size still gives a surface: 10.3
  // points at scale 2 make 21 pixels.
  int w = std::max(1, int(std::lround(size.width * scale))),
      h = std::max(1, int(std::lround(size.height * scale)));
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(s);
  // cairo takes the colour without premultiplication and multiplies by a itself.
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto img = make<Image>();
  img->surface_ = s;
  img->scale_ = scale > 0 ? scale : 1;
  return img;
}

int Image::pixelWidth() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Image::pixelHeight() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }
// Can be fractional: 15 pixels at scale 2 are 7.5 points.
Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

// Shares the surface by reference, so no pixels are copied, but the copy is a new object with its
// own generation.
Ref<Image> Image::stretchableImageWithLeftCapWidth_topCapHeight(long leftCap, long topCap) const {
  auto img = make<Image>();
  img->surface_ = surface_ ? cairo_surface_reference(surface_) : nullptr;
  img->scale_ = scale_;
  img->name_ = name_;
  img->path_ = path_;
  img->leftCap_ = leftCap;
  img->topCap_ = topCap;
  return img;
}

// Outside the picture, or without one, all four values are 0.
void Image::pixelAt(int x, int y, uint8_t rgba[4]) const {
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  if (!surface_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
    return;
  cairo_surface_flush(surface_);
  const unsigned char *d = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  uint32_t p = *reinterpret_cast<const uint32_t *>(d + size_t(y) * size_t(stride) + size_t(x) * 4);
  unsigned a = p >> 24;
  // Adding half the alpha rounds to nearest: alpha 128 and stored 64 give (16320 + 64) / 128 =
  // 128, where the JPEG path gets 127.
  auto un = [a](unsigned c) { return a ? uint8_t(std::min(255u, (c * 255 + a / 2) / a)) : uint8_t(0); };
  rgba[0] = un((p >> 16) & 0xFF);
  rgba[1] = un((p >> 8) & 0xFF);
  rgba[2] = un(p & 0xFF);
  rgba[3] = uint8_t(a);
}

Data Image::pngData() const {
  Data out;
  if (surface_)
    cairo_surface_write_to_png_stream(surface_, writeChunk, &out);
  return out;
}

Data Image::jpegData(double quality) const {
  Data out;
  // 0.85 becomes 85. The call below raises 0 to 1, the lowest quality on libjpeg's scale.
  int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  if (!encodeJPEG(surface_, std::max(1, q), out))
    out.clear();
  return out;
}

std::string Image::description() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, " {%g, %g}", size().width, size().height);
  std::string d = Object::description();
  // Opens the base text's closing bracket so that the size and name go inside it; the last line
  // puts it back.
  if (!d.empty() && d.back() == '>')
    d.pop_back();
  return d + buf + (name_.empty() ? "" : " '" + name_ + "'") + ">";
}

// A picture: decoded pixels (PNG, JPEG) with a scale, sized in points.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

class Image : public Object {
public:
  ~Image() override;

  // A picture of the bundle's resources by relative path ("theme/bg.png"), cached by name.
  // With a screen scale of 2 the "@2x" file beside it is preferred. Null when missing/broken.
  static Ref<Image> imageNamed(const std::string &name);
  // A picture read from a file path (absolute, or relative to the resource root); not cached.
  static Ref<Image> imageWithContentsOfFile(const std::string &path);
  // Whether the file imageWithContentsOfFile would read for the path (an absolute one) looks like
  // a whole picture, without decoding it: a PNG's signature, header and closing chunk, or a
  // JPEG's start and end markers. A true answer may still fail to decode.
  static bool fileLooksWhole(const std::string &path);
  // Decodes PNG or JPEG bytes.
  static Ref<Image> imageWithData(const Data &data, double scale = 1);
  // From a cairo ARGB32 image surface (the image takes a reference of its own).
  static Ref<Image> imageWithSurface(cairo_surface_t *surface, double scale = 1);
  // A picture of one colour.
  static Ref<Image> imageWithColor(double r, double g, double b, double a, Size size, double scale = 1);

  // Where imageNamed and relative paths are found: Bundle::resourcePath() of the main bundle
  // when set; this override wins when not empty.
  static void setResourceRoot(const std::string &path);
  static std::string resourceRoot();
  static void clearCache();

  // Size in points (pixels / scale).
  Size size() const;
  // The picture's size; no size without a picture.
  static Size sizeOf(const Ref<Image> &image) { return image ? image->size() : Size{}; }
  double scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  // The name it was asked for (imageNamed) or the file name, for the console.
  const std::string &name() const { return name_; }
  void setName(const std::string &n) { name_ = n; }
  // The file actually read ("…/bg@2x.png"), empty for made pictures.
  const std::string &path() const { return path_; }

  // A stretchable copy: the caps stay, the middle stretches (drawn as nine parts).
  Ref<Image> stretchableImageWithLeftCapWidth_topCapHeight(long leftCap, long topCap) const;
  long leftCapWidth() const { return leftCap_; }
  long topCapHeight() const { return topCap_; }

  // The pixels, premultiplied ARGB32, as a cairo image surface (owned by the image).
  cairo_surface_t *surface() const { return surface_; }
  // RGBA (non-premultiplied) of one pixel, for tests.
  void pixelAt(int x, int y, uint8_t rgba[4]) const;
  // PNG bytes of the picture.
  Data pngData() const;
  // JPEG bytes (quality 0...1).
  Data jpegData(double quality) const;

  std::string description() const override;

  // Unique to this picture among every picture the process makes (never reused, unlike its
  // address): what a drawing that shows it depends on.
  uint64_t generation() const { return generation_; }
  // Whether every pixel is wholly opaque (found once, on the first ask).
  bool isOpaque() const;

private:
  static Ref<Image> loadFile(const std::string &path, double scale);
  cairo_surface_t *surface_ = nullptr;
  double scale_ = 1;
  std::string name_;
  std::string path_;
  long leftCap_ = 0, topCap_ = 0;
  mutable int opaque_ = -1; // unknown until asked
  const uint64_t generation_ = nextGeneration();
  static uint64_t nextGeneration();
};

// Decoders shared with tools: PNG via cairo, JPEG via libjpeg. Null surface on failure.
cairo_surface_t *decodeImageData(const Data &data);

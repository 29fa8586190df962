// Pictures and rendering: "@2x" choice, decoding, and the cairo renderer's output.
#include "Platform/ui/Renderer.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Slider.h"
#include "Platform/ui/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(cairo_surface_t *s, int x, int y) {
  cairo_surface_flush(s);
  auto *d = cairo_image_surface_get_data(s);
  uint32_t p = *reinterpret_cast<uint32_t *>(d + y * cairo_image_surface_get_stride(s) + x * 4);
  return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF), int(p >> 24)};
}

void writePng(const fs::path &path, int w, int h, double r, double g, double b) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// A picture of a hand whose colour and alpha change along it, from (r, g, b, a) at its top left
// to (r2, g2, b2, a2) at its bottom right; the caller's to destroy.
cairo_surface_t *rampPicture(int w, int h, const double (&from)[4], const double (&to)[4]) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(s);
  cairo_pattern_t *ramp = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgba(ramp, 0, from[0], from[1], from[2], from[3]);
  cairo_pattern_add_color_stop_rgba(ramp, 1, to[0], to[1], to[2], to[3]);
  cairo_set_source(cr, ramp);
  cairo_paint(cr);
  cairo_pattern_destroy(ramp);
  cairo_destroy(cr);
  return s;
}

// How many pixels of two pictures of the same size differ.
int differing(cairo_surface_t *a, cairo_surface_t *b) {
  int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a), n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgba p = pixel(a, x, y), q = pixel(b, x, y);
      n += p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a;
    }
  return n;
}

class UiRenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    Clock::useVirtual(700000000.0);
    dir = fs::temp_directory_path() / ("ui-render-" + std::to_string(::getpid()));
    fs::create_directories(dir / "theme");
    Image::setResourceRoot(dir.string());
    Image::clearCache();
    oldScale = Screen::mainScreen()->scale();
  }
  void TearDown() override {
    Screen::mainScreen()->setScale(oldScale);
    Image::setResourceRoot("");
    Image::clearCache();
    fs::remove_all(dir);
    RunLoop::main().advance(60);
  }
  fs::path dir;
  double oldScale = 1;
};

TEST_F(UiRenderTest, RetinaFileIsPreferredOnAScaleTwoScreen) {
  writePng(dir / "theme/bg.png", 10, 20, 1, 0, 0);
  writePng(dir / "theme/bg@2x.png", 20, 40, 0, 0, 1);
  writePng(dir / "theme/only.png", 8, 8, 0, 1, 0);

  Screen::mainScreen()->setScale(2);
  auto img = Image::imageNamed("theme/bg.png");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->size(), (Size{10, 20})); // points, not pixels
  EXPECT_EQ(img->pixelWidth(), 20);
  EXPECT_EQ(img->name(), "theme/bg.png");
  EXPECT_EQ(Image::imageNamed("theme/bg.png"), img); // cached
  auto plain = Image::imageNamed("theme/only");      // ".png" assumed
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->scale(), 1);

  Screen::mainScreen()->setScale(1);
  auto low = Image::imageWithContentsOfFile((dir / "theme/bg.png").string());
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->scale(), 1);
  uint8_t rgba[4];
  low->pixelAt(0, 0, rgba);
  EXPECT_EQ(rgba[0], 255);

  // Names leaving the resource folder, missing and broken files give no picture.
  EXPECT_EQ(Image::imageNamed("../x.png"), nullptr);
  EXPECT_EQ(Image::imageNamed("theme/missing.png"), nullptr);
  std::ofstream(dir / "theme/broken.png") << "not a picture";
  EXPECT_EQ(Image::imageNamed("theme/broken.png"), nullptr);
}

TEST_F(UiRenderTest, JpegAndPngRoundTrip) {
  auto img = Image::imageWithColor(0, 0.5, 1, 1, {16, 8});
  auto png = Image::imageWithData(img->pngData());
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->size(), (Size{16, 8}));
  Data jpeg = img->jpegData(0.9);
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  auto back = Image::imageWithData(jpeg);
  ASSERT_NE(back, nullptr);
  uint8_t rgba[4];
  back->pixelAt(4, 4, rgba);
  EXPECT_NEAR(rgba[2], 255, 8);
  EXPECT_NEAR(rgba[1], 128, 8);
  EXPECT_EQ(Image::imageWithData(Data{0xFF, 0xD8, 0x00, 0x01}), nullptr); // truncated JPEG
}

TEST_F(UiRenderTest, RenderedWindowShowsPicturesWhereFramesSayAndText) {
  Screen::mainScreen()->setScale(1);
  writePng(dir / "red.png", 40, 40, 1, 0, 0);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 320, 480));
  window->setBackgroundColor(Color::whiteColor());
  auto iv = make<ImageView>();
  iv->initWithImage(Image::imageNamed("red.png"));
  iv->setFrame(rectMake(100, 200, 40, 40));
  window->addSubview(iv);
  auto label = make<Label>();
  label->initWithFrame(rectMake(0, 0, 320, 40));
  label->setText("Larkwave");
  label->setFont(Font::boldSystemFontOfSize(30));
  label->setTextColor(Color::black());
  window->addSubview(label);
  auto hidden = make<View>();
  hidden->initWithFrame(rectMake(0, 300, 50, 50));
  hidden->setBackgroundColor(Color::blue());
  hidden->setHidden(true);
  window->addSubview(hidden);
  auto half = make<View>();
  half->initWithFrame(rectMake(200, 300, 50, 50));
  half->setBackgroundColor(Color::black());
  half->setAlpha(0.5);
  window->addSubview(half);

  cairo_surface_t *s = Renderer::renderWindow(*window, 1);
  ASSERT_EQ(cairo_image_surface_get_width(s), 320);
  Rgba in = pixel(s, 120, 220), out = pixel(s, 90, 220);
  EXPECT_EQ(in.r, 255);
  EXPECT_EQ(in.g, 0);
  EXPECT_EQ(out.g, 255); // white around it
  EXPECT_EQ(pixel(s, 100, 200).g, 0);
  EXPECT_EQ(pixel(s, 140, 240).g, 255);
  EXPECT_EQ(pixel(s, 25, 325).b, 255); // hidden: still white
  EXPECT_EQ(pixel(s, 25, 325).r, 255);
  EXPECT_NEAR(pixel(s, 225, 325).r, 128, 2); // half black over white
  // Text draws dark pixels in the label's row.
  int dark = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 320; ++x)
      dark += pixel(s, x, y).r < 100;
  EXPECT_GT(dark, 100);
  cairo_surface_destroy(s);

  // At scale 2 the picture covers twice the pixels; the PNG file is written.
  cairo_surface_t *s2 = Renderer::renderWindow(*window, 2);
  EXPECT_EQ(cairo_image_surface_get_width(s2), 640);
  EXPECT_EQ(pixel(s2, 279, 479).r, 255);
  EXPECT_EQ(pixel(s2, 279, 479).g, 0);
  cairo_surface_destroy(s2);
  EXPECT_TRUE(Renderer::writePNG(*window, (dir / "shot.png").string(), 1));
  EXPECT_GT(fs::file_size(dir / "shot.png"), 100u);
}

// A label whose text is not valid UTF-8 still draws, and so does every label after it.
TEST_F(UiRenderTest, TextThatIsNotUtf8DrawsAndLeavesTheNextLabelsDrawn) {
  Screen::mainScreen()->setScale(1);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 320, 120));
  window->setBackgroundColor(Color::whiteColor());
  const char *texts[] = {"Song \xFF\xFE title", "Stop"};
  for (int i = 0; i < 2; ++i) {
    auto label = make<Label>();
    label->initWithFrame(rectMake(0, 60 * i, 320, 40));
    label->setText(texts[i]);
    label->setFont(Font::boldSystemFontOfSize(30));
    label->setTextColor(Color::black());
    window->addSubview(label);
  }
  cairo_surface_t *s = Renderer::renderWindow(*window, 1);
  for (int row : {0, 60}) {
    int dark = 0;
    for (int y = row; y < row + 40; ++y)
      for (int x = 0; x < 320; ++x)
        dark += pixel(s, x, y).r < 100;
    EXPECT_GT(dark, 100) << row;
  }
  cairo_surface_destroy(s);
}

TEST_F(UiRenderTest, PerspectiveRotationDrawsATrapezoid) {
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 200, 200));
  auto card = make<View>();
  card->initWithFrame(rectMake(0, 0, 200, 200));
  window->addSubview(card);
  Transform3D persp;
  persp.m34 = -1.0 / 500;
  card->layer()->setSublayerTransform(persp);
  auto half = make<View>();
  half->initWithFrame(rectMake(50, 0, 100, 100));
  half->setBackgroundColor(Color::red());
  card->addSubview(half);
  // The upper half turns about its lower edge; a negative angle brings its top edge towards
  // the eye (it falls forward, as a flip card's upper half does), so that edge looks wider.
  half->layer()->setAnchorPoint({0.5, 1.0});
  half->layer()->setPosition({100, 100});
  half->layer()->setTransform(Transform3D::makeRotation(-M_PI / 3, 1, 0, 0));
  cairo_surface_t *s = Renderer::renderWindow(*window, 1);
  auto redWidth = [&](int y) {
    int n = 0;
    for (int x = 0; x < 200; ++x)
      n += pixel(s, x, y).r > 200;
    return n;
  };
  int bottom = redWidth(98);
  int top = -1;
  for (int y = 0; y < 98; ++y)
    if (redWidth(y) > 0) {
      top = redWidth(y + 1);
      break;
    }
  EXPECT_NEAR(bottom, 100, 2); // the hinge keeps its width
  EXPECT_GT(top, bottom + 10); // the near edge is wider: about 100 / (1 - 86.6 / 500)
  EXPECT_LT(top, bottom + 30);
  EXPECT_EQ(redWidth(30), 0); // and it is foreshortened to about 60 points
  cairo_surface_destroy(s);
}

TEST_F(UiRenderTest, ANewFrameIsDrawnOnlyWhereTheWindowChangedAndLooksAsIfDrawnWhole) {
  Screen::mainScreen()->setScale(1);
  writePng(dir / "red.png", 40, 40, 1, 0, 0);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 320, 480));
  window->setBackgroundColor(Color::whiteColor());
  auto hand = make<ImageView>();
  hand->initWithImage(Image::imageNamed("red.png"));
  hand->setFrame(rectMake(100, 200, 40, 40));
  window->addSubview(hand);
  auto label = make<Label>();
  label->initWithFrame(rectMake(0, 0, 320, 40));
  label->setText("07:15");
  label->setFont(Font::boldSystemFontOfSize(30));
  window->addSubview(label);
  // A half-transparent card turned in perspective, far from both: drawn twice it would darken.
  auto card = make<View>();
  card->initWithFrame(rectMake(0, 300, 200, 160));
  Transform3D persp;
  persp.m34 = -1.0 / 500;
  card->layer()->setSublayerTransform(persp);
  window->addSubview(card);
  auto half = make<View>();
  half->initWithFrame(rectMake(50, 0, 100, 80));
  half->setBackgroundColor(Color::rgba(0, 0, 1, 0.5));
  half->layer()->setAnchorPoint({0.5, 1.0});
  half->layer()->setPosition({100, 80});
  half->layer()->setTransform(Transform3D::makeRotation(-M_PI / 4, 1, 0, 0));
  card->addSubview(half);

  // A view that draws itself, and tells what its drawing depends on.
  auto slider = make<Slider>();
  slider->initWithFrame(rectMake(220, 320, 90, 30));
  slider->setThumbImage_forState(Image::imageNamed("red.png"), ControlStateNormal);
  window->addSubview(slider);

  cairo_surface_t *kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480);
  FrameMemory memory;
  auto area = [](const std::vector<PixelRect> &rects) {
    long a = 0;
    for (const auto &r : rects)
      a += long(r.width) * r.height;
    return a;
  };
  EXPECT_EQ(area(Renderer::drawWindowChanges(*window, kept, AffineTransform::makeScale(1, 1), 1, memory)),
            320 * 480)
      << "the first frame";
  EXPECT_TRUE(Renderer::drawWindowChanges(*window, kept, AffineTransform::makeScale(1, 1), 1, memory).empty())
      << "nothing changed";

  struct Change {
    const char *what;
    std::function<void()> make;
    long most; // pixels drawn at most
  };
  const Change changes[] = {
      {"a hand turns", [&] { hand->setTransform(AffineTransform::makeRotation(M_PI / 6)); }, 2 * 60 * 60},
      {"the text changes", [&] { label->setText("07:16"); }, 2 * 330 * 45},
      {"a view goes", [&] { hand->setHidden(true); }, 2 * 60 * 60},
      {"the slider moves", [&] { slider->setValue(0.8); }, 2 * 95 * 45},
      {"the card turns further",
       [&] { half->layer()->setTransform(Transform3D::makeRotation(-M_PI / 3, 1, 0, 0)); }, 2 * 210 * 100},
  };
  for (const Change &c : changes) {
    c.make();
    long drawn =
        area(Renderer::drawWindowChanges(*window, kept, AffineTransform::makeScale(1, 1), 1, memory));
    EXPECT_GT(drawn, 0) << c.what;
    EXPECT_LE(drawn, c.most) << c.what;
    cairo_surface_t *whole = Renderer::renderWindow(*window, 1);
    EXPECT_EQ(differing(kept, whole), 0) << c.what;
    cairo_surface_destroy(whole);
  }
  cairo_surface_destroy(kept);
}

// A view that draws itself and counts its drawings.
class DrawCountingView : public View {
public:
  bool drawsContent() const override { return true; }
  uint64_t drawnContentDigest() const override { return 1; }
  void drawRect(const Rect &) override { ++drawings; }
  int drawings = 0;
};

// A background picture over the whole window hides the window's colour, and what lies under it,
// only where every pixel of it is opaque and it is drawn at full opacity: a frame drawn where a
// hand was looks as if drawn whole, the colour shows through a clear pixel or a faded picture,
// and a view under an opaque picture is not drawn at all.
TEST_F(UiRenderTest, TheWindowsColourShowsOnlyThroughABackgroundPictureThatLetsItThrough) {
  Screen::mainScreen()->setScale(1);
  writePng(dir / "red.png", 40, 40, 1, 0, 0);
  struct Case {
    const char *what;
    bool clearPixel;
    double opacity;
    Rgba at; // the background at (60, 60) once the hand has gone
  };
  const Case cases[] = {
      {"opaque", false, 1, {0, 0, 255, 255}},
      {"one clear pixel", true, 1, {255, 255, 255, 255}},
      {"faded", false, 0.5, {128, 128, 255, 255}},
  };
  for (const Case &c : cases) {
    cairo_surface_t *bg = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t *cr = cairo_create(bg);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    if (c.clearPixel) {
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_rectangle(cr, 60, 60, 1, 1);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    auto window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 200, 200));
    window->setBackgroundColor(Color::whiteColor());
    auto under = make<DrawCountingView>();
    under->initWithFrame(rectMake(0, 0, 200, 200));
    window->addSubview(under);
    auto back = make<ImageView>();
    back->initWithImage(Image::imageWithSurface(bg));
    cairo_surface_destroy(bg);
    back->setFrame(rectMake(0, 0, 200, 200));
    back->setAlpha(c.opacity);
    window->addSubview(back);
    auto hand = make<ImageView>();
    hand->initWithImage(Image::imageNamed("red.png"));
    hand->setFrame(rectMake(50, 50, 40, 40));
    window->addSubview(hand);

    cairo_surface_t *kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    FrameMemory memory;
    Renderer::drawWindowChanges(*window, kept, AffineTransform::makeScale(1, 1), 1, memory);
    hand->setHidden(true);
    under->drawings = 0;
    EXPECT_FALSE(
        Renderer::drawWindowChanges(*window, kept, AffineTransform::makeScale(1, 1), 1, memory).empty())
        << c.what;
    EXPECT_EQ(under->drawings > 0, c.clearPixel || c.opacity < 1) << c.what;
    cairo_surface_t *whole = Renderer::renderWindow(*window, 1);
    EXPECT_EQ(differing(kept, whole), 0) << c.what;
    Rgba p = pixel(kept, 60, 60);
    EXPECT_NEAR(p.r, c.at.r, 1) << c.what;
    EXPECT_NEAR(p.g, c.at.g, 1) << c.what;
    EXPECT_NEAR(p.b, c.at.b, 1) << c.what;
    EXPECT_EQ(p.a, c.at.a) << c.what;
    cairo_surface_destroy(whole);
    cairo_surface_destroy(kept);
  }
}

// A picture freed and a new one made in its place (the allocator hands out the same address
// again) is still a change: the view shows the new picture's pixels, each round.
TEST_F(UiRenderTest, APictureMadeWhereAFreedOneLayIsDrawnAnew) {
  Screen::mainScreen()->setScale(1);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 100, 100));
  window->setBackgroundColor(Color::whiteColor());
  auto view = make<ImageView>();
  view->initWithFrame(rectMake(10, 10, 40, 40));
  window->addSubview(view);
  cairo_surface_t *kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  FrameMemory memory;
  const AffineTransform one = AffineTransform::makeScale(1, 1);
  int reused = 0;
  const void *last = nullptr;
  for (int round = 0; round < 6; ++round) {
    bool red = round % 2 == 0;
    view->setImage(nullptr);
    view->setImage(Image::imageWithColor(red ? 1 : 0, 0, red ? 0 : 1, 1, {40, 40}));
    reused += view->image().get() == last;
    last = view->image().get();
    Renderer::drawWindowChanges(*window, kept, one, 1, memory);
    Rgba p = pixel(kept, 30, 30);
    EXPECT_EQ(p.r, red ? 255 : 0) << "round " << round;
    EXPECT_EQ(p.b, red ? 0 : 255) << "round " << round;
  }
  // Where the allocator never gave an address back, the case above did not arise.
  if (reused == 0)
    GTEST_LOG_(INFO) << "no picture was made at a freed one's address";
  cairo_surface_destroy(kept);
}

// A picture shown larger or smaller than its pixels lands on the target's whole pixels at the
// size it is shown at, and at the new size after the target's size changes.
TEST_F(UiRenderTest, ScaledPicturesFollowTheTargetsSize) {
  Screen::mainScreen()->setScale(1);
  // 40 x 40 pixels: red on the left, blue on the right.
  cairo_surface_t *halves = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t *cr = cairo_create(halves);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 20, 40);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 20, 0, 20, 40);
  cairo_fill(cr);
  cairo_destroy(cr);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 100, 100));
  window->setBackgroundColor(Color::whiteColor());
  auto view = make<ImageView>();
  view->initWithImage(Image::imageWithSurface(halves));
  cairo_surface_destroy(halves);
  view->setFrame(rectMake(10, 10, 20, 20)); // half the picture's size
  window->addSubview(view);
  FrameMemory memory;
  for (double scale : {1.5, 3.0, 1.5}) {
    SCOPED_TRACE(scale);
    int side = int(100 * scale);
    cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    Renderer::drawWindowChanges(*window, target, AffineTransform::makeScale(scale, scale), scale, memory);
    auto at = [&](double x, double y) { return pixel(target, int(x * scale), int(y * scale)); };
    EXPECT_EQ(at(12, 20).r, 255);
    EXPECT_EQ(at(12, 20).b, 0);
    EXPECT_EQ(at(28, 20).b, 255);
    EXPECT_EQ(at(28, 20).r, 0);
    // Nothing of it past its frame.
    Rgba left = at(9.5, 20), right = at(30.5, 20), below = at(20, 30.5);
    for (const Rgba &p : {left, right, below})
      EXPECT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << p.r << " " << p.g << " " << p.b;
    cairo_surface_destroy(target);
  }
}

// A picture shown at a new size at every frame (as a zoom shows it) keeps within the budget of
// the scaled pictures, and is drawn at each size all the same.
TEST_F(UiRenderTest, APictureShownAtEverySizeKeepsTheScaledPicturesWithinTheirBudget) {
  Screen::mainScreen()->setScale(1);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 100, 100));
  window->setBackgroundColor(Color::whiteColor());
  auto view = make<ImageView>();
  view->initWithImage(Image::imageWithColor(1, 0, 0, 1, {64, 64}));
  window->addSubview(view);
  const double scale = 10; // 1000 x 1000 pixels: a picture of up to 4 MB at each size
  cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 1000);
  FrameMemory memory;
  size_t most = 0;
  for (int side = 60; side < 100; ++side) {
    SCOPED_TRACE(side);
    view->setFrame(rectMake(0, 0, side, side));
    Renderer::drawWindowChanges(*window, target, AffineTransform::makeScale(scale, scale), scale, memory);
    EXPECT_EQ(pixel(target, int(side * scale) - 2, int(side * scale) - 2).r, 255);
    EXPECT_EQ(pixel(target, int(side * scale) - 2, int(side * scale) - 2).g, 0);
    most = std::max(most, Renderer::scaledPictureBytes());
  }
  EXPECT_GT(most, 0u) << "the scaled pictures were kept";
  EXPECT_LE(most, Renderer::kScaledPictureBudget);
  cairo_surface_destroy(target);
}

// A turned picture (a clock's hand) looks the same whatever part of the window is painted anew
// around it, and drawn again at a place it was drawn before (it then comes from what the first
// drawing left) pixel for pixel as then: over a background that shows through its soft edges,
// turned and scaled as a minute hand is and as a second hand is.
TEST_F(UiRenderTest, AHandTurnedToAPlaceItWasBeforeLooksAsItDidThen) {
  Screen::mainScreen()->setScale(2);
  // A hand whose alpha and colour change along it.
  cairo_surface_t *hand = rampPicture(20, 200, {0.9, 0.8, 0.1, 0.2}, {0.1, 0.3, 0.9, 1});
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 200, 200));
  window->setBackgroundColor(Color::rgba(0.3, 0.6, 0.2, 1));
  std::vector<Ref<ImageView>> hands;
  for (int n = 0; n < 2; ++n) {
    auto v = make<ImageView>();
    v->initWithImage(Image::imageWithSurface(hand, 2));
    v->layer()->setAnchorPoint({0.5, 0.8});
    v->layer()->setPosition({100.3, 99.6});
    window->addSubview(v);
    hands.push_back(v);
  }
  cairo_surface_destroy(hand);
  const double scale = 1.875;
  const AffineTransform toPixels = AffineTransform::makeScale(scale, scale);
  auto turn = [&](int second) {
    double a = second * M_PI / 30;
    hands[0]->layer()->setTransform(Transform3D::makeRotation(a / 7, 0, 0, 1).scale(0.7, 0.7, 1.0));
    hands[1]->layer()->setTransform(Transform3D::makeRotation(a, 0, 0, 1));
  };
  cairo_surface_t *kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 375, 375);
  FrameMemory memory;
  const int seconds[] = {0, 7, 13, 22, 38, 51};
  std::vector<cairo_surface_t *> first;
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < std::size(seconds); ++i) {
      turn(seconds[i]);
      Renderer::drawWindowChanges(*window, kept, toPixels, scale, memory);
      cairo_surface_t *whole = Renderer::renderWindow(*window, scale);
      auto differ = [](cairo_surface_t *x, cairo_surface_t *y) {
        int n = 0;
        for (int py = 0; py < 375; ++py)
          for (int px = 0; px < 375; ++px) {
            Rgba a = pixel(x, px, py), b = pixel(y, px, py);
            n += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
          }
        return n;
      };
      EXPECT_EQ(differ(kept, whole), 0)
          << "drawn where it changed, round " << round << ", second " << seconds[i];
      if (round == 0) {
        first.push_back(whole);
        continue;
      }
      EXPECT_EQ(differ(whole, first[i]), 0) << "round " << round << ", second " << seconds[i];
      cairo_surface_destroy(whole);
    }
  for (cairo_surface_t *s : first)
    cairo_surface_destroy(s);
  cairo_surface_destroy(kept);
}

// A long narrow hand turned across the window is painted anew along its length, not over the
// rectangle around where it was and is (most of which it never crosses), and the frame is the
// whole window's picture; turned, it is filtered as the compositor filters a turned picture.
TEST_F(UiRenderTest, ATurnedHandIsPaintedAnewAlongItsLengthAndFilteredAsTheCompositorTurnsIt) {
  Screen::mainScreen()->setScale(1);
  cairo_surface_t *hand = rampPicture(10, 180, {0.9, 0.2, 0.1, 1}, {0.1, 0.3, 0.9, 0.6});
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 300, 300));
  window->setBackgroundColor(Color::rgba(0.2, 0.2, 0.2, 1));
  auto v = make<ImageView>();
  v->initWithImage(Image::imageWithSurface(hand, 1));
  v->layer()->setAnchorPoint({0.5, 1.0});
  v->layer()->setPosition({150, 200});
  window->addSubview(v);
  cairo_surface_t *kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 300);
  FrameMemory memory;
  const AffineTransform one = AffineTransform::makeScale(1, 1);
  Renderer::drawWindowChanges(*window, kept, one, 1, memory);
  for (double degrees : {37.0, 43.0, 122.5, -61.0, 90.0}) {
    SCOPED_TRACE(degrees);
    double a = degrees * M_PI / 180;
    // The rectangle around the hand before and now.
    Rect before = v->frame();
    v->layer()->setTransform(Transform3D::makeRotation(a, 0, 0, 1));
    Rect now = v->frame();
    long drawn = 0;
    for (const PixelRect &r : Renderer::drawWindowChanges(*window, kept, one, 1, memory))
      drawn += long(r.width) * r.height;
    double boxes = before.width() * before.height() + now.width() * now.height();
    EXPECT_GT(drawn, 0);
    if (std::fabs(std::remainder(degrees, 90)) > 20) {
      EXPECT_LT(double(drawn), 0.5 * boxes) << "drawn " << drawn << " of boxes " << boxes;
    }
    cairo_surface_t *whole = Renderer::renderWindow(*window, 1);
    EXPECT_EQ(differing(kept, whole), 0);
    cairo_surface_destroy(whole);

    // The compositor's own turned paint of the same picture over the same colour.
    cairo_surface_t *ref = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 300);
    cairo_t *rc = cairo_create(ref);
    cairo_set_source_rgb(rc, 0.2, 0.2, 0.2);
    cairo_paint(rc);
    cairo_translate(rc, 150, 200);
    cairo_rotate(rc, a);
    cairo_translate(rc, -5, -180);
    cairo_set_source_surface(rc, hand, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(rc), CAIRO_FILTER_BILINEAR);
    cairo_identity_matrix(rc);
    cairo_paint(rc);
    cairo_destroy(rc);
    int worst = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x) {
        Rgba p = pixel(kept, x, y), q = pixel(ref, x, y);
        worst = std::max(
            {worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
      }
    EXPECT_LE(worst, 3);
    cairo_surface_destroy(ref);
  }
  cairo_surface_destroy(hand);
  cairo_surface_destroy(kept);
}

} // namespace

// A hand that creeps a little each second, as a clock's hour and minute hands do, is drawn anew
// only when it has turned far enough to show it; each frame drawn only where it changed is still
// the whole window's picture at that time.
TEST_F(UiRenderTest, AHandThatCreepsIsDrawnAnewOnlyWhenItMovesByAVisibleAmount) {
  Screen::mainScreen()->setScale(2);
  cairo_surface_t *hand = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 200);
  cairo_t *cr = cairo_create(hand);
  cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 1);
  cairo_rectangle(cr, 4, 2, 12, 196);
  cairo_fill(cr);
  cairo_destroy(cr);
  auto window = make<Window>();
  window->initWithFrame(rectMake(0, 0, 200, 200));
  window->setBackgroundColor(Color::rgba(0.9, 0.9, 0.8, 1));
  auto v = make<ImageView>();
  v->initWithImage(Image::imageWithSurface(hand, 2));
  cairo_surface_destroy(hand);
  v->layer()->setAnchorPoint({0.5, 1.0});
  v->layer()->setPosition({100, 100});
  window->addSubview(v);
  const double scale = 1.875;
  const AffineTransform toPixels = AffineTransform::makeScale(scale, scale);
  struct Hand {
    const char *what;
    double turnPerSecond; // of a whole turn
    int fewest, most;     // frames drawn in 120 seconds
  };
  // The tip lies about 130 pixels from the pivot: the hour hand's tip moves 0.02 pixels a
  // second, the minute hand's 0.23.
  const Hand hands[] = {{"hour hand", 1.0 / 43200, 8, 20}, {"minute hand", 1.0 / 3600, 110, 120}};
  for (const Hand &h : hands) {
    SCOPED_TRACE(h.what);
    cairo_surface_t *kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 375, 375);
    FrameMemory memory;
    int drawn = 0;
    for (int second = 0; second <= 120; ++second) {
      // As the clock turns it: whole minutes plus the seconds' creep, in single precision.
      float angle = float(2 * M_PI * (1234 + second) * h.turnPerSecond);
      v->layer()->setTransform(Transform3D::makeRotation(angle, 0, 0, 1).scale(0.7, 0.7, 1.0));
      bool changed = !Renderer::drawWindowChanges(*window, kept, toPixels, scale, memory).empty();
      drawn += second > 0 && changed;
      if (second % 10 != 0)
        continue;
      cairo_surface_t *whole = Renderer::renderWindow(*window, scale);
      int differ = 0;
      for (int py = 0; py < 375; ++py)
        for (int px = 0; px < 375; ++px) {
          Rgba a = pixel(kept, px, py), b = pixel(whole, px, py);
          differ += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
        }
      EXPECT_EQ(differ, 0) << "second " << second;
      cairo_surface_destroy(whole);
    }
    EXPECT_GE(drawn, h.fewest);
    EXPECT_LE(drawn, h.most);
    cairo_surface_destroy(kept);
  }
}

// Pictures the renderer copies itself (opaque ones straight onto whole pixels, turned hands laid
// from their place) stay within what clips them where the frame is drawn only where it changed:
// the window's place on a larger target, a superlayer's bounds, a picture filling its view
// clipped; each frame is the whole window's picture through the same transform.
TEST_F(UiRenderTest, PicturesCopiedWhereTheFrameChangedStayWithinWhatClipsThem) {
  Screen::mainScreen()->setScale(1);
  cairo_surface_t *hand = rampPicture(10, 150, {0.9, 0.2, 0.1, 1}, {0.1, 0.3, 0.9, 0.7});
  cairo_surface_t *solid = rampPicture(90, 60, {0.2, 0.7, 0.3, 1}, {0.8, 0.7, 0.1, 1});
  struct Case {
    const char *what;
    AffineTransform toPixels;
    bool clipped; // the hand and the picture within a view that clips them
    ViewContentMode mode;
  };
  const Case cases[] = {
      {"the window placed within a larger target", AffineTransform::makeTranslation(30, 20), false,
       ViewContentMode::ScaleToFill},
      {"within a superlayer's bounds", AffineTransform::makeTranslation(30, 20), true,
       ViewContentMode::ScaleToFill},
      {"a picture filling its view clipped", AffineTransform::makeScale(1, 1), false,
       ViewContentMode::ScaleAspectFill},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 200, 200));
    window->setBackgroundColor(Color::rgba(0.2, 0.2, 0.3, 1));
    auto holder = make<View>();
    holder->initWithFrame(c.clipped ? rectMake(40, 40, 100, 100) : rectMake(0, 0, 200, 200));
    holder->setClipsToBounds(c.clipped);
    window->addSubview(holder);
    // An opaque picture reaching past the window's (or the holder's) lower right corner.
    auto picture = make<ImageView>();
    picture->initWithImage(Image::imageWithSurface(solid, 1));
    picture->setContentMode(c.mode);
    picture->setFrame(c.mode == ViewContentMode::ScaleAspectFill ? rectMake(60, 70, 60, 60)
                                                                 : rectMake(150, 160, 90, 60));
    holder->addSubview(picture);
    // A hand turning about a pivot near the edge, across it and across the picture.
    auto v = make<ImageView>();
    v->initWithImage(Image::imageWithSurface(hand, 1));
    v->layer()->setAnchorPoint({0.5, 1.0});
    v->layer()->setPosition({c.clipped ? 90.0 : 170.0, c.clipped ? 90.0 : 170.0});
    holder->addSubview(v);
    cairo_surface_t *kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 260, 240);
    cairo_surface_t *whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 260, 240);
    FrameMemory memory;
    for (int second = 0; second < 60; second += 4) {
      v->layer()->setTransform(Transform3D::makeRotation(second * M_PI / 30, 0, 0, 1));
      if (c.mode == ViewContentMode::ScaleAspectFill)
        picture->setFrame(rectMake(60 + second, 70, 60, 60));
      Renderer::drawWindowChanges(*window, kept, c.toPixels, 1, memory);
      Renderer::drawWindow(*window, whole, c.toPixels, 1);
      EXPECT_EQ(differing(kept, whole), 0) << "second " << second;
    }
    cairo_surface_destroy(kept);
    cairo_surface_destroy(whole);
  }
  cairo_surface_destroy(hand);
  cairo_surface_destroy(solid);
}

// Hangul, which the bundled faces lack, draws in the face the desktop's fallback gives for it:
// real glyphs, so two different words draw differently (missing glyphs draw the same boxes),
// and their ink ends where the measured width says.
TEST_F(UiRenderTest, TextTheFontLacksDrawsInTheFallbackFaceWithinItsMeasuredWidth) {
  Screen::mainScreen()->setScale(1);
  const char *words[] = {"Alarm \xEC\x95\x8C\xEB\x9E\x8C", "Alarm \xEB\x85\xB8\xEB\x9E\x98"};
  auto font = Font::boldSystemFontOfSize(30);
  cairo_surface_t *shot[2];
  for (int i = 0; i < 2; ++i) {
    auto window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 60));
    window->setBackgroundColor(Color::whiteColor());
    auto label = make<Label>();
    label->initWithFrame(rectMake(0, 10, 320, 40));
    label->setText(words[i]);
    label->setFont(font);
    label->setTextColor(Color::black());
    window->addSubview(label);
    shot[i] = Renderer::renderWindow(*window, 1);
    double latin = font->widthOfText("Alarm ");
    double width = font->widthOfText(words[i]);
    int dark = 0, right = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 320; ++x)
        if (pixel(shot[i], x, y).r < 100) {
          dark += x >= latin;
          right = std::max(right, x);
        }
    EXPECT_GT(dark, 150) << i;
    EXPECT_GT(width, latin + 40) << i;
    EXPECT_LE(right, std::ceil(width) + 1) << i;
    EXPECT_GE(right, width - 8) << i;
  }
  EXPECT_GT(differing(shot[0], shot[1]), 100);
  cairo_surface_destroy(shot[0]);
  cairo_surface_destroy(shot[1]);
}

/*
 * Serves scaled copies of picture parts, made with cairo on the first request for a key and handed
 * out again afterwards. The public calls take the mutex; release and trim run with it already held
 * and keep bytes_ in step with the stored surfaces. Entries leave by age in dropUnused, by drawing
 * order in trim, or together in clear.
 */
#include "Platform/ui/PictureCaches.h"

namespace render {

cairo_surface_t *ScaledPictures::get(const ScaledPictures::Key &key, cairo_surface_t *picture) {
  // The sides are tested first, as a negative one would turn huge in the size_t cast.
  if (key.width <= 0 || key.height <= 0 || size_t(key.width) * size_t(key.height) * 4 > kBudget)
    return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  double now = Clock::systemNow();
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    cairo_surface_t *scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, key.width, key.height);
    cairo_t *cr = cairo_create(scaled);
    cairo_scale(cr, key.kx, key.ky);
    cairo_surface_t *part = key.padded
                                ? cairo_surface_reference(picture)
                                : cairo_surface_create_for_rectangle(picture, key.sx, key.sy, key.sw, key.sh);
    // A padded source is the whole picture, shifted to the part's origin; otherwise the
    // sub-surface already starts at the part.
    cairo_set_source_surface(cr, part, key.padded ? -key.sx : 0, key.padded ? -key.sy : 0);
    // The pattern set above holds its own reference.
    cairo_surface_destroy(part);
    cairo_pattern_set_extend(cairo_get_source(cr), key.padded ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    it = entries_.emplace(key, Entry{scaled, now, 0}).first;
    bytes_ += size(scaled);
  }
  it->second.lastUsed = now;
  it->second.order = ++order_;
  trim(it->first);
  // The caller's own reference outlives a later eviction.
  return cairo_surface_reference(it->second.surface);
}

size_t ScaledPictures::keptBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

void ScaledPictures::dropUnused(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  double now = Clock::systemNow();
  // Sweeps run at most once a second, so an overdue entry may stay a little longer.
  if (now - lastSweep_ < 1)
    return;
  lastSweep_ = now;
  std::erase_if(entries_, [&](auto &kv) {
    if (now - kv.second.lastUsed <= seconds)
      return false;
    release(kv.second.surface);
    return true;
  });
}

void ScaledPictures::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &kv : entries_)
    release(kv.second.surface);
  entries_.clear();
}

void ScaledPictures::trim(const ScaledPictures::Key &keep) {
  while (bytes_ > kBudget) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (!(it->first == keep) && (oldest == entries_.end() || it->second.order < oldest->second.order))
        oldest = it;
    // Only the kept entry is left.
    if (oldest == entries_.end())
      return;
    release(oldest->second.surface);
    entries_.erase(oldest);
  }
}

} // namespace render

#include "Platform/base/ResidentPages.h"

#include "Platform/base/FileManager.h"

#include <cstdio>
#include <malloc.h>
#include <string>

size_t ResidentPages::residentPages() {
  // Seven numbers on one line, under 160 bytes; the kernel tells no size (0) and the reader reads
  // to the end, within a page.
  auto bytes = FileManager::readData("/proc/self/statm", 4096);
  std::string statm = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  unsigned long size = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%lu %lu", &size, &resident) != 2)
    return 0;
  return size_t(resident);
}

ResidentPages::Released ResidentPages::release() {
  Released r;
  r.residentBefore = residentPages();
  ::malloc_trim(0);
  r.residentAfter = residentPages();
  return r;
}

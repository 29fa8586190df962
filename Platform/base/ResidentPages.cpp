#include "Platform/base/ResidentPages.h"

#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace {

std::string readProcFile(const char *path, size_t limit) {
  std::string text;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0 || text.size() + size_t(n) > limit)
      break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return text;
}

} // namespace

size_t ResidentPages::residentPages() {
  std::string statm = readProcFile("/proc/self/statm", 4096);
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

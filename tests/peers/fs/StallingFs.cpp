// A file system that shows a folder as it is (to read only), but for one file whose open never
// answers: what a file on a share that stopped answering, or on a device gone, does to a reader.
//   stalling-fs <folder> <mount point> <file name>
// Runs in the foreground until it is killed; the mount is then left for `fusermount3 -u -z`.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folder, stalled;

std::string real(const char *path) { return folder + path; }

int getAttributes(const char *path, struct stat *st, fuse_file_info *) {
  return ::lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int readFolder(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags) {
  DIR *d = ::opendir(real(path).c_str());
  if (!d)
    return -errno;
  while (dirent *e = ::readdir(d))
    fill(buf, e->d_name, nullptr, 0, fuse_fill_dir_flags(0));
  ::closedir(d);
  return 0;
}

int openFile(const char *path, fuse_file_info *fi) {
  if (stalled == path + 1)
    for (;;)
      ::pause(); // the open never answers
  if ((fi->flags & O_ACCMODE) != O_RDONLY)
    return -EROFS;
  int fd = ::open(real(path).c_str(), O_RDONLY);
  if (fd < 0)
    return -errno;
  fi->fh = uint64_t(fd);
  return 0;
}

int readFile(const char *, char *buf, size_t size, off_t at, fuse_file_info *fi) {
  ssize_t n = ::pread(int(fi->fh), buf, size, at);
  return n < 0 ? -errno : int(n);
}

int releaseFile(const char *, fuse_file_info *fi) {
  ::close(int(fi->fh));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4)
    return 2;
  folder = argv[1];
  stalled = argv[3];
  fuse_operations ops{};
  ops.getattr = getAttributes;
  ops.readdir = readFolder;
  ops.open = openFile;
  ops.read = readFile;
  ops.release = releaseFile;
  char foreground[] = "-f", options[] = "-o", names[] = "fsname=stalling-fs,default_permissions";
  char *args[] = {argv[0], foreground, options, names, argv[2], nullptr};
  return fuse_main(5, args, &ops, nullptr);
}

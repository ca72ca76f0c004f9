/*
 * Builds a private copy of the machine's file tree and network for tests. enterPrivateBoard
 * unshares mount and network namespaces and makes all mounts private, so no mount made here
 * reaches the host. It then brings loopback up, covers /tmp with a tmpfs while rebinding the
 * checkout and build folders through descriptors opened beforehand, and sets up a private /dev.
 * makeWritable overlays any directory outside /tmp, keeping the layers under the scratch folder.
 * writeFile, removePath and bindOver reach makeWritable through ensureDirectory, so
 * enterPrivateBoard must run before any of them.
 */
#include "sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <net/if.h>
#include <pty.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace sandbox {

// Lives in the private /tmp and holds the overlay layers and the /dev/mem backing file.
static const std::string scratchDir = "/tmp/.boardns";
// Directories already overlaid or created in this namespace, so none gets a second overlay.
static std::set<std::string> writableDirs;
// Numbers the layer folders: overlay0, overlay1, and so on.
static int overlayCount = 0;

// Reads errno, so it must follow the failing call directly; status 111 marks a sandbox failure.
[[noreturn]] static void fail(const std::string& what) {
  fprintf(stderr, "boardns: %s: %s\n", what.c_str(), strerror(errno));
  exit(111);
}

static bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

static bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

static bool insidePrivateTmp(const std::string& path) { return path == "/tmp" || path.rfind("/tmp/", 0) == 0; }

static void mountOrFail(const char* source, const std::string& target, const char* type, unsigned long flags,
                        const std::string& options) {
  if (mount(source, target.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) != 0)
    fail(std::string("mount ") + (type ? type : "bind") + " on " + target);
}

// A new network namespace starts with loopback down; the flags are read first so that setting UP
// and RUNNING keeps the others as they were.
static void bringLoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) fail("socket for loopback");
  struct ifreq request = {};
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) fail("read loopback flags");
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) fail("bring loopback up");
  close(fd);
}

static void privateDev() {
  makeWritable("/dev");
  // The overlay hides the machine's /dev/pts mount; a new instance keeps our
  // terminals apart from everyone else's.
  mountOrFail("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620");
  // The symlink makes /dev/ptmx open the multiplexer of the new devpts instance; any existing
  // entry, or a mount on it, is removed first.
  if (exists("/dev/ptmx")) removePath("/dev/ptmx");
  if (symlink("pts/ptmx", "/dev/ptmx") != 0) fail("link /dev/ptmx");
  mountOrFail("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777");
  // A program opening /dev/mem finds nothing until provideDevMem binds a file there.
  if (exists("/dev/mem")) removePath("/dev/mem");
}

// The folder directly under /tmp that holds `path`, or "" if it is elsewhere.
static std::string tmpTopOf(const std::string& path) {
  // /tmp/build/x gives /tmp/build; for /tmp/build find returns npos, so the whole path is kept.
  if (path.rfind("/tmp/", 0) != 0) return "";
  size_t end = path.find('/', 5);
  return path.substr(0, end);
}

// Folders under /tmp that must stay reachable at their own paths once /tmp is
// replaced: the checkout and the build folder, which the test and the
// programs it runs live in. Opened before /tmp is covered.
static std::vector<std::pair<std::string, int>> keptInTmp;

static void findFoldersToKeep() {
  for (auto& [folder, fd] : keptInTmp) close(fd);
  keptInTmp.clear();
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe = n > 0 ? std::string(path, size_t(n)) : "";
  std::string cwd = getcwd(path, sizeof path) ? path : "";
  for (const std::string& p : {exe, cwd, std::string(SANDBOX_CHECKOUT)}) {
    std::string top = tmpTopOf(p);
    bool known = std::any_of(keptInTmp.begin(), keptInTmp.end(), [&](auto& kept) { return kept.first == top; });
    if (top.empty() || known) continue;
    // An O_PATH descriptor keeps the folder reachable after /tmp is covered; /proc/self/fd/N later
    // names that folder, not whatever lies at its path.
    int fd = open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) keptInTmp.emplace_back(top, fd);  // a checkout moved since the build is simply not there
  }
}

static void showKeptFolders() {
  for (auto& [folder, fd] : keptInTmp) {
    // The mount point is made inside whatever now covers /tmp; MS_REC carries mounts nested in the
    // kept folder along.
    if (!isDirectory(folder) && mkdir(folder.c_str(), 0755) != 0) fail("create " + folder);
    std::string handle = "/proc/self/fd/" + std::to_string(fd);
    mountOrFail(handle.c_str(), folder, nullptr, MS_BIND | MS_REC, "");
  }
}

static void freshTmp() {
  findFoldersToKeep();
  mountOrFail("tmpfs", "/tmp", "tmpfs", 0, "mode=1777");
  showKeptFolders();
}

void showAsTmp(const std::string& dir) {
  bindOver(dir, "/tmp");
  // The mount points land in `dir` itself: empty folders named like the kept ones.
  showKeptFolders();
}

void enterPrivateBoard() {
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
    fail("cannot create private mount and network namespaces (run as root on a kernel with namespaces)");
  // Recursive MS_PRIVATE stops every later mount from propagating to the host's namespace, so it
  // must come before any of them.
  mountOrFail(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, "");
  bringLoopbackUp();
  freshTmp();
  // The scratch folder is made after the tmpfs so it lives in it; privateDev comes last because
  // its overlay needs a layer folder here.
  if (mkdir(scratchDir.c_str(), 0700) != 0) fail("create " + scratchDir);
  writableDirs.insert("/tmp");
  privateDev();
}

void makeWritable(const std::string& dir) {
  if (insidePrivateTmp(dir) || writableDirs.count(dir)) return;
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) fail("statfs " + dir);
  // The directory's original entries are hidden by the empty tmpfs, so callers must write every
  // file they need there.
  if (fs.f_type == SYSFS_MAGIC || fs.f_type == PROC_SUPER_MAGIC) {
    // Kernel file systems cannot be overlaid; an empty tmpfs stands in.
    mountOrFail("tmpfs", dir, "tmpfs", 0, "mode=0755");
  } else {
    // For /dev, the first directory overlaid, writes land in /tmp/.boardns/overlay0/upper while
    // the original contents stay the lower layer.
    std::string layer = scratchDir + "/overlay" + std::to_string(overlayCount++);
    if (mkdir(layer.c_str(), 0700) != 0 || mkdir((layer + "/upper").c_str(), 0755) != 0 ||
        mkdir((layer + "/work").c_str(), 0700) != 0)
      fail("create overlay layer for " + dir);
    mountOrFail("overlay", dir, "overlay", 0,
                "lowerdir=" + dir + ",upperdir=" + layer + "/upper,workdir=" + layer + "/work");
  }
  writableDirs.insert(dir);
}

// Recurses up to the nearest existing ancestor, makes it writable, then creates each missing level
// on the way back: for /a/b/c with only /a present, /a is overlaid, then b and c are made inside
// it.
static void ensureDirectory(const std::string& dir) {
  if (isDirectory(dir)) {
    makeWritable(dir);
    return;
  }
  std::string parent = parentOf(dir);
  ensureDirectory(parent);
  if (mkdir(dir.c_str(), 0755) != 0) fail("create " + dir);
  writableDirs.insert(dir);
}

void writeFile(const std::string& path, std::string_view content, unsigned mode) {
  ensureDirectory(parentOf(path));
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) fail("create " + path);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) fail("write " + path);
    done += size_t(n);
  }
  // The open mode is reduced by the umask and ignored for an existing file, so it is set again.
  fchmod(fd, mode);
  close(fd);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void removePath(const std::string& path) {
  // Detaches every mount stacked on the path until none is left.
  while (umount2(path.c_str(), MNT_DETACH) == 0) {
  }
  if (!exists(path)) return;
  makeWritable(parentOf(path));
  if (remove(path.c_str()) != 0) fail("remove " + path);
}

void bindOver(const std::string& source, const std::string& target) {
  // A bind needs a mount point of the same kind, so a folder is made for a folder source and an
  // empty file otherwise.
  if (!exists(target)) {
    if (isDirectory(source)) {
      ensureDirectory(parentOf(target));
      if (mkdir(target.c_str(), 0755) != 0) fail("create " + target);
    } else {
      writeFile(target, "");
    }
  }
  mountOrFail(source.c_str(), target, nullptr, MS_BIND, "");
}

void provideDevMem(uint64_t size) {
  std::string backing = scratchDir + "/devmem";
  // ftruncate makes a sparse file whose bytes read as zero until written; calling again truncates
  // first, so all words return to zero.
  int fd = open(backing.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0) fail("create sparse " + backing);
  close(fd);
  bindOver(backing, "/dev/mem");
}

uint32_t devMemWord(uint32_t physical) {
  uint32_t word = 0;
  int fd = open("/dev/mem", O_RDONLY | O_CLOEXEC);
  // The physical address is used as the file offset; the word keeps host byte order, and a short
  // read past the file's end is fatal.
  if (fd < 0 || pread(fd, &word, 4, physical) != 4) fail("read /dev/mem");
  close(fd);
  return word;
}

void setDevMemWord(uint32_t physical, uint32_t word) {
  int fd = open("/dev/mem", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || pwrite(fd, &word, 4, physical) != 4) fail("write /dev/mem");
  close(fd);
}

Pty openPty() {
  int master = -1, slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) fail("openpty");
  struct termios mode;
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  // Close-on-exec keeps both descriptors out of the programs the test starts; the program opens
  // the slave by name instead.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // The slave stays open here so that the master never reads EIO between the
  // program's opens and closes of its end.
  return Pty{master, name};
}

}  // namespace sandbox

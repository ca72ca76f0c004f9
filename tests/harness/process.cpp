/*
 * Starts a program in a child process that leads its own process group, with pipes for its three
 * standard streams, and runs it under PROGRAM_EMULATOR when it is built for another machine. A
 * reader thread copies stdout and stderr into two strings under one mutex and notifies a condition
 * variable after each chunk and once both streams have closed. waitForOutput and wait block on
 * that variable. wait polls for the exit and kills the whole group once its limit passes. The
 * destructor kills the group as well and joins the reader, and any emulator death report is cut
 * from stderr.
 */
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sandbox {

// Drops each inherited entry whose name appears in extra, then adds the first extra entry for each
// name; an entry without '=' only removes. Example: inherited PATH=/bin and HOME=/h with extra
// {"PATH=/x", "PATH=/y", "HOME"} gives just PATH=/x.
static std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& e : extra)
      if (e.substr(0, e.find('=')) == name) replaced = true;
    if (!replaced) merged.push_back(text);
  }
  // One entry per name, the first given, as getenv would read it: an
  // emulator passing the environment on keeps only the last of a name.
  std::vector<std::string> given;
  for (const std::string& e : extra) {
    std::string name = e.substr(0, e.find('='));
    if (std::find(given.begin(), given.end(), name) != given.end()) continue;
    given.push_back(name);
    if (e.find('=') != std::string::npos) merged.push_back(e);
  }
  return merged;
}

// Returns EM_NONE for a file that cannot be opened, is shorter than the header or lacks the ELF
// magic.
static uint16_t elfMachine(const std::string& path) {
  Elf32_Ehdr header{};  // e_machine sits at the same place in 32- and 64-bit files
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return EM_NONE;
  bool elf = read(fd, &header, sizeof header) == ssize_t(sizeof header) && memcmp(header.e_ident, ELFMAG, SELFMAG) == 0;
  close(fd);
  return elf ? header.e_machine : EM_NONE;
}

// In a cross build the tests run under user-mode emulation, and the kernel
// cannot start a program built for the board: PROGRAM_EMULATOR (set by the
// build) runs those, while this machine's own tools start as they are.
std::vector<std::string> commandHere(const std::vector<std::string>& argv) {
  const char* emulator = getenv("PROGRAM_EMULATOR");
  // A bare name is left alone, since only a path with a slash can be opened here to check its
  // machine.
  if (!emulator || !*emulator || argv[0].find('/') == std::string::npos) return argv;
  // A program built for the same machine as this test binary runs natively.
  if (elfMachine(argv[0]) != elfMachine("/proc/self/exe")) return argv;
  std::vector<std::string> emulated{emulator};
  emulated.insert(emulated.end(), argv.begin(), argv.end());
  return emulated;
}

// The emulator reports a program's death by a signal on its standard error,
// where the board's kernel writes nothing.
static std::string withoutEmulatorReport(std::string text) {
  // Only the last report is removed, and only when it starts a line; it is cut through its
  // newline, or to the end of the text if it has none.
  size_t at = text.rfind("qemu: uncaught target signal ");
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return text;
  size_t end = text.find('\n', at);
  return text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

Process::Process(const std::vector<std::string>& givenArgv, const ProcessOptions& options) {
  if (givenArgv.empty()) throw std::invalid_argument("Process: empty command");
  std::vector<std::string> argv = commandHere(givenArgv);
  emulated = argv.size() > givenArgv.size();
  // Close-on-exec keeps the pipe ends out of the new program; dup2 clears the flag on descriptors
  // 0, 1 and 2.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("Process: pipe failed");

  // The pointer arrays point into argv and env, which stay alive until exec, so the child needs no
  // allocation after fork.
  std::vector<std::string> env = mergedEnvironment(options.environment);
  std::vector<char*> argPointers, envPointers;
  for (const std::string& a : argv) argPointers.push_back(const_cast<char*>(a.c_str()));
  argPointers.push_back(nullptr);
  for (const std::string& e : env) envPointers.push_back(const_cast<char*>(e.c_str()));
  envPointers.push_back(nullptr);

  childPid = fork();
  if (childPid < 0) throw std::runtime_error("Process: fork failed");
  if (childPid == 0) {
    // Both parent and child call setpgid, so the group exists whichever runs first and
    // kill(-childPid) always reaches it.
    setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(127);
    // An ignored SIGPIPE would be inherited across exec, so the default is restored.
    signal(SIGPIPE, SIG_DFL);
    execvpe(argPointers[0], argPointers.data(), envPointers.data());
    fprintf(stderr, "exec %s: %s\n", argPointers[0], strerror(errno));
    _exit(127);
  }
  setpgid(childPid, childPid);
  // The parent closes the child's ends, so the reader sees end of file once the child and its
  // descendants close theirs.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdinFd = in[1];
  stdoutFd = out[0];
  stderrFd = err[0];
  if (!options.input.empty()) writeInput(options.input);
  if (!options.keepStdinOpen) closeInput();
  reader = std::thread(&Process::readOutput, this);
}

Process::~Process() {
  if (running()) {
    // The whole group is killed, then reaped within five seconds.
    kill(-childPid, SIGKILL);
    wait(5s);
  }
  // Sent even after a normal exit, for descendants still in the group.
  kill(-childPid, SIGKILL);  // whatever the program left behind in its group
  closeInput();
  if (reader.joinable()) reader.join();
}

void Process::readOutput() {
  // A stream that reaches end of file or fails is closed and set to -1, which poll then ignores;
  // the loop ends when both are closed.
  pollfd fds[2] = {{stdoutFd, POLLIN, 0}, {stderrFd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      // POLLHUP and POLLERR are read too, so the final zero-byte read is seen.
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        open--;
        continue;
      }
      std::lock_guard<std::mutex> guard(lock);
      (&p == &fds[0] ? outText : errText).append(buffer, size_t(n));
      changed.notify_all();
    }
  }
  // Set even when poll fails, so waiters never block on streams that are no longer read.
  std::lock_guard<std::mutex> guard(lock);
  streamsClosed = true;
  changed.notify_all();
}

void Process::writeInput(const std::string& text) {
  size_t done = 0;
  // Handles partial writes and EINTR; any other error or a zero write stops early without
  // reporting.
  while (stdinFd >= 0 && done < text.size()) {
    ssize_t n = write(stdinFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
}

void Process::closeInput() {
  if (stdinFd >= 0) close(stdinFd);
  stdinFd = -1;
}

void Process::sendSignal(int sig) {
  // Goes to the child alone, not its group, and does nothing once the child has been reaped.
  if (!exited) kill(childPid, sig);
}

bool Process::waitForOutput(const std::string& text, std::chrono::milliseconds limit, bool onStderr) {
  std::unique_lock<std::mutex> guard(lock);
  // The predicate also stops when the streams close; the text is checked again, so a close without
  // it returns false.
  return changed.wait_for(guard, limit, [&] {
    return (onStderr ? errText : outText).find(text) != std::string::npos || streamsClosed;
  }) && (onStderr ? errText : outText).find(text) != std::string::npos;
}

std::string Process::out() {
  std::lock_guard<std::mutex> guard(lock);
  return outText;
}

std::string Process::err() {
  std::lock_guard<std::mutex> guard(lock);
  return emulated ? withoutEmulatorReport(errText) : errText;
}

// A non-blocking call returns false while the child still runs; exitCode stays -1 when a signal
// ended it.
static bool reap(pid_t pid, ProcessResult& result, bool block) {
  int status = 0;
  pid_t got = waitpid(pid, &status, block ? 0 : WNOHANG);
  if (got != pid) return false;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return true;
}

bool Process::running() {
  // The child is reaped once; later calls reuse the stored result.
  if (!exited && reap(childPid, result, false)) exited = true;
  return !exited;
}

ProcessResult Process::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // Checks every two milliseconds.
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      // Past the deadline the group is killed and the child reaped with a blocking wait.
      kill(-childPid, SIGKILL);
      reap(childPid, result, true);
      exited = true;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  {
    // Output written just before the exit may still be in the pipes; children
    // that kept the pipes open must not hold us forever.
    std::unique_lock<std::mutex> guard(lock);
    // Waits at most two seconds for the pipes to close, then takes whatever has arrived.
    changed.wait_for(guard, 2s, [&] { return streamsClosed; });
    result.out = outText;
    result.err = emulated ? withoutEmulatorReport(errText) : errText;
  }
  return result;
}

// The destructor runs on return and kills anything left in the group.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                         std::chrono::milliseconds limit) {
  Process process(argv, options);
  return process.wait(limit);
}

}  // namespace sandbox

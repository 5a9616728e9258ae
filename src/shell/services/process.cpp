/*
 * Starts programs with posix_spawnp, never through a shell, and always with the same setup:
 * standard streams on /dev/null, descriptors from 3 up closed, signal mask and handlers reset, and
 * the environment filtered by the keep_from_children list. launch_detached leaves its child to a
 * detached reaper thread. ChildProcesses records pids in a mutex-guarded set shared with its
 * reaper threads. kill() signals only pids still in that set, and each reaper removes its pid
 * before reaping it. The names list is read without a lock, so it is to be set before any program
 * is started.
 */
#include "shell/services/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

extern char** environ;

namespace tavrel::shell {
namespace {

constexpr const char* kReaperName = "tavrel-reaper";

std::vector<std::string>& kept_names() {
  // A function-local static, so the list exists before its first use whatever the order of static
  // initialisation.
  static std::vector<std::string> names;
  return names;
}

class SpawnSetup {
 public:
  // A fresh SpawnSetup is built for each start. Descriptor 0 is opened read-only and 1 and 2
  // write-only, all on /dev/null.
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    for (int fd = 0; fd <= 2; ++fd)
      posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // A browser started from here must not keep the relay's listener or the database open.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    // The host's threads may block or ignore signals; the child starts clean.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  Result<pid_t> run(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return make_error("no program given");
    // The program would see an argument cut short at a NUL.
    for (const auto& a : argv)
      if (a.find('\0') != std::string::npos) return make_error("an argument holds a NUL byte");
    // The pointers point into argv and env, which both outlive the posix_spawnp call below. The
    // const_cast is needed because the call takes char*.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The environment is filtered afresh from the current environ at each start.
    const std::vector<std::string> env = child_environment(environ);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH when argv[0] holds no '/'. Its failure comes back as the return
    // value, not in errno, hence strerror(rc).
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions_, &attr_, args.data(), envp.data());
    if (rc != 0) return make_error("failed to start " + argv[0] + ": " + std::strerror(rc));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

void keep_from_children(std::vector<std::string> names) { kept_names() = std::move(names); }

std::vector<std::string> child_environment(char** env) {
  std::vector<std::string> out;
  // A null env gives an empty list.
  for (char** e = env; e && *e; ++e) {
    const std::string_view entry(*e);
    // The name runs up to the first '='. An entry without '=' is compared whole.
    const std::string_view name = entry.substr(0, entry.find('='));
    const auto& kept = kept_names();
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) out.emplace_back(entry);
  }
  return out;
}

Result<void> launch_detached(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  auto pid = setup.run(argv);
  if (!pid) return pid.error();
  // The opener (xdg-open) usually exits at once; waiting off-thread keeps it
  // from lingering as a zombie without holding up the caller.
  std::thread([p = pid.value()] {
    pthread_setname_np(pthread_self(), kReaperName);
    int status = 0;
    // Retried only on EINTR. Any other failure ends the thread without reaping.
    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result<void> open_with_default_handler(const std::string& target, const Launcher& launcher) {
  // The target is one argv element, so nothing in it is split or interpreted by a shell.
  return launcher({"xdg-open", target});
}

// Held through a shared_ptr so that reaper threads keep the set and its mutex alive even after the
// ChildProcesses object is gone.
struct ChildProcesses::State {
  mutable std::mutex mutex;
  std::set<pid_t> running;
};

ChildProcesses::ChildProcesses() : state_(std::make_shared<State>()) {}

Result<int> ChildProcesses::spawn(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  // The lock is held across the start and the insert. The reaper of a child that exits at once
  // must take the same lock, so it cannot erase the pid before it is inserted.
  std::lock_guard lock(state_->mutex);
  auto pid = setup.run(argv);
  if (!pid) return pid.error();
  const pid_t p = pid.value();
  state_->running.insert(p);
  std::thread([state = state_, p] {
    pthread_setname_np(pthread_self(), kReaperName);
    // Wait without reaping, drop the pid from the set under the lock, and
    // only then reap: kill() can never hit a reused pid.
    siginfo_t info{};
    // WNOWAIT leaves the exited child unreaped, so its pid cannot be reused while it is still in
    // the set.
    while (::waitid(P_PID, static_cast<id_t>(p), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(state->mutex);
    state->running.erase(p);
    ::waitpid(p, nullptr, WNOHANG);
  }).detach();
  return static_cast<int>(p);
}

Result<void> ChildProcesses::kill(int pid) {
  std::lock_guard lock(state_->mutex);
  // Only pids started by this object and not yet reaped can be signalled.
  if (!state_->running.count(pid)) return make_error("no running child process with id " + std::to_string(pid));
  if (::kill(pid, SIGKILL) != 0) return make_error(std::string("kill failed: ") + std::strerror(errno));
  return {};
}

bool ChildProcesses::running(int pid) const {
  std::lock_guard lock(state_->mutex);
  return state_->running.count(pid) != 0;
}

}  // namespace tavrel::shell

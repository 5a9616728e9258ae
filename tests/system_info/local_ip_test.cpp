/*
 * Tests get_local_ip_toward, which gives the local IPv4 address a route toward an address:port
 * would use, or null. The text and loopback checks run anywhere; the namespace tests need root and
 * ip netns, build fresh network namespaces joined by veth links, change routes with the ip tool,
 * and read the answer from a forked child that has joined a namespace. Namespaces made by a test
 * are recorded by its Namespaces member and deleted when the fixture is destroyed.
 */
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "system_info/system_info.hpp"

extern char** environ;

using tavrel::system_info::get_local_ip_toward;

namespace {

TEST(LocalIp, ProbeTextMustBeAnIpv4AddressWithPort) {
  // Rejected: empty text, no port, an empty port, a port above 65535, a port with a letter, a host
  // name, IPv6 with or without brackets, and an address of three parts.
  for (const char* bad : {"", "192.0.2.1", "192.0.2.1:", "192.0.2.1:99999", "192.0.2.1:8x", "example.org:80",
                          "[2001:db8::1]:80", "2001:db8::1:80", "1.2.3:80"})
    EXPECT_EQ(get_local_ip_toward(bad), std::nullopt) << bad;
}

TEST(LocalIp, LoopbackRouteGivesTheLoopbackAddress) {
  EXPECT_EQ(get_local_ip_toward("127.0.0.1:9"), "127.0.0.1");
  EXPECT_EQ(get_local_ip_toward("127.3.4.5:80"), "127.0.0.1");
}

// Runs argv (no shell), bounded in time; the exit code, or -1.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdout and stderr of the command go to /dev/null, so ip's messages stay out of the test
  // output.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp looks argv[0] up in PATH; a non-zero rc means nothing was started.
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // Polls with WNOHANG every 10 ms; after 1000 polls the child is killed and reaped so it leaves
  // no zombie, and -1 is returned.
  for (int i = 0; i < 1000; ++i) {  // at most 10 s
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Namespaces made for one test and deleted with it.
class Namespaces {
 public:
  ~Namespaces() {
    // Results are ignored; each name added by this object is deleted once.
    for (const auto& n : names_) run({"ip", "netns", "del", n});
  }
  bool add(const std::string& name) {
    run({"ip", "netns", "del", name});  // a leftover of an aborted run
    // A name is recorded only after add succeeds, so the destructor deletes only what this run
    // created.
    if (run({"ip", "netns", "add", name}) != 0) return false;
    names_.push_back(name);
    return true;
  }
  // True only when the command, run inside ns through ip netns exec, exits with 0 within the time
  // bound.
  bool in(const std::string& ns, std::vector<std::string> cmd) {
    std::vector<std::string> argv{"ip", "netns", "exec", ns};
    argv.insert(argv.end(), cmd.begin(), cmd.end());
    return run(argv) == 0;
  }

 private:
  std::vector<std::string> names_;
};

// The probe, run in a child that has joined the namespace; the parent's own
// network is never touched.
std::optional<std::string> probe_in(const std::string& ns, const std::string& address) {
  int fds[2];
  // Failures of the plumbing come back as text no test expects, so they fail the comparison
  // instead of passing as null.
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // ip netns add leaves a handle for each named namespace under /var/run/netns, which setns
    // joins.
    const int nsfd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // Exit codes 2 and 3 mark a failed join or write; the parent turns any non-zero exit into
    // "child failed".
    if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0) _exit(2);
    const auto ip = get_local_ip_toward(address);
    // The "ip:" prefix keeps an address apart from the "null" marker.
    const std::string out = ip ? "ip:" + *ip : "null";
    if (write(fds[1], out.data(), out.size()) < 0) _exit(3);
    // _exit skips the atexit handlers and gtest state the child copied from the parent.
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[128];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  if (got == "null") return std::nullopt;
  return got.substr(3);
}

class LocalIpInNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failing ip netns list means the tool or its namespace support is not there.
    if (geteuid() != 0 || run({"ip", "netns", "list"}) != 0) GTEST_SKIP() << "needs root and iproute2's ip netns";
    // The pid in the names keeps the namespaces of concurrent runs apart.
    const std::string tag = std::to_string(getpid());
    host_ = "tvh" + tag;
    peer_ = "tvp" + tag;
    if (!ns_.add(host_) || !ns_.add(peer_)) GTEST_SKIP() << "cannot create network namespaces";
  }

  // Two links from host_ to peer_: 10.77.1.1/24 and 10.77.2.1/24.
  void two_links() {
    // Link i gives host_ 10.77.i.1 on va i and peer_ 10.77.i.2 on vb i; the netns option creates
    // vb i directly in peer_.
    for (int i : {1, 2}) {
      const std::string a = "va" + std::to_string(i), b = "vb" + std::to_string(i);
      ASSERT_TRUE(ns_.in(host_, {"ip", "link", "add", a, "type", "veth", "peer", "name", b, "netns", peer_}));
      ASSERT_TRUE(ns_.in(host_, {"ip", "addr", "add", "10.77." + std::to_string(i) + ".1/24", "dev", a}));
      ASSERT_TRUE(ns_.in(peer_, {"ip", "addr", "add", "10.77." + std::to_string(i) + ".2/24", "dev", b}));
      ASSERT_TRUE(ns_.in(host_, {"ip", "link", "set", a, "up"}));
      ASSERT_TRUE(ns_.in(peer_, {"ip", "link", "set", b, "up"}));
    }
    ASSERT_TRUE(ns_.in(host_, {"ip", "link", "set", "lo", "up"}));
  }

  Namespaces ns_;
  std::string host_, peer_;
};

TEST_F(LocalIpInNamespaces, DefaultRouteChoosesTheInterface) {
  two_links();
  const std::string probe(tavrel::system_info::route_probe_address);
  EXPECT_EQ(probe_in(host_, probe), std::nullopt) << "no default route yet";

  ASSERT_TRUE(ns_.in(host_, {"ip", "route", "add", "default", "via", "10.77.2.2", "dev", "va2"}));
  // The source is the address of the interface the default route leaves by: va2 gives 10.77.2.1.
  EXPECT_EQ(probe_in(host_, probe), "10.77.2.1");
  // A network of its own is reached through its own link, whatever the default.
  EXPECT_EQ(probe_in(host_, "10.77.1.50:80"), "10.77.1.1");

  ASSERT_TRUE(ns_.in(host_, {"ip", "route", "replace", "default", "via", "10.77.1.2", "dev", "va1"}));
  // The replaced default leaves by va1, so the answer follows to 10.77.1.1.
  EXPECT_EQ(probe_in(host_, probe), "10.77.1.1");

  ASSERT_TRUE(ns_.in(host_, {"ip", "route", "del", "default"}));
  // Without a default route the probe address is unreachable again.
  EXPECT_EQ(probe_in(host_, probe), std::nullopt);
}

TEST_F(LocalIpInNamespaces, NoNetworkOrIpv6OnlyGivesNull) {
  // A fresh namespace: only a loopback that is down.
  EXPECT_EQ(probe_in(peer_, std::string(tavrel::system_info::route_probe_address)), std::nullopt);

  // peer_ keeps only its down loopback and the veth end, which has no address.
  ASSERT_TRUE(ns_.in(host_, {"ip", "link", "add", "v6a", "type", "veth", "peer", "name", "v6b", "netns", peer_}));
  // nodad makes the address usable at once, without duplicate address detection.
  ASSERT_TRUE(ns_.in(host_, {"ip", "-6", "addr", "add", "fd00:77::1/64", "dev", "v6a", "nodad"}));
  ASSERT_TRUE(ns_.in(host_, {"ip", "link", "set", "v6a", "up"}));
  ASSERT_TRUE(ns_.in(peer_, {"ip", "link", "set", "v6b", "up"}));
  ASSERT_TRUE(ns_.in(host_, {"ip", "-6", "route", "add", "default", "via", "fd00:77::2", "dev", "v6a"}));
  // An IPv6 default route gives no IPv4 source, so the answer stays null.
  EXPECT_EQ(probe_in(host_, std::string(tavrel::system_info::route_probe_address)), std::nullopt);
}

}  // namespace

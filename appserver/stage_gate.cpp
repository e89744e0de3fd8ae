// The listening socket's gate: the connection requests of addresses just
// refused at accept are dropped by a socket filter for a moment.
#include "stage_gate.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace appserver {

namespace stage {

namespace {

// The gate is rebuilt at most this often on refusals (and at each sweep for
// the addresses whose time is up).
constexpr auto kRebuildPause = std::chrono::milliseconds(10);

// An address as the filter compares it: the words of its source address
// field, in the order the packet carries them (one of IPv4, four of IPv6).
struct Source {
  bool v4 = true;
  uint32_t words[4] = {};
};

bool ParseSource(const std::string& text, Source& out)
{
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out.v4 = true;
    out.words[0] = ntohl(v4.s_addr);
    return true;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1)
    return false;
  const unsigned char* b = v6.s6_addr;
  for (int i = 0; i < 4; ++i)
    out.words[i] = (uint32_t{b[4 * i]} << 24) | (uint32_t{b[4 * i + 1]} << 16) | (uint32_t{b[4 * i + 2]} << 8) |
                   uint32_t{b[4 * i + 3]};
  // An IPv4 client of a dual-stack socket sends IPv4 packets.
  out.v4 = IN6_IS_ADDR_V4MAPPED(&v6);
  if (out.v4)
    out.words[0] = out.words[3];
  return true;
}

// The classic BPF program that drops the packets of the listed sources and
// keeps every other: IPv4 sources are compared in one block, IPv6 ones in
// another, each a run of short forward jumps (the conditional jumps reach
// 255 instructions at most).
std::vector<sock_filter> Program(const std::vector<Source>& sources)
{
  constexpr uint32_t kNet = static_cast<uint32_t>(SKF_NET_OFF);
  constexpr uint32_t kKeep = 0xffffffffu;
  std::vector<sock_filter> v4, v6;
  v4.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet + 12));  // IPv4 source
  for (const Source& s : sources)
    if (s.v4) {
      v4.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, s.words[0], 0, 1));
      v4.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    }
  v4.push_back(BPF_STMT(BPF_RET | BPF_K, kKeep));
  for (const Source& s : sources)
    if (!s.v4) {
      for (int w = 0; w < 4; ++w) {
        v6.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet + 8 + 4 * static_cast<uint32_t>(w)));  // IPv6 source
        v6.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, s.words[w], 0, static_cast<uint8_t>(7 - 2 * w)));
      }
      v6.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    }
  v6.push_back(BPF_STMT(BPF_RET | BPF_K, kKeep));
  std::vector<sock_filter> out;
  out.push_back(BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kNet));  // the IP version
  out.push_back(BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 4));
  out.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 6, 0, 1));
  out.push_back(BPF_STMT(BPF_JMP | BPF_JA, static_cast<uint32_t>(v4.size())));
  out.insert(out.end(), v4.begin(), v4.end());
  out.insert(out.end(), v6.begin(), v6.end());
  return out;
}

}  // namespace

void AcceptGate::Refused(const std::string& peer, Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  auto it = listed_.find(peer);
  if (it == listed_.end()) {
    if (listed_.size() >= kMostListed)
      return;
    it = listed_.emplace(peer, now).first;
    changed_ = true;
  }
  it->second = now + kGateTime;
}

void AcceptGate::Update(Clock::time_point now)
{
  std::lock_guard lock(mutex_);
  if (now - lastUpdate_ < kRebuildPause)
    return;
  for (auto it = listed_.begin(); it != listed_.end();) {
    if (it->second <= now) {
      it = listed_.erase(it);
      changed_ = true;
    } else {
      ++it;
    }
  }
  if (!changed_)
    return;
  lastUpdate_ = now;
  changed_ = !Apply();
}

bool AcceptGate::Apply()
{
  if (listed_.empty()) {
    const int none = 0;
    return !used_ || ::setsockopt(listenFd_, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none) == 0 ||
           errno == ENOENT;
  }
  std::vector<Source> sources;
  for (const auto& [peer, until] : listed_) {
    Source s;
    if (ParseSource(peer, s))
      sources.push_back(s);
  }
  std::vector<sock_filter> program = Program(sources);
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  used_ = true;  // before the filter is there: a connection made under it drops its copy
  if (::setsockopt(listenFd_, SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog) == 0)
    return true;
  const int error = errno;
  if (!refusalWritten_) {
    refusalWritten_ = true;
    std::fprintf(stderr,
                 "hv-appserver: the accept gate's filter cannot be set (%s%s; addresses listed: %zu, %zu bytes); "
                 "the filter before it stays, so addresses refused at accept are not all dropped by the kernel "
                 "(said once)\n",
                 std::strerror(error), error == ENOMEM ? ": net.core.optmem_max is too small for it" : "",
                 sources.size(), program.size() * sizeof(sock_filter));
  }
  return false;
}

void AcceptGate::Admitted(int fd) const
{
  if (!used_)
    return;
  const int none = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none);
}

size_t AcceptGate::Listed() const
{
  std::lock_guard lock(mutex_);
  return listed_.size();
}

}  // namespace stage

}  // namespace appserver

// korvel-vga unpack: the forms in received packets written back as form
// files, byte for byte the member's, each named by its sender and message
// id, never over a file that is there.
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "vga/ftn_packet.h"
#include "vga/netmail.h"

namespace korvel::vga {

namespace {

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(char* buffer, size_t count) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, count);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  }

 private:
  int fd_;
};

// A part of a file name from outside: ASCII letters (lower-cased) and
// digits; every run of other bytes one "-", none at either end; at most
// `max` characters.
std::string namePart(std::string_view s, size_t max) {
  std::string part;
  bool gap = false;
  for (char ch : s) {
    char c = ch;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      gap = true;
      continue;
    }
    if (gap && !part.empty()) part.push_back('-');
    gap = false;
    part.push_back(c);
    if (part.size() >= max) break;
  }
  while (!part.empty() && part.back() == '-') part.pop_back();
  return part;
}

bool sameContents(int dirfd, const std::string& name, const std::string& bytes) {
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  std::string have;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == bytes.size()) {
    have.resize(bytes.size());
    size_t got = 0;
    while (got < have.size()) {
      const ssize_t n = ::read(fd, have.data() + got, have.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    have.resize(got);
  }
  ::close(fd);
  return have == bytes;
}

// Writes a form under `base`.APP, or base-2.APP... when that name is taken
// by other contents. The new file is whole before it takes its name, and
// no name that is there is ever replaced. "" with `why` on a failure;
// otherwise the name, and `already` when that form was there.
std::string writeForm(int dirfd, const std::string& base, const std::string& bytes, bool& already,
                      std::string& why) {
  already = false;
  const std::string temp = ".unpack." + std::to_string(::getpid()) + ".tmp";
  ::unlinkat(dirfd, temp.c_str(), 0);
  const int fd = ::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = std::string("cannot create a file there: ") + std::strerror(errno);
    return "";
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  const int err = errno;
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlinkat(dirfd, temp.c_str(), 0);
    why = std::string("writing it failed: ") + std::strerror(err ? err : errno);
    return "";
  }
  std::string result;
  for (int n = 1; n <= 100 && result.empty(); ++n) {
    const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".APP";
    if (::linkat(dirfd, temp.c_str(), dirfd, name.c_str(), 0) == 0) {
      result = name;
    } else if (errno == EEXIST) {
      if (sameContents(dirfd, name, bytes)) {
        already = true;
        result = name;
      }
    } else {
      why = std::string("cannot name it ") + name + ": " + std::strerror(errno);
      break;
    }
  }
  ::unlinkat(dirfd, temp.c_str(), 0);
  if (result.empty() && why.empty()) why = "a hundred files of its name are there already";
  if (!result.empty() && !already) ::fsync(dirfd);
  return result;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : digest) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

namespace {

constexpr size_t kStoredHeaderSize = 190;

bool endsInMsg(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".msg";
}

// A stored message (a *.MSG file of a netmail area): its 190 bytes of
// header, names and subject in fixed fields, then the text up to a NUL or
// the file's end.
bool readStoredMessage(ByteSource& source, NetMessage& m, std::string& why, size_t& whyAt) {
  std::string bytes;
  char chunk[1 << 15];
  for (;;) {
    const long n = source.read(chunk, sizeof chunk);
    if (n < 0) {
      why = "the file cannot be read";
      whyAt = bytes.size();
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
    if (bytes.size() > kStoredHeaderSize + PacketReader::kMaxText) {
      why = "the message's text runs past " + std::to_string(PacketReader::kMaxText) + " bytes";
      whyAt = kStoredHeaderSize;
      return false;
    }
  }
  if (bytes.size() < kStoredHeaderSize) {
    why = "the message's header is short: " + std::to_string(bytes.size()) + " of " +
          std::to_string(kStoredHeaderSize) + " bytes";
    whyAt = bytes.size();
    return false;
  }
  auto fixed = [&](size_t at, size_t size) {
    std::string f = bytes.substr(at, size);
    f.resize(std::strlen(f.c_str()));
    return f;
  };
  m = NetMessage{};
  m.fromName = fixed(0, 36);
  m.toName = fixed(36, 36);
  m.subject = fixed(72, 72);
  m.date = fixed(144, 20);
  const size_t nul = bytes.find('\0', kStoredHeaderSize);
  m.text =
      bytes.substr(kStoredHeaderSize, nul == std::string::npos ? std::string::npos : nul - kStoredHeaderSize);
  return true;
}

struct Unpacker {
  int dirfd;
  std::ostream& out;
  std::ostream& err;
  int failures = 0;
  int written = 0;

  void take(const std::string& where, const NetMessage& m) {
    const auto form = kludgeValue(m.text, "KORVEL-FORM");
    if (!form) {
      out << where << "the message from \"" << m.fromName << "\" is no desk's form; left out\n";
      return;
    }
    const std::string sum = form->substr(0, form->find(' '));
    const std::string bytes = textToForm(m.text);
    if (sha256Hex(bytes) != sum) {
      err << where << "the form from \"" << m.fromName
          << "\" is not the one sent (its checksum differs); not written\n";
      ++failures;
      return;
    }
    std::string id;
    if (const auto msgid = kludgeValue(m.text, "MSGID"))
      id = namePart(msgid->substr(msgid->rfind(' ') + 1), 8);
    if (id.empty()) id = sum.substr(0, 8);
    std::string sender = namePart(m.fromName, 40);
    if (sender.empty()) sender = "unknown";
    bool already = false;
    std::string why;
    const std::string name = writeForm(dirfd, sender + "-" + id, bytes, already, why);
    if (name.empty()) {
      err << where << "the form from \"" << m.fromName << "\": " << why << "\n";
      ++failures;
      return;
    }
    out << where << (already ? "already there: " : "") << name << " (from \"" << m.fromName << "\")\n";
    if (!already) ++written;
  }
};

}  // namespace

int runUnpack(const std::vector<std::string>& packets, const std::string& into, std::ostream& out,
              std::ostream& err) {
  const int dirfd = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    err << "korvel-vga unpack: cannot open the folder " << into << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  Unpacker unpacker{dirfd, out, err};
  for (const std::string& path : packets) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      err << path << ": " << (fd < 0 ? std::strerror(errno) : "not a regular file") << "\n";
      if (fd >= 0) ::close(fd);
      ++unpacker.failures;
      continue;
    }
    FdSource source(fd);
    if (endsInMsg(path)) {
      NetMessage m;
      std::string why;
      size_t at = 0;
      if (readStoredMessage(source, m, why, at)) {
        unpacker.take(path + ": ", m);
      } else {
        err << path << ": byte " << at << ": " << why << "\n";
        ++unpacker.failures;
      }
      ::close(fd);
      continue;
    }
    PacketReader reader(source);
    PacketHeader header;
    if (!reader.readHeader(header)) {
      err << path << ": byte " << reader.errorOffset() << ": " << reader.error() << "\n";
      ::close(fd);
      ++unpacker.failures;
      continue;
    }
    NetMessage m;
    size_t at = 0;
    while (reader.next(m, at)) unpacker.take(path + ": byte " + std::to_string(at) + ": ", m);
    if (!reader.error().empty()) {
      err << path << ": byte " << reader.errorOffset() << ": " << reader.error() << "\n";
      ++unpacker.failures;
    }
    ::close(fd);
  }
  ::close(dirfd);
  out << unpacker.written << (unpacker.written == 1 ? " form" : " forms") << " written to " << into << "\n";
  return unpacker.failures > 0 ? 1 : 0;
}

}  // namespace korvel::vga

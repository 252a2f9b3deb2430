// FidoNet netmail packets: addresses, the Type 2+ packet (the stored
// packet with its header of 58 bytes, the capability word and the point
// fields), the packed messages in it and their kludge lines; written and
// read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::vga {

// zone:net/node.point
struct FtnAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  bool operator==(const FtnAddress&) const = default;
};

// "2:5020/52" or "2:5020/52.3", an "@domain" after it ignored; zone 1 or
// more, each number at most 65535. Nothing when the text is not one.
std::optional<FtnAddress> parseFtnAddress(std::string_view text);
// "z:n/f", with ".p" when there is a point.
std::string formatFtnAddress(const FtnAddress& a);

// The header fields of a packed message, as written and as read.
inline constexpr size_t kToNameMax = 35;  // bytes before the NUL
inline constexpr size_t kFromNameMax = 35;
inline constexpr size_t kSubjectMax = 71;
inline constexpr size_t kDateLength = 19;  // "01 Jan 27  17:30:00", then a NUL: 20 bytes
inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kMessageHeaderSize = 14;  // type, nodes, nets, attribute, cost

// Message attributes kept in packets.
inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrCrash = 0x0002;
inline constexpr uint16_t kAttrFileAttached = 0x0010;

struct PacketHeader {
  FtnAddress from;
  FtnAddress to;
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // month 0..11
  std::string password;                                                     // at most 8 bytes
};

struct NetMessage {
  FtnAddress from;  // from the header's nets and nodes, completed by the kludges when read
  FtnAddress to;
  uint16_t attribute = 0;
  std::string date;  // kDateLength characters
  std::string toName;
  std::string fromName;
  std::string subject;
  std::string text;  // lines ending in CR, kludges first; no NUL
};

// The 58 bytes of a Type 2+ header (a point as sender: net 0xFFFF and the
// net in the auxiliary field).
std::string packetHeaderBytes(const PacketHeader& header);
// One packed message (without the packet's end).
std::string packedMessageBytes(const NetMessage& message);
// The two zero bytes that end a packet.
inline constexpr std::string_view kPacketEnd{"\0\0", 2};

// A message's date field: "DD Mon YY  HH:MM:SS".
std::string ftnDate(int year, int month1to12, int day, int hour, int minute, int second);

// The kludge lines of a message's text ("\x01NAME: value" or "\x01NAME
// value"): the value of the first of that name, or nothing.
std::optional<std::string> kludgeValue(std::string_view text, std::string_view name);

// Where a packet's bytes come from: reads up to `count` bytes at the
// current place, returns how many came (0 at the end), or -1 on an error
// of the system.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long read(char* buffer, size_t count) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  long read(char* buffer, size_t count) override;

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// A packet read message by message, never more than one message's text in
// memory. Every fault is reported with the byte (from 0) where the packet
// stops making sense; the messages before it stay good.
class PacketReader {
 public:
  // A message's text longer than this is taken for a packet without its
  // end; a form's text is a few kilobytes.
  static constexpr size_t kMaxText = 1 << 20;

  explicit PacketReader(ByteSource& source) : source_(source) {}

  // The header; false (and error()) when there is none to read.
  bool readHeader(PacketHeader& header);
  // The next message: true with one; false at the packet's end (error()
  // empty) or at a fault (error() says what, errorOffset() where).
  bool next(NetMessage& message, size_t& offset);

  const std::string& error() const { return error_; }
  size_t errorOffset() const { return errorOffset_; }
  size_t offset() const { return offset_; }

 private:
  bool fill(size_t want);
  bool fail(size_t at, std::string what);
  // A NUL-ended field of at most `max` bytes before its NUL.
  bool field(std::string& out, size_t max, const char* what);

  ByteSource& source_;
  std::string buffer_;
  size_t at_ = 0;      // the next byte of buffer_ to take
  size_t offset_ = 0;  // the packet's byte of buffer_[at_]
  bool ended_ = false;
  bool systemError_ = false;
  std::string error_;
  size_t errorOffset_ = 0;
};

}  // namespace korvel::vga

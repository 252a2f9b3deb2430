#include "common/text_file.h"

#include <algorithm>
#include <cstring>

namespace korvel {

namespace {
constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

// The first line end or Ctrl-Z in [p, end), or end. Searched a window at a
// time, so that a file without CRs does not make every line search the
// whole buffer for one.
const uint8_t* findLineStop(const uint8_t* p, const uint8_t* end) {
  constexpr std::size_t kWindow = 512;
  while (p < end) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - p), kWindow);
    std::size_t m = n;
    for (uint8_t stop : {kCr, kLf, kCtrlZ})
      if (const void* hit = std::memchr(p, stop, m))
        m = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - p);
    if (m < n) return p + m;
    p += n;
  }
  return end;
}
}  // namespace

TextFile::~TextFile() {
  // A file still open when its owner goes away is closed quietly; the
  // program's own paths close explicitly and check the result.
  if (open_) platform_.fileClose(handle_);
}

void TextFile::check(int result) {
  if (result != ioerr::kOk) runError(result);
}

void TextFile::openRead(std::string_view name) {
  if (open_) close();
  check(platform_.fileOpen(name, OpenMode::Read, handle_));
  if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kBufferBytes);
  open_ = true;
  writing_ = false;
  bufferFill_ = bufferPos_ = 0;
  dataEnded_ = ctrlZ_ = false;
}

void TextFile::create(std::string_view name) {
  if (open_) close();
  check(platform_.fileOpen(name, OpenMode::Create, handle_));
  open_ = true;
  writing_ = true;
}

void TextFile::rewind() {
  if (!open_ || writing_) runError(ioerr::kFileNotOpen);
  check(platform_.fileSeek(handle_, 0));
  bufferFill_ = bufferPos_ = 0;
  dataEnded_ = ctrlZ_ = false;
}

void TextFile::fill() {
  if (dataEnded_) return;
  uint32_t got = 0;
  check(platform_.fileRead(handle_, buffer_.get(), kBufferBytes, got));
  bufferFill_ = got;
  bufferPos_ = 0;
  if (got == 0) dataEnded_ = true;
}

int TextFile::peek() {
  if (ctrlZ_) return -1;
  if (bufferPos_ >= bufferFill_) {
    fill();
    if (bufferPos_ >= bufferFill_) return -1;
  }
  uint8_t c = buffer_[bufferPos_];
  if (c == kCtrlZ) {
    ctrlZ_ = true;
    return -1;
  }
  return c;
}

std::string_view TextFile::scanLine() {
  if (!open_ || writing_) runError(ioerr::kFileNotOpen);
  std::size_t length = 0;
  for (;;) {
    if (ctrlZ_) break;
    if (bufferPos_ >= bufferFill_) {
      fill();
      if (bufferPos_ >= bufferFill_) break;
    }
    // The run of plain bytes up to a line end, a Ctrl-Z or the buffer's end.
    const uint8_t* start = buffer_.get() + bufferPos_;
    const uint8_t* end = buffer_.get() + bufferFill_;
    const uint8_t* p = findLineStop(start, end);
    const std::size_t keep =
        std::min<std::size_t>(static_cast<std::size_t>(p - start), line_.size() - length);
    std::memcpy(line_.data() + length, start, keep);
    length += keep;
    bufferPos_ += static_cast<uint32_t>(p - start);
    if (p == end) continue;  // the line goes on in the next block
    if (*p == kCtrlZ) {
      ctrlZ_ = true;
      break;
    }
    ++bufferPos_;
    if (*p == kCr && peek() == kLf) ++bufferPos_;
    break;
  }
  return std::string_view(line_.data(), length);
}

String255 TextFile::readLine() {
  return String255(scanLine());
}

void TextFile::readLine(String255& line) {
  line.assign(scanLine());
}

bool TextFile::eof() {
  if (!open_ || writing_) runError(ioerr::kFileNotOpen);
  return peek() < 0;
}

void TextFile::write(std::string_view text) {
  if (!open_ || !writing_) runError(ioerr::kFileNotOpen);
  check(platform_.fileWrite(handle_, text.data(), static_cast<uint32_t>(text.size())));
}

void TextFile::writeLine(std::string_view text) {
  write(text);
  write("\r\n");
}

void TextFile::close() {
  if (!open_) runError(ioerr::kFileNotOpen);
  open_ = false;
  check(platform_.fileClose(handle_));
}

}  // namespace korvel

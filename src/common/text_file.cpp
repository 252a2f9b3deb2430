#include "common/text_file.h"

namespace korvel {

namespace {
constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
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
  check(platform_.fileRead(handle_, buffer_.data(), buffer_.size(), got));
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

String255 TextFile::readLine() {
  if (!open_ || writing_) runError(ioerr::kFileNotOpen);
  std::string line;
  for (;;) {
    int c = peek();
    if (c < 0) break;
    ++bufferPos_;
    if (c == kCr) {
      if (peek() == kLf) ++bufferPos_;
      break;
    }
    if (c == kLf) break;
    if (line.size() < 255) line.push_back(static_cast<char>(c));
  }
  return String255(line);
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

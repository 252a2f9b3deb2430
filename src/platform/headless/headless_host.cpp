// The headless host.
#include "platform/headless/headless_host.h"

#include <iconv.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/realtime.h"
#include "platform/rgb_frame.h"

namespace korvel {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Key scripts

namespace {

struct NamedKey {
  const char* name;
  bool extended;
  uint8_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"Esc", false, 27},      {"Enter", false, 13}, {"Space", false, 32}, {"Tab", false, 9},
    {"Backspace", false, 8}, {"LF", false, 10},    {"Home", true, 71},   {"Up", true, 72},
    {"PgUp", true, 73},      {"Left", true, 75},   {"Right", true, 77},  {"End", true, 79},
    {"Down", true, 80},      {"PgDn", true, 81},   {"Ins", true, 82},    {"Del", true, 83},
    {"F1", true, 59},        {"F2", true, 60},     {"F3", true, 61},     {"F4", true, 62},
    {"F5", true, 63},        {"F6", true, 64},     {"F7", true, 65},     {"F8", true, 66},
    {"F9", true, 67},        {"F10", true, 68},
};

// A script's wait may not push the clock past this (about 31 years).
constexpr uint64_t kMaxScriptMs = uint64_t{1} << 40;

[[noreturn]] void scriptError(int line, const std::string& what) {
  throw KeyScriptError("key script line " + std::to_string(line) + ": " + what);
}

bool parseNumber(std::string_view s, uint64_t limit, uint64_t& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value <= limit;
}

bool validSnapshotName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

}  // namespace

KeyScript parseKeyScript(std::string_view text) {
  std::vector<ScriptEvent> events;
  uint64_t time = 0;
  int line = 1;
  size_t i = 0;
  auto key = [&](std::string bytes) {
    events.push_back({ScriptEvent::Kind::Key, time, std::move(bytes), {}});
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '"') {
      const int startLine = line;
      std::string typed;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char t = text[i++];
        if (t == '"') {
          closed = true;
          break;
        }
        if (t == '\\') {
          if (i >= text.size() || (text[i] != '"' && text[i] != '\\'))
            scriptError(line, "only \\\" and \\\\ may follow a backslash in a text");
          typed += text[i++];
          continue;
        }
        if (t == '\n') ++line;
        typed += t;
      }
      if (!closed) scriptError(startLine, "text without its closing quote");
      for (char b : typed) key(std::string(1, b));
      continue;
    }
    size_t end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '#')
      ++end;
    const std::string_view token = text.substr(i, end - i);
    i = end;

    const NamedKey* named = nullptr;
    for (const NamedKey& k : kNamedKeys)
      if (token == k.name) named = &k;
    if (named) {
      key(named->extended ? std::string{'\0', static_cast<char>(named->code)}
                          : std::string(1, static_cast<char>(named->code)));
      continue;
    }
    const size_t colon = token.find(':');
    if (colon == std::string_view::npos) scriptError(line, "unknown key \"" + std::string(token) + "\"");
    const std::string_view word = token.substr(0, colon);
    const std::string_view arg = token.substr(colon + 1);
    uint64_t n = 0;
    if (word == "key" || word == "ext") {
      if (!parseNumber(arg, 255, n)) scriptError(line, "a key code is a number from 0 to 255");
      key(word == "ext" ? std::string{'\0', static_cast<char>(n)} : std::string(1, static_cast<char>(n)));
    } else if (word == "wait") {
      if (!parseNumber(arg, kMaxScriptMs, n) || time + n > kMaxScriptMs)
        scriptError(line, "wait takes milliseconds, a whole number");
      time += n;
    } else if (word == "snap") {
      if (!validSnapshotName(arg))
        scriptError(line, "a snapshot name is made of letters, digits, '_', '-' and '.' (not first)");
      events.push_back({ScriptEvent::Kind::Snapshot, time, {}, std::string(arg)});
    } else {
      scriptError(line, "unknown key \"" + std::string(token) + "\"");
    }
  }
  return {std::move(events), time};
}

// ---------------------------------------------------------------------------
// Text screen as text

namespace {

std::string cellsToUtf8(const uint8_t* text, int row) {
  std::string s;
  for (int c = 0; c < kTextColumns; ++c)
    cp437::appendUtf8(s, cp437::toUnicode(text[(row * kTextColumns + c) * 2]));
  return s;
}

// One character of the PC set for a terminal: through iconv where it knows
// the byte, the picture symbols of the control codes from our own table.
class Cp437Converter {
 public:
  Cp437Converter() : cd_(iconv_open("UTF-8", "CP437")) {}
  ~Cp437Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Cp437Converter(const Cp437Converter&) = delete;
  Cp437Converter& operator=(const Cp437Converter&) = delete;

  void append(std::string& out, uint8_t byte) {
    if (byte >= 0x20 && byte != 0x7F && cd_ != reinterpret_cast<iconv_t>(-1)) {
      char in = static_cast<char>(byte);
      char buf[8];
      char* inp = &in;
      size_t inLeft = 1;
      char* outp = buf;
      size_t outLeft = sizeof buf;
      if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) {
        out.append(buf, static_cast<size_t>(outp - buf));
        return;
      }
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    cp437::appendUtf8(out, cp437::toUnicode(byte));
  }

 private:
  iconv_t cd_;
};

// The PC's colour numbers (blue = 1, red = 4) in ANSI order (red = 1, blue = 4).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ansiRow(const uint8_t* text, int row, Cp437Converter& conv) {
  std::string s;
  int last = -1;
  int used = kTextColumns;
  while (used > 0) {  // trailing blanks on black need no colour
    const uint8_t* cell = text + (row * kTextColumns + used - 1) * 2;
    if ((cell[0] != ' ' && cell[0] != 0) || (cell[1] & 0x70) != 0) break;
    --used;
  }
  for (int c = 0; c < used; ++c) {
    const uint8_t ch = text[(row * kTextColumns + c) * 2];
    const uint8_t at = text[(row * kTextColumns + c) * 2 + 1];
    if (at != last) {
      const int fg = at & 15;
      const int bg = (at >> 4) & 7;
      s += "\x1b[0;" + std::to_string(fg >= 8 ? 90 + kAnsiOrder[fg - 8] : 30 + kAnsiOrder[fg]) + ";" +
           std::to_string(40 + kAnsiOrder[bg]) + ((at & 0x80) ? ";5" : "") + "m";
      last = at;
    }
    conv.append(s, ch);
  }
  s += "\x1b[0m";
  return s;
}

bool writeBytes(const fs::path& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

// The screen as an indexed PNG: the 256 colour registers and one byte a
// pixel, a third of what an RGB picture gives zlib, at zlib's fastest level.
bool writePng(const fs::path& path, const uint8_t* video, const uint8_t* registers) {
  std::array<png_color, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {level8(registers[i * 3]), level8(registers[i * 3 + 1]), level8(registers[i * 3 + 2])};
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) {
    ok = false;
  } else if (ok) {
    png_init_io(png, out);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (int y = 0; y < kScreenHeight; ++y) png_write_row(png, video + y * kScreenWidth);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

}  // namespace

std::string HeadlessHost::screenText(const uint8_t* text) {
  std::string s;
  for (int r = 0; r < kTextRows; ++r) s += cellsToUtf8(text, r) + "\n";
  return s;
}

// ---------------------------------------------------------------------------
// The host

HeadlessHost::HeadlessHost(HeadlessOptions options)
    : Machine(options.directory, options.heapBytes),
      options_(std::move(options)),
      out_(options_.out ? *options_.out : std::cout),
      err_(options_.err ? *options_.err : std::cerr),
      startMicros_(monotonicMicros()) {
  KeyScript script = parseKeyScript(options_.keyScript);
  script_ = std::move(script.events);
  scriptEndMs_ = script.endMs;
  files().failWriteOperation(options_.failWrite);
  if (!options_.traceFile.empty()) {
    traceOut_ = new std::ofstream(options_.traceFile, std::ios::trunc);
    if (!*traceOut_) {
      delete traceOut_;
      traceOut_ = nullptr;
      throw std::runtime_error("cannot write the trace file " + options_.traceFile.string());
    }
  }
  if (!options_.snapshotDir.empty()) {
    std::error_code ec;
    fs::create_directories(options_.snapshotDir, ec);
    if (ec) throw std::runtime_error("cannot make the snapshot folder " + options_.snapshotDir.string());
  }
  deadlineMicros_ = startMicros_;
  pump();  // keys typed ahead, and snapshots of the screen before the program starts
}

HeadlessHost::~HeadlessHost() {
  delete traceOut_;
}

void HeadlessHost::syncClock() {
  if (options_.realClock) {
    clock_ = static_cast<uint64_t>((monotonicMicros() - startMicros_) / 1000);
  }
}

void HeadlessHost::advanceTo(uint64_t timeMs) {
  while (next_ < script_.size() && script_[next_].timeMs <= timeMs) {
    clock_ = std::max(clock_, script_[next_].timeMs);
    pump();
  }
  clock_ = std::max(clock_, timeMs);
  pump();
}

void HeadlessHost::pump() {
  while (next_ < script_.size() && script_[next_].timeMs <= clock_) {
    const ScriptEvent& e = script_[next_++];
    if (e.kind == ScriptEvent::Kind::Key) {
      for (char b : e.bytes) queue_.push_back(static_cast<uint8_t>(b));
    } else {
      takeSnapshot(e.name);
    }
  }
}

void HeadlessHost::scriptEnded() {
  throw HostStop{3, "key script ended"};
}

bool HeadlessHost::keyPressed() {
  syncClock();
  pump();
  if (queue_.empty() && !scriptLeft()) scriptEnded();
  return !queue_.empty();
}

uint8_t HeadlessHost::readKey() {
  syncClock();
  pump();
  while (queue_.empty()) {
    if (!scriptLeft()) scriptEnded();
    const uint64_t due = next_ < script_.size() ? script_[next_].timeMs : scriptEndMs_;
    if (options_.realClock) {
      sleepUntilMicros(startMicros_ + static_cast<int64_t>(due) * 1000);
      syncClock();
      pump();
    } else {
      advanceTo(due);
    }
  }
  // Time spent waiting for a key is not owed to the next delays.
  if (options_.realClock) deadlineMicros_ = monotonicMicros();
  const uint8_t k = queue_.front();
  queue_.pop_front();
  return k;
}

void HeadlessHost::delay(unsigned milliseconds) {
  if (options_.realClock) {
    // Each delay ends a fixed time after the previous one's deadline, so a
    // long run of short delays keeps its total; after a long stall (a key
    // wait) the chain starts again from now.
    const int64_t now = monotonicMicros();
    if (now - deadlineMicros_ > 50000) deadlineMicros_ = now;
    deadlineMicros_ += int64_t{milliseconds} * 1000;
    sleepUntilMicros(deadlineMicros_);
    syncClock();
    pump();
  } else {
    advanceTo(clock_ + milliseconds);
  }
}

void HeadlessHost::setVideoMode(uint8_t mode) {
  Machine::setVideoMode(mode);
  if (mode != kModeGraphics && mode != kModeText) return;
  modeSwitched_ = true;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%x", mode);
  syncClock();
  addTrace(std::string("mode ") + hex);
}

void HeadlessHost::sound(unsigned hertz) {
  syncClock();
  addTrace("tone " + std::to_string(hertz));
}

void HeadlessHost::noSound() {
  syncClock();
  addTrace("tone off");
}

void HeadlessHost::addTrace(std::string what) {
  trace_.push_back({clock_, std::move(what)});
  if (traceOut_) {
    *traceOut_ << "t=" << trace_.back().timeMs << ' ' << trace_.back().what << '\n';
    traceOut_->flush();
  }
}

void HeadlessHost::onConsoleWrite(std::string_view text) {
  // The banner, as it is written. Once the display has switched modes the
  // text screen is echoed whole at the end instead.
  if (modeSwitched_) return;
  std::string s;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b == '\n') {
      s += '\n';
    } else if (b >= 0x20) {
      cp437::appendUtf8(s, cp437::toUnicode(b));
    }
  }
  out_ << s;
  out_.flush();
}

void HeadlessHost::takeSnapshot(const std::string& name) {
  Snapshot snap;
  snap.name = name;
  snap.timeMs = clock_;
  snap.mode = videoMode();
  bool ok = true;
  const fs::path base = options_.snapshotDir / name;
  if (snap.graphics()) {
    snap.vram.assign(video_.begin(), video_.end());
    snap.pal.assign(registers_.begin(), registers_.end());
    if (!options_.snapshotDir.empty()) {
      ok = writeBytes(fs::path(base).concat(".vram"), snap.vram.data(), snap.vram.size()) &&
           writeBytes(fs::path(base).concat(".pal"), snap.pal.data(), snap.pal.size()) &&
           writePng(fs::path(base).concat(".png"), video_.data(), registers_.data());
    }
  } else {
    snap.screen.assign(text_.begin(), text_.end());
    snap.text = screenText(text_.data());
    if (!options_.snapshotDir.empty()) {
      ok = writeBytes(fs::path(base).concat(".screen"), snap.screen.data(), snap.screen.size()) &&
           writeBytes(fs::path(base).concat(".txt"), snap.text.data(), snap.text.size());
    }
  }
  if (!ok) err_ << "korvel: cannot write snapshot " << base.string() << "\n";
  snapshots_.push_back(std::move(snap));
}

const Snapshot* HeadlessHost::snapshot(std::string_view name) const {
  for (auto it = snapshots_.rbegin(); it != snapshots_.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

void HeadlessHost::finish() {
  if (finished_) return;
  finished_ = true;
  syncClock();
  pump();
  for (; next_ < script_.size(); ++next_)
    if (script_[next_].kind == ScriptEvent::Kind::Snapshot) takeSnapshot(script_[next_].name);
  if (videoMode() == kModeText && modeSwitched_) {
    std::string s;
    Cp437Converter conv;
    for (int r = 0; r < cursorRow() - 1; ++r) {
      if (options_.ansi) {
        s += ansiRow(text_.data(), r, conv);
      } else {
        std::string row = cellsToUtf8(text_.data(), r);
        row.erase(row.find_last_not_of(' ') + 1);
        s += row;
      }
      s += '\n';
    }
    out_ << s;
    out_.flush();
  }
}

int runOnHeadless(HeadlessHost& host, int (*program)(Platform&), std::ostream& err) {
  int code = 0;
  try {
    code = program(host);
  } catch (const RunError& e) {
    host.finish();
    err << runErrorReport(e.code) << "\n";
    return e.code;
  } catch (const HostStop& s) {
    host.finish();
    err << s.message << "\n";
    return s.exitCode;
  }
  host.finish();
  return code;
}

}  // namespace korvel

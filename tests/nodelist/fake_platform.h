// An in-memory machine for the nodelist tests: files in a table, a clock
// that only the program's delays move, keys that become available a number
// of milliseconds after the previous key was read or after a number of
// writes to the marker's colour register, and a log of the palette writes,
// delays and key reads.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace korvel::nodelist_test {

class FakePlatform : public Platform {
 public:
  struct Entry {
    std::string data;
    uint8_t attributes = attr::kArchive;
  };
  struct Key {
    uint8_t code = 0;
    int afterMarkerWrites = 0;  // writes to register 2 before it is there
    uint64_t afterMs = 0;       // milliseconds after the key read before it
  };
  enum class Kind { Palette, Delay, ReadKey };
  struct Event {
    Kind kind;
    unsigned value = 0;  // delay: milliseconds; palette: index; key: code
    uint8_t red = 0, green = 0, blue = 0;
  };

  std::map<std::string, Entry> files;
  std::deque<Key> keys;
  std::vector<Event> log;
  std::vector<std::vector<uint8_t>> keySnapshots;         // video at each key read
  int probe = -1;                                         // offset whose value is kept at each delay
  std::vector<std::pair<unsigned, uint8_t>> probeValues;  // delay, value
  uint64_t now = 0;
  uint64_t clockLimit = 50'000'000;
  int markerWrites = 0;

  FakePlatform() : video_(kScreenBytes, 0) {}

  void addFile(const std::string& name, std::string data, uint8_t attributes = attr::kArchive) {
    files[name] = Entry{std::move(data), attributes};
  }
  // Keys there once the map's fade-in is over and the first pulse step ran.
  void typeAfterFadeIn(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) keys.push_back(Key{c, 66, 0});
  }
  int openCount() const { return static_cast<int>(handles_.size()); }

  void setVideoMode(uint8_t mode) override { mode_ = mode; }
  uint8_t videoMode() const override { return mode_; }
  uint8_t* videoMemory() override { return video_.data(); }
  void setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) override {
    registers_[index * 3u] = red & 63;
    registers_[index * 3u + 1] = green & 63;
    registers_[index * 3u + 2] = blue & 63;
    log.push_back(Event{Kind::Palette, index, red, green, blue});
    if (index == 2) ++markerWrites;
  }
  const uint8_t* colourRegisters() const override { return registers_.data(); }
  uint8_t* textMemory() override { return text_.data(); }
  void consoleSetColour(uint8_t) override {}
  void consoleSetBackground(uint8_t) override {}
  void consoleClear() override {}
  void consoleGotoXY(int, int) override {}
  int consoleWrite(std::string_view) override { return 0; }

  bool keyPressed() override { return !keys.empty() && available(keys.front()); }
  uint8_t readKey() override {
    if (keys.empty()) throw HostStop{3, "key script ran out"};
    if (!available(keys.front())) {
      if (keys.front().afterMarkerWrites > markerWrites) throw HostStop{3, "key never arrives"};
      now = std::max(now, lastRead_ + keys.front().afterMs);
    }
    const uint8_t code = keys.front().code;
    keys.pop_front();
    lastRead_ = now;
    log.push_back(Event{Kind::ReadKey, code});
    keySnapshots.push_back(video_);
    return code;
  }
  void sound(unsigned) override {}
  void noSound() override {}
  void delay(unsigned ms) override {
    now += ms;
    log.push_back(Event{Kind::Delay, ms});
    if (probe >= 0) probeValues.emplace_back(ms, video_[static_cast<std::size_t>(probe)]);
    if (now > clockLimit) throw HostStop{4, "clock limit"};
  }

  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override {
    auto it = files.find(std::string(name));
    if (mode == OpenMode::Create) {
      files[std::string(name)] = Entry{};
    } else if (it == files.end() || (it->second.attributes & attr::kDirectory)) {
      return ioerr::kFileNotFound;
    }
    handle = next_++;
    handles_[handle] = Open{std::string(name), 0};
    return 0;
  }
  int fileSeek(FileHandle handle, uint32_t position) override {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return ioerr::kInvalidHandle;
    it->second.position = position;
    return 0;
  }
  int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return ioerr::kInvalidHandle;
    const std::string& data = files[it->second.name].data;
    const std::size_t position = std::min<std::size_t>(it->second.position, data.size());
    got = static_cast<uint32_t>(std::min<std::size_t>(count, data.size() - position));
    std::copy_n(data.data() + position, got, static_cast<char*>(buffer));
    it->second.position += got;
    return 0;
  }
  int fileWrite(FileHandle handle, const void* buffer, uint32_t count) override {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return ioerr::kInvalidHandle;
    files[it->second.name].data.append(static_cast<const char*>(buffer), count);
    return 0;
  }
  int fileAtEnd(FileHandle handle, bool& atEnd) override {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return ioerr::kInvalidHandle;
    atEnd = it->second.position >= files[it->second.name].data.size();
    return 0;
  }
  int fileClose(FileHandle handle) override {
    return handles_.erase(handle) == 1 ? 0 : ioerr::kInvalidHandle;
  }
  // Exact names only; hidden, system and directory entries only when asked.
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name) override {
    auto it = files.find(std::string(pattern));
    if (it == files.end()) return false;
    const uint8_t special = attr::kHidden | attr::kSystem | attr::kDirectory;
    if (it->second.attributes & special & ~attributes) return false;
    name = it->first.substr(it->first.find_last_of('/') + 1);
    return true;
  }
  uint32_t maxAvail() const override { return 200000; }
  bool allocate(uint32_t) override { return true; }
  void release(uint32_t) override {}

 private:
  struct Open {
    std::string name;
    uint32_t position = 0;
  };
  bool available(const Key& key) const {
    return markerWrites >= key.afterMarkerWrites && now >= lastRead_ + key.afterMs;
  }

  std::vector<uint8_t> video_;  // on the heap, so that a stray write is caught
  std::array<uint8_t, 768> registers_{};
  std::array<uint8_t, kTextBytes> text_{};
  uint8_t mode_ = kModeGraphics;
  std::map<FileHandle, Open> handles_;
  FileHandle next_ = 5;
  uint64_t lastRead_ = 0;
};

}  // namespace korvel::nodelist_test

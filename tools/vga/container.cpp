#include "vga/container.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "screen/resource_layout.h"
#include "vga/vga_error.h"

namespace korvel::vga {

namespace res = korvel::resource;

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr std::array<uint8_t, res::kBackgroundOffset> kFileMark = {'K', 'O', 'R', 'V', 'G', 'A', 0x1A};

uint16_t readLe16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::string hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFFu);
  return buffer;
}

}  // namespace

std::vector<uint8_t> backgroundFromPicture(const GreyPicture& picture) {
  if (picture.width != kWidth || picture.height != kHeight) {
    throw VgaError("the background must be 320 x 200 pixels, this one is " + std::to_string(picture.width) +
                   " x " + std::to_string(picture.height));
  }
  std::vector<uint8_t> out(res::kBackgroundBytes);
  for (size_t i = 0; i < out.size(); ++i) out[i] = greyToLevel(picture.grey[i]);
  return out;
}

void checkMapFits(uint32_t width, uint32_t height) {
  if (width < 1 || height < 1) throw VgaError("the map must be at least 1 x 1 pixels");
  if (width > kMaxMapWidth || height > kMaxMapHeight) {
    throw VgaError("the map is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels; the screen takes at most " + std::to_string(kMaxMapWidth) + " x " +
                   std::to_string(kMaxMapHeight));
  }
  const uint64_t end = uint64_t{res::kMapOffset} + res::kMapHeaderBytes + uint64_t{width} * height;
  if (end > res::kFontOffset) {
    throw VgaError("the map is " + std::to_string(width) + " x " + std::to_string(height) + " = " +
                   std::to_string(width * height) + " values; the map section holds at most " +
                   std::to_string(res::kMapSectionLimit - res::kMapHeaderBytes) +
                   " before the font section at byte " + std::to_string(res::kFontOffset));
  }
}

MapPicture mapFromPicture(const GreyPicture& picture) {
  checkMapFits(picture.width, picture.height);
  MapPicture map;
  map.width = static_cast<uint16_t>(picture.width);
  map.height = static_cast<uint16_t>(picture.height);
  map.values.resize(picture.grey.size());
  for (size_t i = 0; i < map.values.size(); ++i) {
    map.values[i] = picture.alpha[i] < 128 ? 1 : static_cast<uint8_t>(63 - greyToLevel(picture.grey[i]));
  }
  return map;
}

GreyPicture pictureFromMap(const MapPicture& map) {
  GreyPicture picture;
  picture.width = map.width;
  picture.height = map.height;
  picture.grey.resize(map.values.size());
  picture.alpha.resize(map.values.size());
  for (size_t i = 0; i < map.values.size(); ++i) {
    const uint8_t v = std::min<uint8_t>(map.values[i], 63);
    picture.grey[i] = v == 1 ? 0 : levelToGrey(static_cast<uint8_t>(63 - v));
    picture.alpha[i] = v == 1 ? 0 : 255;
  }
  return picture;
}

GreyPicture pictureFromBackground(const std::vector<uint8_t>& background) {
  GreyPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.grey.resize(res::kBackgroundBytes);
  picture.alpha.assign(res::kBackgroundBytes, 255);
  // Pixels of banks 1 to 3 show their intensity; the grey ramp is bank 0.
  for (size_t i = 0; i < picture.grey.size(); ++i) picture.grey[i] = levelToGrey(background[i] & 63);
  return picture;
}

std::vector<uint8_t> buildContainer(const std::vector<uint8_t>& background, const MapPicture* map,
                                    const ImportedFont& font) {
  if (background.size() != res::kBackgroundBytes) throw VgaError("the background must be 64000 bytes");
  MapPicture empty{1, 1, {1}};
  const MapPicture& section = map ? *map : empty;
  checkMapFits(section.width, section.height);
  if (section.values.size() != size_t{section.width} * section.height) {
    throw VgaError("the map's values do not match its size");
  }
  std::vector<uint8_t> out(kFileMark.begin(), kFileMark.end());
  out.insert(out.end(), background.begin(), background.end());
  out.push_back(static_cast<uint8_t>(section.width & 0xFF));
  out.push_back(static_cast<uint8_t>(section.width >> 8));
  out.push_back(static_cast<uint8_t>(section.height & 0xFF));
  out.push_back(static_cast<uint8_t>(section.height >> 8));
  out.insert(out.end(), section.values.begin(), section.values.end());
  out.resize(res::kFontOffset, 0);
  const std::vector<uint8_t> fontBytes = fontSection(font);
  out.insert(out.end(), fontBytes.begin(), fontBytes.end());
  return out;
}

Inspection inspectContainer(const std::vector<uint8_t>& file) {
  Inspection result;
  std::ostringstream out;
  auto problem = [&](const std::string& text) {
    out << "problem: " << text << "\n";
    result.problems = true;
  };
  out << "file: " << file.size() << " bytes\n";

  // Background.
  const size_t backgroundEnd = res::kBackgroundOffset + res::kBackgroundBytes;
  if (file.size() < backgroundEnd) {
    problem("the file ends at byte " + std::to_string(file.size()) + ", inside the background (bytes " +
            std::to_string(res::kBackgroundOffset) + " to " + std::to_string(backgroundEnd - 1) + ")");
  } else {
    const auto first = file.begin() + res::kBackgroundOffset;
    const auto last = file.begin() + static_cast<std::ptrdiff_t>(backgroundEnd);
    const auto [low, high] = std::minmax_element(first, last);
    const auto banked = std::count_if(first, last, [](uint8_t b) { return b > 63; });
    out << "background: 320 x 200 at byte " << res::kBackgroundOffset << ", values " << int{*low} << " to "
        << int{*high} << ", " << banked << " pixels outside the grey ramp (0..63)\n";
  }

  // Map section.
  if (file.size() < res::kMapOffset + res::kMapHeaderBytes) {
    problem("the file ends before the map section's size at byte " + std::to_string(res::kMapOffset));
  } else {
    const uint32_t width = readLe16(file, res::kMapOffset);
    const uint32_t height = readLe16(file, res::kMapOffset + 2);
    const uint64_t end = uint64_t{res::kMapOffset} + res::kMapHeaderBytes + uint64_t{width} * height;
    out << "map: " << width << " x " << height << " at byte " << res::kMapOffset << ", values end at byte "
        << end << " (the font section starts at " << res::kFontOffset << ")\n";
    if (width == 0 || height == 0) problem("the map has a width or height of 0");
    if (width > kMaxMapWidth) problem("the map is wider than " + std::to_string(kMaxMapWidth) + " pixels");
    if (height > kMaxMapHeight) problem("the map is higher than " + std::to_string(kMaxMapHeight) + " rows");
    if (end > res::kFontOffset) problem("the map's values run into the font section");
    if (end <= file.size() && end <= res::kFontOffset) {
      size_t transparent = 0;
      size_t over = 0;
      for (size_t i = res::kMapOffset + res::kMapHeaderBytes; i < end; ++i) {
        transparent += file[i] == 1;
        over += file[i] > 63;
      }
      out << "map values: " << transparent << " transparent (1), " << over << " above 63 (read as 63)\n";
    } else if (end > file.size()) {
      problem("the file ends inside the map's values");
    }
  }

  // Font section.
  if (file.size() < res::kFontOffset + res::kFontHeaderBytes) {
    problem("the file ends before the font header at byte " + std::to_string(res::kFontOffset) +
            " (the program stops there at start)");
  } else {
    const uint8_t* header = &file[res::kFontOffset];
    std::string mark;
    for (int i = 0; i < 5; ++i)
      mark += (header[i] >= 32 && header[i] < 127) ? static_cast<char>(header[i]) : '.';
    const unsigned bytesPerRow = header[5];
    const unsigned glyphRows = header[6];
    const size_t byteCount = size_t{bytesPerRow} * glyphRows;
    out << "font: header \"" << mark << "\", bytesPerRow " << bytesPerRow << ", glyphRows " << glyphRows
        << ", glyph box " << 8 * bytesPerRow << " x " << glyphRows << "\n";
    if (bytesPerRow == 0 || glyphRows == 0) problem("the font header gives a glyph box of size 0");
    size_t at = res::kFontOffset + res::kFontHeaderBytes;
    std::array<int, 256> seen{};
    size_t records = 0;
    int minAdvance = 256;
    int maxAdvance = -1;
    while (at < file.size()) {
      if (file.size() - at < 2 + byteCount) {
        problem("the last glyph record (code 0x" + hex2(file[at]) + " at byte " + std::to_string(at) +
                ") is cut short by the end of the file; the program stops reading it");
        break;
      }
      ++seen[file[at]];
      minAdvance = std::min<int>(minAdvance, file[at + 1]);
      maxAdvance = std::max<int>(maxAdvance, file[at + 1]);
      ++records;
      at += 2 + byteCount;
    }
    const auto defined = std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; });
    out << "glyphs: " << records << " records, " << defined << " codes";
    if (records > 0) out << ", advance " << minAdvance << " to " << maxAdvance;
    out << "\n";
    std::string twice;
    std::string missing;
    for (int c = 0; c < 256; ++c) {
      if (seen[c] > 1) twice += " " + hex2(c);
      if (seen[c] == 0) missing += " " + hex2(c);
    }
    if (records == 0) problem("the font section holds no glyph records: no text would show");
    if (!twice.empty()) out << "codes given twice (the later record wins):" << twice << "\n";
    if (!missing.empty()) out << "codes without a glyph:" << missing << "\n";
  }
  out << (result.problems ? "result: problems found\n" : "result: no problems found\n");
  result.text = out.str();
  return result;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw VgaError(path + ": cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw VgaError(path + ": cannot read the file");
  return bytes;
}

void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw VgaError(path + ": cannot create the file");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw VgaError(path + ": cannot write the file");
}

}  // namespace korvel::vga

/*
 * Loads the map's size and pixel values from the resource file, reporting an unusable size through
 * a flag and I/O failures through ioCheck.
 */
#include "screen/map_section.h"

#include "screen/screen.h"

namespace korvel {

MapSection readMapSection(Platform& platform, MapPixels& pixels) {
  FileHandle file = -1;
  ioCheck(platform.fileOpen(resource::kFileName, OpenMode::Read, file));
  ioCheck(platform.fileSeek(file, resource::kMapOffset));
  std::array<uint8_t, resource::kMapHeaderBytes> header{};
  readExactly(platform, file, header.data(), resource::kMapHeaderBytes);
  MapSection section;
  section.size = resource::readMapHeader(header.data());
  // A usable size has at most kMapPixelsSize values, so the read below cannot run past the end of
  // pixels.
  section.usable = mapSizeUsable(section.size.width, section.size.height);
  if (section.usable)
    readExactly(platform, file, pixels.data(), uint32_t{section.size.width} * section.size.height);
  ioCheck(platform.fileClose(file));
  return section;
}

}  // namespace korvel

/*
 * Moves whole files through a Drive by handle: open, read or write, then close, with 0 as the
 * result for success. A failed open or write comes back as text the test can compare.
 */
#include "support/drive_io.h"

#include <gtest/gtest.h>

namespace korvel::test {

std::string readAll(Drive& files, std::string_view name) {
  FileHandle h = 0;
  if (files.open(name, OpenMode::Read, h) != 0) return "<missing>";
  std::string s;
  char buf[7];
  uint32_t got = 0;
  // A short read ends the loop, so a 14-byte file takes three reads: 7, 7 and 0.
  do {
    EXPECT_EQ(files.read(h, buf, sizeof buf, got), 0);
    s.append(buf, got);
  } while (got == sizeof buf);
  EXPECT_EQ(files.close(h), 0);
  return s;
}

std::string writeFileThrough(Drive& files, std::string_view name, std::string_view bytes) {
  FileHandle h = 0;
  if (int r = files.open(name, OpenMode::Create, h); r != 0) return "open " + std::to_string(r);
  if (int r = files.write(h, bytes.data(), static_cast<uint32_t>(bytes.size())); r != 0)
    return "write " + std::to_string(r);
  if (int r = files.close(h); r != 0) return "close " + std::to_string(r);
  return "ok";
}

}  // namespace korvel::test

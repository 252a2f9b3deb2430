// The nodelist's line layout and the sorted board list.
#pragma once

#include <string>
#include <string_view>

#include "common/text_file.h"
#include "pages/page_buffer.h"
#include "platform/platform.h"

namespace korvel {

void buildBoardList(Platform& platform, PageBuffer& page, TextFile& dataFile);

}  // namespace korvel

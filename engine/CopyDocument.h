// An exact copy of a document in memory, for working on one copy while the
// other stays as it was read: much cheaper than decoding the file again.
#pragma once

#include "cGIF.h"

namespace zopra {

// Makes Copy hold what Source holds: screen, palettes, loop, comments and
// every frame with its bitmaps and attributes. Saving either gives the same
// bytes.
void CopyDocument(const cGIF& Source, cGIF& Copy);

}  // namespace zopra

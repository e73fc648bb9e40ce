// The desktop clipboard seam: puts an image on the clipboard of the user's
// session so that another program can paste it. On Linux the image goes as
// PNG to the session's clipboard tool, which owns the selection from then on.
#pragma once

#include "platform/bitmap.h"

namespace strialis::platform {

// Puts bitmap on the system clipboard as a PNG image. False when there is no
// desktop session (neither WAYLAND_DISPLAY nor DISPLAY set), its clipboard
// tool (wl-copy, xclip) is not on PATH, the bitmap cannot be encoded, or the
// tool fails or does not answer within a few seconds. Prints nothing.
bool CopyImageToClipboard(const Bitmap& bitmap);

}  // namespace strialis::platform

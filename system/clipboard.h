// The desktop clipboard seam: puts an image on the clipboard of the user's
// session so that another program can paste it. On Linux the image goes as
// PNG to the session's clipboard tool, which owns the selection from then on.
#pragma once

#include <vector>

namespace strialis::platform {

// Puts the PNG file png on the system clipboard as an image. False when png is
// empty, there is no desktop session (neither WAYLAND_DISPLAY nor DISPLAY
// set), its clipboard tool (wl-copy, xclip) is not on PATH, or the tool fails
// or does not answer within a few seconds. Prints nothing.
bool CopyPngToClipboard(const std::vector<unsigned char>& png);

}  // namespace strialis::platform

#pragma once
// The library's pictures, drawn in code: the toolbox pictures 101 (speak)
// and 103 (listen), 16 x 15, and the pictures the controls draw, 203
// (speak) and 208 (listen), 32 x 32.

#include <QImage>

namespace vocalith {

// A null image for an unknown number.
QImage SpeechPicture(int id);

}  // namespace vocalith

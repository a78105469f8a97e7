#pragma once

#include <string>

struct Pix;

namespace attachment_readers {

// The text that the OCR engine recognises in `pix`. Each thread keeps an engine of its own, so
// several threads may recognise images at once. Throws ReadError naming `what` ("the image
// PATH", "page 3 of PATH") when the engine cannot start or fails.
std::string recognise_image(Pix* pix, const std::string& what);

}  // namespace attachment_readers

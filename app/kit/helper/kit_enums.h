#pragma once
// Enumerations shared by kit parts. The text forms are those the parts print and log.

#include <QString>

// The looks of BKButton. Only style1 exists; the look does not depend on it.
enum class BKButtonStyle { style1 };
QString toString(BKButtonStyle style); // "BKButtonStyle.style1"

namespace kit {

// How a picture fills the box it is drawn in.
enum class BoxFit {
    contain,   // whole picture inside the box, proportions kept, centred
    cover,     // the box filled, proportions kept, the overflow cropped evenly
    fill,      // stretched to the box
    fitWidth,  // as wide as the box, centred vertically (may overflow, clipped)
    fitHeight, // as high as the box, centred horizontally (may overflow, clipped)
    none,      // natural size, centred
    scaleDown, // natural size, or contain when larger than the box
};

// Lines drawn with a text.
enum class TextDecoration { none, underline, lineThrough };

} // namespace kit

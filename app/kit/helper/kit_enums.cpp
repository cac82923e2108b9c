/*
 * Gives the printed name of a button style; a value outside the enum gets the same text.
 */
#include "kit/helper/kit_enums.h"

QString toString(BKButtonStyle style)
{
    switch (style) {
    case BKButtonStyle::style1:
        break;
    }
    return QStringLiteral("BKButtonStyle.style1");
}

/*
 * Measures the top-level window around a widget, read afresh on each call.
 */
#include "kit/helper/app_util.h"

#include <QWidget>

double AppUtil::width(const QWidget *context)
{
    return context ? context->window()->width() : 0.0;
}

double AppUtil::height(const QWidget *context)
{
    return context ? context->window()->height() : 0.0;
}

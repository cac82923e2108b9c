#pragma once
// Screen-size shortcuts of the kit. Static only.

class QWidget;

class AppUtil {
public:
    AppUtil() = delete;
    // The width and height of the window that holds context (its top-level widget); 0 without a context.
    static double width(const QWidget *context);
    static double height(const QWidget *context);
};

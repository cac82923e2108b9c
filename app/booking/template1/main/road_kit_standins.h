#pragma once
// TEMPORARY stand-ins for the kit parts the booking road draws (texts, icons, dashed lines, bars, the image
// carousel, rating badge, review tile, price tag, charge row, payment list, loader, text fields and check
// box) until the kit's own parts are merged; each has the size and content the screens ask of the real one.

#include "ui/widgets.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace road_standin {

inline constexpr QRgb kAccent = 0xFF208E7D;
inline constexpr QRgb kText = 0xFF343434;
inline constexpr QRgb kSecondary = 0xFF36454F;
inline constexpr QRgb kLightFill = 0xFFF1F1F1;

// A plain-text label of that pixel size and weight (100..900).
ui::Label *text(const QString &value, int size, int weight = 400, QColor color = QColor::fromRgb(kText),
                QWidget *parent = nullptr);

enum class Icon { Star, AddressPin, CheckMark, NextArrow, Cart };
QWidget *icon(Icon kind, int size, QColor color = QColor::fromRgb(kSecondary), QWidget *parent = nullptr);

// A dashed horizontal line: dashes 3 long with gaps of 5.
QWidget *dottedLine(qreal thickness, QWidget *parent = nullptr);

// A bar of that height with the title centred (and, when onBack is set, a back arrow that runs it).
QWidget *titleBar(const QString &title, int height, std::function<void()> onBack = {}, QWidget *parent = nullptr);

// The photos of a hotel, the first one shown.
QWidget *imageCarousel(const QStringList &images, int height, QWidget *parent = nullptr);

QWidget *ratingBadge(const QString &rating, const QString &reviews, QWidget *parent = nullptr);

// The first sample review in a white tile.
QWidget *reviewTile(QWidget *parent = nullptr);

// Price struck through when a lower sale price exists, sale price large.
QWidget *priceTag(double price, double salePrice, const QString &currency, QWidget *parent = nullptr);

// The label at the left and the fixed amount at the right.
QWidget *chargeRow(const QString &label, const QString &amount, QWidget *parent = nullptr);

// The six payment-method rows; a tap anywhere on a row reports its label.
QWidget *paymentSection(std::function<void(const QString &method)> onSelect, QWidget *parent = nullptr);

QWidget *loader(QWidget *parent = nullptr);

// A titled field (the title above when given) with a hint; it keeps what is typed only while it lives.
QWidget *textField(const QString &title, const QString &hint, QWidget *parent = nullptr);

// A check box drawn ticked or not, which a tap does not change.
QWidget *fixedCheckBox(bool ticked, int size, QWidget *parent = nullptr);

} // namespace road_standin

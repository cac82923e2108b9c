#pragma once
// The kit parts the booking road draws, set up as its screens want them: texts, icons, dashed lines, bars,
// the photo carousel, rating badge, review tile, price tag, charge row, payment list, loader, text fields
// and a check box that only shows its value. Each returns a new widget the caller places. UI thread.

#include "kit/components/texts/custom_texts.h"
#include "kit/theme/bk_icon.h"

#include <QColor>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;


namespace road_parts {

inline constexpr QRgb kAccent = 0xFF208E7D;
inline constexpr QRgb kText = 0xFF343434;
inline constexpr QRgb kSecondary = 0xFF36454F;
inline constexpr QRgb kLightFill = 0xFFF1F1F1;

// A kit text of that pixel size and weight (100..900).
BaseText *text(const QString &value, double size, int weight = 500, QColor color = QColor::fromRgba(kText),
               QWidget *parent = nullptr);

QWidget *icon(BKIcon kind, double size, QColor color = QColor::fromRgba(kSecondary), QWidget *parent = nullptr);

// A dashed horizontal line: dashes 3 long with gaps of 5.
QWidget *dottedLine(double thickness, QWidget *parent = nullptr);

// The 40-high bar with a centred title (its label named "title").
QWidget *titleBar(const QString &title, QWidget *parent = nullptr);
// The 60-high bar with a back arrow ("titleBack") and a centred title ("title"): both go back one page.
QWidget *backBar(const QString &title, QWidget *parent = nullptr);

// The photos of a hotel with bars over their bottom edge.
QWidget *imageCarousel(const QStringList &images, int height, QWidget *parent = nullptr);

QWidget *ratingBadge(const QString &rating, const QString &reviews, QWidget *parent = nullptr);

// The first sample review on a white tile.
QWidget *reviewTile(QWidget *parent = nullptr);

QWidget *priceTag(double price, double salePrice, const QString &currency, QWidget *parent = nullptr);

// The label at the left and the fixed amount "$10" at the right.
QWidget *chargeRow(const QString &label, QWidget *parent = nullptr);

// The six payment-method rows (named "payment_<label>"); a tap anywhere on a row reports it.
QWidget *paymentSection(std::function<void()> onSelect, QWidget *parent = nullptr);

// The three-dot loader, centred (named "loader").
QWidget *loader(QWidget *parent = nullptr);

// A one-line template text field on a controller of its own, which lives and dies with the field (named
// "field_<title>", or "field_<hint>" without a title).
QWidget *textField(const QString &title, const QString &hint, QWidget *parent = nullptr);
QWidget *mobileField(const QString &hint, QWidget *parent = nullptr);

// A white page body that scrolls vertically: the canvas (named name) holds column, laid out with margins and
// spacing. The scroll area takes the canvas.
struct ScrollPage {
    QScrollArea *scroll;
    QWidget *canvas;
    QVBoxLayout *column;
};
ScrollPage scrollPage(const QString &name, const QMargins &margins, int spacing);

// Two theme buttons at the ends of a row: "Back" (named "back") and the step forward (named forwardName).
QHBoxLayout *backAndForward(std::function<void()> onBack, const QString &forwardTitle, const QString &forwardName,
                            std::function<void()> onForward);

// A kit check box that shows value and does not change on a tap.
QWidget *fixedCheckBox(bool value, QWidget *parent = nullptr);

} // namespace road_parts

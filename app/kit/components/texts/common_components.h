#pragma once
// Small rows the booking screens share: a bill row and the section headings with their "See All" link.
// Each returns a new widget the caller places. UI thread.

#include <QString>

#include <functional>

class QWidget;

namespace kit {

// label in bold on the left (25 of room on its right), the amount "$10" in semi-bold on the right; both
// 14 px dark grey. The amount is the same on every row.
QWidget *chargeRow(const QString &label);
inline constexpr const char *kChargeAmount = "$10";

// A heading row without padding: title in bold dark grey, a flexible gap, and the link "See All" (looked
// up) in semi-bold whose tap calls onSeeAll. Type 2 sets the title at 25 px, type 6 at 20 px with the row's
// parts aligned to the top. The link is named "seeAll".
QWidget *headingType2(std::function<void()> onSeeAll, const QString &title);
QWidget *headingType6(std::function<void()> onSeeAll, const QString &title);

} // namespace kit

#pragma once
// Text tests of the kit.

#include <QString>

namespace kit {

// True when path starts with "http://" or "https://". Case-sensitive on purpose: "HTTP://x" is taken as an
// asset path, which the asset loader then fails to find (nothing is fetched).
bool isNetworkPath(const QString &path);

} // namespace kit

namespace kit {

// The shortest decimal form of value that reads back to the same number, with at least one fractional digit
// and never an exponent: 120 -> "120.0", 99.5 -> "99.5", 0.1 + 0.2 -> "0.30000000000000004".
QString shortestDecimal(double value);

} // namespace kit

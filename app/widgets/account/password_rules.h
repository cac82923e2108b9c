#pragma once
// The rules a new password meets wherever one is chosen (sign-up, password recovery). The login's
// Continue trims what is typed, so a password that begins or ends with a blank could never sign in there:
// such a password is refused when it is chosen.

#include <QString>

namespace account {

inline const QString kPasswordBlankEnds = QStringLiteral("Password must not begin or end with a space");

// True when text begins or ends with a blank (the characters the login's trimming removes).
inline bool hasBlankEnds(const QString &text) { return !text.isEmpty() && text.trimmed().size() != text.size(); }

} // namespace account

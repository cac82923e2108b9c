#pragma once
// What may be handed to the SIP layer as the number of a call. Numbers come from records, contacts and the
// keypad, often written for people ("+1 (555) 010-0100"); the SIP layer puts them into a request URI, so
// only characters that are plainly part of a number survive.

#include <QString>

#include <optional>

// The number with spaces, dashes, dots and brackets dropped; digits, letters, "+", "*" and "#" kept.
// Nothing when the result is empty, a lone "+", or still holds anything else.
std::optional<QString> dialableNumber(const QString &typed);

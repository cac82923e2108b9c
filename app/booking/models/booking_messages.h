#pragma once
// Texts the booking screens show when a request fails.

#include <QString>

namespace booking {

// "There was an error processing your request. Admin has been notified. Please try again later or email "
// followed by the support address of the deployment settings.
QString genericErrorText();

// How long the booking screens' snack bars stay.
inline constexpr int kSnackBarMs = 4000;

} // namespace booking

#pragma once
// An amount of money as the central service writes it: {"currency": "USD", "amount": 1.25}.

#include "core/json_util.h"

#include <QString>

class CurrencyModel {
public:
    QString currency = QStringLiteral("USD");
    double amount = 0;

    CurrencyModel() = default;
    CurrencyModel(QString currency, double amount) : currency(std::move(currency)), amount(amount) {}

    // "currency": its text form, "USD" when absent; "amount": any JSON number, 0 when absent.
    // Throws json::TypeError when the value is not a map or "amount" is not a number.
    static CurrencyModel fromJson(const Json &object);
    // {"currency", "amount"}; the amount is always written as a real ("amount": 0.0).
    Json toJson() const;
};

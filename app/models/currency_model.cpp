/*
 * Converts a currency record between JSON and its text and number; members absent from the input
 * keep a new CurrencyModel's defaults.
 */
#include "models/currency_model.h"

#include "core/model_reads.h"

CurrencyModel CurrencyModel::fromJson(const Json &object)
{
    reads::object(object, "currency");
    CurrencyModel result;
    if (json::present(object, "currency"))
        result.currency = json::textForm(object, "currency");
    if (json::present(object, "amount")) {
        const Json &amount = object.at("amount");
        // A numeric text such as "5" is refused, while the integer 5 is read as 5.0.
        if (!amount.is_number())
            throw json::TypeError("\"amount\" is not a num");
        result.amount = amount.get<double>();
    }
    return result;
}

Json CurrencyModel::toJson() const
{
    Json out = Json::object();
    out["currency"] = json::s(currency);
    out["amount"] = amount;
    return out;
}

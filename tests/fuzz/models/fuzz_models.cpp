// Fuzz entry over every reader of the call, channel, currency, extension, contact, node-user and chat records.
//
// The input is JSON text. Each reader gets the whole value and each of its members and list items (so the
// nested shapes of the incoming-call information are reached too). A reader may only fail with
// json::TypeError; any other exception escapes and is reported as a crash, as are memory errors. Records that
// write JSON must read back what they wrote.

#include "core/json_util.h"
#include "models/callkeep/call_model.h"
#include "records/sip_channel_model.h"
#include "models/currency_model.h"
#include "records/cv_inbox_model.h"
#include "models/myContact/contact_phone_model.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

template<class F>
void tolerant(F &&read)
{
    try {
        read();
    } catch (const json::TypeError &) {
        // The specified failure of a reader.
    }
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_models: %s\n", what);
        std::abort();
    }
}

void readAll(const Json &value)
{
    tolerant([&] {
        const auto call = CallModel::fromJson(value);
        check(call && call->isIncoming && call->answer == 0, "incoming call record");
        check(call->toJson().size() == 14, "call record has fourteen members");
        (void)call->toJson().dump();
    });
    tolerant([&] { CallRate::fromJson(value); });
    tolerant([&] {
        const CurrencyModel money = CurrencyModel::fromJson(value);
        const Json written = money.toJson();
        check(CurrencyModel::fromJson(written).toJson() == written, "currency reads back what it wrote");
    });
    tolerant([&] { (void)SipChannelModel::fromJson(value); });
    tolerant([&] { (void)ExtensionModel::fromJson(value); });
    tolerant([&] {
        MoreExtensionsModel list = MoreExtensionsModel::fromJson(value);
        list.updateStatus(value);
        for (const auto &item : list.items)
            check(item && item->canblock, "extension can be blocked");
    });
    tolerant([&] {
        const ContactPhoneModel contact = ContactPhoneModel::fromJson(value);
        const Json written = contact.toJson();
        check(ContactPhoneModel::fromJson(written).toJson() == written, "contact reads back what it wrote");
    });
    tolerant([&] { (void)TypeAheadContactModel::fromJson(value); });
    tolerant([&] { (void)TypeAheadExtensionModel::fromJson(value); });
    tolerant([&] { (void)CvUserModel::fromJson(QStringLiteral("pbx.example"), value); });
    tolerant([&] { (void)MoreCvUsersModel::fromJson(QStringLiteral("pbx.example"), value); });
    tolerant([&] { (void)CvInboxModel::fromJson(value).isMine(); });
    tolerant([&] { (void)CvMessageModel::fromJson(value).isMine(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler(&silence);
        return true;
    }();
    (void)quiet;

    Json value;
    try {
        value = json::parse(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const json::TypeError &) {
        return 0;
    }

    readAll(value);
    if (value.is_object() || value.is_array()) {
        for (const Json &member : value)
            readAll(member);
    }

    // Presence updates of any shape against a list that has items.
    MoreExtensionsModel list;
    list.items = {std::make_shared<ExtensionModel>(QStringLiteral("101")),
                  std::make_shared<ExtensionModel>(QStringLiteral("101"))};
    list.updateStatus(value);
    check(list.items.size() == 2 && list.items[1]->status.isEmpty(), "only the first match changes");
    return 0;
}

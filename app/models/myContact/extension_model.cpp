/*
 * Reads extensions and lists of them from a node's JSON, and applies presence updates to a list
 * already read. Parsing is strict and lets json::TypeError reach the caller, while updateStatus
 * catches its errors and logs them.
 */
#include "models/myContact/extension_model.h"

#include "core/console.h"
#include "core/model_reads.h"

std::shared_ptr<ExtensionModel> ExtensionModel::fromJson(const Json &object)
{
    reads::object(object, "extension");
    auto ext = std::make_shared<ExtensionModel>();
    ext->number = reads::text(object, "number");
    ext->isblocked = reads::flag(object, "isblocked");
    // The node's "canblock" and "canunlist" ("1" or not) are compared and not acted on: any extension may be
    // blocked from here, so canblock keeps its default.
    ext->canblock = true;
    // Read only so that a wrong type fails the parse; the values are dropped.
    reads::text(object, "id");
    reads::text(object, "booking_id");
    ext->username = reads::text(object, "username");
    ext->hostname = reads::text(object, "hostname");

    ext->name = reads::text(object, "name");
    // The number must be read before this chain, as it is the last resort: number "101" with an
    // empty "name" and "displayname" gives the name "101".
    if (ext->name.isEmpty())
        ext->name = reads::text(object, "displayname");
    if (ext->name.isEmpty())
        ext->name = ext->number;

    ext->photo = reads::text(object, "photo");
    if (ext->photo.isEmpty())
        ext->photo = reads::text(object, "imageUrl");

    ext->status = reads::text(object, "status");
    ext->public_ = json::guardedText(object, "public");
    return ext;
}

MoreExtensionsModel MoreExtensionsModel::fromJson(const Json &object)
{
    reads::object(object, "extension list");
    reads::integer(object, "total");
    reads::integer(object, "page_num");
    MoreExtensionsModel result;
    if (const Json *items = reads::list(object, "items")) {
        for (const Json &item : *items)
            result.items.append(ExtensionModel::fromJson(item));
    }
    return result;
}

void MoreExtensionsModel::updateStatus(const Json &data)
{
    // Returns before data is looked at, so with an empty list even malformed data is not logged.
    if (items.isEmpty())
        return;
    try {
        reads::object(data, "presence update");
        const QString aor = json::textForm(data, "Aor");
        for (const auto &item : items) {
            if (item && item->number == aor) {
                // The new text is fully read before it is assigned, so a throw leaves the old
                // status. The change is made in the shared object, so other holders of this
                // extension see it too.
                item->status = json::textForm(data, "Contactstatus");
                break;
            }
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("91: ") + QString::fromUtf8(e.what()));
    }
}

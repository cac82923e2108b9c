#pragma once
// The account edit form's logic, without a window: loading the settings and the account, the form's values,
// the save request (which members always go, which only when changed), and the avatar upload to the
// uploads service. MyAccountEditPage draws it and hands the presses back.
//
// One save and one upload at a time: Submit is off while a save runs, the avatar takes no tap while an upload
// runs. A failed save keeps everything typed; an upload refreshes the avatar only, never the fields.
//
// Lives on the UI thread, owned by the page. Requests it started are cut off when it goes.

#include "ui/text_controller.h"
#include "widgets/account/my_account_model.h"
#include "widgets/account/my_account_page_state.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class MyAccountEditPageState : public QObject {
    Q_OBJECT
public:
    // The largest avatar picture sent.
    static constexpr qint64 kMaxAvatarBytes = 10 * 1024 * 1024;

    explicit MyAccountEditPageState(QObject *parent = nullptr);

    bool loading = true;
    bool error = false;
    bool saving = false;
    bool uploading = false;
    AccountEditSettings settings = AccountEditSettings::empty();
    std::optional<MyAccountModel> _myaccount;
    // How far the loaded account was read: what was not is shown empty and not sent back as it is.
    MyAccountModel::ReadReport readReport;

    // The form, each filled from the loaded account.
    ui::TextController address, email, oldPassword, newPassword, phoneNumber;
    ui::TextController companyName, companyAddress, companyAddress2, companyEmail, companyPhone, companyJobTitle;
    ui::TextController paypal, zelle, venmo, applepay, googlepay;
    QString cardType;
    ui::TextController cardNumber, cardName, cardExpire, cardCode, cardAddress, cardPhone, cardEmail;
    // Kept with the form; nothing on the page changes them.
    QString firstName, lastName, address2;
    DOBModel dob;

    // Starts the load; the page calls it once, when it is made.
    void initState();
    // INIT_EDIT, then GET_EDIT, on the next turn. An account read only in part opens with a snack bar
    // saying so; what could not be read stays empty.
    QCoro::Task<void> loadMyAccount();
    void initFormControllers();

    QString title() const;
    std::optional<AccountSections> sections() const;
    // Bumped by each finished upload: the avatar is fetched again.
    int avatarGeneration() const { return m_avatarGeneration; }

    // The save request's "data": trims the fields (writing the trimmed text back, except the card's), the
    // members always sent and those whose trimmed text differs from the loaded value. A member whose value
    // could not be read is not sent (the pictures, the card) unless the user typed one: an empty value
    // would replace the one the service keeps.
    Json buildUpdateData();
    // Submit: "Processing Data", then POST_UPDATE_MYACCOUNT. Success emits saved(); a failure says so in a
    // snack bar and leaves the form as it is. Does nothing while a save runs.
    QCoro::Task<void> _handleUpdateMyAccount();
    // True exactly when the service answered 200.
    QCoro::Task<bool> postUpdateMyAccount(Json data);

    // The avatar tap: the open-file dialog for a PNG picture, then the upload. Does nothing while one runs.
    QCoro::Task<void> _showPickerMacOs();
    // Checks the file and posts it; true when the service took it (a 2xx answer).
    QCoro::Task<bool> _uploadAvatar(QString path);
    // Why a chosen file is not sent (not a PNG picture, too big, unreadable), or nothing. bytes gets its content.
    static std::optional<QString> checkAvatarFile(const QString &path, QByteArray *bytes);

    static QString saveFailedText();
    static QString uploadFailedText();

Q_SIGNALS:
    void changed();
    // The account was saved: the page closes.
    void saved();
    // A new avatar may be on the uploads service.
    void avatarChanged();

private:
    void redraw() { Q_EMIT changed(); }
    QCoro::Task<void> refreshPictures();

    bool m_started = false;
    int m_avatarGeneration = 0;
};

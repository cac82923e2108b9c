#pragma once
// The user's phone contacts (hub page 5): loaded once from the central service, filtered by name as the
// user types, dialled on a tap (voice), and added through a sheet ("Add New Contact"). Nothing is stored on
// the device.
//
// Controls by objectName: "contactSearch", "contactRow" (each row; "rowTitle", "rowSubtitle"),
// "addContact"; in the sheet "nameField", "phoneField", "nameError", "phoneError", "saveContact".

#include "models/myContact/contact_phone_model.h"
#include "ui/text_controller.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

// One shown row.
struct TypeAheadContactPhoneModel {
    QString number;
    QString name;
    bool operator==(const TypeAheadContactPhoneModel &) const = default;
};

class SelectPhoneContactPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 50;

    explicit SelectPhoneContactPage(QWidget *parent = nullptr);

    QList<ContactPhoneModel> contacts;
    QList<TypeAheadContactPhoneModel> shown;
    ui::TextController searchController;

    QCoro::Task<void> _fetchContacts();
    void _typeaheadContacts(const QString &text);
    // Dials the row's number (voice); nothing for an empty number.
    void tapRow(int index);

    // What the add sheet's "Save" checks: the error texts under the two fields (empty when the field
    // passes).
    struct FormErrors {
        QString name;
        QString phone;
        bool ok() const { return name.isEmpty() && phone.isEmpty(); }
    };
    static FormErrors validate(const QString &name, const QString &phone);
    // Saves a contact (UPSERT_CONTACTPHONE) and adds it to the lists; false when the service refused or
    // could not be reached (the sheet then stays open and says so).
    QCoro::Task<bool> save(QString name, QString phone);
    QCoro::Task<void> _showAddContactModal();

    QList<QWidget *> rowWidgets() const { return m_rowWidgets; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *addButton() const { return m_add; }
    bool isLoaded() const { return m_loaded; }

Q_SIGNALS:
    void rowsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rowWidgets;
    QToolButton *m_add = nullptr;
    bool m_loaded = false;
};

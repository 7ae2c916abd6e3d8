#pragma once

#include "app/ui/composer/recipient_directory.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class QListView;

namespace wrenlow::app {

class Olv;

// The rows of the suggestion list, keyed by address: a new set of suggestions inserts, moves
// and removes rows (never a reset), so the highlighted row stays where it was when it is still
// offered.
class SuggestionModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { EmailRole = Qt::UserRole + 1, NameRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setSuggestions(const QList<RecipientSuggestion>& suggestions);
    const QList<RecipientSuggestion>& suggestions() const { return rows_; }

private:
    QList<RecipientSuggestion> rows_;
};

// Paints one suggestion: the name over the address (or the address alone), the current row on
// the selection colour.
class SuggestionDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    SuggestionDelegate(Olv& olv, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Olv& olv_;
};

// The list below a recipient field. It never takes the focus: the field keeps it and steers
// the list with the keyboard.
class SuggestionPopup : public QFrame {
    Q_OBJECT

public:
    SuggestionPopup(Olv& olv, QWidget* parent);

    void showFor(QWidget* field, const QList<RecipientSuggestion>& suggestions);
    void dismiss();
    bool isOpen() const { return isVisible(); }
    QWidget* field() const { return field_; }
    void moveCurrent(int delta);
    // The highlighted suggestion's address, or empty.
    QString currentEmail() const;
    SuggestionModel& model() { return model_; }
    QListView* view() const { return view_; }

Q_SIGNALS:
    void chosen(QString email);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Olv& olv_;
    SuggestionModel model_;
    QListView* view_;
    QPointer<QWidget> field_;
};

// A To, Cc or Bcc field: offers suggestions for the token being typed; Up and Down move through
// them, Return, Enter and Tab take the highlighted one, Escape closes the list.
class RecipientField : public QLineEdit {
    Q_OBJECT

public:
    using Source = std::function<QList<RecipientSuggestion>(const QString& token)>;

    RecipientField(const QString& name, SuggestionPopup* popup, Source source,
                   QWidget* parent = nullptr);

    // Puts `email` in place of the token being typed.
    void choose(const QString& email);
    // Offers suggestions for the current text again (after the directory grew).
    void refreshSuggestions();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void offer();

    QPointer<SuggestionPopup> popup_;
    Source source_;
    bool choosing_ = false;
};

} // namespace wrenlow::app

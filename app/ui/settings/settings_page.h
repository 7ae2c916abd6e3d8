#pragma once

#include <QScrollArea>
#include <QString>

class QVBoxLayout;

namespace wrenlow::app {

class MailStore;
class SettingsCard;
class StoreUpdates;

// One page of the settings: its title as heading, then its rows in cards, sections and notes,
// in a scrolling column. The page follows the store: `refresh` runs once per frame after
// changes and updates the page's widgets in place.
class SettingsPage : public QScrollArea {
    Q_OBJECT

public:
    SettingsPage(MailStore& store, QString key, QString title, QWidget* parent = nullptr);

    const QString& key() const { return key_; }
    const QString& title() const { return title_; }
    MailStore& store() const { return store_; }
    // Brings the page up to date with the store now.
    void refreshNow();

protected:
    // The column the page's parts go into, under the heading.
    QVBoxLayout* column() const { return column_; }
    SettingsCard* addCard();
    // A section label ("Allowed remote images") above what follows.
    QWidget* addSectionLabel(const QString& text);
    // A wrapping note in the secondary colour.
    QWidget* addNote(const QString& text);
    void finish(); // the stretch at the end of the column
    virtual void refresh() = 0;

private:
    MailStore& store_;
    QString key_;
    QString title_;
    QVBoxLayout* column_;
    StoreUpdates* updates_;
};

} // namespace wrenlow::app

#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace wrenlow::app {

// The grouped card of the settings pages: a rounded card on the control surface with the card
// shadow and thin rules between its rows. Unlike the plain grouped card, rows can be inserted
// at a place and removed again, so keyed lists change in place.
class SettingsCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal radius = 12;

    explicit SettingsCard(QWidget* parent = nullptr);

    void addRow(QWidget* row);
    void insertRow(int index, QWidget* row);
    // Moves a row of the card to `index` (nothing when it is there already).
    void placeRow(int index, QWidget* row);
    // Takes the row out and deletes it.
    void removeRow(QWidget* row);
    int rowCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    QList<QPointer<QWidget>> rows_;
};

} // namespace wrenlow::app

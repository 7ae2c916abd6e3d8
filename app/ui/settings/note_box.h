#pragma once

#include "app/ui/settings/sheet_glyphs.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace wrenlow::app {

// A security note: a shield beside the text on a faint accent-tinted box.
class NoteBox : public QWidget {
    Q_OBJECT

public:
    explicit NoteBox(const QString& text, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

} // namespace wrenlow::app

#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace wrenlow::app {

// A two- or three-way choice drawn as one rounded track with the chosen segment raised
// ("Left" / "Right", "Text" / "Preview", "IMAP" / "POP3"). Each segment is a checkable button
// named by its label; arrows and Space move and choose with the keyboard.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int controlHeight = 28;

    explicit SegmentedControl(QStringList labels, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    // Shows a choice without reporting it.
    void setCurrentIndex(int index);
    QAbstractButton* segment(int index) const { return segments_.value(index); }
    int count() const { return int(segments_.size()); }

Q_SIGNALS:
    // The user picked another segment.
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(int index);

    QList<QAbstractButton*> segments_;
    int current_ = 0;
};

} // namespace wrenlow::app

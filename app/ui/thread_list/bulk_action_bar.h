#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace wrenlow::app {

class ChromeIconButton;

// Shown above the rows while conversations are multi-selected: "Cancel selection", the count
// ("3 selected") and the "Mark read", "Archive" and "Delete" buttons.
class BulkActionBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 46;
    enum class Action { markRead, archive, remove };

    BulkActionBar(std::function<void()> cancel, std::function<void(Action)> act,
                  QWidget* parent = nullptr);

    void setCount(int count);
    QString countText() const;
    QPushButton* button(Action action) const;
    ChromeIconButton* cancelButton() const { return cancel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChromeIconButton* cancel_;
    QLabel* count_;
    QPushButton* markRead_;
    QPushButton* archive_;
    QPushButton* delete_;
};

} // namespace wrenlow::app

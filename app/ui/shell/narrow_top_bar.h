#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace wrenlow::app {

class MailStore;
class Olv;
class Spinner;
class ToolbarButton;

// The narrow layout's top bar: "Open navigation" (72 from the left, clear of the window
// buttons), the view title, "Search" (highlighted while search is open), the unread filter
// ("Show all" while it is on, "Show unread only" while off) and a small progress indicator
// while refreshing.
class NarrowTopBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 52;
    static constexpr int navigationLeft = 72;

    NarrowTopBar(MailStore& store, const Olv& olv, std::function<void()> openNavigation,
                 QWidget* parent = nullptr);

    void sync();

    ToolbarButton* navigationButton() const { return navigation_; }
    ToolbarButton* searchButton() const { return search_; }
    ToolbarButton* filterButton() const { return filter_; }
    QLabel* title() const { return title_; }
    Spinner* progress() const { return progress_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    MailStore& store_;
    const Olv& olv_;
    ToolbarButton* navigation_;
    QLabel* title_;
    ToolbarButton* search_;
    ToolbarButton* filter_;
    Spinner* progress_;
};

} // namespace wrenlow::app

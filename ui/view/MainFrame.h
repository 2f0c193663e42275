#pragma once
// The program's one window: the menu (built here, texts from the string tables), the view as its
// central widget, the window title the view sets, and the close that shuts the player down.
// UI thread only.

#include <QMainWindow>

#include <array>
#include <chrono>
#include <deque>
#include <functional>

class CVelmoraPlayerView;
class QMenu;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Where the window was, and how its playlist columns were, the last time it was neither
    // maximised, minimised nor full screen: what a close saves whatever the state then.
    struct Placement {
        bool valid = false;
        QPoint corner;               // of the whole window, as move() takes it
        QSize viewSize;              // the client size the settings keep
        QRect frameRect;             // to tell a restored size from the maximised one
        std::array<int, 4> widths{}; // 0 when the list had no four columns
        std::chrono::steady_clock::time_point at;
    };

    // Asked once before the window closes: false keeps it open (the save question).
    using CloseQuestion = std::function<bool()>;

    explicit CMainFrame(CVelmoraPlayerView* view, QWidget* parent = nullptr);

    CVelmoraPlayerView* View() const { return m_view; }
    QMenu* FileMenu() const { return m_file; }
    QMenu* PlaybackMenu() const { return m_playback; }
    QMenu* OrderMenu() const { return m_order; }
    QMenu* ConfigureMenu() const { return m_configure; }
    QMenu* HelpMenu() const { return m_help; }
    void SetCloseQuestion(CloseQuestion question) { m_closeQuestion = std::move(question); }
    // Whether Remove may be offered now (the player is up and a row is selected).
    void SetRemoveEnabler(std::function<bool()> enabler) { m_removeEnabler = std::move(enabler); }
    Placement RestoredPlacement() const;

signals:
    // The close was agreed: shut the player down before the window goes.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void NoteRestoredPlacement();

    CVelmoraPlayerView* m_view;
    QMenu* m_file;
    QMenu* m_playback;
    QMenu* m_order;
    QMenu* m_configure;
    QMenu* m_help;
    CloseQuestion m_closeQuestion;
    std::function<bool()> m_removeEnabler;
    bool m_closing = false;
    std::deque<Placement> m_restored; // the newest last, each of another place or size
    std::chrono::steady_clock::time_point m_maximisedAt;
};

// The program in English, German, French and Japanese as a user meets it, pictured for a person
// to look at (build-asan/shots/lang-<language>-<what>.png): the main window playing at 800 and
// 1200 pixels, the save question, the open and save file dialogs, Open CD, Properties, About and
// Preferences. Each dialog is the real one, opened by its real command and pictured while its
// own loop runs; the checks are that each came up and that Qt's own buttons speak the language.

#include "AppTestEnv.h"
#include "UiTestApp.h"
#include "fixtures/FlacFixtures.h"
#include "platform/FileSystem.h"
#include "platform/StringTable.h"
#include "platform/scsi/ScsiDriveProvider.h"
#include "platform/scsi/SimulatedCdDrives.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistRowStore.h"
#include "support/RequireTool.h"
#include "ui/app/VelmoraPlayerApp.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/dialogs/DlgAboutbox.h"
#include "ui/dialogs/DlgConfig.h"
#include "ui/dialogs/DlgOpenCD.h"
#include "ui/dialogs/DlgProperty.h"
#include "ui/view/MainFrame.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using namespace view_cmd;

const QString kShots = QStringLiteral(VELMORA_BIN_DIR "/../shots");

bool Save(const QImage& shot, const QString& language, const QString& what) {
    return !shot.isNull() &&
           shot.save(kShots + QStringLiteral("/lang-%1-%2.png").arg(language, what));
}

// The modal windows a command brings up, one after the other: each is pictured when it is the
// active modal window of its kind, then answered. A window that never comes leaves its step
// undone; the command's own loop is left by answering, so nothing waits for ever.
class ModalSteps : public QObject {
public:
    struct Step {
        QString name;
        std::function<bool(QWidget*)> is;
        std::function<void(QWidget*)> answer;
    };
    explicit ModalSteps(QString language) : m_language(std::move(language)) {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
    }
    // Runs command with the steps answered; false when a step's window did not come.
    bool Run(std::deque<Step> steps, const std::function<void()>& command) {
        m_steps = std::move(steps);
        m_polls = 0;
        m_timer.start();
        command();
        m_timer.stop();
        return m_steps.empty();
    }
    QStringList seen;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (++m_polls > 200) { // ten seconds: leave whatever is open
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        if (!modal || m_steps.empty() || !m_steps.front().is(modal) || !modal->isVisible()) {
            m_settled = 0;
            return;
        }
        // Pictured once it has settled: laid out, a file dialog's folder read.
        if (++m_settled < 4)
            return;
        m_settled = 0;
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        EXPECT_TRUE(Save(modal->grab().toImage(), m_language, step.name))
            << step.name.toStdString();
        seen << step.name;
        step.answer(modal);
    }

    QString m_language;
    QTimer m_timer;
    std::deque<Step> m_steps;
    int m_polls = 0;
    int m_settled = 0;
};

template <typename T> bool Is(QWidget* w) {
    return qobject_cast<T*>(w) != nullptr;
}
bool FolderShown(QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    auto* tree = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    return tree && tree->model() && tree->model()->rowCount(tree->rootIndex()) > 0;
}
void Reject(QWidget* w) {
    static_cast<QDialog*>(w)->reject();
}
void ClickNo(QWidget* w) {
    static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
}

TEST(LanguageShots, EveryWindowInEveryLanguage) {
    UiTestApp();
    QDir().mkpath(kShots);
    // An audio disc in a simulated drive, so Open CD has a drive to name.
    CSimulatedCdDrives drives;
    auto drive = std::make_shared<CSimulatedCdDrive>();
    drive->InsertDisc({{1, false, 0, 1}, {2, false, 9000, 1}}, 20000);
    drives.Add("/dev/sr0", drive);
    scsi::SetDriveProviderForTests(&drives);
    // The program's folder, with the built decoder plug-ins beside it.
    fs_layer::SetModuleFolderForTests(CString::FromNativePath(VELMORA_BIN_DIR));

    struct Case {
        const char* language;
        const char* yes; // Qt's own text of the question's Yes button
    };
    const Case cases[] = {{"en", "&Yes"}, {"de", "&Ja"}, {"fr", "&Oui"}, {"ja", "はい(&Y)"}};
    for (const Case& c : cases) {
        const QString language = QString::fromUtf8(c.language);
        // The file dialogs write dates in the process's locale, read once at its start: pictures
        // with a German user's dates come from a run under LC_ALL=de_DE.UTF-8 with
        // VELMORA_SHOT_LANGUAGE=de.
        const QString only = qEnvironmentVariable("VELMORA_SHOT_LANGUAGE");
        if (!only.isEmpty() && only != language)
            continue;
        SCOPED_TRACE(c.language);
        strings::SetLanguageForTests(c.language);
        AppTestEnv env;
        env.StoreSettings();
        // The playing track has a Japanese title and an artist with descenders.
        const QString source = env.Wav("source.wav", 30);
        const std::string flac = env.Music().toStdString() + "/01 dawn.flac";
        if (!fixtures::EncodeFlac(source.toStdString(), flac, 4096,
                                  "--no-utf8-convert -T 'TITLE=夜明けの川 (Long Song)' "
                                  "-T 'ARTIST=山田花子 & the Young Quartet'"))
            SKIP_WITHOUT_TOOL("flac (Debian's flac) could not encode the fixture");
        QFile::remove(source);
        QStringList args{QStringLiteral("VelmoraAudioPlayer"), QString::fromStdString(flac)};
        args << env.Wav("02 Long Song of the Fjord (Extended Version).wav", 2)
             << env.Wav("03 Große Fuge.wav", 2)
             << env.Wav("04 Quelque chose de très long à écouter.wav", 2);
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(args));
        CMainFrame* frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);
        CVelmoraPlayerView* view = frame->findChild<CVelmoraPlayerView*>();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                PlayerContext& context = GetPlayerContext();
                return context.listCtrl && context.listCtrl->GetItemCount() == 4;
            },
            10000));

        view->Action(ID_PLAY_PLAY)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->IsPlaying(); }, 10000));
        QTest::qWait(1500); // the time shows a second or so
        for (int width : {800, 1200}) {
            frame->resize(width, 600 + frame->menuBar()->sizeHint().height());
            QApplication::processEvents();
            EXPECT_TRUE(
                Save(frame->grab().toImage(), language, QStringLiteral("main-%1").arg(width)));
        }

        // Properties of the selected row: a modeless window.
        CExListCtrl* list = view->findChild<CExListCtrl*>();
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 2)).center());
        view->Action(ID_LIST_PROPERTIES)->trigger();
        CDlgProperty* properties = frame->findChild<CDlgProperty*>();
        ASSERT_NE(properties, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([properties] { return properties->isVisible(); }, 5000));
        QApplication::processEvents();
        EXPECT_TRUE(Save(properties->grab().toImage(), language, QStringLiteral("properties")));
        properties->hide();

        view->Action(ID_PLAY_STOP)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([view] { return !view->IsPlaying(); }, 10000));

        ModalSteps steps(language);
        QString yes;
        const ModalSteps::Step question{
            QStringLiteral("question"), Is<QMessageBox>, [&yes](QWidget* w) {
                yes = static_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->text();
                ClickNo(w);
            }};
        const ModalSteps::Step open{QStringLiteral("open"), FolderShown, Reject};
        EXPECT_TRUE(steps.Run({question, open}, [view] { view->Action(ID_FILE_OPEN)->trigger(); }));
        EXPECT_EQ(yes, QString::fromUtf8(c.yes));
        EXPECT_TRUE(steps.Run({{QStringLiteral("save"), FolderShown, Reject}},
                              [view] { view->Action(ID_FILE_SAVE_PLAYLIST)->trigger(); }));
        EXPECT_TRUE(steps.Run({{QStringLiteral("question-cd"), Is<QMessageBox>, ClickNo},
                               {QStringLiteral("opencd"), Is<CDlgOpenCD>, Reject}},
                              [view] { view->Action(ID_FILE_OPEN_CD)->trigger(); }));
        EXPECT_TRUE(steps.Run({{QStringLiteral("about"), Is<CDlgAboutbox>, Reject}},
                              [view] { view->Action(ID_APP_ABOUT)->trigger(); }));
        EXPECT_TRUE(steps.Run({{QStringLiteral("preferences"), Is<CDlgConfig>, Reject}},
                              [view] { view->Action(ID_CONFIG_PREFERENCES)->trigger(); }));
        EXPECT_EQ(steps.seen.size(), 7) << steps.seen.join(QLatin1Char(' ')).toStdString();
        app.Shutdown();
    }
    strings::SetLanguageForTests("");
    scsi::SetDriveProviderForTests(nullptr);
    fs_layer::SetModuleFolderForTests(u"");
}

} // namespace

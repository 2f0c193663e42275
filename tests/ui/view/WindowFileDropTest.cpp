// Files dragged from another program onto the real window: each kind the player takes lands at
// the insertion bar, and a drag of nothing playable is refused before it can drop.

#include "AppTestEnv.h"
#include "UiTestApp.h"
#include "fixtures/DsdFixture.h"
#include "fixtures/FlacFixtures.h"
#include "fixtures/Mp3Fixtures.h"
#include "platform/FileSystem.h"
#include "playback/control/PlaylistRowStore.h"
#include "support/RequireTool.h"
#include "ui/app/VelmoraPlayerApp.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/view/MainFrame.h"
#include "ui/view/PlaylistRowModel.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct DropResult {
    bool entered = false;
    int marker = -1;
    bool dropped = false;
};

// One drag over the list's viewport at the point, then the drop, as Qt delivers them.
DropResult DragAndDrop(CExListCtrl* list, const QStringList& paths, const QPoint& at) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    DropResult r;
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    r.entered = enter.isAccepted();
    if (!r.entered)
        return r;
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    r.marker = list->FileDropMarker();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    r.dropped = drop.isAccepted();
    return r;
}

QStringList Titles(CPlaylistRowStore* rows) {
    QStringList titles;
    for (int i = 0; i < rows->GetItemCount(); ++i)
        titles << ToQString(rows->GetItemText(i, 2)).trimmed();
    return titles;
}

class WindowFileDrop : public ::testing::Test {
protected:
    // The program's folder with the built plug-ins in its "Plugin" folder, so their formats are
    // the program's.
    void SetUp() override {
        UiTestApp();
        const std::string program = env.home.path() + "/program";
        std::filesystem::create_directories(program + "/Plugin");
        for (const char* module : {"FlacDec.ppi", "AlacDec.ppi", "DffDec.ppi", "DsfDec.ppi"})
            std::filesystem::copy_file(std::string(VELMORA_PLUGIN_DIR) + "/" + module,
                                       program + "/Plugin/" + module);
        fs_layer::SetModuleFolderForTests(CString::FromNativePath(program));
    }
    void TearDown() override { fs_layer::SetModuleFolderForTests(CString()); }
    AppTestEnv env;
};

TEST_F(WindowFileDrop, EachKindLandsAtTheInsertionBar) {
    if (!fixtures::HaveMp3Tools())
        SKIP_WITHOUT_TOOL("sox and lame are needed for the MP3 file");
    const std::string dir = env.music.path();
    // The kinds, made here: a FLAC through Debian's encoder, an MP3 through lame, DSD files of
    // our own writer, a cue sheet and a playlist over WAVs of ours, and a folder.
    const QString wav = env.Wav("dropped.wav");
    const std::string flacWav = env.music.Write(
        "src/flac.wav", fixtures::MakeWav(fixtures::WavSpec{}, fixtures::PatternPcm(44100 * 4, 3)));
    ASSERT_TRUE(
        testing_support::RunCommand("flac -s -o '" + dir + "/dropped.flac' '" + flacWav + "'"));
    ASSERT_TRUE(fixtures::MakeToneWav(dir + "/src/tone.wav", 44100, 2, 1.0));
    ASSERT_TRUE(fixtures::LameEncode(dir + "/src/tone.wav", dir + "/dropped.mp3", "--cbr -b 128"));
    const dsdfix::DsdStream stream = dsdfix::PatternStream(2, 2822400, 4096 * 20);
    const std::string dsf = env.music.Write("dropped.dsf", dsdfix::WriteDsf(stream));
    const std::string dff = env.music.Write("dropped.dff", dsdfix::WriteDff(stream));
    env.Wav("sheet.wav", 2);
    env.music.Write("sheet.cue", std::string("FILE \"sheet.wav\" WAVE\r\n"
                                             "  TRACK 01 AUDIO\r\n    TITLE \"Cue One\"\r\n"
                                             "    INDEX 01 00:00:00\r\n"
                                             "  TRACK 02 AUDIO\r\n    TITLE \"Cue Two\"\r\n"
                                             "    INDEX 01 00:01:00\r\n"));
    const QString listed = env.Wav("src/listed.wav");
    env.music.Write("list.ppl", "\xEF\xBB\xBF\"" + listed.toStdString() +
                                    "\",2,\"From the list\",\"\",44100,0,44099\r\n");
    env.Wav("folder/f1.wav");
    env.Wav("folder/f2.wav");
    env.music.Write("notes.txt", std::string("not audio"));

    env.StoreSettings();
    QStringList args{QStringLiteral("VelmoraAudioPlayer"), env.Wav("A.wav"), env.Wav("B.wav")};
    CVelmoraPlayerApp app;
    ASSERT_TRUE(app.InitInstance(args));
    CExListCtrl* list = app.MainFrame()->View()->List();
    CPlaylistRowStore* rows = list->Store();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->GetItemCount() == 2; }, 10000));
    // The lower half of row 0: the bar above row 1, so what comes goes between A and B.
    const QPoint at(200, CPlaylistRowModel::kRowHeight * 3 / 4);
    const QString m = QString::fromStdString(dir);

    struct Case {
        const char* name;
        QStringList paths;
        QStringList added; // the titles that come in at row 1; none: the drag is refused
    };
    const Case cases[] = {
        {"flac", {m + "/dropped.flac"}, {"dropped.flac"}},
        {"wav", {wav}, {"dropped.wav"}},
        {"dsf", {QString::fromStdString(dsf)}, {"dropped.dsf"}},
        {"dff", {QString::fromStdString(dff)}, {"dropped.dff"}},
        {"mp3", {m + "/dropped.mp3"}, {"dropped.mp3"}},
        {"cue", {m + "/sheet.cue"}, {"Cue One", "Cue Two"}},
        {"ppl", {m + "/list.ppl"}, {"From the list"}},
        {"folder", {m + "/folder"}, {"f1.wav", "f2.wav"}},
        {"unplayable only", {m + "/notes.txt"}, {}},
        {"unplayable beside a playable", {m + "/notes.txt", wav}, {"dropped.wav"}},
    };
    for (const Case& c : cases) {
        const QStringList before = Titles(rows);
        const DropResult r = DragAndDrop(list, c.paths, at);
        EXPECT_EQ(r.entered, !c.added.isEmpty()) << c.name;
        QStringList expected = before;
        if (!c.added.isEmpty()) {
            EXPECT_EQ(r.marker, 1) << c.name << ": the bar is not above row 1";
            EXPECT_TRUE(r.dropped) << c.name;
            for (int i = 0; i < c.added.size(); ++i)
                expected.insert(1 + i, c.added[i]);
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return rows->GetItemCount() == int(expected.size()); }, 10000))
            << c.name;
        QApplication::processEvents();
        EXPECT_EQ(AppTestEnv::Lines(Titles(rows)), AppTestEnv::Lines(expected)) << c.name;
    }
    app.Shutdown();
}

} // namespace

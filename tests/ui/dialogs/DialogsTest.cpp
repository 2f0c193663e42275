// The error window, properties window, Open CD and Preferences dialogs on fakes and simulated
// drives (offscreen).

#include "UiTestApp.h"
#include "platform/StringTable.h"
#include "platform/scsi/ScsiDriveProvider.h"
#include "platform/scsi/SimulatedCdDrives.h"
#include "support/FifoRead.h"
#include "support/TestFiles.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/FitFontToHeight.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/DialogSizing.h"
#include "ui/dialogs/DlgAboutbox.h"
#include "ui/dialogs/DlgConfig.h"
#include "ui/dialogs/DlgErrorNotify.h"
#include "ui/dialogs/DlgOpenCD.h"
#include "ui/dialogs/DlgProperty.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

class UiDialogs : public ::testing::Test {
protected:
    void SetUp() override { UiTestApp(); }
};

TEST_F(UiDialogs, ErrorWindowKeepsParagraphsUntilClosed) {
    QWidget mainWindow;
    CDlgErrorNotify errors(&mainWindow);
    EXPECT_EQ(errors.parentWidget(), &mainWindow);
    EXPECT_EQ(errors.minimumSize(), QSize(250, 150));
    errors.AddMessage(QStringLiteral("first"));
    errors.AddMessage(QStringLiteral("second"));
    // Each message is followed by a blank line, the last one too, so later messages can be
    // appended without looking at what is there.
    EXPECT_EQ(errors.LogText(), QStringLiteral("first\n\nsecond\n\n"));
    errors.show();
    // Escape and the close box differ on purpose here: hiding keeps the log for the next show,
    // while close() starts a new one. The window object lives on in both cases and goes on taking
    // messages.
    QTest::keyClick(&errors, Qt::Key_Escape); // hides, keeps the texts
    EXPECT_FALSE(errors.isVisible());
    EXPECT_EQ(errors.LogText(), QStringLiteral("first\n\nsecond\n\n"));
    errors.show();
    errors.close(); // the close box empties it
    errors.AddMessage(QStringLiteral("third"));
    EXPECT_EQ(errors.LogText(), QStringLiteral("third\n\n"));
}

TEST_F(UiDialogs, PropertiesShowComposedTextsOrNothing) {
    QWidget mainWindow;
    CDlgProperty properties(&mainWindow);
    EXPECT_EQ(properties.parentWidget(), &mainWindow);
    // The source fills the struct and returns 0 on success. The texts are given in decomposed
    // form, a letter followed by a combining mark, and must be shown composed: e plus U+0301
    // becomes the single é, and KA plus U+3099 becomes ガ.
    properties.SetPropertiesSource([](EntryProperties* out) {
        out->fileName = CString(u"Cafe\u0301.flac");
        out->title = CString(u"\u30AB\u3099"); // KA + combining voiced mark
        out->artist = CString(u"Ame\u0301lie");
        return 0;
    });
    properties.UpdateInfo();
    EXPECT_EQ(properties.FileNameText(), QString::fromUtf8("Café.flac"));
    EXPECT_EQ(properties.TitleText(), QString::fromUtf8("ガ"));
    EXPECT_EQ(properties.ArtistText(), QString::fromUtf8("Amélie"));

    properties.SetPropertiesSource([](EntryProperties* out) {
        out->title = CString(u"half-filled");
        // The title was written before the failure was returned. A nonzero result must blank the
        // fields, so neither this text nor the earlier entry's may show.
        return -3; // not exactly one selected row
    });
    properties.UpdateInfo();
    EXPECT_TRUE(properties.TitleText().isEmpty());
    // A null source is allowed and gives blank fields.
    properties.SetPropertiesSource(nullptr);
    properties.UpdateInfo();
    EXPECT_TRUE(properties.FileNameText().isEmpty());
}

// Puts simulated drives in place of the system's for one test.
struct SimulatedDrives {
    CSimulatedCdDrives drives;
    // The provider is handed over as a plain pointer to a member. The destructor takes it away
    // again in its body, which runs before the member itself is destroyed, so the shared setting
    // never points at a dead object.
    SimulatedDrives() { scsi::SetDriveProviderForTests(&drives); }
    ~SimulatedDrives() { scsi::SetDriveProviderForTests(nullptr); }
    // Returns the drive as well as registering it, so a test can put a disc in afterwards; a drive
    // left alone stands for an empty one.
    std::shared_ptr<CSimulatedCdDrive> Add(const std::string& path) {
        auto drive = std::make_shared<CSimulatedCdDrive>();
        drives.Add(path, drive);
        return drive;
    }
};

TEST_F(UiDialogs, OpenCdListsOnlyDrivesWithAudioAndGivesTheDevicePath) {
    SimulatedDrives sim;
    sim.Add("/dev/sr0")->InsertDisc({{1, true, 0, 1}}, 20000);                       // data only
    // The second value of a track marks it as data, and two audio tracks make this the only drive
    // to be listed.
    sim.Add("/dev/sr1")->InsertDisc({{1, false, 0, 1}, {2, false, 9000, 1}}, 20000); // audio
    sim.Add("/dev/sr2");                                                             // no disc
    // The kernel describes sr1 by its maker and model.
    testing_support::TempDir sys;
    sys.Write("class/block/sr1/device/vendor", "HL-DT-ST\n");
    // The trailing spaces and line break are part of the attribute, as the kernel pads it, and
    // must be gone from the text shown in the list.
    sys.Write("class/block/sr1/device/model", "DVDRAM GP57EB40  \n");
    const QString sysRoot = QString::fromStdString(sys.path());

    CDlgOpenCD dialog(nullptr, sysRoot);
    ASSERT_EQ(dialog.DriveCount(), 1);
    EXPECT_EQ(dialog.DriveText(0), QStringLiteral("HL-DT-ST DVDRAM GP57EB40 (/dev/sr1)"));
    EXPECT_TRUE(dialog.IsOkEnabled());
    dialog.accept();
    // The path handed on is the bare device, not the descriptive text with the path in brackets.
    EXPECT_EQ(dialog.DrivePath(), QStringLiteral("/dev/sr1"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(UiDialogs, OpenCdWithoutAudioDiscsOffersNothing) {
    SimulatedDrives sim;
    sim.Add("/dev/sr0")->InsertDisc({{1, true, 0, 1}}, 20000);
    // A sysfs root that does not exist keeps names of the machine's real drives out of the test.
    CDlgOpenCD dialog(nullptr, QStringLiteral("/nonexistent"));
    EXPECT_EQ(dialog.DriveCount(), 0);
    EXPECT_FALSE(dialog.IsOkEnabled());
    // Calls accept() directly, past the disabled button, as a key press might. With no drive
    // chosen the dialog must not finish, so the result stays other than Accepted.
    dialog.accept();
    EXPECT_TRUE(dialog.DrivePath().isEmpty());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// A device list and probe whose devices the test plugs in and out.
class FakeDevices : public IOutputDeviceProvider {
public:
    // While false, the player is down and the dialog must offer no devices, whatever the list
    // holds.
    bool up = true;
    std::vector<OutputDeviceListEntry> list;
    // Kept apart from the list, so a device can still be listed but no longer answer, which is how
    // the tests unplug one. A name without an entry counts as unusable.
    std::map<QString, bool> plugged;
    // Counts how often the dialog lets go of the driver list it asked for.
    int releases = 0;
    bool IsPlayerInitialised() const override { return up; }
    std::vector<OutputDeviceListEntry> CreateDeviceList() override { return list; }
    void ReleaseAsioDriverList() override { ++releases; }
    bool IsDeviceUsable(const QString& name) override {
        // Looks the name up with find, since the index operator would add an entry for every
        // unknown device.
        auto it = plugged.find(name);
        return it != plugged.end() && it->second;
    }
};

// All three start plugged in. The last two carry the same flags, 0, yet the decode mode test
// expects native output from one and nothing from the other, so the dialog must tell them apart by
// name.
FakeDevices ThreeDevices() {
    FakeDevices devices;
    devices.list = {{QStringLiteral("Nordic DAC"), CDlgConfig::kBothDsdModes},
                    {QStringLiteral("Native Only DAC"), 0},
                    {QStringLiteral("WASAPI: Speakers (USB Audio)"), 0}};
    for (const auto& entry : devices.list)
        devices.plugged[entry.name] = true;
    return devices;
}

TEST_F(UiDialogs, PreferencesFollowPluggingAndKeepTheHiddenValues) {
    FakeDevices devices = ThreeDevices();
    ConfigDialogValues values;
    values.device = QStringLiteral("Nordic DAC");
    values.decodeMode = 0;
    values.mp3Gapless = true;
    // This value and the gapless switch are not edited here; they must pass through the dialog
    // unchanged rather than fall back to defaults.
    values.thrGapless = -45;
    CDlgConfig dialog(&devices, values);
    ASSERT_EQ(dialog.DeviceCombo()->count(), 3);
    EXPECT_EQ(dialog.DeviceCombo()->currentText(), QStringLiteral("Nordic DAC"));
    EXPECT_TRUE(dialog.DopRadio()->isEnabled());
    EXPECT_TRUE(dialog.DopRadio()->isChecked());

    // Unplugged: gone within a refresh, nothing selected, both modes off.
    devices.plugged[QStringLiteral("Nordic DAC")] = false;
    // The list still contains the device, so its absence from the combo box comes from the probe
    // alone. The selection becomes -1 instead of moving to a neighbour, which would silently
    // change the user's device.
    dialog.RefreshDeviceList(false);
    EXPECT_EQ(dialog.DeviceCombo()->count(), 2);
    EXPECT_EQ(dialog.DeviceCombo()->currentIndex(), -1);
    EXPECT_FALSE(dialog.DopRadio()->isEnabled());
    EXPECT_FALSE(dialog.NativeRadio()->isEnabled());
    // OK with nothing selected keeps the dialog open.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // Plugged in again: back, and selected.
    devices.plugged[QStringLiteral("Nordic DAC")] = true;
    dialog.RefreshDeviceList(false);
    // Nothing was selected in between, so the dialog has to remember the wanted device by name to
    // select it again.
    EXPECT_EQ(dialog.DeviceCombo()->currentText(), QStringLiteral("Nordic DAC"));
    EXPECT_TRUE(dialog.DopRadio()->isEnabled());

    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().device, QStringLiteral("Nordic DAC"));
    EXPECT_EQ(dialog.Values().thrGapless, -45);
    EXPECT_TRUE(dialog.Values().mp3Gapless);
    EXPECT_EQ(dialog.Values().decodeMode, 0);
    EXPECT_EQ(dialog.Values().ramMode, 0);
    // The combo box was filled three times by now, on opening, after unplugging and after plugging
    // in again, and each time the driver list must be released. It is a lower bound, so further
    // refreshes do not matter.
    EXPECT_GE(devices.releases, 3);
}

TEST_F(UiDialogs, PreferencesDecodeModeFollowsTheChosenDevice) {
    struct Case {
        const char* device;
        int storedMode;
        bool dopEnabled, nativeEnabled, dopChecked;
        int writtenMode;
    };
    // Mode 0 goes with the DoP button and 1 with the native one. A stored mode that the device
    // cannot do is replaced: the native-only device turns a stored 0 into 1, and the device with
    // neither mode turns a stored 1 into 0, with DoP checked but disabled.
    const Case cases[] = {
        {"Nordic DAC", 1, true, true, false, 1},
        {"Nordic DAC", 0, true, true, true, 0},
        {"Native Only DAC", 0, false, true, false, 1},
        {"WASAPI: Speakers (USB Audio)", 1, false, false, true, 0},
    };
    for (const Case& c : cases) {
        FakeDevices devices = ThreeDevices();
        ConfigDialogValues values;
        values.decodeMode = c.storedMode;
        values.ramMode = 1;
        CDlgConfig dialog(&devices, values);
        const int index = dialog.DeviceCombo()->findText(QString::fromUtf8(c.device));
        ASSERT_GE(index, 0) << c.device;
        dialog.DeviceCombo()->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which Qt sends only for a choice by
        // the user, so the signal is emitted by hand.
        emit dialog.DeviceCombo()->activated(index);
        EXPECT_EQ(dialog.DopRadio()->isEnabled(), c.dopEnabled) << c.device;
        EXPECT_EQ(dialog.NativeRadio()->isEnabled(), c.nativeEnabled) << c.device;
        EXPECT_EQ(dialog.DopRadio()->isChecked(), c.dopChecked) << c.device;
        dialog.accept();
        EXPECT_EQ(dialog.Values().device, QString::fromUtf8(c.device));
        EXPECT_EQ(dialog.Values().decodeMode, c.writtenMode) << c.device;
        EXPECT_EQ(dialog.Values().ramMode, 1);
    }
}

TEST_F(UiDialogs, PreferencesCancelAndPlayerDown) {
    FakeDevices devices = ThreeDevices();
    ConfigDialogValues values;
    values.device = QStringLiteral("Nordic DAC");
    {
        CDlgConfig dialog(&devices, values);
        dialog.DeviceCombo()->setCurrentIndex(1);
        emit dialog.DeviceCombo()->activated(1);
        dialog.reject();
        // Cancelling must leave Values() as they were passed in, although another device had been
        // chosen.
        EXPECT_EQ(dialog.Values().device, QStringLiteral("Nordic DAC"));
    }
    devices.up = false;
    CDlgConfig dialog(&devices, values);
    EXPECT_EQ(dialog.DeviceCombo()->count(), 0);
    EXPECT_FALSE(dialog.DopRadio()->isEnabled());
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(UiDialogs, PreferencesUseTheCurrentLanguage) {
    // Set before the dialog is built, because its title is read straight after construction. The
    // checks below do not stop the test when they fail, so the call at the end is always reached.
    strings::SetLanguageForTests("ja");
    FakeDevices devices = ThreeDevices();
    CDlgConfig dialog(&devices, ConfigDialogValues());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("環境設定"));
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("OK"));
    strings::SetLanguageForTests("");
}

} // namespace

namespace {

TEST_F(UiDialogs, AboutListsThePluginsInOrder) {
    // The rows come from a callback in the order it gives them: name in column 0, file endings in
    // column 1, version in column 2.
    CDlgAboutbox about([] {
        return std::vector<AboutPluginRow>{
            {QStringLiteral("FLAC Decoder"), QStringLiteral("flac, fla"), QStringLiteral("1.0.2")},
            {QStringLiteral("DSF Decoder"), QStringLiteral("dsf"), QStringLiteral("1.1.0")}};
    });
    EXPECT_EQ(about.VersionText(), QStringLiteral("Version 1.4.0.0"));
    ASSERT_EQ(about.Rows().GetItemCount(), 2);
    EXPECT_EQ(ToQString(about.Rows().GetItemText(0, 0)), QStringLiteral("FLAC Decoder"));
    EXPECT_EQ(ToQString(about.Rows().GetItemText(1, 1)), QStringLiteral("dsf"));
    EXPECT_EQ(ToQString(about.Rows().GetItemText(1, 2)), QStringLiteral("1.1.0"));
    EXPECT_EQ(about.Rows().GetMinColumnWidth(), 50);

    // Without a callback the box still opens, with an empty list.
    CDlgAboutbox down(nullptr);
    EXPECT_EQ(down.Rows().GetItemCount(), 0);
}

} // namespace

namespace {

std::vector<AboutPluginRow> FourPlugins() {
    return {{QStringLiteral("FLAC Decoder"), QStringLiteral("flac, fla"), QStringLiteral("1.0.2")},
            {QStringLiteral("ALAC Decoder"), QStringLiteral("m4a"), QStringLiteral("1.0.0")},
            {QStringLiteral("DSF Decoder"), QStringLiteral("dsf"), QStringLiteral("1.1.0")},
            {QStringLiteral("DFF Decoder"), QStringLiteral("dff"), QStringLiteral("1.1.0")}};
}

TEST_F(UiDialogs, AboutShowsEveryPluginWithoutScrolling) {
    for (const char* language : {"en", "de", "fr", "ja"}) {
        strings::SetLanguageForTests(language);
        CDlgAboutbox about(FourPlugins);
        about.show();
        // Row rectangles and scroll bar visibility are settled only once the window is shown and
        // its pending events are handled.
        QApplication::processEvents();
        CExListCtrl* list = about.PluginList();
        // The row height is tied to the measured line of the list's own font: tall enough for the
        // text, with at most 8 pixels to spare, so rows neither cut letters nor push the list into
        // scrolling.
        const int line = MeasureLine(list->ListFont(), QStringLiteral("FLAC Decoder")).Height();
        EXPECT_GE(list->RowHeight(), line) << language;
        EXPECT_LE(list->RowHeight(), line + 8) << language;
        EXPECT_FALSE(list->verticalScrollBar()->isVisible()) << language;
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << language;
        const QRect viewport = list->viewport()->rect();
        for (int row = 0; row < 4; ++row) {
            const QRect r = list->visualRect(list->model()->index(row, 0));
            // Checks the lower left corner, one pixel up from the row's end, so a row cut off at
            // the bottom fails. Width is covered by the horizontal scroll bar check above.
            EXPECT_TRUE(viewport.contains(r.adjusted(0, 0, 0, -1).bottomLeft()))
                << language << " row " << row;
        }
        // Dialog units scale with the font, so the smallest allowed size in pixels is worked out
        // from the font the dialog really uses.
        const QSize layout = DialogUnitsToPixels(about.font(), QSize(255, 142));
        EXPECT_GE(about.width(), layout.width()) << language;
        EXPECT_GE(about.height(), layout.height()) << language;
    }
    strings::SetLanguageForTests("");
}

TEST_F(UiDialogs, DialogsAreWideEnoughForTheirTitles) {
    SimulatedDrives sim; // no drives
    FakeDevices devices = ThreeDevices();
    for (const char* language : {"en", "de", "fr", "ja"}) {
        strings::SetLanguageForTests(language);
        struct Shown {
            std::unique_ptr<QDialog> dialog;
            QSize units;
        };
        // Built anew for each language, and gone before the next one is set. The units beside each
        // dialog are its smallest layout size. None of them is shown, so the sizes must already be
        // right after construction.
        Shown dialogs[] = {
            {std::make_unique<CDlgOpenCD>(nullptr, QStringLiteral("/nonexistent")), {196, 55}},
            {std::make_unique<CDlgProperty>(nullptr), {287, 127}},
            {std::make_unique<CDlgAboutbox>(nullptr), {255, 142}},
            {std::make_unique<CDlgConfig>(&devices, ConfigDialogValues()), {315, 175}},
        };
        for (Shown& shown : dialogs) {
            QDialog* d = shown.dialog.get();
            const std::string name = std::string(language) + " " + d->windowTitle().toStdString();
            EXPECT_GE(d->width(), TitleBarWidth(d->font(), d->windowTitle())) << name;
            const QSize layout = DialogUnitsToPixels(d->font(), shown.units);
            EXPECT_GE(d->width(), layout.width()) << name;
            EXPECT_GE(d->height(), layout.height()) << name;
            // Nothing inside is squeezed below what it asks for.
            EXPECT_GE(d->width(), d->minimumSizeHint().width()) << name;
            EXPECT_GE(d->height(), d->minimumSizeHint().height()) << name;
        }
    }
    strings::SetLanguageForTests("");
}

TEST_F(UiDialogs, PropertiesShowTheStartOfLongTextsWithoutAnEmptyBand) {
    const QString longName = QStringLiteral("/music/Some Label/A Very Long Album Name (Deluxe "
                                            "Remastered Edition 2027)/01 The Opening Song.flac");
    struct Case {
        QString fileName;
        QString title;
    };
    // A path that may be too long for the screen, one of middling length, and a short one with an
    // empty title. The artist is left unset in all three.
    const Case cases[] = {
        {longName, QStringLiteral("The Opening Song")},
        {QStringLiteral("/music/Album (Deluxe Edition)/01 The Opening Song.flac"),
         QStringLiteral("The Opening Song")},
        {QStringLiteral("a.wav"), QString()},
    };
    for (const Case& c : cases) {
        CDlgProperty properties(nullptr);
        // Holding the case by reference is fine because it outlives the dialog, which is destroyed
        // at the end of each round.
        properties.SetPropertiesSource([&c](EntryProperties* out) {
            out->fileName = FromQString(c.fileName);
            out->title = FromQString(c.title);
            return 0;
        });
        // Comes before show(), so the dialog can take its width from the texts.
        properties.UpdateInfo();
        properties.show();
        QApplication::processEvents();
        const std::string name = c.fileName.toStdString();
        const QList<QLineEdit*> fields = properties.findChildren<QLineEdit*>();
        // Stops the test here on any other count, since the gap below is taken from the first two
        // of these fields.
        ASSERT_EQ(fields.size(), 3);
        // Three quarters of the usable screen width. On a screen 1280 wide this is 960, so a text
        // of 300 pixels needs a field of at least 300, and one of 1500 needs at least 944, the cap
        // less 16 for the space around it.
        const int cap = properties.screen()->availableGeometry().width() * 3 / 4;
        for (QLineEdit* field : fields) {
            // With the cursor at 0 the field shows the beginning of a text that does not fit; at
            // the end it would show only the file name's tail.
            EXPECT_EQ(field->cursorPosition(), 0) << name;
            // A text that fits most of the screen fits its field whole; a longer one gets that.
            const int text = field->fontMetrics().horizontalAdvance(field->text());
            EXPECT_GE(field->width(), std::min(text, cap - 16)) << name;
        }
        // The spare height is shared between the rows: no band under them larger than a gap
        // between them.
        int bottom = 0;
        std::vector<int> tops;
        for (QLineEdit* field : fields)
            tops.push_back(field->geometry().top());
        // The order in which child widgets are found need not be the order on screen, so the tops
        // are sorted before neighbours are compared.
        std::sort(tops.begin(), tops.end());
        for (QLineEdit* field : fields)
            bottom = std::max(bottom, field->geometry().bottom());
        // Measured from the top of one row to the top of the next, so it includes the height of a
        // field.
        const int rowGap = tops[1] - tops[0];
        const QPushButton* ok = properties.findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        EXPECT_LE(ok->geometry().top() - bottom, rowGap) << name;
    }
}

} // namespace

// The drive's name comes from sysfs; a FIFO in place of an attribute is left out, not waited on.
TEST(OpenCdDriveNames, ReadTheirAttributesWithoutBlocking) {
    // Only the model is a regular file in this tree; the vendor's place is taken by the FIFO.
    // Opening a FIFO for reading normally waits for a writer, so the call returning at all is the
    // first thing tested.
    testing_support::TempDir root;
    root.Write("class/block/sr0/device/model", std::string_view("DVD-RW DRV  \n"));
    QString name;
    ASSERT_TRUE(
        testing_support::ReturnsBesideFifo(root.path() + "/class/block/sr0/device/vendor", [&] {
            name =
                CdDriveDisplayName(QStringLiteral("/dev/sr0"), QString::fromStdString(root.path()));
        }));
    // The missing vendor leaves no leading space, and the model's padding is trimmed as usual.
    EXPECT_EQ(name, QStringLiteral("DVD-RW DRV (/dev/sr0)"));
}

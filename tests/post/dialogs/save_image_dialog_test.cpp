// The save-picture dialog: series names with the first free number and
// the placeholders, sizes clamped on OK and by the spins, the layout by
// output mode, the replace question, an unwritable file, and Enter in an
// edit that only validates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win/paths.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CSaveImageDlg.h"
#include "post/plots/plot_fixture.h"

namespace {

// Drives a CSaveImageDlg by clicks, typing and spin steps, and checks its fields against the text
// in its controls. A test sets the input fields first and then calls Open, because creating the
// dialog builds the path from them. The prompt scripts and log live outside the dialog, so SetUp
// empties them and an answer has to be queued before the click that asks for it. Files made with
// Touch stand for pictures already on disk, in the fixture's folder or its shots subfolder.
class SaveImageDialog : public qvtest::PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    LoadModuleTexts();
    std::filesystem::create_directories(folder_ + "/shots");
    doc_ = MakeDocInFolder(Stored(""));
    qv::prompt_clear_script();
    qv::prompt_clear_file_script();
    qv::prompt_clear_log();
  }
  void TearDown() override {
    qv::prompt_clear_script();
    qv::prompt_clear_file_script();
    PlotTest::TearDown();
  }
  // An empty name gives the folder itself with no slash after it, which is what the default folder
  // is compared with. Expected paths go through the same conversion as the inputs, so the
  // comparisons do not depend on the form it yields.
  std::wstring Stored(const std::string& name) const {
    return qv::to_stored_path(name.empty() ? folder_ : folder_ + "/" + name);
  }
  // The temporary stream closes at the end of the statement, so the file and its content are on
  // disk before a dialog looks for it.
  void Touch(const std::string& name) { std::ofstream(folder_ + "/" + name) << "picture"; }
  // A dialog opened on the document (modeless, so the test drives it).
  void Open(CSaveImageDlg& dialog) {
    dialog.document = doc_;
    // ASSERT_TRUE needs a function that returns void, so Open takes the dialog by reference
    // instead of returning one.
    ASSERT_TRUE(dialog.Create());
  }
  static std::wstring Text(const CSaveImageDlg& dialog, int32_t id) { return dialog.Control(id)->Caption(); }
  // Counts over the whole log since SetUp emptied it, so a question asked a second time gives 2.
  static size_t Asked(const std::wstring& part) {
    size_t count = 0;
    for (const qv::Prompt& p : qv::prompt_log())
      if (p.text.find(part) != std::wstring::npos) ++count;
    return count;
  }
};

TEST_F(SaveImageDialog, TheFirstFreeNumberNamesTheSeries) {
  Touch("shots/shot000000.bmp");
  Touch("shots/shot000001.bmp");
  CSaveImageDlg dialog;
  dialog.outputMode = 1;
  dialog.folder = Stored("shots");
  dialog.nameTemplate = L"shot<#>";
  Open(dialog);
  // Numbers 0 and 1 are taken by the touched files, so <#> becomes 2, padded to six digits, and
  // .bmp is added to the template's result.
  EXPECT_EQ(dialog.path, Stored("shots/shot000002.bmp"));
  EXPECT_EQ(Text(dialog, kPathEdit), Stored("shots/shot000002.bmp"));
  dialog.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, PlaceholdersTakeTheViewsLabelsAsTheyAre) {
  CSaveImageDlg dialog;
  dialog.outputMode = 1;
  dialog.folder = Stored("shots");
  dialog.nameTemplate = L"<T>_<PP>_<PN>";
  dialog.resultsMomentLabel = L"IT=120";
  dialog.plotsLabel = L"Cut_Pressure";
  dialog.shownPlotName = L"Plot <PN>";  // brought in: not replaced again
  Open(dialog);
  EXPECT_EQ(dialog.path, Stored("shots/IT=120_Cut_Pressure_Plot <PN>.bmp"));
  // The insert buttons append their placeholder and rebuild the name.
  ASSERT_TRUE(dialog.Click(kInsertNumberButton));
  EXPECT_EQ(Text(dialog, kNameTemplateEdit), L"<T>_<PP>_<PN><#>");
  // The shots folder is empty, so the number is 000000. The name is built again from the template,
  // and the <PN> that came in with the plot's name still stands.
  EXPECT_EQ(dialog.path, Stored("shots/IT=120_Cut_Pressure_Plot <PN>000000.bmp"));
  dialog.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, DefaultsComeFromTheProjectFolderAndTheTexts) {
  CSaveImageDlg dialog;
  Open(dialog);
  EXPECT_EQ(dialog.folder, Stored(""));
  EXPECT_EQ(dialog.nameTemplate, L"Picture<#>");
  // Outside series mode <#> adds nothing, so Picture<#> gives Picture.bmp; the same template gives
  // Picture000000.bmp once the series mode is on.
  EXPECT_EQ(dialog.path, Stored("Picture.bmp"));
  EXPECT_EQ(dialog.Caption(), L"Save the View Picture");
  ASSERT_TRUE(dialog.Click(kSaveImageHelpButton));
  EXPECT_EQ(Asked(L"help topic 7507"), 1u);
  dialog.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, TheLayoutFollowsTheOutputMode) {
  CSaveImageDlg dialog;
  Open(dialog);
  EXPECT_EQ(dialog.LayoutHeight(), dialog.collapsedHeight);
  EXPECT_LT(dialog.collapsedHeight, dialog.fullHeight);
  EXPECT_FALSE(dialog.Control(kFolderEdit)->Enabled());
  EXPECT_FALSE(dialog.Control(kInsertNumberButton)->Enabled());
  EXPECT_TRUE(dialog.Control(kBrowseFileButton)->Enabled());
  // The ids of the mode buttons count up from kOutputModeFirst, so this picks the mode other tests
  // set with outputMode = 1. The folder edit and the browse button swap their enabled states, and
  // the path is rebuilt with a number.
  ASSERT_TRUE(dialog.Click(kOutputModeFirst + 1));
  EXPECT_EQ(dialog.LayoutHeight(), dialog.fullHeight);
  EXPECT_TRUE(dialog.Control(kFolderEdit)->Enabled());
  EXPECT_TRUE(dialog.Control(kInsertNumberButton)->Enabled());
  EXPECT_FALSE(dialog.Control(kBrowseFileButton)->Enabled());
  EXPECT_EQ(dialog.path, Stored("Picture000000.bmp"));
  // The path edit is read-only in series mode.
  dialog.Type(kPathEdit, L"typed");
  EXPECT_EQ(Text(dialog, kPathEdit), Stored("Picture000000.bmp"));
  dialog.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, SizesAreClampedOnOkAndByTheSpins) {
  struct SCase {
    const wchar_t* typed;
    int32_t width;
  };
  // 20 is raised to the lower bound 50, 9999 is cut to the upper bound 5000, and 640.9 loses its
  // fraction instead of rounding to 641. OK closes the dialog, so each case needs a new one.
  for (const SCase c : {SCase{L"20", 50}, SCase{L"9999", 5000}, SCase{L"640.9", 640}}) {
    CSaveImageDlg dialog;
    // Preset 5 is the custom size, the one that enables the width and height edits for typing.
    dialog.sizePreset = 5;
    Open(dialog);
    ASSERT_TRUE(dialog.Type(kWidthEdit, c.typed));
    EXPECT_EQ(dialog.widthEdited, 1);
    ASSERT_TRUE(dialog.Click(IDOK));
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(dialog.width, c.width) << c.typed;
  }
  CSaveImageDlg dialog;
  dialog.sizePreset = 5;
  dialog.width = 5000;
  dialog.height = 55;
  Open(dialog);
  // The spin's sign runs against the value: -1 steps up and 1 steps down. The width is already at
  // 5000, so the step up changes nothing.
  ASSERT_TRUE(dialog.Select(kWidthSpin, -1));  // the up arrow
  EXPECT_EQ(dialog.width, 5000);
  ASSERT_TRUE(dialog.Select(kWidthSpin, 1));
  EXPECT_EQ(dialog.width, 4990);
  EXPECT_EQ(Text(dialog, kWidthEdit), L"4990");
  // One step is 10, so 55 would become 45; the lower bound holds it at 50.
  ASSERT_TRUE(dialog.Select(kHeightSpin, 1));
  EXPECT_EQ(dialog.height, 50);
  dialog.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, PresetsSetTheSizeAndOnlyCustomMayBeEdited) {
  CSaveImageDlg dialog;
  // Preset 6 takes the size of the view, so these two values come back as width and height below.
  dialog.viewWidth = 777;
  dialog.viewHeight = 333;
  Open(dialog);
  EXPECT_FALSE(dialog.Control(kWidthEdit)->Enabled());
  ASSERT_TRUE(dialog.Click(kSizePresetIds[3]));
  EXPECT_EQ(dialog.width, 1280);
  EXPECT_EQ(Text(dialog, kHeightEdit), L"1024");
  ASSERT_TRUE(dialog.Click(kSizePresetIds[5]));
  EXPECT_TRUE(dialog.Control(kWidthEdit)->Enabled());
  EXPECT_TRUE(dialog.Control(kHeightSpin)->Enabled());
  ASSERT_TRUE(dialog.Click(kSizePresetIds[6]));
  EXPECT_EQ(dialog.width, 777);
  EXPECT_EQ(dialog.height, 333);
  EXPECT_FALSE(dialog.Control(kWidthEdit)->Enabled());
  // The presets act as one group: choosing 6 clears the mark on 3, which was clicked earlier.
  EXPECT_EQ(dialog.Control(kSizePresetIds[6])->Value(), 1.0);
  EXPECT_EQ(dialog.Control(kSizePresetIds[3])->Value(), 0.0);
  dialog.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, EnterInAnEditValidatesButDoesNotClose) {
  CSaveImageDlg dialog;
  dialog.sizePreset = 5;
  Open(dialog);
  ASSERT_TRUE(dialog.Type(kWidthEdit, L"20"));
  // Ok() goes through the edit that has the focus: 20 is clamped to 50 and written back, and Enter
  // is used up there. Click(IDOK) is the button itself and closes when the values are valid.
  ASSERT_TRUE(dialog.Ok());  // Enter, the focus in the width edit
  EXPECT_TRUE(dialog.IsOpen());
  EXPECT_EQ(dialog.width, 50);
  EXPECT_EQ(Text(dialog, kWidthEdit), L"50");
  // Not a number: the message, and the dialog stays.
  ASSERT_TRUE(dialog.Type(kHeightEdit, L"tall"));
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_TRUE(dialog.IsOpen());
  // The focus goes to the field that failed, here the height, as the width already holds a valid
  // 50.
  EXPECT_EQ(dialog.FocusId(), kHeightEdit);
  EXPECT_EQ(Asked(L"The value entered is not valid."), 1u);
  dialog.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
  Touch("shots/same.bmp");
  CSaveImageDlg dialog;
  dialog.outputMode = 1;
  dialog.folder = Stored("shots");
  dialog.nameTemplate = L"same";  // no number: the name stands though the file exists
  Open(dialog);
  EXPECT_EQ(dialog.path, Stored("shots/same.bmp"));
  // The question is asked inside the click, so its answer must be waiting beforehand. Yes and No
  // each serve one of the two OK clicks.
  qv::prompt_script_answer(IDNO);
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_TRUE(dialog.IsOpen());
  EXPECT_EQ(Asked(L"already exists. Replace it?"), 1u);
  qv::prompt_script_answer(IDYES);
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(dialog.Result(), IDOK);
  EXPECT_EQ(Asked(L"already exists. Replace it?"), 2u);
  // The user's agreement is kept in this flag: 0 means the path may be replaced without another
  // question.
  EXPECT_EQ(dialog.confirmReplace, 0);
  // The existing file is left as it was.
  std::ifstream in(folder_ + "/shots/same.bmp");
  std::string text;
  in >> text;
  // Accepting the replacement must not empty the file, so the content written by Touch can still
  // be read.
  EXPECT_EQ(text, "picture");
}

TEST_F(SaveImageDialog, AFileChosenInTheFileDialogIsNotAskedAgain) {
  Touch("chosen.bmp");
  CSaveImageDlg dialog;
  Open(dialog);
  // The scripted choice stands in for the system's file dialog. Taking a path from it clears
  // confirmReplace, so OK closes without a question although chosen.bmp exists.
  qv::prompt_script_file(Stored("chosen.bmp"));
  ASSERT_TRUE(dialog.Click(kBrowseFileButton));
  EXPECT_EQ(dialog.path, Stored("chosen.bmp"));
  EXPECT_EQ(dialog.confirmReplace, 0);
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(Asked(L"Replace it?"), 0u);
  // Typing a path again asks again.
  CSaveImageDlg again;
  Open(again);
  ASSERT_TRUE(again.Type(kPathEdit, Stored("chosen.bmp")));
  EXPECT_EQ(again.confirmReplace, 1);
  ASSERT_TRUE(again.Click(IDOK));  // the default answer is No
  EXPECT_TRUE(again.IsOpen());
  again.EndDialog(IDCANCEL);
}

TEST_F(SaveImageDialog, AFileThatCannotBeMadeKeepsTheDialogAndLeavesNothing) {
  CSaveImageDlg dialog;
  Open(dialog);
  // The folder in this path does not exist, so the file cannot be made. The dialog must not create
  // the folder either, which the last check confirms.
  ASSERT_TRUE(dialog.Type(kPathEdit, Stored("missing/p.bmp")));
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_TRUE(dialog.IsOpen());
  EXPECT_EQ(Asked(L"cannot be written."), 1u);
  // A writable new file: OK closes, and the probe leaves no file.
  ASSERT_TRUE(dialog.Type(kPathEdit, Stored("new.bmp")));
  ASSERT_TRUE(dialog.Click(IDOK));
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/new.bmp"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing"));
}

TEST_F(SaveImageDialog, AModalShowingPlaysItsScript) {
  // The steps are stored under the template's id before DoModal, since that call returns only when
  // the dialog has closed. Preset 1 then gives 800 by 600.
  qv::ui::ScriptDialog(kSaveImageTemplate, {qv::ui::SDialogStep::Click(kSizePresetIds[1]), qv::ui::SDialogStep::Ok()});
  CSaveImageDlg dialog;
  dialog.document = doc_;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.sizePreset, 1);
  EXPECT_EQ(dialog.width, 800);
  EXPECT_EQ(dialog.height, 600);
}

}  // namespace

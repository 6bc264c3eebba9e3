#pragma once
// TOptions: the Options dialog. The level lists choose the overwrite method;
// the check boxes are read by the main window at the moment they are needed.

#include "engine/Shredder.h"
#include "ui/KVBForms.h"

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;
class TxIniFile;

/// The five entries every level list holds, in order.
QStringList SecurityLevelTexts();
/// The method a level list's position selects; none outside 0..4.
std::optional<TShredMethod> MethodOfLevel(int index);

class TOptions : public TKVBForm
{
    Q_OBJECT

  public:
    /// Created hidden; its settings store (on iniFile, or the program's
    /// settings file when empty) is bound and loaded in FormCreate.
    explicit TOptions(QWidget* parent = nullptr, std::filesystem::path iniFile = {});
    ~TOptions() override;

    QTabWidget* PageControl1 = nullptr;
    QComboBox* ComboBox1 = nullptr;              ///< file level list (editable)
    QComboBox* ComboBox3 = nullptr;              ///< drive level list (editable)
    QCheckBox* CheckBox2 = nullptr;              ///< "Reduce memory usage"
    QCheckBox* CheckBox3 = nullptr;              ///< "Delete Subfolder"
    QCheckBox* ckSilentDestroyFileDir = nullptr; ///< "Silent Mode"
    QCheckBox* CheckBox4 = nullptr;              ///< "Exit when finished"
    QCheckBox* CheckBox1 = nullptr;              ///< freed records, NTFS and ext4 (once "Wipe MFT Free Space")
    QCheckBox* CheckBox5 = nullptr;              ///< freed folder entries, FAT and exFAT (once "Wipe FAT Free Space")
    /// "Ask before destroying": the main window asks before it destroys the
    /// queued items or wipes drives (on by default).
    QCheckBox* ckConfirmBeforeDestroying = nullptr;
    /// "Check the last pass": every overwrite (files, free space) reads its
    /// last pass back from the disk and compares it; off by default.
    QCheckBox* ckVerifyLastPass = nullptr;
    QPushButton* Button1 = nullptr; ///< "OK"
    QPushButton* Button2 = nullptr; ///< "Cancel"

    /// Told when the user changes the dialog's file / drive level list, with
    /// the new position: the main window copies it into its own list.
    std::function<void(int)> OnFileLevelChanged;
    std::function<void(int)> OnDriveLevelChanged;

    /// Sets a list's position from the main window: no handler runs, so the
    /// copying never loops back.
    void setFileLevel(int index);
    void setDriveLevel(int index);

    /// The store, for the main window's error handling and tests.
    TxIniFile& settings();
    /// Saves the dialog's settings now (as every close does); a save that
    /// fails shows "Unable to write to %s" and returns false.
    bool saveSettings();

  protected:
    void FormCreate() override;
    /// Every close ("OK", "Cancel", the close box) saves the dialog; a save
    /// that fails shows "Unable to write to %s" and the dialog closes all the
    /// same.
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

  private:
    /// The pages, each its widgets in the order the settings file keeps them.
    void buildFileShredderPage();
    void buildDriveWipePage();
    /// "OK" and "Cancel", both closing the dialog.
    void buildButtons();
    /// Places the pages, the dialog-wide box and the buttons.
    void layOut();
    /// Copies the user's changes of the level lists to the main window.
    void connectLevelLists();

    std::unique_ptr<TxIniFile> m_settings;
    std::filesystem::path m_iniFile;
};

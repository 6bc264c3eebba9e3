#pragma once
// TxIniFile: the settings store of a form. It knows no setting by name: bound
// to a form, it saves or restores every eligible child widget of that form,
// one key per widget (its objectName), in one section per form (the form's
// objectName), in "settings.ini".

#include <QString>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

class QWidget;
namespace platform
{
class Platform;
}

enum TGetSet
{
    getP, ///< load the form's widgets from the file
    setP, ///< save them to the file
};

/// "Unable to write to <file>": a key that could not be written.
class TIniWriteError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class TxIniFile
{
  public:
    /// The store of the program's settings file (SettingsFileName()).
    TxIniFile();
    /// A store of another file (tests).
    explicit TxIniFile(std::filesystem::path file);
    ~TxIniFile();
    TxIniFile(const TxIniFile&) = delete;
    TxIniFile& operator=(const TxIniFile&) = delete;

    /// Binds the store to a form.
    void setform(QWidget* pForm);
    /// getP loads, setP saves every eligible widget of the bound form; does
    /// nothing without one. setP throws TIniWriteError when a key cannot be
    /// written, stopping at that key.
    void AccessProp(TGetSet Command);

    /// Full path of the settings file.
    std::filesystem::path filename;
    /// Class names whose widgets are never stored (a plain substring test).
    std::string ExcObj = "TLabel, TButton";

    /// Where the program keeps "settings.ini": beside the executable when a
    /// writable settings.ini already lies there (a portable copy), or when
    /// the system keeps a program's settings beside it (Windows) and the
    /// program's folder can be written; else Tarvolin/settings.ini in the
    /// person's config folder: $XDG_CONFIG_HOME (default ~/.config) on
    /// Linux, %APPDATA% on Windows.
    static std::filesystem::path SettingsFileName();
    /// The same for the program in programFolder, as the system os answers.
    static std::filesystem::path SettingsFileName(platform::Platform& os, const std::filesystem::path& programFolder);

  private:
    QWidget* m_form = nullptr;
};

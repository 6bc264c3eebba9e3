#pragma once
// TKVBForm: the base of the library's dialogs (progress, report).

#include <QDialog>

#include <string>

class QFrame;
class QKeyEvent;

/// Passes every user-visible text of a form through the translation seam.
/// No translations ship yet, so it changes nothing.
void TranslateComponent(QWidget* component);

/// Makes a panel an invisible frame: no caption, no bevels.
void MakePanelPlain(QFrame* panel);

/// A text of the program through Translate, as a QString.
QString translated(const std::string& text);

/// Enter, Return or Esc without modifiers (the keypad's Enter included): the
/// keys that press a form's default and cancel buttons.
bool isDefaultOrCancelKey(const QKeyEvent& event);

/// A dialog that is handed to TranslateComponent once it has been built.
///
/// Qt builds a derived form after this base, so a derived constructor calls
/// finishCreate() as its last step: that runs the form's FormCreate() and
/// then TranslateComponent, as when a form has handled its creation event.
/// Each time the form is shown (not when the window manager merely restores
/// it) FormShow() runs.
class TKVBForm : public QDialog
{
    Q_OBJECT

  public:
    explicit TKVBForm(QWidget* parent = nullptr);

  protected:
    /// The form's creation event; the default does nothing.
    virtual void FormCreate() {}
    /// The form's show event; the default does nothing.
    virtual void FormShow() {}
    /// Runs FormCreate(), then TranslateComponent(this). Call once, last.
    void finishCreate();

    void showEvent(QShowEvent* event) override;
};

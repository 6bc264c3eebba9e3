#pragma once
// TKVBForm: the base of the library's dialogs (progress, report).

#include <QDialog>

class QFrame;

/// Passes every user-visible text of a form through the translation seam.
/// No translations ship yet, so it changes nothing.
void TranslateComponent(QWidget* component);

/// Makes a panel an invisible frame: no caption, no bevels.
void MakePanelPlain(QFrame* panel);

/// A dialog that is handed to TranslateComponent once it has been built.
///
/// Qt builds a derived form after this base, so a derived constructor calls
/// finishCreate() as its last step: that runs the form's FormCreate() and
/// then TranslateComponent, as when a form has handled its creation event.
class TKVBForm : public QDialog
{
    Q_OBJECT

  public:
    explicit TKVBForm(QWidget* parent = nullptr);

  protected:
    /// The form's creation event; the default does nothing.
    virtual void FormCreate() {}
    /// Runs FormCreate(), then TranslateComponent(this). Call once, last.
    void finishCreate();
};

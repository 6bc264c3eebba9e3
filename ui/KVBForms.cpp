#include "KVBForms.h"

#include "support/KVBi18n.h"

#include <QFrame>
#include <QKeyEvent>
#include <QShowEvent>

void TranslateComponent(QWidget* /*component*/) {}

void MakePanelPlain(QFrame* panel)
{
    if (panel == nullptr) {
        return;
    }
    // A panel's caption would be drawn in its middle; Qt frames have none.
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFrameShadow(QFrame::Plain);
    panel->setLineWidth(0);
    panel->setMidLineWidth(0);
}

QString translated(const std::string& text)
{
    return QString::fromStdString(Translate(text));
}

bool isDefaultOrCancelKey(const QKeyEvent& event)
{
    const int key = event.key();
    const bool plain = (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape);
}

TKVBForm::TKVBForm(QWidget* parent) : QDialog(parent) {}

void TKVBForm::finishCreate()
{
    FormCreate();
    TranslateComponent(this);
}

void TKVBForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

#include "KVBForms.h"

#include <QFrame>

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

TKVBForm::TKVBForm(QWidget* parent) : QDialog(parent) {}

void TKVBForm::finishCreate()
{
    FormCreate();
    TranslateComponent(this);
}

/*
 * Adapts the column selection dialog for a parts import. It sets the blank-column button's
 * caption, shortens the file group, hides the auto-run group and adds three part-number check
 * boxes to the file group.
 */
#include "qtxcommon/frm_qtx4420.h"

#include "controls/hv_label.h"

TFrmQTX4420::TFrmQTX4420(QWidget* owner) : TFrmQtxColSelect(owner)
{
    setObjectName(QStringLiteral("FrmQTX4420"));
    bibSpace->SetHVResourceKey(QStringLiteral("KARAGYOUTUIKA"));
    grpFile->setGeometry(grpFile->x(), grpFile->y(), grpFile->width(), 128);
    grpAutoRun->move(grpAutoRun->x(), grpAutoRun->y() - 50);
    grpAutoRun->hide();

    auto box = [this](const char* name, const char* key, int y) {
        auto c = new THVCheckBox(grpFile);
        c->setObjectName(QString::fromLatin1(name));
        c->SetHVResourceKey(QString::fromLatin1(key));
        c->setGeometry(12, y, 225, 22);
        return c;
    };
    chbUniqueBuban = box("chbUniqueBuban", "UNIQUEBUBAN", 50);
    chbSameBubanNG = box("chbSameBubanNG", "SAMEBUBANNG", 74);
    chbBubanLengthCut = box("chbBubanLengthCut", "BUBANLENGTHCUT", 98);
    // Only turning a box on has an effect, so the setChecked(false) it causes ends there; both
    // boxes may still be off.
    connect(chbUniqueBuban, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            chbSameBubanNG->setChecked(false);
    });
    connect(chbSameBubanNG, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            chbUniqueBuban->setChecked(false);
    });
}

#include "app/frm_qtx4410.h"

#include <QGuiApplication>

TFrmQtx4410* FrmQtx4410 = nullptr;

TFrmQtx4410::TFrmQtx4410(QWidget* parent) : QMainWindow(parent)
{
    FrmQtx4410 = this;
    setObjectName(QStringLiteral("FrmQtx4410"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
    resize(800, 600);
}

TFrmQtx4410::~TFrmQtx4410()
{
    if (FrmQtx4410 == this)
        FrmQtx4410 = nullptr;
}

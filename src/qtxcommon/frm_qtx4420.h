#pragma once

#include "qtxcommon/frm_col_select.h"

// The parts import's column dialog: the framework's dialog with three
// part-number options instead of the auto-run settings. The first two
// exclude each other; the length cut is independent.
class TFrmQTX4420 : public TFrmQtxColSelect
{
    Q_OBJECT

public:
    explicit TFrmQTX4420(QWidget* owner = nullptr);

    THVCheckBox* chbUniqueBuban = nullptr;
    THVCheckBox* chbSameBubanNG = nullptr;
    THVCheckBox* chbBubanLengthCut = nullptr;
};

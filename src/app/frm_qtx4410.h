#pragma once

#include <QMainWindow>

// The program's import window: turns the rows of a parts file into parts of
// existing production orders. Created last by the start-up callback; it is
// the main window, and the program ends when it closes.
class TFrmQtx4410 : public QMainWindow
{
public:
    explicit TFrmQtx4410(QWidget* parent = nullptr);
    ~TFrmQtx4410() override;
    TFrmQtx4410(const TFrmQtx4410&) = delete;
    TFrmQtx4410& operator=(const TFrmQtx4410&) = delete;
};

// The one instance, set by the constructor and cleared by the destructor.
extern TFrmQtx4410* FrmQtx4410;

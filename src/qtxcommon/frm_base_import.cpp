#include "qtxcommon/frm_base_import.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "common/helvin_dm.h"
#include "controls/hv_label.h"
#include "controls/hv_status_bar.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/date_format.h"
#include "platform/file_ops.h"
#include "platform/http_client.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_base_import_grid.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_stored_rows.h"
#include "util/cv_ini_file.h"
#include "util/form_position.h"
#include "util/orvel_folders.h"
#include "util/orvel_identity.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// The bar writes the same figure as the progress label beside it (Qt's own
// text rounds down, the label rounds).
class TImportProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;
    QString text() const override
    {
        return QString::number(ImportProgressPercent(value() - minimum(), maximum() - minimum())) + u'%';
    }
};

// The summary below the grid: its lines wrap at the width left beside the
// progress bar, the area grows with them up to kMaxLines lines, and beyond
// that it scrolls.
class TSummaryArea : public QScrollArea
{
public:
    static constexpr int kMaxLines = 6;

    TSummaryArea(THVLabel* Label, QWidget* Parent) : QScrollArea(Parent), FLabel(Label)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setWidget(Label);
        Label->setAutoFillBackground(false);
        QObject::connect(Label, &THVLabel::BoundsAdjusted, this, [this] { Refit(true); });
    }
    QSize sizeHint() const override { return {200, FHeight}; }
    QSize minimumSizeHint() const override { return {50, FHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        Refit(false);
    }

private:
    // The height the summary's lines take at the area's width, within
    // bounds. A new caption is laid out at once (Now), so that the window
    // shown or grabbed next shows it whole.
    void Refit(bool Now)
    {
        const int lineHeight = FLabel->fontMetrics().height();
        const int wanted = FLabel->heightForWidth(std::max(50, width()));
        const int height = std::clamp(wanted, lineHeight, lineHeight * kMaxLines);
        if (height != FHeight) {
            FHeight = height;
            updateGeometry();
            if (Now && isVisible()) {
                for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                    if (QLayout* layout = w->layout()) {
                        layout->invalidate();
                        layout->activate();
                    }
                    if (w->isWindow())
                        break;
                    w->updateGeometry();
                }
            }
        }
    }

    THVLabel* FLabel;
    int FHeight = 16;
};

} // namespace

int ImportProgressPercent(int Done, int Total)
{
    return Total > 0 ? static_cast<int>(gloOrvelLib_RoundToInt(100.0 / Total * Done)) : 0;
}

TFrmBaseImport::TFrmBaseImport(QWidget* parent) : QMainWindow(parent)
{
    resize(800, 600);
    FPreview = new TImportPreviewModel(this);
    BuildMenus();
    BuildToolBars();

    auto central = new QWidget(this);
    auto layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pnTITLE = new THVPanel(central);
    pnTITLE->setObjectName(QStringLiteral("pnTITLE"));
    pnTITLE->SetColorType(pctLight);
    pnTITLE->setFixedHeight(30);
    HVTitle = new THVTitle(pnTITLE);
    HVTitle->setObjectName(QStringLiteral("HVTitle"));
    HVTitle->setGeometry(0, 0, 2000, 30);
    lbOnTimer = new THVLabel(pnTITLE);
    lbOnTimer->setObjectName(QStringLiteral("lbOnTimer"));
    lbOnTimer->SetTransparent(true);
    lbOnTimer->SetBounds(600, 8, 150, 16);
    layout->addWidget(pnTITLE);
    panTop = new THVPanel(central);
    panTop->setObjectName(QStringLiteral("panTop"));
    panTop->setFixedHeight(34);
    layout->addWidget(panTop);

    stgImport = new QTableView(central);
    stgImport->setObjectName(QStringLiteral("stgImport"));
    stgImport->setModel(FPreview);
    stgImport->verticalHeader()->hide();
    // Every row is 20 pixels: the view never measures rows, whatever their number.
    stgImport->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stgImport->verticalHeader()->setDefaultSectionSize(20);
    stgImport->horizontalHeader()->setMinimumSectionSize(8);
    stgImport->horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
    stgImport->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    stgImport->setSelectionMode(QAbstractItemView::ContiguousSelection);
    stgImport->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stgImport->setWordWrap(false);
    stgImport->setItemDelegate(new TImportCellDelegate(this));
    FPreview->OnCellText = [this](int Col, int Row) { return Col == FJudgeCol ? GetCellText(Col, Row) : QString(); };
    FPreview->OnCellToolTip = [this](int Col, int Row) { return CellStyle(Col, Row).ToolTip; };
    layout->addWidget(stgImport, 1);

    // The summary wraps beside the progress bar (never under it) and
    // scrolls when it is longer than a few lines.
    panProgress = new THVPanel(central);
    panProgress->setObjectName(QStringLiteral("panProgress"));
    panProgress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    panProgress->setMinimumHeight(26);
    auto progressLayout = new QHBoxLayout(panProgress);
    progressLayout->setContentsMargins(8, 5, 8, 4);
    progressLayout->setSpacing(12);
    labProgress = new THVLabel();
    labProgress->setObjectName(QStringLiteral("labProgress"));
    labProgress->SetFontColor(0x800000);
    labProgress->SetTransparent(true);
    labProgress->SetWrapLines(true);
    auto summary = new TSummaryArea(labProgress, panProgress);
    summary->setObjectName(QStringLiteral("scbProgress"));
    progressLayout->addWidget(summary, 1, Qt::AlignTop);
    ProgressBar = new TImportProgressBar(panProgress);
    ProgressBar->setFixedSize(260, 18);
    // Hidden, the bar keeps its place: the summary's lines do not move when it shows.
    QSizePolicy barPolicy = ProgressBar->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    ProgressBar->setSizePolicy(barPolicy);
    ProgressBar->hide();
    progressLayout->addWidget(ProgressBar, 0, Qt::AlignTop);
    layout->addWidget(panProgress);
    setCentralWidget(central);

    stbBase = new THVStatusBar(this);
    stbBase->setObjectName(QStringLiteral("stbBase"));
    setStatusBar(stbBase);

    Timer = new QTimer(this);
    Timer->setInterval(2000);
    connect(Timer, &QTimer::timeout, this, &TFrmBaseImport::TimerTimer);
    KankakuTimer = new QTimer(this);
    connect(KankakuTimer, &QTimer::timeout, this, &TFrmBaseImport::KankakuTimerTimer);
    queLog = std::make_unique<THVQuery>();
    queImport = std::make_unique<THVQuery>();
}

TFrmBaseImport::~TFrmBaseImport()
{
    // A derived window has run it already; here only the base's own steps remain.
    FormDestroy();
}

void TFrmBaseImport::BuildMenus()
{
    auto action = [this](QMenu* menu, const char* name, const char* key, std::function<void()> slot) {
        QAction* a = menu->addAction(QString::fromLatin1(key));
        a->setObjectName(QString::fromLatin1(name));
        if (slot)
            connect(a, &QAction::triggered, this, [slot] { slot(); });
        return a;
    };
    meiFile = menuBar()->addMenu(QStringLiteral("HVMENU_FILE"));
    meiFile->menuAction()->setObjectName(QStringLiteral("meiFile"));
    meiOpen = action(meiFile, "meiOpen", "FILEIMPORT", [this] { meiOpenClick(); });
    meiFile->addSeparator();
    meiImport = action(meiFile, "meiImport", "MNIMPORTSTART", [this] { meiImportClick(); });
    meiStop = action(meiFile, "meiStop", "MNSTOP", nullptr);
    meiStop->setVisible(false);
    meiFile->addSeparator();
    // The caption of the Edit menu's item: both open the file settings dialog.
    meiFileSetting = action(meiFile, "meiFileSetting", "MNFILESELECT", [this] { meiCsvSetClick(); });
    meiColumnsSetting = action(meiFile, "meiColumnsSetting", "MNSETUP", [this] { meiSetUpClick(); });
    meiFile->addSeparator();
    meiClose = action(meiFile, "meiClose", "MNCLOSE", [this] { meiCloseClick(); });
    meiEdit = menuBar()->addMenu(QStringLiteral("HVMENU_EDIT"));
    meiEdit->menuAction()->setObjectName(QStringLiteral("meiEdit"));
    meiCsvSet = action(meiEdit, "meiCsvSet", "MNFILESELECT", [this] { meiCsvSetClick(); });
    meiSetUp = action(meiEdit, "meiSetUp", "MNPRINTITEMSETUP", [this] { meiSetUpClick(); });
    meiView = menuBar()->addMenu(QStringLiteral("HVMENU_VIEW"));
    meiView->menuAction()->setObjectName(QStringLiteral("meiView"));
    meiToolbar = action(meiView, "meiToolbar", "MNTOOLBAR", nullptr);
    meiToolbar->setCheckable(true);
    meiToolbar->setChecked(true);
    meiToolbar->setVisible(false);
    meiStatusBar = action(meiView, "meiStatusBar", "MNSTATUSBAR", nullptr);
    meiStatusBar->setCheckable(true);
    meiStatusBar->setChecked(true);
    // The item toggles its own check before the click handler lays out.
    connect(meiStatusBar, &QAction::triggered, this, [this] {
        stbBase->setVisible(meiStatusBar->isChecked());
    });
}

void TFrmBaseImport::BuildToolBars()
{
    auto button = [](QToolBar* bar, const char* name, const char* key, int w, int h) {
        auto b = new THVToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        if (*key)
            b->SetHVResourceKey(QString::fromLatin1(key));
        b->setFixedSize(w, h);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    QToolBar* bar1 = addToolBar(QStringLiteral("ToolBar1"));
    bar1->setObjectName(QStringLiteral("ToolBar1"));
    bar1->setMovable(false);
    tobFile = button(bar1, "tobFile", "HVMENU_FILE", 87, 21);
    tobFile->setMenu(meiFile);
    tobFile->setPopupMode(QToolButton::InstantPopup);
    tobEdit = button(bar1, "tobEdit", "HVMENU_EDIT", 87, 21);
    tobEdit->setMenu(meiEdit);
    tobEdit->setPopupMode(QToolButton::InstantPopup);
    bar1->actions().at(1)->setVisible(false);
    tobView = button(bar1, "tobView", "HVMENU_VIEW", 87, 21);
    tobView->setMenu(meiView);
    tobView->setPopupMode(QToolButton::InstantPopup);
    addToolBarBreak();
    QToolBar* bar2 = addToolBar(QStringLiteral("ToolBar2"));
    bar2->setObjectName(QStringLiteral("ToolBar2"));
    bar2->setMovable(false);
    tobOpen = button(bar2, "tobOpen", "CSVFILEREAD", 84, 52);
    connect(tobOpen, &QToolButton::clicked, this, &TFrmBaseImport::meiOpenClick);
    bar2->addSeparator();
    tobImport = button(bar2, "tobImport", "IMPORTSTART", 84, 52);
    connect(tobImport, &QToolButton::clicked, this, &TFrmBaseImport::meiImportClick);
    HVToolButton3 = button(bar2, "HVToolButton3", "", 84, 52);
    bar2->actions().last()->setVisible(false);
    bar2->addSeparator();
    HVToolButton4 = button(bar2, "HVToolButton4", "HVCLOSE", 84, 52);
    connect(HVToolButton4, &QToolButton::clicked, this, &TFrmBaseImport::meiCloseClick);
    // The window is never narrower than its commands: Open, Import and
    // Close stay in view (a stored size below that is taken as absent).
    setMinimumWidth(bar2->sizeHint().width());
}

QString TFrmBaseImport::Caption(const QString& Key) const
{
    return gloOrvelLib_GetCaption(Key);
}

// ---- Creation and closing -------------------------------------------------------------

void TFrmBaseImport::FormCreate()
{
    if (FCreated)
        return;
    FCreated = true;
    // A run settled after a kill is keyed as the window keys its runs.
    SetRowKeyText([this](const TCsvFile& Line, const TRunSettings& Settings) { return RowKeyText(Line, Settings); });
    FAutoExecuteFlg = false;
    FKankakuExecuteFlg = false;
    for (const char* key : {"NEW", "SYUSEI", "LOCK", "INF", "SKIP", "NOTREACHED"})
        FCaptionDic[QString::fromLatin1(key)] = Caption(QString::fromLatin1(key));
    FLogList.clear();
    FVersion = gloOrvelLib_GetExeVersion();
    FCap_JudgeCol = Caption(QStringLiteral("KEKKA"));
    FImpManager = std::make_unique<TImportManager>(ClassSection(), QString());
    if (!Initialize())
        QCoreApplication::exit(0);
    FFileOpenTypeSet = ImpManager()->FileType == fstTabSep ? TFileExtensionSet{fstTabSep}
                                                           : TFileExtensionSet{fstCommaSep};
    ApplyFonts();
    setWindowTitle(HVTitle->Caption().trimmed());
    FPreview->SetHeader(FJudgeCol, FCap_JudgeCol, nullptr);
    gloOrvelLib_LoadFormPosition(this, QString());
    gloOrvelLib_SetMenuCaptions(this);
    for (THVLabel* l : findChildren<THVLabel*>())
        l->Loaded();
    std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(gloOrvelLib_GetFormIniFileName());
    ReadGridIni(*ini);
    // A first start: the window is as wide as its columns, within the screen.
    if (!gloOrvelLib_FormSizeStored(this))
        gloOrvelLib_SizeFormWithinScreen(this, QSize(ImportWindowWidthForColumns(*this), height()));
    // A run that a killed program left unfinished is settled at the start.
    SettleAtStart();
}

bool TFrmBaseImport::Initialize()
{
    {
        std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(SetUpIniFileName());
        ReadSetUpIni(*ini);
    }
    QString mode = QStringLiteral("MANUAL");
    if (!FAutoExecuteFlg)
        FAutoExecuteFlg = IsAutoParam();
    if (FAutoExecuteFlg)
        mode = QStringLiteral("AUTOMATIC");
    FWriteIniFlg = false;
    WriteLog(0, gloOrvelLib_GetMessage(QStringLiteral("MES_STARTUP"), Caption(QStringLiteral("PROGRAM"))) + u':' +
                    Caption(mode),
             {lgInfo}, 0);
    FWriteIniFlg = true;
    ImpManager()->Lock = false;
    DefineColumns();
    ImpManager()->DefaultSetting();
    SetCsvFile(nullptr);
    FStartCol = 2;
    FJudgeCol = 1;
    FPreview->SetStartCol(FStartCol);
    stgImport->setColumnWidth(0, 18);
    FprogressLogKbn = {lgInfo, lgWarn, lgFailure};
    return true;
}

void TFrmBaseImport::FormDestroy()
{
    if (FDestroyed || !FCreated)
        return;
    // A run still going on ends with its finishing step first.
    WaitForRun();
    FDestroyed = true;
    SetRowKeyText(nullptr);
    try {
        gloOrvelLib_SaveFormPosition(this, QString());
    } catch (const std::exception&) {
        // The position is not worth an error at closing.
    }
    try {
        std::unique_ptr<TCvMemIniFile> ini = CreateIniFile(gloOrvelLib_GetFormIniFileName());
        const QString section = ClassSection();
        ini->WriteBool(section, QStringLiteral("TOOLBAR"), meiToolbar->isChecked());
        ini->WriteBool(section, QStringLiteral("STATUSBAR"), meiStatusBar->isChecked());
        if (FWriteIniFlg)
            WriteGridIni(*ini);
        ini->UpdateFile();
    } catch (const std::exception&) {
        // Written as far as it went; closing goes on.
    }
    Finalize();
    FCaptionDic.clear();
    FLogList.clear();
}

void TFrmBaseImport::Finalize()
{
    TImportManager* m = ImpManager();
    if (!m)
        return;
    if (m->Lock)
        m->DeleteLockfile(GetLockFileName());
    try {
        WriteLog(3, gloOrvelLib_GetMessage(QStringLiteral("MES_SHUTDOWN"), Caption(QStringLiteral("PROGRAM"))) + u':' +
                        Caption(FAutoExecuteFlg ? QStringLiteral("AUTOMATIC") : QStringLiteral("MANUAL")),
                 {lgInfo}, 0);
    } catch (const std::exception&) {
        // A log that cannot be written does not stop the shutdown.
    }
    FCsvFile.reset();
    FImpManager.reset();
}

void TFrmBaseImport::closeEvent(QCloseEvent* event)
{
    if (FOpening) {
        // Close during an Open stops the reading; the window closes when
        // the Open has given its lock back.
        FOpenStopRequested = true;
        FCloseWhenOpened = true;
        event->ignore();
        return;
    }
    if (FRunning) {
        // An operator's Close is asked once; the end of the program (its
        // requests are cancelled) and an automatic run are not asked. When
        // the program is being ended while the question is open, the
        // question is closed unanswered and the window closes all the same.
        if (!FStopRequested && !plat::HttpRequestsCancelled() && !FAutoExecuteFlg &&
            gloOrvelLib_MessageDlg(Caption(QStringLiteral("MES_IMPORTSTOPQUERY")), mtConfirmation, {mbYes, mbCancel}, 0) !=
                plat::mr::Yes &&
            !plat::HttpRequestsCancelled()) {
            event->ignore();
            return;
        }
        // The run may have ended while the question was open.
        if (FRunning) {
            FStopRequested = true;
            FCloseWhenStopped = true;
            stbBase->SetMessage(Caption(QStringLiteral("MES_IMPORTSTOPPING")));
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

bool TFrmBaseImport::StopRequested() const
{
    return FStopRequested || plat::HttpRequestsCancelled() || RunRecordFailed();
}

bool TFrmBaseImport::RunRecordFailed() const
{
    // Set before the run's worker starts and reset after it has ended.
    return FRunRecord && FRunRecord->Failed();
}

void TFrmBaseImport::ApplyFonts()
{
    if (!HelvinDM || HelvinDM->InputFont.Name.isEmpty())
        return;
    QFont f = font();
    f.setFamily(HelvinDM->InputFont.Name);
    if (HelvinDM->InputFont.Size > 0)
        f.setPointSize(HelvinDM->InputFont.Size);
    setFont(f);
}

std::unique_ptr<TCsvFile> TFrmBaseImport::CreateCsvFile(const QString& Path)
{
    return std::make_unique<TCsvFile>(Path);
}

void TFrmBaseImport::SetCsvFile(std::unique_ptr<TCsvFile> Value)
{
    FCsvFile = std::move(Value);
    SetImportEnabled(FCsvFile != nullptr);
}

void TFrmBaseImport::SetImportEnabled(bool Value)
{
    meiImport->setEnabled(Value);
    tobImport->setEnabled(Value);
}

TColumnInfo* TFrmBaseImport::AddColumn(const QString& FieldNM, const QString& Caption, TFieldType FieldType,
                                       int MaxLength, int MaxDecimal, bool PrimaryKey, bool MustFlg, bool DefaultFlg,
                                       bool LengthCutFlg)
{
    if (FieldNM == TImportManager::NullColumnName)
        throw EArgumentException(QStringLiteral("フィールド名\"NULL_COLUMN\"は予約語のため、使用できません。"));
    TColumnInfo* c = ImpManager()->AddColumnInfo();
    c->FieldNM = FieldNM;
    c->Caption = Caption;
    c->FieldType = FieldType;
    c->MaxLength = MaxLength;
    c->MaxDecimal = MaxDecimal;
    c->PrimaryKey = PrimaryKey;
    c->MustFlg = MustFlg;
    c->DefaultFlg = DefaultFlg;
    c->LengthCutFlg = LengthCutFlg;
    return c;
}

// ---- Log routing -------------------------------------------------------------------------

void TFrmBaseImport::WriteLog(int Stage, const QString& Msg, TLogKbnSet Kinds, int LineNo)
{
    WriteLogWithText(Stage, Msg, Kinds, LineNo, FCsvFile ? FCsvFile->Text() : QString());
}

void TFrmBaseImport::WriteLogWithText(int Stage, const QString& Msg, TLogKbnSet Kinds, int LineNo,
                                      const QString& RowText)
{
    QString msg = Msg;
    if (Stage == 2) {
        QString prefix = Caption(QStringLiteral("FMT_OF_LINE"));
        prefix.replace(QStringLiteral("%d"), QString::number(LineNo));
        msg = prefix + u':' + Msg;
    }
    if (Kinds.Contains(lgFailure) || Kinds.Contains(lgWarn)) {
        QStringList lines{TImportManager::ErrorLogLine(msg)};
        if (!RowText.isEmpty())
            lines << RowText;
        AppendErrorLines(lines);
    } else if (Kinds.Contains(lgInfo)) {
        try {
            ImpManager()->LogOutPut(msg, RowText, FVersion, Kinds);
        } catch (const EInOutError& E) {
            if (Stage == 0)
                throw;
            NoteLogFailure(E.Message());
        }
    }
}

void TFrmBaseImport::AppendErrorLines(const QStringList& Lines)
{
    if (Lines.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        FLogList << Lines;
    }
    // Written at once, in one append under the file's lock: a second program
    // appending to the same log loses nothing, and a program killed later
    // keeps what it wrote so far.
    try {
        TImportManager& m = *ImpManager();
        QString path = m.ErrLogFilename();
        if (path.isEmpty()) {
            m.PrepareErrLogFile(QStringLiteral("log"), plat::Date());
            path = m.ErrLogFilename();
        }
        if (path.isEmpty())
            throw EInOutError(QStringLiteral("No error log file"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        plat::AppendLinesToFileLocked(path, plat::ToSystemCodePageLossy(Lines.join(QStringLiteral("\r\n")) +
                                                                          QStringLiteral("\r\n")));
    } catch (const Exception& E) {
        NoteLogFailure(E.Message());
    }
}

void TFrmBaseImport::NoteLogFailure(const QString& Reason)
{
    {
        const std::lock_guard<std::mutex> lock(FLogMutex);
        if (FLogFailed)
            return;
        FLogFailed = true;
        FLogFailure = Reason;
    }
    // Said once, in the window (from any thread).
    const QString text = gloOrvelLib_GetMessage(QStringLiteral("MES_LOGWRITEFAILED"), Reason);
    QMetaObject::invokeMethod(
        this, [this, text] { stbBase->SetMessage(text); }, Qt::QueuedConnection);
}

bool TFrmBaseImport::LogWriteFailed() const
{
    const std::lock_guard<std::mutex> lock(FLogMutex);
    return FLogFailed;
}

void TFrmBaseImport::meiStatusBarClick()
{
    meiStatusBar->setChecked(!meiStatusBar->isChecked());
    stbBase->setVisible(meiStatusBar->isChecked());
}
